// Applying a mode of the gesture pad: the write-back of the file, the title, the surface's
// gesture table, the mode buttons, the pad-button row (slid in with a flip of the surface when
// the mode changes) and the help labels; switching modes by swipes and taps.
#include <cmath>
#include <numbers>

#include "core/ProfileFolder.h"
#include "pads/GestureViewController.h"
#include "pads/PadModeSurface.h"
#include "platform/Bundle.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "ui/UIApplication.h"
#include "ui/UIImage.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

namespace {

constexpr const char* kTabIconFolder = "Images/TabIcons";
// One button width beyond the left edge. The negative sign matters too: `bringInModeButtons` tells
// the left button by it, while the right one starts at 320.
constexpr double kModeButtonHiddenLeftX = -40;
constexpr double kHelpFontSize = 14;
// Hidden labels are kept at 8 times their size and shrink to normal as `toggleLabels` shows them.
constexpr double kHelpZoom = 8;

/// A help label: where it sits, which gesture it names, how it is turned.
struct HelpLabel {
    CGRect frame;
    const char* key;
    double rotation;
    long tag;
};
// Frames are given before the turn, which goes around the centre. The right label's frame has its
// centre at (295, 150); after a quarter turn its 300 by 20 points cover x 285 to 305 and y 0 to
// 300, along the right edge.
constexpr HelpLabel kHelpLabels[] = {
    {{{10, 5}, {300, 20}}, "1f_drag_up", 0, 0},
    {{{10, 275}, {300, 20}}, "1f_drag_down", 0, 0},
    {{{145, 140}, {300, 20}}, "1f_drag_right", std::numbers::pi / 2, 1},
    {{{-125, 140}, {300, 20}}, "1f_drag_left", -std::numbers::pi / 2, 2},
    {{{10, 140}, {300, 20}}, "1f_tap", 0, 0},
};

/// The mode buttons from beyond the screen's edges to their places, shown.
void bringInModeButtons(const std::vector<std::shared_ptr<UIButton>>& buttons) {
    // Takes -40 to 10 and 320 to 270. Run it once per set of freshly placed buttons: a left button
    // already at 10 is no longer negative and would be sent to the right side.
    for (const auto& b : buttons) {
        CGRect f = b->frame();
        f.origin.x =
            f.origin.x < 0 ? GestureViewController::kModeButtonLeftX : GestureViewController::kModeButtonRightX;
        b->setFrame(f);
        b->setAlpha(1);
    }
}

}  // namespace

std::optional<std::string> GestureViewController::getActionForKeyForMac(const std::string& key, int mode,
                                                                        bool isMac) const {
    // Being const, this cannot load the document, so before the first load there is no action.
    return document_ ? document_->actionFor(mode, key, isMac) : std::nullopt;
}

void GestureViewController::updateGesturesDirection(int mode, int direction) {
    ZR_DCHECK_MAIN_THREAD();
    document();
    // Clamped before it is stored, so the title, table, row and labels below all use the same
    // index.
    mode = document_->clampedMode(mode);
    gestureMode_ = mode;

    // Edits of the settings screen are saved when the pad shows again.
    document_->writeBack();

    if (titleButton_) titleButton_->setTitleForState(document_->title(mode), UIControlStateNormal);
    // The gesture table belongs to the mode, but the sensitivity is one value for the whole pad.
    if (gestureView_) applyPadModeToSurface(*gestureView_, document_->mode(mode), document_->pad().sensitivity);
    placeModeButtons(mode);

    // For the next mode (-1) the row starts at 10 + 320 = 330, beyond the right edge; for the
    // previous one (+1) at 10 - 320 = -310, so that it ends at -10, beyond the left edge.
    // Direction 0 gives 10, its final place.
    const double startX = kRowFrame.origin.x - kScreenWidth * direction;
    auto row = makeControlView(mode, startX);
    // Without a surface there is nothing to flip, so the switch is immediate even when a direction
    // is given.
    if (direction == 0 || !gestureView_) {
        if (controlView_) controlView_->removeFromSuperview();
        controlView_ = row;
        bringInModeButtons(swipeButtons_);
        if (controlView_) controlView_->setAlpha(1);
    } else {
        // Copies, because another switch during the slide replaces both members; this animation
        // must go on moving the views it started with and keep them alive.
        auto old = controlView_;
        auto buttons = swipeButtons_;
        flipPadSurfaceSlidingRows(gestureView_, kSwitchDuration, 0, old, row, kScreenWidth, direction,
                                  [old, row, buttons] {
                                      // A pad view starts hidden: the new row fades in as it slides.
                                      for (const auto& view : {old, row})
                                          if (view) view->setAlpha(1);
                                      bringInModeButtons(buttons);
                                  });
        // The new row counts from now: a switch during the slide moves it on, and the old one
        // goes when its slide ends.
        controlView_ = row;
    }
    makeHelpLabels(mode);
}

