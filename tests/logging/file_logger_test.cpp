/*
 * Drives FileLogger with messages sent through the Log facade and judges the result by the files
 * it leaves in a private temporary folder. A message goes from the facade to the logging queue,
 * then to the attached logger, which writes through a LogFileManagerDefault; the tests read the
 * files back through that same manager. Since this work runs on queues, a test must flush the log
 * before it looks at the disk or moves the virtual clock. Rolling by size and by age, batches held
 * back by a gate, concurrent producers, resuming, pruning and an unusable folder are covered,
 * along with the timestamp text itself.
 */
#include "logging/FileLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "RecordingLogger.h"
#include "TempDir.h"
#include "logging/Log.h"
#include "logging/LogFileManagerDefault.h"
#include "logging/LogTime.h"
#include "platform/Clock.h"

namespace zr {
namespace {

using platform::Date;

Date realNow() {
    using namespace std::chrono;
    // The duration is converted to seconds as a double, so the fraction of a second is kept.
    return Date::fromUnix(duration<double>(system_clock::now().time_since_epoch()).count());
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// A file logger on a private folder, attached to the facade, on a virtual
/// clock whose wall time starts at the real time (file birth times are real).
class FileLoggerTest : public ::testing::Test {
protected:
    // The logger is built but not attached, so a test can set its limits first or attach a logger
    // of its own instead.
    void SetUp() override {
        manager = std::make_shared<LogFileManagerDefault>((dir.path() / "Logs").string());
        logger = std::make_shared<FileLogger>(manager);
    }
    // The facade is shared by the whole process: a logger left attached would also receive the
    // messages of the next test. The flush lets queued work finish before the members it uses are
    // destroyed.
    void TearDown() override {
        Log::removeAllLoggers();
        Log::flushLog();
    }

    /// Logs and waits until the logger has written the message, so that the
    /// clock moves only afterwards.
    void log(const std::string& text) {
        // The text travels as an argument of "%s", so a percent sign in it is not read as a
        // format.
        Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__, "%s",
                                                       text.c_str());
        Log::flushLog();
    }
    /// The log files, newest first, with their contents and archived marks.
    struct File {
        std::string path, text;
        bool archived;
    };
    // Flushes first, so that writes, rolls and setting changes requested before the call are on
    // disk when the folder is listed.
    std::vector<File> files() {
        Log::flushLog();
        std::vector<File> out;
        for (auto& info : manager->sortedLogFileInfos())
            out.push_back({info->filePath(), contents(info->filePath()), info->isArchived()});
        return out;
    }
    static std::string stripTimestamps(const std::string& text) {
        // The group keeps the line break before a stamp and "$1" puts it back, so "a\n2012/03/04
        // 05:06:07:089  b\n" becomes "a\nb\n". The pattern is static so that it is compiled once.
        static const std::regex stamp(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3}  )");
        return std::regex_replace(text, stamp, "$1");
    }

    // Members are destroyed in reverse order, so declaring the clock first keeps the virtual time
    // in force until the logger, the manager and the folder are gone.
    platform::ScopedVirtualClock clock{realNow()};
    test::TempDir dir;
    std::shared_ptr<LogFileManagerDefault> manager;
    std::shared_ptr<FileLogger> logger;
};

TEST_F(FileLoggerTest, WritesTimestampedLinesWithoutDoubleBreaks) {
    Log::addLogger(logger);
    log("hello");
    log("already broken\n");
    auto all = files();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_FALSE(all[0].archived);
    // regex_match must cover the whole text, so a second line break after "already broken" would
    // fail here.
    EXPECT_TRUE(
        std::regex_match(all[0].text, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3}  hello\n)"
                                                 R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3}  already broken\n)")))
        << all[0].text;
}

