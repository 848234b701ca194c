/*
 * Implements timers and a per-thread event loop that runs callbacks on its owning thread. A pass
 * runs queued performs, on the main loop then the main dispatch queue, next due timers and delayed
 * performs, and last the callbacks of ready descriptors; between passes the thread sleeps in
 * epoll_wait. Other threads add work under the mutex m and then write to an eventfd in the same
 * epoll set, which ends the sleep. Callbacks run without m, so they may add or cancel work or run
 * the loop again. With a virtual clock, time moves through advance() or a wake-up entry scheduled
 * on that clock, not through the epoll timeout.
 */
#include "platform/RunLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/Reactor.h"
#include "platform/Thread.h"
#include "platform/TimeInternal.h"
#include "platform/NoDestructor.h"

namespace zr::platform {

// ---------------------------------------------------------------------------------------------
// Timer

struct Timer::State {
    // Goes from true to false once, through the exchange in invalidate(), so one caller alone does
    // the removal.
    std::atomic<bool> valid{true};
    // Atomic because setFireDate() may run on another thread while the loop computes its next
    // deadline. kForever means not due.
    std::atomic<MonoNanos> fireDate{kForever};
    TimeInterval interval = 0;
    bool repeats = false;
    Callback callback;                // called on the loop thread (or by fire())
    std::mutex m;                     // guards loop
    std::weak_ptr<RunLoop> loop;      // the loop it was added to
};

Timer::Timer(std::shared_ptr<State> s) : s_(std::move(s)) {}
Timer::~Timer() = default;

// Builds the timer without registering it; it fires on a loop after addTimer(), or by hand through
// fire().
std::shared_ptr<Timer> Timer::create(TimeInterval interval, bool repeats, Callback callback) {
    auto s = std::make_shared<State>();
    // Written as a negation so that NaN is replaced too, along with zero and negative values.
    if (!(interval > 0)) interval = 0.0001;
    s->interval = interval;
    s->repeats = repeats;
    s->callback = std::move(callback);
    // Made on the main thread, it counts from the main loop's time, where it will be added.
    const MonoNanos now = RunLoop::isMainThread() ? RunLoop::main().time() : Clock::current().now();
    const MonoNanos n = nanosFromSeconds(interval);
    // Compares before adding, so a huge interval gives kForever instead of overflowing the sum.
    s->fireDate = n >= kForever - now ? kForever : now + n;
    return std::shared_ptr<Timer>(new Timer(std::move(s)));
}

// Registers with the calling thread's loop, so the timer fires when that same thread runs its
// loop.
std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats, Callback callback) {
    auto t = create(interval, repeats, std::move(callback));
    RunLoop::current().addTimer(t);
    return t;
}

bool Timer::isValid() const { return s_->valid.load(); }
TimeInterval Timer::timeInterval() const { return s_->repeats ? s_->interval : 0; }
bool Timer::repeats() const { return s_->repeats; }
MonoNanos Timer::fireDate() const { return s_->fireDate.load(); }

// Runs the callback on the calling thread, whatever the fire date. A repeating timer keeps its
// schedule, since fireDate is not touched; a one-shot timer is used up. invalidate() comes last
// because it may drop the loop's reference to the timer.
void Timer::fire() {
    if (!isValid()) return;
    if (s_->callback) s_->callback(*this);
    if (!s_->repeats) invalidate();
}

// ---------------------------------------------------------------------------------------------
// Run loop internals

namespace {

// Rendezvous between performOnThread() and the loop. Both sides share ownership, so it outlives
// whichever finishes first.
struct PerformWaiter {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;  // guarded by m
};

// Marks the perform as finished; null means nobody waits. Setting done under the waiter's mutex
// closes the gap between its test of done and its sleep, where a notification would be lost.
void finishWaiter(const std::shared_ptr<PerformWaiter>& w) {
    if (!w) return;
    std::lock_guard g(w->m);
    w->done = true;
    w->cv.notify_all();
}

// State of one descriptor source, shared by the loop's table and the FdSourceImpl handle. enabled
// and valid are atomic because the handle changes them from other threads without taking the
// loop's m.
struct FdShared {
    int fd;
    std::atomic<unsigned> enabled;
    std::atomic<bool> valid{true};
    std::mutex callMutex;  // held by the loop thread while the callback runs
    RunLoopFdSource::Callback callback;
    RunLoopModes modes;
    FdShared(int f, unsigned e, RunLoopFdSource::Callback cb, RunLoopModes m)
        : fd(f), enabled(e), callback(std::move(cb)), modes(std::move(m)) {}
};

}  // namespace

struct RunLoop::Impl {
    struct TimerReg {
        std::shared_ptr<Timer> timer;
        RunLoopModes modes;
        std::uint64_t seq;  // orders timers and performs due at the same time
    };
    // One performAfterDelay() request. target, selector and argument are kept for matching on
    // cancellation; seq identifies the entry when runDelayed() looks it up again.
    struct Delayed {
        std::uint64_t seq;
        Target target;
        std::string selector;
        Object argument;
        MonoNanos fireAt;
        std::function<void()> action;
        RunLoopModes modes;
    };
    // One queued function. Lower order runs first, then lower seq; waiter is null unless a
    // performOnThread() caller is blocked on it.
    struct Queued {
        std::uint64_t seq;
        int order;
        std::function<void()> fn;
        RunLoopModes modes;
        std::shared_ptr<PerformWaiter> waiter;
    };
    // The sources sharing one descriptor number. mask is what epoll currently has registered for
    // it. refused is set once epoll rejects the descriptor, which from then on counts as always
    // ready until the entry is erased.
    struct FdState {
        std::vector<std::shared_ptr<FdShared>> sources;
        std::uint32_t mask = 0;
        bool refused = false;
    };

