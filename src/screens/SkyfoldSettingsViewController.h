// The Skyfold screen: links and unlinks the cloud account, chooses the cloud folder that mirrors
// the profile folder (the name typed is taken however the field's edit ends, not at Return only;
// a move that ends without the new folder is said by the engine, and the field shows the folder
// in use again), and shows the sync engine at work in a small yellow strip that slides up from the bottom and
// hides itself 5 s after the latest message. Pushed by the settings screen's "Skyfold Syncing"
// row (registered as "SkyfoldSettingsViewController").
//
// After a sign-in, the cloud folder's metadata decides the first sync: a folder is downloaded, a
// missing one (the service's 404) gets the local profiles; any other failure (offline, refused,
// a server fault) is shown and starts nothing, so that a hiccup never overwrites the cloud copy.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cloud/CloudRestClient.h"
#include "platform/Object.h"
#include "screens/CloudLoginController.h"
#include "ui/StaticTable.h"
#include "ui/UIAlertView.h"
#include "ui/UILabel.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"

namespace zr {

/// A row of the Skyfold screen.
struct SkyfoldRow {
    enum class Kind { Folder, Link };
    Kind kind;
};

class SkyfoldSettingsViewController : public ui::StaticTableViewController<SkyfoldRow>,
                                      public ui::UITextFieldDelegate,
                                      public CloudLoginControllerDelegate,
                                      public CloudRestClientDelegate,
                                      public ui::UIAlertViewDelegate {
public:
    /// The strip: its size and inset, how far it rises, how long it slides and stays.
    static constexpr ui::CGFloat kStripInset = 10;
    static constexpr ui::CGFloat kStripHeight = 40;
    static constexpr ui::CGFloat kStripRise = 30;
    static constexpr double kStripSlideSeconds = 0.3;
    static constexpr double kStripShowSeconds = 5.0;
    /// The tag of the strip's label.
    static constexpr long kStripLabelTag = 1;

    explicit SkyfoldSettingsViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~SkyfoldSettingsViewController() override;

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // --- the table ---
    ui::UITableViewCellPtr cellForRow(ui::UITableView& table, const SkyfoldRow& row, ui::NSIndexPath ip) override;
    void didSelectRow(ui::UITableView& table, const SkyfoldRow& row, ui::NSIndexPath ip) override;
    bool textFieldShouldReturn(ui::UITextField& field) override;
    /// Moves the cloud folder to the name typed, when the check takes it and it is another, however
    /// the field's edit ends.
    void textFieldDidEndEditing(ui::UITextField& field) override;
    /// The folder field shows the engine's folder in use (not while a name is being typed).
    void showFolderInUse();

    // --- the strip ---
    void showPopUpView();
    void hidePopUpView();
    void showPopUpMessage(const std::string& text);
    /// The strip while it is shown, else null.
    const std::shared_ptr<ui::UIView>& popUpView() const { return popUpView_; }
    /// The strip's text ("" without a strip).
    std::string popUpText() const;

    // --- notifications ---
    void handleBackgroundNotification();
    void handleForegroundNotification() {}

    // --- CloudLoginControllerDelegate ---
    void loginControllerDidLogin(CloudLoginController& controller) override;
    void loginControllerDidCancel(CloudLoginController& controller) override;

    // --- CloudRestClientDelegate (the cloud folder's metadata after a sign-in) ---
    std::shared_ptr<CloudRestClient> restClient();
    void restClientLoadedMetadata(CloudRestClient&, const CloudMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(CloudRestClient&, const platform::Error& error) override;

    // --- UIAlertViewDelegate ---
    void alertViewDidDismissWithButtonIndex(ui::UIAlertView& alert, long index) override;
    /// The "Skyfold Unlinked" alert while it shows.
    std::shared_ptr<ui::UIAlertView> alertView() const { return alertView_.lock(); }

private:
    std::shared_ptr<SkyfoldSettingsViewController> self();
    /// Reads the cloud folder's metadata, which decides the first sync.
    void startInitialSync();
    void unlink();
    /// The strip's frame, shown or hidden, at the bottom of what the table shows.
    ui::CGRect stripFrame(bool shown);
    void scheduleHide();

    std::weak_ptr<ui::UIAlertView> alertView_;
    std::shared_ptr<ui::UIView> popUpView_;
    std::shared_ptr<CloudRestClient> restClient_;
    bool doInitialSync_ = false;
    /// Counts the strip's shows: a hide that finishes after a later show leaves the strip up.
    unsigned stripShows_ = 0;
    platform::Target me_;
};

}  // namespace zr
