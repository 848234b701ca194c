/*
 * Answers questions about one log file by asking the kernel about its path and keeping the answers
 * in optional members. The attribute dictionary is filled by one statx call and feeds the
 * modification date and the size; the creation date makes its own call. The archived mark is never
 * kept: each query goes to the disk, first to the extended attribute, then to the owner's write
 * permission. A successful rename changes the path and then drops what was derived from the old
 * one. The members have no lock, so an object belongs to one thread at a time.
 */
#include "logging/LogFileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "logging/Console.h"
#include "logging/LogTime.h"
#include "platform/Files.h"

namespace zr {

namespace {

// The plain name, which systemName() turns into "user.zorvo.log.archived". Files marked under one
// name are not recognised by the attribute under another, so changing it loses the marks already
// on disk.
constexpr const char* kArchivedAttributeName = "zorvo.log.archived";

// One switch for every LogFileInfo in the process, which may live on different threads, hence
// atomic.
std::atomic<bool> gXattrUnsupported{false};

platform::Date dateOf(const statx_timestamp& ts) {
    return platform::Date::fromUnix(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9);
}

// Describes a symbolic link itself, not its target. The mask is only a request: for an optional
// field such as the birth time, success is not enough and stx_mask must be checked too. On failure
// errno is left for the caller.
bool statPath(const std::string& path, struct statx& st, unsigned mask) {
    return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, mask, &st) == 0;
}

// A name that already starts with "user." is kept, so the prefix is never doubled.
std::string systemName(const std::string& name) {
    // Linux keeps attributes of unprivileged programs in the "user." namespace.
    return name.rfind("user.", 0) == 0 ? name : "user." + name;
}

const char* fileTypeName(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return "NSFileTypeRegular";
        case S_IFDIR: return "NSFileTypeDirectory";
        case S_IFLNK: return "NSFileTypeSymbolicLink";
        case S_IFSOCK: return "NSFileTypeSocket";
        case S_IFCHR: return "NSFileTypeCharacterSpecial";
        case S_IFBLK: return "NSFileTypeBlockSpecial";
        default: return "NSFileTypeUnknown";
    }
}

}  // namespace

void LogFileInfo::setExtendedAttributesUnsupportedForTesting(bool unsupported) { gXattrUnsupported = unsupported; }

std::shared_ptr<LogFileInfo> LogFileInfo::logFileWithPath(std::string filePath) {
    return std::make_shared<LogFileInfo>(std::move(filePath));
}

LogFileInfo::LogFileInfo(std::string filePath) : filePath_(std::move(filePath)) {}

// The date is stored twice: creationDate_ answers queries without asking the file system, and
// knownCreationDate_ lets reset() restore it.
LogFileInfo::LogFileInfo(std::string filePath, platform::Date creationDate)
    : filePath_(std::move(filePath)), creationDate_(creationDate), knownCreationDate_(creationDate) {}

// The reference points into the cached name, so it must not be used after reset() or a successful
// renameFile().
const std::string& LogFileInfo::fileName() {
    if (!fileName_) {
        auto slash = filePath_.rfind('/');
        fileName_ = slash == std::string::npos ? filePath_ : filePath_.substr(slash + 1);
    }
    return *fileName_;
}

const platform::Value& LogFileInfo::fileAttributes() {
    if (!fileAttributes_) {
        struct statx st {};
        // A failure is not cached, so the next call examines the path again.
        if (!statPath(filePath_, st, STATX_BASIC_STATS | STATX_BTIME)) return platform::Value::null();
        auto dict = std::make_shared<platform::MapDictionary>();
        dict->setObjectForKey(platform::Value(static_cast<unsigned long long>(st.stx_size)), "NSFileSize");
        dict->setObjectForKey(platform::Value(fileTypeName(st.stx_mode)), "NSFileType");
        dict->setObjectForKey(platform::Value(dateOf(st.stx_mtime)), "NSFileModificationDate");
        // Without a birth time the key is left out rather than filled with the modification time;
        // creationDate() makes that substitution itself.
        if (st.stx_mask & STATX_BTIME) dict->setObjectForKey(platform::Value(dateOf(st.stx_btime)), "NSFileCreationDate");
        // Drops the file type bits and keeps the permissions with the set-id and sticky bits:
        // 0100644 becomes 0644.
        dict->setObjectForKey(platform::Value(static_cast<int>(st.stx_mode & 07777)), "NSFilePosixPermissions");
        dict->setObjectForKey(platform::Value(static_cast<unsigned>(st.stx_nlink)), "NSFileReferenceCount");
        dict->setObjectForKey(platform::Value(static_cast<unsigned long long>(st.stx_ino)), "NSFileSystemFileNumber");
        dict->setObjectForKey(platform::Value(static_cast<unsigned>(st.stx_uid)), "NSFileOwnerAccountID");
        fileAttributes_ = platform::Value(std::move(dict));
    }
    return *fileAttributes_;
}

