// What every screen, pad and touch view asks of the application delegate: the connection,
// the settings store, the navigation controller, the presenters and the alerts. The
// application delegate (src/app) implements it; screen tests install a fake as the shared
// application's delegate. Main thread only, except `conn()` and `settings()` (and the static
// `sharedConn()` and `sharedSettings()`), which blocks queued by the touch views also call.
//
// Going up the library order: a screen pushes or presents another screen itself, made by its
// registered name (`screenNamed`, ScreenPresentation.h); only what the delegate owns and
// presents itself (the reused keyboard and browser, the modal pads, the connect screen, the
// alerts) is reached through these services.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "remote/MacroString.h"
#include "remote/RemoteConnection.h"
#include "ui/UIApplication.h"

namespace zr {

class SettingsManager;

namespace ui {
class UINavigationController;
class UIViewController;
}  // namespace ui

class AppServices : public ui::UIApplicationDelegate, public MacroPresenter {
public:
    /// The shared application's delegate as these services; null when it is not one (no
    /// application, or a test that installed none).
    static std::shared_ptr<AppServices> shared();
    /// The shared delegate's connection and settings store; null without a delegate. Callable
    /// from any thread, as `conn()` and `settings()` are.
    static std::shared_ptr<RemoteConnection> sharedConn();
    static std::shared_ptr<SettingsManager> sharedSettings();

    // --- what the delegate owns ---
    virtual std::shared_ptr<RemoteConnection> conn() = 0;
    virtual std::shared_ptr<SettingsManager> settings() = 0;
    virtual std::shared_ptr<ui::UINavigationController> navigationController() = 0;
    /// NO on the slow device models; views add drop shadows only when YES.
    virtual bool showShadows() const = 0;

    // --- presenters (those of macro commands are in MacroPresenter) ---
    virtual void raiseKeyboard(int type) = 0;
    virtual void raiseGlobalMacros() = 0;
    /// Presents the connection list unless it or the editor shows; auto-connect as allowed.
    virtual void raiseConnect(bool allowAutoConnect) = 0;
    void raiseConnectWithoutAutoConnect() { raiseConnect(false); }
    /// The gesture pad as a modal root with a mode index.
    virtual void raiseGesturePadMode(int mode) = 0;
    /// The browser, once it was raised; null before.
    virtual std::shared_ptr<ui::UIViewController> webController() = 0;

    // --- alerts and downloads ---
    /// Dismisses the previous general alert, then shows this one with a single "OK".
    virtual void showAlertWithMessage(const std::string& title, const std::string& message) = 0;
    virtual void showDisconnectedAlert() = 0;
    /// Starts downloading a profile archive; false when none started.
    virtual bool downloadProfile(const std::string& url) = 0;
};

/// One alert with a single "OK" through the application delegate (none without one). Main
/// thread only.
void showDelegateAlert(const std::string& title, const std::string& message);

}  // namespace zr
