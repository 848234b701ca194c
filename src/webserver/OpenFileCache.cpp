#include "webserver/OpenFileCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "platform/NoDestructor.h"

namespace zr {

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace open_file_cache {
namespace {

// Few and small: the point is the files a client asks for in a row. A kept descriptor of a
// file replaced or removed behind the server's back keeps its bytes on the disk until the
// entry goes, so only small files are kept, not for long, and not many.
constexpr std::size_t kCapacity = 32;
constexpr off_t kMaxFileSize = 1 << 20;
constexpr auto kIdle = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

struct Entry {
    dev_t dev;
    ino_t ino;
    mode_t mode;
    timespec ctime;
    std::shared_ptr<OpenFile> file;
    Clock::time_point lastUse;
};

bool sameFile(const Entry& e, const struct stat& st) {
    return e.dev == st.st_dev && e.ino == st.st_ino && e.mode == st.st_mode && e.ctime.tv_sec == st.st_ctim.tv_sec &&
           e.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

class Cache {
public:
    std::shared_ptr<OpenFile> open(const std::string& path, const struct stat& st) {
        const auto now = Clock::now();
        {
            std::lock_guard lock(m_);
            dropIdle(now);
            auto it = entries_.find(path);
            if (it != entries_.end()) {
                if (sameFile(it->second, st)) {
                    it->second.lastUse = now;
                    return it->second.file;
                }
                entries_.erase(it);
            }
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        auto file = std::make_shared<OpenFile>(fd);
        // Kept only when what was opened is the file the stat described (not one moved in
        // between) and small.
        struct stat opened {};
        if (!S_ISREG(st.st_mode) || st.st_size > kMaxFileSize || ::fstat(fd, &opened) != 0 ||
            opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
            return file;
        std::lock_guard lock(m_);
        if (entries_.size() >= kCapacity) dropLeastRecent();
        entries_.insert_or_assign(path, Entry{st.st_dev, st.st_ino, st.st_mode, st.st_ctim, file, now});
        return file;
    }

    void forget(const std::string& path) {
        std::lock_guard lock(m_);
        std::erase_if(entries_, [&](const auto& kv) {
            const std::string& p = kv.first;
            return p == path || (p.size() > path.size() && p.compare(0, path.size(), path) == 0 &&
                                 (path.ends_with('/') || p[path.size()] == '/'));
        });
    }

    std::size_t size() {
        std::lock_guard lock(m_);
        dropIdle(Clock::now());
        return entries_.size();
    }

private:
    void dropIdle(Clock::time_point now) {
        std::erase_if(entries_, [&](const auto& kv) { return now - kv.second.lastUse > kIdle; });
    }
    void dropLeastRecent() {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        if (oldest != entries_.end()) entries_.erase(oldest);
    }

    std::mutex m_;
    std::unordered_map<std::string, Entry> entries_;  // guarded by m_
};

Cache& cache() {
    static platform::NoDestructor<Cache> c;  // responses may finish during static destruction
    return *c;
}

}  // namespace

std::shared_ptr<OpenFile> open(const std::string& path, const struct stat& st) { return cache().open(path, st); }
void forget(const std::string& path) { cache().forget(path); }
std::size_t size() { return cache().size(); }

}  // namespace open_file_cache
}  // namespace zr