std::optional<platform::Date> LogFileInfo::modificationDate() {
    // Comes from the cached dictionary, so a write made after the attributes were read shows only
    // after reset().
    if (!modificationDate_) modificationDate_ = fileAttributes()["NSFileModificationDate"].asDate();
    return modificationDate_;
}

std::optional<platform::Date> LogFileInfo::creationDate() {
    if (!creationDate_) {
        struct statx st {};
        if (!statPath(filePath_, st, STATX_BTIME | STATX_MTIME)) {
            logging::consoleMessage("LogFileInfo: creationDate(%s): getattrlist result = %i", fileName().c_str(),
                                    -errno);
            return std::nullopt;
        }
        // Some file systems keep no birth time; the modification time is the
        // closest fact they have.
        creationDate_ = (st.stx_mask & STATX_BTIME) ? dateOf(st.stx_btime) : dateOf(st.stx_mtime);
    }
    return creationDate_;
}

std::uint64_t LogFileInfo::fileSize() {
    // A zero is looked up again in the attribute dictionary, which is itself cached until reset().
    if (fileSize_ == 0) fileSize_ = static_cast<std::uint64_t>(fileAttributes()["NSFileSize"].intValue());
    return fileSize_;
}

double LogFileInfo::age() {
    auto created = creationDate();
    if (!created) return 0;
    // Not clamped: a creation date ahead of the program's clock gives a negative age.
    return logging::currentDate().secondsSinceReferenceDate - created->secondsSinceReferenceDate;
}

std::string LogFileInfo::description() {
    auto created = creationDate();
    auto modified = modificationDate();
    platform::Value dict = platform::Value::dictionary({
        {"filePath", filePath_},
        {"fileName", fileName()},
        {"fileAttributes", fileAttributes()},
        {"creationDate", created ? platform::Value(*created) : platform::Value()},
        {"modificationDate", modified ? platform::Value(*modified) : platform::Value()},
        {"fileSize", static_cast<unsigned long long>(fileSize())},
        {"age", age()},
        {"isArchived", isArchived()},
    });
    return dict.description();
}

// The permission test looks at the owner's write bit alone and only on a regular file. A path that
// cannot be examined counts as not archived.
bool LogFileInfo::isArchived() {
    if (hasExtendedAttributeWithName(kArchivedAttributeName)) return true;
    struct statx st {};
    return statPath(filePath_, st, STATX_TYPE | STATX_MODE) && S_ISREG(st.stx_mode) && !(st.stx_mode & S_IWUSR);
}

void LogFileInfo::setIsArchived(bool archived) {
    if (archived) {
        addExtendedAttributeWithName(kArchivedAttributeName);
    } else {
        // Both forms of the mark have to go: with the attribute removed but the mode still 0444,
        // isArchived() would keep answering true. Adding the owner's bit makes that 0644; write
        // permission for group and others is not given back.
        removeExtendedAttributeWithName(kArchivedAttributeName);
        struct statx st {};
        if (statPath(filePath_, st, STATX_TYPE | STATX_MODE) && S_ISREG(st.stx_mode) && !(st.stx_mode & S_IWUSR))
            ::fchmodat(AT_FDCWD, filePath_.c_str(), (st.stx_mode & 07777) | S_IWUSR, 0);
    }
}

void LogFileInfo::reset() {
    fileName_.reset();
    fileAttributes_.reset();
    // Goes back to the witnessed date if there is one; otherwise this empties the field and the
    // next query asks the file system.
    creationDate_ = knownCreationDate_;
    modificationDate_.reset();
}

