#include "platform/Reactor.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Thread.h"
#include "platform/TimeInternal.h"

namespace zr::platform::detail {

namespace {
using ReadyList = std::vector<std::pair<std::shared_ptr<FdWatcher>, std::uint32_t>>;

// The watchers one wait collects, in a list each thread keeps from wait to wait: a pool
// worker that leads takes an event per round trip, and a fresh list cost an allocation each.
// Taken out for the wait and put back after it, so that a wait inside a delivery (none does
// today) would simply get a list of its own.
class ReusedReadyList {
public:
    ReusedReadyList() : list_(std::move(tSpare)) { list_.clear(); }
    ~ReusedReadyList() {
        list_.clear();  // the watchers are released here, as a list of the wait's own would be
        tSpare = std::move(list_);
    }
    ReusedReadyList(const ReusedReadyList&) = delete;
    ReusedReadyList& operator=(const ReusedReadyList&) = delete;
    ReadyList& operator*() { return list_; }

private:
    static thread_local ReadyList tSpare;
    ReadyList list_;
};
thread_local ReadyList ReusedReadyList::tSpare;
}  // namespace

struct Reactor::Impl {
    struct Watch {
        std::weak_ptr<FdWatcher> watcher;
        const FdWatcher* raw;
        bool write;
        bool armed = false;
        bool edge = false;   // asks for edge mode
        bool ready = false;  // edge mode: an event came and no drain was reported since
        // Edge mode: the peer's end of the stream (reads) or a hang-up or failure came; no
        // drain report clears ready any more (a read after a short one still has the end to
        // tell, and the kernel raises no second edge for it).
        bool sticky = false;
    };
    struct FdEntry {
        std::vector<Watch> watches;
        // What epoll reports for this fd now (0: nothing). Registrations are one-shot: an
        // event disables the fd in the kernel (no call to disarm what just fired), and only
        // re-arming, which a handler does once it has run, costs a call.
        std::uint32_t mask = 0;
        bool registered = false;  // known to epoll (possibly disabled after an event)
        bool refused = false;     // epoll refuses it (regular file): always ready
        bool edgeMode = false;    // registered edge-triggered for all watchers' interests
        // Edge mode: an event came while no watcher was armed (bytes streaming in while their
        // reader works), so the registration was switched off rather than wake the reactor
        // for every packet; the next arming that has to wait for the kernel switches it on.
        bool quiet = false;
    };

    int epfd = -1;     // the watched descriptors (and leadfd)
    int outerfd = -1;  // the reactor thread's wait: wakefd, timerfd, and epfd unless a pool worker waits on it
    int wakefd = -1;
    int timerfd = -1;
    int leadfd = -1;                  // in epfd: wakes the worker that waits on the descriptors, for a job
    std::atomic<bool> watched{true};  // epfd is in outerfd
    std::mutex m;
    std::condition_variable cv;  // firing completion
    // guarded by m:
    // The watched descriptors' entries, indexed by descriptor number: every event and every
    // arming looks one up, and the kernel hands out the lowest free numbers, so the table
    // stays small. A negative number (a caller's mistake, which epoll then refuses) has a
    // side table of its own.
    struct FdTable {
        std::vector<FdEntry> byFd;
        std::vector<bool> present;
        std::unordered_map<int, FdEntry> negative;

        FdEntry* find(int fd) {
            if (fd < 0) {
                auto it = negative.find(fd);
                return it == negative.end() ? nullptr : &it->second;
            }
            const auto i = static_cast<std::size_t>(fd);
            return i < present.size() && present[i] ? &byFd[i] : nullptr;
        }
        FdEntry& get(int fd) {
            if (fd < 0) return negative[fd];
            const auto i = static_cast<std::size_t>(fd);
            if (i >= byFd.size()) {
                const std::size_t size = std::max<std::size_t>(i + 1, byFd.size() * 2);
                byFd.resize(size);
                present.resize(size, false);
            }
            present[i] = true;
            return byFd[i];
        }
        void erase(int fd) {
            if (fd < 0) {
                negative.erase(fd);
                return;
            }
            const auto i = static_cast<std::size_t>(fd);
            byFd[i] = FdEntry{};
            present[i] = false;
        }
    };
    FdTable fds;
    std::vector<int> alwaysReady;  // refused fds with armed watchers, to serve on the reactor thread
    std::map<std::pair<MonoNanos, ClockEntryId>, std::function<void()>> timers;
    std::unordered_map<ClockEntryId, MonoNanos> timerIndex;
    ClockEntryId nextTimerId = 1;
    ClockEntryId firing = 0;
    MonoNanos poolCheckDue = kForever;  // armPoolCheck's entry
    void (*poolCheckFire)() = nullptr;
    std::thread::id reactorThread;
    MonoNanos armedTimerfd = kForever;

