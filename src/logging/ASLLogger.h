// The system-log logger: each message becomes one syslog(3) entry.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "logging/AbstractLogger.h"

namespace zr {

/// Sends each message to the system log. The entry's severity follows the
/// message's flag: error (1) as LOG_ERR, warning (2) as LOG_WARNING, info (4)
/// as LOG_INFO, anything else as LOG_NOTICE. There is only ever one of it.
class ASLLogger final : public AbstractLogger {
public:
    static std::shared_ptr<ASLLogger> sharedInstance();

    void logMessage(const std::shared_ptr<const LogMessage>& logMessage) override;

    /// The syslog severity of a message: from its level (1 critical, 2 error, 3 warning, else notice).
    static int severityForMessage(const LogMessage& logMessage);

    /// Where entries go: syslog(3) unless a test replaces it (null restores it).
    using Sink = std::function<void(int severity, std::string_view text)>;
    static void setSinkForTesting(Sink sink);

private:
    ASLLogger();
};

}  // namespace zr
