/*
 * Serves time and timed waits through one installed clock, either the system's or one moved by
 * hand. On the virtual clock, timed waits and callbacks become entries ordered by deadline;
 * advanceTo takes them one at a time, moves time to each, fires it with the clock's lock released,
 * and then waits until the work it woke has settled. Settling rests on a process-wide set of woken
 * threads: a wake-up entry adds the thread, and its next wait or its exit removes it. A waiting
 * thread must therefore schedule its wake-up before it counts as parked.
 */
#include "platform/Clock.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/TimeInternal.h"
#include "platform/Thread.h"
#include "platform/NoDestructor.h"

namespace zr::platform {

MonoNanos nanosFromSeconds(TimeInterval seconds) {
    if (std::isnan(seconds) || seconds < 0) return -1;
    const double ns = seconds * 1e9;
    // Stays a little below the int64 maximum of about 9.223e18, because converting a double that
    // does not fit is undefined. 1.5 s gives 1'500'000'000.
    if (ns >= 9.2e18) return kForever;
    return static_cast<MonoNanos>(ns);  // truncation, as t x 10^9 converted to an integer
}

TimeInterval secondsFromNanos(MonoNanos nanos) { return static_cast<double>(nanos) / 1e9; }

namespace detail {

MonoNanos realMonotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<MonoNanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace {

// One process-wide settle mutex guards the parking set and is the mutex of the settle
// condition variable. Leaked on purpose: detached threads may use it during exit.
struct SettleState {
    std::mutex m;
    std::condition_variable cv;
    // A multiset, since several entries may wake one thread before it waits again; parking erases
    // all of its marks at once.
    std::unordered_multiset<std::thread::id> woken;  // guarded by m
    // Counts pokes so that settleWait can tell whether one arrived while it did not hold m.
    std::uint64_t pokes = 0;                          // guarded by m
    // Fast paths for the common case of nobody settling (every real-clock run):
    std::atomic<int> waiters{0};      // threads inside settleWait
    std::atomic<int> wokenCount{0};   // size of `woken`
};

SettleState& settle() {
    static NoDestructor<SettleState> s;
    return *s;
}

// Its thread_local instance is destroyed when the thread ends, which clears the mark of a woken
// thread that finishes without waiting again. Without it, settleWait would run to its time limit.
struct ThreadExitGuard {
    ~ThreadExitGuard() { noteThreadParked(); }
};

void ensureExitGuard() {
    thread_local ThreadExitGuard guard;
    (void)guard;
}

}  // namespace

void pokeSettle() {
    auto& s = settle();
    if (s.waiters.load() == 0) return;  // a waiter that comes later checks its predicate first
    // Taking the mutex keeps a poke from falling between a waiter's predicate test and its wait,
    // where the notification would be lost.
    std::lock_guard g(s.m);
    ++s.pokes;
    s.cv.notify_all();
}

void noteThreadWoken(std::thread::id thread) {
    auto& s = settle();
    std::lock_guard g(s.m);
    s.woken.insert(thread);
    s.wokenCount.fetch_add(1);
}

void noteThreadParked() {
    auto& s = settle();
    // A thread marked woken was marked before it was woken, so it sees the count.
    if (s.wokenCount.load() == 0) return;
    std::lock_guard g(s.m);
    if (const auto n = s.woken.erase(std::this_thread::get_id()); n > 0) {
        // Lowered by the number of marks erased, so the counter keeps matching the size of the
        // set.
        s.wokenCount.fetch_sub(static_cast<int>(n));
        s.cv.notify_all();
    }
}

bool isThreadWoken(std::thread::id thread) {
    auto& s = settle();
    std::lock_guard g(s.m);
    return s.woken.count(thread) > 0;
}

// For predicates run by settleWait, which already holds the settle mutex; isThreadWoken would lock
// it a second time and deadlock.
bool isThreadWokenLocked(std::thread::id thread) { return settle().woken.count(thread) > 0; }

// Tests the predicate under the settle mutex, lets the main thread do its queued work, then sleeps
// until notified. An empty predicate means there is nothing to wait for. False means the real-time
// limit ran out, and the caller carries on.
bool settleWait(const SettledPredicate& settled, const char* what) {
    if (!settled) return true;
    auto& s = settle();
    // Raised before the first predicate test: a pokeSettle that still reads zero came earlier, so
    // that test sees what it announced.
    s.waiters.fetch_add(1);
    struct Leave {
        SettleState& s;
        ~Leave() { s.waiters.fetch_sub(1); }
    } leave{s};
    const MonoNanos limit = realMonotonicNanos() + nanosFromSeconds(Clock::kSettleLimitSeconds);
    const bool onMain = Thread::isMainThread();
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard g(s.m);
            if (settled()) return true;
            seen = s.pokes;
        }
        // Runs without the settle mutex, because the work may itself park, wake or poke and so
        // need it. After any work the predicate is tested afresh.
        if (onMain && pumpMainThreadWork()) continue;
        std::unique_lock lk(s.m);
        if (settled()) return true;
        if (onMain && s.pokes != seen) continue;  // main-thread work may have come meanwhile
        const MonoNanos left = limit - realMonotonicNanos();
        if (left <= 0) {
            std::fprintf(stderr,
                         "VirtualClock: %s did not settle within %.1f s of real time "
                         "(is it waiting for the thread that advances the clock?)\n",
                         what, Clock::kSettleLimitSeconds);
            return false;
        }
        // Bounded slices so that work queued for the main thread is picked up even when its
        // producer cannot poke us.
        s.cv.wait_for(lk, std::chrono::nanoseconds(std::min<MonoNanos>(left, 20'000'000)));
    }
}

