// The trackpad screen's control pads: a pad file made into pad views (by the installed control
// pad hooks), and the set of pads on screen replaced by another set, or by none, at once, by
// fading or by sliding. The trackpad is hidden exactly while a top pad shows, and shortened by
// 80 points while a bottom pad alone shows.
//
// A replacement that starts while another still animates first finishes that one (its
// completion runs at once); each completion touches only the pads it was given. A set without
// pads counts as none in every style.
#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "screens/AppServices.h"
#include "trackpad/ControlPadHooks.h"
#include "trackpad/ControlPadLayout.h"
#include "trackpad/TrackpadViewController.h"

namespace zr {

using namespace ui;

namespace {

// Heights come from subtracting one of these rooms from the view's height. In a view 480 points
// high the trackpad gets 480 - 52 = 428 points, or 480 - 132 = 348 above a bottom pad.
constexpr double kTrackpadPadsRoomWithTabs = 52;
constexpr double kTrackpadPadsRoomForBottomPad = 132;
constexpr double kSlide = 320;
constexpr double kFade = 0.3;
// Length of the first stage when a bottom pad comes up on an empty screen; the pad's own fade of
// 0.3 follows, 0.45 seconds in all. Two pads take 0.3 and then 0.2.
constexpr double kShrinkForBottomPad = 0.15;
constexpr double kSecondStageTwoPads = 0.2;
constexpr double kSecondStageNoPads = 0.1;
constexpr double kDimmedTrackpad = 0.2;

enum class PadSet { None, Top, Bottom, Both };

// Judges a set by the height of its first pad, not by how many pads it has. In a two-pad set the
// first must therefore be neither full height nor under kBottomPadMaxHeight, or the set is taken
// for a single pad. The full height is compared exactly, so the frames must come straight from the
// layout constants.
PadSet padSetOf(const std::vector<UIViewPtr>& pads) {
    if (pads.empty()) return PadSet::None;
    const double height = pads.front()->frame().size.height;
    if (height == kFullPadFrame.size.height) return PadSet::Top;
    if (height < kBottomPadMaxHeight) return PadSet::Bottom;
    return PadSet::Both;
}

}  // namespace

// --- loading ---

std::vector<UIViewPtr> TrackpadViewController::loadControlPads(const std::string& name) {
    // Builds new views on each call and leaves the screen and controlPads_ alone; the caller shows
    // the result. Every failure on the way ends in an empty set, which the callers treat as no
    // pads.
    ZR_DCHECK_MAIN_THREAD();
    std::vector<UIViewPtr> pads;
    const std::string profile = currentProfile_.value_or("");
    // padsOfTab takes the name out of a tab's action text, so it is checked before it becomes part
    // of a file path.
    if (!isSafePadName(name)) return pads;
    const auto path = ProfileFolder::current().padFilePath(profile, name);
    if (!path.ok()) return pads;
    const auto raw = readProfilePropertyList(*path);
    if (!raw.ok()) return pads;  // an unreadable file has no pads
    auto store = AppServices::sharedSettings();
    const auto wallpaper = store ? store->bgImage() : nullptr;
    for (const ControlPadPlacement& place : controlPadPlacements(controlPadFromValue(*raw))) {
        ControlPadRequest request;
        request.padName = name;
        request.box = place.box;
        request.frame = place.frame;
        request.rows = (*raw)[place.box == ControlPadBox::Big ? "bigBox" : "smallBox"];
        request.padFile = *path;
        request.wallpaper = wallpaper;
        auto pad = ControlPadHooks::makeControlPadView(request);
        // A box without a view is skipped, so the set can be shorter than the placements. If the
        // first of two is missing, padSetOf judges the set by the one that is left.
        if (!pad) continue;
        // The starting value of the fade: addPads called inside an animation block raises it from
        // 0 to 1.
        pad->setAlpha(0);
        // Lets the space above the pad take up a change in the view's height, so the pad keeps its
        // distance from the bottom edge.
        if (place.flexibleTopMargin) pad->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
        addSwipeGestureRecognizers(pad);
        pads.push_back(pad);
    }
    return pads;
}

// --- helpers ---

void TrackpadViewController::placeTrackpadForPads(const std::vector<UIViewPtr>& pads) {
    // Sets the resting state outright, whatever a fade or drag left behind. In a view 480 points
    // high: no pads give 428 and visible, a top pad 428 and hidden, a bottom pad 348 and visible,
    // both 348 and hidden. Alpha returns to 1 because hiding is done by the hidden flag alone.
    auto surface = trackpadView();
    if (!surface) return;
    const PadSet set = padSetOf(pads);
    const double h = view()->bounds().size.height;
    const bool bottom = set == PadSet::Bottom || set == PadSet::Both;
    setSurfaceHeight(h - (bottom ? kTrackpadPadsRoomForBottomPad : kTrackpadPadsRoomWithTabs));
    surface->setAlpha(1);
    surface->setHidden(set == PadSet::Top || set == PadSet::Both);
}

// The alpha given is the end value of a fade when this runs inside an animation block; outside one
// it applies at once.
void TrackpadViewController::addPads(const std::vector<UIViewPtr>& pads, double alpha) {
    for (const auto& pad : pads) {
        pad->setAlpha(alpha);
        view()->addSubview(pad);
    }
}

// Completions call this without holding the controller, some of them after it may be gone, so it
// must not come to need an instance.
void TrackpadViewController::removePads(const std::vector<UIViewPtr>& pads) {
    for (const auto& pad : pads) pad->removeFromSuperview();
}

void TrackpadViewController::refreshRasterization(const std::vector<UIViewPtr>& pads) {
    // The pad is then shown from one fresh rasterised picture.
    for (const auto& pad : pads) {
        // Switched off first, since setting true on a layer that already has it would change
        // nothing.
        pad->layer().shouldRasterize = false;
        pad->layer().shouldRasterize = true;
    }
}

void TrackpadViewController::finishRunningTransitions() {
    // The chain has to finish before the neighbours are dropped. A page turn's completion makes a
    // neighbour set the current one and empties both side sets, and dropNeighbourPads then finds
    // nothing to do. The other way round, the pads about to become current would be taken off
    // screen.
    padChain_.finish();
    overlays_.finish();
    // A pan still under way when the pads change would leave its neighbours on screen.
    dropNeighbourPads();
}

// --- at once ---

void TrackpadViewController::toggleControlPads(const std::vector<UIViewPtr>& pads) {
    ZR_DCHECK_MAIN_THREAD();
    padChain_.finish();
    placeTrackpadForPads(pads);
    // Removing before adding keeps a view that is in both sets on screen. controlPads_ must still
    // name the old set here, so it is assigned last.
    removePads(controlPads_);
    addPads(pads, 1);
    refreshRasterization(pads);
    controlPads_ = pads;
}

// --- fading ---

void TrackpadViewController::beginToggleControlPads(const std::vector<UIViewPtr>& pads) {
    // Chooses the animation by the new set and by what is on screen. From an empty screen a bottom
    // pad or two pads need a second stage, which the first one's completion starts through
    // finishToggleControlPads; the other cases are a single animation. The animation blocks borrow
    // locals by reference and must run before animate returns, while the completions run later and
    // hold copies and a weak controller.
    ZR_DCHECK_MAIN_THREAD();
    padChain_.finish();
    auto surface = trackpadView();
    // Copied after finish(), whose completion may just have replaced controlPads_.
    const auto current = controlPads_;
    const PadSet set = padSetOf(pads);
    const double h = view()->bounds().size.height;
    std::weak_ptr<TrackpadViewController> weak = self();
    auto setHeight = [this](double height) { setSurfaceHeight(height); };
    // The completion that leaves `pads` on screen and `current` gone.
    auto takeOver = [weak, current, pads](bool topAlone, bool hideTrackpad) {
        return [weak, current, pads, topAlone, hideTrackpad] {
            auto s = weak.lock();
            if (!s) return;
            // With hideTrackpad false the trackpad stays as the animation left it and topAlone
            // goes unread, as for a new bottom pad. Otherwise the height is set to what
            // placeTrackpadForPads would give the new set.
            if (auto t = s->trackpadView(); t && hideTrackpad) {
                if (topAlone) s->setSurfaceHeight(s->view()->bounds().size.height - kTrackpadPadsRoomWithTabs);
                if (!topAlone) s->setSurfaceHeight(s->view()->bounds().size.height - kTrackpadPadsRoomForBottomPad);
                // The fade has brought alpha to 0. From here the hidden flag does the hiding, and
                // alpha goes back to 1 so that a later setHidden(false) shows the trackpad at full
                // strength.
                t->setHidden(true);
                t->setAlpha(1);
            }
            // The new set must not share a view with the old one, because a shared view would
            // leave the screen here.
            removePads(current);
            s->controlPads_ = pads;
        };
    };

    if (set == PadSet::None) {
        // The hidden flag does not fade, so it is cleared before the animation and the trackpad is
        // there while the pads fade out.
        if (surface) surface->setHidden(false);
        padChain_.animate(
            kFade,
            [&] {
                for (const auto& pad : current) pad->setAlpha(0);
                setHeight(h - kTrackpadPadsRoomWithTabs);
                if (surface) surface->setAlpha(1);
            },
            [weak, current] {
                removePads(current);
                if (auto s = weak.lock()) s->controlPads_.clear();
            });
        return;
    }
    const bool onePad = set != PadSet::Both;
    if (current.empty()) {
        // The trackpad shrinks first to make room. controlPads_ stays empty between the stages,
        // and the second stage depends on that.
        if (set == PadSet::Bottom) {
            padChain_.animate(
                kShrinkForBottomPad, [&] { setHeight(h - kTrackpadPadsRoomForBottomPad); },
                [weak, pads] {
                    if (auto s = weak.lock()) s->finishToggleControlPads(pads);
                });
        } else if (set == PadSet::Top) {
            // The trackpad stays visible until the pad is opaque and is hidden in the completion,
            // so no empty background shows during the fade.
            padChain_.animate(
                kFade, [&] { addPads(pads, 1); },
                [weak, pads] {
                    auto s = weak.lock();
                    if (!s) return;
                    if (auto t = s->trackpadView()) {
                        t->setHidden(true);
                        t->setAlpha(1);
                    }
                    refreshRasterization(pads);
                    s->controlPads_ = pads;
                });
        } else {
            padChain_.animate(
                kFade,
                [&] {
                    setHeight(h - kTrackpadPadsRoomForBottomPad);
                    if (surface) surface->setAlpha(kDimmedTrackpad);
                    // Both pads become subviews now, but only the first one fades in. The second
                    // waits at alpha 0 for finishToggleControlPads, which raises alphas and adds
                    // no views.
                    addPads(pads, 0);
                    pads.front()->setAlpha(1);
                },
                [weak, pads] {
                    if (auto s = weak.lock()) s->finishToggleControlPads(pads);
                });
        }
        return;
    }
    if (onePad) {
        const bool topAlone = set == PadSet::Top;
        // A lone top pad left the trackpad hidden and at its taller height, so it is resized and
        // shown before the fade. When one bottom pad replaces another, both calls set what is
        // already so.
        if (current.size() == 1 && !topAlone && surface) {
            setHeight(h - kTrackpadPadsRoomForBottomPad);
            surface->setHidden(false);
        }
        padChain_.animate(
            kFade,
            [&] {
                if (surface) {
                    // Two pads left the trackpad hidden but already at the height for a bottom
                    // pad, so its height needs no change here.
                    if (current.size() >= 2) surface->setHidden(topAlone);
                    surface->setAlpha(topAlone ? 0 : 1);
                }
                for (const auto& pad : current) pad->setAlpha(0);
                addPads(pads, 1);
            },
            takeOver(true, topAlone));
        return;
    }
    padChain_.animate(
        kFade,
        [&] {
            // A single bottom pad leaves the trackpad visible, so it fades out here and takeOver
            // then hides it. Coming from two pads it is hidden already, hence the size test passed
            // to takeOver.
            if (current.size() == 1 && surface) surface->setAlpha(0);
            for (const auto& pad : current) pad->setAlpha(0);
            addPads(pads, 1);
        },
        takeOver(false, current.size() == 1));
}

// Relies on what the first stage left: controlPads_ still unset, the trackpad already shortened,
// and two new pads already in the view. Two pads not added beforehand would be recorded as current
// without being on screen.
void TrackpadViewController::finishToggleControlPads(const std::vector<UIViewPtr>& pads) {
    ZR_DCHECK_MAIN_THREAD();
    padChain_.finish();
    auto surface = trackpadView();
    const auto current = controlPads_;
    const double h = view()->bounds().size.height;
    std::weak_ptr<TrackpadViewController> weak = self();
    const PadSet set = padSetOf(pads);
    if (set == PadSet::None) {
        padChain_.animate(
            kSecondStageNoPads,
            [&] {
                for (const auto& pad : current) pad->setAlpha(0);
                setSurfaceHeight(h - kTrackpadPadsRoomWithTabs);
                if (surface) {
                    surface->setAlpha(1);
                    surface->setHidden(false);
                }
            },
            [weak, current] {
                removePads(current);
                if (auto s = weak.lock()) s->controlPads_.clear();
            });
    } else if (set != PadSet::Both) {
        if (!current.empty()) return;  // only the second stage of a fade from no pads
        padChain_.animate(
            kFade, [&] { addPads(pads, 1); },
            [weak, pads] {
                refreshRasterization(pads);
                if (auto s = weak.lock()) s->controlPads_ = pads;
            });
    } else {
        padChain_.animate(
            kSecondStageTwoPads,
            [&] {
                // The first new pad is at 1 already, so in effect the second one fades in while
                // the trackpad goes from 0.2 to 0.
                for (const auto& pad : current) pad->setAlpha(0);
                for (const auto& pad : pads) pad->setAlpha(1);
                if (surface) surface->setAlpha(0);
            },
            [weak, current, pads] {
                auto s = weak.lock();
                if (!s) return;
                if (auto t = s->trackpadView()) {
                    t->setHidden(true);
                    t->setAlpha(1);
                }
                refreshRasterization(pads);
                for (const auto& pad : pads) pad->setAlpha(1);
                removePads(current);
                s->controlPads_ = pads;
            });
    }
}

// --- sliding ---

void TrackpadViewController::transitionControlPads(const std::vector<UIViewPtr>& pads, int direction) {
    // Direction 0 brings the new pads in from the left, any other value from the right. For a pad
    // at x 5, direction 0 starts it at -315 and moves the old pad from 5 to 325; otherwise it
    // starts at 325 and the old pad ends at -315.
    ZR_DCHECK_MAIN_THREAD();
    if (pads.empty()) {
        beginToggleControlPads({});
        return;
    }
    padChain_.finish();
    const auto current = controlPads_;
    const PadSet set = padSetOf(pads);
    const double shift = direction == 0 ? -kSlide : kSlide;
    // Moved aside outside the animation, so this is where the slide starts. The pads must arrive
    // at their final frames, because the block below only undoes this shift.
    for (const auto& pad : pads) pad->setFrame(CGRectOffset(pad->frame(), shift, 0));
    addPads(pads, 1);
    // A bottom pad leaves the trackpad in view, so it must be ready before the slide. For the
    // other sets it is hidden in the completion, once the pads have arrived.
    if (set == PadSet::Bottom) {
        setSurfaceHeight(view()->bounds().size.height - kTrackpadPadsRoomForBottomPad);
        if (auto surface = trackpadView()) {
            surface->setAlpha(1);
            surface->setHidden(false);
        }
    }
    std::weak_ptr<TrackpadViewController> weak = self();
    padChain_.animate(
        kFade,
        [&] {
            for (const auto& pad : pads) pad->setFrame(CGRectOffset(pad->frame(), -shift, 0));
            for (const auto& pad : current) pad->setFrame(CGRectOffset(pad->frame(), -shift, 0));
        },
        [weak, current, pads, set] {
            auto s = weak.lock();
            removePads(current);
            if (!s) return;
            s->controlPads_ = pads;
            if (set != PadSet::Bottom) s->placeTrackpadForPads(pads);
        });
}

}  // namespace zr
