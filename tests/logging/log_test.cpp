/*
 * Checks the logging facade from both ends: calls go in through the two macros below or straight
 * into Log, and what the loggers heard is read back from a Journal. The loggers and the processor
 * count are process-wide, so tests that add loggers use the LogTest fixture, which resets both
 * afterwards. An asynchronous call may return before delivery, so a journal is read only after a
 * flush or a notification that causes one. SourceUnitName, LogMessage and the class registry are
 * tested directly, with no logger attached.
 */
#include "logging/Log.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <future>
#include <thread>

#include "RecordingLogger.h"
#include "logging/LogMessage.h"
#include "platform/NotificationCenter.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using test::Journal;
using test::RecordingLogger;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A macro rather than a function, so that __FILE__, __func__ and __LINE__ are those of the calling
// test. The leading true asks for asynchronous delivery, and ##__VA_ARGS__ drops the comma when a
// format has no arguments.
#define LOG_INFO_ASYNC(fmt, ...) \
    Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__, fmt, ##__VA_ARGS__)
// Differs from the asynchronous macro in two values: false makes the caller wait for delivery, and
// the flag is 1 instead of 4.
#define LOG_ERROR_SYNC(fmt, ...) \
    Log::logLevelFlagContextFileFunctionLineFormat(false, 7, 1, 80, __FILE__, __func__, __LINE__, fmt, ##__VA_ARGS__)

/// Leaves the facade as it found it: no loggers, the machine's processor count.
class LogTest : public ::testing::Test {
protected:
    // The flush follows the removal so that work still queued is finished before the next test
    // adds its loggers. A processor count of 0 ends the override.
    void TearDown() override {
        Log::removeAllLoggers();
        Log::flushLog();
        Log::setProcessorCountForTesting(0);
    }
    // One journal for all loggers of a test puts their entries in a single sequence, so order
    // between loggers can be asserted too. Each test gets a new fixture object and so starts with
    // an empty one.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

/// Runs `fn` on another thread and reports whether it finished, bounded only against a
/// runaway (a deadlock shows as a failure rather than a hung test).
template <class F>
bool finishes(F fn) {
    // The explicit async policy guarantees a separate thread. Under the default policy the call
    // could be deferred, and wait_for would then report that without ever running it.
    auto done = std::async(std::launch::async, std::move(fn));
    return done.wait_for(std::chrono::duration<double>(testing::kRunawaySeconds)) == std::future_status::ready;
}

// Only the last dot of the last component counts: "archive.tar.gz" keeps "archive.tar", and the
// dot in "/a.b/c" belongs to a folder and is ignored.
TEST(SourceUnitName, TakesTheLastComponentWithoutItsExtension) {
    struct Row {
        const char* path;
        const char* name;
    } rows[] = {{"/a/b/HTTPServer.txt", "HTTPServer"},       {"HTTPServer", "HTTPServer"},      {"/a.b/c", "c"},
                {"/x/HTTPConnection.cpp", "HTTPConnection"}, {"archive.tar.gz", "archive.tar"}, {"/a/b/", ""}};
    for (const auto& row : rows) {
        // Both ways of holding the name, as a copy and as a view, must give the same text.
        for (bool copy : {false, true}) {
            auto unit = SourceUnitName(row.path, copy);
            ASSERT_TRUE(unit) << row.path;
            EXPECT_EQ(unit->view(), row.name) << row.path << " copy=" << copy;
        }
    }
    // A null path gives no unit at all, unlike "/a/b/", which gives a valid unit with an empty
    // name.
    EXPECT_FALSE(SourceUnitName(nullptr, false));
    // Without copying, the name is a view into the path itself.
    static const char path[] = "/src/webserver/HTTPServer.cpp";
    // "/src/webserver/" is 15 characters long, so the name starts at index 15. Comparing pointers
    // rather than text is what proves that nothing was copied.
    EXPECT_EQ(SourceUnitName(path, false)->view().data(), path + 15);
}

/// The message text of a printf format, as the facade builds it.
__attribute__((format(printf, 1, 2))) std::string messageText(const char* format, ...) {
    // The va_list must be started and ended in this function. makeWithFormat consumes it in
    // between, so it cannot be read a second time.
    va_list args;
    va_start(args, format);
    auto message = LogMessage::makeWithFormat(7, 4, 0, __FILE__, __func__, __LINE__, format, args);
    va_end(args);
    return message->logMsg;
}

TEST(LogMessage, TextIsTheCLibrarysForEveryFormat) {
    // The common conversions are formatted without the C library; each row must read as it would.
    const std::string longText(300, 'x');
    const char* volatile nullText = nullptr;  // not known to the compiler's format check
    // The smallest integers are written as a subtraction because their magnitude does not fit a
    // literal of the same signed type. In the last row 2.25 is an exact tie that rounds to the
    // even digit, giving 2.2 padded to five columns; the row also checks that a common conversion
    // before an uncommon one still gets its own argument. "(null)" and "(nil)" are glibc's
    // spellings.
    const struct {
        std::string ours;
        std::string expected;
    } rows[] = {
        {messageText("plain text"), "plain text"},
        {messageText("%d %i %d", 0, -2147483647 - 1, 2147483647), "0 -2147483648 2147483647"},
        {messageText("%u %x %lu %llu", 4294967295u, 0xbeefu, 123456789ul, 18446744073709551615ull),
         "4294967295 beef 123456789 18446744073709551615"},
        {messageText("%ld %lld %zu %zd", -5l, -9223372036854775807ll - 1, std::size_t{42}, std::ptrdiff_t{-7}),
         "-5 -9223372036854775808 42 -7"},
        {messageText("[%s] [%c] 100%% [%s]", "abc", 'z', ""), "[abc] [z] 100% []"},
        {messageText("%s", nullText), "(null)"},
        {messageText("%s!", longText.c_str()), longText + "!"},
        // Anything else goes to the C library: flags, widths, precisions, floating point.
        {messageText("%5d|%-3s|%.2f|%08x|%+d|%p", 42, "a", 3.14159, 255u, 7, static_cast<void*>(nullptr)),
         "   42|a  |3.14|000000ff|+7|(nil)"},
        {messageText("%hd %lx %%d", static_cast<short>(-3), 255ul), "-3 ff %d"},
        {messageText("a %d then %5.1f", 1, 2.25), "a 1 then   2.2"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.ours, row.expected);
}

TEST(LogMessage, ComputesThreadIdFileAndMethodNames) {
    LogMessage message("text", 7, 4, 80, "/a/b/HTTPServer.cpp", "start", 12);
    // The id is taken when the message is built, which happens here on the test's own thread.
    EXPECT_EQ(message.machThreadID, static_cast<std::uint32_t>(gettid()));
    // A known id is set before threadID() is first called, so its text can be predicted: 26 is 1a
    // in lower-case hex, without prefix or padding.
    message.machThreadID = 26;
    EXPECT_EQ(message.threadID(), "1a");
    EXPECT_EQ(message.fileName(), "HTTPServer");
    EXPECT_EQ(message.methodName(), "start");
    LogMessage noFunction("t", 3, 2, 80, "f.cpp", nullptr, 1);
    // The top bit is set, so this id would come out wrong if it were treated as a signed number.
    noFunction.machThreadID = 0xdeadbeef;
    EXPECT_EQ(noFunction.threadID(), "deadbeef");
    // A null function name gives an empty optional, not an empty string.
    EXPECT_FALSE(noFunction.methodName());
}

/// Writes the lazily computed fields of a message before its text.
class FieldsFormatter : public LogFormatter {
public:
    // The returned string is what RecordingLogger writes to the journal, so a file, method or
    // thread name left over from an earlier message would show up in the entry.
    std::optional<std::string> formatLogMessage(const LogMessage& m) override {
        return std::string(m.fileName()) + "|" + m.methodName().value_or("<none>") + "|" + m.threadID() + "|" +
               std::to_string(m.lineNumber) + "|" + m.logMsg;
    }
};

// Each row lacks or shortens something its predecessor had: a function is followed by null, 5000
// characters by an empty text, a file by null. Anything not reset in a reused record would leak
// into the next entry.
TEST_F(LogTest, AReusedRecordCarriesNothingOfTheMessageBefore) {
    auto logger = std::make_shared<RecordingLogger>("A", journal);
    logger->setLogFormatter(std::make_shared<FieldsFormatter>());
    Log::addLogger(logger);
    const std::string longText(5000, 'x');
    struct Row {
        const char* file;
        const char* function;
        int line;
        std::string text;
    } rows[] = {{"/a/First.cpp", "alpha", 1, "one"},
                {"/b/Second.mm", nullptr, 2, longText},
                {"Third", "gamma", 3, ""},
                {nullptr, nullptr, 4, "four"}};
    // Room for the eight hex digits of a 32-bit id and the terminator.
    char threadID[9];
    std::snprintf(threadID, sizeof threadID, "%x", static_cast<unsigned>(gettid()));
    std::vector<std::string> expected{"A:added"};
    for (const auto& row : rows) {
        // Flushing in between lets each record go back to the store before
        // the next message takes one.
        Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, row.file, row.function, row.line, "%s",
                                                       row.text.c_str());
        Log::flushLog();
        expected.push_back(std::string("A:") + (row.file ? SourceUnitName(row.file, true)->str() : "") + "|" +
                           (row.function ? row.function : "<none>") + "|" + threadID + "|" + std::to_string(row.line) +
                           "|" + row.text);
        expected.push_back("A:flush");
    }
    EXPECT_THAT(journal->snapshot(), ElementsAreArray(expected));
}

TEST_F(LogTest, OnOneProcessorTheNewestLoggerHearsFirstAndOrderIsKept) {
    // With one processor the loggers are served one after another, which makes the order between A
    // and B predictable enough to assert.
    Log::setProcessorCountForTesting(1);
    Log::addLogger(std::make_shared<RecordingLogger>("A", journal));
    Log::addLogger(std::make_shared<RecordingLogger>("B", journal));
    LOG_INFO_ASYNC("m%d", 1);
    // A synchronous message between two asynchronous ones must neither overtake m1 nor be
    // overtaken by m3.
    LOG_ERROR_SYNC("m%d", 2);
    LOG_INFO_ASYNC("m%d", 3);
    Log::flushLog();
    auto entries = journal->snapshot();
    // Stops the test before begin() + 8 could run past a short journal. The flush entries that
    // follow the first eight are left out of the comparison.
    ASSERT_GE(entries.size(), 8u);
    EXPECT_THAT(std::vector<std::string>(entries.begin(), entries.begin() + 8),
                ElementsAre("A:added", "B:added", "B:m1", "A:m1", "B:m2", "A:m2", "B:m3", "A:m3"));
}

// Order is promised within one thread only, so the check tracks each producer separately and says
// nothing about how the four interleave.
TEST_F(LogTest, EveryLoggerSeesEveryThreadsMessagesInTheirOrder) {
    auto a = std::make_shared<RecordingLogger>("A", journal);
    auto b = std::make_shared<RecordingLogger>("B", journal);
    Log::addLogger(a);
    Log::addLogger(b);
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) LOG_INFO_ASYNC("%d.%03d", t, i);
        });
    for (auto& p : producers) p.join();
    Log::flushLog();
    for (const char* name : {"A:", "B:"}) {
        std::vector<int> last(4, -1);
        int count = 0;
        for (const auto& e : journal->snapshot()) {
            // Keeps this logger's numbered messages; entries such as "A:added" and "A:flush"
            // contain no dot and are skipped.
            if (e.rfind(name, 0) != 0 || e.find('.') == std::string::npos) continue;
            // For "A:2.017" the thread is the character at index 2 and the number starts at index
            // 4, giving 2 and 17. This holds only while logger names and thread numbers are one
            // character long.
            int t = e[2] - '0', i = std::stoi(e.substr(4));
            // Expecting exactly the successor catches a lost, a repeated and a reordered message
            // alike.
            EXPECT_EQ(i, last[t] + 1) << e;
            last[t] = i;
            ++count;
        }
        EXPECT_EQ(count, 800) << name;
    }
}

