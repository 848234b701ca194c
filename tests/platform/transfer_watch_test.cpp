// The transfer watch on the virtual clock: transfers paced second by second, each row a way a
// peer may pace one, and when (if ever) the watch ends it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/TransferWatch.h"
#include "platform/URLConnection.h"

namespace zr::platform {
namespace {

TEST(TransferWatchTest, EndsWhatStallsOrTricklesAndNothingThatMovesSteadily) {
    // Limits of 60 s, 60 s and 1024 bytes a second; a body moves from second 0 unless the row
    // says when it starts and stops. Each second brings `bytes(second)`. A row may give a
    // deadline, set at second 0 and lifted at a second of its own.
    struct Row {
        const char* pace;
        int seconds;                  // how long the transfer goes on if not ended
        std::int64_t (*bytes)(int);   // moved in that second
        int bodyFrom, bodyUntil;      // a body moves in [from, until); -1: none
        std::optional<int> endsAt;    // the second it is ended at, or never
        const char* why;
        std::optional<int> deadline = std::nullopt;  // seconds, from second 0
        int deadlineLiftedAt = -1;
    };
    const Row rows[] = {
        {"a steady 16 KB/s download for an hour", 3600, [](int) -> std::int64_t { return 16250; }, 0, 3600,
         std::nullopt, ""},
        {"exactly the floor, every second", 600, [](int) -> std::int64_t { return 1024; }, 0, 600, std::nullopt, ""},
        {"bursts of 70 KB a minute, quiet between", 900,
         [](int s) -> std::int64_t { return s % 59 == 0 ? 70000 : 0; }, 0, 900, std::nullopt, ""},
        {"a reply 59 s in the making after the body went out", 200,
         [](int s) -> std::int64_t { return s < 10 || s >= 68 ? 20000 : 0; }, 0, 10, std::nullopt, ""},
        {"silent from the start", 600, [](int) -> std::int64_t { return 0; }, -1, -1, 60, "Nothing arrived or left"},
        {"silent after ten seconds", 600, [](int s) -> std::int64_t { return s < 10 ? 20000 : 0; }, 0, 600, 69,
         "Nothing arrived or left"},
        {"a byte a second", 600, [](int) -> std::int64_t { return 1; }, 0, 600, 60, "Only 60 bytes moved"},
        {"just under the floor", 600, [](int) -> std::int64_t { return 1023; }, 0, 600, 60, "fewer than 1024"},
        {"fast, then a trickle", 900, [](int s) -> std::int64_t { return s < 120 ? 50000 : 10; }, 0, 900, 180,
         "Only 600 bytes moved"},
        {"1.1 KB/s, with a deadline of 300 s", 3600, [](int) -> std::int64_t { return 1100; }, 0, 3600, 300,
         "The reply did not arrive whole within 300 seconds.", 300},
        {"fast, with a deadline of 300 s", 3600, [](int) -> std::int64_t { return 1 << 20; }, 0, 3600, 300,
         "within 300 seconds", 300},
        {"1.1 KB/s for an hour, the deadline lifted as the body began", 3600,
         [](int) -> std::int64_t { return 1100; }, 0, 3600, std::nullopt, "", 300, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pace);
        ScopedVirtualClock clock;
        auto& loop = RunLoop::current();
        const MonoNanos start = clock->now();
        std::optional<double> endedAfter;
        std::string why;
        long code = 0;
        TransferWatch watch({60, 60, 1024}, [&](const Error& e) {
            endedAfter = secondsFromNanos(clock->now() - start);
            why = e.localizedDescription();
            code = e.code;
        });
        if (row.deadline) watch.setDeadline(*row.deadline);
        for (int second = 0; second < row.seconds && !endedAfter; ++second) {
            if (second == row.deadlineLiftedAt) watch.setDeadline(std::nullopt);
            if (second == row.bodyFrom) watch.setBodyMoving(true);
            if (second == row.bodyUntil) watch.setBodyMoving(false);
            if (const auto n = row.bytes(second); n > 0) watch.moved(n);
            loop.advance(1);
        }
        if (!row.endsAt) {
            EXPECT_FALSE(endedAfter) << "ended after " << *endedAfter << " s: " << why;
            continue;
        }
        ASSERT_TRUE(endedAfter);
        EXPECT_EQ(*endedAfter, *row.endsAt);
        EXPECT_EQ(code, kURLErrorTimedOut);
        EXPECT_NE(why.find(row.why), std::string::npos) << why;
    }
}

TEST(TransferWatchTest, AStoppedOrDestroyedWatchReportsNothing) {
    ScopedVirtualClock clock;
    int ended = 0;
    {
        TransferWatch destroyed({60, 60, 1024}, [&](const Error&) { ++ended; });
    }
    TransferWatch stopped({60, 60, 1024}, [&](const Error&) { ++ended; });
    stopped.stop();
    // A watch whose report destroys it (the owner lets go of the transfer there).
    std::unique_ptr<TransferWatch> selfEnding;
    selfEnding = std::make_unique<TransferWatch>(TransferWatch::Limits{60, 60, 1024}, [&](const Error&) {
        ++ended;
        selfEnding.reset();
    });
    RunLoop::current().advance(600);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(selfEnding);
}

}  // namespace
}  // namespace zr::platform