TEST_F(FileLoggerTest, MaximumSizeZeroPutsEveryMessageInItsOwnFile) {
    // With a maximum of 0 any write reaches the limit, so even the file of the last message is
    // already archived when the test looks.
    logger->setMaximumFileSize(0);
    Log::addLogger(logger);
    for (auto text : {"one", "two", "three"}) log(text);
    auto all = files();
    ASSERT_EQ(all.size(), 3u);
    std::vector<std::string> texts;
    for (auto& f : all) {
        EXPECT_TRUE(f.archived) << f.path;
        texts.push_back(stripTimestamps(f.text));
    }
    EXPECT_THAT(texts, ::testing::UnorderedElementsAre("one\n", "two\n", "three\n"));
    // The mark is on disk, where another program sees it.
    std::string cmd = "getfattr -n user.zorvo.log.archived '" + all[0].path + "' >/dev/null 2>&1";
    // getfattr exits with 0 only if the attribute exists. The check needs that tool and a file
    // system with user attributes.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(FileLoggerTest, RollsWhenAWriteReachesTheMaximumSize) {
    // Each line is 23 + 2 + 10 + 1 = 36 bytes: the third reaches 100.
    logger->setMaximumFileSize(100);
    Log::addLogger(logger);
    for (int i = 0; i < 4; ++i) log("message " + std::to_string(i) + "!");
    auto all = files();
    // The sizes run 36, 72, 108: the third line is still written whole and then the file rolls, so
    // message 3 starts a new file of 36 bytes.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[0].archived);
    EXPECT_EQ(stripTimestamps(all[0].text), "message 3!\n");
    EXPECT_TRUE(all[1].archived);
    EXPECT_EQ(stripTimestamps(all[1].text), "message 0!\nmessage 1!\nmessage 2!\n");
    EXPECT_EQ(logger->maximumFileSize(), 100u);

    // Lowering the maximum below the current file's size rolls at once.
    logger->setMaximumFileSize(20);
    // The current file holds 36 bytes, more than 20, so it is archived without another message. No
    // new file is opened for that, so the count stays at 2.
    all = files();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0].archived && all[1].archived);
}

/// Holds the logging queue until released, so that the messages logged
/// meanwhile reach the loggers together, as one batch.
class LoggingQueueGate {
public:
    LoggingQueueGate() {
        // The queued block owns a shared_future, which can be copied as a stored callable
        // requires, and which keeps the shared state alive even if the gate is destroyed before
        // the block has woken up.
        Log::enqueueOnLoggingQueue([opened = opened_.get_future().share()] { opened.wait(); });
    }
    // Leaving the scope releases the queue. A flush made while the gate is still closed would wait
    // forever, so the tests close the gate in an inner block and call files() after it.
    ~LoggingQueueGate() { open(); }
    void open() {
        // A promise accepts its value once and throws on a second set_value, so the flag lets the
        // destructor follow an explicit open().
        if (!isOpen_) opened_.set_value();
        isOpen_ = true;
    }

private:
    std::promise<void> opened_;
    bool isOpen_ = false;
};

TEST_F(FileLoggerTest, ABatchRollsAtTheSameLinesAsSingleMessages) {
    logger->setMaximumFileSize(100);  // three 36-byte lines reach it
    Log::addLogger(logger);
    // The logger is in place before the queue is held, so only messages pile up behind the gate.
    Log::flushLog();
    {
        LoggingQueueGate gate;
        for (int i = 0; i < 7; ++i)
            Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__, "message %d!",
                                                           i);
    }
    std::vector<std::string> texts;
    for (const auto& f : files()) texts.push_back(stripTimestamps(f.text));
    // The batch is 7 * 36 = 252 bytes, yet it must be split at 108 and 216 as if the lines came
    // singly, leaving one line for the third file.
    EXPECT_THAT(texts, ::testing::UnorderedElementsAre("message 0!\nmessage 1!\nmessage 2!\n",
                                                     "message 3!\nmessage 4!\nmessage 5!\n", "message 6!\n"));
}

/// Marks every line it formats.
class MarkingFormatter : public LogFormatter {
public:
    // Returns no line break. The logger adds it, as the expected "X:after\n" shows.
    std::optional<std::string> formatLogMessage(const LogMessage& message) override { return "X:" + message.logMsg; }
};

TEST_F(FileLoggerTest, AFormatterSetBetweenMessagesOfOneBatchAppliesFromTheNextMessage) {
    Log::addLogger(logger);
    Log::flushLog();
    {
        LoggingQueueGate gate;
        Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__, "before");
        // The change has to take its place in the queue between the two messages. It must not wait
        // for the queue either, because the gate still holds it.
        logger->setLogFormatter(std::make_shared<MarkingFormatter>());
        Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__, "after");
    }
    auto all = files();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(stripTimestamps(all[0].text), "before\nX:after\n");
}