bool LogFileInfo::renameFile(const std::string& newFileName) {
    // Succeeds without touching the disk, even if the file is gone.
    if (newFileName == fileName()) return true;
    // The name is appended to the folder's path, so a slash in it could take the file out of the
    // folder.
    if (!platform::isSafeName(newFileName)) {
        logging::consoleMessage("LogFileInfo: Error renaming file (%s): %s", fileName().c_str(),
                                "the new name is not a plain file name");
        return false;
    }
    auto slash = filePath_.rfind('/');
    // Keeps the slash: "logs/a.txt" renamed to "b.txt" becomes "logs/b.txt".
    std::string newPath = slash == std::string::npos ? newFileName : filePath_.substr(0, slash + 1) + newFileName;
    // Never over another file: a rename onto an existing name would silently
    // destroy that file.
    int moved = ::renameat2(AT_FDCWD, filePath_.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {  // a file system without the flag
        struct statx st {};
        if (statPath(newPath, st, STATX_TYPE)) {
            // `moved` is still nonzero here, so the failure branch below reports this error and
            // the path stays unchanged.
            errno = EEXIST;
        } else {
            moved = ::rename(filePath_.c_str(), newPath.c_str());
        }
    }
    if (moved != 0) {
        logging::consoleMessage("LogFileInfo: Error renaming file (%s): %s", fileName().c_str(), std::strerror(errno));
        return false;
    }
    // The path changes only after the rename has succeeded, and before reset(), so the next
    // fileName() is cut from the new path.
    filePath_ = std::move(newPath);
    reset();
    return true;
}

bool LogFileInfo::hasExtendedAttributeWithName(const std::string& name) {
    if (gXattrUnsupported) return false;
    // A null buffer of size 0 asks only for the value's length. The archived mark has an empty
    // value, so a length of 0 means present.
    return ::lgetxattr(filePath_.c_str(), systemName(name).c_str(), nullptr, 0) >= 0;
}

void LogFileInfo::addExtendedAttributeWithName(const std::string& name) {
    int err = 0;
    if (gXattrUnsupported) {
        err = ENOTSUP;
    } else if (::lsetxattr(filePath_.c_str(), systemName(name).c_str(), "", 0, 0) != 0) {
        err = errno;
    }
    if (err == 0) return;
    // Only the archived mark has a substitute; for another name the missing support is reported
    // below.
    if (err == ENOTSUP && name == kArchivedAttributeName) {
        // No user attributes here: take away write permission, which moves
        // with the file just as an attribute would.
        struct statx st {};
        // Clears write permission for owner, group and others, so 0664 becomes 0444, which
        // isArchived() then recognises.
        if (statPath(filePath_, st, STATX_TYPE | STATX_MODE) && S_ISREG(st.stx_mode) &&
            ::fchmodat(AT_FDCWD, filePath_.c_str(), st.stx_mode & 07555, 0) == 0)
            return;
        err = errno;
    }
    logging::consoleMessage("LogFileInfo: setxattr(%s, %s): error = %i", name.c_str(), fileName().c_str(), err);
}

void LogFileInfo::removeExtendedAttributeWithName(const std::string& name) {
    if (gXattrUnsupported) return;
    // A missing attribute or a file system without attributes leaves nothing to remove, so neither
    // is reported.
    if (::lremovexattr(filePath_.c_str(), systemName(name).c_str()) != 0 && errno != ENODATA && errno != ENOTSUP)
        logging::consoleMessage("LogFileInfo: removexattr(%s, %s): error = %i", name.c_str(), fileName().c_str(),
                                errno);
}

namespace {
// With dates 200 (mine) and 100 (theirs) the result is -1, so the newer file comes first. Two
// missing dates must compare equal, or a sort using this would get contradictory answers.
int reverseCompare(const std::optional<platform::Date>& mine, const std::optional<platform::Date>& theirs) {
    if (!mine && !theirs) return 0;
    if (!mine) return 1;     // no date: oldest, sorts last
    if (!theirs) return -1;
    if (*mine < *theirs) return 1;
    if (*mine > *theirs) return -1;
    return 0;
}
}  // namespace

// Not const on either side, because the first comparison may read and cache both dates.
int LogFileInfo::reverseCompareByCreationDate(LogFileInfo& other) {
    return reverseCompare(creationDate(), other.creationDate());
}

int LogFileInfo::reverseCompareByModificationDate(LogFileInfo& other) {
    return reverseCompare(modificationDate(), other.modificationDate());
}

}  // namespace zr
