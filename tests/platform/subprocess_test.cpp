// Starting a desktop program: its exit reaches the main loop with its status (a signal's too),
// its arguments arrive as they were given (no shell reads them), and a program that is not
// there is an error at once, with no exit reported later.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/Subprocess.h"
#include "common/RunawayBound.h"

using namespace zr::platform;

namespace {

TEST(Subprocess, TheExitStatusReachesTheMainLoop) {
    const struct {
        const char* name;
        std::vector<std::string> argv;
        int status;
    } cases[] = {
        {"ends well", {"true"}, 0},
        {"ends with a status", {"sh", "-c", "exit 3"}, 3},
        // A shell's text as one argument is only text: "; exit 7" never runs.
        {"arguments as given", {"sh", "-c", "[ \"$1\" = 'a b; exit 7' ] || exit 9", "sh", "a b; exit 7"}, 0},
        {"ended by a signal", {"sh", "-c", "kill -TERM $$"}, 128 + 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<int> status;
        const auto error = startProgram(c.argv, [&](int s) {
            EXPECT_TRUE(RunLoop::isMainThread());
            status = s;
        });
        ASSERT_FALSE(error) << error->localizedDescription();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return status.has_value(); }, zr::testing::kRunawaySeconds));
        EXPECT_EQ(*status, c.status);
    }
}

TEST(Subprocess, AProgramThatIsNotThereIsAnErrorAtOnce) {
    bool called = false;
    const auto error = startProgram({"zr-no-such-program"}, [&](int) { called = true; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kPOSIXErrorDomain);
    EXPECT_NE(error->localizedDescription().find("zr-no-such-program"), std::string::npos);
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(called);
    EXPECT_TRUE(startProgram({}, {}));
}

}  // namespace
