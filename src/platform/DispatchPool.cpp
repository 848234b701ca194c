// The worker pool behind the global queues and the serial queues' drains.
#include "platform/DispatchInternal.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/NoDestructor.h"
#include "platform/Reactor.h"
#include "platform/Thread.h"
#include "platform/TimeInternal.h"

namespace zr::platform {

namespace {

// ---------------------------------------------------------------------------------------------
// The worker pool. A job goes to an idle thread; with none idle, a new thread starts at once
// while there are fewer threads than processors, and otherwise when the job has waited
// kGrowAfterNanos of real time (a few threads per check), so that jobs that block (name
// lookup, blocking connect) can never starve the pool, while a burst of short jobs does not
// start a thread each. A thread idle for kIdleSeconds (real time) ends.
//
// "Run next": a job that a worker's own job submits with submitNext (a serial queue's drain,
// started by an async onto an idle queue) waits in that worker's one slot and runs on it right
// after the current job, instead of waking or handing it to another thread (a wake-up costs
// more than most such jobs: a socket's event, then its delegate's call, then the next
// request). The slot holds one job; while it is taken, further jobs go to the shared list.
// The slot is only a preference: a worker that goes idle takes a job that has waited there
// kStealAfterNanos, the growth check moves any that waited kGrowAfterNanos to the shared list,
// and a worker gives its slot up before it blocks in a platform wait (sync, semaphore, group,
// sleep) and before a serial queue's drain goes on to its next block, so a job never waits
// for a long or blocked job of another queue.
//
// Leader and followers: a worker that finds no job waits on the reactor's descriptors itself
// when no other does (the leader; the reactor thread then waits only for its timers and
// wake-ups); the others spin briefly (below) and park. The leader never spins: a spinning
// thread that loses its processor on a busy machine holds what it would have taken until its
// next time slice, for the leader every descriptor's events (the reactor thread, woken beside
// it, then hands them to yet another thread), while a thread blocked in the kernel is woken
// with preference, as a thread blocked in recv() is. The leader runs the deliveries of the
// events it takes and the jobs they start, and keeps the lead while it runs them: nobody else
// waits on the descriptors meanwhile, and the next event (usually the answer to what its job
// has just sent) is taken when the job ends, with no wake-up at all. So a request and its
// answer cost one wake-up each, as for threads blocked in recv(). A leader whose job runs
// kLeadBusyNanos or more (seen by the growth check) or blocks in a platform wait gives the
// descriptors back to the reactor thread, so that a long or blocked job never holds events up.
// A job submitted while the leader waits goes to a spinning or parked worker, a new one, and
// only then to the leader. The leader's wait costs no processor time: an idle pool costs
// nothing once its workers' brief spins have ended.

class Pool {
    friend class NoDestructor<Pool>;

public:
    static Pool& instance() {
        static NoDestructor<Pool> p;  // detached workers may outlive static destruction
        return *p;
    }

    void submit(std::function<void()> job) {
        std::unique_lock lk(m_);
        pushLocked(lk, std::move(job));
    }

    // From inside a pool job: `job` runs on this thread after the current job when the slot
    // is free (true); false, with `job` untouched, when not on a worker or the slot is taken.
    bool submitNext(std::function<void()>& job) {
        Worker* w = tWorker;
        if (!w || !w->inJob) return false;
        std::unique_lock lk(m_);
        if (w->next) return false;
        w->next = std::move(job);
        w->slotSince = detail::realMonotonicNanos();
        slotted_.push_back(w);
        slottedCount_.store(slotted_.size(), std::memory_order_release);
        if (!checkScheduled_) {
            checkScheduled_ = true;
            lk.unlock();
            scheduleCheck();
        }
        return true;
    }

    // The slot's job goes to the shared list (a drain moves on to its next block); before the
    // thread blocks (`blocking`), the descriptors also go back to the reactor thread.
    void releaseSlot(bool blocking) {
        Worker* w = tWorker;
        if (!w || !w->inJob) return;
        std::unique_lock lk(m_);
        if (blocking && leader_ == w) releaseLeadLocked();
        if (!w->next) return;
        pushLocked(lk, takeSlotLocked(*w));
    }

