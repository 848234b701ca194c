/*
 * Turns POSIX calls and std::filesystem into Status and Result values, with errno captured by
 * pathError close to the call that failed. Atomic writes share one helper that checks the refused
 * folders, fills a temporary beside the target and syncs it; the caller then renames or hard-links
 * it into place. Copying and listing recurse over sorted names and use lstat, so links are handled
 * as items themselves. Three pieces of state outlive a call: the current home, the mutex-guarded
 * refused folders, and the per-thread totals of a disk usage walk. Replacing the home first waits
 * for HomeWriters to drain.
 */
#include "platform/Files.h"

#include "platform/HomeWriters.h"
#include "platform/SharedDefault.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zr::platform {

namespace fs = std::filesystem;

namespace {

// The code arrives by value, so building the message text cannot change the error that is
// reported.
Error pathError(int err, std::string_view what, const fs::path& path) {
    return posixError(err, std::string(what) + " " + path.string());
}

// An open descriptor closed on scope exit.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    // Two owners of one descriptor would close it twice, and the second close could hit a number
    // already reused elsewhere.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports close's own failure (which can carry a deferred write error).
    int close() {
        int fd = fd_;
        // Forgotten before the close, even a failing one, so the destructor does not close the
        // same number again.
        fd_ = -1;
        return fd >= 0 ? ::close(fd) : 0;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Loops because write may take only part of the buffer: if 4096 of 10000 bytes go out, p advances
// and 5904 remain. On false, errno still holds the failing write's code for the caller.
bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Reads the whole of an open descriptor; nullopt with errno set on failure.
std::optional<Data> readAll(int fd, std::size_t sizeHint) {
    Data out;
    out.reserve(sizeHint);
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (r == 0) return out;
        out.insert(out.end(), buf, buf + r);
    }
}

Date dateFromTimespec(const timespec& ts) {
    return Date::fromUnix(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

// Describes whatever the caller's stat call looked at: isSymlink can only be true when that was
// lstat. The path is stored as given, which lets listings pass a relative one.
FileInfo infoFromStat(const fs::path& path, const struct stat& st) {
    FileInfo info;
    info.path = path;
    info.isDirectory = S_ISDIR(st.st_mode);
    info.isSymlink = S_ISLNK(st.st_mode);
    info.size = static_cast<std::uintmax_t>(st.st_size);
    info.modificationDate = dateFromTimespec(st.st_mtim);
    return info;
}

// Entry names of a folder, sorted; nullopt with errno set on failure.
std::optional<std::vector<std::string>> entryNames(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared first and saved before closedir can overwrite it.
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    int err = errno;
    ::closedir(dir);
    if (err) {
        errno = err;
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

Status copyFileContents(const fs::path& from, const fs::path& to, const struct stat& st) {
    // The caller has seen a regular file here; O_NOFOLLOW makes the open fail if a link has taken
    // its place since.
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in.valid()) return pathError(errno, "cannot open", from);
    // O_EXCL refuses to open anything already at the target, so a copy never overwrites. The umask
    // can strip bits from this mode, which is why fchmod sets it again after the data.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (!out.valid()) return pathError(errno, "cannot create", to);
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t r = ::read(in.get(), buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            return pathError(errno, "cannot read", from);
        }
        if (r == 0) break;
        if (!writeAll(out.get(), buf, static_cast<std::size_t>(r))) return pathError(errno, "cannot write", to);
    }
    ::fchmod(out.get(), st.st_mode & 07777);
    // The times go on after the last write, since each write moves the modification date to now.
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    // Closed by hand rather than by the destructor, which would drop a write error that only shows
    // at close.
    if (out.close() != 0) return pathError(errno, "cannot write", to);
    return {};
}

// Stops at the first failure and leaves what it has made so far; copyItem removes the partial
// tree.
Status copyTree(const fs::path& from, const fs::path& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return pathError(errno, "cannot read", from);
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        fs::path target = fs::read_symlink(from, ec);
        if (ec) return pathError(ec.value(), "cannot read link", from);
        if (::symlink(target.c_str(), to.c_str()) != 0) return pathError(errno, "cannot create link", to);
        return {};
    }
    if (S_ISREG(st.st_mode)) return copyFileContents(from, to, st);
    if (!S_ISDIR(st.st_mode)) return pathError(EINVAL, "cannot copy special file", from);

    // The owner gets full access while the folder is filled: a source of mode 0555 is made as 0755
    // (before the umask), or its children could not be created. The chmod after the loop brings
    // back 0555.
    if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return pathError(errno, "cannot create", to);
    auto names = entryNames(from);
    if (!names) return pathError(errno, "cannot list", from);
    for (const auto& n : *names) {
        Status s = copyTree(from / n, to / n);
        if (!s) return s;
    }
    ::chmod(to.c_str(), st.st_mode & 07777);
    // Set after the children are in place, because each entry added to the folder changes its
    // modification date.
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return {};
}

// Appends a folder's entry before descending into it, so parents precede their contents. rel grows
// with the depth and is what the results carry, while root / rel is what is opened; an empty rel
// means the root itself.
Status listInto(const fs::path& root, const fs::path& rel, bool recursive, std::vector<FileInfo>& out) {
    fs::path folder = rel.empty() ? root : root / rel;
    auto names = entryNames(folder);
    if (!names) return pathError(errno, "cannot list", folder);
    for (const auto& n : *names) {
        struct stat st;
        fs::path relItem = rel.empty() ? fs::path(n) : rel / n;
        if (::lstat((folder / n).c_str(), &st) != 0) {
            if (errno == ENOENT) continue;  // removed while we listed
            return pathError(errno, "cannot read", folder / n);
        }
        out.push_back(infoFromStat(relItem, st));
        if (recursive && S_ISDIR(st.st_mode)) {
            Status s = listInto(root, relItem, true, out);
            if (!s) return s;
        }
    }
    return {};
}

SharedDefault<const AppHome>& currentHome() {
    static SharedDefault<const AppHome> home;
    return home;
}

// A variable that is unset, empty or relative is passed over, so the home does not depend on the
// working directory. With neither usable, the system's temporary folder serves.
fs::path defaultHomeRoot() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return fs::path(x) / "ZorvoRemote";
    if (const char* h = std::getenv("HOME"); h && *h == '/') return fs::path(h) / ".local" / "share" / "ZorvoRemote";
    return fs::temp_directory_path() / "ZorvoRemote";
}

}  // namespace

