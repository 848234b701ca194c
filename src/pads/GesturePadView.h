// GesturePadView: the touch surface of the gesture pad. It never moves the pointer: every
// gesture it recognises (taps, a one-finger double tap, one- to four-finger drags, pinch and
// unpinch, the glide after a flick) fires the action the host screen set for it, and a gesture
// without an action sends nothing. Its classification is the GestureEngine's with the pad's
// numbers (`padConstants`); on top of it the pad adds hold-to-repeat: a one-finger drag that
// reaches an edge zone presses that side's action, after a pause, again and again until the
// finger leaves or lifts.
//
// The host loads it from its layout, calls `trackpadInit` once, then per mode sets speed,
// switches and actions, the wallpaper, and may hide the help labels. The view reports nothing
// back; its only output is what it sends to the computer.
//
// Threads: as GestureEngine. Hold-to-repeat runs on the main thread; its presses and its
// release are queued on the view's one serial queue, so a release always follows the presses
// it ends. A held key is released when the fingers lift or are cancelled, on
// `clearAllTouches`, when the view leaves its window or superview, and when it is destroyed:
// nothing stays pressed on the computer.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "trackpad/GestureEngine.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"

namespace zr {

class GesturePadView : public GestureEngine {
public:
    static constexpr int kDefaultThreshold1f = 200;  ///< one-finger drag step, points
    static constexpr int kDefaultThreshold2f = 35;   ///< two-finger drag step, points
    static constexpr float kDefaultScrollingSpeed = 4.5f;
    static constexpr double kThreshold1fBase = 200.0;  ///< threshold_1f = this / speed above speed 1
    static constexpr double kThreshold2fBase = 150.0;  ///< threshold_2f = this / speed
    // Hold-to-repeat: fixed points of the phone's pad, not relative to the view's size.
    static constexpr double kRightZone = 280, kLeftZone = 40, kTopZone = 40, kBottomZone = 270;
    static constexpr int kRepeatRetest = 20;         ///< movement that releases and tests the zones again
    static constexpr double kRepeatDelay = 0.5;      ///< zone found -> first press (s)
    static constexpr double kRepeatInterval = 0.05;  ///< between presses (s)
    static constexpr double kLabelFade = 0.5;
    static constexpr double kHaloRise = 20;

    /// The gesture pad's numbers for the engine.
    static GestureConstants padConstants();

    /// Builds the view as its layout would (`initWithCoder:`): background, shadow, layer.
    static std::shared_ptr<GesturePadView> create(ui::CGRect frame);
    explicit GesturePadView(ui::CGRect frame, GestureConstants constants = padConstants());
    /// Releases a held zone action directly (queued sends are cancelled first).
    ~GesturePadView() override;

    /// Every field to its default (speeds 1.0 and 4.5, thresholds 200 and 35, switches off).
    void trackpadInit();

    /// Stores the speed (below 0 counts as 0); threshold_1f is 200 up to speed 1.0, else 200 / speed.
    void setTrackingSpeed(float speed) override;
    /// threshold_2f = 150 / speed; a speed of 0 or less (or not a number) is ignored.
    void setScrollingSpeed(float speed) override;
    int threshold1f() const { return threshold1f_.load(); }
    int threshold2f() const { return threshold2f_.load(); }

    bool holdToRepeat() const { return holdToRepeat_; }
    void setHoldToRepeat(bool on) { holdToRepeat_ = on; }
    /// The action held by hold-to-repeat; none when idle.
    const std::optional<std::string>& lastMacro() const { return lastMacro_; }

    /// The picture behind the gestures; null shows the application's "trackpad-bg.png".
    void setWallpaper(std::shared_ptr<ui::UIImage> image);
    const std::shared_ptr<ui::UIImageView>& imageView() const { return imageView_; }

    /// The layout's three help labels, hidden by the first touch.
    void setLabel(int index, std::shared_ptr<ui::UILabel> label);
    std::shared_ptr<ui::UILabel> label(int index) const;
    /// Fades the three labels out in 0.5 s, then hides them.
    void hideLabels();

    /// Hold-to-repeat steps: one press of `lastMacro` (queued), again after 0.05 s while
    /// hold-to-repeat is on; and its release (queued behind the presses).
    void repeatMacro();
    void finishMacro();

    // No mouse buttons on this pad.
    void pressLButton() override {}
    void pressRButton() override {}
    void releaseLButton() override {}
    void releaseRButton() override {}

    void touchesBeganWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void willMoveToWindow(const std::shared_ptr<ui::UIWindow>& newWindow) override;
    void willMoveToSuperview(const std::shared_ptr<ui::UIView>& newSuperview) override;

protected:
    ui::UIViewPtr makeHalo(ui::CGPoint p) override;
    ui::CGPoint haloCenterForTouchAt(ui::CGPoint p) const override;
    void oneFingerDragStepped(const ui::UITouch& touch) override;
    void fingersGone() override;
    int dragThreshold(bool twoFingers) const override;

    /// Builds the view's layers (background, shadow, clipping); the media-centre surface adds its own.
    void build();

private:
    /// Cancels the pending press and releases a held action once.
    void endHoldToRepeat();
    void scheduleRepeat(double delay);

    std::atomic<int> threshold1f_{kDefaultThreshold1f};
    std::atomic<int> threshold2f_{kDefaultThreshold2f};
    // Main thread only.
    bool holdToRepeat_ = false;
    std::optional<std::string> lastMacro_;
    int repeatDragBuffer_ = 0;
    std::shared_ptr<ui::UIImageView> imageView_;
    std::array<std::shared_ptr<ui::UILabel>, 3> labels_;
};

}  // namespace zr
