// Open descriptors of files served recently, so that a file asked for again and again (the
// usual case for a small page or picture) is read without an open and a close each time.
//
// An entry is used only while its path still names the same file, as the stat that every
// file response makes anyway tells: same device, inode, mode and change time. A file replaced
// under its name (an upload moves the new one into place) is therefore opened afresh, and a
// file changed in place is the same file, read through the same descriptor as it is now.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>

namespace zr {

/// An open descriptor shared by the responses reading it; closed with its last user.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

namespace open_file_cache {

/// The descriptor of `path`, which `st` (a stat of that path) describes: shared from the cache
/// while the path names the same file, else opened anew (and kept, when the file is small).
/// Null, with errno set, when the file cannot be opened.
std::shared_ptr<OpenFile> open(const std::string& path, const struct stat& st);

/// Drops `path` and every entry under it, after a delete or a move, so that no kept descriptor
/// holds removed bytes on the disk.
void forget(const std::string& path);

/// The number of descriptors kept (for tests).
std::size_t size();

}  // namespace open_file_cache
}  // namespace zr
