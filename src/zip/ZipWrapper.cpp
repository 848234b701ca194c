/*
 * Writes zip archives from files on disk and unpacks archives into a folder, using minizip.
 * Writing goes from createZipFile2 through addFileToZipNewname for each file to closeZipFile2,
 * which completes the archive. For reading, unzipFileToOverWrite first judges the sizes stated in
 * the archive's directory, then extracts entry by entry and holds each one to its stated size, so
 * the earlier judgement covers what is really written. Entry names are decoded and reduced to a
 * safe relative path before they are joined to the target folder. Messages and overwrite questions
 * go to a delegate that is held weakly.
 */
#include "zip/ZipWrapper.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "platform/Files.h"
#include "platform/Utf8.h"

namespace zr {

namespace {

constexpr std::size_t kCopyBufferSize = 4096;
constexpr unsigned long kUtf8NameFlag = 1u << 11;

// Code page 437 (the zip format's default name encoding), bytes 0x80-0xFF.
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The entry's path below the target as a safe relative path ("a/b/c"), or
// nullopt when the name is absolute, escapes the target or is otherwise unsafe.
// "." and empty components ("./a", "a//b") are dropped.
std::optional<std::string> safeEntryPath(const std::string& name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::string out;
    std::size_t start = 0;
    // The name "a//b/" splits into "a", "", "b" and "", and comes out as "a/b". The trailing slash
    // that marks a folder is lost on the way, so the caller looks for it in the name itself.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string_view part(name.data() + start, end - start);
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = end + 1;
    }
    if (out.empty() || !platform::isSafeName(out, platform::NameKind::RelativePath)) return std::nullopt;
    return out;
}

bool isSymlink(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Creates each folder of `rel` below `base` (which exists), refusing to pass
// through a symbolic link so that nothing is written outside `base`.
bool makeFoldersBelow(const std::filesystem::path& base, const std::filesystem::path& rel, std::string& error) {
    std::filesystem::path p = base;
    // An entry directly in the target has an empty parent path, so the loop does not run and the
    // call succeeds.
    for (const auto& part : rel) {
        p /= part;
        struct stat st {};
        // lstat does not follow links, so a link to a folder is seen as a link and refused, where
        // stat would let it through.
        if (::lstat(p.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            error = "Not a folder: " + p.string();
            return false;
        }
        // EEXIST means something appeared since the lstat; the check below makes sure it is not a
        // link.
        if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "Cannot create folder " + p.string() + ": " + std::strerror(errno);
            return false;
        }
        if (isSymlink(p)) {
            error = "Not a folder: " + p.string();
            return false;
        }
    }
    return true;
}

}  // namespace

ZipWrapper::ZipWrapper() = default;

// Closing matters for an archive still being written: minizip writes the central directory only in
// zipClose, and without it the file cannot be read as a zip.
ZipWrapper::~ZipWrapper() {
    closeZipFile2();
    unzipCloseFile();
}

// ---- Writing --------------------------------------------------------------------------

bool ZipWrapper::createZipFile2(const std::filesystem::path& path) {
    closeZipFile2();
    zipFile_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    return zipFile_ != nullptr;
}

bool ZipWrapper::addFileToZipNewname(const std::filesystem::path& file, const std::string& newname) {
    if (!zipFile_) return false;
    zip_fileinfo info{};
    // Entry dates are the file's modification time in local time (the zip
    // format has no zone); the time of adding when it cannot be read.
    std::time_t when = std::time(nullptr);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) when = st.st_mtime;
    std::tm tm{};
    localtime_r(&when, &tm);
    info.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
    // tm counts years from 1900 while minizip is given the full year; the month counts from 0 in
    // both.
    info.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);

    // Read whole before the entry is opened, so an unreadable file leaves no empty entry behind.
    auto bytes = platform::readFile(file);
    if (!bytes) return false;
    // In the plain zip format a 32-bit size of 0xffffffff refers to the zip64 fields, so files
    // from that size on need them.
    const bool big = bytes->size() >= 0xffffffffu;
    if (zipOpenNewFileInZip64(zipFile_, newname.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, big ? 1 : 0) != ZIP_OK)
        return false;
    // zipWriteInFileInZip takes an unsigned length: write in bounded pieces.
    const std::uint8_t* p = bytes->data();
    std::size_t left = bytes->size();
    bool ok = true;
    while (left > 0 && ok) {
        // Pieces of at most 1 GiB: 2.5 GiB goes out as 1, 1 and 0.5. An empty file writes no piece
        // and still becomes an entry.
        unsigned n = static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30));
        ok = zipWriteInFileInZip(zipFile_, p, n) == ZIP_OK;
        p += n;
        left -= n;
    }
    const bool closed = zipCloseFileInZip(zipFile_) == ZIP_OK;
    return ok && closed;
}

