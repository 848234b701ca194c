// Run loops, timers and delayed performs: the stand-in for NSRunLoop/CFRunLoop, NSTimer,
// -performSelector:withObject:afterDelay:, +cancelPreviousPerformRequestsWithTarget:...,
// -performSelectorOnMainThread:withObject:waitUntilDone: and CFSocket-style fd sources.
//
// Each thread has at most one run loop, made on first use by `RunLoop::current()`; the main
// thread's is `RunLoop::main()`. A run loop does nothing unless its own thread runs it
// (`run`, `runMode`, `runUntilDate`, `runUntil`, `advance`); items can be added to it from
// any thread, and they are handled on its thread.
//
// One pass of a loop in mode M handles, in this order: the perform queue (performOnThread /
// performOnMainThread / performInModes items present at the start of the pass), then, on
// the main loop, the main dispatch queue (blocks present at the start of the pass), then
// every due timer and delayed perform of M in fire-date order (ties: scheduling order),
// then fd sources of M that are ready. Items added during a pass wait for the next pass,
// so a delayed perform with delay 0 never runs inside its caller.
//
// Selectors. A delayed perform is keyed by (target, selector, argument):
//   * target: a `Target` - the receiver's identity, held weakly (a perform whose target has
//     been destroyed is dropped, never called);
//   * selector: a plain std::string naming the operation, by convention the lowerCamel
//     C++ method name that the action calls (e.g. "processTap", "repeatString");
//   * argument: an `Object` (nil, a Value compared by value, or a shared object compared by
//     identity), retained until the perform has run or been cancelled.
// The action itself is a std::function given with the key; the key only serves the cancel
// forms (all of a target; one selector of a target with any argument; one selector of a
// target with an equal argument).
//
// Time. Fire dates are in the installed Clock's monotonic time. On a VirtualClock the main
// loop's timers fire only as the test moves time (`advance`); see Clock.h.
//
// Thread safety: every member may be called from any thread unless it says otherwise
// ("loop thread only": the run loop's own thread).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Object.h"

namespace zr::platform {

/// NSDefaultRunLoopMode.
inline constexpr const char* kDefaultRunLoopMode = "kCFRunLoopDefaultMode";
/// NSRunLoopCommonModes: the pseudo-mode that stands for every mode in the loop's common set
/// (default and event tracking, plus any added with addCommonMode).
inline constexpr const char* kRunLoopCommonModes = "kCFRunLoopCommonModes";
/// UITrackingRunLoopMode: the mode the UI runs while a touch is being tracked.
inline constexpr const char* kEventTrackingRunLoopMode = "UITrackingRunLoopMode";

/// A set of mode names; the default is {kDefaultRunLoopMode}.
using RunLoopModes = std::vector<std::string>;

class RunLoop;
namespace detail {
bool pumpMainThreadWork();
}

/// NSTimer. Scheduled timers are retained by their run loop until invalidated (a one-shot
/// timer invalidates itself after firing). The callback runs on the loop's thread.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    /// An unscheduled timer whose first fire date is `interval` seconds from now (interval <= 0
    /// is taken as 0.0001 s, as NSTimer does); add it to a run loop to have it fire.
    static std::shared_ptr<Timer> create(TimeInterval interval, bool repeats, Callback callback);
    /// Creates a timer and adds it to the current thread's run loop in the default mode.
    static std::shared_ptr<Timer> scheduledTimer(TimeInterval interval, bool repeats, Callback callback);

    /// Fires now, outside the schedule (a repeating timer's schedule is unchanged; a one-shot
    /// timer is invalidated afterwards).
    void fire();
    /// Stops the timer for good and releases it from its run loop. Any thread; from another
    /// thread than the loop's, a firing that has already begun still completes.
    void invalidate();
    bool isValid() const;
    TimeInterval timeInterval() const;
    bool repeats() const;
    /// Monotonic time of the next firing.
    MonoNanos fireDate() const;
    /// Moves the next firing (kForever: never, until set again).
    void setFireDate(MonoNanos date);

