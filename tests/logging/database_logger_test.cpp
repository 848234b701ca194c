#include "logging/AbstractDatabaseLogger.h"

#include <gtest/gtest.h>

#include <atomic>

#include "logging/Log.h"
#include "platform/Clock.h"

namespace zr {
namespace {

/// Takes every message and counts what the base asks of it; each count is
/// paired with the virtual time of the latest call.
class CountingDatabaseLogger : public AbstractDatabaseLogger {
public:
    std::atomic<int> taken{0}, saves{0}, deletes{0}, saveAndDeletes{0};
    std::atomic<double> lastSaveAt{0};

protected:
    bool db_log(const std::shared_ptr<const LogMessage>&) override {
        ++taken;
        return true;
    }
    void db_save() override {
        ++saves;
        lastSaveAt = platform::Clock::current().nowSeconds();
    }
    void db_delete() override { ++deletes; }
    void db_saveAndDelete() override { ++saveAndDeletes; }
};

class DatabaseLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { logger = std::make_shared<CountingDatabaseLogger>(); }
    void TearDown() override {
        Log::removeAllLoggers();
        Log::flushLog();
    }
    void attach() {
        Log::addLogger(logger);
        Log::flushLog();
    }
    /// Logs `n` messages and waits until the logger has them (without flushing it).
    void log(int n) {
        for (int i = 0; i < n; ++i)
            Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__, "entry %d",
                                                           i);
        Log::loggingQueue()->sync([] {});
    }
    double now() { return clock->nowSeconds(); }

    platform::ScopedVirtualClock clock;
    std::shared_ptr<CountingDatabaseLogger> logger;
};

TEST_F(DatabaseLoggerTest, SavesAtTheThresholdAndNotBefore) {
    attach();
    log(499);
    EXPECT_EQ(logger->saves, 0);
    log(1);
    EXPECT_EQ(logger->saves, 1);
    clock->advance(120);  // the timer was paused by the save
    EXPECT_EQ(logger->saves, 1);
}

TEST_F(DatabaseLoggerTest, SavesALoneEntryOneIntervalAfterItCame) {
    attach();
    double start = now();
    log(1);
    clock->advance(59.5);
    EXPECT_EQ(logger->saves, 0);
    clock->advance(1);
    EXPECT_EQ(logger->saves, 1);
    EXPECT_DOUBLE_EQ(logger->lastSaveAt, start + 60);
    clock->advance(600);  // nothing waits: no further saves
    EXPECT_EQ(logger->saves, 1);
    // The next entry arms the timer afresh.
    double again = now();
    log(2);
    clock->advance(61);
    EXPECT_EQ(logger->saves, 2);
    EXPECT_DOUBLE_EQ(logger->lastSaveAt, again + 60);
}

TEST_F(DatabaseLoggerTest, ThresholdZeroSavesOnlyByTime) {
    logger->setSaveThreshold(0);
    attach();
    log(600);
    EXPECT_EQ(logger->saves, 0);
    clock->advance(60);
    EXPECT_EQ(logger->saves, 1);
}

TEST_F(DatabaseLoggerTest, IntervalZeroSavesOnlyByCountFlushAndRemoval) {
    logger->setSaveInterval(0);
    attach();
    log(3);
    clock->advance(1000);
    EXPECT_EQ(logger->saves, 0);
    Log::flushLog();
    EXPECT_EQ(logger->saves, 1);
    Log::flushLog();  // nothing unsaved: no hook
    EXPECT_EQ(logger->saves, 1);
    log(2);
    Log::removeLogger(logger);
    Log::flushLog();
    EXPECT_EQ(logger->saves, 2);
}

TEST_F(DatabaseLoggerTest, DeleteOnEverySaveUsesTheCombinedHook) {
    logger->setDeleteOnEverySave(true);
    logger->setSaveThreshold(2);
    attach();
    EXPECT_TRUE(logger->deleteOnEverySave());
    log(2);
    EXPECT_EQ(logger->saveAndDeletes, 1);
    EXPECT_EQ(logger->saves, 0);
}

TEST_F(DatabaseLoggerTest, DeletesPeriodicallyAndWhenTheAgeLimitShrinks) {
    attach();
    clock->advance(299);
    EXPECT_EQ(logger->deletes, 0);
    clock->advance(1);
    EXPECT_EQ(logger->deletes, 1);
    clock->advance(300);
    EXPECT_EQ(logger->deletes, 2);

    logger->setMaxAge(86400);  // 7 days -> 1 day: at once
    EXPECT_EQ(logger->maxAge(), 86400);
    EXPECT_EQ(logger->deletes, 3);
    logger->setMaxAge(172800);  // raising: not at once
    EXPECT_EQ(logger->maxAge(), 172800);
    EXPECT_EQ(logger->deletes, 3);
    clock->advance(300);  // the period counts from the last delete
    EXPECT_EQ(logger->deletes, 4);

    logger->setMaxAge(0);  // deleting off
    clock->advance(900);
    EXPECT_EQ(logger->deletes, 4);
    logger->setMaxAge(3600);  // on again: at once, and periodically
    EXPECT_EQ(logger->maxAge(), 3600);
    EXPECT_EQ(logger->deletes, 5);
    clock->advance(300);
    EXPECT_EQ(logger->deletes, 6);

    logger->setDeleteInterval(0);
    EXPECT_EQ(logger->deleteInterval(), 0);
    clock->advance(900);
    EXPECT_EQ(logger->deletes, 6);
}

TEST_F(DatabaseLoggerTest, LoweringTheThresholdBelowTheWaitingCountSavesAtOnce) {
    attach();
    log(10);
    logger->setSaveThreshold(5);
    EXPECT_EQ(logger->saveThreshold(), 5u);
    EXPECT_EQ(logger->saves, 1);
}

TEST_F(DatabaseLoggerTest, ExplicitSaveAndDeleteRequests) {
    attach();
    log(1);
    logger->savePendingLogEntries();
    logger->deleteOldLogEntries();
    EXPECT_EQ(logger->saveInterval(), 60);  // a read waits for the requests before it
    EXPECT_EQ(logger->saves, 1);
    EXPECT_EQ(logger->deletes, 1);
    clock->advance(60);  // the save timer was paused
    EXPECT_EQ(logger->saves, 1);
}

}  // namespace
}  // namespace zr
