// The settings screen of a gesture pad, shared by the gesture pad and the media-centre remote:
// a grouped table whose sections are data (`PadSettingRow`s declared by the screen), over one
// mode record of the pad's in-memory file. It edits in place and saves nothing itself: the pad
// writes its file when it shows again and finds it changed.
//
// Rows it knows: the "Sensitivity" slider (the file's root), the "Momentum" switch (the mode),
// "Reverse Swiping" (the global setting "ReverseGestures"), one row per gesture key (opens the
// macro editor with allowEmpty on that gesture's record; an older plain-string gesture offers
// the profile catalogue instead, through the "Update Profile" alert) and a "Buttons" section
// with one row per pad button of the mode (opens the control button editor, made by its
// registered name "ControlButtonDetailViewController"). A screen adds rows of its own with the
// kind `Other` and answers them in `cellForOtherRow` / `didSelectOtherRow`.
//
// Main thread only.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/ProfileFiles.h"
#include "ui/StaticTable.h"
#include "ui/UIAlertView.h"

namespace zr {

enum class PadSettingKind { Sensitivity, Momentum, Reverse, Gesture, Button, Other };

struct PadSettingRow {
    PadSettingKind kind;
    const char* label;  ///< the row's text ("Button %d" rows number themselves)
    const char* key;    ///< the gesture key, or the screen's own key for `Other`
};

// --- the rows both pads show ---

inline constexpr PadSettingRow kPadOneFingerRows[] = {
    {PadSettingKind::Gesture, "Tap", "1f_tap"},
    {PadSettingKind::Gesture, "Double Tap", "1f_double_tap"},
    {PadSettingKind::Gesture, "Swipe Up", "1f_drag_up"},
    {PadSettingKind::Gesture, "Swipe Down", "1f_drag_down"},
    {PadSettingKind::Gesture, "Swipe Left", "1f_drag_left"},
    {PadSettingKind::Gesture, "Swipe Right", "1f_drag_right"},
};
inline constexpr PadSettingRow kPadTwoFingerRows[] = {
    {PadSettingKind::Gesture, "Tap", "2f_tap"},
    {PadSettingKind::Gesture, "Pinch", "2f_pinch"},
    {PadSettingKind::Gesture, "Unpinch", "2f_unpinch"},
    {PadSettingKind::Gesture, "Swipe Up", "2f_drag_up"},
    {PadSettingKind::Gesture, "Swipe Down", "2f_drag_down"},
    {PadSettingKind::Gesture, "Swipe Left", "2f_drag_left"},
    {PadSettingKind::Gesture, "Swipe Right", "2f_drag_right"},
};
/// One row per pad button of the mode ("Button %d").
inline constexpr PadSettingRow kPadButtonRows[] = {{PadSettingKind::Button, "Button %d", "buttons"}};

/// A pad's settings table: "Gesturepad Settings" with the screen's `general` rows over `footer`,
/// then the one- and two-finger gestures and the mode's buttons (kept as a header without rows).
constexpr std::array<ui::StaticSection<PadSettingRow>, 4> padSettingSections(std::span<const PadSettingRow> general,
                                                                             const char* footer = "") {
    return {{
        {"Gesturepad Settings", footer, general},
        {"1-Finger Gestures", "", kPadOneFingerRows},
        {"2-Finger Gestures", "", kPadTwoFingerRows},
        {"Buttons", "", kPadButtonRows, true},
    }};
}

class PadSettingsViewController : public ui::StaticTableViewController<PadSettingRow>, public ui::UIAlertViewDelegate {
public:
    static constexpr float kMinSensitivity = 0.1f, kMaxSensitivity = 3.0f;
    static constexpr const char* kEmptyDetail = "<Empty>";
    static constexpr const char* kUpdateTitle = "Update Profile";
    static constexpr const char* kUpdateMessage =
        "This profile out-of-date and needs to be updated. You can find and download an updated version from the "
        "Profile Library.";

    explicit PadSettingsViewController(std::span<const ui::StaticSection<PadSettingRow>> sections);

    /// The gesture key whose macro editor is open; none otherwise.
    const std::optional<std::string>& selectedGesture() const { return selectedGesture_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    /// A quit takes what the button editor over it wrote back (it is told first), as showing
    /// again would, before the pad writes its file.
    void applicationWillQuit() override;

    // --- table ---
    long tableViewNumberOfRowsInSection(ui::UITableView& table, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    ui::UITableViewCellPtr cellForRow(ui::UITableView& table, const PadSettingRow& row, ui::NSIndexPath ip) override;
    void didSelectRow(ui::UITableView& table, const PadSettingRow& row, ui::NSIndexPath ip) override;

    // --- cell actions ---
    void updateGestureSpeed(float value);
    void updateGestureMomentum(bool on);
    void updateGestureReverse(bool on);

    // --- the update alert ---
    void showUpdateAlert();
    void alertViewWillDismissWithButtonIndex(ui::UIAlertView& alert, long index) override;
    void alertViewDidDismissWithButtonIndex(ui::UIAlertView& alert, long index) override;

protected:
    // --- what a pad's settings give ---
    /// The mode record edited; null when the file has none at the mode (edits are not kept).
    virtual PadMode* shownMode() = 0;
    virtual double sensitivity() const = 0;
    virtual void setSensitivity(double value) = 0;
    /// The mode's buttons the "Buttons" section lists; null for none.
    virtual std::vector<ButtonRecord>* listedButtons() = 0;
    /// The profile whose folder the button editor shows pictures from.
    virtual std::string profileName() const;
    virtual ui::UITableViewCellPtr cellForOtherRow(ui::UITableView& table, const PadSettingRow& row,
                                                   ui::NSIndexPath ip);
    virtual void didSelectOtherRow(ui::UITableView& table, const PadSettingRow& row, ui::NSIndexPath ip);

    /// The gesture's title in the mode: the record's "text"; none for an absent or plain one.
    std::optional<std::string> getActionForKey(const std::string& key);

private:
    std::shared_ptr<PadSettingsViewController> self() {
        return std::static_pointer_cast<PadSettingsViewController>(shared_from_this());
    }
    bool isButtonSection(long section);
    ui::UITableViewCellPtr buttonCell(ui::UITableView& table, long row);
    void openMacroEditor(ui::UITableView& table, const std::string& key, ui::NSIndexPath ip);
    void openButtonEditor(long row);
    /// Takes back what the button editor changed.
    void collectEditedButton();

    std::optional<std::string> selectedGesture_;
    struct EditedButton {
        long index;
        std::shared_ptr<ButtonRecord> record;
    };
    std::optional<EditedButton> editedButton_;
    bool libraryChosen_ = false;
};

}  // namespace zr