    void wake() {
        std::uint64_t one = 1;
        ssize_t r = ::write(wakefd, &one, sizeof one);
        (void)r;
    }

    void wakeLeader() {
        std::uint64_t one = 1;
        ssize_t r = ::write(leadfd, &one, sizeof one);
        (void)r;
    }

    // Edge mode: registered once, edge-triggered, for every watcher's interest, armed or
    // not. True when done; false when the descriptor is not (or no longer) in edge mode.
    bool updateEdgeInterest(int fd, FdEntry& e) {
        if (e.refused || e.watches.empty()) return false;
        std::uint32_t want = EPOLLET;
        for (auto& w : e.watches) {
            if (!w.edge) return false;
            want |= w.write ? EPOLLOUT : (EPOLLIN | EPOLLRDHUP);
        }
        e.edgeMode = true;
        if (e.quiet && std::none_of(e.watches.begin(), e.watches.end(), [](const Watch& w) { return w.armed; }))
            return true;
        if (e.registered && want == e.mask && !e.quiet) return true;
        epoll_event ev{};
        ev.data.fd = fd;
        ev.events = want;
        // A new or changed registration reports what is ready now, as an event.
        if (e.registered && epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT) e.registered = false;
        if (!e.registered && epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0 &&
            (errno != EEXIST || epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev) != 0)) {
            e.edgeMode = false;
            if (errno == EPERM) e.refused = true;  // the level path serves it as always ready
            return false;
        }
        e.registered = true;
        e.quiet = false;
        e.mask = want;
        return true;
    }