    RunLoop* owner = nullptr;
    bool isMain = false;
    std::thread::id thread;  // the owning thread (not used for the main loop)
    int epfd = -1;
    int wakefd = -1;
    // A count, not a flag: run() and runUntilDate() take off one request when they stop, so with
    // nested runs one stop() ends one of them.
    std::atomic<int> stopRequests{0};
    std::atomic<MonoNanos> heldAt{kForever};  // see holdTimeAt
    std::mutex parkMutex;  // see waitForWork
    // The virtual-clock wake-up entry of a waiting loop (loop thread only):
    ClockEntryId wakeEntry = 0;
    // The clock that holds wakeEntry. It is remembered because the installed clock may differ at
    // the next wait, and the entry must be cancelled where it was made.
    VirtualClock* wakeClock = nullptr;
    MonoNanos wakeDeadline = kForever;
    // Set by the entry's callback. Shared with that callback, so the flag stays valid after
    // dropWakeEntry() has let go of it.
    std::shared_ptr<std::atomic<bool>> wakeFired;

    mutable std::mutex m;
    // guarded by m:
    std::set<std::string> commonModes{kDefaultRunLoopMode, kEventTrackingRunLoopMode};
    std::vector<TimerReg> timers;
    std::vector<Delayed> delayed;
    std::vector<Queued> performs;
    std::unordered_map<int, FdState> fds;
    // Shared by timers, delayed performs and queued performs, so entries of different kinds due at
    // the same time still have a defined order.
    std::uint64_t nextSeq = 1;
    std::vector<std::string> modeStack;  // loop thread only, but read by currentMode()

    // Whether an entry registered for `modes` takes part in `mode`. kRunLoopCommonModes is
    // resolved here at every test: an entry with just that mode runs in event tracking, which is
    // in commonModes from the start, but not in a custom mode until addCommonMode() names it. m
    // held.
    bool inModeLocked(const RunLoopModes& modes, const std::string& mode) const {
        for (const auto& x : modes) {
            if (x == mode) return true;
            if (x == kRunLoopCommonModes && commonModes.count(mode)) return true;
        }
        return false;
    }

    // The main loop asks Thread because it is built by whichever thread first calls mainPtr(), so
    // the recorded id need not be the main thread's.
    bool isLoopThread() const { return isMain ? Thread::isMainThread() : std::this_thread::get_id() == thread; }

    // Ends the current epoll_wait, or the next one if the loop is not waiting yet. The eventfd
    // adds writes up, so several wakes cost one extra turn. The result can be ignored: when the
    // counter is too full to take a write, it is already readable. May be called with m held, as
    // addTimer() does.
    void wake() {
        std::uint64_t one = 1;
        ssize_t r = ::write(wakefd, &one, sizeof one);
        (void)r;
        if (isMain) detail::pokeSettle();
    }

    // Earliest timer / delayed perform in mode (kForever when none). m held.
    MonoNanos nextDeadlineLocked(const std::string& mode) const {
        MonoNanos next = kForever;
        for (const auto& t : timers) {
            if (t.timer->isValid() && inModeLocked(t.modes, mode)) next = std::min(next, t.timer->fireDate());
        }
        for (const auto& d : delayed) {
            if (inModeLocked(d.modes, mode)) next = std::min(next, d.fireAt);
        }
        return next;
    }

    bool hasPerformsLocked(const std::string& mode) const {
        for (const auto& q : performs) {
            if (inModeLocked(q.modes, mode)) return true;
        }
        return false;
    }

    // A descriptor epoll refused cannot wake epoll_wait, so one enabled source on it in this mode
    // must keep the loop from sleeping. m held.
    bool refusedReadyLocked(const std::string& mode) const {
        for (const auto& [fd, st] : fds) {
            if (!st.refused) continue;
            for (const auto& s : st.sources) {
                if (s->valid && s->enabled && inModeLocked(s->modes, mode)) return true;
            }
        }
        return false;
    }

    // Work that a pass would do right now. m held.
    bool hasImmediateLocked(const std::string& mode, MonoNanos now) const {
        if (hasPerformsLocked(mode)) return true;
        // The main dispatch queue has no mode: its work counts in whichever mode the main loop
        // runs.
        if (isMain && detail::hasMainQueueWork()) return true;
        if (nextDeadlineLocked(mode) <= now) return true;
        return refusedReadyLocked(mode);
    }