void GestureViewController::placeModeButtons(int mode) {
    for (const auto& b : swipeButtons_) b->removeFromSuperview();
    swipeButtons_.clear();
    std::weak_ptr<GestureViewController> weak = self();
    auto add = [&](int index, double x, void (GestureViewController::*op)()) {
        auto button = createSwipeButton(index);
        if (!button) return;
        button->setFrame(CGRectMake(x, kModeButtonY, kModeButtonSize, kModeButtonSize));
        // Invisible and off screen until `bringInModeButtons` runs, at once or inside the
        // animation.
        button->setAlpha(0);
        button->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
        button->addTargetActionForControlEvents(
            weak, op == &GestureViewController::handleTapLeft ? "handleTapLeft:" : "handleTapRight:",
            [weak, op](UIControl&, UIEvent*) {
                if (auto s = weak.lock()) ((*s).*op)();
            },
            UIControlEventTouchUpInside);
        view()->addSubview(button);
        swipeButtons_.push_back(button);
    };
    // With three modes, mode 0 gets only a right button for mode 1, mode 1 gets both, and mode 2
    // only a left button for mode 1.
    if (mode >= 1) add(mode - 1, kModeButtonHiddenLeftX, &GestureViewController::handleTapLeft);
    if (mode + 1 < static_cast<int>(document_->modeCount()))
        add(mode + 1, kScreenWidth, &GestureViewController::handleTapRight);
}

std::shared_ptr<UIView> GestureViewController::makeControlView(int mode, double x) {
    // The rendered buttons of each mode are cached apart.
    auto pad = makePadButtonRow({document_->profile(), "gesturepad_mode" + std::to_string(mode), kGesturePadFile,
                                 document_->buttons(mode),
                                 CGRectMake(x, kRowFrame.origin.y, kRowFrame.size.width, kRowFrame.size.height)});
    // A mode may end up without a row; the callers test for null before they show or slide it.
    if (!pad) return nullptr;
    addSwipeGestureRecognizers(*pad);
    view()->addSubview(pad);
    return pad;
}

// Used for the row and for each mode button, so a swipe that starts on a button changes modes as
// one on the row does.
void GestureViewController::addSwipeGestureRecognizers(UIView& target) {
    std::weak_ptr<GestureViewController> weak = self();
    auto add = [&](unsigned direction, void (GestureViewController::*op)(), const char* selector) {
        auto swipe = UIGestureRecognizer::create<UISwipeGestureRecognizer>();
        swipe->setDirection(direction);
        swipe->addTargetAction(weak, selector, [weak, op](UIGestureRecognizer&) {
            if (auto s = weak.lock()) ((*s).*op)();
        });
        target.addGestureRecognizer(swipe);
    };
    add(UISwipeGestureRecognizerDirectionLeft, &GestureViewController::handleSwipeLeft, "handleSwipeLeft:");
    add(UISwipeGestureRecognizerDirectionRight, &GestureViewController::handleSwipeRight, "handleSwipeRight:");
}

// Looks for the mode's picture in the profile's folder, then among the application's tab icons,
// and last takes the numbered tab pair. Null for an index without a mode, which `placeModeButtons`
// skips.
std::shared_ptr<UIButton> GestureViewController::createSwipeButton(int mode) {
    const PadMode* record = document_ ? document_->mode(mode) : nullptr;
    if (!record) return nullptr;
    UIImagePtr normal, highlighted;
    const std::string name = record->image;
    // The pressed picture is found by name: "web.png" goes with "web-on.png".
    const std::string on = std::filesystem::path(name).replace_extension().string() + "-on.png";
    auto pictures = [&](const std::filesystem::path& folder) {
        auto file = platform::safeJoin(folder, name, platform::NameKind::RelativePath);
        // An empty name, one that `safeJoin` refuses and a missing file all count as not found, so
        // the search moves on to the next place.
        if (name.empty() || !file.ok() || !platform::fileExists(*file)) return false;
        normal = loadImage(file->string());
        auto onFile = platform::safeJoin(folder, on, platform::NameKind::RelativePath);
        highlighted = onFile.ok() && platform::fileExists(*onFile) ? loadImage(onFile->string()) : nullptr;
        // A picture without its "-on" partner serves for both states.
        if (!highlighted) highlighted = normal;
        return true;
    };
    const std::filesystem::path icons =
        std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / kTabIconFolder;
    std::filesystem::path profileFolder;
    if (auto folder = ProfileFolder::current().folderPath(document_->profile());
        folder.ok() && !document_->profile().empty())
        profileFolder = *folder;
    // The lookups fill `normal` and `highlighted` as they succeed, and the order of the tests is
    // the order of preference. Numbers count from 1: mode 0 falls back to "tab-1.png" and
    // "tab-1-on.png".
    if (!(!profileFolder.empty() && pictures(profileFolder)) && !pictures(icons)) {
        const std::string number = std::to_string(mode + 1);
        normal = loadImage((icons / ("tab-" + number + ".png")).string());
        highlighted = loadImage((icons / ("tab-" + number + "-on.png")).string());
    }
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(0, 0, kModeButtonSize, kModeButtonSize));
    button->setImageForState(normal, UIControlStateNormal);
    button->setImageForState(highlighted, UIControlStateHighlighted);
    // Known by its picture only: named for the mode it opens, so scripts and tests find it.
    button->setAccessibilityLabel(record->id.empty() ? "Mode " + std::to_string(mode + 1) : record->id);
    addSwipeGestureRecognizers(*button);
    return button;
}