    // Edge mode, an event nobody was armed for: off until a watcher arms and must wait.
    void quieten(int fd, FdEntry& e) {
        epoll_event ev{};
        ev.data.fd = fd;
        ev.events = EPOLLET | EPOLLONESHOT;  // no interest; a hang-up or failure is told once
        if (epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev) == 0) {
            e.quiet = true;
            e.mask = 0;
        }
    }

    // Brings epoll's interest in fd to what its armed watchers want. Called with m held.
    void updateInterest(int fd, FdEntry& e) {
        if (updateEdgeInterest(fd, e)) return;
        if (e.edgeMode) {
            e.edgeMode = false;
            e.mask = ~0u;  // whatever is wanted now differs from the edge registration
        }
        std::uint32_t want = 0;
        for (auto& w : e.watches) {
            if (w.armed) want |= w.write ? EPOLLOUT : (EPOLLIN | EPOLLRDHUP);
        }
        if (e.refused) {
            if (want) {
                alwaysReady.push_back(fd);
                wake();
            }
            return;
        }
        if (want == e.mask) return;
        epoll_event ev{};
        ev.data.fd = fd;
        if (want == 0) {
            // Enabled with nobody wanting it: forget it (a disabled one may stay registered).
            epoll_ctl(epfd, EPOLL_CTL_DEL, fd, &ev);
            e.registered = false;
            e.mask = 0;
            return;
        }
        ev.events = want | EPOLLONESHOT;
        if (e.registered) {
            // ENOENT: the descriptor was closed and reopened under us; register the new one.
            if (epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT) e.registered = false;
        }
        if (!e.registered && epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
            if (errno == EPERM) {
                e.refused = true;
                alwaysReady.push_back(fd);
                wake();
                return;
            }
            if (errno != EEXIST || epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev) != 0) {
                std::fprintf(stderr, "cannot watch descriptor %d: %s\n", fd, std::strerror(errno));
            }
        }
        e.registered = true;
        e.mask = want;
    }

    // Drops the entry of an fd without watchers, and a disabled registration it left behind.
    void forget(int fd, FdEntry& e) {
        if (e.registered) {
            epoll_event ev{};
            epoll_ctl(epfd, EPOLL_CTL_DEL, fd, &ev);
        }
        fds.erase(fd);
    }

    // Collects the armed watchers of fd that `events` concern, disarming them. m held.
    void collect(int fd, std::uint32_t events, ReadyList& out) {
        FdEntry* found = fds.find(fd);
        if (!found) return;
        auto& e = *found;
        if (!e.refused && !e.edgeMode) e.mask = 0;  // the one-shot registration fired: disabled now
        const bool readable = events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR);
        const bool writable = events & (EPOLLOUT | EPOLLHUP | EPOLLERR);
        bool told = false;
        for (auto& w : e.watches) {
            if (!(w.write ? writable : readable)) continue;
            if (e.edgeMode) {
                // Marked before the watcher is told, so that a drain its owner found before
                // this event cannot clear it.
                if (events & (EPOLLHUP | EPOLLERR | (w.write ? 0u : static_cast<std::uint32_t>(EPOLLRDHUP))))
                    w.sticky = true;
                if (auto s = w.watcher.lock()) {
                    if (!w.ready) s->readySince.store(realMonotonicNanos(), std::memory_order_release);
                    s->readinessEpoch.fetch_add(1, std::memory_order_acq_rel);
                }
                w.ready = true;
            }
            if (!w.armed) continue;
            w.armed = false;
            told = true;
            if (auto s = w.watcher.lock()) out.emplace_back(std::move(s), events);
        }
        if (e.edgeMode && e.registered && !e.quiet && !told &&
            std::none_of(e.watches.begin(), e.watches.end(), [](const Watch& w) { return w.armed; }))
            quieten(fd, e);
        std::erase_if(e.watches, [](const Watch& w) { return w.watcher.expired(); });
        updateInterest(fd, e);
        if (e.watches.empty()) forget(fd, e);
    }

    void updateTimerfd() {
        const MonoNanos next = std::min(timers.empty() ? kForever : timers.begin()->first.first, poolCheckDue);
        if (next == armedTimerfd) return;
        // A later (or no) first deadline, while the descriptor is still armed for an earlier
        // one: leave it. It then fires once with nothing due and is re-armed here; this saves
        // a system call for every cancelled time-out, which is how most time-outs end.
        const bool expired = armedTimerfd <= realMonotonicNanos();
        if (next > armedTimerfd && !expired) return;
        armedTimerfd = next;
        // An expired one-shot timer is disarmed already: nothing to clear. (The pool's busy
        // leader check ends this way about once a millisecond while round trips go on.)
        if (next == kForever && expired) return;
        itimerspec its{};
        if (next != kForever) {
            const MonoNanos at = std::max<MonoNanos>(next, 1);
            its.it_value.tv_sec = at / 1'000'000'000;
            its.it_value.tv_nsec = at % 1'000'000'000;
        }
        timerfd_settime(timerfd, TFD_TIMER_ABSTIME, &its, nullptr);
    }

    // Collects the watchers that the events in `evs` concern (m held); a wake-up of a leading
    // pool worker is consumed and reported through `leadWoken`.
    void collectAll(const epoll_event* evs, int n,
                    ReadyList& out, bool& leadWoken) {
        for (int i = 0; i < n; ++i) {
            const int fd = evs[i].data.fd;
            if (fd == leadfd) {
                std::uint64_t v;
                ssize_t r = ::read(fd, &v, sizeof v);
                (void)r;
                leadWoken = true;
                continue;
            }
            collect(fd, evs[i].events, out);
        }
    }

    void run() {
        Thread::setCurrentName("zr.reactor");
        epoll_event outer[3];
        std::vector<epoll_event> evs(64);
        for (;;) {
            int n = epoll_wait(outerfd, outer, 3, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                std::fprintf(stderr, "dispatch: epoll_wait failed: %s\n", std::strerror(errno));
                return;
            }
            bool descriptors = false;
            for (int i = 0; i < n; ++i) {
                const int fd = outer[i].data.fd;
                if (fd == epfd) {
                    descriptors = true;
                    continue;
                }
                std::uint64_t v;
                ssize_t r = ::read(fd, &v, sizeof v);
                (void)r;
            }
            // Without waiting: a pool worker may have taken these events since.
            const int readyCount = descriptors ? epoll_wait(epfd, evs.data(), static_cast<int>(evs.size()), 0) : 0;
            ReusedReadyList reused;
            ReadyList& ready = *reused;
            std::vector<std::pair<ClockEntryId, std::function<void()>>> due;
            void (*poolCheck)() = nullptr;
            {
                std::lock_guard g(m);
                bool leadWoken = false;
                collectAll(evs.data(), readyCount, ready, leadWoken);
                // A wake-up meant for the worker that now waits on the descriptors (taken here
                // as it began to wait) is passed on; once they are watched here again, the
                // worker has stopped waiting and nobody needs it.
                if (leadWoken && !watched.load(std::memory_order_acquire)) wakeLeader();
                auto pendingAlways = std::move(alwaysReady);
                alwaysReady.clear();
                for (int fd : pendingAlways) collect(fd, EPOLLIN | EPOLLOUT, ready);
                const MonoNanos now = realMonotonicNanos();
                while (!timers.empty() && timers.begin()->first.first <= now) {
                    auto node = timers.extract(timers.begin());
                    timerIndex.erase(node.key().second);
                    due.emplace_back(node.key().second, std::move(node.mapped()));
                }
                if (poolCheckDue <= now) {
                    poolCheckDue = kForever;
                    poolCheck = poolCheckFire;
                }
                updateTimerfd();
            }
            for (auto& [w, events] : ready) w->onReady(events);
            ready.clear();
            if (poolCheck) poolCheck();
            for (auto& [id, fire] : due) {
                {
                    std::lock_guard g(m);
                    firing = id;
                }
                fire();
                fire = nullptr;
                {
                    std::lock_guard g(m);
                    firing = 0;
                }
                cv.notify_all();
            }
        }
    }
};