// ---- Untrusted names --------------------------------------------------------------

bool isSafeName(std::string_view name, NameKind kind) {
    // A NUL would end the path early at the system call, so the name checked and the name opened
    // would differ.
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    auto plainComponent = [](std::string_view c) {
        return !c.empty() && c != "." && c != ".." && c.find('/') == std::string_view::npos;
    };
    if (kind == NameKind::Component) return plainComponent(name);
    std::size_t start = 0;
    // Checks each piece between slashes, including the last. "a/b" passes as "a" and "b"; "a//b"
    // and "a/" each yield an empty piece and are refused, as is "/a", whose first piece is empty.
    for (;;) {
        std::size_t slash = name.find('/', start);
        std::string_view c =
            name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!plainComponent(c)) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

Result<fs::path> safeJoin(const fs::path& base, std::string_view name, NameKind kind) {
    if (!isSafeName(name, kind)) {
        std::string shown;
        // A NUL is spelled out as a backslash and a zero, so the message stays whole when read as
        // a C string.
        for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        return Error::withDescription(kPOSIXErrorDomain, EINVAL, "refused unsafe name \"" + shown + "\"");
    }
    return base / fs::path(std::string(name));
}

// ---- AppHome ------------------------------------------------------------------------

AppHome::AppHome(fs::path root) : root_(std::move(root)) {}

Status AppHome::create() const {
    // The root and Library are not listed because createDirectory makes them as parents of the
    // others.
    for (const fs::path& p : {documents(), caches(), preferences(), tmp()}) {
        Status s = createDirectory(p);
        if (!s) return s;
    }
    return {};
}

AppHome AppHome::current() {
    // Returns a copy, so a caller's home stays the same when setCurrent later installs another.
    return *currentHome().get([] { return std::make_shared<const AppHome>(defaultHomeRoot()); });
}

// Must not be called from a counted writer: it would wait for itself.
void AppHome::setCurrent(const AppHome& home) {
    // Writers still at work write into the home they began in: they end first.
    HomeWriters::waitUntilDone();
    currentHome().set(std::make_shared<const AppHome>(home));
}

// ---- Whole files --------------------------------------------------------------------

Result<Data> readFile(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return pathError(errno, "cannot open", path);
    // Looks at the open descriptor rather than the path, so the checks and the read concern the
    // same file. The folder test is needed because opening a folder read-only succeeds.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return pathError(errno, "cannot read", path);
    if (S_ISDIR(st.st_mode)) return pathError(EISDIR, "cannot read", path);
    auto data = readAll(fd.get(), static_cast<std::size_t>(st.st_size));
    if (!data) return pathError(errno, "cannot read", path);
    return std::move(*data);
}

namespace {

// The folders no atomic write goes into, those given to refuseWritesInto(), each
// as it resolves (links followed).
struct RefusedFolders {
    std::mutex mutex;
    std::vector<fs::path> folders;  // guarded by mutex
};

// Made absolute first, because weakly_canonical can leave a relative path relative when its start
// does not exist. It resolves links in the part that exists and tidies the rest; on failure the
// path is only normalised as text.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return path.lexically_normal();
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

RefusedFolders& refusedFolders() {
    // Lives as long as the process: a screen that saves late in the exit still finds it.
    static auto* refused = new RefusedFolders;
    return *refused;
}

// Compares whole components, so /a/bundle2 is not inside /a/bundle, while /a/bundle itself is. A
// folder written with a trailing slash ends in an empty component, which the second test accepts
// as matched.
bool inside(const fs::path& path, const fs::path& folder) {
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end() || (std::next(f) == folder.end() && f->empty());
}

// An error when `path`'s folder is, or lies in, a folder no write goes into.
Status refusedWrite(const fs::path& path) {
    auto& refused = refusedFolders();
    // A bare file name has an empty parent and means the working directory. The links are resolved
    // before the lock is taken, so no disk access happens under it.
    const fs::path folder = resolved(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    std::lock_guard lock(refused.mutex);
    for (const auto& r : refused.folders)
        if (inside(folder, r)) return pathError(EROFS, "will not write into the program's bundle:", path);
    return {};
}

// Writes `bytes` to a fresh temporary beside `path`, synced and with `mode`;
// returns its name, or an error.
Result<std::string> writeTemporaryBeside(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    if (auto refused = refusedWrite(path); !refused) return refused.error();
    // In the target's own folder, so the later rename or link stays on one file system. For
    // /d/a.txt the pattern is /d/.a.txt.tmp-XXXXXX, and mkostemp replaces the X's in this string
    // with the name it created.
    std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (!fd.valid()) return pathError(errno, "cannot create a temporary file for", path);
    // The steps run in order and the first failure ends the chain. The mode is set explicitly
    // because mkostemp creates the file for its owner alone; it comes before fsync, so the sync
    // covers it too.
    const char* failed = nullptr;
    if (!writeAll(fd.get(), bytes.data(), bytes.size()))
        failed = "cannot write";
    else if (::fchmod(fd.get(), mode) != 0)
        failed = "cannot set the mode of";
    else if (::fsync(fd.get()) != 0)
        failed = "cannot sync";
    else if (fd.close() != 0)
        failed = "cannot write";
    if (failed) {
        // Saved before the close and unlink below, either of which may change errno.
        int err = errno;
        fd.reset();
        ::unlink(tmpl.c_str());
        return pathError(err, failed, path);
    }
    return tmpl;
}

}  // namespace

void refuseWritesInto(const fs::path& folder) {
    auto& refused = refusedFolders();
    fs::path r = resolved(folder);
    std::lock_guard lock(refused.mutex);
    if (std::find(refused.folders.begin(), refused.folders.end(), r) == refused.folders.end())
        refused.folders.push_back(std::move(r));
}

Result<WriteOutcome> writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    // Skip the write when the file already holds exactly these bytes.
    struct stat st;
    // The size comparison spares reading a file that cannot match.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uintmax_t>(st.st_size) == bytes.size()) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.valid()) {
            auto old = readAll(fd.get(), bytes.size());
            // The size is compared again because the file may have changed since the stat;
            // std::equal would otherwise run past the end of bytes.
            if (old && old->size() == bytes.size() && std::equal(old->begin(), old->end(), bytes.begin()))
                return WriteOutcome::Unchanged;
        }
    }
    auto tmp = writeTemporaryBeside(path, bytes, mode);
    if (!tmp) return tmp.error();
    if (::rename(tmp->c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp->c_str());
        return pathError(err, "cannot replace", path);
    }
    return WriteOutcome::Written;
}