bool ZipWrapper::closeZipFile2() {
    // False also when nothing was open, unlike unzipCloseFile, which counts that as success.
    if (!zipFile_) return false;
    const bool ok = zipClose(zipFile_, nullptr) == ZIP_OK;
    zipFile_ = nullptr;
    return ok;
}

// ---- Reading --------------------------------------------------------------------------

bool ZipWrapper::unzipOpenFile(const std::filesystem::path& path) {
    unzipCloseFile();
    emptyArchive_ = false;
    std::error_code ec;
    // Kept for the ratio test in boundsProblem; a size that cannot be read counts as 0, which
    // allows nothing beyond ratioFreeBytes.
    archiveBytes_ = std::filesystem::file_size(path, ec);
    if (ec) archiveBytes_ = 0;
    unzFile_ = unzOpen64(path.c_str());
    if (!unzFile_) {
        // minizip cannot open an archive that is nothing but its end record;
        // such an archive is well formed and holds no entries.
        auto bytes = platform::readFile(path);
        static constexpr std::uint8_t kEmpty[] = {'P', 'K', 5, 6};
        if (bytes && bytes->size() == 22 && std::equal(std::begin(kEmpty), std::end(kEmpty), bytes->begin()) &&
            std::all_of(bytes->begin() + 4, bytes->end(), [](std::uint8_t b) { return b == 0; })) {
            ::syslog(LOG_NOTICE, "%d entries in the zip file", 0);
            // unzFile_ stays null here, so this flag is what tells unzipFileToOverWrite a good
            // empty archive from a failed open.
            emptyArchive_ = true;
            return true;
        }
    }
    if (unzFile_) {
        unz_global_info64 info{};
        if (unzGetGlobalInfo64(unzFile_, &info) == UNZ_OK)
            ::syslog(LOG_NOTICE, "%d entries in the zip file", static_cast<int>(info.number_entry));
    }
    return unzFile_ != nullptr;
}

bool ZipWrapper::unzipCloseFile() {
    emptyArchive_ = false;
    if (!unzFile_) return true;
    const bool ok = unzClose(unzFile_) == UNZ_OK;
    unzFile_ = nullptr;
    return ok;
}

