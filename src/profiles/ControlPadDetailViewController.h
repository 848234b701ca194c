// The control pad editor: makes a new control pad tab for a profile (its name, tab icon, and the
// rows and columns of its top pad and the columns of its bottom pad), or renames an existing
// one and changes its tab icon. The buttons themselves are edited afterwards on the pad.
//
// Creating ("Create", no record) writes "<name>.plist" - rows x columns empty buttons under
// "bigBox", one row under "smallBox", each only when its numbers are at least 1 - and only
// once it is written posts kTrackpadButtonAddedNotification with the new tab's record
// {"text": name, "action": "[CONTROLPAD:<name>]", "image": icon}; a failed write posts nothing.
// Editing ("Edit", the tab's record changed in place) moves the pad file to the new name and
// posts kTrackpadButtonUpdatedNotification, also when nothing changed. Both happen when the
// screen goes away, never when it only gives way to the icon picker.
//
// Names and numbers are checked before anything is written: a name that cannot be a pad file
// of the profile (isSafePadName: a path, a hidden name, a stem the profile keeps for itself) or
// whose "<name>.plist" the profile already holds (another pad, an overlay) is refused with an
// alert, and so are more than kMaxPadColumns rows or columns (a row addresses at most 10
// buttons); the files stay as they were. The way back (the back button, Return on the last
// field) saves before the screen closes: a refusal, and a pad file that cannot be written or
// moved, is said while the screen stays open with everything typed kept. A name emptied while
// editing keeps the old one; the record takes a new name only after its file moved (or when it
// had none). Written and moved files, the old name too, are queued for the sync engine (push
// NO). A quit commits as the way back would.
//
// Pushed by the profile editor. Main thread only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/ProfileFiles.h"
#include "platform/NotificationCenter.h"
#include "screens/TabEditorPresentation.h"
#include "ui/StaticTable.h"
#include "ui/UITextField.h"

namespace zr {

/// One row of the pad editor: a text field for a key of `fields`, or the icon row.
struct ControlPadDetailRow {
    const char* caption;
    const char* key;
    const char* placeholder;
    bool isIcon;
    bool isNumber;
    bool creatingOnly;
};

class ControlPadDetailViewController : public ui::StaticTableViewController<ControlPadDetailRow>,
                                       public TabEditorPresentation,
                                       public ui::UITextFieldDelegate {
public:
    static constexpr const char* kIconFolder = "TabIcons";
    /// Most digits a number field takes; values past kMaxPadColumns are refused on leaving.
    static constexpr std::size_t kMaxDigits = 2;
    static constexpr const char* kRefusedNameTitle = "Name Not Allowed";
    static constexpr const char* kRefusedNumbersTitle = "Too Many Buttons";
    static constexpr const char* kWriteFailedTitle = "Pad Not Saved";

    explicit ControlPadDetailViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~ControlPadDetailViewController() override;

    // --- what the profile editor sets before pushing ---
    void setCurrentProfile(const std::string& profile) override { currentProfile_ = profile; }
    /// The tab's record, edited in place; null to create a pad.
    void setButton(std::shared_ptr<ButtonRecord> button) override { button_ = std::move(button); }
    const std::string& currentProfile() const { return currentProfile_; }
    const std::shared_ptr<ButtonRecord>& button() const { return button_; }

    /// The values typed so far: "name", "icon", "bbNumRows", "bbNumCols", "sbNumCols".
    const std::map<std::string, std::string>& fields() const { return fields_; }
    bool viewBeingDismissed() const { return viewBeingDismissed_; }

    void handleIconSelected(const platform::Notification& notification);

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    /// A quit keeps what its way back would keep.
    void applicationWillQuit() override;

    // --- table ---
    bool showsRow(const ControlPadDetailRow& row) const override;
    ui::UITableViewCellPtr cellForRow(ui::UITableView& table, const ControlPadDetailRow& row,
                                      ui::NSIndexPath ip) override;
    void didSelectRow(ui::UITableView& table, const ControlPadDetailRow& row, ui::NSIndexPath ip) override;

    // --- fields ---
    bool textFieldShouldChangeCharactersInRangeReplacementString(ui::UITextField& field, platform::Range range,
                                                                 const std::string& replacement) override;
    bool textFieldShouldReturn(ui::UITextField& field) override;
    void textFieldDidEndEditing(ui::UITextField& field) override;

private:
    std::shared_ptr<ControlPadDetailViewController> self();
    /// The field of a text row by its index in the declared rows (0 name ... 3 bottom columns).
    std::shared_ptr<ui::UITextField> fieldOfRow(long index);
    void focusRow(long index);
    /// Takes the text fields that hold text into `fields_`.
    void takeFields();
    /// The rename or icon change: false when the name was refused or the file could not move
    /// (said in an alert); with `mayStay` the record and the files then stay as they were and
    /// nothing is posted, else the icon is still taken and the update posted.
    bool commitEdit(bool mayStay);
    /// The new pad: false when it was refused or its file could not be written (said in an
    /// alert); nothing is posted then.
    bool commitCreate();
    /// Commits once, by the face the screen has (no later disappearance or quit commits again).
    void commitOnce();
    /// The way back (the back button, Return on the last field): the pad is saved first, and
    /// the screen closes only when that worked.
    void leave();
    /// Why `name` cannot become a new pad of the profile ("" when it can).
    std::string refusalOf(const std::string& name) const;
    /// Takes what the fields hold; false (the refusal shown) when the name or the numbers that
    /// leaving would commit are refused.
    bool mayLeave();
    /// The way back, drawn as the bar's own back button, leaves only when mayLeave().
    void installBackButton();

    std::string currentProfile_;
    std::shared_ptr<ButtonRecord> button_;
    std::map<std::string, std::string> fields_;
    bool viewBeingDismissed_ = true;
    bool awaitingIcon_ = false;
    std::shared_ptr<int> observerToken_ = std::make_shared<int>(0);
};

}  // namespace zr
