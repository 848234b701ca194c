/*
 * Manages the log folder without keeping a list of its files: each request scans the folder again,
 * filters the entries by name and type, and wraps them in new LogFileInfo objects, which the
 * sorted variants order by date. Creating a file and changing the maximum both lead to pruning,
 * which works from the same sorted list. The path is constant and the maximum is atomic, but
 * nothing here locks the folder, so its contents may change between two calls.
 */
#include "logging/LogFileManagerDefault.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "logging/Console.h"
#include "logging/Log.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Hex.h"

namespace zr {

namespace fs = std::filesystem;

LogFileManagerDefault::LogFileManagerDefault() : LogFileManagerDefault(defaultLogsDirectory()) {}

LogFileManagerDefault::LogFileManagerDefault(std::string logsDirectory) : logsDirectory_(std::move(logsDirectory)) {}

std::string LogFileManagerDefault::defaultLogsDirectory() {
    return (platform::AppHome::current().documents() / "Logs").string();
}

std::string LogFileManagerDefault::logsDirectory() {
    // An empty path is returned before any disk access; listing and creation take it to mean there
    // is no folder.
    if (logsDirectory_.empty()) return logsDirectory_;
    std::error_code ec;
    // The link itself is examined, so even a dangling link counts as present and no folder is
    // created there. If creation fails, the path is still returned, and listing then finds
    // nothing.
    if (!fs::exists(fs::symlink_status(logsDirectory_, ec))) {
        fs::create_directories(logsDirectory_, ec);
        if (ec) logging::consoleMessage("FileLogManagerDefault: Error creating logsDirectory: %s", ec.message().c_str());
    }
    return logsDirectory_;
}

bool LogFileManagerDefault::isLogFile(const std::string& fileName) {
    static constexpr std::string_view kPrefix = "log-", kSuffix = ".txt";
    // The length, 4 + 6 + 4 = 14, is checked first so that the comparisons below stay inside the
    // string.
    if (fileName.size() != kPrefix.size() + 6 + kSuffix.size()) return false;
    if (fileName.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    if (fileName.compare(kPrefix.size() + 6, kSuffix.size(), kSuffix) != 0) return false;
    // Lower-case digits are refused: "log-0A1B2C.txt" passes, "log-0a1b2c.txt" does not. This must
    // agree with generateShortUUID(), or new files would never be listed or pruned.
    return std::all_of(fileName.begin() + kPrefix.size(), fileName.begin() + kPrefix.size() + 6,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::string LogFileManagerDefault::generateShortUUID() {
    // The first six digits of a random identifier are six random hexadecimal digits.
    auto bytes = platform::secureRandomBytes(3);
    // Three bytes make six digits: 0A FF 3C gives "0AFF3C". Without random bytes the result is
    // "000000", so callers must be ready for a name already in use.
    platform::Data data = bytes ? *bytes : platform::Data(3, 0);
    return platform::hexString(data, true);
}

std::vector<std::string> LogFileManagerDefault::unsortedLogFilePaths() {
    std::vector<std::string> paths;
    std::string dir = logsDirectory();
    if (dir.empty()) return paths;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    // The error-code forms do not throw: an unreadable folder gives an empty list, and an error
    // midway ends the walk with the paths found so far. The order is whatever the file system
    // yields.
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Only plain files: a folder or link that happens to bear a log name is not ours.
        std::error_code typeError;
        if (isLogFile(name) && it->symlink_status(typeError).type() == fs::file_type::regular)
            paths.push_back(it->path().string());
    }
    return paths;
}

std::vector<std::string> LogFileManagerDefault::unsortedLogFileNames() {
    std::vector<std::string> names;
    for (auto& path : unsortedLogFilePaths()) names.push_back(fs::path(path).filename().string());
    return names;
}

std::vector<std::shared_ptr<LogFileInfo>> LogFileManagerDefault::unsortedLogFileInfos() {
    std::vector<std::shared_ptr<LogFileInfo>> infos;
    for (auto& path : unsortedLogFilePaths()) infos.push_back(LogFileInfo::logFileWithPath(path));
    return infos;
}

std::vector<std::shared_ptr<LogFileInfo>> LogFileManagerDefault::sortedLogFileInfos() {
    auto infos = unsortedLogFileInfos();
    // Files born in the same clock tick (the file system's birth times are
    // coarse) are told apart by their last write: the later one is newer.
    std::stable_sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) {
        int order = a->reverseCompareByCreationDate(*b);
        if (order == 0) order = a->reverseCompareByModificationDate(*b);
        // Equal files must give false here, since the sort requires a strict ordering.
        return order < 0;
    });
    return infos;
}

std::vector<std::string> LogFileManagerDefault::sortedLogFilePaths() {
    std::vector<std::string> paths;
    for (auto& info : sortedLogFileInfos()) paths.push_back(info->filePath());
    return paths;
}

std::vector<std::string> LogFileManagerDefault::sortedLogFileNames() {
    std::vector<std::string> names;
    for (auto& info : sortedLogFileInfos()) names.push_back(info->fileName());
    return names;
}

std::optional<std::string> LogFileManagerDefault::createNewLogFile() {
    std::string dir = logsDirectory();
    if (dir.empty()) return std::nullopt;
    // A name is tried until one is free; creating with O_EXCL makes "free"
    // and "created" one step, so two creators never share a file.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string path = (fs::path(dir) / ("log-" + generateShortUUID() + ".txt")).string();
        // The owner's write bit in 0644 matters beyond access: a file without it would count as
        // archived from the start.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            // Pruning comes after creation, so the new file is already in the listing and, as the
            // newest and not archived, is passed over.
            deleteOldLogFiles();
            return path;
        }
        // Only a taken name is worth another try; other errors, such as a missing permission,
        // would most likely repeat.
        if (errno != EEXIST) {
            logging::consoleMessage("FileLogManagerDefault: Error creating log file %s: %s", path.c_str(),
                                    std::strerror(errno));
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void LogFileManagerDefault::deleteOldLogFiles() {
    auto infos = sortedLogFileInfos();
    std::size_t max = maximumNumberOfLogFiles();
    auto first = infos.begin();
    // The mark is checked on the newest file alone. With a maximum of 5 and 8 files, an unarchived
    // newest leaves 7 to count and the 2 oldest go; if it is archived, all 8 count and 3 go.
    if (first != infos.end() && !(*first)->isArchived()) ++first;  // the file being written
    // This return also keeps `first + max` below within the list.
    if (static_cast<std::size_t>(infos.end() - first) <= max) return;
    for (auto it = first + static_cast<std::ptrdiff_t>(max); it != infos.end(); ++it) {
        std::error_code ec;
        // A failed removal is ignored; the file stays in the folder and is considered again at the
        // next pruning.
        fs::remove((*it)->filePath(), ec);
    }
}

void LogFileManagerDefault::setMaximumNumberOfLogFiles(unsigned count) {
    // Storing and fetching the old value in one step means that, of two threads setting the same
    // new count, only one starts a pruning.
    unsigned old = maximumNumberOfLogFiles_.exchange(count);
    if (old == count) return;
    std::weak_ptr<LogFileManagerDefault> weak = weak_from_this();
    if (weak.expired()) {  // not held by a shared pointer: nobody else can be using it
        deleteOldLogFiles();
        return;
    }
    // The weak pointer keeps queued work from prolonging the manager's life. The maximum is read
    // when the work runs, so after several quick changes the latest one applies.
    Log::enqueueOnLoggingQueue([weak] {
        if (auto self = weak.lock()) self->deleteOldLogFiles();
    });
}

}  // namespace zr
