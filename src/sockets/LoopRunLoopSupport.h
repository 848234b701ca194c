// What LoopSocket and LoopUdpSocket both do with their run loop: delayed performs aimed at
// the socket, one-shot timers in the socket's modes, moving a timer to a new loop or mode list,
// the thread rule of the run-loop operations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "sockets/LoopStreamPair.h"

namespace zr::loop_support {

/// Calls `fn` on `obj` after delay 0 (a later pass) in `modes`, keyed by `selector` for the
/// cancel forms; nothing happens when the object is gone by then.
template <class T>
void performLater(T& obj, const std::shared_ptr<platform::RunLoop>& loop, const char* selector, void (T::*fn)(),
                  const platform::RunLoopModes& modes) {
    if (!loop) return;
    std::weak_ptr<T> w = obj.weak_from_this();
    loop->performAfterDelay(platform::Target(w), selector, nullptr, 0,
                            [w, fn] {
                                if (auto s = w.lock()) ((*s).*fn)();
                            },
                            modes);
}

/// Calls the given operations of `obj`, in order, on the loop's next pass (order 0): what a
/// move to another run loop does.
template <class T>
void performOnNextPass(T& obj, const std::shared_ptr<platform::RunLoop>& loop, const platform::RunLoopModes& modes,
                       std::initializer_list<void (T::*)()> fns) {
    std::weak_ptr<T> w = obj.weak_from_this();
    std::vector<void (T::*)()> list(fns);
    loop->performInModes(
        [w, list] {
            if (auto s = w.lock())
                for (auto fn : list) ((*s).*fn)();
        },
        modes, 0);
}

/// A one-shot timer calling `fn` on `obj`, added to `loop` in `modes`.
template <class T>
std::shared_ptr<platform::Timer> makeTimer(T& obj, const std::shared_ptr<platform::RunLoop>& loop,
                                           const platform::RunLoopModes& modes, double seconds, void (T::*fn)()) {
    std::weak_ptr<T> w = obj.weak_from_this();
    auto t = platform::Timer::create(seconds, false, [w, fn](platform::Timer&) {
        if (auto s = w.lock()) ((*s).*fn)();
    });
    if (loop) loop->addTimer(t, modes);
    return t;
}

/// Timers cannot leave a run loop alive: a move or a mode change replaces a running timer with
/// one of the time it had left.
template <class T>
void restartTimer(T& obj, std::shared_ptr<platform::Timer>& timer, const std::shared_ptr<platform::RunLoop>& loop,
                  const platform::RunLoopModes& modes, void (T::*fn)()) {
    if (!timer || !timer->isValid()) return;
    double left = std::max(0.0, platform::secondsFromNanos(timer->fireDate() - platform::Clock::current().now()));
    timer->invalidate();
    timer = makeTimer(obj, loop, modes, left, fn);
}

/// The run-loop operations must be called on the socket's loop (when it has one); otherwise
/// they log `name` and refuse.
inline bool onRunLoopThread(const std::shared_ptr<platform::RunLoop>& loop, const char* name) {
    if (loop && !loop->isCurrent()) {
        loopSocketLog("%s must be called from within the current RunLoop!", name);
        return false;
    }
    return true;
}

/// Moves a socket to another run loop, as both sockets do it: the performs aimed at the socket
/// on its old loop are cancelled and `scheduled` (the flags that said they were pending) cleared,
/// `reattach` adds the socket's sources and timers to the new loop, and `checks` run on the new
/// loop's next pass, where they schedule again what is still to do.
template <class T>
bool moveToRunLoop(T& socket, std::shared_ptr<platform::RunLoop>& loop, std::shared_ptr<platform::RunLoop> next,
                   const platform::RunLoopModes& modes, std::uint16_t& flags, std::uint16_t scheduled,
                   void (T::*reattach)(), std::initializer_list<void (T::*)()> checks) {
    if (!onRunLoopThread(loop, "moveToRunLoop")) return false;
    if (!next) return false;
    if (next == loop) return true;
    if (loop) loop->cancelPreviousPerformRequestsWithTarget(platform::Target(socket.weak_from_this()));
    flags &= static_cast<std::uint16_t>(~scheduled);
    loop = std::move(next);
    (socket.*reattach)();
    performOnNextPass(socket, loop, modes, checks);
    return true;
}

/// Gives a socket another list of run-loop modes, likewise: cancelled performs, sources and
/// timers added again in the new modes, and `checks` (each with its selector, for the cancel
/// forms) on a later pass in them.
template <class T>
bool setRunLoopModes(T& socket, const std::shared_ptr<platform::RunLoop>& loop, platform::RunLoopModes& modes,
                     const platform::RunLoopModes& next, std::uint16_t& flags, std::uint16_t scheduled,
                     void (T::*reattach)(), std::initializer_list<std::pair<const char*, void (T::*)()>> checks) {
    if (!onRunLoopThread(loop, "setRunLoopModes")) return false;
    if (next.empty()) return false;
    if (next == modes) return true;
    if (loop) loop->cancelPreviousPerformRequestsWithTarget(platform::Target(socket.weak_from_this()));
    flags &= static_cast<std::uint16_t>(~scheduled);
    modes = next;
    if (loop) {
        (socket.*reattach)();
        for (const auto& [selector, fn] : checks) performLater(socket, loop, selector, fn, modes);
    }
    return true;
}

}  // namespace zr::loop_support
