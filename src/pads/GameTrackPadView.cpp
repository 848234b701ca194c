/*
 * Turns touches on the pad into pointer steps, scrolling, mouse buttons and zone macros on the
 * shared connection. With tracking on, each new finger gets a record; moves are counted there and
 * feed the pointer or the scroll, and the lift chooses a click or a drag release from those counts
 * before the record goes. Presses gather in the down flags, and processTapUp clears them all
 * together, called directly or through a delayed call that a new press cancels first.
 */
#include "pads/GameTrackPadView.h"

#include <algorithm>
#include <cmath>

#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "remote/RemoteConnection.h"
#include "screens/AppServices.h"
#include "trackpad/GestureEngineMath.h"
#include "ui/UIImage.h"
#include "ui/UITouch.h"

namespace zr {

using platform::RunLoop;
using ui::CGPoint;
using ui::UITouch;

namespace {

constexpr int kTrackPadPressAndHold = 1;
constexpr int kGameTrackPadViewRelease = 2;
constexpr const char* kReleaseSelector = "processTapUp";
constexpr const char* kHaloPicture = "Images/halo.png";

std::size_t slot(int n) {
    ZR_CHECK(n >= 1 && n <= 4);
    return static_cast<std::size_t>(n - 1);
}

bool isMouseButton(const std::optional<std::string>& macro) { return !macro || macro->empty(); }

}  // namespace

GestureConstants GameTrackPadView::gameConstants() {
    GestureConstants c = GestureConstants::trackpad();
    c.tapDistance = 12.0;
    c.tapTime = 0.2;
    c.clickPause = 0.05;
    c.acceleration = 0.2;
    c.zorvoPcAcceleration = 0.6;
    c.dragReleaseDelay = 0.5;
    return c;
}

GameTrackPadView::GameTrackPadView(ui::CGRect frame) : UIView(frame) { setMultipleTouchEnabled(true); }

GameTrackPadView::~GameTrackPadView() {
    RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this));
}

// --- properties ---

void GameTrackPadView::setTrackingSpeed(float speed) {
    // std::max alone would let a NaN through, because NaN < 0 is false and the first argument is
    // returned. The finite test catches that, and turns infinity into 0 as well.
    trackingSpeed_ = std::isfinite(speed) ? std::max(speed, 0.0f) : 0.0f;
}

const std::optional<std::string>& GameTrackPadView::zoneMacro(int n) const { return macros_[slot(n)]; }
void GameTrackPadView::setZoneMacro(int n, std::optional<std::string> macro) { macros_[slot(n)] = std::move(macro); }
void GameTrackPadView::setZoneImage(int n, std::shared_ptr<ui::UIImageView> view) {
    images_[slot(n)] = std::move(view);
}
const std::shared_ptr<ui::UIImageView>& GameTrackPadView::zoneImage(int n) const { return images_[slot(n)]; }
bool GameTrackPadView::zoneDown(int n) const { return zoneDown_[slot(n)]; }

bool GameTrackPadView::holdsAnything() const {
    return lButtonDown_ || rButtonDown_ || std::any_of(zoneDown_.begin(), zoneDown_.end(), [](bool d) { return d; });
}

// --- zones ---

int GameTrackPadView::zoneAt(CGPoint p) const {
    // On a pad 200 wide and 100 high, (100, 50) lies on both middle lines and gives zone 1, (101,
    // 50) gives zone 2 and (101, 51) zone 4.
    const bool left = p.x <= bounds().size.width / 2;
    const bool top = p.y <= bounds().size.height / 2;
    return top ? (left ? 1 : 2) : (left ? 3 : 4);
}

