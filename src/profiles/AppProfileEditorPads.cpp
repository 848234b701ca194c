// The profile editor's preview: what a tap on a footer tab does (open the tab's editor, or its
// pads or overlay), swipes between neighbouring pad tabs, and the switching of control pads with
// the trackpad screen's animations. Every switch first runs the one still animating to its end
// (the chain), so a tap during an animation acts on the state the user sees coming, and each
// completion removes only the pads it was handed.
#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "profiles/AppProfileEditorViewController.h"
#include "screens/ControlButtonPresentation.h"
#include "screens/ScreenPresentation.h"
#include "screens/TabEditorPresentation.h"
#include "trackpad/ControlPadLayout.h"
#include "trackpad/FooterTabs.h"
#include "trackpad/TrackpadButtonDetailViewController.h"

namespace zr {

using namespace ui;

namespace {

// Opening pads that leave room for the trackpad takes two steps: the trackpad resizes for
// kTrackpadStep, then the pads fade in for kCrossFade, 0.2 + 0.3 = 0.5 in all.
constexpr double kCrossFade = 0.3;
constexpr double kTrackpadStep = 0.2;
constexpr double kSlideDistance = 320;

using Pads = std::vector<std::shared_ptr<ControlPadView>>;

void setAlpha(const Pads& pads, double alpha) {
    for (const auto& pad : pads) pad->setAlpha(alpha);
}

// Moves relative to where each pad stands, so a shift by 320 followed by one of -320 leaves a pad
// at its own place. transitionControlPads() relies on that.
void shift(const Pads& pads, double dx) {
    for (const auto& pad : pads) {
        CGRect frame = pad->frame();
        frame.origin.x += dx;
        pad->setFrame(frame);
    }
}

}  // namespace

// --- footer taps ---

void AppProfileEditorViewController::footerButtonTapped(UIButton& button) {
    ZR_DCHECK_MAIN_THREAD();
    const long tag = button.tag();
    // Tags count from 1, so tag 1 is record 0. Tag 0 has to be turned away here: it would pass the
    // size test, and tag - 1 would then wrap to a huge index.
    if (tag < 1 || static_cast<std::size_t>(tag) > tabBarActions_.size()) return;
    const ButtonRecord& record = tabBarActions_[static_cast<std::size_t>(tag - 1)];
    if (isPadTabAction(record.action)) {
        footerButtonReleased(button);
    } else if (record.action.rfind("[GAMEPAD", 0) == 0) {
        pushGamePadEditor(static_cast<std::size_t>(tag - 1));
    } else {
        pushTabEditor(static_cast<std::size_t>(tag - 1));
    }
}

void AppProfileEditorViewController::pushTabEditor(std::size_t index) {
    // The index was checked against tabBarActions_, but the record is read from
    // trackpadConfig_.buttons, so it is checked again against that list.
    if (index >= trackpadConfig_.buttons.size()) return;
    auto editor = std::dynamic_pointer_cast<TrackpadButtonDetailViewController>(
        screenNamed("TrackpadButtonDetailViewController"));
    auto nav = navigationController();
    // Nothing is stored before this check, so when the screen or the navigation controller is not
    // there, the tab noted as being edited stays as it was.
    if (!editor || !nav) return;
    auto dictionary = buttonRecordToValue(trackpadConfig_.buttons[index]).deepMutableCopy().asMutableDictionary();
    forgetEditedTabs();
    editedTab_ = {index, dictionary};
    editor->setCurrentProfile(currentProfile_);
    editor->setButton(dictionary);
    nav->pushViewControllerAnimated(editor, true);
}

// Works as pushTabEditor() does, but hands over a ButtonRecord instead of a dictionary. The editor
// is an interface of the screen: the record is set through `editor`, while `screen` is what gets
// pushed.
void AppProfileEditorViewController::pushGamePadEditor(std::size_t index) {
    if (index >= trackpadConfig_.buttons.size()) return;
    auto screen = screenNamed("GamePadDetailViewController");
    auto nav = navigationController();
    auto editor = presentationOf<TabEditorPresentation>(screen);
    if (!editor || !nav) return;
    forgetEditedTabs();
    editedRecordTab_ = {index, std::make_shared<ButtonRecord>(trackpadConfig_.buttons[index])};
    editor->setCurrentProfile(currentProfile_);
    editor->setButton(editedRecordTab_.record);
    nav->pushViewControllerAnimated(screen, true);
}

void AppProfileEditorViewController::controlPadViewButtonWasTapped(ControlPadView& pad, int tag) {
    ZR_DCHECK_MAIN_THREAD();
    // A pad button's tag is row * 10 + column: tag 23 is row 2, column 3. A row can therefore have
    // ten buttons at most that are told apart. A negative tag gives a meaningless row and column,
    // and the next line rejects it before either is used as an index.
    const auto row = static_cast<std::size_t>(tag / 10), column = static_cast<std::size_t>(tag % 10);
    if (tag < 0 || row >= pad.buttons().size() || column >= pad.buttons()[row].size()) return;
    auto screen = screenNamed("ControlButtonDetailViewController");
    auto nav = navigationController();
    auto editor = presentationOf<ControlButtonPresentation>(screen);
    if (!editor || !nav) return;
    // A button tapped while its pads still slide in: the pads become the shown ones now, so that
    // the edit is saved into them when the editor comes back.
    padChain_.finish();
    // The pad itself is kept along with the row and column, so the edited button can still be
    // found when controlPads_ has changed in the meantime. The editor gets a copy of the record,
    // and the pad's own stays as it is here.
    editedPadButton_ = {std::static_pointer_cast<ControlPadView>(pad.sharedView()), row, column,
                        std::make_shared<ButtonRecord>(pad.buttons()[row][column])};
    editor->setCurrentProfile(currentProfile_);
    editor->setButton(editedPadButton_.record);
    nav->pushViewControllerAnimated(screen, true);
}

// --- switching ---

bool AppProfileEditorViewController::isPadOrOverlayTab(int tag) const {
    // The range is tested first because the last test indexes the list. A tab without a footer
    // button does not count, since switching to it has to change that button's selected state.
    return tag >= 1 && static_cast<std::size_t>(tag) <= tabBarActions_.size() && footerButton(tag) &&
           isPadTabAction(tabBarActions_[static_cast<std::size_t>(tag - 1)].action);
}

// Switches from the active tab (-1 when none is) to the tapped one. The active pad tab closes its
// pads, and another pad tab slides its pads in from the side it lies on: from tab 2 to tab 3 they
// come from the right. With no tab active, the pads fade in, or appear at once when `animated` is
// false. An overlay tab closes its overlay, slides over from another one, or opens after closing
// the pads. `animated` does not affect the slides or the closing of pads.
void AppProfileEditorViewController::processFooterButtonAnimated(const std::shared_ptr<UIButton>& button,
                                                                 bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    if (!button) return;
    const int tag = static_cast<int>(button->tag());
    if (tag < 1 || static_cast<std::size_t>(tag) > tabBarActions_.size()) return;
    const std::string& action = tabBarActions_[static_cast<std::size_t>(tag - 1)].action;
    const bool pad = action.rfind("[CONTROLPAD", 0) == 0, overlay = action.rfind("[OVERLAY", 0) == 0;
    if (!pad && !overlay) return;
    // A name that cannot be a file of the profile opens nothing and changes nothing.
    auto name = padNameOfAction(action);
    if (!name) return;
    // Has to come before controlPads_ is read below, because that list changes when an animation
    // completes. With a first pad still fading in, it would look empty, and an overlay tab would
    // open without closing the pad.
    padChain_.finish();
    const int active = activeTabButton_;
    if (active != -1 && active != tag)
        if (auto previous = footerButton(active)) previous->setSelected(false);
    // A flip, not a plain select: a tap on the active tab has to turn its button off, and the code
    // above deselects the previous button only when it is a different one.
    button->setSelected(!button->isSelected());
    if (pad) {
        if (active == tag) {
            beginToggleControlPads({});
            activeTabButton_ = -1;
            return;
        }
        if (active != -1) {
            if (overlayView()) hideOverlay(animated);
            // Coming from an overlay tab there are usually no old pads, as opening the overlay
            // closed them, and then just the new ones slide.
            transitionControlPads(loadControlPads(*name), tag > active);
        } else if (animated) {
            beginToggleControlPads(loadControlPads(*name));
        } else {
            toggleControlPads(loadControlPads(*name));
        }
        activeTabButton_ = tag;
        return;
    }
    if (overlayView() && *name == overlayName_) {
        hideOverlay(animated);
        activeTabButton_ = -1;
    } else if (overlayView()) {
        slideToOverlay(*name, tag > active);
        activeTabButton_ = tag;
    } else {
        if (!controlPads_.empty()) beginToggleControlPads({});
        showOverlay(*name, animated);
        activeTabButton_ = tag;
    }
}

void AppProfileEditorViewController::handleSwipeLeft() {
    // The neighbour of the tab the user sees coming, also while its pads still slide in.
    padChain_.finish();
    if (activeTabButton_ == -1) return;
    // Only the direct neighbour is tried. With tab 2 active and tab 3 neither a pad nor an
    // overlay, the swipe does nothing, even if tab 4 is one.
    const int next = activeTabButton_ + 1;
    if (next <= static_cast<int>(kMaxFooterTabs) && isPadOrOverlayTab(next))
        processFooterButtonAnimated(footerButton(next), true);
}

void AppProfileEditorViewController::handleSwipeRight() {
    padChain_.finish();
    if (activeTabButton_ == -1) return;
    const int previous = activeTabButton_ - 1;
    if (previous >= 1 && isPadOrOverlayTab(previous)) processFooterButtonAnimated(footerButton(previous), true);
}

// Processing the active tab again is what closes it, so a vertical swipe acts as a second tap on
// its footer button. A missing button is ignored there.
void AppProfileEditorViewController::handleSwipeVertical() {
    padChain_.finish();
    if (activeTabButton_ == -1) return;
    processFooterButtonAnimated(footerButton(activeTabButton_), true);
}

// --- the pad state machine ---

bool AppProfileEditorViewController::isFullPadSet(const Pads& pads) {
    // The first pad stands for the whole set, and its height has to equal the full frame's
    // exactly. Sliding changes just the x origin, so the answer is the same during a slide.
    return !pads.empty() && pads.front()->frame().size.height == kFullPadFrame.size.height;
}

// A set that is neither full nor lower-only is possible, such as one whose first pad is at least
// kBottomPadMaxHeight high. An empty set is neither as well.
bool AppProfileEditorViewController::isLowerOnlyPadSet(const Pads& pads) {
    return !pads.empty() && !isFullPadSet(pads) && pads.front()->frame().size.height < kBottomPadMaxHeight;
}

void AppProfileEditorViewController::setTrackpadHeight(double height) {
    auto surface = trackpadView();
    if (!surface) return;
    CGRect frame = surface->frame();
    frame.size.height = height;
    surface->setFrame(frame);
}

void AppProfileEditorViewController::addPads(const Pads& pads, double alpha) {
    for (const auto& pad : pads) {
        pad->setAlpha(alpha);
        view()->addSubview(pad);
    }
}

void AppProfileEditorViewController::removePads(const Pads& pads) {
    for (const auto& pad : pads) pad->removeFromSuperview();
}

// Goes straight to the end state. No pads: the trackpad is whole and visible. One lower pad: it is
// shortened and visible. A full pad or two pads: it is hidden. The old pads are removed before
// controlPads_ is overwritten, since that list is the record of what to remove.
void AppProfileEditorViewController::toggleControlPads(const Pads& pads) {
    padChain_.finish();
    auto surface = trackpadView();
    const bool full = isFullPadSet(pads);
    setTrackpadHeight(pads.empty() || full ? kTrackpadHeight : kTrackpadHeightOverLowerPad);
    if (surface) {
        surface->setAlpha(1);
        surface->setHidden(full || pads.size() == 2);
    }
    removePads(controlPads_);
    addPads(pads, 1);
    controlPads_ = pads;
}

// The first step of an animated change. Closing, and opening anything but a single full pad from
// nothing, continue in finishToggleControlPads(); the other cases end here. controlPads_ keeps the
// old set until a completion replaces it, so it must not be taken for the coming set before the
// chain has finished.
void AppProfileEditorViewController::beginToggleControlPads(const Pads& pads) {
    padChain_.finish();
    auto surface = trackpadView();
    const Pads old = controlPads_;
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    // `next` is held by value because callers pass temporaries, which are gone by the time the
    // step completes. The weak pointer makes the completion do nothing once the controller is
    // gone.
    auto then = [weak](Pads next) {
        return [weak, next] {
            if (auto s = weak.lock()) s->finishToggleControlPads(next);
        };
    };
    if (pads.empty()) {
        // The Advanced face keeps the table over the trackpad area.
        if (surface) surface->setHidden(tableView() && !tableView()->isHidden());
        padChain_.animate(
            kTrackpadStep, [old] { setAlpha(old, 0); }, then({}));
        return;
    }
    const bool full = isFullPadSet(pads);
    if (old.empty()) {
        // A single full pad needs no room made for it, so it fades in over the unchanged trackpad,
        // which is hidden only at the end. Its alpha is left at 1 so that it can be seen when it
        // is next unhidden.
        if (pads.size() == 1 && full) {
            padChain_.animate(
                kCrossFade, [this, pads] { addPads(pads, 0), setAlpha(pads, 1); },
                [weak, pads] {
                    auto s = weak.lock();
                    if (!s) return;
                    if (auto t = s->trackpadView()) t->setHidden(true), t->setAlpha(1);
                    s->controlPads_ = pads;
                });
            return;
        }
        padChain_.animate(
            kTrackpadStep, [this] { setTrackpadHeight(kTrackpadHeightOverLowerPad); }, then(pads));
        return;
    }
    // The old pad may have been a full one with the trackpad hidden behind it, so the trackpad is
    // shortened and unhidden before the fade starts, to show beside the lower pad.
    if (pads.size() == 1 && !full && old.size() == 1) {
        setTrackpadHeight(kTrackpadHeightOverLowerPad);
        if (surface) surface->setHidden(false);
    }
    addPads(pads, 0);
    padChain_.animate(
        kCrossFade,
        [surface, pads, old, full] {
            if (surface) {
                if (pads.size() == 1) surface->setAlpha(full ? 0 : 1);
                if (pads.size() == 2) surface->setAlpha(0);
                if (pads.size() == 1 && old.size() == 2) surface->setHidden(full);
            }
            setAlpha(old, 0);
            setAlpha(pads, 1);
        },
        [weak, pads, old, full] {
            auto s = weak.lock();
            if (!s) return;
            auto t = s->trackpadView();
            // The faded trackpad is now hidden and its alpha put back to 1. Two pads that replace
            // two need no new height, as the first set already shortened it.
            if (t && pads.size() == 2) {
                if (old.size() == 1) s->setTrackpadHeight(kTrackpadHeightOverLowerPad);
                t->setHidden(true), t->setAlpha(1);
            } else if (t && full) {
                s->setTrackpadHeight(kTrackpadHeight);
                t->setHidden(true), t->setAlpha(1);
            }
            removePads(old);
            s->controlPads_ = pads;
        });
}

// The second step, run as the completion of the first. Unlike the other switches it does not call
// padChain_.finish(), because it is itself part of the chain being run.
void AppProfileEditorViewController::finishToggleControlPads(const Pads& pads) {
    auto surface = trackpadView();
    const Pads old = controlPads_;
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    if (pads.empty()) {
        padChain_.animate(
            kCrossFade,
            [this, surface] {
                setTrackpadHeight(kTrackpadHeight);
                if (surface) surface->setAlpha(1);
            },
            [weak, old] {
                removePads(old);
                // The list is cleared only if it still holds the pads that were faded out; a set
                // that has taken their place stays.
                if (auto s = weak.lock(); s && s->controlPads_ == old) s->controlPads_.clear();
            });
        return;
    }
    if (pads.size() == 1) {
        // A single pad gets here when there were none before. If a set has appeared since, this
        // one is dropped, not laid over it.
        if (!old.empty()) return;
        padChain_.animate(
            kCrossFade, [this, pads] { addPads(pads, 0), setAlpha(pads, 1); },
            [weak, pads] {
                if (auto s = weak.lock()) s->controlPads_ = pads;
            });
        return;
    }
    addPads(pads, 0);
    padChain_.animate(
        kCrossFade,
        [pads, old] {
            setAlpha(old, 0);
            setAlpha(pads, 1);
        },
        [weak, pads, old] {
            auto s = weak.lock();
            if (!s) return;
            if (auto t = s->trackpadView()) t->setHidden(true), t->setAlpha(1);
            removePads(old);
            s->controlPads_ = pads;
        });
}

// New and old pads move together by the same distance. To the right, the new ones start 320 beyond
// their place, then both move by -320: the new pads land on their own frames while the old ones
// leave to the left. To the left, the signs are reversed.
void AppProfileEditorViewController::transitionControlPads(const Pads& pads, bool toTheRight) {
    padChain_.finish();
    const bool full = isFullPadSet(pads), lowerOnly = isLowerOnlyPadSet(pads);
    const double offset = toTheRight ? kSlideDistance : -kSlideDistance;
    shift(pads, offset);
    addPads(pads, 1);
    // Beside a lower pad the trackpad stays in view, so it has to be ready before the slide. For
    // other sets it is set in the completion, once the pads are in place.
    if (auto surface = trackpadView(); surface && lowerOnly) {
        setTrackpadHeight(kTrackpadHeightOverLowerPad);
        surface->setAlpha(1);
        surface->setHidden(false);
    }
    const Pads old = controlPads_;
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    padChain_.animate(
        kCrossFade,
        [pads, old, offset] {
            shift(pads, -offset);
            shift(old, -offset);
        },
        [weak, pads, old, full, lowerOnly] {
            auto s = weak.lock();
            if (!s) return;
            removePads(old);
            s->controlPads_ = pads;
            auto t = s->trackpadView();
            if (!t || lowerOnly) return;
            // An empty pad set is no pads: the trackpad area comes back whole.
            s->setTrackpadHeight(full || pads.empty() ? kTrackpadHeight : kTrackpadHeightOverLowerPad);
            t->setAlpha(1);
            t->setHidden(!pads.empty());
        });
}

}  // namespace zr