bool setEpollInterest(int epfd, int fd, std::uint32_t& mask, std::uint32_t want) {
    if (want == mask) return true;
    epoll_event ev{};
    ev.events = want;
    ev.data.fd = fd;
    if (want == 0) {
        epoll_ctl(epfd, EPOLL_CTL_DEL, fd, &ev);
    } else if (mask == 0) {
        if (epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
            if (errno == EPERM) {
                mask = 0;
                return false;
            }
            if (errno != EEXIST || epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev) != 0) {
                std::fprintf(stderr, "cannot watch descriptor %d: %s\n", fd, std::strerror(errno));
            }
        }
    } else if (epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT) {
        // The descriptor was closed and reopened under us; register the new one.
        epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev);
    }
    mask = want;
    return true;
}

namespace {
std::atomic<Reactor*> gStarted{nullptr};
}

Reactor& Reactor::instance() {
    // Leaked on purpose: the reactor thread runs until the process ends.
    static Reactor* r = [] {
        auto* made = new Reactor;
        gStarted.store(made, std::memory_order_release);
        return made;
    }();
    return *r;
}

Reactor* Reactor::ifStarted() { return gStarted.load(std::memory_order_acquire); }

Reactor::Reactor() : impl_(new Impl) {
    impl_->epfd = epoll_create1(EPOLL_CLOEXEC);
    impl_->outerfd = epoll_create1(EPOLL_CLOEXEC);
    impl_->wakefd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl_->timerfd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    impl_->leadfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->epfd < 0 || impl_->outerfd < 0 || impl_->wakefd < 0 || impl_->timerfd < 0 || impl_->leadfd < 0) {
        std::fprintf(stderr, "dispatch: cannot create the reactor: %s\n", std::strerror(errno));
        std::abort();
    }
    for (int fd : {impl_->wakefd, impl_->timerfd, impl_->epfd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(impl_->outerfd, EPOLL_CTL_ADD, fd, &ev);
    }
    // Edge-triggered: each wake-up is one event for whoever waits on the descriptors next.
    epoll_event lead{};
    lead.events = EPOLLIN | EPOLLET;
    lead.data.fd = impl_->leadfd;
    epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, impl_->leadfd, &lead);
    std::thread t([impl = impl_] { impl->run(); });
    impl_->reactorThread = t.get_id();
    t.detach();
}

void Reactor::addWatcher(int fd, bool write, const std::shared_ptr<FdWatcher>& watcher, bool edge) {
    std::lock_guard g(impl_->m);
    auto& e = impl_->fds.get(fd);
    e.watches.push_back(Impl::Watch{watcher, watcher.get(), write});
    e.watches.back().edge = edge;
    // An edge registration covers watchers armed or not: a new one widens it now.
    if (e.edgeMode || edge) impl_->updateInterest(fd, e);
}

void Reactor::removeWatcher(int fd, const FdWatcher* watcher) {
    std::lock_guard g(impl_->m);
    Impl::FdEntry* e = impl_->fds.find(fd);
    if (!e) return;
    std::erase_if(e->watches, [&](const Impl::Watch& w) { return w.raw == watcher; });
    impl_->updateInterest(fd, *e);
    if (e->watches.empty()) impl_->forget(fd, *e);
}

bool Reactor::setArmed(int fd, const FdWatcher* watcher, bool armed) {
    std::lock_guard g(impl_->m);
    Impl::FdEntry* found = impl_->fds.find(fd);
    if (!found) return false;
    auto& e = *found;
    bool deliverNow = false;
    for (auto& w : e.watches) {
        if (w.raw != watcher) continue;
        if (armed && e.edgeMode && w.ready) {
            w.armed = false;
            deliverNow = true;
        } else {
            w.armed = armed;
        }
    }
    if (!e.edgeMode || (armed && e.quiet && !deliverNow)) impl_->updateInterest(fd, e);
    return deliverNow;
}