TEST_F(LogTest, FlushReturnsAfterEveryEarlierMessageWasDeliveredAndFlushed) {
    auto a = std::make_shared<RecordingLogger>("A", journal);
    // The logger stays inside its first message until release(), so the other four remain
    // undelivered while the flush is being observed.
    a->holdFirstMessage();
    Log::addLogger(a);
    for (int i = 0; i < 5; ++i) LOG_INFO_ASYNC("m%d", i);
    ASSERT_TRUE(a->waitUntilHolding());
    std::atomic<bool> flushed{false};
    std::thread flusher([&] {
        Log::flushLog();
        flushed = true;
    });
    // Gives a flush that returns too early the time to show itself. A slow thread cannot make the
    // next check fail, because the message is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(flushed);  // the first message is still held
    a->release();
    flusher.join();
    EXPECT_THAT(journal->snapshot(), ElementsAre("A:added", "A:m0", "A:m1", "A:m2", "A:m3", "A:m4", "A:flush"));
}

TEST_F(LogTest, BackPressureBlocksTheCallerBeyondAThousandMessagesWhateverTheirLength) {
    // 1000 short lines, and 1000 lines of 8 KiB (8 MiB in all): a message
    // counts as one permit either way.
    for (std::size_t length : {std::size_t{3}, std::size_t{8192}}) {
        // A journal for each length keeps the count below from including entries of the other
        // pass.
        auto journalHere = std::make_shared<Journal>();
        auto a = std::make_shared<RecordingLogger>("A", journalHere);
        a->holdFirstMessage();
        Log::addLogger(a);
        const std::string text(length, 'x');
        std::atomic<int> returned{0};
        std::thread producer([&] {
            // The <= makes one call more than the limit, and that last call is the one expected to
            // block.
            for (int i = 0; i <= Log::kMaximumQueuedMessages; ++i) {
                LOG_INFO_ASYNC("%s", text.c_str());
                // Counted after the call returns, so a blocked call is not included.
                ++returned;
            }
        });
        ASSERT_TRUE(a->waitUntilHolding()) << length;
        // The held message keeps its permit: 1000 calls return, the 1001st waits.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(testing::kRunawaySeconds);
        while (returned < Log::kMaximumQueuedMessages && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(returned, Log::kMaximumQueuedMessages) << length;
        // Reaching the limit is not enough: the pause gives the extra call a chance to slip
        // through before the count is read again.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(returned, Log::kMaximumQueuedMessages) << length;
        a->release();
        producer.join();
        Log::flushLog();
        EXPECT_EQ(returned, Log::kMaximumQueuedMessages + 1) << length;
        auto entries = journalHere->snapshot();
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "A:" + text), Log::kMaximumQueuedMessages + 1) << length;
        // The next pass must have only its own logger attached, holding its own first message.
        Log::removeLogger(a);
    }
}