Status createFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    // Asked before the existence check, so a refused folder answers EROFS even when the item is
    // there.
    if (auto refused = refusedWrite(path); !refused) return refused;
    // Only saves writing a temporary in the common case; the link below decides between racing
    // creators, since it fails when the name is taken.
    if (fileExists(path)) return pathError(EEXIST, "cannot create", path);
    auto tmp = writeTemporaryBeside(path, bytes, mode);
    if (!tmp) return tmp.error();
    // Both names now refer to one complete file, so removing the temporary name leaves the content
    // under path. After a failed link the same unlink discards it.
    int linked = ::link(tmp->c_str(), path.c_str());
    int err = errno;
    ::unlink(tmp->c_str());
    if (linked != 0) return pathError(err, "cannot create", path);
    return {};
}

// ---- File manager -----------------------------------------------------------------

bool fileExists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<FileInfo> fileInfo(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return pathError(errno, "cannot read", path);
    return infoFromStat(path, st);
}

Status setModificationDate(const fs::path& path, Date date) {
    double unix = date.unixTime();
    // floor keeps the nanoseconds non-negative for dates before 1970: -1.25 becomes -2 seconds
    // plus 750000000 nanoseconds.
    double whole = std::floor(unix);
    timespec ts{static_cast<time_t>(whole), static_cast<long>((unix - whole) * 1e9)};
    timespec times[2] = {ts, ts};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return pathError(errno, "cannot set the date of", path);
    return {};
}

