// What tests of screens that write profile files look at: every report that reached the sync
// engine, and a file's bytes with its modification time, to tell "not written" from "written
// the same".
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/LocalChangeReporter.h"

namespace zr::testing {

/// What the screens told the sync engine, one line per report.
class SyncLog final : public LocalChangeReporter {
public:
    void localFileModified(const std::string& path) override { log.push_back("modified " + path); }
    void localFilesModified(const std::vector<std::string>& paths) override {
        for (const auto& p : paths) log.push_back("modified " + p);
    }
    void localFileModifiedPush(const std::string& path, bool push) override {
        log.push_back(std::string(push ? "push " : "queue ") + path);
    }
    void localFolderAdded(const std::string& path) override { log.push_back("added " + path); }
    void localFolderDeleted(const std::string& path) override { log.push_back("deleted " + path); }
    void localFolderMovedToPath(const std::string& from, const std::string& to) override {
        log.push_back("moved " + from + " " + to);
    }
    void resume() override { log.push_back("resume"); }
    std::vector<std::string> log;
};

/// A file's bytes and modification time.
struct FileStamp {
    std::string bytes;
    std::filesystem::file_time_type time;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

inline FileStamp fileStamp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return {bytes.str(), std::filesystem::last_write_time(file)};
}

}  // namespace zr::testing
