// Time for the whole program: the stand-in for mach_absolute_time, CFAbsoluteTimeGetCurrent,
// NSDate's "now" and usleep/[NSThread sleepForTimeInterval:].
//
// Every timed thing (run-loop timers, delayed performs, dispatch timer sources, `after`,
// semaphore and group waits with a timeout, thread sleeps) reads and waits through the
// installed `Clock`. The program runs on the real clock. Tests install a `VirtualClock`,
// and then nothing happens "later" until the test moves time forward:
//
//   * `RunLoop::main().advance(s)` (the usual way on the main/test thread) steps virtual
//     time through every deadline up to now + s in time order, running the main run loop at
//     each step, so delayed performs, main-loop timers and main-queue blocks fire in order;
//   * `VirtualClock::advance(s)` does the same for everything except the main run loop.
//
// Scheduling on the virtual clock: everything that must happen at a virtual time registers
// an entry with `schedule()`. `advance` pops the entries due, in deadline order (ties in
// scheduling order), sets "now" to each entry's deadline and calls it on the advancing
// thread. An entry's callback does its own settling: a dispatch timer entry hands its
// handler to the target queue and waits until that handler has run (unless the target is
// the main queue and the advancing thread runs the main loop: it then runs on the next
// pass of `RunLoop::advance`); a wake entry for a blocked thread (sleep, timed wait, a
// run loop of another thread) notifies it and waits until that thread waits again or ends.
// Those settling waits are real (condition variables), never sleeps; they are bounded by a
// safety limit (kSettleLimitSeconds of real time) so a test that blocks its own clock
// complains and goes on instead of hanging. The limit is far beyond what settling takes on a
// busy or sanitized machine: time moved on past a thread still at work would let a later
// deadline fire before that work landed, and the test would judge the machine's speed.
//
// Sleeping on the virtual clock: `sleepFor` on the thread that drives the clock (the thread
// that installed it, normally the test's main thread) advances the clock itself (without
// running the main run loop, as a real blocking sleep would not); on any other thread it
// blocks until the test's advance reaches the deadline, and `advance` moves in step with it
// (a loop that sleeps 10 ms ten times runs ten steps during advance(0.1)).
//
// Thread safety: all members of the clocks may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/Value.h"

namespace zr::platform {

/// Monotonic time in nanoseconds since the clock's origin (arbitrary, fixed per clock).
using MonoNanos = std::int64_t;
/// A deadline that is never reached.
inline constexpr MonoNanos kForever = INT64_MAX;
/// A time interval in seconds (NSTimeInterval).
using TimeInterval = double;

/// Seconds to nanoseconds, truncated (t x 10^9). Saturates at kForever; NaN and negative give -1,
/// which callers that take "negative = no timeout" treat as "none".
MonoNanos nanosFromSeconds(TimeInterval seconds);
TimeInterval secondsFromNanos(MonoNanos nanos);

/// Identifies an entry made with Clock::schedule.
using ClockEntryId = std::uint64_t;

class Clock {
public:
    /// Real time to wait, at most, for a virtual-clock entry to settle (see above).
    static constexpr double kSettleLimitSeconds = 30.0;
    /// Real time, at most, a timed wait on a virtual clock's driver thread listens for its
    /// notification before it moves the clock to its deadline (see waitUntil).
    static constexpr double kDriverWaitLimitSeconds = 5.0;

    virtual ~Clock() = default;

    /// The installed clock (the real clock unless a test installed another).
    static Clock& current();
    /// Installs `clock` (null reinstalls the real clock) and returns the previous one.
    /// Install before creating timers, sources and run-loop items: dispatch timers and `after`
    /// stay with the clock that was current when they were set, and run-loop fire dates are
    /// read on the installed clock's scale. Installed clocks are kept alive until
    /// process exit, so a thread still reading an old clock never sees a dangling one.
    static std::shared_ptr<Clock> install(std::shared_ptr<Clock> clock);
    /// The process's real clock.
    static std::shared_ptr<Clock> real();

    virtual bool isVirtual() const = 0;

    /// Monotonic now (mach_absolute_time / CLOCK_MONOTONIC).
    virtual MonoNanos now() const = 0;
    TimeInterval nowSeconds() const { return secondsFromNanos(now()); }
    /// Wall-clock now ([NSDate date]).
    virtual Date wallNow() const = 0;

    /// Blocks the calling thread for `seconds` of this clock's time (0 or less: returns at once).
    virtual void sleepFor(TimeInterval seconds) = 0;

