// AppProfileEditorViewController: edits one profile while showing it as the trackpad screen will
// show it: the trackpad area (which takes no touches), the footer of up to five tabs, and the
// control pads or overlay of the active tab. A tap on a pad button or on a shortcut tab opens
// that button's editor; nothing is sent to the computer. The profile list pushes it by name and
// sets the profile through ProfileEditorPresentation.
//
// The editor is the only writer of a profile's "trackpad.plist" content. Files are written
// through ProfileFolder (over the stored file, only when changed), queued for the next sync,
// which "Done" starts.
//
// Files: AppProfileEditorViewController.cpp (screen, footer, loadControlPads, the savers),
// AppProfileEditorPads.cpp (footer taps, swipes and the pad state machine),
// AppProfileEditorTabs.cpp (the two faces, the tab table, adding, deleting and moving tabs, the
// initial tab, renaming, the item editors' notifications),
// AppProfileEditorOverlays.cpp (overlays, their cutting into the rendered-button cache),
// AppProfileEditorLayout.cpp (the layout "AppProfileEditorView").
//
// Main thread only (checked at the public operations).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ProfileFiles.h"
#include "platform/NotificationCenter.h"
#include "profiles/ControlPadView.h"
#include "profiles/ProfileEditorPresentation.h"
#include "trackpad/OverlayLayer.h"
#include "trackpad/TabBarView.h"
#include "trackpad/TrackpadView.h"
#include "ui/AnimationChain.h"
#include "ui/UIAlertView.h"
#include "ui/UIButton.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UIImageView.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"
#include "ui/UIViewController.h"

namespace zr {

class AppProfileEditorViewController : public ui::UIViewController,
                                       public ProfileEditorPresentation,
                                       public TabBarViewDelegate,
                                       public ControlPadViewDelegate,
                                       public ui::UITableViewDataSource,
                                       public ui::UITableViewDelegate,
                                       public ui::UITextFieldDelegate,
                                       public ui::UIActionSheetDelegate,
                                       public ui::UIAlertViewDelegate {
public:
    static constexpr const char* kLayoutName = "AppProfileEditorView";
    /// The preview's trackpad area: without pads, with a lower pad, without a profile.
    static constexpr double kTrackpadHeight = 364;
    static constexpr double kTrackpadHeightOverLowerPad = 284;
    static constexpr double kTrackpadHeightWithoutProfile = 410;

    /// The views the layout makes.
    struct Outlets {
        std::shared_ptr<TrackpadView> trackpadView;
        std::shared_ptr<ui::UIImageView> imageView;
        std::shared_ptr<ui::UITableView> tableView;
    };

    explicit AppProfileEditorViewController(std::string nibName = kLayoutName);
    ~AppProfileEditorViewController() override;

    void setOutlets(Outlets outlets) { outlets_ = std::move(outlets); }

    // --- ProfileEditorPresentation ---
    void setCurrentProfile(const std::string& profile) override { currentProfile_ = profile; }

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    /// A quit keeps what its way back would keep.
    void applicationWillQuit() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation) override { return false; }
    bool canBecomeFirstResponder() const override { return true; }

    /// "Done": saves "trackpad.plist", lets the queued changes go out, and goes back.
    void dismiss();
    /// Rebuilds the footer from the configuration's "buttons" (at most five tabs).
    void loadFooterView();
    /// New pads (alpha 0, not on screen) of the pad file `name`: none for an unsafe name, a
    /// missing file, or a file with neither box.
    std::vector<std::shared_ptr<ControlPadView>> loadControlPads(const std::string& name);
    /// The editor's left, right and vertical swipe recognisers on `view`.
    void addSwipeGestureRecognizers(ui::UIView& view);
    /// Writes "trackpad.plist" when the configuration differs from the file (queued for sync).
    void saveTrackpadConfig();
    /// Writes the active control pad tab's file from the pads on screen, keeping its other keys;
    /// nothing while no pad tab is active.
    void saveCurrentControlPads();
    /// Saves what the user may lose when the process ends in the background, and closes the
    /// sheet or alert showing (with its cancel button).
    void handleBackgroundNotification();
    /// The value of `key` in `dictionary`, the "_mac" variant's when the computer is a Mac and
    /// that variant is not empty; `defaultValue` when the value is empty or not a string.
    std::string getActionForKeyFromDictionaryWithDefault(const std::string& key, const platform::Value& dictionary,
                                                         const std::string& defaultValue) const;

