// The game pad editor: one game pad file of a profile (the tab's action "[GAMEPAD]" names
// "gamepad.plist", "[GAMEPAD:<name>]" "<name>.plist") in a grouped table of five sections - the
// tab's icon; the four thumbstick macros ("D-Pad Settings"); the game trackpad's tracking
// switch, sensitivity and four zone macros ("Trackpad Settings"); the button row, with "Add
// Button" ("Button Settings"); and "Edit Buttons" / "Stop Editing" to delete and reorder them.
// Zones and buttons are edited in the macro editor; the icon in the icon picker, whose choice
// goes into the tab's record at once and is announced with kTrackpadButtonUpdatedNotification.
//
// What the file lacks is filled in when it is read - "[UP]", "[DOWN]", "[LEFT]", "[RIGHT]",
// tracking off, sensitivity 2.5, empty zones - into containers made when missing, so that no
// edit and no new button is lost. The file is written (atomically, through
// ProfileFolder::saveGamePad) each time the editor leaves the screen, also when it gives way to
// the picker or the macro editor, and only when its content changed; a write is queued for the
// sync engine (push NO). A pad name that cannot be a file of the profile ("../../global", a
// stem the profile keeps for itself) is refused with an alert when the editor opens, and
// nothing is ever written for it.
//
// Pushed by the profile editor, made by name ("GamePadDetailViewController"), through
// TabEditorPresentation. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/ProfileFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/Object.h"
#include "screens/TabEditorPresentation.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"

namespace zr {

class GamePadDetailViewController : public ui::UITableViewController,
                                    public TabEditorPresentation,
                                    public ui::UITextFieldDelegate {
public:
    enum Section : long { kIconSection = 0, kArrowSection, kTrackpadSection, kButtonSection, kEditSection, kSections };
    static constexpr const char* kIconFolder = "TabIcons";
    static constexpr double kDefaultSensitivity = 2.5;
    static constexpr float kMinSensitivity = 0.1f;
    static constexpr float kMaxSensitivity = 5.0f;
    /// Seconds between a move and the reload that numbers the rows anew.
    static constexpr double kReloadAfterMove = 0.3;
    static constexpr const char* kRefusedTitle = "Game Pad Not Opened";

    explicit GamePadDetailViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~GamePadDetailViewController() override;

    // --- what the profile editor sets before pushing ---
    void setCurrentProfile(const std::string& profile) override { currentProfile_ = profile; }
    void setButton(std::shared_ptr<ButtonRecord> button) override { button_ = std::move(button); }
    const std::string& currentProfile() const { return currentProfile_; }
    const std::shared_ptr<ButtonRecord>& button() const { return button_; }

    // --- state ---
    /// The pad as edited.
    const GamePadFile& config() const { return config_; }
    /// The pad file; nullopt when its name was refused.
    const std::optional<std::filesystem::path>& filePath() const { return filePath_; }
    bool isEditingButtons() const { return isEditing(); }

    /// The pad name a tab's action gives ("" for the default "gamepad.plist").
    static std::string padNameOfAction(const std::string& action);
    /// The defaults for what a pad lacks; `hasSensitivity`: the file holds a "sensitivity".
    static void fillDefaults(GamePadFile& pad, bool hasSensitivity);

    // --- operations ---
    void updateTracking(bool on);
    void updateSensitivity(float value);
    void toggleEditing();
    void handleIconSelected(const platform::Notification& notification);
    /// Writes the pad when it changed.
    void save();

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    /// A quit keeps what its way back would keep.
    void applicationWillQuit() override;

    // --- table ---
    long numberOfSectionsInTableView(ui::UITableView& table) override;
    long tableViewNumberOfRowsInSection(ui::UITableView& table, long section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::UITableView& table, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    void tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView& table, ui::UITableViewCell& cell,
                                                   ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    bool tableViewCanEditRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    bool tableViewCanMoveRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    ui::UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::UITableView& table,
                                                                           ui::NSIndexPath ip) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& table, ui::UITableViewCellEditingStyle style,
                                                      ui::NSIndexPath ip) override;
    void tableViewMoveRowAtIndexPathToIndexPath(ui::UITableView& table, ui::NSIndexPath from,
                                                ui::NSIndexPath to) override;
    ui::NSIndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
        ui::UITableView& table, ui::NSIndexPath from, ui::NSIndexPath proposed) override;

    // --- arrow fields ---
    bool textFieldShouldReturn(ui::UITextField& field) override;
    void textFieldDidEndEditing(ui::UITextField& field) override;

private:
    std::shared_ptr<GamePadDetailViewController> self();
    std::optional<std::string>* arrowOfRow(long row);
    std::shared_ptr<ui::UITextField> arrowField(long row);
    void readArrowFields();
    long buttonCount() const { return static_cast<long>(config_.buttons.size()); }
    /// Opens the macro editor on a zone (0-3) or a button (its index), copying the result back.
    void editZone(std::size_t zone);
    void editButton(std::size_t index);

    platform::Target me_;
    std::string currentProfile_;
    std::shared_ptr<ButtonRecord> button_;
    std::string padName_;
    std::optional<std::filesystem::path> filePath_;
    GamePadFile config_;
    bool awaitingIcon_ = false;
};

}  // namespace zr
