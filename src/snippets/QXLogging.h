// The snippet classes' logging switches and log function, the localized
// string function and a few shared string helpers.
//
// Two process-wide switches, "logging enabled" and "chatty logging enabled"
// (off at start), live in the per-user preferences domain "com.quillex.app"
// under "QXLogEnabled" and "QXLogChatty"; each is read from there on first
// use. QXLog writes to the system log (syslog) only while logging is enabled,
// with every "%" doubled so that the text never acts as a format. Snippet
// text is never logged by these classes.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zr {

class QXSnippet;

class QXLogging {
public:
    static std::shared_ptr<QXLogging> logger();

    bool loggingEnabled() const;
    bool chattyLoggingEnabled() const;
    void setLoggingEnabled(bool enabled);
    void setChattyLoggingEnabled(bool enabled);

    // Tests: where QXLog's lines go (null restores syslog), and forgetting
    // what was read so that the preferences are read again.
    static void setSinkForTesting(std::function<void(const std::string&)> sink);
    static void resetForTesting();
};

bool QXLogEnabled();
bool QXLogEnabledChatty();
void QXLog(const std::string& message);

// The localized string for `key` (the key itself: the app ships no strings table).
std::string QXLocalizedString(const std::string& key);

// Shortens `text` by its last two UTF-16 units and sets it as the snippet's plain text.
void QXRemoveLastTwoCharacters(QXSnippet& snippet, std::string& text);

// A desktop tree controller that is never there: every call does nothing.
class QXFakeTreeController {
public:
    std::shared_ptr<void> indexPathToObject(const void*) const { return nullptr; }
    void setSelectionIndexPath(const void*) {}
    void setContent(const void*) {}
};

}  // namespace zr
