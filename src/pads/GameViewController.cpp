/*
 * Reads one pad description when the view loads and spreads it over three kinds of control: the
 * thumbstick, the trackpad's four zones and an optional row of buttons. From then on a touch on a
 * row button becomes a press macro and its end a release macro, both sent through the shared
 * connection. A button's tag is its index in pad_.buttons, rowButtons_ and held_, so these must
 * keep the same order. held_ pairs each press with one release, and viewWillDisappear uses it to
 * let go of whatever is still down. The file name has to be set before the view loads.
 */
#include "pads/GameViewController.h"

#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "pads/GamePadFile.h"
#include "platform/Check.h"
#include "remote/RemoteConnection.h"
#include "screens/AppServices.h"
#include "ui/UIApplication.h"
#include "ui/UIImage.h"

namespace zr {

using namespace ui;

namespace {

constexpr double kContainerCornerRadius = 7.0;
constexpr double kButtonFontSize = 14.0;
// Left and top cap of the button pictures: these 2 points keep their size while the middle
// stretches, so the edge stays sharp at any button width.
constexpr int kGameButtonCap = 2;
constexpr const char* kButtonPicture = "pad-bigbuttons.png";
constexpr const char* kButtonPressedPicture = "pad-bigbuttons-pressed.png";
// Options sent with a row button's macro: 1 on touch down, 2 on release. Both go out with the same
// action, so the release matches its press.
constexpr int kRowButtonPressAndHold = 1;
constexpr int kGameRelease = 2;
constexpr int kLetterKeyboard = 0;

// Takes the height off the bottom edge, since the origin stays where it is; that frees a strip
// below the view for the button row.
void shrinkBy(const UIViewPtr& view, double height) {
    if (!view) return;
    CGRect f = view->frame();
    f.size.height -= height;
    view->setFrame(f);
}

UIImagePtr stretchable(const char* name) {
    auto image = UIImage::imageNamed(name);
    return image ? image->stretchableImageWithLeftCapWidthTopCapHeight(kGameButtonCap, kGameButtonCap) : nullptr;
}

}  // namespace

GameViewController::GameViewController(std::string nibName) : UIViewController(std::move(nibName)) {}

GameViewController::~GameViewController() = default;

// Only stores the name. viewDidLoad is what reads the file, so a name set after that leaves the
// loaded pad as it is.
void GameViewController::setFileName(const std::string& fileName) {
    ZR_DCHECK_MAIN_THREAD();
    fileName_ = fileName;
}

// --- loading ---

void GameViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidLoad();
    std::string profile;
    // Without settings the profile name stays empty, and the pad file is still asked for with that
    // empty name.
    if (auto settings = AppServices::sharedSettings()) profile = settings->getValueForSetting("Profile").stringValue();
    const ProfileFolder folder = ProfileFolder::current();
    pad_ = readGamePadFile(folder, profile, fileName_);
    std::filesystem::path profileFolder;
    // Stays empty when there is no profile name or it gives no valid folder; the button pictures
    // are then looked up with an empty folder path.
    if (auto path = folder.folderPath(profile); path.ok() && !profile.empty()) profileFolder = *path;

    applyTrackpad();
    if (outlets_.containerView) {
        outlets_.containerView->layer().cornerRadius = kContainerCornerRadius;
        // The corner radius alone does not cut off subviews; clipping keeps both pads and the row
        // inside the rounded corners.
        outlets_.containerView->setClipsToBounds(true);
    }
    if (const auto& arrows = outlets_.arrowPad) {
        arrows->setUKey(pad_.up);
        arrows->setDKey(pad_.down);
        arrows->setLKey(pad_.left);
        arrows->setRKey(pad_.right);
    }
    // A pad without buttons skips the row, so both pads keep their full height.
    if (!pad_.buttons.empty()) buildButtonRow(profileFolder);
    // Runs after the row is built, because buildButtonRow may just have changed the height of the
    // thumbstick's view.
    if (outlets_.arrowPad) outlets_.arrowPad->resetThumbstick();
}

void GameViewController::applyTrackpad() {
    const auto& pad = outlets_.trackPad;
    if (!pad) return;
    pad->setTrackingEnabled(pad_.trackingEnabled);
    pad->setTrackingSpeed(gamePadTrackingSpeed(pad_));
    // Zones are numbered from 1 to 4 while the arrays start at 0, so zone 3 is read from index 2.
    for (int n = 1; n <= 4; ++n) {
        const auto& zone = pad_.zones[static_cast<std::size_t>(n - 1)];
        const auto& label = outlets_.zoneLabels[static_cast<std::size_t>(n - 1)];
        if (zone) {
            if (label) label->setText(zone->text);
        } else {
            // Labels 3 and 4 keep the layout's captions.
            if (label && n == 1) label->setText(kGamePadLeftCaption);
            if (label && n == 2) label->setText(kGamePadRightCaption);
        }
        // Set for every zone, with an empty optional where the file names none, so each zone's
        // macro follows the file.
        pad->setZoneMacro(n, zone ? std::optional(zone->action) : std::nullopt);
    }
    pad->resetButtons();
}