std::shared_ptr<UIImage> GestureViewController::loadImage(const std::string& path) const {
    // The `zr::` is needed: inside the class the plain name finds this one-argument member, not
    // the free function.
    return zr::loadImage(path, scale_);
}

// Labels are made anew for each applied mode and start hidden, so switching modes also closes help
// that was open.
void GestureViewController::makeHelpLabels(int mode) {
    for (const auto& label : helpLabels_) label->removeFromSuperview();
    helpLabels_.clear();
    // Switched off before the early return, so a mode without help labels leaves the title button
    // dead.
    if (titleButton_) titleButton_->setUserInteractionEnabled(false);
    const PadMode* record = document_->mode(mode);
    if (!record || !record->isNewFormat()) return;
    if (titleButton_) titleButton_->setUserInteractionEnabled(true);
    for (const auto& hint : kHelpLabels) {
        auto label = UIView::create<UILabel>(hint.frame);
        label->setText(document_->helpText(mode, hint.key));
        label->setTextAlignment(UITextAlignment::Center);
        label->setTextColor(UIColor::lightGrayColor());
        label->setBackgroundColor(UIColor::clearColor());
        label->setShadowColor(UIColor::blackColor());
        label->setShadowOffset({0, -1});
        label->setFont(UIFont::boldSystemFontOfSize(kHelpFontSize));
        CGAffineTransform t = CGAffineTransformMakeScale(kHelpZoom, kHelpZoom);
        if (hint.rotation != 0) t = CGAffineTransformRotate(t, hint.rotation);
        label->setTransform(t);
        label->setTag(hint.tag);
        label->setHidden(true);
        label->setAlpha(0);
        view()->addSubview(label);
        helpLabels_.push_back(label);
    }
}

void GestureViewController::toggleLabels() {
    ZR_DCHECK_MAIN_THREAD();
    if (gestureView_) gestureView_->hideLabels();
    if (helpLabels_.empty()) return;
    // A copy, so that a mode switch during the animation, which empties the member, does not take
    // the labels from the completion block.
    auto labels = helpLabels_;
    UIViewAnimation::animateWithDurationAnimationsCompletion(
        kLabelToggleDuration,
        [labels] {
            for (const auto& label : labels) {
                // Alpha is the state of the toggle: 1 means shown, and `makeHelpLabels` starts it
                // at 0.
                const bool showing = label->alpha() != 1;
                label->setAlpha(showing ? 1 : 0);
                label->setHidden(false);
                // Showing multiplies the scale of 8 by 1/8 to give 1, and hiding multiplies it by
                // 8 again. Each step builds on the current transform, so the side labels keep
                // their turn, and as 8 is a power of two repeated toggles do not drift.
                const double zoom = showing ? 1 / kHelpZoom : kHelpZoom;
                label->setTransform(CGAffineTransformScale(label->transform(), zoom, zoom));
            }
        },
        [labels](bool) {
            for (const auto& label : labels)
                if (label->alpha() == 0) label->setHidden(true);
        });
}

// --- switching ---

void GestureViewController::handleSwipeLeft() {
    // Modes do not wrap around: with three modes, at index 2, 2 + 1 >= 3 ends it here.
    if (gestureMode_ + 1 >= static_cast<int>(document()->modeCount())) return;
    updateGesturesDirection(gestureMode_ + 1, -1);
}

// The right button shows the next mode, which is also where a left swipe leads, so both share one
// path and its end check.
void GestureViewController::handleTapRight() { handleSwipeLeft(); }

void GestureViewController::handleSwipeRight() {
    // The first mode has none before it, so the swipe does nothing.
    if (gestureMode_ < 1) return;
    updateGesturesDirection(gestureMode_ - 1, 1);
}

void GestureViewController::handleTapLeft() { handleSwipeRight(); }

}  // namespace zr
