// Internal glue between the clock, the run loops and the dispatch layer. Not for use outside
// src/platform.
//
// Settling on a virtual clock: when VirtualClock::advanceTo fires an entry, the entry may
// return a "settled" predicate; advanceTo then waits (real wait on one global condition
// variable, bounded by Clock::kSettleLimitSeconds) until the predicate holds, before it moves
// time further. While it waits on the main thread it keeps serving the main run loop's
// perform queue and the main dispatch queue, so work that needs the main thread cannot
// deadlock the test. Anything a predicate reads must be an atomic, or guarded by the settle
// mutex; everything that can make a predicate true calls pokeSettle() afterwards.
#pragma once

#include <functional>
#include <thread>

#include "platform/Clock.h"

namespace zr::platform::detail {

using SettledPredicate = std::function<bool()>;
/// A scheduled entry whose firing may need settling (see above). On the real clock the
/// predicate is ignored.
using SettlingFire = std::function<SettledPredicate()>;
ClockEntryId scheduleSettling(Clock& clock, MonoNanos deadline, SettlingFire fire);

/// Wakes settle waiters to re-evaluate their predicates.
void pokeSettle();
/// Waits until `settled()` holds (see above). Returns false when the limit was hit.
bool settleWait(const SettledPredicate& settled, const char* what);

/// Parking: a thread that a virtual-clock entry woke counts as running until it blocks again
/// in a platform wait (notes itself parked) or ends.
void noteThreadWoken(std::thread::id thread);
void noteThreadParked();
bool isThreadWoken(std::thread::id thread);
/// The same, for settle predicates (called with the settle mutex held).
bool isThreadWokenLocked(std::thread::id thread);

/// Parked wait with a real-time limit, for infrastructure threads (pool idle timeout).
/// Returns false on timeout.
bool parkedWaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double realSeconds);
/// The same bookkeeping for an infrastructure thread that waits some other way (a pool worker
/// waiting on the reactor's descriptors): call it right before the wait.
void noteIdleWait();

/// Implemented by RunLoop.cpp: when called on the main thread, runs the main loop's queued
/// performs and the main dispatch queue's blocks present now (no timers). Returns whether it
/// ran anything.
bool pumpMainThreadWork();

/// Implemented by Dispatch.cpp: runs the main dispatch queue's blocks present now (main thread
/// only). Returns whether it ran anything; `hasMainQueueWork` tells whether any is pending.
bool drainMainDispatchQueue();
bool hasMainQueueWork();

/// Implemented by RunLoop.cpp: wakes the main run loop (for main-queue submissions).
void wakeMainRunLoop();

/// Implemented by Dispatch.cpp (the reactor): real-clock scheduled entries.
ClockEntryId reactorSchedule(MonoNanos deadline, std::function<void()> fire);
bool reactorCancel(ClockEntryId id);

/// Implemented by Dispatch.cpp: called by the clocks' waits and sleeps before the calling
/// thread blocks; a pool worker hands the job it meant to run next to another thread.
void beforeBlockingWait();

/// Monotonic real time in nanoseconds (CLOCK_MONOTONIC), whatever clock is installed.
MonoNanos realMonotonicNanos();

}  // namespace zr::platform::detail
