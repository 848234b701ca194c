// The console logger: one line per message on standard error, when that is a terminal.
#pragma once

#include <memory>
#include <string>

#include "logging/AbstractLogger.h"

namespace zr {

/// Writes each message as one line to standard error, only when standard
/// error was a terminal when the logger was made. Without a formatter a line
/// reads "yyyy-MM-dd HH:mm:ss:SSS process[pid:tid] text"; with one, the
/// formatter's text alone. There is only ever one of it.
class TTYLogger final : public AbstractLogger {
public:
    static std::shared_ptr<TTYLogger> sharedInstance();

    void logMessage(const std::shared_ptr<const LogMessage>& logMessage) override;

    bool isaTTY() const { return isaTTY_; }

private:
    TTYLogger();

    const bool isaTTY_;
    // Prepared once, written as raw bytes with every line.
    std::string app_;
    std::string pid_;
};

}  // namespace zr
