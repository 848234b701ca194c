// TrackpadView: the multi-touch pointer surface of the trackpad screen, the reference member of
// the GestureEngine family. Beyond the engine it has a wallpaper (and a drop shadow on the
// faster devices), a button strip whose two click zones press the computer's buttons, a halo
// under each tracking finger, the scroll dial that lies on it and the footer bar below it,
// whose momentum a touch stops.
//
// The owning screen creates it with `create`, calls `trackpadInit`, sets speeds, switches and
// actions from the settings, hands it the footer bar and the dial, and calls `clearAllTouches`
// when it disappears. Main thread only, apart from what GestureEngine says of its threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "trackpad/GestureEngine.h"
#include "trackpad/MomentumScrollingView.h"
#include "ui/UIImageView.h"

namespace zr {

class TrackpadView : public GestureEngine {
public:
    /// Looks a bundle picture up by name ("trackpad-bg.png"); null when there is none.
    using PictureLoader = std::function<ui::UIImagePtr(const std::string& name)>;
    /// The application installs the bundle's loader here (process-wide, main thread); until
    /// then the surface shows no pictures.
    static void setPictureLoader(PictureLoader loader);

    /// Builds the surface as its layout would: the wallpaper (and shadow), the two click-zone
    /// picture views. The fields get their start state from `trackpadInit`.
    static std::shared_ptr<TrackpadView> create(ui::CGRect frame);
    explicit TrackpadView(ui::CGRect frame);

    /// Every field to its start state, the touches forgotten, the portrait zone pictures.
    void trackpadInit();

    bool showButtons() const { return showButtons_; }
    /// YES: the zone pictures and frames of the current orientation, both zones shown.
    void setShowButtons(bool show);
    bool showScrollButton() const { return showScrollButton_; }
    void setShowScrollButton(bool show);
    bool isLandscape() const { return isLandscape_; }
    /// The screen sets it after a rotation, then `setShowButtons` again to redraw the strip.
    void setIsLandscape(bool landscape) { isLandscape_ = landscape; }

    bool isInLButtonZone(ui::CGPoint p) const override;
    bool isInRButtonZone(ui::CGPoint p) const override;

    // --- views ---
    const std::shared_ptr<ui::UIImageView>& lButtonView() const { return lButtonView_; }
    const std::shared_ptr<ui::UIImageView>& rButtonView() const { return rButtonView_; }
    const std::shared_ptr<ui::UIImageView>& wallpaperView() const { return wallpaperView_; }
    const std::shared_ptr<MomentumScrollingView>& scrollButtonView() const { return scrollButtonView_; }
    void setScrollButtonView(std::shared_ptr<MomentumScrollingView> dial) { scrollButtonView_ = std::move(dial); }
    std::shared_ptr<MomentumScrollingView> tabBarView() const { return tabBarView_.lock(); }
    void setTabBarView(const std::shared_ptr<MomentumScrollingView>& bar) { tabBarView_ = bar; }

protected:
    bool clickZonesActive() const override { return showButtons_; }
    void showButtonState(bool left, bool down) override;
    ui::UIViewPtr makeHalo(ui::CGPoint p) override;
    ui::CGPoint haloCenterForTouchAt(ui::CGPoint p) const override;
    void stopNeighbourMomentum() override;
    void clearNeighbourTouches() override;

private:
    void build();
    void setZonePictures();

    std::shared_ptr<ui::UIImageView> lButtonView_, rButtonView_, wallpaperView_;
    std::shared_ptr<MomentumScrollingView> scrollButtonView_;
    std::weak_ptr<MomentumScrollingView> tabBarView_;
    bool showButtons_ = false;
    bool showScrollButton_ = false;
    bool isLandscape_ = false;
};

}  // namespace zr