    ~Timer();

private:
    friend class RunLoop;
    struct State;
    explicit Timer(std::shared_ptr<State> s);
    std::shared_ptr<State> s_;
};

/// Readiness an fd source watches for / reports.
enum FdEvent : unsigned {
    kFdRead = 1,   ///< readable, incoming connection on a listening socket, end of stream, error
    kFdWrite = 2,  ///< writable, or a non-blocking connect has finished (check SO_ERROR)
};

/// A descriptor watched by a run loop (CFSocket / CFStream scheduled in a run loop).
/// Level-triggered: while a watched condition holds and its kind is enabled the callback runs
/// once per pass. The callback runs on the loop's thread with the events that hold. The source
/// never closes the descriptor.
class RunLoopFdSource {
public:
    using Callback = std::function<void(int fd, unsigned events)>;
    virtual ~RunLoopFdSource() = default;
    virtual int fd() const = 0;
    /// Turns watching of kFdRead / kFdWrite on or off (initially: the events given on creation).
    virtual void setEnabled(unsigned events, bool enabled) = 0;
    virtual unsigned enabledEvents() const = 0;
    /// Removes the source from its loop; no callback starts after this returns (one running on
    /// the loop thread at that moment finishes). Idempotent; the destructor invalidates too.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    /// The calling thread's run loop, made on first use; lives as long as the thread (and any
    /// shared_ptr to it).
    static std::shared_ptr<RunLoop> currentPtr();
    static RunLoop& current() { return *currentPtr(); }
    /// The main thread's run loop (the process's initial thread; usable from any thread).
    static RunLoop& main();
    static std::shared_ptr<RunLoop> mainPtr();
    /// Whether the caller runs on the main thread ([NSThread isMainThread]).
    static bool isMainThread();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    bool isMain() const;
    /// Whether the caller is this loop's thread.
    bool isCurrent() const;

    // --- modes -------------------------------------------------------------------------------
    /// Adds a mode to the common set (CFRunLoopAddCommonMode).
    void addCommonMode(const std::string& mode);
    /// The mode of the innermost pass running now on the loop thread ("" when not running).
    std::string currentMode() const;

    // --- the loop's time ----------------------------------------------------------------------
    /// The clock's time, unless held (holdTimeAt) at a moment the clock has passed. The loop's
    /// timers and delayed performs fire by it and count their delays from it; what measures
    /// the time between a timer's firings reads it. Any thread.
    MonoNanos time() const;
    /// Holds the loop's time at `date` at most, until moved on by a later call or released:
    /// for a driver that plays events on a timeline of its own (the simulator playing a
    /// scenario) and runs the loop on to each event's moment. When a busy machine lets it run
    /// late, the loop still handles before each event only the timers due before it, and what
    /// the event's handlers schedule counts from the event's moment, so events and timers keep
    /// the order and the spacing the driver meant (a slow drag is no long press, however late
    /// its touches come). Loop thread only; `date` never earlier than the time held before.
    void holdTimeAt(MonoNanos date);
    /// The loop's time is the clock's again: what came due meanwhile fires at the next pass.
    void releaseTime();

    // --- running (loop thread only) ---------------------------------------------------------
    /// Runs passes in the default mode until `stop()` is called.
    void run();
    /// Runs passes in `mode` until `deadline` (monotonic, on the installed clock) or `stop()`.
    void runUntilDate(MonoNanos deadline, const std::string& mode = kDefaultRunLoopMode);
    /// -runMode:beforeDate:: waits for at most until `deadline` for something to handle, handles
    /// one pass in `mode`, returns. False when the mode has no items at all (nothing to wait for).
    bool runMode(const std::string& mode, MonoNanos deadline);
    /// Makes the innermost run / runUntilDate return after its current pass (CFRunLoopStop).
    void stop();

