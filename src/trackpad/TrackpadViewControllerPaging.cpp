// The trackpad screen's paging by pan: a one-finger horizontal drag on the pads of a pad tab
// brings the neighbouring tab's pads in beside them; on release the page turns (past 100
// points) or springs back. Toward a side with no pads to show (no tab, an overlay tab, a pad
// file without pads) the pads meet resistance (half the finger's speed) and always spring back.
// After the pan the trackpad is placed for the pads then on screen.
#include "platform/Check.h"
#include "trackpad/ControlPadLayout.h"
#include "trackpad/TrackpadViewController.h"

namespace zr {

using namespace ui;

namespace {

constexpr double kPage = 320;
constexpr double kPadX = 5;
constexpr double kTurnsPage = 100;
constexpr double kSettle = 0.2;
constexpr double kPagingRoomForBottomPad = 132;
constexpr const char* kPagingControlPadTag = "[CONTROLPAD";

bool bottomOnly(const std::vector<UIViewPtr>& pads) {
    return pads.empty() || pads.front()->frame().size.height < kBottomPadMaxHeight;
}

void placeAt(const std::vector<UIViewPtr>& pads, double x) {
    for (const auto& pad : pads) {
        const CGRect f = pad->frame();
        pad->setFrame(CGRectMake(x, f.origin.y, f.size.width, f.size.height));
    }
}

}  // namespace

std::vector<UIViewPtr> TrackpadViewController::padsOfTab(int tag) {
    if (tag < 1 || tag > static_cast<int>(std::min(tabBarActions_.size(), kMaxFooterTabs))) return {};
    const std::string& action = tabBarActions_[static_cast<std::size_t>(tag - 1)].action;
    // An overlay tab has no pads to slide in.
    if (action.rfind(kPagingControlPadTag, 0) != 0) return {};
    return loadControlPads(tabActionName(action));
}

void TrackpadViewController::handlePan(UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    auto* pan = dynamic_cast<UIPanGestureRecognizer*>(&recognizer);
    // Only the pads of a pad tab page; an overlay stays where it is.
    if (!pan || activeTabButton_ == -1 || overlays_.view() ||
        (controlPads_.empty() && lControlPads_.empty() && rControlPads_.empty()))
        return;
    auto view = recognizer.view();
    double x = pan->translationInView(view.get()).x;
    switch (recognizer.state()) {
        case UIGestureRecognizerState::Began:
            padChain_.finish();
            panLoadedLeft_ = panLoadedRight_ = false;
            panDropped_ = false;
            [[fallthrough]];
        case UIGestureRecognizerState::Changed: {
            if (panDropped_) break;
            if (x < 0 && !panLoadedRight_) {
                panLoadedRight_ = true;
                rControlPads_ = padsOfTab(activeTabButton_ + 1);
                for (const auto& pad : rControlPads_) pad->setFrame(CGRectOffset(pad->frame(), kPage, 0));
                addPads(rControlPads_, 1);
            }
            if (x >= 0 && !panLoadedLeft_) {
                panLoadedLeft_ = true;
                lControlPads_ = padsOfTab(activeTabButton_ - 1);
                for (const auto& pad : lControlPads_) pad->setFrame(CGRectOffset(pad->frame(), -kPage, 0));
                addPads(lControlPads_, 1);
            }
            const auto& neighbour = x < 0 ? rControlPads_ : lControlPads_;
            if (auto surface = trackpadView()) {
                if (neighbour.empty() && !bottomOnly(controlPads_)) {
                    surface->setHidden(true);
                } else if (bottomOnly(neighbour)) {
                    surface->setAlpha(1);
                    surface->setHidden(false);
                    setSurfaceHeight(this->view()->bounds().size.height - kPagingRoomForBottomPad);
                }
            }
            if ((x > 0 && lControlPads_.empty()) || (x < 0 && rControlPads_.empty())) x /= 2;
            placeAt(lControlPads_, kPadX + x - kPage);
            placeAt(rControlPads_, kPadX + x + kPage);
            placeAt(controlPads_, kPadX + x);
            break;
        }
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled:
            if (!panDropped_) endPan(recognizer.state() == UIGestureRecognizerState::Ended ? x : 0);
            break;
        default: break;
    }
}

void TrackpadViewController::dropNeighbourPads() {
    if (lControlPads_.empty() && rControlPads_.empty()) return;
    removePads(lControlPads_);
    removePads(rControlPads_);
    lControlPads_.clear();
    rControlPads_.clear();
    placeAt(controlPads_, kPadX);
    placeTrackpadForPads(controlPads_);
    panDropped_ = true;
}

void TrackpadViewController::endPan(double x) {
    const auto current = controlPads_, left = lControlPads_, right = rControlPads_;
    std::weak_ptr<TrackpadViewController> weak = self();
    auto turn = [weak](const std::vector<UIViewPtr>& gone, const std::vector<UIViewPtr>& shown, int step) {
        return [weak, gone, shown, step] {
            auto s = weak.lock();
            removePads(gone);
            if (!s) return;
            s->controlPads_ = shown;
            s->lControlPads_.clear();
            s->rControlPads_.clear();
            if (auto tab = s->footerButton(s->activeTabButton_)) tab->setSelected(false);
            s->activeTabButton_ += step;
            if (auto tab = s->footerButton(s->activeTabButton_)) tab->setSelected(true);
            s->placeTrackpadForPads(shown);
        };
    };
    if (x > kTurnsPage && !left.empty()) {
        std::vector<UIViewPtr> gone = current;
        gone.insert(gone.end(), right.begin(), right.end());
        padChain_.animate(
            kSettle,
            [&] {
                placeAt(left, kPadX);
                placeAt(current, kPadX + kPage);
            },
            turn(gone, left, -1));
    } else if (x < -kTurnsPage && !right.empty()) {
        std::vector<UIViewPtr> gone = current;
        gone.insert(gone.end(), left.begin(), left.end());
        padChain_.animate(
            kSettle,
            [&] {
                placeAt(right, kPadX);
                placeAt(current, kPadX - kPage);
            },
            turn(gone, right, +1));
    } else {
        padChain_.animate(
            kSettle,
            [&] {
                placeAt(left, kPadX - kPage);
                placeAt(right, kPadX + kPage);
                placeAt(current, kPadX);
            },
            [weak, left, right, current] {
                removePads(left);
                removePads(right);
                auto s = weak.lock();
                if (!s) return;
                s->lControlPads_.clear();
                s->rControlPads_.clear();
                // The trackpad as the pads still on screen want it, whatever the drag showed.
                s->placeTrackpadForPads(current);
            });
    }
}

}  // namespace zr