TEST_F(LogTest, PermitsComeBackSoALongRunOfMessagesNeverStallsForGood) {
    // Many times the limit, from a few threads at once, every line delivered
    // in each thread's order.
    auto a = std::make_shared<RecordingLogger>("A", journal);
    Log::addLogger(a);
    // 15000 messages in all, fifteen times the limit, so every permit has to be reused many times.
    constexpr int kThreads = 3, kPerThread = 5000;
    EXPECT_TRUE(finishes([&] {
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t)
            producers.emplace_back([t] {
                // Zero padding makes text order equal number order ("00009" sorts before "00010"),
                // which the is_sorted check below relies on.
                for (int i = 0; i < kPerThread; ++i) LOG_INFO_ASYNC("t%d %05d", t, i);
            });
        for (auto& p : producers) p.join();
        Log::flushLog();
    }));
    auto entries = journal->snapshot();
    for (int t = 0; t < kThreads; ++t) {
        std::vector<std::string> mine;
        const std::string prefix = "A:t" + std::to_string(t) + " ";
        for (const auto& e : entries)
            if (e.rfind(prefix, 0) == 0) mine.push_back(e);
        ASSERT_EQ(mine.size(), std::size_t{kPerThread}) << t;
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end())) << t;
    }
}

TEST_F(LogTest, WithoutLoggersMessagesPassAndVanish) {
    EXPECT_TRUE(finishes([] {
        // Permits must come back even when no logger takes the message, or this loop would block
        // after the first thousand.
        for (int i = 0; i < 3000; ++i) LOG_INFO_ASYNC("dropped %d", i);  // more than the permits
        LOG_ERROR_SYNC("dropped too");
        Log::flushLog();
    }));
    // A null format must be tolerated. Without loggers there is nothing to compare, so returning
    // normally is the whole check.
    Log::logLevelFlagContextFileFunctionLineFormat(false, 7, 1, 80, __FILE__, __func__, __LINE__, nullptr);
}

