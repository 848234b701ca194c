// The default log file manager: the log folder, file names, listing and pruning.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logging/LogFileManager.h"

namespace zr {

/// Keeps log files named "log-XXXXXX.txt" (six upper-case hexadecimal digits)
/// in one folder, by default Documents/Logs, and deletes the oldest archived
/// ones beyond `maximumNumberOfLogFiles`. Only plain files with names of
/// exactly that form are ever listed or deleted: anything else in the folder
/// is left alone.
///
/// Listing and creation run on the file logger's queue or on the logging
/// queue; the maximum count may be set from any thread.
class LogFileManagerDefault : public LogFileManager, public std::enable_shared_from_this<LogFileManagerDefault> {
public:
    /// A manager of the default folder.
    LogFileManagerDefault();
    /// A manager of `logsDirectory` (an empty path means no folder: nothing can
    /// be created).
    explicit LogFileManagerDefault(std::string logsDirectory);

    /// Documents/Logs under the application's home (platform::AppHome::current()).
    static std::string defaultLogsDirectory();

    /// The folder, created with any missing parents when nothing is at its path.
    std::string logsDirectory() override;
    std::vector<std::string> unsortedLogFilePaths() override;
    std::vector<std::string> unsortedLogFileNames() override;
    std::vector<std::shared_ptr<LogFileInfo>> unsortedLogFileInfos() override;
    std::vector<std::string> sortedLogFilePaths() override;
    std::vector<std::string> sortedLogFileNames() override;
    std::vector<std::shared_ptr<LogFileInfo>> sortedLogFileInfos() override;
    std::optional<std::string> createNewLogFile() override;
    unsigned maximumNumberOfLogFiles() override { return maximumNumberOfLogFiles_.load(); }
    /// Stores the count; a changed count prunes asynchronously on the logging queue.
    void setMaximumNumberOfLogFiles(unsigned count) override;

    /// Deletes the archived files beyond the maximum count, newest kept; the
    /// file being written (the newest when not archived) is never counted.
    void deleteOldLogFiles();

    /// "log-" + six of "0123456789ABCDEF" + ".txt", nothing more.
    static bool isLogFile(const std::string& fileName);
    /// Six upper-case hexadecimal digits from a new random identifier.
    static std::string generateShortUUID();

private:
    std::atomic<unsigned> maximumNumberOfLogFiles_{5};
    const std::string logsDirectory_;
};

}  // namespace zr
