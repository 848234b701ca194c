/*
 * Keeps a list of registrations and calls the matching ones when a notification is posted. A post
 * copies the matches under the mutex, then takes them one by one, checking each again and running
 * its callback with the mutex released, so that a callback may post, add or remove. Removal marks
 * entries, takes them off the list and waits for calls in progress on other threads; `removed` and
 * `calling` tie the two paths together.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

#include "platform/NoDestructor.h"

namespace zr::platform {

namespace {

// Shared by the list and the snapshots of running posts, so it can outlive its removal. The
// members above `removed` are fixed once it is listed, which lets a post read `callback` without
// the mutex.
struct Registration {
    NotificationCenter::ObserverId id;
    Target observer;
    std::string name;
    Object object;
    NotificationCenter::Callback callback;
    // guarded by the centre's mutex:
    bool removed = false;
    std::vector<std::thread::id> calling;  // threads inside the callback now
};

}  // namespace

struct NotificationCenter::Impl {
    mutable std::mutex m;
    std::condition_variable callsDone;
    std::vector<std::shared_ptr<Registration>> regs;  // guarded by m, in registration order
    ObserverId nextId = 1;                            // guarded by m

    // Marks matching registrations removed and waits until callbacks running on other
    // threads have returned.
    template <class Pred>
    void remove(Pred pred) {
        std::unique_lock lk(m);
        std::vector<std::shared_ptr<Registration>> gone;
        for (auto& r : regs) {
            if (pred(*r)) {
                r->removed = true;
                gone.push_back(r);
            }
        }
        std::erase_if(regs, [](const auto& r) { return r->removed; });
        const auto self = std::this_thread::get_id();
        callsDone.wait(lk, [&] {
            for (auto& r : gone) {
                for (auto t : r->calling) {
                    // The caller's own id is ignored: a callback that removes its own observer
                    // would otherwise wait for itself.
                    if (t != self) return false;
                }
            }
            return true;
        });
        lk.unlock();
        gone.clear();  // callbacks' captures die outside the lock
    }
};

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NoDestructor<NotificationCenter> c;  // observers may post from any thread until exit
    return *c;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const Target& observer, std::string name, Object object,
                                                               Callback callback) {
    auto r = std::make_shared<Registration>();
    r->observer = observer;
    r->name = std::move(name);
    r->object = std::move(object);
    r->callback = std::move(callback);
    std::lock_guard g(impl_->m);
    r->id = impl_->nextId++;
    impl_->regs.push_back(std::move(r));
    return impl_->regs.back()->id;
}

void NotificationCenter::removeObserver(const Target& observer) {
    // Block observers have a null identity too, so a null argument would match and remove them
    // all.
    if (observer.isNull()) return;
    impl_->remove([&](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(const Target& observer, const std::string& name, const Object& object) {
    if (observer.isNull()) return;
    impl_->remove([&](const Registration& r) {
        // An empty name or nil object matches anything here, but a given name is compared with the
        // registered one: removing "A" leaves an entry registered with an empty name.
        return r.observer == observer && (name.empty() || r.name == name) && (object.isNull() || r.object == object);
    });
}

void NotificationCenter::removeObserverId(ObserverId id) {
    impl_->remove([&](const Registration& r) { return r.id == id; });
}

void NotificationCenter::postNotification(const Notification& n) {
    std::vector<std::shared_ptr<Registration>> snapshot;
    {
        std::lock_guard g(impl_->m);
        for (auto& r : impl_->regs) {
            if ((r->name.empty() || r->name == n.name) && (r->object.isNull() || r->object == n.object)) {
                snapshot.push_back(r);
            }
        }
    }
    const auto self = std::this_thread::get_id();
    for (auto& r : snapshot) {
        std::shared_ptr<const void> keep;
        {
            std::lock_guard g(impl_->m);
            if (r->removed) continue;
            if (r->observer.isWeak()) {
                keep = r->observer.lock();
                if (!keep) {  // the observer is gone: drop its registration
                    r->removed = true;
                    std::erase(impl_->regs, r);
                    continue;
                }
            }
            // Recorded under the same lock as the `removed` check, so a removal either prevents
            // this call or sees it and waits.
            r->calling.push_back(self);
        }
        if (r->callback) r->callback(n);
        {
            std::lock_guard g(impl_->m);
            // Erases one entry only: a callback that posts and is entered again on thread T has
            // {T, T}, and the inner return must leave the outer call's mark.
            auto it = std::find(r->calling.begin(), r->calling.end(), self);
            if (it != r->calling.end()) r->calling.erase(it);
        }
        impl_->callsDone.notify_all();
        // May drop the last reference and run the observer's destructor here; the mutex is free
        // and the mark gone, so that destructor can call removeObserver.
        keep.reset();
    }
}

void NotificationCenter::postNotificationName(std::string name, Object object, Value userInfo) {
    postNotification(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount(const Target& observer) const {
    std::lock_guard g(impl_->m);
    std::size_t n = 0;
    for (auto& r : impl_->regs) {
        // A dead observer's entry can stay listed until a matching post drops it, so it is skipped
        // here.
        if (r->observer.isWeak() && !r->observer.alive()) continue;
        if (observer.isNull() || r->observer == observer) ++n;
    }
    return n;
}

}  // namespace zr::platform
