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
// TrackpadViewControllerTabs.cpp (tab dispatch, swipes, presenters, footer messages, shake),
// TrackpadViewControllerOverlays.cpp (overlays, their rendered buttons, the pad recognisers),
// TrackpadViewControllerPads.cpp (control pads and the three ways of replacing them),
// TrackpadViewControllerPaging.cpp (paging between pad tabs by pan),
// TrackpadViewControllerTyping.cpp (the split-typing strip: hidden field, echo label, modifier
// toolbar and the keyboard-driven layout),
// TrackpadViewControllerGamePad.cpp (the game pad presenter).
//
// Main thread only (checked at the public operations).
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ProfileFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "trackpad/OverlayLayer.h"
#include "trackpad/TabBarView.h"
#include "trackpad/TrackpadView.h"
#include "ui/AnimationChain.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIButton.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"
#include "ui/UITextField.h"
#include "ui/UIViewController.h"

namespace zr {

class TrackpadViewController : public ui::UIViewController,
                               public TabBarViewDelegate,
                               public ui::UIGestureRecognizerDelegate,
                               public ui::UITextFieldDelegate {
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
    /// The open tab, a page turn still settling counted as done, is kept for the next launch.
    void applicationWillQuit() override;

    // --- the footer bar ---
    /// A long press on the footer: the global macros, once per hold (the bar reports every step).
    void tabBarViewWasHeld(TabBarView& bar, float x) override;
    /// The footer's dial shows or goes: the surface's scroll button lights up with it, and what
    /// covers the trackpad (the overlay, the top pad) fades while it scrolls (0.3 s).
    void tabBarViewIsScrolling(TabBarView& bar, bool scrolling) override;
    void handleForegroundNotification() {}

    // --- fields ---
    const std::shared_ptr<TrackpadView>& trackpadView() const { return outlets_.trackpadView; }
    const std::shared_ptr<ui::UIImageView>& imageView() const { return outlets_.imageView; }
    const std::shared_ptr<TabBarView>& footerView() const { return footerView_; }
    const std::shared_ptr<ui::UIView>& overlayView() const { return overlays_.view(); }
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

    // --- the typing strip ---
    void registerForKeyboardNotifications();
    void unregisterForKeyboardNotifications();
    void keyboardWillShow(const platform::Notification& notification);
    void keyboardWillHide(const platform::Notification& notification);
    void clearTextLabel();
    void fadeInTextLabel();
    void fadeOutTextLabel();
    void showToolbar();
    /// Releases every held modifier (with the key name it was pressed with) and sets it up.
    void resetToolbar();
    /// Pictures on a Mac, titles elsewhere; every item up, held modifiers released first.
    void configToolbar();
    void buttonPressed(ui::UIBarButtonItem& item);
    void handleIsMacChangedNotification();
    void textFieldDidBeginEditing(ui::UITextField& field) override;
    void textFieldDidEndEditing(ui::UITextField& field) override;
    bool textFieldShouldChangeCharactersInRangeReplacementString(ui::UITextField& field, platform::Range range,
                                                                 const std::string& string) override;
    bool textFieldShouldReturn(ui::UITextField& field) override;
    /// The key name toolbar item `tag` (1 to 4) holds down; "" when it is up.
    const std::string& heldKey(long tag) const;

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

    // --- tabs (TrackpadViewControllerTabs.cpp) ---
    /// Runs the action of the tab `button` stands for: macro steps go to the computer, tab
    /// action tags open or close pads and overlays or raise the pad screens; the setting
    /// "overlayIndex" then holds the active tab. A pad or overlay step whose name cannot be a
    /// file of the profile changes nothing, and so does a tab without an action for this
    /// computer. Not animated (a tab restored when the screen shows): its pads or overlay
    /// appear at once, its keys are not sent and the gesture pad is not opened.
    virtual void processFooterButtonAnimated(const std::shared_ptr<ui::UIButton>& button, bool animated);
    virtual void footerButtonReleased(ui::UIButton& button);
    /// The tab with `tag` in the footer; null when there is none.
    std::shared_ptr<ui::UIButton> footerButton(int tag) const;
    /// Whether tab `tag` (1-based) exists and opens pads or an overlay.
    bool isPadTabNumber(int tag) const;
    /// Tab `tag` (1-based) opens something on the phone (a pad, an overlay, a pad screen) for
    /// the computer's kind, instead of being sent to the computer.
    bool opensOnPhone(int tag) const;
    void handleSwipeLeft(ui::UIGestureRecognizer& recognizer);
    void handleSwipeRight(ui::UIGestureRecognizer& recognizer);
    void handleSwipeVertical(ui::UIGestureRecognizer& recognizer);
    virtual void raiseKeyboard();
    virtual void raiseProfiles();
    virtual void raiseSettings();
    virtual void raiseGesturePad();
    virtual void raiseBoxee();
    /// The game pad of a "[GAMEPAD" tab (TrackpadViewControllerGamePad.cpp): `padName` is the
    /// tab's tabActionName(action) ("" or nullopt: "gamepad.plist").
    virtual void raiseGamePad(const std::optional<std::string>& padName);
    void motionBeganWithEvent(ui::UIEventSubtype motion, ui::UIEvent* event) override;
    void motionEndedWithEvent(ui::UIEventSubtype, ui::UIEvent*) override {}
    void motionCancelledWithEvent(ui::UIEventSubtype, ui::UIEvent*) override {}

    // --- overlays (TrackpadViewControllerOverlays.cpp) ---
    /// Makes the overlay view (transparent, on top) when there is none, then fills it.
    void loadOverlay(const std::string& name);
    /// Fills `container` with the buttons of the overlay `name`, from its rendered buttons when
    /// they are current, else cut on the spot while a writer thread renders them.
    void loadOverlayWithView(const std::string& name, ui::UIView& container);
    /// The writer of an overlay's rendered buttons; runs on a thread of its own.
    void cacheOverlay(const std::string& name) const;
    /// Shows the transparent overlay view or hides the shown one (then removed).
    void toggleOverlay(bool animated);
    void handleOverlayButtonSingleTap(ui::UIGestureRecognizer& recognizer);
    void handleOverlayButtonLongPress(ui::UIGestureRecognizer& recognizer);
    /// The swipes and the one-finger pan that move between pad tabs; nothing for null.
    void addSwipeGestureRecognizers(const ui::UIViewPtr& view);
    /// The swipe rule: a sideways swipe begins only toward a pad or overlay tab.
    bool gestureRecognizerShouldBegin(ui::UIGestureRecognizer& recognizer) override;
    const std::vector<OverlayButton>& overlayActions() const { return overlayActions_; }
    /// Tags of the overlay buttons held now.
    std::vector<int> heldOverlayTags() const;

    // --- control pads (TrackpadViewControllerPads.cpp) ---
    /// The pads of the control pad file `name` of the current profile, transparent and not
    /// on screen; empty for a missing file, one without pads, or a name that cannot be one.
    std::vector<ui::UIViewPtr> loadControlPads(const std::string& name);
    /// Replaces the pads on screen at once (empty: none).
    void toggleControlPads(const std::vector<ui::UIViewPtr>& pads);
    /// Replaces them by fading; some changes end in finishToggleControlPads.
    void beginToggleControlPads(const std::vector<ui::UIViewPtr>& pads);
    void finishToggleControlPads(const std::vector<ui::UIViewPtr>& pads);
    /// Slides the new pads in (from the right for direction 1) and the shown ones out.
    void transitionControlPads(const std::vector<ui::UIViewPtr>& pads, int direction);
    /// Places the trackpad for the pads on screen: shown when there is no top pad, 80 points
    /// shorter above a bottom pad.
    void placeTrackpadForPads(const std::vector<ui::UIViewPtr>& pads);
    /// A replacement of pads or overlay still animating is finished at once.
    void finishRunningTransitions();
    const std::vector<ui::UIViewPtr>& lControlPads() const { return lControlPads_; }
    const std::vector<ui::UIViewPtr>& rControlPads() const { return rControlPads_; }

    // --- paging (TrackpadViewControllerPaging.cpp) ---
    void handlePan(ui::UIGestureRecognizer& recognizer);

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
    bool isMac() const;
    /// Wires the strip's field and toolbar to this screen (at load).
    void loadTypingStrip();
    /// The toolbar's five items by tag (1 to 5); null outside.
    std::shared_ptr<ui::UIBarButtonItem> toolbarItem(long tag) const;
    /// The profile's "trackpad.plist"; an empty dictionary without a profile or file.
    platform::Value profileDictionary() const;

    // --- tabs, overlays, pads and paging (their own files) ---
    void slideOverlay(const std::string& name, int tag);
    std::string overlayActionForTag(int tag) const;
    void repeatString(const std::weak_ptr<ui::UIButton>& button, const std::string& action);
    void releaseOverlayButton(int tag);
    /// Releases every held overlay button (the screen goes, the overlay is refilled or removed).
    void releaseHeldOverlayButtons();
    void addPads(const std::vector<ui::UIViewPtr>& pads, double alpha);
    static void removePads(const std::vector<ui::UIViewPtr>& pads);
    static void refreshRasterization(const std::vector<ui::UIViewPtr>& pads);
    /// The pads of the tab `tag` for paging; empty when it is no pad tab or has no pads.
    std::vector<ui::UIViewPtr> padsOfTab(int tag);
    void endPan(double x);
    /// The neighbours a pan brought in leave the screen, the shown pads go back in place, and
    /// the rest of that pan is not followed (the tab closed or the profile was rebuilt under it).
    void dropNeighbourPads();
    /// The tab to open again at the next build: none for an overlay tab that shows nothing.
    int rememberedTab() const;
    /// Writes it to the setting "overlayIndex", from which the screen reopens that tab when
    /// it is built again (a launch, a view released by a memory warning).
    void rememberOpenTab() const;
    /// What still slides or fades ends first (a page turn the finger finished is the person's
    /// even within its settle), then the open tab is remembered: the app leaves or quits.
    /// Nothing while the view is released (it remembered its tab as it went).
    void rememberSettledTab();
    /// The echo label's text, with its band only under text (TrackpadViewControllerTyping.cpp).
    void showEchoText(std::string text);

    Outlets outlets_;
    OverlayLayer overlays_;
    std::shared_ptr<TabBarView> footerView_;
    std::vector<ui::UIViewPtr> controlPads_, lControlPads_, rControlPads_;
    std::vector<ButtonRecord> tabBarActions_;
    std::vector<OverlayButton> overlayActions_;
    /// Overlay buttons held now, by tag, with the action they press.
    std::map<int, std::pair<std::weak_ptr<ui::UIButton>, std::string>> heldOverlayButtons_;
    ui::AnimationChain padChain_;
    /// During a pan: whether the left and right neighbours' pads were asked for already.
    bool panLoadedLeft_ = false, panLoadedRight_ = false;
    /// The pan under way was cut short (dropNeighbourPads): it is ignored until the next one.
    bool panDropped_ = false;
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
    /// Observes the keyboard between appearing and disappearing.
    std::shared_ptr<int> keyboardToken_ = std::make_shared<int>(0);
    /// What each modifier item (tags 1 to 4) pressed: released by that name, whatever the
    /// computer's kind is by then.
    std::array<std::string, 4> heldKeys_;
};

}  // namespace zr