    // Brings epoll's interest in line with the sources of `mode`. m held.
    void syncInterestLocked(const std::string& mode) {
        for (auto it = fds.begin(); it != fds.end();) {
            auto& st = it->second;
            std::erase_if(st.sources, [](const auto& s) { return !s->valid; });
            std::uint32_t want = 0;
            for (const auto& s : st.sources) {
                if (!inModeLocked(s->modes, mode)) continue;
                const unsigned e = s->enabled;
                if (e & kFdRead) want |= EPOLLIN | EPOLLRDHUP;
                if (e & kFdWrite) want |= EPOLLOUT;
            }
            const int fd = it->first;
            // Also run when want is 0, which takes the descriptor out of epoll while its sources
            // stay in the table for another mode.
            if (!st.refused && !detail::setEpollInterest(epfd, fd, st.mask, want)) st.refused = true;
            if (st.sources.empty()) {
                if (!st.refused) detail::setEpollInterest(epfd, fd, st.mask, 0);
                it = fds.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Forgets an invalidated source at once. Its owner may close the descriptor right after
    // invalidating it and a new descriptor may get the same number before the next pass: the
    // old epoll interest must not be taken for the new descriptor's. Takes m.
    void forgetFdSource(const std::shared_ptr<FdShared>& source) {
        std::lock_guard g(m);
        auto it = fds.find(source->fd);
        if (it == fds.end()) return;
        auto& st = it->second;
        std::erase_if(st.sources, [&](const auto& s) { return s == source || !s->valid; });
        // The mask may be wider than the remaining sources need; the next syncInterestLocked()
        // narrows it.
        if (!st.sources.empty()) return;
        if (!st.refused) detail::setEpollInterest(epfd, it->first, st.mask, 0);
        fds.erase(it);
    }

    // One read resets the counter to zero however many wakes were written. It is called from
    // waitForWork() alone, so a wake that arrives during a pass stays pending and the next wait
    // returns at once.
    void drainWakeFd() {
        std::uint64_t v;
        ssize_t r = ::read(wakefd, &v, sizeof v);
        (void)r;
    }

    // One pass (see the header). Loop thread only.
    void pass(const std::string& mode) {
        {
            std::lock_guard g(m);
            // A stack because a callback may run the loop again in another mode; currentMode()
            // then reports the innermost one.
            modeStack.push_back(mode);
        }
        runPerforms(&mode);
        if (isMain) detail::drainMainDispatchQueue();
        runDue(mode);
        runFdSources(mode);
        std::lock_guard g(m);
        modeStack.pop_back();
    }

    // Runs the queued performs of `mode` (all modes when null) present now.
    bool runPerforms(const std::string* mode) {
        std::vector<Queued> batch;
        {
            std::lock_guard g(m);
            // Entries that stay move to the front in their old order; those from split onwards are
            // taken. With a null mode the predicate is false for all, so everything is taken.
            auto split = std::stable_partition(performs.begin(), performs.end(), [&](const Queued& q) {
                return mode && !inModeLocked(q.modes, *mode);
            });
            std::move(split, performs.end(), std::back_inserter(batch));
            performs.erase(split, performs.end());
        }
        // For example (order 0, seq 5), (order -1, seq 7) and (order 0, seq 3) run as seq 7, 3, 5.
        std::stable_sort(batch.begin(), batch.end(), [](const Queued& a, const Queued& b) {
            return a.order != b.order ? a.order < b.order : a.seq < b.seq;
        });
        for (auto& q : batch) {
            if (q.fn) q.fn();
            // Destroys the function and its captures on the loop thread before the waiter is
            // released, so a blocked caller returns after they are gone.
            q.fn = nullptr;
            finishWaiter(q.waiter);
        }
        return !batch.empty();
    }

    // The loop's time (RunLoop::time).
    MonoNanos timeNow() const { return std::min(Clock::current().now(), heldAt.load()); }

    void runDue(const std::string& mode) {
        // Read once for the whole batch: what becomes due while these callbacks run waits for the
        // next pass.
        const MonoNanos now = timeNow();
        struct DueItem {
            MonoNanos at;
            std::uint64_t seq;
            std::shared_ptr<Timer> timer;  // or a delayed perform with this seq
        };
        std::vector<DueItem> due;
        {
            std::lock_guard g(m);
            for (const auto& t : timers) {
                const MonoNanos fd = t.timer->fireDate();
                if (t.timer->isValid() && fd <= now && inModeLocked(t.modes, mode)) due.push_back({fd, t.seq, t.timer});
            }
            for (const auto& d : delayed) {
                if (d.fireAt <= now && inModeLocked(d.modes, mode)) due.push_back({d.fireAt, d.seq, nullptr});
            }
        }
        // By due time, then by registration: a timer at 50 with seq 4 runs after a delayed perform
        // at 50 with seq 2. The list holds only copies of dates and seqs, so both kinds are
        // checked again just before they run.
        std::sort(due.begin(), due.end(),
                  [](const DueItem& a, const DueItem& b) { return a.at != b.at ? a.at < b.at : a.seq < b.seq; });
        for (auto& item : due) {
            if (item.timer) {
                fireTimer(item.timer, now);
            } else {
                runDelayed(item.seq);
            }
        }
    }

    // Fires one timer from runDue()'s list, moving a repeating timer's date before its callback
    // runs, so the callback sees the next date and may replace it.
    void fireTimer(const std::shared_ptr<Timer>& timer, MonoNanos now) {
        auto& s = *timer->s_;
        MonoNanos fd = s.fireDate.load();
        // An earlier callback of the same batch may have invalidated this timer or moved its date.
        if (!s.valid || fd > now) return;
        if (s.repeats) {
            const MonoNanos iv = std::max<MonoNanos>(nanosFromSeconds(s.interval), 1);
            MonoNanos next = fd + iv;
            // Skips missed firings but keeps the original rhythm. With fd 100, iv 30 and now 175,
            // next is first 130, then 175 + 30 - 75 % 30 = 190, which is 100 plus three intervals.
            // The result is always later than now, so a late timer fires once, not once per missed
            // interval.
            if (next <= now) next = now + iv - (now - fd) % iv;
            s.fireDate.compare_exchange_strong(fd, next);  // unless moved meanwhile
        }
        if (s.callback) s.callback(*timer);
        if (!s.repeats) timer->invalidate();
    }

    // Looks the request up again by seq, so one cancelled by an earlier callback of the batch is
    // simply not found. It is erased before the action runs, which therefore no longer counts as
    // pending and can be requested anew.
    void runDelayed(std::uint64_t seq) {
        std::function<void()> action;
        Target target;
        {
            std::lock_guard g(m);
            auto it = std::find_if(delayed.begin(), delayed.end(), [&](const Delayed& d) { return d.seq == seq; });
            if (it == delayed.end()) return;  // cancelled meanwhile
            action = std::move(it->action);
            target = it->target;
            delayed.erase(it);
        }
        std::shared_ptr<const void> keep;  // keeps a weakly held target alive during the call
        if (target.isWeak()) {
            keep = target.lock();
            // A weak target that has gone drops the request silently.
            if (!keep) return;
        }
        if (action) action();
    }

    // Polls without waiting and calls the sources of `mode` whose events are ready. The list is
    // built under m and owns its sources, so a callback may add or remove sources while the list
    // is being worked through.
    void runFdSources(const std::string& mode) {
        std::vector<std::pair<std::shared_ptr<FdShared>, unsigned>> ready;
        {
            std::lock_guard g(m);
            syncInterestLocked(mode);
            epoll_event evs[64];
            // At most 64 descriptors are taken in one poll; the others stay ready for a later one.
            // On failure n is negative and the loop below does nothing, leaving the refused
            // descriptors to be served.
            const int n = epoll_wait(epfd, evs, 64, 0);
            std::unordered_map<int, std::uint32_t> got;
            for (int i = 0; i < n; ++i) {
                // The wake descriptor is skipped, not drained: its pending wake belongs to the
                // next waitForWork().
                if (evs[i].data.fd != wakefd) got[evs[i].data.fd] |= evs[i].events;
            }
            for (auto& [fd, st] : fds) {
                std::uint32_t ev = 0;
                if (st.refused) {
                    ev = EPOLLIN | EPOLLOUT;
                } else if (auto it = got.find(fd); it != got.end()) {
                    ev = it->second;
                } else {
                    continue;
                }
                unsigned events = 0;
                // Hang-up and error count as both readable and writable, so a source enabled for
                // just one direction still hears of them: EPOLLHUP alone reaches a write-only
                // source as kFdWrite.
                if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) events |= kFdRead;
                if (ev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) events |= kFdWrite;
                for (const auto& s : st.sources) {
                    if (!s->valid || !inModeLocked(s->modes, mode)) continue;
                    const unsigned mine = events & s->enabled;
                    if (mine) ready.emplace_back(s, mine);
                }
            }
        }
        for (auto& [s, events] : ready) {
            std::lock_guard g(s->callMutex);  // invalidate() from another thread waits for us
            // Tested again under callMutex, since an earlier callback or another thread may have
            // invalidated or disabled the source after the list was built.
            if (s->valid && (events & s->enabled) && s->callback) s->callback(s->fd, events & s->enabled);
        }
    }

    // Waits until there is work for `mode`, `deadline` (on the installed clock) passes or
    // `realLimit` (real nanoseconds, kForever = none) passes. Loop thread only.
    void waitForWork(const std::string& mode, MonoNanos deadline, MonoNanos realLimit) {
        Clock& clock = Clock::current();
        MonoNanos next;
        {
            std::lock_guard g(m);
            syncInterestLocked(mode);
            // The check and the sleep are not one atomic step. Work added after m is released is
            // not missed, because its wake() leaves the eventfd readable and epoll_wait returns at
            // once.
            if (stopRequests.load() > 0 || hasImmediateLocked(mode, timeNow())) return;
            // A timer due after the held time waits for the hold to move, not for the clock.
            const MonoNanos due = nextDeadlineLocked(mode);
            // With the time held at 100, the clock at 150 and a timer due at 120, the timer is not
            // yet due by timeNow(). Counting its date here would give a timeout of 0 and the loop
            // would spin until the hold moved.
            next = std::min(due > heldAt.load() ? kForever : due, deadline);
        }
        MonoNanos timeout = realLimit;  // nanoseconds of real time, kForever: none
        // On a real clock the epoll timeout covers the next deadline. On a virtual one it stays at
        // realLimit, and reaching `next` is signalled through the wake descriptor instead.
        if (!clock.isVirtual()) {
            if (next != kForever) timeout = std::min(timeout, std::max<MonoNanos>(next - clock.now(), 0));
        } else {
            auto& vc = static_cast<VirtualClock&>(clock);
            // The driver thread gets no entry: it is the one that moves this clock, so it cannot
            // be woken by its own advance while it sleeps here.
            const bool wantEntry = !vc.isDriverThread() && next != kForever;
            // The wake-up entry stays registered across waits for the same deadline, so that an
            // advance on another thread always sees this loop's next deadline.
            if (wakeEntry && (!wantEntry || wakeClock != &vc || wakeDeadline != next || wakeFired->load())) {
                dropWakeEntry();
            }
            // Scheduling the wake-up and noting this thread parked happen under parkMutex, which
            // the wake-up takes too: it cannot mark the thread woken in between, where the
            // parking would erase the mark.
            std::lock_guard pg(parkMutex);
            if (wantEntry && !wakeEntry) {
                const auto self = std::this_thread::get_id();
                const int fd = wakefd;
                std::mutex* pm = &parkMutex;
                auto fired = std::make_shared<std::atomic<bool>>(false);
                wakeFired = fired;
                wakeClock = &vc;
                wakeDeadline = next;
                // When the clock reaches `next`, the callback marks this thread woken and then
                // writes to the wake descriptor. The predicate it returns holds once the thread is
                // no longer marked woken. It captures the descriptor and the address of parkMutex,
                // not the loop, so the entry must be dropped before either goes away.
                wakeEntry = detail::scheduleSettling(vc, next, [self, fd, pm, fired]() -> detail::SettledPredicate {
                    {
                        std::lock_guard g(*pm);
                        fired->store(true);
                        detail::noteThreadWoken(self);
                    }
                    std::uint64_t one = 1;
                    ssize_t r = ::write(fd, &one, sizeof one);
                    (void)r;
                    return [self] { return !detail::isThreadWokenLocked(self); };
                });
            }
            detail::noteThreadParked();
        }
        int ms = -1;
        // Rounds up: 1 ns becomes 1 ms and 1'500'000 ns becomes 2 ms, while 0 stays a plain poll.
        // Rounding down would turn the last fraction of a millisecond into a run of zero timeouts.
        // The cap keeps the value within int.
        if (timeout != kForever) ms = static_cast<int>(std::min<MonoNanos>((timeout + 999'999) / 1'000'000, 1 << 30));
        epoll_event evs[8];
        // Descriptor events merely end the sleep here. They are level-triggered, so the poll in
        // runFdSources() reports them again in the next pass.
        const int n = epoll_wait(epfd, evs, 8, ms);
        for (int i = 0; i < n; ++i) {
            if (evs[i].data.fd == wakefd) drainWakeFd();
        }
    }

    // Loop thread only (and the destructor): forgets the virtual-clock wake-up entry.
    void dropWakeEntry() {
        if (!wakeEntry) return;
        // An entry that has fired has nothing left to cancel and is just forgotten.
        if (!wakeFired->load()) wakeClock->cancelScheduled(wakeEntry);
        wakeEntry = 0;
        wakeClock = nullptr;
        wakeFired = nullptr;
    }

    // Ends a run call: a loop nobody runs must not be waited for by an advance.
    struct RunScope {
        // Runs on every return path of a run call. A nested run drops the outer run's entry as
        // well; the outer one schedules a new entry at its next wait.
        Impl& impl;
        ~RunScope() { impl.dropWakeEntry(); }
    };
};

namespace {

// Created by currentPtr() on first use and released when the thread ends. Timers and descriptor
// sources refer to the loop weakly, so they do not prolong its life.
thread_local std::shared_ptr<RunLoop> tLoop;

// The caller's handle on a descriptor source. Destroying it invalidates the source; the descriptor
// itself is not closed here.
class FdSourceImpl final : public RunLoopFdSource {
public:
    FdSourceImpl(std::weak_ptr<RunLoop> loop, RunLoop::Impl* impl, std::shared_ptr<FdShared> s)
        : loop_(std::move(loop)), impl_(impl), s_(std::move(s)) {}
    ~FdSourceImpl() override { invalidate(); }
    int fd() const override { return s_->fd; }
    // May be called from another thread: it changes the atomic bits and leaves epoll to the loop,
    // which is woken to bring its interest in line. Bits other than read and write are masked out
    // when enabling.
    void setEnabled(unsigned events, bool enabled) override {
        if (enabled) {
            s_->enabled.fetch_or(events & (kFdRead | kFdWrite));
        } else {
            s_->enabled.fetch_and(~events);
        }
        if (auto l = loop_.lock()) l->wakeUp();
    }
    unsigned enabledEvents() const override { return s_->enabled.load(); }
    void invalidate() override {
        // Cleared before the wait on callMutex: runFdSources() tests valid under that mutex, so
        // once the wait is over no callback for this source can start. A caller on another thread
        // must not hold a lock the running callback needs, or both block. Repeated calls return
        // here.
        if (!s_->valid.exchange(false)) return;
        auto l = loop_.lock();
        if (!l) return;
        // From another thread: wait for a callback that is running now (the loop thread may be
        // inside it; then it is this very call and must not wait).
        if (!l->isCurrent()) std::lock_guard g(s_->callMutex);
        impl_->forgetFdSource(s_);
        l->wakeUp();
    }
    bool isValid() const override { return s_->valid.load(); }

private:
    std::weak_ptr<RunLoop> loop_;
    RunLoop::Impl* impl_;  // valid while loop_ can be locked
    std::shared_ptr<FdShared> s_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// RunLoop

RunLoop::RunLoop(bool isMain) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->isMain = isMain;
    impl_->thread = std::this_thread::get_id();
    impl_->epfd = epoll_create1(EPOLL_CLOEXEC);
    impl_->wakefd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->epfd < 0 || impl_->wakefd < 0) {
        std::fprintf(stderr, "RunLoop: cannot create descriptors: %s\n", std::strerror(errno));
        // Without both descriptors the loop could neither sleep nor be woken.
        std::abort();
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = impl_->wakefd;
    epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, impl_->wakefd, &ev);
}

RunLoop::~RunLoop() {
    // Comes first, because the entry's callback uses parkMutex and the wake descriptor, which are
    // about to go.
    impl_->dropWakeEntry();
    std::vector<Impl::Queued> left;
    {
        std::lock_guard g(impl_->m);
        left.swap(impl_->performs);
        impl_->delayed.clear();
        impl_->timers.clear();
    }
    // Releases threads blocked in performOnThread(); their functions have not run.
    for (auto& q : left) finishWaiter(q.waiter);
    ::close(impl_->epfd);
    ::close(impl_->wakefd);
}

// Returns the calling thread's loop, creating it on first use; the main thread gets the main loop
// rather than a thread-local one.
std::shared_ptr<RunLoop> RunLoop::currentPtr() {
    if (Thread::isMainThread()) return mainPtr();
    if (!tLoop) tLoop = std::shared_ptr<RunLoop>(new RunLoop(false));
    return tLoop;
}

std::shared_ptr<RunLoop> RunLoop::mainPtr() {
    static NoDestructor<std::shared_ptr<RunLoop>> p(new RunLoop(true));
    return *p;
}

RunLoop& RunLoop::main() { return *mainPtr(); }
bool RunLoop::isMainThread() { return Thread::isMainThread(); }
bool RunLoop::isMain() const { return impl_->isMain; }
bool RunLoop::isCurrent() const { return impl_->isLoopThread(); }

void RunLoop::addCommonMode(const std::string& mode) {
    std::lock_guard g(impl_->m);
    // Takes effect for entries registered earlier too, since inModeLocked() consults the set at
    // each test.
    impl_->commonModes.insert(mode);
}

std::string RunLoop::currentMode() const {
    std::lock_guard g(impl_->m);
    // Empty when no pass is running, which includes the time the loop sleeps between passes.
    return impl_->modeStack.empty() ? std::string() : impl_->modeStack.back();
}

void RunLoop::wakeUp() { impl_->wake(); }

void RunLoop::stop() {
    // Counted before the wake, so the woken loop finds the request.
    impl_->stopRequests.fetch_add(1);
    impl_->wake();
}

// The pass comes before the test, so a stop() made before run() still lets one pass happen, and a
// callback's stop() takes effect without another wait.
void RunLoop::run() {
    Impl::RunScope scope{*impl_};
    for (;;) {
        impl_->pass(kDefaultRunLoopMode);
        if (impl_->stopRequests.load() > 0) {
            impl_->stopRequests.fetch_sub(1);
            return;
        }
        impl_->waitForWork(kDefaultRunLoopMode, kForever, kForever);
    }
}

// Runs passes until the date or a stop(). On any thread but a virtual clock's driver, a date
// already past still gives one pass. It calls advance() for a virtual clock, and advance() calls
// back here for a real one, so the two do not recurse endlessly.
void RunLoop::runUntilDate(MonoNanos deadline, const std::string& mode) {
    Impl::RunScope scope{*impl_};
    Clock& clock = Clock::current();
    if (clock.isVirtual() && static_cast<VirtualClock&>(clock).isDriverThread()) {
        // Nobody else moves this clock: letting the loop run until a date means moving time.
        if (deadline > clock.now()) advance(secondsFromNanos(deadline - clock.now()), mode);
        return;
    }
    for (;;) {
        impl_->pass(mode);
        if (impl_->stopRequests.load() > 0) {
            impl_->stopRequests.fetch_sub(1);
            return;
        }
        if (clock.now() >= deadline) return;
        impl_->waitForWork(mode, deadline, kForever);
    }
}

MonoNanos RunLoop::time() const { return impl_->timeNow(); }

// Caps what timeNow() returns: held at 100 with the clock at 150, the loop's time is 100 and later
// timers stay pending. This just stores the date; a loop asleep in epoll_wait takes it into
// account after its next wake-up.
void RunLoop::holdTimeAt(MonoNanos date) { impl_->heldAt.store(date); }

void RunLoop::releaseTime() { impl_->heldAt.store(kForever); }

// Waits for work or the deadline, then makes one pass. Returns false at once, without waiting,
// when the mode has nothing to wait for; a timer whose date is kForever does not count. True means
// that a pass was made, not that a callback ran.
bool RunLoop::runMode(const std::string& mode, MonoNanos deadline) {
    Impl::RunScope scope{*impl_};
    Clock& clock = Clock::current();
    {
        std::lock_guard g(impl_->m);
        bool any = impl_->hasPerformsLocked(mode) || impl_->nextDeadlineLocked(mode) != kForever ||
                   (impl_->isMain && detail::hasMainQueueWork());
        for (const auto& [fd, st] : impl_->fds) {
            for (const auto& s : st.sources) any = any || (s->valid && impl_->inModeLocked(s->modes, mode));
        }
        if (!any) return false;
        if (impl_->hasImmediateLocked(mode, impl_->timeNow())) {
            // fall through to the pass below
        } else if (clock.isVirtual() && static_cast<VirtualClock&>(clock).isDriverThread()) {
            const MonoNanos next = std::min(impl_->nextDeadlineLocked(mode), deadline);
            if (next != kForever && next > clock.now()) {
                // m is not recursive, and what the clock starts while advancing may need this
                // loop's lock. It is taken again because the enclosing guard releases it at the
                // end of the block.
                impl_->m.unlock();
                static_cast<VirtualClock&>(clock).advanceTo(next);
                impl_->m.lock();
            }
        }
    }
    if (!(clock.isVirtual() && static_cast<VirtualClock&>(clock).isDriverThread())) {
        impl_->waitForWork(mode, deadline, kForever);
    }
    impl_->pass(mode);
    return true;
}

// The timeout is in real time even under a virtual clock. The condition is tested after each pass
// and once more when time is up, so a zero or negative timeout still gives one pass. With 12 ms
// left and nothing to do, the waits are about 5, 5 and 2 ms.
bool RunLoop::runUntil(const std::function<bool()>& condition, double realTimeoutSeconds, const std::string& mode) {
    Impl::RunScope scope{*impl_};
    const MonoNanos realDeadline = detail::realMonotonicNanos() + nanosFromSeconds(std::max(realTimeoutSeconds, 0.0));
    for (;;) {
        impl_->pass(mode);
        if (condition()) return true;
        const MonoNanos left = realDeadline - detail::realMonotonicNanos();
        if (left <= 0) return condition();
        // Short slices: the condition may be made true by another thread without waking us.
        impl_->waitForWork(mode, kForever, std::min<MonoNanos>(left, 5'000'000));
    }
}

// Makes passes in the default mode while there is work to do right now, without sleeping.
// maxPasses bounds work that keeps requeuing itself; an enabled source on a descriptor epoll
// refused is always ready and uses up all the passes.
void RunLoop::drain(int maxPasses) {
    for (int i = 0; i < maxPasses; ++i) {
        {
            std::lock_guard g(impl_->m);
            if (!impl_->hasImmediateLocked(kDefaultRunLoopMode, impl_->timeNow())) return;
        }
        impl_->pass(kDefaultRunLoopMode);
    }
}

// Empties the timers and performs but keeps descriptor sources and common modes. The lists are
// swapped out first because Timer::invalidate() takes m itself. Blocked performOnThread() callers
// are released without their functions having run.
void RunLoop::removeAllForTesting() {
    std::vector<Impl::TimerReg> timers;
    std::vector<Impl::Delayed> delayed;
    std::vector<Impl::Queued> performs;
    {
        std::lock_guard g(impl_->m);
        timers.swap(impl_->timers);
        delayed.swap(impl_->delayed);
        performs.swap(impl_->performs);
    }
    for (auto& t : timers) t.timer->invalidate();
    for (auto& q : performs) finishWaiter(q.waiter);
}

// Moves a virtual clock forward in steps, stopping at each deadline so that callbacks see the time
// they were due. From 0 to 100 with a repeating timer first due at 40, interval 40, it stops at 40
// and 80, finds 120 beyond the target and finishes at 100. Negative durations count as 0.
void RunLoop::advance(TimeInterval seconds, const std::string& mode) {
    Clock& clock = Clock::current();
    const MonoNanos n = std::max<MonoNanos>(nanosFromSeconds(seconds), 0);
    const MonoNanos now = clock.now();
    const MonoNanos target = n >= kForever - now ? kForever - 1 : now + n;
    if (!clock.isVirtual()) {
        runUntilDate(target, mode);
        return;
    }
    auto& vc = static_cast<VirtualClock&>(clock);
    constexpr int kMaxPassesPerStep = 10000;
    // Makes passes until nothing more is due at the present instant. The limit lets the advance go
    // on when callbacks keep producing work without time moving.
    auto settlePasses = [&] {
        for (int i = 0; i < kMaxPassesPerStep; ++i) {
            impl_->pass(mode);
            std::lock_guard g(impl_->m);
            if (!impl_->hasImmediateLocked(mode, vc.now())) return;
        }
        std::fprintf(stderr, "RunLoop::advance: work keeps coming at one instant; moving on\n");
    };
    for (;;) {
        settlePasses();
        MonoNanos next;
        {
            std::lock_guard g(impl_->m);
            next = impl_->nextDeadlineLocked(mode);
        }
        // Entries scheduled on the clock by others are stops too, since what they start may give
        // this loop work.
        next = std::min(next, vc.nextDeadline());
        if (next > target) break;
        // An overdue deadline, left when settlePasses gave up, must not move the clock backwards.
        vc.advanceTo(std::max(next, vc.now()));
    }
    vc.advanceTo(target);
    settlePasses();
}

// Null and invalidated timers are ignored. The loop's list owns the timer and so keeps it alive
// until it is invalidated, even if the caller drops its reference.
void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const RunLoopModes& modes) {
    if (!timer || !timer->isValid()) return;
    {
        std::lock_guard tg(timer->s_->m);
        // Set before the timer enters the list, so that invalidate() and setFireDate() can find
        // the loop to wake.
        timer->s_->loop = weak_from_this();
    }
    {
        std::lock_guard g(impl_->m);
        for (auto& t : impl_->timers) {
            // Adding a timer again does not make it fire twice: {default} plus {default, tracking}
            // leaves one entry with both modes and its old seq.
            if (t.timer == timer) {  // already here: add the modes
                for (const auto& md : modes) {
                    if (std::find(t.modes.begin(), t.modes.end(), md) == t.modes.end()) t.modes.push_back(md);
                }
                impl_->wake();
                return;
            }
        }
        impl_->timers.push_back({timer, modes, impl_->nextSeq++});
    }
    impl_->wake();
}

// Removes the timer from its loop; may be called from any thread and from the timer's own
// callback. The timer's mutex is released before the loop's m is taken, so the two are not nested
// here. If the list held the last reference, the timer is destroyed when this returns, so callers
// must not touch it afterwards.
void Timer::invalidate() {
    if (!s_->valid.exchange(false)) return;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard g(s_->m);
        loop = s_->loop.lock();
    }
    if (!loop) return;
    std::shared_ptr<Timer> keep;  // released outside the loop's lock
    {
        std::lock_guard g(loop->impl_->m);
        auto& ts = loop->impl_->timers;
        for (auto it = ts.begin(); it != ts.end(); ++it) {
            if (it->timer.get() == this) {
                keep = std::move(it->timer);
                ts.erase(it);
                break;
            }
        }
    }
    loop->wakeUp();
}

void Timer::setFireDate(MonoNanos date) {
    s_->fireDate.store(date);
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard g(s_->m);
        loop = s_->loop.lock();
    }
    // A sleeping loop computed its timeout from the old date and has to compute it again.
    if (loop) loop->wakeUp();
}

// Counts from the loop's own time, so a held time delays the request as well. A delay of zero or
// less does not run the action here but in a later pass.
void RunLoop::performAfterDelay(const Target& target, std::string selector, Object argument, TimeInterval delay,
                                std::function<void()> action, const RunLoopModes& modes) {
    MonoNanos n = nanosFromSeconds(delay);
    if (n < 0) n = 0;
    const MonoNanos now = impl_->timeNow();
    // One less than kForever, so that even an overflowing delay stays a real deadline rather than
    // reading as none.
    const MonoNanos at = n >= kForever - now ? kForever - 1 : now + n;
    {
        std::lock_guard g(impl_->m);
        impl_->delayed.push_back(Impl::Delayed{impl_->nextSeq++, target, std::move(selector), std::move(argument), at,
                                               std::move(action), modes});
    }
    impl_->wake();
}

namespace {
template <class Pred>
std::size_t cancelDelayed(RunLoop::Impl& impl, Pred pred) {
    std::vector<RunLoop::Impl::Delayed> removed;  // destroyed outside the lock
    std::lock_guard g(impl.m);
    auto split = std::stable_partition(impl.delayed.begin(), impl.delayed.end(), [&](const auto& d) { return !pred(d); });
    std::move(split, impl.delayed.end(), std::back_inserter(removed));
    impl.delayed.erase(split, impl.delayed.end());
    return removed.size();
}
}  // namespace

std::size_t RunLoop::cancelPreviousPerformRequestsWithTarget(const Target& target) {
    return cancelDelayed(*impl_, [&](const Impl::Delayed& d) { return d.target == target; });
}

std::size_t RunLoop::cancelPreviousPerformRequestsWithTarget(const Target& target, std::string_view selector) {
    return cancelDelayed(*impl_,
                         [&](const Impl::Delayed& d) { return d.target == target && d.selector == selector; });
}

std::size_t RunLoop::cancelPreviousPerformRequestsWithTarget(const Target& target, std::string_view selector,
                                                             const Object& argument) {
    return cancelDelayed(*impl_, [&](const Impl::Delayed& d) {
        return d.target == target && d.selector == selector && d.argument == argument;
    });
}

std::size_t RunLoop::pendingPerformCount(const Target& target) const {
    std::lock_guard g(impl_->m);
    // A null target counts the requests of all targets.
    if (target.isNull()) return impl_->delayed.size();
    return static_cast<std::size_t>(std::count_if(impl_->delayed.begin(), impl_->delayed.end(),
                                                  [&](const Impl::Delayed& d) { return d.target == target; }));
}

// Queues fn even when called on the loop's own thread, so it runs in a pass of one of the modes,
// not before this returns.
void RunLoop::performInModes(std::function<void()> fn, const RunLoopModes& modes, int order) {
    {
        std::lock_guard g(impl_->m);
        impl_->performs.push_back(Impl::Queued{impl_->nextSeq++, order, std::move(fn), modes, nullptr});
    }
    impl_->wake();
}

// Queues fn for the common modes and, if asked, blocks until it has run. The wait also ends
// without fn having run if the loop is destroyed or cleared by removeAllForTesting().
void RunLoop::performOnThread(std::function<void()> fn, bool waitUntilDone) {
    // Waiting here would block the one thread that can run fn, so it is called directly, ahead of
    // anything already queued.
    if (waitUntilDone && isCurrent()) {
        if (fn) fn();
        return;
    }
    std::shared_ptr<PerformWaiter> w = waitUntilDone ? std::make_shared<PerformWaiter>() : nullptr;
    {
        std::lock_guard g(impl_->m);
        impl_->performs.push_back(Impl::Queued{impl_->nextSeq++, 0, std::move(fn), {kRunLoopCommonModes}, w});
    }
    impl_->wake();
    if (!w) return;
    // done is tested under the mutex finishWaiter() sets it under, and tested again after each
    // return of the wait, which may come early.
    std::unique_lock lk(w->m);
    while (!w->done) Clock::current().waitUntil(lk, w->cv, kForever);
}

void RunLoop::performOnMainThread(std::function<void()> fn, bool waitUntilDone) {
    main().performOnThread(std::move(fn), waitUntilDone);
}

// The returned handle must be kept: its destructor ends the source. The descriptor stays the
// caller's to close, after invalidating the source. epoll is not touched here; the woken loop
// registers the descriptor in its next sync.
std::unique_ptr<RunLoopFdSource> RunLoop::addFdSource(int fd, unsigned events, RunLoopFdSource::Callback callback,
                                                      const RunLoopModes& modes) {
    auto shared = std::make_shared<FdShared>(fd, events & (kFdRead | kFdWrite), std::move(callback), modes);
    {
        std::lock_guard g(impl_->m);
        impl_->fds[fd].sources.push_back(shared);
    }
    impl_->wake();
    return std::make_unique<FdSourceImpl>(weak_from_this(), impl_.get(), shared);
}

namespace detail {

// Runs queued performs of all modes and the main dispatch queue, but no timers, delayed performs
// or descriptor callbacks. Off the main thread it does nothing and returns false.
bool pumpMainThreadWork() {
    if (!Thread::isMainThread()) return false;
    auto& impl = *RunLoop::main().impl_;
    const bool a = impl.runPerforms(nullptr);
    // Kept apart from the first call so that the queue is drained even when performs already ran;
    // a combined || would skip it.
    const bool b = drainMainDispatchQueue();
    return a || b;
}

void wakeMainRunLoop() { RunLoop::main().wakeUp(); }

}  // namespace detail

}  // namespace zr::platform
