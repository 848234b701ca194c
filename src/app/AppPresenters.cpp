// The secondary screens, the global-macro sheet, the automatic pause around calls, the
// general alert, the rating prompt and the alerts' dismissal.

#include "app/ZorvoRemoteAppDelegate.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/MainThreadPost.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIViewController.h"

namespace zr {

namespace {

// Counts entries of the file, not usable macros: an entry without text still takes up one of the
// four places.
constexpr std::size_t kGlobalMacroSlots = 4;
// With 10, the prompt comes at connects 10, 20, 30 and so on, until it is answered for good.
constexpr int kRatingInterval = 10;
constexpr const char* kProductSite = "https://zorvoremote.example/download";
// Also identifies the alert: upgradeAlert compares this title with that of the general alert to
// see whether its notice is still up.
constexpr const char* kUpgradeAlertTitle = "Unsupported Feature";
constexpr const char* kReviewPage = "https://apps.example/app/zorvoremote/review";

}  // namespace

// --- presenters ------------------------------------------------------------------------------

void ZorvoRemoteAppDelegate::raiseKeyboard(int type) {
    // No single-entry value is passed, so the keyboard screen keeps whichever mode it had;
    // raiseKeyboardSingleEntry sets it explicitly.
    onMain([type](ZorvoRemoteAppDelegate& s) { s.showKeyboard(type, std::nullopt); });
}

void ZorvoRemoteAppDelegate::raiseKeyboardSingleEntry(int type, bool singleEntry) {
    onMain([type, singleEntry](ZorvoRemoteAppDelegate& s) { s.showKeyboard(type, singleEntry); });
}

// Creates the keyboard screen on first use and keeps it, then applies the type and modes before
// deciding whether to push. A repeated raise therefore updates the existing screen without adding
// it to the stack again.
void ZorvoRemoteAppDelegate::showKeyboard(int type, std::optional<bool> singleEntry) {
    ZR_DCHECK_MAIN_THREAD();
    if (!keyboardController_) keyboardController_ = screenNamed("KeyboardViewController");
    auto keyboard = presentationOf<KeyboardPresentation>(keyboardController_);
    if (!keyboard) return;
    keyboard->setKeyboardType(type);
    // Read before the push below, while the screen that asked for the keyboard is still the
    // visible one.
    keyboard->setLandscapeOnly(isScreen(visibleViewController(), "GameViewController"));
    if (singleEntry) keyboard->setSingleEntry(*singleEntry);
    // The second test covers a keyboard that is in a navigation stack but under another screen; a
    // controller must not be pushed twice.
    if (visibleViewController() == keyboardController_ || keyboardController_->navigationController()) return;
    pushScreen(keyboardController_);
}

void ZorvoRemoteAppDelegate::raiseLogins() {
    onMain([](ZorvoRemoteAppDelegate& s) {
        if (auto logins = screenNamed("LoginListViewController")) s.pushScreen(logins);
    });
}

void ZorvoRemoteAppDelegate::raiseActions() {
    onMain([](ZorvoRemoteAppDelegate& s) { s.raiseActionsWithAnimation(); });
}

void ZorvoRemoteAppDelegate::raiseActionsWithAnimation() {
    ZR_DCHECK_MAIN_THREAD();
    // Macros belong to a profile, so nothing opens until one is chosen.
    if (currentProfile().empty()) return;
    if (auto macros = screenNamed("MacrosViewController")) pushScreen(macros);
}

void ZorvoRemoteAppDelegate::raiseWeb(const std::string& address) {
    // A macro's browser step may run on any thread.
    onMain([address](ZorvoRemoteAppDelegate& s) { s.showWeb(address); });
}

// Keeps one browser screen for all raises. It is stored only after its toolbar and transition are
// set, so a failed lookup leaves the member empty and the next raise tries again.
void ZorvoRemoteAppDelegate::showWeb(const std::string& address) {
    ZR_DCHECK_MAIN_THREAD();
    if (!webController_) {
        auto screen = screenNamed("WebViewController");
        if (!screen) return;
        presentationOf<WebPresentation>(screen)->setShowToolbar(true);
        screen->setModalTransitionStyle(ui::UIModalTransitionStyle::CoverVertical);
        webController_ = screen;
    }
    // Done before the check for a showing browser, so a new address reaches a screen that is
    // already up. An empty address leaves the screen's current one alone.
    if (!address.empty()) presentationOf<WebPresentation>(webController_)->setNewUrl(address);
    // Raised again while it shows (or while its bookmark list does): it stays as it is.
    if (webController_->presentingViewController()) return;
    presentModal(webController_, true);
}

// Shows the pad modally inside a navigation controller of its own, with the mode set beforehand,
// whereas raiseGesturePad pushes it on the current stack and sets no mode.
void ZorvoRemoteAppDelegate::raiseGesturePadMode(int mode) {
    ZR_DCHECK_MAIN_THREAD();
    auto pad = screenNamed("GestureViewController");
    if (!pad) return;
    presentationOf<GesturePadPresentation>(pad)->setGestureMode(mode);
    pad->setModalTransitionStyle(ui::UIModalTransitionStyle::FlipHorizontal);
    presentModal(ui::UINavigationController::initWithRootViewController(pad), false);
}

void ZorvoRemoteAppDelegate::raiseGesturePad() {
    ZR_DCHECK_MAIN_THREAD();
    if (auto pad = screenNamed("GestureViewController")) pushScreen(pad);
}

void ZorvoRemoteAppDelegate::raiseBoxee() {
    // Callers on other threads (a macro run by the connection) hand the push to the main thread.
    platform::runOnMainIfAlive(weak_from_this(), [](ZorvoRemoteAppDelegate& s) {
        if (auto pad = screenNamed("BoxeeViewController")) s.pushScreen(pad);
    });
}

void ZorvoRemoteAppDelegate::raiseGamePad(const std::optional<std::string>& file) {
    // At once on the main thread; a caller on another thread (a macro run there) hops to it.
    platform::runOnMainIfAlive(weak_from_this(), [file](ZorvoRemoteAppDelegate& s) {
        auto pad = screenNamed("GameViewController");
        if (!pad) return;
        auto game = presentationOf<GamePadPresentation>(pad);
        pad->setModalTransitionStyle(ui::UIModalTransitionStyle::FlipHorizontal);
        // Without a file the name is not set at all, which leaves the choice to the screen. It has
        // to be set before the pad is presented.
        if (file) game->setFileName(*file);
        auto nav = ui::UINavigationController::initWithRootViewController(pad);
        nav->setNavigationBarHidden(true);
        nav->setModalTransitionStyle(ui::UIModalTransitionStyle::FlipHorizontal);
        s.presentModal(nav, true);
    });
}

// --- global macros ------------------------------------------------------------------------------

void ZorvoRemoteAppDelegate::raiseGlobalMacros() {
    ZR_DCHECK_MAIN_THREAD();
    // The buttons of a showing sheet are indexes into globalMacros_, so reloading the list under
    // it could make a tap run another macro.
    if (actionSheet_) return;
    globalMacros_.clear();
    // Read afresh on each raise, so a changed file takes effect the next time.
    auto list = platform::readPropertyListFile(documents() / "global.plist");
    if (list.ok()) {
        const platform::Value& macros = *list;
        for (std::size_t i = 0; i < kGlobalMacroSlots && i < macros.count(); ++i) {
            const platform::Value& macro = macros[i];
            // Skipped entries leave no gap: texts "A", "" and "B" give a list of two, with "B" at
            // index 1, the same index as its button.
            if (!macro.isDictionary() || macro["text"].stringValue().empty()) continue;
            globalMacros_.push_back(macro);
        }
    }
    if (globalMacros_.empty()) return;
    // A single macro runs at once, without a sheet, and so without the Connect or Disconnect
    // choice.
    if (globalMacros_.size() == 1) {
        // A copy, because clearing the list on the next line destroys the entry it came from.
        const std::string action = globalMacros_.front()["action"].stringValue();
        globalMacros_.clear();
        conn_->doMacro(action);
        return;
    }
    std::vector<std::string> titles;
    for (const auto& macro : globalMacros_) titles.push_back(macro["text"].stringValue());
    // Placed right after the macros, so its index equals their number: with two macros they are 0
    // and 1, and this is 2. The click handler relies on that order.
    titles.push_back(conn_->isConnected() ? "Disconnect" : "Connect");
    // The sheet gets only a weak reference to its delegate; the delegate owns the sheet, and a
    // strong one would keep both alive for good.
    actionSheet_ = std::make_shared<ui::UIActionSheet>("", std::weak_ptr<ui::UIActionSheetDelegate>(shared_from_this()),
                                                       std::optional<std::string>("Cancel"), std::nullopt, titles);
    auto visible = visibleViewController();
    if (!visible || !actionSheet_->showInView(visible->view())) {
        // A sheet kept after failing to show would make the check at the top turn away later
        // raises.
        actionSheet_.reset();
        globalMacros_.clear();
    }
}

// Maps the index back through globalMacros_, which must stay as it was when the titles were built.
// An index that is negative or above the macro count runs nothing.
void ZorvoRemoteAppDelegate::actionSheetClickedButtonAtIndex(ui::UIActionSheet& /*sheet*/, long index) {
    ZR_DCHECK_MAIN_THREAD();
    const long macros = static_cast<long>(globalMacros_.size());
    if (index >= 0 && index < macros) {
        conn_->doMacroOnProfile(globalMacros_[static_cast<std::size_t>(index)]["action"].stringValue(), false);
    } else if (index == macros) {
        // Connect or Disconnect: the command ends in `disconnect`, which opens the connect screen.
        conn_->doMacroOnProfile("[DISCONNECT]", false);
    }
}

// Releases the sheet and its macros together, whichever button closed it, so that
// raiseGlobalMacros can open a new one.
void ZorvoRemoteAppDelegate::actionSheetDidDismissWithButtonIndex(ui::UIActionSheet& /*sheet*/, long /*index*/) {
    globalMacros_.clear();
    actionSheet_.reset();
}

// --- automatic pause ------------------------------------------------------------------------------

std::optional<std::string> ZorvoRemoteAppDelegate::profileMacro(const std::string& key) const {
    const std::string profile = currentProfile();
    // The name becomes a folder in the path below, so one that could lead elsewhere yields no
    // macro.
    if (profile.empty() || !platform::isSafeName(profile)) return std::nullopt;
    auto config = platform::readPropertyListFile(appsFolder() / profile / "trackpad.plist");
    if (!config.ok() || !config->isDictionary()) return std::nullopt;
    const platform::Value& plist = *config;
    // On a Mac "auto_pause_mac" is preferred to "auto_pause"; if it is absent or not a string, the
    // plain key is used.
    if (conn_->isMac()) {
        if (auto mac = plist[key + "_mac"].asString()) return std::string(*mac);
    }
    if (auto plain = plist[key].asString()) return std::string(*plain);
    return std::nullopt;
}

void ZorvoRemoteAppDelegate::autoPause() {
    ZR_DCHECK_MAIN_THREAD();
    if (!conn_->isConnected() || !setting("AutoPause").boolValue()) return;
    if (auto macro = profileMacro("auto_pause")) conn_->doMacro(*macro);
}

void ZorvoRemoteAppDelegate::autoResume() {
    ZR_DCHECK_MAIN_THREAD();
    // Checked when the resume runs, not when it was scheduled, so a delayed call does nothing if
    // the connection or the setting has gone meanwhile.
    if (!conn_->isConnected() || !setting("AutoPause").boolValue()) return;
    if (auto macro = profileMacro("auto_resume")) conn_->doMacro(*macro);
}

void ZorvoRemoteAppDelegate::autoResumeWithDelay() {
    ZR_DCHECK_MAIN_THREAD();
    // The callback holds a weak reference and locks it when the delay ends, so it never calls a
    // delegate that no longer exists.
    platform::RunLoop::main().performAfterDelay(platform::Target(shared_from_this()), "autoResume", {},
                                                kAutoResumeDelay, [weak = weak_from_this()] {
                                                    if (auto s = weak.lock()) s->autoResume();
                                                });
}

// --- alerts ---------------------------------------------------------------------------------------

void ZorvoRemoteAppDelegate::showAlertWithMessage(const std::string& title, const std::string& message) {
    ZR_DCHECK_MAIN_THREAD();
    // The dismissal handler compares addresses, so a late callback from the replaced alert does
    // not match the new one and cannot clear it.
    if (generalAlert_) dismissAlert(generalAlert_, generalAlert_->cancelButtonIndex(), true);
    generalAlert_ =
        std::make_shared<ui::UIAlertView>(title, message, std::weak_ptr<ui::UIAlertViewDelegate>(shared_from_this()),
                                          std::nullopt, std::vector<std::string>{"OK"});
    generalAlert_->show();
}

// May be called from any thread: the atomic flag admits one caller, and the rest runs on the main
// thread, where the alert members are used.
void ZorvoRemoteAppDelegate::upgradeAlert() {
    // One at a time: while one is on its way or showing, a server repeating its notice adds
    // nothing (each new alert would replace the one showing).
    if (upgradeAlertPending_.exchange(true)) return;
    onMain([](ZorvoRemoteAppDelegate& s) {
        // Cleared once the main thread has taken over; from here the title check below holds back
        // repeats for as long as the alert shows.
        s.upgradeAlertPending_ = false;
        if (s.generalAlert_ && s.generalAlert_->title() == kUpgradeAlertTitle) return;
        s.showAlertWithMessage(kUpgradeAlertTitle,
                               std::string("The version of ZorvoVNC on your computer is a little out-of-date. "
                                           "Please visit ") +
                                   kProductSite + " to download the latest version.");
    });
}

void ZorvoRemoteAppDelegate::handleConnectNotification() {
    ZR_DCHECK_MAIN_THREAD();
    // Any stored status, "never" or a version, ends both the counting and the prompts.
    if (setting("ReviewStatus").stringValue() != "") return;
    const auto count = setting("ConnectCount").intValue() + 1;
    // Saved before the interval test, so connects without a prompt count too: a stored 9 becomes
    // 10 and prompts, the next gives 11 and does not.
    setSetting(count, "ConnectCount");
    if (count % kRatingInterval != 0) return;
    // Index -1 stands for no button, so replacing an unanswered prompt stores no status.
    dismissAlert(reviewAlert_, -1, false);
    // The handler counts the cancel button as 0 and "Rate it now!" as 1. "Maybe later" matches
    // neither, so nothing is stored and the prompt returns ten connects later.
    reviewAlert_ = std::make_shared<ui::UIAlertView>(
        "If you like this app,\nplease rate it.", "", std::weak_ptr<ui::UIAlertViewDelegate>(shared_from_this()),
        std::optional<std::string>("Never show this again"), std::vector<std::string>{"Rate it now!", "Maybe later"});
    reviewAlert_->show();
}

// Finds which alert closed by its address and empties that member before acting, so the action can
// raise a new alert. The reset may release the last owner, so `alert` must not be used after it;
// only the index is.
void ZorvoRemoteAppDelegate::alertViewDidDismissWithButtonIndex(ui::UIAlertView& alert, long index) {
    ZR_DCHECK_MAIN_THREAD();
    if (&alert == connectionAlert_.get()) {
        connectionAlert_.reset();
        if (index == 0) raiseConnect(false);
    } else if (&alert == generalAlert_.get()) {
        generalAlert_.reset();
    } else if (&alert == loadingAlert_.get()) {
        loadingAlert_.reset();
    } else if (&alert == overwriteAlert_.get()) {
        overwriteAlert_.reset();
        // Dismissed without a button (the application went to the background): nobody
        // answered, so nothing is replaced; the question comes back on return.
        if (index < 0) {
            pendingQuestion_.reset();
            askAgainOnReturn_ = true;
            return;
        }
        // The first button, index 0, passes false; any later one passes true.
        extractUploadedProfiles(index != 0);
    } else if (&alert == profileAlert_.get()) {
        profileAlert_.reset();
    } else if (&alert == reviewAlert_.get()) {
        reviewAlert_.reset();
        if (index == 0) {
            setSetting("never", "ReviewStatus");
        } else if (index == 1) {
            // A build without a version still counts as rated.
            const std::string version = bundleVersion();
            // The stored text must not be empty, since handleConnectNotification takes an empty
            // status as unanswered and would go on prompting.
            setSetting(version.empty() ? std::string("rated") : version, "ReviewStatus");
            ui::UIApplication::sharedApplication().openURL(kReviewPage);
        }
    }
}

}  // namespace zr