void Reactor::setEdge(int fd, const FdWatcher* watcher, bool edge) {
    std::lock_guard g(impl_->m);
    Impl::FdEntry* e = impl_->fds.find(fd);
    if (!e) return;
    for (auto& w : e->watches) {
        if (w.raw != watcher) continue;
        w.edge = edge;
        if (!edge) watcher->readySince.store(0, std::memory_order_release);
    }
    impl_->updateInterest(fd, *e);
}

bool Reactor::mayHaveClosed(int fd, const FdWatcher* watcher) {
    std::lock_guard g(impl_->m);
    Impl::FdEntry* e = impl_->fds.find(fd);
    if (!e || !e->edgeMode) return true;
    for (auto& w : e->watches) {
        if (w.raw == watcher) return w.sticky;
    }
    return true;
}

void Reactor::markDrained(int fd, const FdWatcher* watcher, std::uint64_t epoch) {
    std::lock_guard g(impl_->m);
    Impl::FdEntry* e = impl_->fds.find(fd);
    if (!e) return;
    for (auto& w : e->watches) {
        if (w.raw == watcher && !w.sticky && watcher->readinessEpoch.load(std::memory_order_acquire) == epoch) {
            w.ready = false;
            watcher->readySince.store(0, std::memory_order_release);
        }
    }
}

bool Reactor::pollDescriptors() {
    epoll_event evs[16];
    const int n = epoll_wait(impl_->epfd, evs, 16, 0);
    if (n <= 0) return false;
    ReusedReadyList reused;
    ReadyList& ready = *reused;
    {
        std::lock_guard g(impl_->m);
        bool leadWoken = false;
        impl_->collectAll(evs, n, ready, leadWoken);
        if (leadWoken && !impl_->watched.load(std::memory_order_acquire)) impl_->wakeLeader();
    }
    for (auto& [w, events] : ready) w->onReady(events);
    return !ready.empty();
}

void Reactor::setDescriptorsWatched(bool watched) {
    if (impl_->watched.load(std::memory_order_relaxed) == watched) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = impl_->epfd;
    epoll_ctl(impl_->outerfd, watched ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, impl_->epfd, &ev);
    impl_->watched.store(watched, std::memory_order_release);
}

Reactor::WaitResult Reactor::waitForDescriptors(int timeoutMillis) {
    epoll_event evs[16];
    const int n = epoll_wait(impl_->epfd, evs, 16, timeoutMillis);
    WaitResult result;
    if (n <= 0) {
        result.timedOut = n == 0 || errno != EINTR;  // a failing wait is not retried at once
        return result;
    }
    ReusedReadyList reused;
    ReadyList& ready = *reused;
    {
        std::lock_guard g(impl_->m);
        impl_->collectAll(evs, n, ready, result.woken);
    }
    for (auto& [w, events] : ready) w->onReady(events);
    result.told = !ready.empty();
    return result;
}

void Reactor::wakeDescriptorWaiter() { impl_->wakeLeader(); }

ClockEntryId Reactor::schedule(MonoNanos deadline, std::function<void()> fire) {
    std::lock_guard g(impl_->m);
    const ClockEntryId id = impl_->nextTimerId++;
    impl_->timers.emplace(std::make_pair(deadline, id), std::move(fire));
    impl_->timerIndex.emplace(id, deadline);
    impl_->updateTimerfd();
    return id;
}

void Reactor::armPoolCheck(MonoNanos deadline, void (*fire)()) {
    std::lock_guard g(impl_->m);
    impl_->poolCheckFire = fire;
    if (deadline >= impl_->poolCheckDue) return;
    impl_->poolCheckDue = deadline;
    impl_->updateTimerfd();
}

bool Reactor::cancel(ClockEntryId id) {
    std::unique_lock lk(impl_->m);
    auto it = impl_->timerIndex.find(id);
    if (it != impl_->timerIndex.end()) {
        impl_->timers.erase(std::make_pair(it->second, id));
        impl_->timerIndex.erase(it);
        impl_->updateTimerfd();
        return true;
    }
    if (std::this_thread::get_id() != impl_->reactorThread) {
        impl_->cv.wait(lk, [&] { return impl_->firing != id; });
    }
    return false;
}

ClockEntryId reactorSchedule(MonoNanos deadline, std::function<void()> fire) {
    return Reactor::instance().schedule(deadline, std::move(fire));
}

bool reactorCancel(ClockEntryId id) { return Reactor::instance().cancel(id); }

}  // namespace zr::platform::detail
