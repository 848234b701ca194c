// One log file: its path, its attributes read on demand, and its archived mark.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace zr {

/// Facts about one log file, read from the file system on first use and kept
/// until `reset`. Not shared between threads.
///
/// The archived mark is the extended attribute "zorvo.log.archived" (stored in
/// Linux's "user." namespace). On a file system without user attributes the
/// mark is the file's lack of write permission instead: that also travels with
/// the file when it is moved and survives restarts. A file without write
/// permission counts as archived on any file system, since it could not be
/// continued anyway.
class LogFileInfo {
public:
    static std::shared_ptr<LogFileInfo> logFileWithPath(std::string filePath);
    explicit LogFileInfo(std::string filePath);  // initWithFilePath:
    /// For a file whose birth the caller witnessed: its creation date is
    /// `creationDate` (a moment on the program's clock) rather than the file
    /// system's birth time, which is on the real clock and may be coarse.
    LogFileInfo(std::string filePath, platform::Date creationDate);

    const std::string& filePath() const { return filePath_; }
    const std::string& fileName();
    /// The file system's attributes of the path as a dictionary (keys as the
    /// platform's file manager names them: "NSFileSize", "NSFileType", ...);
    /// a null value when the path cannot be read.
    const platform::Value& fileAttributes();
    std::optional<platform::Date> modificationDate();
    /// The file's birth time; where the file system keeps none, its
    /// modification time. Empty (and asked again next time) when the file
    /// cannot be examined.
    std::optional<platform::Date> creationDate();
    /// The size; 0 means "not read yet", so an empty file is read every time.
    std::uint64_t fileSize();
    /// Seconds since creation on the platform clock; 0 without a creation date.
    double age();
    std::string description();

    bool isArchived();
    void setIsArchived(bool archived);

    /// Forgets everything read from the file system except the size.
    void reset();
    /// Renames the file within its folder, never over an existing file. On
    /// failure the recorded path stays the old one (the file is still there)
    /// and false is returned.
    bool renameFile(const std::string& newFileName);

    /// Extended attributes by their plain name; the "user." namespace is added.
    bool hasExtendedAttributeWithName(const std::string& name);
    void addExtendedAttributeWithName(const std::string& name);
    void removeExtendedAttributeWithName(const std::string& name);

    bool isEqual(const LogFileInfo& other) const { return filePath_ == other.filePath_; }
    friend bool operator==(const LogFileInfo& a, const LogFileInfo& b) { return a.isEqual(b); }

    /// Reversed comparison of creation dates: < 0 when this file is newer (it
    /// sorts first), > 0 when older, 0 when equal. A file without a date counts
    /// as the oldest.
    int reverseCompareByCreationDate(LogFileInfo& other);
    int reverseCompareByModificationDate(LogFileInfo& other);

    /// For tests: behave as on a file system without user extended attributes.
    static void setExtendedAttributesUnsupportedForTesting(bool unsupported);

private:
    bool readStat();

    std::string filePath_;
    std::optional<std::string> fileName_;
    std::optional<platform::Value> fileAttributes_;
    std::optional<platform::Date> creationDate_;
    std::optional<platform::Date> modificationDate_;
    std::optional<platform::Date> knownCreationDate_;
    std::uint64_t fileSize_ = 0;
};

}  // namespace zr
