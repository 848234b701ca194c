// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zr::test {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zr-logging-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        // Files may have lost their write permission (archived marks); folders never do.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    /// Writes a file with `content` and sets its modification time to `mtime` seconds after the epoch (0: now).
    std::string write(const std::string& name, const std::string& content = {}, long mtime = 0) const {
        std::string p = *this / name;
        std::ofstream(p, std::ios::binary) << content;
        if (mtime) {
            struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
            ::utimes(p.c_str(), tv);
        }
        return p;
    }

private:
    std::filesystem::path path_;
};

}  // namespace zr::test
