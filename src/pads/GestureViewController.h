// The gesture pad: a touch surface whose one- and two-finger gestures each run a macro of the
// current profile's "gesturepad.plist", in named modes. Each mode brings its own gesture table,
// momentum choice, switch icon and row of pad buttons under the surface; the user changes modes
// by swiping the row or the mode buttons, or by tapping a mode button. The title button shows
// help labels naming the mode's one-finger gestures; the footer carries a volume control (the
// Mac's level, or a rocker for a PC with the companion server) and, held, the global macros;
// a shake opens them too. The settings button opens GestureSettingsViewController on the same
// in-memory file, which this screen writes back when it shows again and finds it changed.
//
// Made by its registered name "GestureViewController" from the layout of the same name
// (GestureLayout.cpp). Parts: GestureViewController.cpp (life cycle, header, leaving),
// GestureViewControllerModes.cpp (applying a mode: the surface, mode buttons, pad row, help
// labels, switching), GestureViewControllerVolume.cpp (volume, shake, footer hold).
// Main thread only (checked at the entry points).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pads/GesturePadDocument.h"
#include "pads/GesturePadView.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIAlertView.h"
#include "ui/UIButton.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UILabel.h"
#include "ui/UISlider.h"
#include "ui/UIViewController.h"

namespace zr {

class GestureViewController : public ui::UIViewController, public GesturePadPresentation {
public:
    static constexpr const char* kLayoutName = "GestureViewController";
    // Positions in the screen view's coordinates (320 points wide).
    static constexpr ui::CGRect kRowFrame{{10, 304}, {300, 66}};
    static constexpr double kScreenWidth = 320;
    static constexpr double kModeButtonY = 260;
    static constexpr double kModeButtonLeftX = 10, kModeButtonRightX = 270;
    static constexpr double kModeButtonSize = 40;
    static constexpr double kSwitchDuration = 0.5;
    static constexpr double kLabelToggleDuration = 0.3;
    static constexpr double kFooterHold = 0.7;
    static constexpr long kTitleButtonTag = 1;
    /// The rocker repeats no faster than this, however far the slider is pushed.
    static constexpr double kMinimumRockerInterval = 0.05;

    /// What the layout makes.
    struct Outlets {
        std::shared_ptr<GesturePadView> gestureView;
        std::shared_ptr<ui::UIView> footerView;
        std::shared_ptr<ui::UISlider> volumeSlider;
    };

    explicit GestureViewController(std::string nibName = kLayoutName);
    ~GestureViewController() override;
    /// Set by the layout builder.
    void setOutlets(Outlets outlets);

    // --- properties ---
    const std::shared_ptr<GesturePadView>& gestureView() const { return gestureView_; }
    const std::shared_ptr<ui::UIView>& footerView() const { return footerView_; }
    const std::shared_ptr<ui::UISlider>& volumeSlider() const { return volumeSlider_; }
    int gestureMode() const { return gestureMode_; }
    /// The index of the mode shown first (kept inside the file's modes).
    void setGestureMode(int mode) override;
    /// The in-memory file, shared with the settings screen.
    const std::shared_ptr<GesturePadDocument>& document();

    // --- what is on screen ---
    const std::shared_ptr<ui::UIView>& controlView() const { return controlView_; }
    const std::vector<std::shared_ptr<ui::UIButton>>& swipeButtons() const { return swipeButtons_; }
    const std::vector<std::shared_ptr<ui::UILabel>>& helpLabels() const { return helpLabels_; }
    std::shared_ptr<ui::UIButton> titleButton() const { return titleButton_; }
    bool volumeRepeating() const { return volumeRepeating_; }

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    /// A quit keeps what its way back would keep.
    void applicationWillQuit() override;
    bool canBecomeFirstResponder() const override { return true; }
    void motionBeganWithEvent(ui::UIEventSubtype motion, ui::UIEvent* event) override;

    // --- operations ---
    void dismiss();
    void raiseSettings();
    void toggleLabels();
    /// Applies mode `mode` to everything on screen; `direction` -1 (next), +1 (previous)
    /// animates the switch, 0 does not.
    void updateGesturesDirection(int mode, int direction);
    void handleSwipeLeft();
    void handleSwipeRight();
    void handleTapRight();
    void handleTapLeft();
    void handleLongPress(ui::UIGestureRecognizer& recognizer);
    void updateVolume(ui::UISlider& slider);
    void returnVolume();
    void repeatVolume();
    /// A mode button for mode `mode`; null outside the modes.
    std::shared_ptr<ui::UIButton> createSwipeButton(int mode);
    /// The action of `key` in a mode record for this computer.
    std::optional<std::string> getActionForKeyForMac(const std::string& key, int mode, bool isMac) const;

private:
    std::shared_ptr<GestureViewController> self() {
        return std::static_pointer_cast<GestureViewController>(shared_from_this());
    }
    void buildHeader();
    void configureSlider();
    void reloadDocument();
    void placeModeButtons(int mode);
    std::shared_ptr<ui::UIView> makeControlView(int mode, double x);
    void addSwipeGestureRecognizers(ui::UIView& view);
    void makeHelpLabels(int mode);
    std::shared_ptr<ui::UIImage> loadImage(const std::string& path) const;
    void stopRocker(bool animated);
    void handleVolumeNotification(double volume);

    std::shared_ptr<GesturePadView> gestureView_;
    std::shared_ptr<ui::UIView> footerView_;
    std::shared_ptr<ui::UISlider> volumeSlider_;
    std::shared_ptr<GesturePadDocument> document_;
    int gestureMode_ = 0;
    std::shared_ptr<ui::UIView> controlView_;
    std::vector<std::shared_ptr<ui::UIButton>> swipeButtons_;
    std::vector<std::shared_ptr<ui::UILabel>> helpLabels_;
    std::shared_ptr<ui::UIButton> titleButton_;
    bool volumeRepeating_ = false;
    double scale_ = 1.0;
    /// Observer registrations end with this token (the controller itself is not yet shared
    /// when they are made from the constructor's caller).
    std::shared_ptr<int> observerToken_ = std::make_shared<int>(0);
};

/// The layout "GestureViewController" (GestureLayout.cpp) for `owner`, a GestureViewController.
std::shared_ptr<ui::UIView> buildGestureLayout(ui::UIViewController& owner);

}  // namespace zr
