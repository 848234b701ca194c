/*
 * Writes each message to standard error with a single gathered write, and does nothing when the
 * constructor found no terminal there. The process name and pid are prepared once; logMessage then
 * picks the formatter's text or the message's own and lists pointers to the parts instead of
 * joining them in memory. Everything pointed to must stay alive until writev returns.
 */
#include "logging/TTYLogger.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "logging/LogTime.h"

namespace zr {

std::shared_ptr<TTYLogger> TTYLogger::sharedInstance() {
    // The constructor is private, so make_shared cannot reach it. The static is initialised once
    // even when several threads make the first call.
    static const std::shared_ptr<TTYLogger> instance(new TTYLogger);
    return instance;
}

TTYLogger::TTYLogger() : AbstractLogger("zorvo.logging.ttyLogger"), isaTTY_(::isatty(STDERR_FILENO) == 1) {
    if (isaTTY_) {
        app_ = program_invocation_short_name ? program_invocation_short_name : "";
        pid_ = std::to_string(::getpid());
    }
}

void TTYLogger::logMessage(const std::shared_ptr<const LogMessage>& message) {
    if (!isaTTY_) return;
    const std::string* text = &message->logMsg;
    std::optional<std::string> formattedText;
    bool formatted = false;
    if (auto formatter = currentFormatter()) {
        formattedText = formatter->formatLogMessage(*message);
        if (!formattedText) return;
        // A formatter that hands back the text unchanged leaves the prefix in place.
        formatted = *formattedText != message->logMsg;
        text = &*formattedText;
    }
    // Empty text is tested first because back() needs a character; such a message still gives a
    // line.
    const bool needsNewline = text->empty() || text->back() != '\n';
    static char newline[] = "\n";
    auto piece = [](const void* p, std::size_t n) { return iovec{const_cast<void*>(p), n}; };

    // Ten is the longest case: nine pieces up to and including the text, plus the newline. Another
    // piece needs a larger array.
    iovec pieces[10];
    int count = 0;
    char timestamp[logging::kTimestampLength + 1];
    if (!formatted) {
        // Room for the eight hexadecimal digits of a 32-bit id and the terminator.
        char threadID[9];
        int threadLen = std::snprintf(threadID, sizeof threadID, "%x", message->machThreadID);
        std::size_t tsLen = logging::formatTimestamp(message->timestamp, '-', timestamp);
        pieces[count++] = piece(timestamp, tsLen);
        pieces[count++] = piece(" ", 1);
        pieces[count++] = piece(app_.data(), app_.size());
        pieces[count++] = piece("[", 1);
        pieces[count++] = piece(pid_.data(), pid_.size());
        pieces[count++] = piece(":", 1);
        pieces[count++] = piece(threadID, static_cast<std::size_t>(threadLen > 8 ? 8 : threadLen));
        pieces[count++] = piece("] ", 2);
        pieces[count++] = piece(text->data(), text->size());
        if (needsNewline) pieces[count++] = piece(newline, 1);
        ssize_t ignored = ::writev(STDERR_FILENO, pieces, count);
        (void)ignored;
        return;
    }
    pieces[count++] = piece(text->data(), text->size());
    if (needsNewline) pieces[count++] = piece(newline, 1);
    ssize_t ignored = ::writev(STDERR_FILENO, pieces, count);
    (void)ignored;
}

}  // namespace zr