    /// For tests: runs passes (default mode) until `condition()` holds, waiting for events
    /// in between (at most 5 ms of real time per wait, so that a condition another thread makes
    /// true is seen promptly); gives up after `realTimeoutSeconds` of real time. Does not move a virtual
    /// clock: it waits for other threads, sockets and already-due items only. Returns whether
    /// the condition holds.
    bool runUntil(const std::function<bool()>& condition, double realTimeoutSeconds = 5.0,
                  const std::string& mode = kDefaultRunLoopMode);
    /// For tests: lets `seconds` pass. On a VirtualClock: moves time in steps through every
    /// deadline (this loop's timers and delayed performs, dispatch timers, sleeping threads),
    /// running a pass after each step, so everything fires in time order at its own time,
    /// then runs passes until nothing more is immediately due. On the real clock: runUntilDate.
    void advance(TimeInterval seconds, const std::string& mode = kDefaultRunLoopMode);
    /// For tests: runs passes until no perform, main-queue block or due timer is left (at most
    /// `maxPasses`). Does not move time.
    void drain(int maxPasses = 1000);
    /// For tests: forgets every timer (invalidating it), delayed perform and queued perform of
    /// this loop (a thread waiting for one of those performs is released), so that one test
    /// leaves nothing to the next on the shared main loop. Fd sources stay.
    void removeAllForTesting();

    // --- timers -----------------------------------------------------------------------------
    /// Adds (and retains) a timer in the given modes; its first fire date counts from now.
    void addTimer(const std::shared_ptr<Timer>& timer, const RunLoopModes& modes = {kDefaultRunLoopMode});

    // --- delayed performs -------------------------------------------------------------------
    /// -performSelector:withObject:afterDelay:(inModes:) on this loop. `action` runs on the loop
    /// thread after `delay` seconds (0: on the next pass, never inline) unless cancelled or the
    /// target is gone. A negative or NaN delay counts as 0.
    void performAfterDelay(const Target& target, std::string selector, Object argument,
                           TimeInterval delay, std::function<void()> action,
                           const RunLoopModes& modes = {kDefaultRunLoopMode});
    /// The three cancel forms (+cancelPreviousPerformRequestsWithTarget:(selector:object:)),
    /// acting on this loop's pending delayed performs. They return how many were cancelled.
    std::size_t cancelPreviousPerformRequestsWithTarget(const Target& target);
    std::size_t cancelPreviousPerformRequestsWithTarget(const Target& target, std::string_view selector);
    std::size_t cancelPreviousPerformRequestsWithTarget(const Target& target, std::string_view selector,
                                                        const Object& argument);
    /// Number of pending delayed performs (for tests), optionally of one target.
    std::size_t pendingPerformCount(const Target& target = {}) const;

    // --- performs on a loop thread ----------------------------------------------------------
    /// Queues `fn` for this loop's next pass in `modes` (-performSelector:target:argument:order:modes:
    /// and CFRunLoopPerformBlock). Lower `order` first, then FIFO.
    void performInModes(std::function<void()> fn, const RunLoopModes& modes = {kRunLoopCommonModes},
                        int order = 0);
    /// -performSelector:onThread:withObject:waitUntilDone:. Without waiting: queued for the
    /// next pass (common modes). With waiting: when the caller is this loop's thread, runs
    /// inline at once; else queued and the caller blocks until it has run (or the loop has
    /// been destroyed).
    void performOnThread(std::function<void()> fn, bool waitUntilDone);
    /// performOnThread on the main loop (-performSelectorOnMainThread:withObject:waitUntilDone:).
    static void performOnMainThread(std::function<void()> fn, bool waitUntilDone);

    // --- fd sources -------------------------------------------------------------------------
    /// Watches `fd` for `events` (kFdRead | kFdWrite) in `modes`. The callback runs on the loop
    /// thread. The returned source is owned by the caller; destroying it removes it.
    std::unique_ptr<RunLoopFdSource> addFdSource(int fd, unsigned events, RunLoopFdSource::Callback callback,
                                                 const RunLoopModes& modes = {kDefaultRunLoopMode});

    // --- waking -----------------------------------------------------------------------------
    /// Wakes the loop if it waits (CFRunLoopWakeUp).
    void wakeUp();

    struct Impl;

private:
    friend struct Impl;
    friend class Timer;
    friend bool detail::pumpMainThreadWork();
    explicit RunLoop(bool isMain);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zr::platform