TEST_F(FileLoggerTest, ReadyRecordsAndFormattedMessagesOfOneBatchKeepTheirOrderAndTimes) {
    Log::addLogger(logger);
    Log::flushLog();
    const Date recorded = Date::fromUnix(1330837567.089);  // 2012/03/04 05:06:07:089 UTC
    {
        LoggingQueueGate gate;
        Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__, "first");
        auto record = std::make_shared<LogMessage>("second", 7, 4, 80, __FILE__, __func__, __LINE__);
        // Set before the record is queued, because from then on another thread may read it.
        record->timestamp = recorded;
        Log::queueLogMessageAsynchronously(record, true);
        Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__, "third");
    }
    auto all = files();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(stripTimestamps(all[0].text), "first\nsecond\nthird\n");
    // The second line starts after the first line break. Its stamp must be the time given to the
    // record, not the time of writing; both sides use the same formatter, so the local time zone
    // does not matter.
    auto second = all[0].text.substr(all[0].text.find('\n') + 1);
    EXPECT_EQ(second.substr(0, logging::kTimestampLength), logging::formatTimestamp(recorded, '/'));
}

TEST_F(FileLoggerTest, ManyThreadsLinesReachTheFileWholeAndInEachThreadsOrderBesideALoggerOfRecords) {
    // The file logger writes from the lines while the other logger takes the
    // records of the same chunks, on its own queue at the same time.
    auto journal = std::make_shared<test::Journal>();
    Log::addLogger(std::make_shared<test::RecordingLogger>("R", journal));
    Log::addLogger(logger);
    constexpr int kThreads = 4, kEach = 3000;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__,
                                                               "thread %d line %d", t, i);
        });
    for (auto& p : producers) p.join();
    // Called after the joins, since a flush covers only what was logged before it. The 12000 lines
    // have at most 44 bytes each, about 528000 in all, and are expected to fit in one file under
    // the default maximum.
    auto all = files();
    ASSERT_EQ(all.size(), 1u);
    std::istringstream lines(stripTimestamps(all[0].text));
    // Holds the number due next from each thread. Lines of different threads may interleave
    // freely, but those of one thread must run 0, 1, 2 and so on; a lost, doubled or swapped line
    // breaks the run.
    std::vector<int> next(kThreads, 0);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        int t = -1, i = -1;
        // A line torn or mixed with another would not yield both numbers, or would yield a wrong
        // one.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[t]++) << line;
    }
    EXPECT_EQ(count, kThreads * kEach);
    auto heard = journal->snapshot();
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [](auto& e) { return e.rfind("R:thread ", 0) == 0; }),
              kThreads * kEach);
}

// The rows stay within one second, change the separator, step into the next second and go back
// before the first, so text reused from an earlier call where it no longer fits would show as a
// mismatch.
TEST(LogTime, TimestampsWithinASecondShareItsTextAndDifferInMilliseconds) {
    const double base = 1700000000;  // a whole second
    struct Row {
        double offset;
        char separator;
    } rows[] = {{0.001, '/'}, {0.999, '/'}, {0.5, '-'}, {0.25, '/'}, {1.0, '/'}, {-0.5, '/'}, {1.002, '-'}};
    for (const auto& row : rows) {
        const Date date = Date::fromUnix(base + row.offset);
        // The reference: the same fields from the C library, without any cache.
        const double unix = base + row.offset;
        // For the offset -0.5 the time is 1699999999.5: floor gives second 1699999999 and leaves
        // 500 milliseconds.
        const auto seconds = static_cast<std::time_t>(std::floor(unix));
        std::tm tm{};
        localtime_r(&seconds, &tm);
        char expected[64];
        // Milliseconds are cut, not rounded. A double near 1.7e9 cannot hold .999 exactly and the
        // product may fall just below 999, so the expected text is worked out from the same double
        // as the date.
        std::snprintf(expected, sizeof expected, "%04d%c%02d%c%02d %02d:%02d:%02d:%03d", tm.tm_year + 1900,
                      row.separator, tm.tm_mon + 1, row.separator, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<int>((unix - std::floor(unix)) * 1000.0));
        EXPECT_EQ(logging::formatTimestamp(date, row.separator), expected) << row.offset;
    }
}