Status createDirectory(const fs::path& path, mode_t mode) {
    if (path.empty()) return pathError(ENOENT, "cannot create", path);
    fs::path sofar;
    for (const auto& part : path) {
        sofar /= part;
        if (part == "/" || part.empty()) continue;
        // Tries to create first and examines what is there only on failure, so two threads making
        // the same folders both succeed.
        if (::mkdir(sofar.c_str(), mode) == 0) continue;
        int err = errno;
        struct stat st;
        // stat follows links, so a link to a folder serves as a parent; anything else in the way
        // is reported as ENOTDIR.
        if (err == EEXIST && ::stat(sofar.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return pathError(err == EEXIST ? ENOTDIR : err, "cannot create", sofar);
    }
    return {};
}

Status removeItem(const fs::path& path) {
    // remove_all does not treat a missing item as an error, so it is checked here.
    if (!fileExists(path)) return pathError(ENOENT, "cannot remove", path);
    std::error_code ec;
    fs::remove_all(path, ec);  // never follows symlinks
    if (ec) return pathError(ec.value(), "cannot remove", path);
    return {};
}

Status copyItem(const fs::path& from, const fs::path& to) {
    if (!fileExists(from)) return pathError(ENOENT, "cannot copy", from);
    if (fileExists(to)) return pathError(EEXIST, "cannot copy to", to);
    // A folder copied into itself would grow without end.
    std::error_code ec;
    fs::path src = fs::weakly_canonical(from, ec), dst = fs::weakly_canonical(to, ec);
    // When the source runs out first, the target is the source or lies below it: from /a/b to
    // /a/b/c is refused, but /a/b to /a/bc is not, as components are compared.
    auto [s1, d1] = std::mismatch(src.begin(), src.end(), dst.begin(), dst.end());
    if (!ec && s1 == src.end()) return pathError(EINVAL, "cannot copy a folder into itself:", to);
    Status s = copyTree(from, to);
    if (!s) {
        // Leave nothing half-copied behind.
        fs::remove_all(to, ec);
    }
    return s;
}

Status moveItem(const fs::path& from, const fs::path& to) {
    if (!fileExists(from)) return pathError(ENOENT, "cannot move", from);
    // rename would silently replace an existing file.
    if (fileExists(to)) return pathError(EEXIST, "cannot move to", to);
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    if (errno != EXDEV) return pathError(errno, "cannot move", from);
    Status s = copyItem(from, to);
    if (!s) return s;
    // Reached only once the copy is complete. If the removal fails, its error is returned and the
    // copy stays.
    return removeItem(from);
}

Result<std::vector<FileInfo>> listDirectory(const fs::path& folder, bool recursive) {
    std::vector<FileInfo> out;
    Status s = listInto(folder, {}, recursive, out);
    if (!s) return s.error();
    return out;
}

namespace {

// st_blocks counts units of 512 bytes: 24 blocks give 12288, while an empty file with 0 blocks is
// raised to 4096.
std::uint64_t entryUsage(const struct stat& st) {
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_blocks) * 512, kDiskUsageLeastEntryBytes);
}

// nftw passes no context to its callback, so the results travel through these two. Being per
// thread, they keep walks on different threads apart; diskUsage resets them before each walk.
thread_local std::uint64_t walkTotal = 0;
thread_local bool walkUnread = false;

// Returns 0 even for unreadable items, because any other value would stop the walk.
int addEntryUsage(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_NS) {
        // Gone between its listing and its look takes nothing; one that could not be looked
        // at (a folder that lists but cannot be entered) is not known to be small.
        struct stat again {};
        if (::lstat(path, &again) == 0 || errno != ENOENT) walkUnread = true;
        return 0;
    }
    walkTotal += entryUsage(*st);
    // The folder's own blocks are known and counted above; only its contents are missing from the
    // total.
    if (type == FTW_DNR) walkUnread = true;
    return 0;
}

}  // namespace