TEST_F(LogTest, ALoggerAddedTwiceHearsEachMessageOnce) {
    auto a = std::make_shared<RecordingLogger>("A", journal);
    Log::addLogger(a);
    // Adding the same logger again produces neither a second "added" entry nor double delivery,
    // and the null logger after it is ignored.
    Log::addLogger(a);
    Log::addLogger(nullptr);
    LOG_INFO_ASYNC("once");
    Log::flushLog();
    EXPECT_THAT(journal->snapshot(), ElementsAre("A:added", "A:once", "A:flush"));
}

TEST_F(LogTest, RemovedLoggersHearNothingMoreAndAStrangerIsOnlyWarned) {
    auto a = std::make_shared<RecordingLogger>("A", journal);
    auto stranger = std::make_shared<RecordingLogger>("S", journal);
    Log::addLogger(a);
    LOG_INFO_ASYNC("before");
    Log::removeLogger(a);
    Log::removeLogger(stranger);
    LOG_INFO_ASYNC("after");
    Log::flushLog();
    // There is no "A:flush" because A had already left when the flush ran. The stranger gets its
    // removing call although it was never added.
    EXPECT_THAT(journal->snapshot(), ElementsAre("A:added", "A:before", "A:removing", "S:removing"));
}

TEST_F(LogTest, LoggersJoiningAndLeavingAmidAStreamHearExactlyTheMessagesBetween) {
    // Other threads keep the logging queue busy, so that additions and
    // removals land while messages are being handed out.
    std::atomic<bool> stop{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < 2; ++t)
        producers.emplace_back([&] {
            while (!stop) LOG_INFO_ASYNC("noise");
        });
    constexpr int kLoggers = 30;
    for (int i = 0; i < kLoggers; ++i) {
        auto logger = std::make_shared<RecordingLogger>("L" + std::to_string(i), journal);
        Log::addLogger(logger);
        // Sent between the addition and the removal of logger i from the same thread, so that
        // logger, and no other, must hear mark i.
        LOG_INFO_ASYNC("mark %d", i);
        Log::removeLogger(logger);
    }
    stop = true;
    for (auto& p : producers) p.join();
    Log::flushLog();
    std::vector<std::string> marks;
    // Drops the noise and the added, removing and flush entries, whose number and position depend
    // on timing.
    for (const auto& e : journal->snapshot())
        if (e.find(":mark") != std::string::npos) marks.push_back(e);
    std::vector<std::string> expected;
    for (int i = 0; i < kLoggers; ++i) expected.push_back("L" + std::to_string(i) + ":mark " + std::to_string(i));
    EXPECT_THAT(marks, ElementsAreArray(expected));
}

