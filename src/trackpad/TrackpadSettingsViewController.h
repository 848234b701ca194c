// TrackpadSettingsViewController: the "Advanced" settings of the trackpad, pushed by the
// settings screen's "More Trackpad Options" row (registered by name for it). A grouped table of
// six sections declared as data: the pointer update rate (a slider), five switches of trackpad
// behaviour, and four sections of gesture commands, each a macro typed into a field.
//
// Every gesture command has a plain and a Mac variant in the settings; the rows show and store
// the one that matches the computer connected at that moment (the connection's `isMac`, asked
// again as each edit ends). Every change is written at once through the settings manager: a
// switch when it flips, the slider when the finger lifts, a command when its field's edit ends,
// however it ends (Return, another field, Back, a quit). The screen holds no copy of the
// settings. Gesture fields
// carry the tag 10 x section + row. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/StaticTable.h"
#include "ui/UIControl.h"
#include "ui/UITextField.h"

namespace zr {

class TrackpadSettingsViewController;

/// One row of the Advanced screen.
struct TrackpadSettingsRow {
    enum class Kind { Slider, Switch, Gesture };
    Kind kind;
    const char* caption;
    /// The setting (for a gesture: the one used when the computer is not a Mac).
    const char* key;
    /// A gesture's Mac setting; null for the other rows.
    const char* macKey;
    /// The update action of a control row (null for gestures), and its name.
    void (TrackpadSettingsViewController::*update)(ui::UIControl&);
    const char* selector;
};

class TrackpadSettingsViewController : public ui::StaticTableViewController<TrackpadSettingsRow>,
                                       public ui::UITextFieldDelegate {
public:
    /// The slider's range.
    static constexpr float kMinimumInterval = 30.0f;
    static constexpr float kMaximumInterval = 200.0f;

    explicit TrackpadSettingsViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);

    void viewDidLoad() override;

    // --- the update actions: each stores its control's value under its row's setting ---
    void updateScrollingMomentum(ui::UIControl& control);
    void updateReverseScrolling(ui::UIControl& control);
    void updateTrackingMomentum(ui::UIControl& control);
    void updateDragLock(ui::UIControl& control);
    void updatePointerUpdateInterval(ui::UIControl& control);
    void updateSwapButtons(ui::UIControl& control);

    /// The tag of a gesture field: 10 x section + row.
    static long gestureTag(ui::NSIndexPath ip) { return 10 * ip.section + ip.row; }

    // --- the table ---
    ui::UITableViewCellPtr cellForRow(ui::UITableView& table, const TrackpadSettingsRow& row,
                                      ui::NSIndexPath ip) override;

    // --- the gesture fields ---
    bool textFieldShouldBeginEditing(ui::UITextField& field) override;
    void textFieldDidEndEditing(ui::UITextField& field) override;
    bool textFieldShouldReturn(ui::UITextField& field) override;

private:
    /// Stores `value` under the row's setting whose action is `update`.
    void store(void (TrackpadSettingsViewController::*update)(ui::UIControl&), ui::UIControl& control);
    std::shared_ptr<TrackpadSettingsViewController> self();
};

}  // namespace zr
