// A bound for a step whose fault costs minutes (a walk that turned quadratic, a reply that
// waits behind a flood): far beyond what the sound step takes on any machine, busy, small or
// sanitized, so that the test finds the fault and never how fast the machine is. The time the
// step took is printed beside it for a person to read; the timings themselves are the
// benchmarks' (scripts/bench).
#pragma once

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace zr::testing {

/// How long a test waits for a reply or a state that must come before it calls the wait a
/// runaway. Minutes: a sanitized tree on two processors shared with busy loops answered a 32 MB
/// form in 15 s, and a sound wait ends as soon as its state comes, so the bound costs a passing
/// test nothing. The test's own watchdog may end it first, printing every thread's stack.
constexpr double kRunawaySeconds = 120;

/// Seconds no sound step of a test comes near (each took well under a second on a quiet
/// machine), while each fault such a bound guards took more than a minute: the bound a test
/// asserts a step's time against.
constexpr double kStepRunawaySeconds = 30;

/// Polls `condition` every 20 ms until it holds, which it must: bounded only against a runaway
/// (a busy or sanitized machine makes a state later, never absent). Not for a check that
/// something must not happen, which keeps a short window of its own.
template <class F>
bool pollUntil(F condition, double seconds = kRunawaySeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

/// Runs `step` on the real clock, prints "[ WHAT ] N ms" and returns its seconds.
template <class Step>
double secondsTaken(const std::string& what, Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ %s ] %.1f ms\n", what.c_str(), seconds * 1e3);
    return seconds;
}

/// The processor seconds this process has used so far, all its threads together. A step that
/// is the process's own work (parsing a page it was sent) costs about the same of them on a
/// busy machine as on a quiet one: others' work stretches the real time it takes, not these.
inline double processorSecondsUsed() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace zr::testing
