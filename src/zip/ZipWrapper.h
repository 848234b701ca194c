// ZipWrapper: extracts every entry of a zip archive into a folder and writes
// new archives from files on disk, over minizip.
//
// Archive entry names are untrusted: an entry whose name is absolute, holds a
// ".." component or NUL, or is otherwise not a plain relative path is never
// written; it is skipped and reported through the delegate. Extraction writes
// each file to a temporary beside its target and renames it into place only
// when the entry was read whole with a matching CRC, so a damaged entry leaves
// neither a partial file nor a clobbered old one, and makes the result false.
//
// An archive is also untrusted in what it unpacks to: a few hundred kilobytes of zeros can
// claim gigabytes. Before anything is written its directory is held against ZipBounds (the
// entries, each entry's size, the total, and the total against the archive's own size); an
// archive beyond one is refused whole. An entry that inflates beyond the size its directory
// states is damaged, so what the directory states bounds what is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace zr {

/// Optional observer of a ZipWrapper.
class ZipWrapperDelegate {
public:
    virtual ~ZipWrapperDelegate() = default;
    /// Receives each error text.
    virtual void errorMessage(const std::string& /*message*/) {}
    /// Whether the existing file at `path` is replaced (overwrite NO only);
    /// std::nullopt (the default) means the caller's default: replace.
    virtual std::optional<bool> overWriteOperation(const std::string& /*path*/) { return std::nullopt; }
};

/// What one archive may unpack to. The defaults fit application profiles (a few hundred
/// kilobytes of property lists and pictures) with a wide margin.
struct ZipBounds {
    /// Entries of any kind, folders included.
    std::uint64_t maximumEntries = 10000;
    std::uint64_t maximumEntryBytes = 64ull << 20;
    std::uint64_t maximumTotalBytes = 128ull << 20;
    /// Unpacked bytes per byte of the archive...
    std::uint64_t maximumRatio = 100;
    /// ...once the archive unpacks to more than this (small archives of text compress well).
    std::uint64_t ratioFreeBytes = 1ull << 20;
};

class ZipWrapper {
public:
    ZipWrapper();
    /// Closes an archive being written and an archive open for reading.
    ~ZipWrapper();
    ZipWrapper(const ZipWrapper&) = delete;
    ZipWrapper& operator=(const ZipWrapper&) = delete;

    // ---- Writing ----
    /// Creates a new archive at `path` (replacing any file there).
    bool createZipFile2(const std::filesystem::path& path);
    /// Adds the file at `file` under the name `newname`, deflated, dated with
    /// the file's local modification time. False when no archive is being written.
    bool addFileToZipNewname(const std::filesystem::path& file, const std::string& newname);
    /// Closes the archive being written; false when none is, or closing failed.
    bool closeZipFile2();

    // ---- Reading ----
    /// Opens an archive for extraction; true when it opened.
    bool unzipOpenFile(const std::filesystem::path& path);
    /// Extracts every entry below `folder`, creating missing folders. Existing
    /// files are replaced when `overwrite` is true, else when overWrite() says so.
    /// True only when every entry with a safe name was extracted whole; an empty
    /// archive is true. Unsafe names are skipped and reported, without changing
    /// the result.
    bool unzipFileToOverWrite(const std::filesystem::path& folder, bool overwrite);
    /// The most bytes one extraction writes, summed over its entries' uncompressed sizes.
    /// An entry that would go beyond it is refused (reported, result NO, nothing written):
    /// a small archive cannot fill the disk.
    static constexpr std::uint64_t kDefaultMaximumExtractedBytes = 512ull << 20;
    std::uint64_t maximumExtractedBytes() const { return maximumExtractedBytes_; }
    void setMaximumExtractedBytes(std::uint64_t bytes) { maximumExtractedBytes_ = bytes; }
    /// Closes the archive open for reading; true when none is open.
    bool unzipCloseFile();

    const ZipBounds& bounds() const { return bounds_; }
    void setBounds(const ZipBounds& bounds) { bounds_ = bounds; }
    /// Holds the open archive's directory against bounds(): why it goes beyond one (a phrase
    /// such as "it unpacks to more than 128 MB"), or nothing. A directory that cannot be read
    /// is left to the extraction to report.
    std::optional<std::string> boundsProblem();
    /// Why the last unzipFileToOverWrite() refused the archive for a bound, or nothing.
    const std::optional<std::string>& boundReached() const { return boundReached_; }

    void outputErrorMessage(const std::string& message);
    bool overWrite(const std::string& path);
    /// 1 January 1980, 00:00 local time: the zip format's epoch.
    static platform::Date date1980();

    std::weak_ptr<ZipWrapperDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ZipWrapperDelegate> delegate) { delegate_ = std::move(delegate); }

    /// The name of an entry as this wrapper reads it: UTF-8 when the archive
    /// flags it so (general-purpose bit 11), else CP437 converted to UTF-8;
    /// backslashes become "/". std::nullopt when a UTF-8 flagged name is not
    /// valid UTF-8.
    static std::optional<std::string> decodeEntryName(const std::string& raw, bool utf8Flag);

private:
    void* zipFile_ = nullptr;  // minizip write handle
    void* unzFile_ = nullptr;  // minizip read handle
    bool emptyArchive_ = false;  // open, and holds no entries
    std::uint64_t maximumExtractedBytes_ = kDefaultMaximumExtractedBytes;
    std::uint64_t archiveBytes_ = 0;
    ZipBounds bounds_;
    std::optional<std::string> boundReached_;
    std::weak_ptr<ZipWrapperDelegate> delegate_;
};

}  // namespace zr
