// Handing work of an object to the main thread without keeping the object alive for it: the
// shape of every report a socket queue, reader thread or touch queue sends to the screens.
#pragma once

#include <memory>
#include <utility>

#include "platform/Dispatch.h"
#include "platform/RunLoop.h"
#include "platform/Thread.h"

namespace zr::platform {

/// Queues `action(object)` for the main loop's next pass (never inline, so the caller's locks
/// and order are not a concern); it is dropped when `object` is gone by then.
template <class T, class Action>
void postToMainIfAlive(std::weak_ptr<T> object, Action action) {
    RunLoop::performOnMainThread(
        [object = std::move(object), action = std::move(action)]() mutable {
            if (auto strong = object.lock()) action(*strong);
        },
        false);
}

/// Runs `action(object)` at once when called on the main thread, else queues it on the main
/// dispatch queue; dropped when `object` is gone by then. For calls that must keep their order
/// with the caller's other main-queue work.
template <class T, class Action>
void runOnMainIfAlive(std::weak_ptr<T> object, Action action) {
    if (Thread::isMainThread()) {
        if (auto strong = object.lock()) action(*strong);
        return;
    }
    DispatchQueue::main()->async([object = std::move(object), action = std::move(action)]() mutable {
        if (auto strong = object.lock()) action(*strong);
    });
}

}  // namespace zr::platform