void GameTrackPadView::processTapDown(const UITouch& touch) {
    ZR_DCHECK_MAIN_THREAD();
    // A release still waiting from an earlier tap would let go of this new press too early. Once
    // it is cancelled, the earlier zone stays down until the next processTapUp, which releases
    // both.
    cancelRelease();
    const int zone = zoneAt(touch.locationInView(this));
    const auto& macro = macros_[slot(zone)];
    if (isMouseButton(macro)) {
        if (zone == 1 || zone == 3)
            pressLButton();
        else
            pressRButton();
    } else {
        zoneDown_[slot(zone)] = true;
        if (auto conn = AppServices::sharedConn()) conn->doMacroWithOptionOnProfile(*macro, kTrackPadPressAndHold, true);
    }
    if (const auto& image = images_[slot(zone)]) image->setHighlighted(true);
}

void GameTrackPadView::processTapUp() {
    ZR_DCHECK_MAIN_THREAD();
    auto conn = AppServices::sharedConn();
    // Every held zone is released, whichever finger lifted. The flags are cleared below even when
    // there was no connection to send on, so a further call with nothing held sends nothing.
    for (int n = 1; n <= 4; ++n) {
        const auto& macro = macros_[slot(n)];
        if (zoneDown_[slot(n)] && conn && macro) conn->doMacroWithOptionOnProfile(*macro, kGameTrackPadViewRelease, true);
    }
    if (lButtonDown_) releaseLButton();
    if (rButtonDown_) releaseRButton();
    zoneDown_.fill(false);
    lButtonDown_ = rButtonDown_ = false;
    isDragging_ = false;
    resetButtons();
}

void GameTrackPadView::processTap(const UITouch& touch) {
    ZR_DCHECK_MAIN_THREAD();
    cancelRelease();
    processTapDown(touch);
    // The press has gone out above; the release follows 0.05 s later. A tap on the same mouse
    // button during a drag's grace time finds it already down, sends no second press, and so ends
    // the drag after this short pause.
    releaseLater(constants_.clickPause);
}

void GameTrackPadView::resetButtons() {
    for (const auto& image : images_)
        if (image) image->setHighlighted(false);
}

void GameTrackPadView::releaseAll() {
    ZR_DCHECK_MAIN_THREAD();
    // Records go without a tap test, so forgetting the fingers clicks nothing. The delayed release
    // is cancelled because processTapUp does its work at once.
    for (auto& record : records_)
        if (record.halo) record.halo->removeFromSuperview();
    records_.clear();
    numTrackTouches_ = 0;
    gestureState_ = kGestureNone;
    cancelRelease();
    processTapUp();
}

// --- mouse buttons: a press only when not held here, a release only when held ---

void GameTrackPadView::pressLButton() {
    // Zones 1 and 3 can share this button: pressing the second while the first is held sends
    // nothing, and one release ends both.
    if (lButtonDown_) return;
    lButtonDown_ = true;
    if (auto conn = AppServices::sharedConn()) conn->pressMouseLeft();
}

void GameTrackPadView::releaseLButton() {
    if (!lButtonDown_) return;
    lButtonDown_ = false;
    if (auto conn = AppServices::sharedConn()) conn->releaseMouseLeft();
}

void GameTrackPadView::pressRButton() {
    if (rButtonDown_) return;
    rButtonDown_ = true;
    if (auto conn = AppServices::sharedConn()) conn->pressMouseRight();
}

void GameTrackPadView::releaseRButton() {
    if (!rButtonDown_) return;
    rButtonDown_ = false;
    if (auto conn = AppServices::sharedConn()) conn->releaseMouseRight();
}

// --- pointer and scrolling ---

int GameTrackPadView::accelerated(int v) const {
    if (v == 0) return 0;
    // v * |v| squares the step but keeps its sign. At speed 2.5 a step of 10 gives 10 + 10 * 10 *
    // 0.2 * 2.5 = 60, and -10 gives -60; with the 0.6 factor the extra 50 shrinks to 30, giving
    // 40.
    double quadratic = v * std::abs(v) * constants_.acceleration * trackingSpeed_;
    if (auto conn = AppServices::sharedConn(); conn && conn->isZorvoVNC() && !conn->isMac())
        quadratic *= constants_.zorvoPcAcceleration;
    return gesture::toInt(v + quadratic);
}

