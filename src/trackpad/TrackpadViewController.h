// TrackpadViewController: the application's root screen. From back to front: the background
// picture, the pointer surface with its wallpaper, the footer tab bar whose tabs are the
// current profile's buttons, the overlay and control pads of the active tab, and the
// split-typing strip. Its navigation bar carries the keyboard button, the profile title button
// and the settings button.
//
// The screen is made from the layout "MainWindow" (registerTrackpadScreenLayouts), which
// supplies the surface, the background view, the typing strip's label, hidden field and
// toolbar. Each appearance rebuilds the tab bar when the "Profile" setting names another
// profile than the one shown, applies the gesture settings (the settings first, the profile's
// keys on top), and opens the initial tab; the profile's initial action runs once per profile
// from the second appearance (or the first connection result) on.
//
// Files: TrackpadViewController.cpp (frame, life cycle, tab bar, rotation),
// TrackpadViewControllerSettings.cpp (gesture settings, notification handlers, split mode),
// TrackpadViewControllerProfile.cpp (leaving and sending a profile),
// TrackpadViewControllerImages.cpp (picture cache and loaders),
// TrackpadViewControllerGamePad.cpp (the game pad presenter).
//
// Main thread only (checked at the public operations).
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ProfileFiles.h"
#include "platform/Value.h"
#include "trackpad/TabBarView.h"
#include "trackpad/TrackpadView.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIButton.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"
#include "ui/UITextField.h"
#include "ui/UIViewController.h"

namespace zr {

class TrackpadViewController : public ui::UIViewController, public TabBarViewDelegate {
public:
    /// The views the layout makes (the phone's nib outlets).
    struct Outlets {
        std::shared_ptr<TrackpadView> trackpadView;
        std::shared_ptr<ui::UIImageView> imageView;
        std::shared_ptr<ui::UITextField> textField;
        std::shared_ptr<ui::UILabel> textLabel;
        std::shared_ptr<ui::UIToolbar> toolBar;
        std::shared_ptr<ui::UIBarButtonItem> button1, button2, button3, button4, button5;
    };

    explicit TrackpadViewController(std::string nibName = "MainWindow");
    ~TrackpadViewController() override;

