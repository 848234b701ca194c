// Names a test registers for screens and layouts, undone when the test ends. The registries
// are process-wide (UIViewController::registerControllerNamed / registerNibNamed): a stand-in
// registered by one test, or a name withdrawn by it, would otherwise decide what the next test
// in the same process gets for that name.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "ui/UIViewController.h"

namespace zr::testing {

/// Takes both registries when made and puts them back when destroyed; everything registered
/// or withdrawn in between, through this helper or directly (a library's `register...Layouts`),
/// is undone then.
class ScopedRegistrations {
public:
    ScopedRegistrations() : saved_(ui::UIViewController::registrations()) {}
    ~ScopedRegistrations() { ui::UIViewController::restoreRegistrations(std::move(saved_)); }
    ScopedRegistrations(const ScopedRegistrations&) = delete;
    ScopedRegistrations& operator=(const ScopedRegistrations&) = delete;

    /// `name` makes a default-constructed T (a stand-in screen) from now on.
    template <class T>
    void controller(const std::string& name) {
        ui::UIViewController::registerControllerNamed(name, [] { return std::make_shared<T>(); });
    }
    void controller(const std::string& name, ui::UIViewController::ControllerFactory factory) {
        ui::UIViewController::registerControllerNamed(name, std::move(factory));
    }
    void nib(const std::string& name, ui::UIViewController::NibBuilder builder) {
        ui::UIViewController::registerNibNamed(name, std::move(builder));
    }
    /// No screen is made from `name` any more (`controllerNamed` answers null).
    void withdrawController(const std::string& name) { ui::UIViewController::unregisterControllerNamed(name); }

private:
    ui::UIViewController::Registrations saved_;
};

}  // namespace zr::testing
