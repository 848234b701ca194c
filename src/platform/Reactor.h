// The one epoll reactor thread behind dispatch sources and real-clock scheduled entries.
// Internal to src/platform.
//
// Descriptors: each watcher (a read or write dispatch source) is "armed" while it wants the
// next event. The reactor registers a descriptor with epoll, level-triggered and one-shot, for
// the union of what its armed watchers want; when an event arrives (the kernel has disabled
// the descriptor) it disarms the watchers it reports to (so a source never gets a second event
// while its handler is queued or running) and calls their onReady on the thread that took the
// event. The watcher re-arms itself after its handler, which enables the descriptor again.
// Descriptors epoll refuses (regular files) are always ready.
//
// Who waits on the descriptors: the reactor thread, unless an idle pool worker has taken that
// over (leader and followers, see DispatchPool.cpp). The worker then waits on them itself,
// runs the deliveries of the events it takes, and the jobs they start (a socket's read, then
// its delegate's call) on its own thread: an event costs one thread wake-up, like a thread
// blocked in recv(), not one for the reactor and another for the worker it hands the job to.
// Meanwhile the reactor thread waits only for its wake-ups and timers; when the worker gives
// the descriptors back they are watched there again, and nothing that came meanwhile is lost
// (a descriptor set that has events ready wakes whoever starts to watch it).
//
// Edge mode: when every watcher of a descriptor asks for it, the descriptor stays registered,
// edge-triggered, for all its watchers' interests, and arming costs no system call. Each
// watcher then keeps a "ready" mark: set by every event that concerns it, cleared only by its
// owner's report that the descriptor is drained (markDrained), and never once the peer has
// ended its stream or the descriptor has failed. Arming a ready watcher does not
// wait for the kernel: setArmed says to deliver at once, which keeps the level-triggered
// behaviour (a source fires while bytes remain) without asking the kernel again. An event that
// finds no watcher armed (bytes streaming in while their reader works) switches the
// registration off until an arming has to wait for the kernel again: a stream costs two
// calls per pause, not a wake-up per packet.
//
// Timers: entries for RealClock::schedule, on a timerfd, fired in deadline order on the
// reactor thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Clock.h"

namespace zr::platform::detail {

/// Brings epoll's registration of `fd` in `epfd` from `mask` to `want` (level-triggered; 0
/// removes it) and stores the new mask. Returns false when epoll refuses the descriptor (a
/// regular file), which callers then treat as always ready. Shared by the reactor and run loops.
bool setEpollInterest(int epfd, int fd, std::uint32_t& mask, std::uint32_t want);

class FdWatcher {
public:
    virtual ~FdWatcher() = default;
    /// Called on the thread that took the event (the reactor thread or the pool worker waiting
    /// on the descriptors), without reactor locks held, with the epoll events
    /// (EPOLLIN/EPOLLOUT/EPOLLHUP/EPOLLERR/EPOLLRDHUP; EPOLLIN|EPOLLOUT for refused descriptors).
    virtual void onReady(std::uint32_t events) = 0;
    /// Changes of readiness the reactor has seen for this watcher (raised under its lock).
    std::atomic<std::uint64_t> readinessEpoch{0};
    /// Edge mode: when (real monotonic clock) the watcher last became ready, kept until its
    /// owner reports the descriptor drained; 0 while it is not ready (or not in edge mode).
    /// Read without a lock, so that an owner can tell how long bytes (room) have been there
    /// without asking the system.
    mutable std::atomic<MonoNanos> readySince{0};
};

class Reactor {
public:
    static Reactor& instance();
    /// The reactor if something has started it (null otherwise: nothing to poll).
    static Reactor* ifStarted();

    /// Adds a watcher of `fd` for readability (write = false) or writability; starts disarmed.
    void addWatcher(int fd, bool write, const std::shared_ptr<FdWatcher>& watcher, bool edge = false);
    /// Removes it; after return no onReady call for it starts (one running may finish).
    void removeWatcher(int fd, const FdWatcher* watcher);
    /// Arms or disarms. True (the watcher left disarmed) when arming found it ready in edge
    /// mode: the caller delivers at once instead of waiting for an event.
    bool setArmed(int fd, const FdWatcher* watcher, bool armed);
    void setEdge(int fd, const FdWatcher* watcher, bool edge);
    /// Edge mode: clears the watcher's ready mark unless an event came after `epoch`.
    void markDrained(int fd, const FdWatcher* watcher, std::uint64_t epoch);
    /// False only for a watcher in edge mode that has seen no end of stream, hang-up or failure.
    bool mayHaveClosed(int fd, const FdWatcher* watcher);
    /// Reports the descriptor events ready now to their watchers, on the calling thread,
    /// without waiting (timers and wake-ups stay with the reactor thread). Returns whether a
    /// watcher was told. For an idle pool worker that spins for work: the thread that finds
    /// an event then also runs its delivery, with no hand-off between threads. Safe beside the
    /// other waits: each event goes to one of them.
    bool pollDescriptors();
    /// Whether the reactor thread watches the descriptors (false: a pool worker waits on them
    /// with waitForDescriptors). The caller serialises its calls (the pool's lock).
    void setDescriptorsWatched(bool watched);
    struct WaitResult {
        bool told = false;      // events were delivered (their watchers told on this thread)
        bool woken = false;     // wakeDescriptorWaiter was called
        bool timedOut = false;  // nothing came within the time (or the wait failed)
    };
    /// Waits up to `timeoutMillis` (-1: no limit) for descriptor events or a wakeDescriptorWaiter
    /// and reports the events to their watchers on the calling thread (timers and the reactor's
    /// own wake-ups stay with the reactor thread). Safe beside the reactor's own collection:
    /// each event goes to one of them.
    WaitResult waitForDescriptors(int timeoutMillis);
    /// Ends a waitForDescriptors now or, when none waits yet, the next one at once.
    void wakeDescriptorWaiter();

    ClockEntryId schedule(MonoNanos deadline, std::function<void()> fire);
    bool cancel(ClockEntryId id);
    /// The worker pool's growth check: one entry of its own, kept beside the timers and re-armed
    /// in place. The pool sets it for its leader's first job after each wait, which through
    /// schedule() cost a tree node, an index node and a function each time. `fire` runs on
    /// the reactor thread at the earliest deadline asked for since it last ran (a later one
    /// never postpones an earlier one); the pool re-arms it for anything later.
    void armPoolCheck(MonoNanos deadline, void (*fire)());

    struct Impl;

private:
    Reactor();
    Impl* impl_;
};

}  // namespace zr::platform::detail