    void setOutlets(Outlets outlets) { outlets_ = std::move(outlets); }
    const Outlets& outlets() const { return outlets_; }

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) override;
    void willRotateToInterfaceOrientationDuration(ui::UIInterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(ui::UIInterfaceOrientation from) override;
    bool canBecomeFirstResponder() const override { return true; }
    void handleBackgroundNotification();

    // --- the footer bar ---
    /// A long press on the footer: the global macros, once per hold (the bar reports every step).
    void tabBarViewWasHeld(TabBarView& bar, float x) override;
    /// The footer's dial shows or goes: the surface's scroll button lights up with it.
    void tabBarViewIsScrolling(TabBarView& bar, bool scrolling) override;
    void handleForegroundNotification() {}

    // --- fields ---
    const std::shared_ptr<TrackpadView>& trackpadView() const { return outlets_.trackpadView; }
    const std::shared_ptr<ui::UIImageView>& imageView() const { return outlets_.imageView; }
    const std::shared_ptr<TabBarView>& footerView() const { return footerView_; }
    const std::shared_ptr<ui::UIView>& overlayView() const { return overlayView_; }
    const std::vector<ui::UIViewPtr>& controlPads() const { return controlPads_; }
    const std::vector<ButtonRecord>& tabBarActions() const { return tabBarActions_; }
    const std::optional<std::string>& currentProfile() const { return currentProfile_; }
    const std::string& overlayName() const { return overlayName_; }
    int activeTabButton() const { return activeTabButton_; }
    double scale() const { return scale_; }
    int appearCount() const { return appearCount_; }
    void setAppearCount(int count) { appearCount_ = count; }
    bool isSplit() const { return isSplit_; }
    bool didInitialAction() const { return didInitialAction_; }
    /// The header's buttons: keyboard (left item), settings (right item), the profile title.
    const std::shared_ptr<ui::UIButton>& keyboardButton() const { return keyboardButton_; }
    const std::shared_ptr<ui::UIButton>& settingsButton() const { return settingsButton_; }
    const std::shared_ptr<ui::UIButton>& titleButton() const { return titleButton_; }

    // --- gesture settings ---
    /// On a Mac the key's "_mac" entry when it is not empty, else the key's entry; a missing or
    /// empty value gives `fallback`.
    std::optional<std::string> getActionForKeyFromDictionaryWithDefault(const std::string& key,
                                                                        const platform::Value& dictionary,
                                                                        std::optional<std::string> fallback) const;
    void applyTrackpadBaselineSettings();
    void applyTrackpadProfileSettings();

    // --- notification handlers and split mode ---
    void handleBackgroundImageChangedNotification();
    void handleConnectionCompletedNotification();
    void handleProfileNotification();
    void handleClearProfileNotification();
    void handleToggleSplitScreenNotification();
    void handleConnectionLost();
    void handleLongPress(ui::UIGestureRecognizer& recognizer);
    void toggleSplitView(bool keepBars);

    // --- leaving and sending a profile ---
    void sendProfile();
    void clearProfile(int direction);
    void clearProfileLeft();
    void clearProfileRight();

    // --- pictures ---
    /// A picture by file path through the in-memory cache of at most 150 pictures (oldest
    /// out first); null, and nothing cached, when the file gives no picture.
    std::shared_ptr<ui::UIImage> getImage(const std::string& path);
    /// The picture of `path`, its "@2x" twin on a screen of scale 2.
    std::shared_ptr<ui::UIImage> loadImage(const std::string& path) const;
    /// One button cut out of a larger picture; `rect` in points. Null when nothing is left.
    std::shared_ptr<ui::UIImage> imageByCroppingToRect(const std::shared_ptr<ui::UIImage>& image,
                                                       ui::CGRect rect) const;
    std::size_t cachedImageCount() const { return cacheData_.size(); }

    // --- what the tab actions (built with the tabs' dispatch) provide ---
    /// Opens the tab `button` stands for. The dispatch of a tab's action arrives with the tab
    /// actions; until then a tab only becomes the active one.
    virtual void processFooterButtonAnimated(const std::shared_ptr<ui::UIButton>& button, bool animated);
    virtual void footerButtonReleased(ui::UIButton& button);
    virtual void raiseKeyboard();
    virtual void raiseProfiles();
    virtual void raiseSettings();
    virtual void raiseGesturePad();
    /// The game pad of a "[GAMEPAD" tab (TrackpadViewControllerGamePad.cpp): `padName` is the
    /// tab's tabActionName(action) ("" or nullopt: "gamepad.plist").
    virtual void raiseGamePad(const std::optional<std::string>& padName);

protected:
    std::shared_ptr<TrackpadViewController> self() {
        return std::static_pointer_cast<TrackpadViewController>(shared_from_this());
    }

private:
    friend class TrackpadViewControllerTestPeer;

    /// What an appearance does after counting it: layout, settings, and the rebuild when the
    /// profile changed.
    void rebuildForProfile();
    void buildHeader();
    void registerNotifications();
    void buildTabBar(const TrackpadConfig& config, const std::filesystem::path& folder);
    std::shared_ptr<ui::UIButton> makeTab(const TrackpadConfig& config, const std::filesystem::path& folder,
                                          std::size_t i, double x, double width);
    /// Replaces the footer by a new one (hidden when `hidden`), inserted at index 2.
    void replaceFooter(bool hidden);
    void removeOverlayAndPads();
    void setSurfaceHeight(double height);
    bool isPortrait() const;
    ui::UIImagePtr bundleImage(const std::string& name, int leftCap = 0) const;
    std::optional<std::string> tabIconPath(const std::filesystem::path& folder, const std::string& name) const;
    bool isMac() const;
    /// The profile's "trackpad.plist"; an empty dictionary without a profile or file.
    platform::Value profileDictionary() const;

    Outlets outlets_;
    std::shared_ptr<ui::UIView> overlayView_;
    std::shared_ptr<TabBarView> footerView_;
    std::vector<ui::UIViewPtr> controlPads_, lControlPads_, rControlPads_;
    std::vector<ButtonRecord> tabBarActions_;
    std::vector<std::string> overlayActions_;
    std::optional<std::string> currentProfile_;
    std::string overlayName_;
    int activeTabButton_ = -1;
    double scale_ = 1.0;
    int appearCount_ = 0;
    bool isSplit_ = false;
    bool didInitialAction_ = false;
    std::deque<std::string> cacheFifo_;
    std::unordered_map<std::string, std::shared_ptr<ui::UIImage>> cacheData_;
    std::shared_ptr<ui::UIButton> keyboardButton_, settingsButton_, titleButton_;
    std::shared_ptr<int> observerToken_ = std::make_shared<int>(0);
};

}  // namespace zr
