#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <csignal>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"
#include "platform/Files.h"

using namespace zr::platform;
using zr::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    auto d = readFile(p);
    return d ? stringFromData(*d) : std::string("<unreadable>");
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(SafeName, ComponentsAndRelativePaths) {
    using namespace std::string_literals;
    struct Row { std::string name; bool component, relative; };
    const Row rows[] = {
        {"a", true, true},
        {"a b", true, true},
        {"..a", true, true},  // a plain name that merely starts with dots
        {"a/b", false, true},
        {"../x", false, false},
        {"x/../y", false, false},
        {"./a", false, false},
        {"/etc", false, false},
        {"a/", false, false},
        {"a//b", false, false},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a\0b"s, false, false},
        {"a/b\0"s, false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(isSafeName(r.name, NameKind::Component), r.component) << "component: " << r.name;
        EXPECT_EQ(isSafeName(r.name, NameKind::RelativePath), r.relative) << "relative: " << r.name;
    }
}

TEST(SafeName, JoinRefusesAndNamesTheInput) {
    auto ok = safeJoin("/base", "a/b", NameKind::RelativePath);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, fs::path("/base/a/b"));
    auto bad = safeJoin("/base", "../etc/passwd", NameKind::RelativePath);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, EINVAL);
    EXPECT_NE(bad.error().localizedDescription().find("../etc/passwd"), std::string::npos);
}

TEST(AppHome, CreatesThePhoneLayoutBelowTheChosenRoot) {
    TempDir tmp;
    AppHome home(tmp / "home");
    ASSERT_TRUE(home.create());
    ASSERT_TRUE(home.create());  // idempotent
    for (const fs::path& p : {home.documents(), home.library(), home.caches(), home.preferences(), home.tmp()}) {
        EXPECT_TRUE(isDirectory(p)) << p;
        EXPECT_EQ(p.string().rfind(home.root().string(), 0), 0u) << p;
    }
    EXPECT_EQ(home.caches(), tmp / "home/Library/Caches");

    AppHome::setCurrent(home);
    EXPECT_EQ(AppHome::current().documents(), home.documents());
}

TEST(AtomicWrite, WritesReplacesAndSkipsUnchangedContent) {
    TempDir tmp;
    fs::path f = tmp / "settings.plist";

    auto first = writeFileAtomically(f, std::string_view("one"), 0600);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, WriteOutcome::Written);
    EXPECT_EQ(slurp(f), "one");
    EXPECT_EQ(modeOf(f), 0600u);

    // Unchanged content: no write, so the old modification date stays.
    const Date old = Date::fromUnix(1'000'000'000);
    ASSERT_TRUE(setModificationDate(f, old));
    auto same = writeFileAtomically(f, std::string_view("one"), 0600);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, WriteOutcome::Unchanged);
    EXPECT_EQ(fileInfo(f)->modificationDate, old);

    // Same length, other bytes: written.
    auto changed = writeFileAtomically(f, std::string_view("two"), 0644);
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, WriteOutcome::Written);
    EXPECT_EQ(slurp(f), "two");
    EXPECT_NE(fileInfo(f)->modificationDate, old);
    EXPECT_EQ(modeOf(f), 0644u);

    // Empty content is a valid whole file.
    ASSERT_TRUE(writeFileAtomically(f, std::string_view("")));
    EXPECT_EQ(slurp(f), "");

    // No temporary file is left behind.
    auto listing = listDirectory(tmp.path());
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->size(), 1u);
    EXPECT_EQ((*listing)[0].path, fs::path("settings.plist"));
}

TEST(AtomicWrite, FailsCleanlyWhenTheFolderIsMissing) {
    TempDir tmp;
    auto r = writeFileAtomically(tmp / "missing/x", std::string_view("data"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().domain, kPOSIXErrorDomain);
    EXPECT_EQ(r.error().code, ENOENT);
}

// The program's bundle is never written: not by its own path, not through a link into it (a
// home whose profiles were once seeded as a link to the bundle's), not by a new file. A folder
// beside it whose name starts the same is written as any other.
TEST(AtomicWrite, RefusesEveryWayIntoTheBundle) {
    TempDir tmp;
    const fs::path bundle = tmp / "bundle";
    fs::create_directories(bundle / "Apps" / "Web Browser");
    ASSERT_TRUE(writeFileAtomically(bundle / "Apps" / "Web Browser" / "macros.plist", std::string_view("old")));
    fs::create_directories(tmp / "home" / "Documents");
    fs::create_directory_symlink(bundle / "Apps", tmp / "home" / "Documents" / "Apps");
    fs::create_directories(tmp / "bundle2");
    refuseWritesInto(bundle);

    for (const fs::path& path : {bundle / "Apps" / "Web Browser" / "macros.plist", bundle / "Info.plist",
                                 tmp / "home" / "Documents" / "Apps" / "Web Browser" / "macros.plist",
                                 tmp / "bundle" / "." / "Apps" / ".." / "x.plist"}) {
        SCOPED_TRACE(path.string());
        auto written = writeFileAtomically(path, std::string_view("new"));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, EROFS);
        auto created = createFileAtomically(path, std::span<const std::uint8_t>());
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().code, EROFS);
    }
    EXPECT_EQ(slurp(bundle / "Apps" / "Web Browser" / "macros.plist"), "old");
    EXPECT_FALSE(fs::exists(bundle / "Info.plist"));
    EXPECT_EQ(std::distance(fs::directory_iterator(bundle / "Apps" / "Web Browser"), fs::directory_iterator()), 1)
        << "no temporary left behind";
    EXPECT_TRUE(writeFileAtomically(tmp / "bundle2" / "x.plist", std::string_view("fine")));
}

