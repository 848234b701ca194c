// The target-action mechanism shared by controls, gesture recognisers and
// bar button items.
//
// A target is a platform::Target, held weakly as the platform does not
// retain action targets: an action whose target is gone is skipped (and
// forgotten) instead of calling into a destroyed object. The action itself is
// a function that may capture the target's raw `this`: it only runs while the
// list holds a lock on the target. An entry added with a null target always
// runs. The selector name identifies an action for removal, so that
// `removeTarget:action:` forms (nil target = any target, empty selector =
// any action) work as on the platform.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"

namespace zr::ui {

template <class... Args>
class TargetActionList {
public:
    using Action = std::function<void(Args...)>;

    // Adds an action for the events in `mask` (bits; 1 for lists without events).
    // Adding the same target and selector again merges the masks.
    void add(platform::Target target, std::string selector, Action action, unsigned mask = 1) {
        for (auto& e : entries_) {
            if (e.target == target && e.selector == selector) {
                e.mask |= mask;
                e.action = std::move(action);
                return;
            }
        }
        entries_.push_back({std::move(target), std::move(selector), std::move(action), mask});
    }

    // Removes `mask` from matching entries. A null target matches every
    // target, an empty selector every selector.
    void remove(const platform::Target& target, std::string_view selector, unsigned mask = ~0u) {
        for (auto& e : entries_) {
            if ((target.isNull() || e.target == target) && (selector.empty() || e.selector == selector)) {
                e.mask &= ~mask;
            }
        }
        std::erase_if(entries_, [](const Entry& e) { return e.mask == 0; });
    }

    // Calls, in the order they were added, every action registered for any
    // bit of `mask` whose target is still alive. Actions may add or remove
    // entries while this runs; those changes apply from the next send.
    template <class... CallArgs>
    void send(unsigned mask, CallArgs&&... args) {
        auto snapshot = entries_;
        bool expired = false;
        for (auto& e : snapshot) {
            if (!(e.mask & mask)) continue;
            std::shared_ptr<const void> keep;
            if (!e.target.isNull()) {
                if (e.target.isWeak()) keep = e.target.lock();
                if (!e.target.alive() || (e.target.isWeak() && !keep)) {
                    expired = true;
                    continue;
                }
            }
            e.action(args...);
        }
        if (expired) std::erase_if(entries_, [](const Entry& e) { return !e.target.isNull() && !e.target.alive(); });
    }

    // Selectors registered for any bit of `mask` (for tests and inspection).
    std::vector<std::string> selectorsFor(unsigned mask) const {
        std::vector<std::string> out;
        for (const auto& e : entries_)
            if (e.mask & mask) out.push_back(e.selector);
        return out;
    }
    // Events (union of masks) registered by any entry.
    unsigned allEvents() const {
        unsigned m = 0;
        for (const auto& e : entries_) m |= e.mask;
        return m;
    }
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        platform::Target target;
        std::string selector;
        Action action;
        unsigned mask;
    };
    std::vector<Entry> entries_;
};

}  // namespace zr::ui