void GameTrackPadView::processDrag(const UITouch& touch) {
    ZR_DCHECK_MAIN_THREAD();
    if (!trackingEnabled_) return;
    const CGPoint now = touch.locationInView(this), before = touch.previousLocationInView(this);
    const int dx = accelerated(gesture::toInt(now.x - before.x));
    const int dy = accelerated(gesture::toInt(now.y - before.y));
    if (auto conn = AppServices::sharedConn()) conn->moveMouseByXAndY(dx, dy);
}

void GameTrackPadView::processTwoFingerDrag(const UITouch& a, const UITouch& b) {
    ZR_DCHECK_MAIN_THREAD();
    if (gestureState_ == kGestureNone) gestureState_ = kGestureTwoFingerDrag;
    if (gestureState_ != kGestureTwoFingerDrag) return;
    const CGPoint a1 = a.locationInView(this), a0 = a.previousLocationInView(this);
    const CGPoint b1 = b.locationInView(this), b0 = b.previousLocationInView(this);
    const double dx = ((a1.x - a0.x) + (b1.x - b0.x)) * kTwoFingerFactor;
    const double dy = ((a1.y - a0.y) + (b1.y - b0.y)) * kTwoFingerFactor;
    doTwoFingerDragByXAndY(gesture::toInt(dx), gesture::toInt(dy));
}

void GameTrackPadView::doTwoFingerDragByXAndY(int x, int y) {
    if (auto conn = AppServices::sharedConn()) conn->scrollMouse(x * scrollingSpeed_, y * scrollingSpeed_);
}

bool GameTrackPadView::isTap(const UITouch& touch) const {
    // Works only while the finger's record exists, so touchesEnded asks before it drops the
    // records. A lift 5 points away after 0.1 s is a tap; a distance of exactly 12 points is
    // already too far.
    const auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.touch == &touch; });
    if (it == records_.end()) return false;
    return gesture::distance(touch.locationInView(this), it->down) < constants_.tapDistance &&
           touch.timestamp() - it->timestamp < constants_.tapTime;
}

// --- records, halos, delayed release ---

GameTrackPadView::TouchRecord* GameTrackPadView::recordFor(const UITouch* touch) {
    auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.touch == touch; });
    return it == records_.end() ? nullptr : &*it;
}

void GameTrackPadView::dropRecord(const UITouch* touch) {
    auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.touch == touch; });
    if (it == records_.end()) return;
    if (it->halo) it->halo->removeFromSuperview();
    records_.erase(it);
    numTrackTouches_ = std::max(0, numTrackTouches_ - 1);
}

void GameTrackPadView::placeHalo(ui::UIView& halo, CGPoint p) const {
    ui::CGRect f = halo.frame();
    f.origin = {p.x - f.size.width / 2, p.y - f.size.height / 2 - kHaloRise};
    halo.setFrame(f);
}

void GameTrackPadView::releaseLater(double delay) {
    // The view must be owned by a shared pointer for this to work. The callback holds it weakly
    // and does nothing once the view is gone. The selector must be the one cancelRelease passes,
    // since that is how the waiting call is found.
    auto self = std::static_pointer_cast<GameTrackPadView>(sharedView());
    RunLoop::main().performAfterDelay(platform::Target(self), kReleaseSelector, nullptr, delay,
                                      [weak = std::weak_ptr<GameTrackPadView>(self)] {
                                          if (auto view = weak.lock()) view->processTapUp();
                                      });
}

void GameTrackPadView::cancelRelease() {
    RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this), kReleaseSelector);
}

// --- touches ---

