#include "pads/BoxeeViewController.h"

#include <utility>

#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "pads/BoxeeSettingsViewController.h"
#include "pads/PadHeaderButtons.h"
#include "platform/Check.h"
#include "platform/MainThreadPost.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "screens/UnreadableFileAlert.h"
#include "ui/UIApplication.h"
#include "ui/UIBarButtonItem.h"

namespace zr {

using namespace ui;

namespace {

std::string boxeeCurrentProfile() {
    auto settings = AppServices::sharedSettings();
    return settings ? settings->currentProfile().value_or(std::string()) : std::string();
}

}  // namespace

// --- life cycle ---

BoxeeViewController::BoxeeViewController(std::string nibName) : UIViewController(std::move(nibName)) {}

BoxeeViewController::~BoxeeViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(observerToken_));
    if (controlView_) controlView_->removeFromSuperview();
}

void BoxeeViewController::setOutlets(Outlets outlets) {
    gestureView_ = std::move(outlets.gestureView);
    footerView_ = std::move(outlets.footerView);
    volumeSlider_ = std::move(outlets.volumeSlider);
    imageView_ = std::move(outlets.imageView);
}

void BoxeeViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidLoad();
    // The document, the client, the observers and the bar are the screen's: a view loaded again
    // after a memory warning (under the settings, which edit this very document) reads nothing
    // anew and keeps talking to the media centre through the same client.
    const bool firstLoad = isFirstViewLoad();
    if (firstLoad) {
        client_ = MediaCentreClient::create(std::static_pointer_cast<MediaCentreClientDelegate>(self()));
        setPadHeaderButtons(*this);
        document_ = std::make_shared<BoxeePadDocument>(ProfileFolder::current(), boxeeCurrentProfile(), true);
        setTitle(boxeeCurrentProfile());

        titleView_ = UIView::create(kTitleViewFrame);
        titleView_->setAutoresizesSubviews(true);
        for (int line = 1; line <= 3; ++line) titleView_->addSubview(makeTitleLabel(line, "", 1));
        navigationItem().setTitleView(titleView_);
        observe();
    }

    std::weak_ptr<BoxeeViewController> weak = self();
    if (footerView_) {
        auto hold = UIGestureRecognizer::create<UILongPressGestureRecognizer>();
        hold->setMinimumPressDuration(kFooterHold);
        hold->addTargetAction(weak, "handleLongPress:", [weak](UIGestureRecognizer& r) {
            if (auto s = weak.lock()) s->handleLongPress(r);
        });
        footerView_->addGestureRecognizer(hold);
    }
    if (volumeSlider_) {
        volumeSlider_->addTargetActionForControlEvents(
            weak, "updateVolume:",
            [weak](UIControl&, UIEvent*) {
                if (auto s = weak.lock()) s->updateVolume();
            },
            UIControlEventValueChanged);
    }
    if (gestureView_) gestureView_->trackpadInit();
    updateTitle();
    // The new surface and pad row get the mode the media centre is in.
    updateGestures(firstLoad ? 0 : std::exchange(gestureMode_, -1));
}

void BoxeeViewController::viewDidUnload() {
    UIViewController::viewDidUnload();
    // The pad row went with the view; the next mode applied makes a new one.
    controlView_.reset();
}

void BoxeeViewController::observe() {
    auto& center = platform::NotificationCenter::defaultCenter();
    const platform::Target token(observerToken_);
    std::weak_ptr<BoxeeViewController> weak = self();
    center.addObserver(token, kProfileAddedNotification, {}, [weak](const platform::Notification&) {
        // Applied by the next mode change or rebuild, its port by the next save.
        if (auto s = weak.lock(); s && s->document_) s->document_->reload();
    });
    center.addObserver(token, kReconnectCompletedNotification, {}, [weak](const platform::Notification&) {
        // Posted on any thread: the address is read and used on the main thread.
        platform::postToMainIfAlive(weak, [](BoxeeViewController& s) {
            auto conn = AppServices::sharedConn();
            if (s.client_) s.client_->reconnectCompleted(conn ? conn->ipAddress() : std::string());
        });
    });
    if (!UIDevice::currentDevice().isMultitaskingSupported()) return;
    center.addObserver(token, UIApplicationDidEnterBackgroundNotification, {}, [weak](const platform::Notification&) {
        if (auto s = weak.lock(); s && s->client_) s->client_->applicationDidEnterBackground();
    });
    center.addObserver(token, UIApplicationWillEnterForegroundNotification, {}, [weak](const platform::Notification&) {
        auto s = weak.lock();
        if (!s || !s->client_) return;
        auto settings = AppServices::sharedSettings();
        s->client_->applicationWillEnterForeground(settings &&
                                                   settings->getValueForSetting("StayConnected").boolValue());
    });
}

void BoxeeViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillAppear(animated);
    // A file that does not read is said before a change kept in memory is saved over it.
    if (document_) (void)document_->sayIfUnreadable();
    updateSettings();
    updateGestures(gestureMode_);
}

void BoxeeViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidAppear(animated);
    becomeFirstResponder();
    auto conn = AppServices::sharedConn();
    if (client_) client_->screenDidAppear(conn ? conn->ipAddress() : std::string());
}

void BoxeeViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillDisappear(animated);
    if (client_) client_->screenWillDisappear();
    // Nothing stays pressed on the computer once the pad is gone.
    if (gestureView_) gestureView_->clearAllTouches();
    resignFirstResponder();
}

// The settings screen over the remote edits the shared document; its way back writes it.
void BoxeeViewController::applicationWillQuit() {
    if (document_) (void)document_->writeBack();
}

// --- leaving, settings, footer ---

void BoxeeViewController::dismiss() {
    ZR_DCHECK_MAIN_THREAD();
    dismissPadScreen(*this);
}

void BoxeeViewController::raiseSettings() {
    ZR_DCHECK_MAIN_THREAD();
    auto nav = navigationController();
    if (!nav) return;
    auto settings = std::make_shared<BoxeeSettingsViewController>();
    settings->setGestures(document_);
    settings->setGestureMode(BoxeePadDocument::modeName(gestureMode_));
    nav->pushViewControllerAnimated(settings, true);
}

void BoxeeViewController::handleLongPress(UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    // Once per hold: the recogniser also reports every move and the lift.
    if (recognizer.state() != UIGestureRecognizerState::Began) return;
    if (auto services = AppServices::shared()) services->raiseGlobalMacros();
}

void BoxeeViewController::motionBeganWithEvent(UIEventSubtype, UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    if (auto services = AppServices::shared()) services->raiseGlobalMacros();
}

void BoxeeViewController::updateVolume() {
    ZR_DCHECK_MAIN_THREAD();
    if (client_) client_->updateVolume();
}

}  // namespace zr