// To be called just before a thread blocks: it tells a settling advance that this thread has
// finished what it was woken for.
void noteIdleWait() {
    ensureExitGuard();
    noteThreadParked();
}

// Waits in real time whichever clock is installed. True can also mean a spurious wakeup, so
// callers must test their own condition again.
bool parkedWaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double realSeconds) {
    noteIdleWait();
    return cv.wait_for(lock, std::chrono::duration<double>(realSeconds)) == std::cv_status::no_timeout;
}

ClockEntryId scheduleSettling(Clock& clock, MonoNanos deadline, SettlingFire fire);

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Installation

namespace {

struct Installed {
    std::mutex m;
    std::vector<std::shared_ptr<Clock>> keep;  // every clock ever installed, kept until exit
    std::shared_ptr<Clock> current;
    std::shared_ptr<Clock> real;
};

// Allocated once and never freed, so threads still running during exit can go on using it.
Installed& installed() {
    static Installed* i = [] {
        auto* p = new Installed;
        p->real = std::make_shared<RealClock>();
        p->current = p->real;
        p->keep.push_back(p->real);
        return p;
    }();
    return *i;
}

// A bare pointer, so that Clock::current() needs no mutex. What it points to stays alive through
// Installed::keep.
std::atomic<Clock*>& currentClockPtr() {
    static std::atomic<Clock*> p{installed().real.get()};
    return p;
}

}  // namespace

Clock& Clock::current() { return *currentClockPtr().load(std::memory_order_acquire); }

std::shared_ptr<Clock> Clock::real() { return installed().real; }

std::shared_ptr<Clock> Clock::install(std::shared_ptr<Clock> clock) {
    auto& in = installed();
    std::lock_guard g(in.m);
    if (!clock) clock = in.real;
    auto previous = in.current;
    in.current = clock;
    in.keep.push_back(clock);
    // Published after the clock is in `keep`; the release store pairs with the acquire load in
    // current(), so a reader sees a fully built clock.
    currentClockPtr().store(clock.get(), std::memory_order_release);
    detail::pokeSettle();
    return previous;
}

// ---------------------------------------------------------------------------------------------
// Real clock

MonoNanos RealClock::now() const { return detail::realMonotonicNanos(); }

Date RealClock::wallNow() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Date::fromUnix(static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9);
}