void GameTrackPadView::touchesBeganWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    if (touches.empty()) return;
    if (!trackingEnabled_) {
        processTapDown(*touches.front());
        return;
    }
    for (const auto& touch : touches) {
        if (recordFor(touch.get())) continue;
        TouchRecord record;
        record.touch = touch.get();
        record.down = touch->locationInView(this);
        record.timestamp = touch->timestamp();
        auto halo = std::make_shared<ui::UIImageView>(ui::UIImage::imageNamed(kHaloPicture));
        halo->setBackgroundColor(ui::UIColor::clearColor());
        halo->setUserInteractionEnabled(false);
        placeHalo(*halo, record.down);
        addSubview(halo);
        record.halo = halo;
        ++numTrackTouches_;
        // The second touch of a double tap presses its zone at once, for dragging.
        if (touch->tapCount() > 1) {
            record.held = true;
            processTapDown(*touch);
        }
        records_.push_back(std::move(record));
    }
}

void GameTrackPadView::touchesMovedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) {
    ZR_DCHECK_MAIN_THREAD();
    if (!trackingEnabled_) return;
    // A finger moving during a held drag's grace time carries the drag on.
    if (isDragging_) cancelRelease();
    std::vector<const UITouch*> moving;
    // With an event, all its fingers are visited and not just those that moved, so a resting
    // finger gains a count too and can form the pair that scrolling needs.
    const ui::UITouchSet& all = event ? event->allTouches() : touches;
    for (const auto& touch : all) {
        TouchRecord* record = recordFor(touch.get());
        if (!record) continue;
        // A finger's first move is only counted; steps are sent from the second on, so a single
        // small slip during a tap does not shift the pointer.
        if (++record->moved > 1) moving.push_back(touch.get());
        if (record->halo) placeHalo(*record->halo, touch->locationInView(this));
    }
    if (numTrackTouches_ == 1 && moving.size() == 1) {
        processDrag(*moving[0]);
    } else if (numTrackTouches_ == 2 && moving.size() == 2) {
        processTwoFingerDrag(*moving[0], *moving[1]);
    }
}

void GameTrackPadView::touchesEndedWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    if (!trackingEnabled_) {
        processTapUp();
        return;
    }
    std::vector<const UITouch*> taps;
    for (const auto& touch : touches) {
        TouchRecord* record = recordFor(touch.get());
        if (!record) continue;
        if (record->halo) record->halo->removeFromSuperview();
        if (record->held) {
            // A double tap lifted without a move is a plain second click and is released at once.
            // After a move the press is kept for 0.5 s, so that the drag can be taken up again.
            if (record->moved == 0) {
                processTapUp();
            } else {
                isDragging_ = true;
                releaseLater(constants_.dragReleaseDelay);
            }
        } else if (!isDragging_ || record->moved < 2) {
            // While a drag is held, a finger with fewer than two moves has sent no step, so it may
            // still be a tap.
            taps.push_back(touch.get());
        } else {
            // A drag resumed in the grace time has ended: a new grace time.
            releaseLater(constants_.dragReleaseDelay);
        }
    }
    // The count still includes the fingers now lifting, so a tap needs a finger alone on the pad;
    // two lifted together click nothing.
    if (numTrackTouches_ == 1 && taps.size() == 1) {
        const TouchRecord* record = recordFor(taps[0]);
        // An unmoved finger clicks however long it rested; only one that moved must pass the
        // limits of isTap.
        if (record && (record->moved == 0 || isTap(*taps[0]))) processTap(*taps[0]);
    }
    for (const auto& touch : touches) dropRecord(touch.get());
    if (numTrackTouches_ == 0) gestureState_ = kGestureNone;
}

void GameTrackPadView::touchesCancelledWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    // A cancelled finger is dropped without a tap test. Touches begun with tracking off leave no
    // record, so when no others exist the cancel releases their press at once.
    for (const auto& touch : touches) dropRecord(touch.get());
    // No finger is left to lift: release now what the pad holds, or it would stay down on
    // the computer until some later touch.
    if (records_.empty()) {
        cancelRelease();
        processTapUp();
    }
}

}  // namespace zr
