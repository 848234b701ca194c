// What the file logger asks of the object that names, lists and prunes its files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logging/LogFileInfo.h"

namespace zr {

class LogFileManager {
public:
    virtual ~LogFileManager() = default;

    virtual std::string logsDirectory() = 0;
    virtual std::vector<std::string> unsortedLogFilePaths() = 0;
    virtual std::vector<std::string> unsortedLogFileNames() = 0;
    virtual std::vector<std::shared_ptr<LogFileInfo>> unsortedLogFileInfos() = 0;
    /// Newest first.
    virtual std::vector<std::string> sortedLogFilePaths() = 0;
    virtual std::vector<std::string> sortedLogFileNames() = 0;
    virtual std::vector<std::shared_ptr<LogFileInfo>> sortedLogFileInfos() = 0;
    /// The path of a new empty log file, or nothing when none could be made.
    virtual std::optional<std::string> createNewLogFile() = 0;
    virtual unsigned maximumNumberOfLogFiles() = 0;
    virtual void setMaximumNumberOfLogFiles(unsigned count) = 0;

    /// Notices from the file logger; by default nobody listens.
    virtual void didArchiveLogFile(const std::string& /*logFilePath*/) {}
    virtual void didRollAndArchiveLogFile(const std::string& /*logFilePath*/) {}
};

}  // namespace zr
