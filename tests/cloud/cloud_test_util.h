// Small helpers shared by the cloud tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cloud/CloudRequest.h"
#include "platform/Files.h"
#include "platform/SecureStore.h"
#include "platform/UserDefaults.h"

namespace zr::test {

// Through the stream buffer at once: a character at a time, in the unoptimised test code,
// reading the largest file the cloud takes (64 MiB) cost seconds.
inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream out;
    out << f.rdbuf();
    return std::move(out).str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

/// A fresh, empty folder named after the running test.
inline std::filesystem::path freshTestDir(const std::string& prefix) {
    auto dir = std::filesystem::temp_directory_path() /
               (prefix + "-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

/// A private application home with its own user defaults and secure store
/// for one test; everything is removed again at the end.
class ScopedAppHome {
public:
    explicit ScopedAppHome(const std::string& prefix) : root_(freshTestDir(prefix)) {
        platform::AppHome home(root_);
        EXPECT_TRUE(home.create());
        platform::AppHome::setCurrent(home);
        restart();
    }
    ~ScopedAppHome() {
        platform::UserDefaults::resetStandardUserDefaults();
        platform::SecureStore::setDefaultStore(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ScopedAppHome(const ScopedAppHome&) = delete;
    ScopedAppHome& operator=(const ScopedAppHome&) = delete;

    /// Drops the in-memory defaults and secure store, as a new launch would.
    void restart() {
        platform::UserDefaults::resetStandardUserDefaults();
        platform::SecureStore::setDefaultStore(std::make_shared<platform::SecureStore>(keychainDir()));
    }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path keychainDir() const { return root_ / "Library" / "Keychains"; }

private:
    std::filesystem::path root_;
};

/// For one scope, the disk the cloud client's downloads see has `room` bytes to spare beside
/// `reserve`: its free space is the test's own number, not the disk's of one moment (which
/// other work on the machine changes). The disk and the reserve are put back however the
/// scope ends, so a failed assertion cannot leave them to the tests after it.
class ScopedDownloadRoom {
public:
    explicit ScopedDownloadRoom(std::uint64_t room, std::uint64_t reserve = platform::kFreeSpaceReserve)
        : previousReserve_(CloudRequest::freeSpaceReserve()) {
        CloudRequest::setFreeSpaceReserve(reserve);
        CloudRequest::setFreeSpaceSource([free = reserve + room] { return std::optional<std::uint64_t>(free); });
    }
    ~ScopedDownloadRoom() {
        CloudRequest::setFreeSpaceSource({});
        CloudRequest::setFreeSpaceReserve(previousReserve_);
    }
    ScopedDownloadRoom(const ScopedDownloadRoom&) = delete;
    ScopedDownloadRoom& operator=(const ScopedDownloadRoom&) = delete;

private:
    std::uint64_t previousReserve_;
};

}  // namespace zr::test