std::uint64_t diskUsage(const fs::path& path) {
    // nftw keeps a bounded number of folders open at any depth (a descriptor per level would
    // run out in a tree deeper than the descriptor limit), and follows no link.
    constexpr int kOpenFolders = 16;
    walkTotal = 0;
    walkUnread = false;
    if (::nftw(path.c_str(), addEntryUsage, kOpenFolders, FTW_PHYS) != 0) {
        // With nothing counted yet, ENOENT means the starting item is absent. After some entries
        // were counted, a failure leaves the total incomplete.
        if (errno == ENOENT && walkTotal == 0) return 0;  // a missing item takes nothing
        walkUnread = true;
    }
    // What could not be read is not known to be small: a bound on usage must not count it free.
    return walkUnread ? std::numeric_limits<std::uint64_t>::max() : walkTotal;
}

std::optional<std::uint64_t> availableSpace(const fs::path& path) {
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 make 4096000. Widening before
    // the multiplication keeps the product in 64 bits.
    return static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
}

std::optional<std::uint64_t> availableSpaceWhereMade(const fs::path& path) {
    // Climbs until something exists: for /data/new/x with only /data present, it asks about /data.
    // The root is its own parent, which ends the climb there.
    auto at = path;
    while (!fileExists(at) && at.has_parent_path() && at.parent_path() != at) at = at.parent_path();
    return availableSpace(at);
}

}  // namespace zr::platform
