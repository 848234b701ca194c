// CircularScrollingView: the round scroll button on the trackpad surface. Holding it shows a
// dial picture over the surface; circling the finger around the surface's centre scrolls the
// computer vertically, with optional momentum after the lift; a tap that did not move is a
// middle click.
//
// Main thread only (checked at the entry points), apart from the momentum glide and the queued
// scroll sends, which `DialScrolling` runs on threads of their own.
#pragma once

#include <memory>

#include "trackpad/DialScrolling.h"
#include "trackpad/MomentumScrollingView.h"
#include "ui/UIImageView.h"

namespace zr {

class CircularScrollingView : public MomentumScrollingView {
public:
    /// Made in code: speed 5.0, no button picture.
    static std::shared_ptr<CircularScrollingView> initWithFrame(ui::CGRect frame);
    /// As the trackpad screen's layout makes it: with the button picture; speed and switches
    /// stay 0 until the screen applies the settings.
    static std::shared_ptr<CircularScrollingView> fromLayout(ui::CGRect frame);
    explicit CircularScrollingView(ui::CGRect frame);
    /// Cancels the pending disc and queued sends, stops a glide.
    ~CircularScrollingView() override;

    // --- properties ---
    float scrollingSpeed() const { return dial_->scrollingSpeed(); }
    void setScrollingSpeed(float speed) { dial_->setScrollingSpeed(speed); }
    bool reverseScrolling() const { return reverseScrolling_; }
    void setReverseScrolling(bool on) { reverseScrolling_ = on; }
    bool useScrollingMomentum() const { return useScrollingMomentum_; }
    void setUseScrollingMomentum(bool on) { useScrollingMomentum_ = on; }
    bool inMomentumScrolling() const { return dial_->inMomentumScrolling(); }
    void setInMomentumScrolling(bool on) override { dial_->setInMomentumScrolling(on); }

    // --- operations ---
    void awakeFromNib();
    void highlightButton();
    void unhighlightButton();
    /// Unhighlights and removes the disc (the surface forgot its touches).
    void clearTouches() override;
    /// Fades the disc in when it is not shown yet.
    void showDisc();
    /// Queues one scroll of the point's y to the connection; returns at once.
    void scrollMouse(ui::CGPoint point);
    /// Sets the momentum flag and glides from the last step on a thread of its own.
    void doScrollingMomentum();

    void touchesBeganWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesMovedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesEndedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesCancelledWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;

    // --- state, for the owner and for tests ---
    float deltaDegrees() const { return deltaDegrees_; }
    const std::shared_ptr<ui::UIImageView>& buttonView() const { return buttonView_; }
    const std::shared_ptr<ui::UIImageView>& discView() const { return discView_; }
    DialScrolling& dial() { return *dial_; }

private:
    void removeDisc();
    void fadeInDisc();

    bool reverseScrolling_ = false;
    bool useScrollingMomentum_ = false;
    bool moved_ = false;  ///< the current touch has had a move event
    std::shared_ptr<ui::UIImageView> buttonView_;
    std::shared_ptr<ui::UIImageView> discView_;
    float deltaDegrees_ = 0;
    std::unique_ptr<DialScrolling> dial_ = std::make_unique<DialScrolling>();
};

}  // namespace zr
