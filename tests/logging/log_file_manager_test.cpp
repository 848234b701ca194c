/*
 * Checks, against real files in temporary folders, which names LogFileManagerDefault takes for
 * logs, how it creates, sorts and prunes them, and how LogFileInfo reads, marks and renames a
 * single file. The archived mark links the two: LogFileInfo stores it on the file itself, and
 * pruning relies on it to tell finished files from the current one. Expected results are read back
 * with the file system library, stat or the attribute tools where possible, so they do not depend
 * on the classes under test. Settings shared by the process, such as the home folder and the
 * attribute switch, are put back by the test that changes them.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "logging/Log.h"
#include "logging/LogFileInfo.h"
#include "logging/LogFileManagerDefault.h"
#include "platform/Files.h"

namespace zr {
namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    // The order of a directory_iterator is unspecified, so the names are sorted to be comparable
    // with a list.
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string managedFileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns 0 only if the command succeeded; its output is dropped because the tests need just the
// status.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A log name is "log-", six upper-case hexadecimal digits and ".txt", with nothing before or
// after. Each rejected row breaks this in one way or another, such as the G in "log-G1B2C3.txt".
TEST(LogFileManagerDefault, RecognisesOnlyExactLogFileNames) {
    struct Row {
        const char* name;
        bool isLog;
    } rows[] = {
        {"log-A1B2C3.txt", true},    {"log-000000.txt", true},        {"log-FFFFFF.txt", true},
        {"log-A1B2C3", false},       {"log-a1b2c3.txt", false},       {"log-A1B2.txt", false},
        {"log-A1B2C3.txt.bak", false}, {"log-ABCDEF-notes.doc", false}, {"log-A1B2C3.TXT", false},
        {"log-G1B2C3.txt", false},   {"Log-A1B2C3.txt", false},       {"", false},
    };
    for (const auto& row : rows) EXPECT_EQ(LogFileManagerDefault::isLogFile(row.name), row.isLog) << row.name;
}

TEST(LogFileManagerDefault, NewFilesHaveFreshLogNamesInTheFolder) {
    test::TempDir dir;
    auto logs = dir / "Documents/Logs";  // created on demand, parents included
    auto manager = std::make_shared<LogFileManagerDefault>(logs);
    auto a = manager->createNewLogFile();
    auto b = manager->createNewLogFile();
    // Both results are optional, so they must be known to hold a path before they are
    // dereferenced.
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    for (const auto& p : {*a, *b}) {
        auto name = std::filesystem::path(p).filename().string();
        EXPECT_TRUE(LogFileManagerDefault::isLogFile(name)) << name;
        EXPECT_EQ(std::filesystem::path(p).parent_path(), std::filesystem::path(logs));
        EXPECT_EQ(std::filesystem::file_size(p), 0u);
    }
    EXPECT_THAT(manager->unsortedLogFilePaths(), UnorderedElementsAreArray({*a, *b}));
}

TEST(LogFileManagerDefault, DefaultFolderIsLogsInTheHomesDocuments) {
    test::TempDir dir;
    // The home is global to the process. Without restoring it, later code would be pointed at a
    // temporary folder that is gone.
    auto previous = platform::AppHome::current();
    platform::AppHome::setCurrent(platform::AppHome(dir.path()));
    // Built after the home is replaced, because the default folder is derived from it.
    auto manager = std::make_shared<LogFileManagerDefault>();
    EXPECT_EQ(manager->logsDirectory(), (dir.path() / "Documents" / "Logs").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Documents" / "Logs"));
    platform::AppHome::setCurrent(previous);
}

TEST(LogFileManagerDefault, WithoutAFolderNothingIsCreated) {
    LogFileManagerDefault manager{std::string()};
    // Failure is reported by an empty optional, and listing gives an empty result instead of an
    // error.
    EXPECT_FALSE(manager.createNewLogFile());
    EXPECT_TRUE(manager.unsortedLogFilePaths().empty());
}

// Each row lays out log files oldest first (modification times one minute
// apart, so that files born in the same clock tick still have an order),
// prunes with a maximum, and names the files that must remain.
TEST(LogFileManagerDefault, PruningKeepsTheCurrentFileAndTheNewestArchivedOnes) {
    struct File {
        const char* name;
        bool archived;
    };
    struct Row {
        const char* what;
        unsigned maximum;
        std::vector<File> files;  // oldest first
        std::vector<std::string> kept;
    };
    const std::vector<File> sevenArchivedAndCurrent = {
        {"log-000001.txt", true}, {"log-000002.txt", true}, {"log-000003.txt", true}, {"log-000004.txt", true},
        {"log-000005.txt", true}, {"log-000006.txt", true}, {"log-000007.txt", true}, {"log-00000C.txt", false}};
    // The maximum applies to archived files, and a current one stays on top of it: 7 archived with
    // a maximum of 5 lose 2, which leaves 5 + 1 = 6 files. With no current file, as in the third
    // row, 3 archived and a maximum of 2 leave exactly 2.
    const Row rows[] = {
        {"max 5, current + 7 archived: the 2 oldest go", 5, sevenArchivedAndCurrent,
         {"log-000003.txt", "log-000004.txt", "log-000005.txt", "log-000006.txt", "log-000007.txt",
          "log-00000C.txt"}},
        {"max 0: every archived file goes, the current stays", 0, sevenArchivedAndCurrent, {"log-00000C.txt"}},
        {"newest archived counts among the kept", 2,
         {{"log-00000A.txt", true}, {"log-00000B.txt", true}, {"log-00000C.txt", true}},
         {"log-00000B.txt", "log-00000C.txt"}},
        {"within the maximum nothing goes", 5, {{"log-00000A.txt", true}, {"log-00000B.txt", false}},
         {"log-00000A.txt", "log-00000B.txt"}},
    };
    const std::vector<std::string> strangers = {"log-ABCDEF-notes.doc", "log-abcdef.txt", "log-A1B2C3", "notes.txt",
                                                "log-A1B2C3.txt.old"};
    const std::vector<std::string> strangersAndFolder = [&] {
        auto all = strangers;
        all.push_back("log-DDDDDD.txt");
        return all;
    }();
    for (const auto& row : rows) {
        test::TempDir dir;
        long mtime = 1700000000;
        // If these were counted as logs, their age would make them the first to go. The folder
        // with a valid log name would, as the newest entry, take a place among the kept ones.
        for (const auto& name : strangers) dir.write(name, "not a log", mtime - 100000);  // oldest of all
        std::filesystem::create_directory(dir / "log-DDDDDD.txt");  // newest of all, but a folder
        for (const auto& f : row.files) {
            auto path = dir.write(f.name, "line\n", mtime += 60);
            // Setting the attribute does not alter the modification time, so the order laid out
            // above survives the marking.
            if (f.archived) LogFileInfo(path).setIsArchived(true);
        }
        auto manager = std::make_shared<LogFileManagerDefault>(dir.path().string());
        manager->setMaximumNumberOfLogFiles(row.maximum);  // a change prunes on the logging queue
        Log::flushLog();
        // Pruning directly also covers a row whose maximum equals the value the manager already
        // had. Where the change has pruned already, this second pass must remove nothing more.
        manager->deleteOldLogFiles();
        auto expected = row.kept;
        expected.insert(expected.end(), strangersAndFolder.begin(), strangersAndFolder.end());
        // namesIn returns sorted names and the comparison is by position.
        std::sort(expected.begin(), expected.end());
        EXPECT_THAT(namesIn(dir.path()), ElementsAreArray(expected)) << row.what;
    }
}

TEST(LogFileManagerDefault, SortsNewestFirst) {
    test::TempDir dir;
    // Written oldest first: birth times (coarse) and modification times agree.
    dir.write("log-00000C.txt", "", 1700000000);
    dir.write("log-00000B.txt", "", 1700000100);
    dir.write("log-00000A.txt", "", 1700000200);
    auto manager = std::make_shared<LogFileManagerDefault>(dir.path().string());
    EXPECT_THAT(manager->sortedLogFileNames(),
                ElementsAreArray({"log-00000A.txt", "log-00000B.txt", "log-00000C.txt"}));
}

TEST(LogFileInfo, ArchivedMarkIsAUserAttributeThatOutlivesTheObject) {
    test::TempDir dir;
    auto path = dir.write("log-ABCDEF.txt", "x\n");
    {
        // The object ends with this block, so the checks after it can only find a mark that is
        // stored on the file.
        LogFileInfo info(path);
        EXPECT_FALSE(info.isArchived());
        info.setIsArchived(true);
        EXPECT_TRUE(info.isArchived());
    }
    // What another process (here: getfattr from the attr package) sees on disk.
    EXPECT_EQ(run("getfattr -n user.zorvo.log.archived '" + path + "'"), 0);
    EXPECT_TRUE(LogFileInfo(path).isArchived());  // as read after a restart

    LogFileInfo(path).setIsArchived(false);
    // getfattr fails when the attribute is absent, so the mark must be removed, not just given
    // another value.
    EXPECT_NE(run("getfattr -n user.zorvo.log.archived '" + path + "'"), 0);
    EXPECT_FALSE(LogFileInfo(path).isArchived());

    // A mark set from outside counts as well.
    ASSERT_EQ(run("setfattr -n user.zorvo.log.archived '" + path + "'"), 0);
    EXPECT_TRUE(LogFileInfo(path).isArchived());
}

TEST(LogFileInfo, WithoutUserAttributesTheMarkIsTheMissingWritePermission) {
    test::TempDir dir;
    auto path = dir.write("log-ABCDEF.txt", "x\n");
    // The switch is static and affects every LogFileInfo in the process, so it must be turned back
    // before the test ends.
    LogFileInfo::setExtendedAttributesUnsupportedForTesting(true);
    ::testing::internal::CaptureStderr();
    LogFileInfo(path).setIsArchived(true);
    // The struct keyword is needed because a function of the same name hides the type.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others; all three must be cleared.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_TRUE(LogFileInfo(path).isArchived());
    // The mark moves with the file.
    auto moved = dir / "log-123456.txt";
    // Renaming needs write permission on the folder, not on the file, so a read-only file can be
    // moved and takes its mode along.
    ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
    EXPECT_TRUE(LogFileInfo(moved).isArchived());
    LogFileInfo(moved).setIsArchived(false);
    EXPECT_FALSE(LogFileInfo(moved).isArchived());
    // Falling back to permissions is a normal case and must not print an error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    LogFileInfo::setExtendedAttributesUnsupportedForTesting(false);
    ASSERT_EQ(::stat(moved.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST(LogFileInfo, RemovingAnAbsentMarkSaysNothing) {
    test::TempDir dir;
    auto path = dir.write("log-ABCDEF.txt");
    ::testing::internal::CaptureStderr();
    // The file never had a mark, so there is nothing to remove; that must count as success, not as
    // an error to report.
    LogFileInfo(path).setIsArchived(false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(LogFileInfo, AFailedRenameKeepsTheOldPath) {
    test::TempDir dir;
    auto path = dir.write("log-ABCDEF.txt", "x\n");
    // A file cannot replace a folder, so this rename fails in the system call itself.
    std::filesystem::create_directory(dir / "log-123456.txt");
    dir.write("log-123456.txt/inside", "occupied");
    LogFileInfo info(path);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(info.renameFile("log-123456.txt"));  // a non-empty folder is in the way
    // Accepting a path here would move the log out of its folder; the check for "escaped.txt"
    // below looks where it would have landed.
    EXPECT_FALSE(info.renameFile("../escaped.txt"));  // not a plain file name
    auto other = dir.write("log-777777.txt", "another log");
    // On POSIX systems a plain rename silently replaces an existing file, so the refusal has to
    // come from renameFile. The contents of the other log are compared to prove it was not
    // overwritten.
    EXPECT_FALSE(info.renameFile("log-777777.txt"));  // never over another file
    EXPECT_EQ(managedFileContents(other), "another log");
    auto messages = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(messages, ::testing::HasSubstr("LogFileInfo: Error renaming file (log-ABCDEF.txt)"));
    // The object must keep naming the file that still exists; the successful rename further down
    // starts from this path.
    EXPECT_EQ(info.filePath(), path);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escaped.txt"));

    EXPECT_TRUE(info.renameFile("log-654321.txt"));
    EXPECT_EQ(info.filePath(), dir / "log-654321.txt");
    EXPECT_EQ(info.fileName(), "log-654321.txt");
    EXPECT_TRUE(std::filesystem::exists(info.filePath()));
}

TEST(LogFileInfo, ReadsAttributesAndComparesByPath) {
    test::TempDir dir;
    auto path = dir.write("log-ABCDEF.txt", "12345", 1700000000);
    LogFileInfo info(path);
    EXPECT_EQ(info.fileName(), "log-ABCDEF.txt");
    EXPECT_EQ(info.fileSize(), 5u);
    ASSERT_TRUE(info.modificationDate());
    // The time is a whole number of seconds, which a double holds exactly.
    EXPECT_DOUBLE_EQ(info.modificationDate()->unixTime(), 1700000000.0);
    // Only its presence is checked, because the test sets the modification time but not the
    // creation time.
    EXPECT_TRUE(info.creationDate());
    EXPECT_EQ(info.fileAttributes()["NSFileType"].stringValue(), "NSFileTypeRegular");
    EXPECT_TRUE(info == LogFileInfo(path));
    // Nothing exists at the second path, so the comparison must work from the paths without
    // needing a file.
    EXPECT_FALSE(info == LogFileInfo(path + "x"));
    auto text = info.description();
    for (auto key : {"filePath", "fileName", "fileAttributes", "creationDate", "modificationDate", "fileSize", "age",
                     "isArchived"})
        EXPECT_THAT(text, ::testing::HasSubstr(key));

    // A vanished file has no creation date and counts as age 0.
    LogFileInfo gone(dir / "log-000000.txt");
    ::testing::internal::CaptureStderr();
    // The file was never written, so reading its date must yield an empty optional and a message
    // on stderr that names the file.
    EXPECT_FALSE(gone.creationDate());
    EXPECT_EQ(gone.age(), 0);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("LogFileInfo: creationDate(log-000000.txt)"));
}

}  // namespace
}  // namespace zr
