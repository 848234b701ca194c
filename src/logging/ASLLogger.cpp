#include "logging/ASLLogger.h"

#include <syslog.h>

#include <mutex>
#include <string>

namespace zr {

namespace {
std::mutex gSinkMutex;
ASLLogger::Sink gSink;  // guarded by gSinkMutex; empty = syslog
}  // namespace

std::shared_ptr<ASLLogger> ASLLogger::sharedInstance() {
    static const std::shared_ptr<ASLLogger> instance(new ASLLogger);
    return instance;
}

ASLLogger::ASLLogger() : AbstractLogger("zorvo.logging.aslLogger") {
    // No identity of our own: syslog names the program.
    ::openlog(nullptr, 0, LOG_USER);
}

int ASLLogger::severityForMessage(const LogMessage& message) {
    switch (message.logFlag) {
        case 1: return LOG_ERR;
        case 2: return LOG_WARNING;
        case 4: return LOG_INFO;
        default: return LOG_NOTICE;
    }
}

void ASLLogger::setSinkForTesting(Sink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

void ASLLogger::logMessage(const std::shared_ptr<const LogMessage>& message) {
    auto text = textForMessage(*message);
    if (!text) return;
    int severity = severityForMessage(*message);
    {
        std::lock_guard lock(gSinkMutex);
        if (gSink) {
            gSink(severity, *text);
            return;
        }
    }
    ::syslog(LOG_USER | severity, "%s", text->c_str());
}

}  // namespace zr