void RealClock::sleepFor(TimeInterval seconds) {
    const MonoNanos n = nanosFromSeconds(seconds);
    if (n <= 0) return;
    detail::beforeBlockingWait();
    timespec ts{static_cast<time_t>(n / 1'000'000'000), static_cast<long>(n % 1'000'000'000)};
    // An interrupted nanosleep writes the time left back into ts, so each retry sleeps only the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void RealClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonoNanos deadline) {
    detail::beforeBlockingWait();
    if (deadline == kForever) {
        cv.wait(lock);
        return;
    }
    // libstdc++'s steady_clock is CLOCK_MONOTONIC, the scale of now().
    cv.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
}

ClockEntryId RealClock::schedule(MonoNanos deadline, std::function<void()> fire) {
    return detail::reactorSchedule(deadline, std::move(fire));
}

bool RealClock::cancelScheduled(ClockEntryId id) { return detail::reactorCancel(id); }

// ---------------------------------------------------------------------------------------------
// Virtual clock

namespace {
constexpr MonoNanos kVirtualStart = 1000LL * 1'000'000'000;
}

// Held by the virtual clock. `now` is written with m held but is atomic, so now() can read it
// without locking.
struct VirtualClock::State {
    struct Entry {
        ClockEntryId id;
        detail::SettlingFire fire;
    };
    mutable std::mutex m;
    mutable std::condition_variable cv;  // sleeper count and firing completion
    std::atomic<MonoNanos> now{kVirtualStart};
    // guarded by m:
    Date wallStart;
    MonoNanos wallStartMono = kVirtualStart;
    // The id completes the key: ids only grow, so entries with equal deadlines fire in the order
    // they were scheduled.
    std::map<std::pair<MonoNanos, ClockEntryId>, Entry> entries;
    // Gives the deadline for an id, which cancelScheduled needs to rebuild the key into `entries`.
    // Both maps must change together.
    std::unordered_map<ClockEntryId, MonoNanos> deadlines;
    ClockEntryId nextId = 1;
    // Entries whose callback is running, with the thread running it; cancelScheduled uses the
    // thread to recognise a call from inside the callback.
    std::unordered_map<ClockEntryId, std::thread::id> firing;
    std::size_t sleepers = 0;
    std::thread::id driver;
};

VirtualClock::VirtualClock(Date wallStart) : state_(std::make_shared<State>()) {
    state_->wallStart = wallStart;
    state_->driver = std::this_thread::get_id();
}

VirtualClock::~VirtualClock() = default;

std::shared_ptr<VirtualClock> VirtualClock::installNew(Date wallStart) {
    auto c = std::make_shared<VirtualClock>(wallStart);
    Clock::install(c);
    return c;
}

MonoNanos VirtualClock::now() const { return state_->now.load(std::memory_order_acquire); }

Date VirtualClock::wallNow() const {
    std::lock_guard g(state_->m);
    // Wall time is the last set date plus the monotonic time since: set at 1000 s and read at 1010
    // s, it is ten seconds later.
    return Date{state_->wallStart.secondsSinceReferenceDate +
                secondsFromNanos(state_->now.load() - state_->wallStartMono)};
}

void VirtualClock::setWallNow(Date date) {
    std::lock_guard g(state_->m);
    state_->wallStart = date;
    state_->wallStartMono = state_->now.load();
}

bool VirtualClock::isDriverThread() const { return std::this_thread::get_id() == state_->driver; }

ClockEntryId VirtualClock::schedule(MonoNanos deadline, std::function<void()> fire) {
    return detail::scheduleSettling(*this, deadline, [f = std::move(fire)]() -> detail::SettledPredicate {
        // An empty predicate tells advanceTo to move on as soon as the callback returns.
        f();
        return {};
    });
}

namespace detail {
ClockEntryId scheduleSettling(Clock& clock, MonoNanos deadline, SettlingFire fire) {
    if (!clock.isVirtual()) {
        // Real time does not wait for anyone, so the settling predicate is dropped.
        return clock.schedule(deadline, [f = std::move(fire)] { (void)f(); });
    }
    // The cast relies on VirtualClock being the one clock whose isVirtual() is true.
    auto& vc = static_cast<VirtualClock&>(clock);
    return vc.scheduleSettlingImpl(deadline, std::move(fire));
}
}  // namespace detail