/// A logger that, while handling a message, logs synchronously, flushes and
/// reads settings: all of which would wait for the logging queue that is
/// waiting for it.
class ReentrantLogger : public RecordingLogger {
public:
    using RecordingLogger::RecordingLogger;
    // Another logger whose formatter is read while this one is handling a message; null skips that
    // step.
    std::shared_ptr<Logger> other;
    void logMessage(const std::shared_ptr<const LogMessage>& message) override {
        RecordingLogger::logMessage(message);
        // Ends the recursion: "from inside" comes back to this same method, is recorded by the
        // base class and goes no further.
        if (message->logMsg != "trigger") return;
        LOG_ERROR_SYNC("from inside");
        Log::flushLog();
        (void)logFormatter();
        if (other) (void)other->logFormatter();
    }
};

TEST_F(LogTest, LoggingFromInsideALoggerDoesNotDeadlock) {
    // Covers both a single processor, where loggers take turns, and several.
    for (int processors : {1, 4}) {
        Log::setProcessorCountForTesting(processors);
        auto journalHere = std::make_shared<Journal>();
        auto a = std::make_shared<ReentrantLogger>("A", journalHere);
        auto b = std::make_shared<RecordingLogger>("B", journalHere);
        a->other = b;
        Log::addLogger(b);
        Log::addLogger(a);
        EXPECT_TRUE(finishes([] {
            LOG_ERROR_SYNC("trigger");
            Log::flushLog();
            Log::flushLog();  // the inner message and flush were queued behind the first
        })) << processors
            << " processors";
        auto entries = journalHere->snapshot();
        // The inner message must reach both loggers exactly once, including the one that sent it.
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "A:from inside"), 1) << processors;
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "B:from inside"), 1) << processors;
        Log::removeAllLoggers();
    }
}