    // --- footer taps, swipes, pad switching (AppProfileEditorPads.cpp) ---
    void footerButtonTapped(ui::UIButton& button);
    void footerButtonReleased(ui::UIButton& button) { processFooterButtonAnimated(footerButton(button.tag()), true); }
    void processFooterButtonAnimated(const std::shared_ptr<ui::UIButton>& button, bool animated);
    void handleSwipeLeft();
    void handleSwipeRight();
    void handleSwipeVertical();
    void toggleControlPads(const std::vector<std::shared_ptr<ControlPadView>>& pads);
    void beginToggleControlPads(const std::vector<std::shared_ptr<ControlPadView>>& pads);
    void finishToggleControlPads(const std::vector<std::shared_ptr<ControlPadView>>& pads);
    void transitionControlPads(const std::vector<std::shared_ptr<ControlPadView>>& pads, bool toTheRight);
    void controlPadViewButtonWasTapped(ControlPadView& pad, int tag) override;
    /// The footer tab with `tag`; null when there is none.
    std::shared_ptr<ui::UIButton> footerButton(long tag) const;
    /// Runs what is still animating to its end (tests and the next change).
    void finishAnimations() {
        padChain_.finish();
        overlays_.finish();
    }

    // --- overlays (AppProfileEditorOverlays.cpp) ---
    /// Makes the overlay view (transparent, on top) when there is none, then fills it.
    void loadOverlay(const std::string& name);
    /// Fills `container` with the overlay's buttons (tags from 200, in file order); starts the
    /// cutting of its layer pictures when the cache is missing or older than the file.
    void loadOverlayWithView(const std::string& name, ui::UIView& container);
    /// Shows a hidden overlay or hides a shown one (0.3 s when animated); a hidden one goes.
    void toggleOverlay(bool animated);
    /// A tap on overlay button `tag`: its editor.
    void overlayButtonReleased(int tag);
    /// Writes the open overlay back when it changed (pushed to the sync at once).
    void saveCurrentOverlay();
    /// The overlay button editor left: its record goes back into the overlay, which is saved.
    void handleOverlayButtonUpdated();
    const std::shared_ptr<ui::UIView>& overlayView() const { return overlays_.view(); }
    const OverlayFile& overlayConfig() const { return overlayConfig_; }
    OverlayFile& mutableOverlayConfig() { return overlayConfig_; }

    // --- faces and the tab table (AppProfileEditorTabs.cpp) ---
    /// The section of the table that lists the tabs.
    static constexpr long kTabSection = 2;
    void toggleEditMode(ui::UIButton& sender);
    void rightButtonPressed();
    void addButton();
    /// A long press on tab row `row`: that tab opens first.
    void changeInitialTab(long row);
    void setTabListEditing(bool editing);
    bool isEditing() const { return isEditing_; }
    void handleTrackpadButtonAdded(const platform::Value& userInfo);
    void handleTrackpadButtonUpdated();
    void handleControlButtonUpdated();
    long numberOfSectionsInTableView(ui::UITableView&) override { return 4; }
    long tableViewNumberOfRowsInSection(ui::UITableView& t, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::UITableView& t, long section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(ui::UITableView& t, long section) override;
    bool tableViewCanEditRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    bool tableViewCanMoveRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& t, ui::UITableViewCellEditingStyle s,
                                                      ui::NSIndexPath ip) override;
    void tableViewMoveRowAtIndexPathToIndexPath(ui::UITableView& t, ui::NSIndexPath from, ui::NSIndexPath to) override;
    ui::UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::UITableView& t,
                                                                           ui::NSIndexPath ip) override;
    ui::NSIndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
        ui::UITableView& t, ui::NSIndexPath from, ui::NSIndexPath proposed) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    bool textFieldShouldReturn(ui::UITextField& field) override;
    void textFieldDidEndEditing(ui::UITextField& field) override;
    void actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) override;
    void actionSheetDidDismissWithButtonIndex(ui::UIActionSheet&, long) override { actionSheet_.reset(); }
    void alertViewDidDismissWithButtonIndex(ui::UIAlertView& alert, long index) override;
    /// Deletes tab `row` and the files only it named.
    void deleteTab(std::size_t row);
    /// Renames the profile through ProfileFolder; false (an alert shown, nothing changed) when refused.
    bool renameProfile(const std::string& newName);

    // --- TabBarViewDelegate: the preview's bar does nothing ---
    void tabBarViewWasHeld(TabBarView&, float) override {}
    void tabBarViewIsScrolling(TabBarView&, bool) override {}

    // --- fields ---
    const std::shared_ptr<TrackpadView>& trackpadView() const { return outlets_.trackpadView; }
    const std::shared_ptr<ui::UITableView>& tableView() const { return outlets_.tableView; }
    const std::shared_ptr<TabBarView>& footerView() const { return footerView_; }
    const std::vector<std::shared_ptr<ControlPadView>>& controlPads() const { return controlPads_; }
    const TrackpadConfig& trackpadConfig() const { return trackpadConfig_; }
    TrackpadConfig& mutableTrackpadConfig() { return trackpadConfig_; }
    const std::vector<ButtonRecord>& tabBarActions() const { return tabBarActions_; }
    const std::string& currentProfile() const { return currentProfile_; }
    const std::string& overlayName() const { return overlayName_; }
    int activeTabButton() const { return activeTabButton_; }
    double scale() const { return scale_; }
    int appearCount() const { return appearCount_; }