ClockEntryId VirtualClock::scheduleSettlingImpl(MonoNanos deadline, std::function<std::function<bool()>()> fire) {
    auto& s = *state_;
    std::lock_guard g(s.m);
    const ClockEntryId id = s.nextId++;
    s.entries.emplace(std::make_pair(deadline, id), State::Entry{id, std::move(fire)});
    s.deadlines.emplace(id, deadline);
    return id;
}

bool VirtualClock::cancelScheduled(ClockEntryId id) {
    auto& s = *state_;
    std::unique_lock lk(s.m);
    auto it = s.deadlines.find(id);
    if (it != s.deadlines.end()) {
        s.entries.erase(std::make_pair(it->second, id));
        s.deadlines.erase(it);
        return true;
    }
    // No longer pending: it has fired, is firing or never existed. Waiting releases m, which the
    // advancing thread needs to mark the call finished.
    for (;;) {
        auto f = s.firing.find(id);
        if (f == s.firing.end() || f->second == std::this_thread::get_id()) return false;
        s.cv.wait(lk);
    }
}

MonoNanos VirtualClock::nextDeadline() const {
    std::lock_guard g(state_->m);
    return state_->entries.empty() ? kForever : state_->entries.begin()->first.first;
}

void VirtualClock::advance(TimeInterval seconds) {
    const MonoNanos n = nanosFromSeconds(seconds);
    if (n <= 0) {
        // Zero, negative and NaN leave time where it is but still fire entries already due.
        advanceTo(now());
        return;
    }
    const MonoNanos cur = now();
    // Compared by subtraction because cur + n could overflow. The cap just below kForever keeps
    // entries set to kForever from firing.
    advanceTo(n >= kForever - cur ? kForever - 1 : cur + n);
}

// Looks up the earliest entry afresh in each round, so entries added by callbacks or woken threads
// join the same sweep. With entries at 1001 s and 1002 s and a target of 1003 s, now takes those
// three values in turn.
void VirtualClock::advanceTo(MonoNanos target) {
    auto& s = *state_;
    for (;;) {
        std::unique_lock lk(s.m);
        if (s.entries.empty() || s.entries.begin()->first.first > target) {
            if (target > s.now.load()) s.now.store(target, std::memory_order_release);
            return;
        }
        auto node = s.entries.extract(s.entries.begin());
        const MonoNanos deadline = node.key().first;
        State::Entry entry = std::move(node.mapped());
        s.deadlines.erase(entry.id);
        // An entry scheduled for a time already past fires at the current time, so the clock does
        // not go back.
        if (deadline > s.now.load()) s.now.store(deadline, std::memory_order_release);
        // Done under the same lock that removed the entry from `deadlines`, so cancelScheduled
        // finds it either pending or firing, with no gap between.
        s.firing.emplace(entry.id, std::this_thread::get_id());
        // Callbacks may schedule or cancel entries, which lock m, so it must be free while they
        // run.
        lk.unlock();
        detail::SettledPredicate settled = entry.fire ? entry.fire() : detail::SettledPredicate{};
        lk.lock();
        s.firing.erase(entry.id);
        s.cv.notify_all();
        lk.unlock();
        entry.fire = nullptr;  // release captures before settling
        if (settled) detail::settleWait(settled, "a scheduled event");
    }
}

