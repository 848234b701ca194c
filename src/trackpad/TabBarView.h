// TabBarView: the footer strip of the trackpad screen (and of the profile editor's preview).
// Its owner lays its tab buttons into it; the bar adds three gestures over its whole area and
// a volume slider hidden below the strip:
//  * a one-finger pan that, past 20 pt of travel, becomes the scroll dial: a dial picture over
//    the screen, and turning the finger around its centre scrolls the computer, with optional
//    momentum after the lift;
//  * a long press of 0.7 s, reported to the delegate (the trackpad screen's global macros);
//  * a swipe up, which raises the bar by 50 pt to uncover the volume slider: on a Mac it sets
//    the computer's volume, elsewhere it is a spring-loaded rocker repeating "[VOLUMEUP]" or
//    "[VOLUMEDOWN]"; the bar drops back 1.7 s after the last use.
// With `editMode` set none of the three gestures does anything.
//
// The bar is taller than the strip that shows (320 x 96 with 49 pt visible): the slider lies
// below the tabs and shows only while the bar is raised.
//
// Main thread only (checked at the entry points), apart from the momentum glide and the queued
// scroll sends, which `DialScrolling` runs on threads of their own.
#pragma once

#include <memory>

#include "platform/NotificationCenter.h"
#include "trackpad/DialScrolling.h"
#include "trackpad/MomentumScrollingView.h"
#include "trackpad/TabBarViewDelegate.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UIImageView.h"
#include "ui/UISlider.h"

namespace zr {

class TabBarView : public MomentumScrollingView {
public:
    /// Makes the bar with its slider, recognisers and volume observer.
    static std::shared_ptr<TabBarView> initWithFrame(ui::CGRect frame);
    /// Use initWithFrame (the recognisers and the slider need the bar's shared pointer).
    explicit TabBarView(ui::CGRect frame);
    /// Stops observing the volume, stops a glide and cancels queued sends.
    ~TabBarView() override;

    // --- properties ---
    bool editMode() const { return editMode_; }
    void setEditMode(bool on) { editMode_ = on; }
    float scrollingSpeed() const { return dial_->scrollingSpeed(); }
    void setScrollingSpeed(float speed) { dial_->setScrollingSpeed(speed); }
    bool reverseScrolling() const { return reverseScrolling_; }
    void setReverseScrolling(bool on) { reverseScrolling_ = on; }
    bool useScrollingMomentum() const { return useScrollingMomentum_; }
    void setUseScrollingMomentum(bool on) { useScrollingMomentum_ = on; }
    bool inMomentumScrolling() const { return dial_->inMomentumScrolling(); }
    void setInMomentumScrolling(bool on) override { dial_->setInMomentumScrolling(on); }
    std::shared_ptr<TabBarViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TabBarViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- operations ---
    /// Removes the dial picture if it shows (telling the delegate scrolling stopped).
    void clearTouches() override;
    void handlePan(ui::UIPanGestureRecognizer& recognizer);
    void handleLongPress(ui::UILongPressGestureRecognizer& recognizer);
    void handleSwipeUp(ui::UISwipeGestureRecognizer& recognizer);
    /// Lower and raise the bar by 50 pt over 0.3 s.
    void hideVolumeSlider();
    void showVolumeSlider();
    /// One step of the rocker; the next is scheduled by the value's distance from the middle.
    void repeatVolume(ui::UISlider& slider);
    /// The slider's value changed under the finger.
    void updateVolume(ui::UISlider& slider);
    /// The finger left the slider (lifted inside or outside it, or the touch was cancelled).
    void returnVolume(ui::UISlider& slider);
    /// "GetSystemVolume": the object is a dictionary whose "volume" sets the slider.
    void handleVolumeNotification(const platform::Notification& notification);
    void wasHeld(float x);
    /// Whether the long press is reporting its beginning: the delegate that acts once per hold
    /// acts when this holds (the bar reports every movement and the end of a hold too).
    bool holdJustBegan() const;
    void startedScrolling();
    void stoppedScrolling();
    /// Queues one scroll of the point's y to the connection; returns at once.
    void scrollMouse(ui::CGPoint point);
    /// Sets the momentum flag and glides from the last dial step on a thread of its own.
    void doScrollingMomentum();

    // --- state, for the owner and for tests ---
    bool isShowingDisc() const { return isShowingDisc_; }
    bool volumeRepeating() const { return volumeRepeating_; }
    bool isRaised() const { return raised_; }
    float deltaDegrees() const { return deltaDegrees_; }
    float dragDistance() const { return dragDistance_; }
    const std::shared_ptr<ui::UIImageView>& discView() const { return discView_; }
    const std::shared_ptr<ui::UISlider>& volumeSlider() const { return volumeSlider_; }
    const std::shared_ptr<ui::UIPanGestureRecognizer>& panRecognizer() const { return pan_; }
    const std::shared_ptr<ui::UILongPressGestureRecognizer>& longPressRecognizer() const { return longPress_; }
    const std::shared_ptr<ui::UISwipeGestureRecognizer>& swipeRecognizer() const { return swipe_; }
    DialScrolling& dial() { return *dial_; }

private:
    void build();
    void removeDisc();
    void scheduleHide();
    void cancelHide();
    void setRecognizersEnabled(bool on);

    bool editMode_ = false;
    bool reverseScrolling_ = false;
    bool isShowingDisc_ = false;
    bool volumeRepeating_ = false;
    bool useScrollingMomentum_ = false;
    bool raised_ = false;
    std::shared_ptr<ui::UIImageView> discView_;
    std::shared_ptr<ui::UISlider> volumeSlider_;
    std::weak_ptr<TabBarViewDelegate> delegate_;
    float dragDistance_ = 0;
    ui::CGPoint prevPoint_{};
    float deltaDegrees_ = 0;
    std::shared_ptr<ui::UIPanGestureRecognizer> pan_;
    std::shared_ptr<ui::UILongPressGestureRecognizer> longPress_;
    std::shared_ptr<ui::UISwipeGestureRecognizer> swipe_;
    platform::NotificationCenter::ObserverId volumeObserver_ = 0;
    std::unique_ptr<DialScrolling> dial_ = std::make_unique<DialScrolling>();
};

}  // namespace zr