    std::size_t threadCount() {
        std::lock_guard g(m_);
        return threads_;
    }

private:
    static constexpr double kIdleSeconds = 10.0;
    static constexpr MonoNanos kGrowAfterNanos = 1'000'000;
    static constexpr MonoNanos kStealAfterNanos = 20'000;
    // A leader busy with one job this long gives the descriptors back (see above): other
    // sockets' events then go on in parallel, as a bulk transfer's two sides need. The check
    // that watches it is a timer the leader sets for its first job after a wait, which wakes
    // the reactor thread: at a fifth of this, a busy machine's round trips paid for that
    // wake-up about once in three.
    static constexpr MonoNanos kLeadBusyNanos = 1'000'000;
    static constexpr std::size_t kGrowPerCheck = 4;
    static constexpr long kSpinMicros = 100;
    static constexpr std::size_t kMaxSpinners = 2;
    static constexpr long kBusyYieldMicros = 20;

    struct Worker {
        bool inJob = false;          // only touched by its own thread
        std::function<void()> next;  // guarded by m_
        MonoNanos slotSince = 0;     // guarded by m_
    };
    static thread_local Worker* tWorker;

    Pool() : minThreads_(std::max(2u, std::thread::hardware_concurrency())) {}

    // Adds `job` to the shared list and finds it a thread. Unlocks `lk` when it returns.
    void pushLocked(std::unique_lock<std::mutex>& lk, std::function<void()> job) {
        jobs_.push_back(std::move(job));
        jobCount_.store(jobs_.size(), std::memory_order_release);
        Worker* w = tWorker;
        const bool fromLeader = w && w == leader_ && !w->inJob;
        // The leader delivering its events: it runs the first job they start right after.
        if (fromLeader && jobs_.size() == 1) return;
        // A spinning worker takes it without a wake-up (it rechecks under the lock before parking).
        if (jobs_.size() <= spinning_) return;
        if (jobs_.size() <= idle_ + spinning_) {
            lk.unlock();
            cv_.notify_one();  // outside the lock: the woken thread need not wait for it
            return;
        }
        if (threads_ < minThreads_) {
            spawnLocked(1);
            return;
        }
        if (leaderWaiting_ && !leaderWoken_ && !fromLeader) {
            leaderWoken_ = true;
            lk.unlock();
            detail::Reactor::instance().wakeDescriptorWaiter();
            return;
        }
        if (!checkScheduled_) {
            checkScheduled_ = true;
            lk.unlock();
            scheduleCheck();
        }
    }

    std::function<void()> takeSlotLocked(Worker& w) {
        std::function<void()> job = std::move(w.next);
        w.next = nullptr;
        slotted_.erase(std::find(slotted_.begin(), slotted_.end(), &w));
        slottedCount_.store(slotted_.size(), std::memory_order_release);
        return job;
    }

    // The oldest slot's job when it has waited `ageNanos` (null otherwise).
    std::function<void()> stealLocked(MonoNanos ageNanos) {
        if (slotted_.empty()) return nullptr;
        Worker* oldest = *std::min_element(slotted_.begin(), slotted_.end(),
                                           [](Worker* a, Worker* b) { return a->slotSince < b->slotSince; });
        if (detail::realMonotonicNanos() - oldest->slotSince < ageNanos) return nullptr;
        return takeSlotLocked(*oldest);
    }

    // Schedules the growth check at `due`. Called with m_ released, after checkScheduled_ and
    // checkDue_ were set under it. The reactor keeps one entry for it, re-armed in place (the
    // leader sets it for its first job after each wait): no allocation, and a due time that
    // comes later than one still armed leaves that one be (check() then re-arms).
    static void scheduleCheckAt(MonoNanos due) {
        detail::Reactor::instance().armPoolCheck(due, [] { instance().check(); });
    }
    void scheduleCheck() {
        const MonoNanos due = detail::realMonotonicNanos() + kGrowAfterNanos;
        {
            std::lock_guard g(m_);
            checkDue_ = std::min(checkDue_, due);
        }
        scheduleCheckAt(due);
    }

    // The reactor thread watches the descriptors again.
    void releaseLeadLocked() {
        leader_ = nullptr;
        detail::Reactor::instance().setDescriptorsWatched(true);
    }