void VirtualClock::sleepFor(TimeInterval seconds) {
    const MonoNanos n = nanosFromSeconds(seconds);
    if (n <= 0) return;
    detail::beforeBlockingWait();
    const MonoNanos cur = now();
    const MonoNanos deadline = n >= kForever - cur ? kForever - 1 : cur + n;
    if (isDriverThread()) {
        advanceTo(deadline);
        return;
    }
    auto& s = *state_;
    std::mutex m;
    std::condition_variable cv;
    bool counted = false;
    std::unique_lock lk(m);
    // timedWait may return early on a spurious wakeup; each further round schedules a new wake-up
    // for the same deadline.
    while (now() < deadline) {
        timedWait(lk, cv, deadline, [&] {
            // Counted as sleeping once its wake-up is scheduled, so that a test that waits for
            // sleepers and then advances always finds the deadline.
            if (counted) return;
            counted = true;
            std::lock_guard g(s.m);
            ++s.sleepers;
            s.cv.notify_all();
        });
    }
    lk.unlock();
    // Stays false when time had already reached the deadline before the first wait, and then there
    // is no count to take back.
    if (counted) {
        std::lock_guard g(s.m);
        --s.sleepers;
        s.cv.notify_all();
    }
}

void VirtualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonoNanos deadline) {
    detail::ensureExitGuard();
    detail::beforeBlockingWait();
    if (deadline == kForever) {
        detail::noteThreadParked();
        cv.wait(lock);
        return;
    }
    if (now() >= deadline) return;
    if (isDriverThread()) {
        detail::noteThreadParked();
        const double remaining = std::min(secondsFromNanos(deadline - now()), kDriverWaitLimitSeconds);
        // A notification ends the wait without moving time; only a timeout leads to the advance
        // below.
        if (cv.wait_for(lock, std::chrono::duration<double>(remaining)) == std::cv_status::no_timeout) return;
        // Released because callbacks fired by the advance may need the caller's mutex, as the
        // wake-up entry of another thread waiting with it does.
        lock.unlock();
        advanceTo(deadline);
        lock.lock();
        return;
    }
    timedWait(lock, cv, deadline, [] {});
}

// Schedules an entry that wakes this thread, reports it through onScheduled, marks the thread
// parked and waits once. The caller's lock is held from scheduling until the wait releases it, so
// the entry cannot notify too early.
void VirtualClock::timedWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonoNanos deadline,
                             const std::function<void()>& onScheduled) {
    detail::ensureExitGuard();
    const auto self = std::this_thread::get_id();
    std::mutex* mtx = lock.mutex();
    const ClockEntryId id = scheduleSettlingImpl(deadline, [self, mtx, &cv]() -> detail::SettledPredicate {
        {
            // Under the waiter's mutex: the waiter has noted itself parked and waits, so the
            // woken mark cannot be erased by that same parking.
            std::lock_guard g(*mtx);
            // Marked before the notification, so the advancing thread cannot take this thread for
            // settled before it has run.
            detail::noteThreadWoken(self);
            cv.notify_all();
        }
        return [self] { return !detail::isThreadWokenLocked(self); };
    });
    onScheduled();
    // Parked only once the wake-up entry exists, so an advance that waits for this thread
    // sees its next deadline.
    detail::noteThreadParked();
    cv.wait(lock);
    // The firing callback locks this same mutex and cancelScheduled may wait for that callback, so
    // keeping the lock would deadlock. Once the cancel returns, the callback no longer uses cv or
    // the mutex, and the caller may destroy them.
    lock.unlock();
    cancelScheduled(id);
    lock.lock();
}

std::size_t VirtualClock::sleepingThreads() const {
    std::lock_guard g(state_->m);
    return state_->sleepers;
}

bool VirtualClock::waitForSleepingThreads(std::size_t count, double realTimeoutSeconds) const {
    std::unique_lock lk(state_->m);
    // Woken by sleepFor, which notifies this condition variable whenever the sleeper count
    // changes.
    return state_->cv.wait_for(lk, std::chrono::duration<double>(realTimeoutSeconds),
                               [&] { return state_->sleepers >= count; });
}

// ---------------------------------------------------------------------------------------------

ScopedVirtualClock::ScopedVirtualClock(Date wallStart)
    : clock_(std::make_shared<VirtualClock>(wallStart)), previous_(Clock::install(clock_)) {}

// Puts back the clock found at construction, so nested scopes must end in reverse order.
ScopedVirtualClock::~ScopedVirtualClock() { Clock::install(previous_); }

}  // namespace zr::platform
