// Writers of the application's home, counted until they return: the home is replaced only once
// they have written, never under them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "TempDir.h"
#include "platform/Files.h"
#include "platform/HomeWriters.h"

namespace zr::testing {
namespace {

using platform::AppHome;
using platform::HomeWriters;

TEST(HomeWriters, AHomeIsReplacedOnlyOnceItsWritersHaveWritten) {
    TempDir tmp;
    const AppHome previous = AppHome::current();
    const AppHome first(tmp / "first"), second(tmp / "second");
    ASSERT_TRUE(first.create().ok());
    ASSERT_TRUE(second.create().ok());
    AppHome::setCurrent(first);

    std::atomic<bool> release{false}, replaced{false};
    std::atomic<int> wroteInto{0};  // 1: the first home, 2: the second
    HomeWriters::detachNewThread(
        [&] {
            while (!release) std::this_thread::yield();
            // The writer asks for the home when it writes, as the cache writers do.
            const auto home = AppHome::current();
            EXPECT_TRUE(platform::writeFileAtomically(home.documents() / "written", std::string_view("x")).ok());
            wroteInto = home.root() == first.root() ? 1 : 2;
        },
        "homeWriter");
    EXPECT_EQ(HomeWriters::count(), 1);
    std::thread replacer([&] {
        AppHome::setCurrent(second);
        replaced = true;
    });
    // A while for the replacer to run into the writer: slept, not yielded, as a yield on a
    // processor shared with other work gives that work a whole time slice (10 000 yields took
    // 70 s there).
    for (int i = 0; i < 100 && !replaced; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(replaced) << "the home was replaced under a writer at work";
    release = true;
    replacer.join();
    EXPECT_EQ(wroteInto, 1);
    EXPECT_TRUE(std::filesystem::exists(first.documents() / "written"));
    EXPECT_FALSE(std::filesystem::exists(second.documents() / "written"));
    EXPECT_EQ(HomeWriters::count(), 0);

    // A token held by queued work counts just the same, until it goes.
    auto token = HomeWriters::begin();
    EXPECT_EQ(HomeWriters::count(), 1);
    token.reset();
    HomeWriters::waitUntilDone();
    AppHome::setCurrent(previous);
}

}  // namespace
}  // namespace zr::testing