    // On the reactor thread: slot jobs that waited too long join the shared list, jobs still
    // waiting get threads, and a leader busy with one job too long gives the descriptors back.
    void check() {
        std::unique_lock lk(m_);
        const MonoNanos now = detail::realMonotonicNanos();
        if (now < checkDue_) {
            // Armed for an earlier time than the check now due (the reactor's one entry keeps
            // the earliest it was asked for): armed again for that one.
            const MonoNanos due = checkDue_;
            lk.unlock();
            if (due != kForever) scheduleCheckAt(due);
            return;
        }
        checkScheduled_ = false;
        checkDue_ = kForever;
        while (auto job = stealLocked(kGrowAfterNanos)) {
            jobs_.push_back(std::move(job));
            cv_.notify_one();
        }
        jobCount_.store(jobs_.size(), std::memory_order_release);
        if (leader_ && !leaderWaiting_ && now - leaderBusySince_ >= kLeadBusyNanos) releaseLeadLocked();
        const std::size_t covered = idle_ + spinning_;
        const std::size_t waiting = jobs_.size() > covered ? jobs_.size() - covered : 0;
        if (waiting > 0) spawnLocked(std::min(waiting, kGrowPerCheck));
        const bool leaderBusy = leader_ && !leaderWaiting_;
        if (waiting > kGrowPerCheck || !slotted_.empty() || leaderBusy) {
            checkScheduled_ = true;
            checkDue_ = now + (leaderBusy ? kLeadBusyNanos : kGrowAfterNanos);
            const MonoNanos due = checkDue_;
            lk.unlock();
            scheduleCheckAt(due);
        }
    }

    void spawnLocked(std::size_t n) {
        threads_ += n;
        for (std::size_t i = 0; i < n; ++i) std::thread([this] { work(); }).detach();
    }

    // Spins briefly for a job before parking, polling the reactor's descriptors meanwhile: a
    // serial queue's next block usually arrives within microseconds (a socket's event, then
    // its delegate's call), and waking a parked thread costs far more than that. At most
    // kMaxSpinners spin at once (they catch the next jobs; more would only take processors
    // from other work). A spinner yields between short bursts of checks, so that on a busy
    // machine it gives way to the threads that do the work (a pause-based spin can also make
    // a virtual processor look idle to its host); a yield that gave the processor away ends the
    // spin. It also ends when another worker's slot job has waited long enough to be taken.
    // Returns with the lock held.
    void spinForJob(std::unique_lock<std::mutex>& lk) {
        if (spinning_ >= kMaxSpinners) return;
        ++spinning_;
        lk.unlock();
        auto* reactor = detail::Reactor::ifStarted();
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicros);
        MonoNanos stealFrom = 0;  // when a slot was first seen taken
        for (unsigned i = 0;; ++i) {
            if (jobCount_.load(std::memory_order_acquire) > 0) break;
            if ((i & 63) == 63) {
                // A descriptor event found here is delivered through submit(), and this thread
                // takes the job next: no wake-up and no hand-off.
                if (reactor && reactor->pollDescriptors()) continue;
                if (slottedCount_.load(std::memory_order_acquire) > 0) {
                    const MonoNanos now = detail::realMonotonicNanos();
                    if (stealFrom == 0) stealFrom = now;
                    if (now - stealFrom >= kStealAfterNanos) break;
                } else {
                    stealFrom = 0;
                }
                const auto beforeYield = std::chrono::steady_clock::now();
                if (beforeYield >= until) break;
                std::this_thread::yield();
                // Another thread took the processor: the machine is busy. A spinner that goes on
                // waits behind it for a whole time slice when its job comes (a thread that never
                // slept gets no wake-up preference), so it parks and is woken like a blocked recv().
                if (std::chrono::steady_clock::now() - beforeYield > std::chrono::microseconds(kBusyYieldMicros)) break;
            }
        }
        lk.lock();
        --spinning_;
    }

