// What the sign-in screen ("CloudLoginController") offers those that make it by name: the
// application delegate presents it when the cloud service refuses the stored authorisation, and
// hears whether the user signed in again. Main thread only.
#pragma once

#include <memory>

namespace zr {

namespace ui {
class UIViewController;
}  // namespace ui

class CloudLoginController;

/// Told when the sign-in screen closes.
class CloudLoginControllerDelegate {
public:
    virtual ~CloudLoginControllerDelegate() = default;
    /// The account is linked with a new token; the screen has gone.
    virtual void loginControllerDidLogin(CloudLoginController& controller) = 0;
    virtual void loginControllerDidCancel(CloudLoginController& controller) = 0;
};

class CloudLoginPresentation {
public:
    virtual ~CloudLoginPresentation() = default;
    /// Who hears how the sign-in ended (held weakly).
    virtual void setDelegate(std::weak_ptr<CloudLoginControllerDelegate> delegate) = 0;
    /// Shows the screen modally over `controller` in a navigation controller of its own (a form
    /// sheet on the iPad).
    virtual void presentFromController(const std::shared_ptr<ui::UIViewController>& controller) = 0;
};

}  // namespace zr