private:
    std::shared_ptr<AppProfileEditorViewController> self();
    std::filesystem::path profileFolder() const;
    void buildNavigationItems();
    /// A view loaded again after a memory warning: the preview, the footer, the pads and the
    /// overlay as they were.
    void restoreUnloadedView();
    std::shared_ptr<ui::UIButton> makeTab(std::size_t i, double x, double width);
    /// The pad or overlay name of a tab action ("[CONTROLPAD:Keys]" -> "Keys"); nullopt when
    /// the action names none or the name cannot be a file of the profile.
    static std::optional<std::string> padNameOfAction(const std::string& action);
    void pushTabEditor(std::size_t index);

    // AppProfileEditorTabs.cpp
    /// The editor's alert with one "OK" (the one before it closes).
    void showAlert(const std::string& title, const std::string& message);
    /// The table drawn anew after the row animations have shown.
    void reloadTableLater();
    /// The row of the tab cell whose content view this is, as the table holds it now.
    long rowOf(const ui::UIView& contentView) const;
    void pushGamePadEditor(std::size_t index);

    // AppProfileEditorOverlays.cpp
    void pushOverlayButtonEditor(std::size_t index);
    void showOverlay(const std::string& name, bool animated);
    void hideOverlay(bool animated);
    void slideToOverlay(const std::string& name, bool toTheRight);

    // AppProfileEditorPads.cpp
    static bool isFullPadSet(const std::vector<std::shared_ptr<ControlPadView>>& pads);
    static bool isLowerOnlyPadSet(const std::vector<std::shared_ptr<ControlPadView>>& pads);
    void setTrackpadHeight(double height);
    void addPads(const std::vector<std::shared_ptr<ControlPadView>>& pads, double alpha);
    static void removePads(const std::vector<std::shared_ptr<ControlPadView>>& pads);
    bool isPadOrOverlayTab(int tag) const;
    /// Closes the active tab's pads or overlay without animation and forgets the active tab.
    void closeActiveTab();
    /// Removes a file of the profile and tells the sync engine.
    void removeProfileFile(const std::string& file);
    /// The pad editor of tab `index`, or of a new pad.
    void pushPadEditor(std::optional<std::size_t> index);
    /// No pushed editor's record is taken back any more (rows moved, or another editor opens).
    void forgetEditedTabs();

    Outlets outlets_;
    platform::Target me_;
    /// The configuration as it was read, and whether "trackpad.plist" was there but could not be
    /// read: such a file is replaced only by what the user changed, never by the empty reading.
    TrackpadConfig loadedConfig_;
    bool loadedUnreadable_ = false;
    /// The view was released on a memory warning: its next appearance puts the footer, the pads
    /// and the overlay back.
    bool viewUnloaded_ = false;
    bool observing_ = false;
    std::shared_ptr<TabBarView> footerView_;
    TrackpadConfig trackpadConfig_;
    OverlayFile overlayConfig_;
    OverlayLayer overlays_;
    std::vector<std::shared_ptr<ControlPadView>> controlPads_;
    std::vector<ButtonRecord> tabBarActions_;
    std::string currentProfile_;
    std::string overlayName_;
    int activeTabButton_ = -1;
    bool isEditing_ = false;
    /// The "Advanced Editor" face (the table) is in front: a view loaded again shows it too.
    bool advancedFace_ = false;
    std::shared_ptr<ui::UIActionSheet> actionSheet_;
    std::shared_ptr<ui::UIAlertView> alertView_;
    double scale_ = 1;
    int appearCount_ = 0;
    ui::AnimationChain padChain_;

    /// What a pushed editor is changing in place, taken back on its notification.
    struct EditedTab {
        std::size_t index = 0;
        std::shared_ptr<platform::MutableDictionary> record;
    } editedTab_;
    /// The pad or game pad editor's record.
    struct EditedRecordTab {
        std::size_t index = 0;
        std::shared_ptr<ButtonRecord> record;
    } editedRecordTab_;
    struct EditedOverlayButton {
        std::size_t index = 0;
        std::shared_ptr<OverlayButton> record;
    } editedOverlayButton_;
    struct EditedPadButton {
        std::weak_ptr<ControlPadView> pad;
        std::size_t row = 0, column = 0;
        std::shared_ptr<ButtonRecord> record;
    } editedPadButton_;
};

/// The layout "AppProfileEditorView": the trackpad preview, the picture and the tab table.
ui::UIViewPtr buildAppProfileEditorLayout(ui::UIViewController& owner);
/// Registers the editor's layout and controller names.
void registerProfileEditorScreens();

}  // namespace zr