TEST_F(LogTest, TerminationFlushes) {
    Log::addLogger(std::make_shared<RecordingLogger>("A", journal));
    LOG_INFO_ASYNC("last words");
    // Nothing calls flushLog here. The journal is read as soon as the post returns, so the flush
    // has to be complete by then.
    platform::NotificationCenter::defaultCenter().postNotificationName("UIApplicationWillTerminateNotification");
    EXPECT_THAT(journal->snapshot(), ElementsAre("A:added", "A:last words", "A:flush"));
}

TEST(LogRegistry, KnowsOnlyClassesWithBothLevelOperations) {
    int serverLevel = 7;
    Log::registerClass({"HTTPServer", [&] { return serverLevel; }, [&](int l) { serverLevel = l; }});
    // It has a getter but no setter, so it stays unregistered: its level reads as -1 and its name
    // is missing from the list.
    Log::registerClass({"HalfClass", [] { return 3; }, nullptr});
    LogClass unregistered{"Plain", nullptr, nullptr};
    EXPECT_FALSE(Log::isRegisteredClass(unregistered));
    EXPECT_EQ(Log::logLevelForClass(unregistered), -1);
    EXPECT_EQ(Log::logLevelForClassWithName("HalfClass"), -1);
    EXPECT_EQ(Log::logLevelForClassWithName("Nobody"), -1);
    EXPECT_THAT(Log::registeredClassNames(), ElementsAre("HTTPServer"));
    EXPECT_EQ(Log::logLevelForClassWithName("HTTPServer"), 7);
    Log::setLogLevelForClassWithName(3, "HTTPServer");
    EXPECT_EQ(serverLevel, 3);
    Log::setLogLevelForClassWithName(1, "HalfClass");  // ignored
    Log::setLogLevelForClass(1, unregistered);         // ignored
    // Still 3, so neither ignored call changed the registered class.
    EXPECT_EQ(Log::logLevelForClass(Log::registeredClasses().front()), 3);
}

}  // namespace
}  // namespace zr