    /// Waits on `cv` (whose mutex `lock` holds) until it is notified, a spurious wakeup occurs,
    /// or this clock reaches `deadline` (kForever: no deadline). Callers loop on their own
    /// predicate as with std::condition_variable. Every blocking wait in the platform layer
    /// goes through here so that a virtual clock knows which threads are parked.
    /// On a virtual clock's driver thread nobody else would move time, so a timed wait there
    /// waits for notification for at most the remaining time (real, capped at
    /// kDriverWaitLimitSeconds) and then advances the clock to the deadline.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           MonoNanos deadline) = 0;

    /// Calls `fire` once, on some thread, when this clock reaches `deadline`. Real clock: on the
    /// dispatch reactor thread (keep `fire` short and non-blocking). Virtual clock: on the
    /// thread calling advance, in deadline order. Returns an id for `cancelScheduled`.
    virtual ClockEntryId schedule(MonoNanos deadline, std::function<void()> fire) = 0;
    /// Removes a scheduled entry. Returns true when it was removed before firing. When the
    /// entry is firing on another thread right now, waits until that call has returned (so
    /// the caller may destroy what `fire` uses), unless called from inside that very call.
    virtual bool cancelScheduled(ClockEntryId id) = 0;
};

/// The program's clock: CLOCK_MONOTONIC, CLOCK_REALTIME, nanosleep.
class RealClock final : public Clock {
public:
    bool isVirtual() const override { return false; }
    MonoNanos now() const override;
    Date wallNow() const override;
    void sleepFor(TimeInterval seconds) override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   MonoNanos deadline) override;
    ClockEntryId schedule(MonoNanos deadline, std::function<void()> fire) override;
    bool cancelScheduled(ClockEntryId id) override;
};

/// A clock that moves only when told to. See the file comment for how advancing, sleeping
/// and scheduled entries interact.
class VirtualClock final : public Clock {
public:
    /// Starts at monotonic 1000 s (so that "now - 1 s" is still positive) and at the given
    /// wall-clock time (default 2026-01-01 00:00:00 UTC). The creating thread drives the clock.
    explicit VirtualClock(Date wallStart = Date{788918400.0});
    ~VirtualClock() override;

    /// Makes a new clock, installs it and returns it; the usual first line of a timed test.
    static std::shared_ptr<VirtualClock> installNew(Date wallStart = Date{788918400.0});

    bool isVirtual() const override { return true; }
    MonoNanos now() const override;
    Date wallNow() const override;
    void sleepFor(TimeInterval seconds) override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   MonoNanos deadline) override;
    ClockEntryId schedule(MonoNanos deadline, std::function<void()> fire) override;
    bool cancelScheduled(ClockEntryId id) override;

    /// Moves time forward by `seconds` (or to `deadline`), firing every scheduled entry due
    /// on the way in deadline order, each at its own time. Never moves time backwards.
    void advance(TimeInterval seconds);
    void advanceTo(MonoNanos deadline);
    /// The earliest scheduled deadline, or kForever.
    MonoNanos nextDeadline() const;
    /// Sets the wall clock (monotonic time is unaffected), e.g. to test a "3 hours later" rule.
    void setWallNow(Date date);

    /// Number of threads currently blocked in sleepFor on this clock.
    std::size_t sleepingThreads() const;
    /// Blocks (real wait, no sleep) until at least `count` threads sleep on this clock, or
    /// `realTimeoutSeconds` passes. Returns whether they do. For lockstep tests of loops.
    bool waitForSleepingThreads(std::size_t count, double realTimeoutSeconds = 5.0) const;

    /// Whether the calling thread drives this clock (its sleepFor advances the clock).
    bool isDriverThread() const;

    /// For the platform layer (see TimeInternal.h): schedule() whose callback returns a
    /// predicate that advanceTo waits for (real wait) before moving time further.
    ClockEntryId scheduleSettlingImpl(MonoNanos deadline, std::function<std::function<bool()>()> fire);

private:
    void timedWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonoNanos deadline,
                   const std::function<void()>& onScheduled);
    struct State;
    std::shared_ptr<State> state_;
};

/// Installs a new virtual clock for the lifetime of the object and reinstalls the previous
/// clock afterwards. Test fixtures hold one.
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(Date wallStart = Date{788918400.0});
    ~ScopedVirtualClock();
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
    VirtualClock& clock() { return *clock_; }
    VirtualClock* operator->() { return clock_.get(); }

private:
    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<Clock> previous_;
};

}  // namespace zr::platform
