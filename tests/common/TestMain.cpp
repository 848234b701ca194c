// The main of every test program: GoogleTest with a watchdog, so that a hang names itself.
//
// ctest gives each test a time (its TIMEOUT, cmake/zr.cmake) and kills the process when it is
// over, which leaves nothing but the last "[ RUN ]" line. Here a thread watches the test
// program on real time instead: ZR_TEST_TIMEOUT seconds (set by ctest somewhat below the
// test's TIMEOUT) after a test started, or after the program started when no test has, it
// prints which test is still running and every thread's stack (gdb attached to this process),
// then ends the process with status 124. Without ZR_TEST_TIMEOUT (a test program started by
// hand, perhaps under a debugger) there is no watchdog.
//
// The watchdog reads std::chrono::steady_clock, never the platform's Clock: a test's virtual
// clock does not move by itself, and the watchdog must.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Bundle.h"
#include "platform/Files.h"

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;

/// Real seconds that gdb gets to print the stacks before the process ends anyway.
constexpr int kStackDumpSeconds = 25;
/// Exit status of a test program that the watchdog ended (that of timeout(1)).
constexpr int kWatchdogExitStatus = 124;

/// Prints every thread's stack of this process: gdb attached to it, its output on standard
/// error (where the test's own output is). Returns false when gdb could not be run.
bool printEveryThreadsStack() {
    const std::string pid = std::to_string(::getpid());
    const char* argv[] = {"gdb", "--batch", "--nx", "-q", "-p", pid.c_str(),
                          "-ex", "set pagination off",
                          "-ex", "set print thread-events off",
                          "-ex", "info threads",
                          "-ex", "thread apply all bt",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    pid_t child = -1;
    const int rc = posix_spawnp(&child, "gdb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "watchdog: cannot run gdb (%s): install it to see the stacks\n", std::strerror(rc));
        return false;
    }
    const auto until = SteadyClock::now() + std::chrono::seconds(kStackDumpSeconds);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (SteadyClock::now() >= until) {
            std::fprintf(stderr, "watchdog: gdb did not finish within %d s\n", kStackDumpSeconds);
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Watchdog {
public:
    /// Starts watching with `seconds` per test. Called once, before the first test.
    static Watchdog* start(double seconds) {
        // Kept to the end with its detached thread on purpose: a static one would be destroyed
        // at exit while the thread still waits on it, and a forked death-test child runs exit
        // too. Held by a static pointer, so that a leak check at exit sees it in use.
        static Watchdog* kept = nullptr;
        kept = new Watchdog(seconds);
        std::thread([w = kept] { w->watch(); }).detach();
        return kept;
    }

    /// A new phase with the whole time ahead (a test starts).
    void restart(std::string what) {
        std::lock_guard g(m_);
        what_ = std::move(what);
        deadline_ = SteadyClock::now() + limit_;
        cv_.notify_all();
    }

    /// Names what runs now without giving more time (a test's end, the program's exit).
    void rename(std::string what) {
        std::lock_guard g(m_);
        what_ = std::move(what);
    }

private:
    explicit Watchdog(double seconds)
        : seconds_(seconds),
          limit_(std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds))),
          deadline_(SteadyClock::now() + limit_),
          what_("the test program's start") {}

    void watch() {
        ::pthread_setname_np(::pthread_self(), "zr.watchdog");
        std::unique_lock lk(m_);
        while (SteadyClock::now() < deadline_) cv_.wait_until(lk, deadline_);
        const std::string what = what_;
        lk.unlock();
        std::fprintf(stderr,
                     "\nwatchdog: %s still runs after %.0f s (ZR_TEST_TIMEOUT); every thread's stack "
                     "follows\n",
                     what.c_str(), seconds_);
        std::fflush(stderr);
        printEveryThreadsStack();
        std::fprintf(stderr, "watchdog: %s hung; the test program ends here\n", what.c_str());
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(kWatchdogExitStatus);
    }

    const double seconds_;
    const SteadyClock::duration limit_;
    std::mutex m_;
    std::condition_variable cv_;
    SteadyClock::time_point deadline_;  // guarded by m_
    std::string what_;                  // guarded by m_
};

class WatchdogListener : public ::testing::EmptyTestEventListener {
public:
    explicit WatchdogListener(Watchdog* watchdog) : watchdog_(watchdog) {}
    void OnTestStart(const ::testing::TestInfo& info) override { watchdog_->restart(nameOf(info)); }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        watchdog_->rename("what follows " + nameOf(info) + " (its suite's tear-down or the next set-up)");
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        watchdog_->rename("the test program's end (static objects, threads still running at exit)");
    }

private:
    static std::string nameOf(const ::testing::TestInfo& info) {
        return std::string(info.test_suite_name()) + "." + info.name();
    }
    Watchdog* watchdog_;
};

/// The watchdog's time per test from ZR_TEST_TIMEOUT, or 0 for none.
double watchdogSeconds() {
    const char* text = std::getenv("ZR_TEST_TIMEOUT");
    if (!text || !*text) return 0;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds > 0)) {
        std::fprintf(stderr, "watchdog: ZR_TEST_TIMEOUT=\"%s\" is not a number of seconds; no watchdog\n", text);
        return 0;
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // No test writes into the build's bundle: every later test, and every home made from it,
    // starts from what it holds (a test that wanted to would fail on its write, not change it).
    zr::platform::refuseWritesInto(zr::platform::Bundle::mainBundle().bundlePath());
    if (const double seconds = watchdogSeconds(); seconds > 0) {
        // gdb runs as this process's child and attaches to it: allowed also where ptrace is
        // restricted to a process's own descendants.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener(Watchdog::start(seconds)));
    }
    return RUN_ALL_TESTS();
}
