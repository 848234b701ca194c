// Notifications: the stand-in for NSNotification and NSNotificationCenter.
//
// Delivery is synchronous, on the posting thread, to the observers registered for the
// notification's name (an empty name observes every name) whose object filter is nil or
// equal to the posted object (Object equality: values by value, objects by identity), in
// registration order. Observers are held weakly: one whose observer object has been
// destroyed is never called and is dropped. Removing observers (or adding new ones) from
// inside a callback is safe: a removed observer that has not been called yet in the
// current delivery is not called; one added during a delivery is not called for it.
// Removal from another thread waits until a callback of that observer running on a third
// thread has returned, so an observer may remove itself in its destructor and then die.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Object.h"
#include "platform/Value.h"

namespace zr::platform {

/// NSNotification.
struct Notification {
    std::string name;
    /// The sender or the payload object (nil when none).
    Object object;
    /// A dictionary Value or null.
    Value userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;
    /// Identifies one registration (for removal of exactly that one).
    using ObserverId = std::uint64_t;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    /// The process-wide centre ([NSNotificationCenter defaultCenter]).
    static NotificationCenter& defaultCenter();

    /// -addObserver:selector:name:object:. `observer` is held weakly (see Target); `callback`
    /// runs only while the observer lives. Empty `name`: every notification; nil `object`:
    /// from any sender. A null `observer` registers a block observer that lives until
    /// removeObserverId (-addObserverForName:object:queue:usingBlock: without a queue).
    ObserverId addObserver(const Target& observer, std::string name, Object object, Callback callback);

    /// -removeObserver:: every registration of `observer`.
    void removeObserver(const Target& observer);
    /// -removeObserver:name:object:: registrations of `observer` for `name` (empty: any name)
    /// and `object` (nil: any object).
    void removeObserver(const Target& observer, const std::string& name, const Object& object = {});
    /// Exactly one registration.
    void removeObserverId(ObserverId id);

    /// -postNotification: / -postNotificationName:object:userInfo:.
    void postNotification(const Notification& notification);
    void postNotificationName(std::string name, Object object = {}, Value userInfo = {});

    /// Number of live registrations (for tests), optionally of one observer.
    std::size_t observerCount(const Target& observer = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zr::platform
