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
    // The system log sees the logger's level, not the message's own flag: a message logged
    // under a verbose level is a notice even when its flag says error.
    switch (message.logLevel) {
        case 1: return LOG_CRIT;
        case 2: return LOG_ERR;
        case 3: return LOG_WARNING;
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