std::optional<std::string> ZipWrapper::decodeEntryName(const std::string& raw, bool utf8Flag) {
    std::string name;
    if (utf8Flag) {
        if (!platform::isValidUtf8(raw)) return std::nullopt;
        name = raw;
    } else {
        name.reserve(raw.size());
        for (unsigned char c : raw) {
            if (c < 0x80)
                name += static_cast<char>(c);
            else
                platform::appendUtf8(name, kCp437High[c - 0x80]);
        }
    }
    // Replacing single bytes is sound in UTF-8, as no byte of a multi-byte character equals a
    // backslash. safeEntryPath then has one kind of separator to split at, and a name ending in a
    // backslash counts as a folder.
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

// Judges by the stated sizes alone, without inflating anything, and returns the reason for a
// refusal or nullopt. The walk leaves minizip's current entry wherever it stopped, so the caller
// has to go back to the first one.
std::optional<std::string> ZipWrapper::boundsProblem() {
    if (!unzFile_) return std::nullopt;
    const auto megabytes = [](std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; };
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(unzFile_, &global) != UNZ_OK) return std::nullopt;
    // The count in the end record is what the directory walk below stops at (0xffff means
    // "more, see the zip64 record" in old writers, and the walk counts for itself).
    if (global.number_entry > bounds_.maximumEntries && global.number_entry != 0xffff)
        return "it holds more than " + std::to_string(bounds_.maximumEntries) + " entries";
    std::uint64_t entries = 0, total = 0;
    for (int rc = unzGoToFirstFile(unzFile_); rc == UNZ_OK; rc = unzGoToNextFile(unzFile_)) {
        if (++entries > bounds_.maximumEntries)
            return "it holds more than " + std::to_string(bounds_.maximumEntries) + " entries";
        unz_file_info64 info{};
        char name[256] = {};
        if (unzGetCurrentFileInfo64(unzFile_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (info.uncompressed_size > bounds_.maximumEntryBytes)
            return "its entry \u201C" +
                   platform::quotedExcerpt(decodeEntryName(name, (info.flag & kUtf8NameFlag) != 0).value_or("?")) +
                   "\u201D unpacks to more than " + megabytes(bounds_.maximumEntryBytes);
        total += info.uncompressed_size;
        if (total > bounds_.maximumTotalBytes) return "it unpacks to more than " + megabytes(bounds_.maximumTotalBytes);
    }
    std::uint64_t allowed = 0;
    // With a maximumRatio of 100, an archive of 1,000 bytes may unpack to 100,000. A product
    // beyond 64 bits becomes the largest value, which no total exceeds.
    if (__builtin_mul_overflow(archiveBytes_, bounds_.maximumRatio, &allowed)) allowed = UINT64_MAX;
    if (total > bounds_.ratioFreeBytes && total > allowed)
        return "it unpacks to more than " + std::to_string(bounds_.maximumRatio) + " times its own size";
    return std::nullopt;
}

bool ZipWrapper::unzipFileToOverWrite(const std::filesystem::path& folder, bool overwrite) {
    boundReached_.reset();
    // Comes before the test of unzFile_, which is null for such an archive too.
    if (emptyArchive_) return true;
    if (!unzFile_) {
        outputErrorMessage("Failed");
        return false;
    }
    // Refused whole before anything is written: a partial profile is no use either.
    if (auto problem = boundsProblem()) {
        boundReached_ = problem;
        outputErrorMessage("Refused: " + *problem);
        return false;
    }
    // An empty archive has nothing to extract and is good.
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(unzFile_, &global) == UNZ_OK && global.number_entry == 0) return true;
    // boundsProblem has moved the current entry, so the walk starts over.
    int rc = unzGoToFirstFile(unzFile_);
    if (rc == UNZ_END_OF_LIST_OF_FILE) return true;
    if (rc != UNZ_OK) {
        outputErrorMessage("Failed");
        return false;
    }
    // Made only now, so a refused or empty archive leaves no new folder.
    if (auto made = platform::createDirectory(folder); !made) {
        outputErrorMessage(made.error().localizedDescription());
        return false;
    }

    // Turns false when an entry fails on its own, and the walk still goes on to the rest. A direct
    // return inside the loop is for errors in reading the archive itself, and leaves in place what
    // was extracted before.
    bool success = true;
    // A second limit beside boundsProblem, spent entry by entry; kept and skipped files cost
    // nothing.
    std::uint64_t budget = maximumExtractedBytes_;
    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(unzFile_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            outputErrorMessage("Error occurs while getting file info");
            return false;
        }
        // The first call gave only the length of the name; sizing the string by it keeps long
        // names whole and embedded NULs visible. minizip ends the name with a NUL, which lands on
        // the string's own terminator, hence size() + 1 below.
        std::string raw(info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(unzFile_, &info, raw.data(), static_cast<uLong>(raw.size() + 1), nullptr, 0,
                                    nullptr, 0) != UNZ_OK) {
            outputErrorMessage("Error occurs while getting file info");
            return false;
        }

        const auto name = decodeEntryName(raw, (info.flag & kUtf8NameFlag) != 0);
        const bool isFolder = name && !name->empty() && name->back() == '/';
        const auto rel = name ? safeEntryPath(*name) : std::nullopt;
        if (!rel) {
            // Skipped, never joined: the name is absolute, escapes the target,
            // holds NUL or is not text.
            outputErrorMessage("Skipped unsafe entry name: " + raw);
        } else if (isFolder) {
            std::string error;
            if (!makeFoldersBelow(folder, *rel, error)) {
                outputErrorMessage(error);
                success = false;
            }
        } else {
            const std::filesystem::path relPath(*rel);
            const std::filesystem::path target = folder / relPath;
            std::string error;
            if (!makeFoldersBelow(folder, relPath.parent_path(), error)) {
                outputErrorMessage(error);
                success = false;
            } else if (platform::fileExists(target) && platform::isDirectory(target) && !isSymlink(target)) {
                // rename could not put a file over a folder. A link to a folder gets past this
                // case, as rename replaces the link itself.
                outputErrorMessage("A folder is in the way of " + target.string());
                success = false;
            } else if (platform::fileExists(target) && !overwrite && !overWrite(target.string())) {
                // kept as it is
            } else if (info.uncompressed_size > budget) {
                // With 100 bytes left, entries of 60, 50 and 30 are extracted, skipped and
                // extracted.
                outputErrorMessage("Skipped " + raw + ": the archive unpacks to more than " +
                                   std::to_string(maximumExtractedBytes_) + " bytes");
                success = false;
            } else if (unzOpenCurrentFile(unzFile_) != UNZ_OK) {
                outputErrorMessage("Error occurs");
                return false;
            } else {
                // Written beside the target and renamed over it only when whole.
                std::string tmpl = (target.parent_path() / ".zr-unzip-XXXXXX").string();
                // mkstemp rewrites the X's of tmpl with the name it chose, which the rename and
                // unlink below use. Being in the target's own folder keeps the rename within one
                // file system, where it swaps the file in one step.
                int fd = ::mkstemp(tmpl.data());
                bool whole = fd >= 0;
                if (fd < 0) outputErrorMessage("Cannot write " + target.string() + ": " + std::strerror(errno));
                // The entry's declared size is taken from the budget; a stream that inflates
                // beyond it is damaged, whatever the inflater lets through.
                const std::uint64_t declared = info.uncompressed_size;
                budget -= declared;
                std::uint64_t written = 0;
                while (whole) {
                    int n = unzReadCurrentFile(unzFile_, buffer.data(), static_cast<unsigned>(buffer.size()));
                    if (n == 0) break;
                    if (n < 0) {
                        outputErrorMessage("Failed to reading zip file");
                        whole = false;
                        break;
                    }
                    written += static_cast<std::uint64_t>(n);
                    // Checked before the piece is written, so the excess never reaches the disk. A
                    // declared 5,000 bytes arrive as 4,096 and 904; one byte more fails.
                    if (written > declared) {
                        outputErrorMessage("Entry " + raw + " unpacks to more than its stated size");
                        whole = false;
                        break;
                    }
                    // write may take only part of a piece, so done moves on until it reaches n; a
                    // signal that interrupts before any byte is written leads to another try.
                    for (int done = 0; done < n && whole;) {
                        ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
                        if (w < 0 && errno == EINTR) continue;
                        if (w <= 0) {
                            outputErrorMessage("Cannot write " + target.string() + ": " + std::strerror(errno));
                            whole = false;
                        } else {
                            done += static_cast<int>(w);
                        }
                    }
                }
                // The CRC is checked when the entry is closed after a full read.
                const int closeRc = unzCloseCurrentFile(unzFile_);
                if (whole && closeRc != UNZ_OK) {
                    outputErrorMessage(closeRc == UNZ_CRCERROR ? "CRC error in " + raw : "Failed to reading zip file");
                    whole = false;
                }
                if (fd >= 0) {
                    // mkstemp makes the file with mode 0600; extracted files get 0644 before they
                    // take their final name.
                    if (::fchmod(fd, 0644) != 0 || ::close(fd) != 0) whole = false;
                    if (whole && ::rename(tmpl.c_str(), target.c_str()) != 0) {
                        outputErrorMessage("Cannot write " + target.string() + ": " + std::strerror(errno));
                        whole = false;
                    }
                    // The old target, if there was one, is still untouched at this point.
                    if (!whole) ::unlink(tmpl.c_str());
                }
                if (!whole) success = false;
            }
        }

        rc = unzGoToNextFile(unzFile_);
        if (rc == UNZ_END_OF_LIST_OF_FILE) break;
        if (rc != UNZ_OK) {
            outputErrorMessage("Failed");
            return false;
        }
    }
    return success;
}

// ---- Delegate -------------------------------------------------------------------------

void ZipWrapper::outputErrorMessage(const std::string& message) {
    if (auto d = delegate_.lock()) d->errorMessage(message);
}

bool ZipWrapper::overWrite(const std::string& path) {
    // No delegate, one that is gone or one that gives no answer means the file is replaced.
    if (auto d = delegate_.lock())
        if (auto answer = d->overWriteOperation(path)) return *answer;
    return true;
}

platform::Date ZipWrapper::date1980() {
    std::tm tm{};
    // Years count from 1900, so 80 is 1980, and month 0 is January. The -1 below lets mktime work
    // out whether daylight saving applies to that local midnight.
    tm.tm_year = 80;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    return platform::Date::fromUnix(static_cast<double>(std::mktime(&tm)));
}

}  // namespace zr
