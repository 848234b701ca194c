// What the sign-in screen ("CloudLoginController") offers those that make it by name: the
// application delegate presents it, without a delegate, when the cloud service refuses the
// stored authorisation. Main thread only.
#pragma once

#include <memory>

namespace zr {

namespace ui {
class UIViewController;
}  // namespace ui

class CloudLoginPresentation {
public:
    virtual ~CloudLoginPresentation() = default;
    /// Shows the screen modally over `controller` in a navigation controller of its own (a form
    /// sheet on the iPad).
    virtual void presentFromController(const std::shared_ptr<ui::UIViewController>& controller) = 0;
};

}  // namespace zr