// A child process rewrites one file with two different contents as fast as it
// can and is killed at varying moments; the file must always hold one of them
// whole, never a mix or a truncation.
TEST(AtomicWrite, KilledWriterLeavesOldOrNewFile) {
    TempDir tmp;
    fs::path f = tmp / "big.dat";
    const std::string a(3 << 20, 'a');
    const std::string b((2 << 20) + 12345, 'b');
    ASSERT_TRUE(writeFileAtomically(f, a));

    int killsMidWrite = 0;
    std::size_t itemsBefore = 1;
    for (int round = 0; round < 6; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) (void)writeFileAtomically(f, i % 2 ? std::string_view(a) : std::string_view(b));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        std::string content = slurp(f);
        EXPECT_TRUE(content == a || content == b) << "round " << round << ": " << content.size() << " bytes";
        auto listing = listDirectory(tmp.path());
        ASSERT_TRUE(listing);
        if (listing->size() > itemsBefore) ++killsMidWrite;
        itemsBefore = listing->size();
    }
    // Not asserted (timing), but shown: a kill that lands mid-write leaves a temporary.
    std::printf("kills during a write: %d of 6\n", killsMidWrite);
}

TEST(FileManager, CopyListAndRemoveTrees) {
    TempDir tmp;
    fs::path src = tmp / "src";
    ASSERT_TRUE(createDirectory(src / "a/b"));
    ASSERT_TRUE(writeFileAtomically(src / "a/b/c.txt", std::string_view("ccc")));
    ASSERT_TRUE(writeFileAtomically(src / "a/d.txt", std::string_view("dd"), 0600));
    ASSERT_TRUE(writeFileAtomically(src / "top.txt", std::string_view("t")));
    // A link to something outside the tree: copied and removed as a link, never followed.
    ASSERT_TRUE(createDirectory(tmp / "outside"));
    ASSERT_TRUE(writeFileAtomically(tmp / "outside/keep.txt", std::string_view("keep")));
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (src / "link").c_str()), 0);
    const Date when = Date::fromUnix(1'300'000'000.5);
    ASSERT_TRUE(setModificationDate(src / "a/d.txt", when));

    auto listing = listDirectory(src, true);
    ASSERT_TRUE(listing);
    std::vector<std::string> paths;
    for (const auto& i : *listing) paths.push_back(i.path.string());
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "a/b", "a/b/c.txt", "a/d.txt", "link", "top.txt"}));
    EXPECT_TRUE((*listing)[0].isDirectory);
    EXPECT_EQ((*listing)[2].size, 3u);
    EXPECT_NEAR((*listing)[3].modificationDate.secondsSinceReferenceDate, when.secondsSinceReferenceDate, 1e-6);
    EXPECT_TRUE((*listing)[4].isSymlink);
    EXPECT_FALSE((*listing)[4].isDirectory);

    auto flat = listDirectory(src);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->size(), 3u);

    // Copy keeps content, modes, dates and links.
    fs::path dst = tmp / "dst";
    ASSERT_TRUE(copyItem(src, dst));
    EXPECT_EQ(slurp(dst / "a/b/c.txt"), "ccc");
    EXPECT_EQ(modeOf(dst / "a/d.txt"), 0600u);
    EXPECT_NEAR(fileInfo(dst / "a/d.txt")->modificationDate.secondsSinceReferenceDate,
                when.secondsSinceReferenceDate, 1e-6);
    EXPECT_TRUE(fileInfo(dst / "link")->isSymlink);
    auto copyListing = listDirectory(dst, true);
    ASSERT_TRUE(copyListing);
    EXPECT_EQ(copyListing->size(), listing->size());

    // Copy onto an existing item is refused and changes nothing.
    auto again = copyItem(src / "top.txt", dst / "a/d.txt");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, EEXIST);
    EXPECT_EQ(slurp(dst / "a/d.txt"), "dd");

    // A folder is not copied into itself.
    auto into = copyItem(src, src / "a/inner");
    ASSERT_FALSE(into);
    EXPECT_EQ(into.error().code, EINVAL);
    EXPECT_FALSE(fileExists(src / "a/inner"));

    // Move, then remove whole trees; the linked folder outside survives.
    ASSERT_TRUE(moveItem(dst, tmp / "moved"));
    EXPECT_FALSE(fileExists(dst));
    ASSERT_TRUE(removeItem(tmp / "moved"));
    ASSERT_TRUE(removeItem(src));
    EXPECT_FALSE(fileExists(src));
    EXPECT_EQ(slurp(tmp / "outside/keep.txt"), "keep");

    auto missing = removeItem(src);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(listDirectory(src));
    EXPECT_FALSE(readFile(tmp / "outside"));  // a folder is not a file
}

// A bound on stored bytes walks the tree: a folder chain deeper than the descriptor limit (one
// open folder per level once stopped the walk, and the rest counted as nothing) is counted
// whole; a missing item takes nothing.
TEST(DiskUsage, CountsTreesDeeperThanTheDescriptorLimitWhole) {
    TempDir tmp;
    constexpr int kLevels = 300;
    fs::path deepest = tmp.path() / "top";
    for (int i = 0; i < kLevels; ++i) deepest /= "d";
    fs::create_directories(deepest);
    ASSERT_TRUE(writeFileAtomically(deepest / "bottom.bin", std::string(100000, 'x')).ok());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 128;  // fewer than the levels, room enough for this process's own
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const std::uint64_t used = diskUsage(tmp.path() / "top");
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_GE(used, (kLevels + 1) * kDiskUsageLeastEntryBytes + 100000);
    EXPECT_LT(used, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(diskUsage(tmp.path() / "missing"), 0u);
}