    // Waits on the descriptors as the leader (see above); their deliveries run on this thread.
    // False when nothing came for kIdleSeconds (the lead is then given back). m_ held on entry
    // and on return.
    bool leadLocked(std::unique_lock<std::mutex>& lk, Worker& self, detail::Reactor& reactor) {
        if (leader_ != &self) {
            leader_ = &self;
            reactor.setDescriptorsWatched(false);
        }
        leaderWaiting_ = true;
        leaderWoken_ = false;
        lk.unlock();
        detail::noteIdleWait();
        const auto result = reactor.waitForDescriptors(static_cast<int>(kIdleSeconds * 1000));
        lk.lock();
        leaderWaiting_ = false;
        if (result.timedOut && jobs_.empty()) {
            releaseLeadLocked();
            return false;
        }
        return true;
    }

    // The next job for an idle worker: shared list, then a slot that waited long enough,
    // spinning first and then leading or parking. Null when the thread should end.
    std::function<void()> nextJobLocked(std::unique_lock<std::mutex>& lk, Worker& self) {
        if (jobs_.empty()) {
            if (auto job = stealLocked(kStealAfterNanos)) return job;
            // The leader, or the thread that becomes it, never spins (see above).
            if (leader_ && leader_ != &self) spinForJob(lk);
            if (jobs_.empty()) {
                if (auto job = stealLocked(kStealAfterNanos)) return job;
            }
        }
        while (jobs_.empty()) {
            auto* reactor = detail::Reactor::ifStarted();
            if (reactor && (!leader_ || leader_ == &self)) {
                if (!leadLocked(lk, self, *reactor) && jobs_.empty()) return nullptr;
                continue;
            }
            ++idle_;
            const bool notified = detail::parkedWaitFor(lk, cv_, kIdleSeconds);
            --idle_;
            if (!notified && jobs_.empty()) return nullptr;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        jobCount_.store(jobs_.size(), std::memory_order_release);
        return job;
    }

    void work() {
        Thread::setCurrentName("zr.pool");
        Worker self;
        tWorker = &self;
        std::unique_lock lk(m_);
        for (;;) {
            std::function<void()> job = self.next ? takeSlotLocked(self) : nextJobLocked(lk, self);
            if (!job) {
                --threads_;
                tWorker = nullptr;
                return;
            }
            // A leader that runs a job keeps the lead; the growth check watches how long.
            MonoNanos checkAt = 0;
            if (leader_ == &self) {
                leaderBusySince_ = detail::realMonotonicNanos();
                if (checkDue_ > leaderBusySince_ + kLeadBusyNanos) {
                    checkScheduled_ = true;
                    checkDue_ = checkAt = leaderBusySince_ + kLeadBusyNanos;
                }
            }
            lk.unlock();
            if (checkAt) scheduleCheckAt(checkAt);
            self.inJob = true;
            job();
            job = nullptr;
            self.inJob = false;
            lk.lock();
        }
    }

    const std::size_t minThreads_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;    // guarded by m_
    std::vector<Worker*> slotted_;              // guarded by m_: workers whose slot holds a job
    std::size_t idle_ = 0;                      // guarded by m_: parked on cv_
    std::size_t spinning_ = 0;                  // guarded by m_: in spinForJob
    std::atomic<std::size_t> jobCount_{0};      // jobs_.size(), for spinners
    std::atomic<std::size_t> slottedCount_{0};  // slotted_.size(), for spinners
    std::size_t threads_ = 0;                   // guarded by m_
    bool checkScheduled_ = false;               // guarded by m_
    MonoNanos checkDue_ = kForever;             // guarded by m_: the earliest scheduled check
    Worker* leader_ = nullptr;                  // guarded by m_: waits on the descriptors (or runs their jobs)
    bool leaderWaiting_ = false;                // guarded by m_: the leader is in its wait
    bool leaderWoken_ = false;                  // guarded by m_: woken for a job since it began to wait
    MonoNanos leaderBusySince_ = 0;             // guarded by m_: when the leader began its current job
};

thread_local Pool::Worker* Pool::tWorker = nullptr;

}  // namespace

namespace detail {

void poolSubmit(std::function<void()> job) { Pool::instance().submit(std::move(job)); }
bool poolSubmitNext(std::function<void()>& job) { return Pool::instance().submitNext(job); }
void poolReleaseSlot() { Pool::instance().releaseSlot(false); }
void beforeBlockingWait() { Pool::instance().releaseSlot(true); }

}  // namespace detail

namespace dispatch {
std::size_t poolThreadCount() { return Pool::instance().threadCount(); }
}  // namespace dispatch

}  // namespace zr::platform