void GameViewController::buildButtonRow(const std::filesystem::path& profileFolder) {
    shrinkBy(outlets_.arrowPad, kGamePadRowHeight);
    shrinkBy(outlets_.trackPad, kGamePadRowHeight);
    // Records beyond kMaxShownRecords stay in pad_.buttons but get no button. The frames are
    // computed for the shown count, so frames[i] exists for each i in the loop.
    const std::size_t shown = std::min(pad_.buttons.size(), kMaxShownRecords);
    const auto frames = gamePadButtonFrames(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        auto button = makeRowButton(pad_.buttons[i], frames[i], static_cast<int>(i), profileFolder);
        if (outlets_.containerView) outlets_.containerView->addSubview(button);
        // Kept even when there is no container to show it in, so that a button's position here
        // still equals its tag.
        rowButtons_.push_back(button);
    }
    held_.assign(rowButtons_.size(), false);
}

std::shared_ptr<UIButton> GameViewController::makeRowButton(const ButtonRecord& record, CGRect frame, int tag,
                                                            const std::filesystem::path& profileFolder) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(kButtonFontSize));
    button->setTitleShadowColorForState(UIColor::blackColor(), UIControlStateNormal);
    button->titleLabel()->setShadowOffset({0, -1});
    button->setBackgroundImageForState(stretchable(kButtonPicture), UIControlStateNormal);
    button->setBackgroundImageForState(stretchable(kButtonPressedPicture), UIControlStateHighlighted);
    button->setBackgroundImageForState(stretchable(kButtonPressedPicture), UIControlStateSelected);
    button->setFrame(frame);
    button->setTag(tag);
    const double scale = pictureScaleForDevice(UIDevice::currentDevice().model(), UIScreen::mainScreen().scale());
    // A picture takes the place of the title. The button then has no visible text, so its
    // accessibility label is the record's text, or the image name when that is empty.
    if (auto picture = gamePadButtonPicture(profileFolder, record.image, scale)) {
        button->setImageForState(picture, UIControlStateNormal);
        button->setAccessibilityLabel(record.text.empty() ? record.image : record.text);
    } else {
        button->setTitleForState(record.text, UIControlStateNormal);
    }
    const auto me = self();
    const platform::Target target(me);
    // The controller keeps the button in rowButtons_ and the button keeps its handlers, so a
    // strong capture here would be a cycle that never frees either.
    const std::weak_ptr<GameViewController> weak = me;
    button->addTargetActionForControlEvents(
        target, "buttonPressed:",
        [weak](UIControl& sender, UIEvent*) {
            if (auto s = weak.lock()) s->buttonPressed(sender);
        },
        UIControlEventTouchDown);
    // A cancelled touch (a call, the system) releases as a lift does.
    button->addTargetActionForControlEvents(
        target, "buttonReleased:",
        [weak](UIControl& sender, UIEvent*) {
            if (auto s = weak.lock()) s->buttonReleased(sender);
        },
        UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
    return button;
}

// --- actions ---

void GameViewController::buttonPressed(UIControl& sender) {
    ZR_DCHECK_MAIN_THREAD();
    const auto tag = static_cast<std::size_t>(sender.tag());
    // A second touch down on a held button sends nothing. The sign is tested on the original tag,
    // as -1 turns into a huge number once it is unsigned.
    if (sender.tag() < 0 || tag >= pad_.buttons.size() || held_[tag]) return;
    held_[tag] = true;
    if (auto conn = AppServices::sharedConn())
        conn->doMacroWithOptionOnProfile(pad_.buttons[tag].action, kRowButtonPressAndHold, true);
}

void GameViewController::buttonReleased(UIControl& sender) {
    ZR_DCHECK_MAIN_THREAD();
    const auto tag = static_cast<std::size_t>(sender.tag());
    if (sender.tag() < 0 || tag >= pad_.buttons.size() || !held_[tag]) return;
    // Cleared before the connection is looked up, so the button can be pressed again even if the
    // connection has gone in the meantime.
    held_[tag] = false;
    if (auto conn = AppServices::sharedConn())
        conn->doMacroWithOptionOnProfile(pad_.buttons[tag].action, kGameRelease, true);
}

void GameViewController::closeButtonReleased() {
    ZR_DCHECK_MAIN_THREAD();
    // Held controls are not released here; that happens in viewWillDisappear, which covers the
    // other ways of leaving too.
    dismissModalViewControllerAnimated(true);
}

void GameViewController::raiseKeyboard() {
    ZR_DCHECK_MAIN_THREAD();
    if (auto app = AppServices::shared()) app->raiseKeyboard(kLetterKeyboard);
}

void GameViewController::releaseAllControls() {
    ZR_DCHECK_MAIN_THREAD();
    for (const auto& button : rowButtons_) {
        // buttonReleased ignores a button that is not held, so the whole row can be passed through
        // it and a second call sends no second release.
        buttonReleased(*button);
        // The finger may still be down and its lift may never arrive, so the pressed picture is
        // taken away by hand.
        button->setHighlighted(false);
    }
    if (const auto& arrows = outlets_.arrowPad) {
        arrows->resetKeys();
        arrows->resetThumbstick();
    }
    if (outlets_.trackPad) outlets_.trackPad->releaseAll();
}

// --- life cycle ---

void GameViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidAppear(animated);
    // Motion events go to the first responder, so without this a shake would not reach
    // motionBeganWithEvent.
    becomeFirstResponder();
}

void GameViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    releaseAllControls();
    UIViewController::viewWillDisappear(animated);
}

bool GameViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientation::LandscapeLeft || o == UIInterfaceOrientation::LandscapeRight;
}

// The event's subtype is not looked at: any motion that begins raises the keyboard.
void GameViewController::motionBeganWithEvent(UIEventSubtype, UIEvent*) { raiseKeyboard(); }

}  // namespace zr
