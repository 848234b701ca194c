// The one epoll reactor thread behind dispatch sources and real-clock scheduled entries.
// Internal to src/platform.
//
// Descriptors: each watcher (a read or write dispatch source) is "armed" while it wants the
// next event. The reactor registers a descriptor with epoll, level-triggered and one-shot, for
// the union of what its armed watchers want; when an event arrives (the kernel has disabled
// the descriptor) it disarms the watchers it reports to (so a source never gets a second event
// while its handler is queued or running) and calls their onReady on the reactor thread. The
// watcher re-arms itself after its handler, which enables the descriptor again. Spinning
// pool workers also collect ready events (pollDescriptors) and run their deliveries.
// Descriptors epoll refuses (regular files) are always ready.
//
// Timers: entries for RealClock::schedule, on a timerfd, fired in deadline order on the
// reactor thread.
#pragma once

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
    /// Called on the reactor thread, without reactor locks held, with the epoll events
    /// (EPOLLIN/EPOLLOUT/EPOLLHUP/EPOLLERR/EPOLLRDHUP; EPOLLIN|EPOLLOUT for refused descriptors).
    virtual void onReady(std::uint32_t events) = 0;
};

class Reactor {
public:
    static Reactor& instance();
    /// The reactor if something has started it (null otherwise: nothing to poll).
    static Reactor* ifStarted();

    /// Adds a watcher of `fd` for readability (write = false) or writability; starts disarmed.
    void addWatcher(int fd, bool write, const std::shared_ptr<FdWatcher>& watcher);
    /// Removes it; after return no onReady call for it starts (one running may finish).
    void removeWatcher(int fd, const FdWatcher* watcher);
    void setArmed(int fd, const FdWatcher* watcher, bool armed);
    /// Reports the descriptor events ready now to their watchers, on the calling thread,
    /// without waiting (timers and wake-ups stay with the reactor thread). Returns whether a
    /// watcher was told. For an idle pool worker that spins for work: the thread that finds
    /// an event then also runs its delivery, with no hand-off between threads. One-shot
    /// registrations make this safe beside the reactor's own wait: each event goes to one.
    bool pollDescriptors();

    ClockEntryId schedule(MonoNanos deadline, std::function<void()> fire);
    bool cancel(ClockEntryId id);

    struct Impl;

private:
    Reactor();
    Impl* impl_;
};

}  // namespace zr::platform::detail