TEST_F(FileLoggerTest, RollsByAgeOnTheClock) {
    logger->setRollingFrequency(60);
    Log::addLogger(logger);
    log("first");
    ASSERT_EQ(files().size(), 1u);
    // The looks are taken a second either side of the limit: at 59 seconds the file is still
    // current, at 61 it is archived.
    clock->advance(59);
    EXPECT_FALSE(files()[0].archived);
    clock->advance(2);
    auto all = files();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].archived);  // the timer fired with no message coming

    log("second");
    all = files();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(stripTimestamps(all[0].text), "second\n");
    EXPECT_FALSE(all[0].archived);

    // A longer frequency rearms the timer for the new moment.
    clock->advance(30);
    logger->setRollingFrequency(100);
    EXPECT_DOUBLE_EQ(logger->rollingFrequency(), 100);  // the read waits for the change
    // The age counts from the start of the file, not from the change of frequency: 30 + 69 = 99
    // seconds is under 100, and two more make 101.
    clock->advance(69);
    EXPECT_FALSE(files()[0].archived);
    clock->advance(2);
    EXPECT_TRUE(files()[0].archived);

    // A frequency below the current file's age rolls at once.
    log("third");
    clock->advance(30);
    EXPECT_FALSE(files()[0].archived);
    logger->setRollingFrequency(20);
    // This read waits for the change before it, so the archived mark can be checked without moving
    // the clock: the file is 30 seconds old and the limit is now 20.
    EXPECT_DOUBLE_EQ(logger->rollingFrequency(), 20);
    EXPECT_TRUE(files()[0].archived);
}

TEST_F(FileLoggerTest, ContinuesASmallYoungFileAndArchivesABigOne) {
    std::filesystem::create_directories(dir.path() / "Logs");
    auto small = dir.write("Logs/log-AAAAAA.txt", "earlier line\n");
    // A new logger has no file open yet, so at its first message it must decide whether the newest
    // file in the folder can be continued.
    auto first = std::make_shared<FileLogger>(manager);
    Log::addLogger(first);
    log("later line");
    auto all = files();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(stripTimestamps(all[0].text), "earlier line\nlater line\n");
    // Otherwise the first logger would write "fresh" as well.
    Log::removeLogger(first);

    // A newest file of 2 MiB is too big to continue.
    auto big = dir.write("Logs/log-BBBBBB.txt", std::string(2 * 1024 * 1024, 'x'));
    auto second = std::make_shared<FileLogger>(manager);
    Log::addLogger(second);
    log("fresh");
    all = files();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(stripTimestamps(all[0].text), "fresh\n");
    EXPECT_FALSE(all[0].archived);
    EXPECT_EQ(all[1].path, big);
    EXPECT_TRUE(all[1].archived);
    EXPECT_EQ(all[2].path, small);
}

TEST_F(FileLoggerTest, KeepsOnlyTheNewestArchivedFilesAndLeavesOtherFilesAlone) {
    std::filesystem::create_directories(dir.path() / "Logs");
    // Neither name has the exact form of a log file: one has a longer ending, the other lower-case
    // digits. Pruning must pass over both.
    auto notes = dir.write("Logs/log-ABCDEF-notes.doc", "mine");
    auto lower = dir.write("Logs/log-abcdef.txt", "mine too");
    manager->setMaximumNumberOfLogFiles(2);
    logger->setMaximumFileSize(0);
    Log::addLogger(logger);
    for (int i = 0; i < 6; ++i) log("m" + std::to_string(i));
    auto all = files();
    // The file created for the last message pruned down to itself plus two archived ones.
    ASSERT_EQ(all.size(), 3u);
    // This file was archived only after its own creation had pruned the folder, so it comes on top
    // of the two that the maximum allows.
    EXPECT_EQ(stripTimestamps(all[0].text), "m5\n");
    EXPECT_EQ(stripTimestamps(all[1].text), "m4\n");
    EXPECT_EQ(stripTimestamps(all[2].text), "m3\n");
    EXPECT_EQ(contents(notes), "mine");
    EXPECT_EQ(contents(lower), "mine too");
}

TEST_F(FileLoggerTest, AnUnusableFolderDropsMessagesWithoutHarm) {
    // The parent of the wanted folder is a regular file, so the folder cannot be created.
    auto blocked = std::make_shared<LogFileManagerDefault>(dir.write("not-a-folder", "file") + "/Logs");
    auto stuck = std::make_shared<FileLogger>(blocked);
    Log::addLogger(stuck);
    ::testing::internal::CaptureStderr();
    log("nowhere to go");
    // The error is reported while the message is handled, so the queue must be drained before the
    // captured text is taken.
    Log::flushLog();
    auto messages = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(messages, ::testing::HasSubstr("FileLogManagerDefault: Error creating logsDirectory"));
    EXPECT_EQ(contents(dir / "not-a-folder"), "file");
}

}  // namespace
}  // namespace zr
