// The application's main settings screen: a grouped table of the user settings held by the
// settings store, a few properties of the connection (the desktop type, connect/disconnect),
// the trackpad wallpaper, and the restore of the default profiles. It leads to the advanced
// trackpad settings, the sync settings and the global macro list, pushed by their registered
// names. The trackpad screen makes a new one for every visit. Main thread only.
//
// The screen is split by concern:
//   SettingsViewController.cpp   the rows as data, the table, the switches, sliders and fields
//   SettingsWallpaper.cpp        the wallpaper row: the picker, the "Resizing" panel, clearing
//   SettingsFactoryReset.cpp     "Restore Default Profiles" behind its alert
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/StaticTable.h"
#include "ui/UIAlertView.h"
#include "ui/UITextField.h"
#include "ui/UIWebView.h"

namespace zr {

namespace ui {
class UISwitch;
class UISlider;
class UIImage;
}  // namespace ui

/// A row of the settings table: what it shows, which setting it reads and writes, on which
/// devices it shows, and when its control is enabled.
struct SettingsRow {
    enum class Kind {
        Connect,      ///< "Connect"/"Disconnect": the delegate's disconnect, then the screen leaves
        Slider,       ///< a float setting between `minimum` and `maximum`
        Switch,       ///< a boolean setting
        MacKeyboard,  ///< the connection's desktop type; nothing is stored
        Wallpaper,    ///< "Choose Wallpaper" / "Clear Wallpaper"
        Push,         ///< opens the screen registered as `screen`
        Hotkey,       ///< the launcher chord, stored by the desktop type when its edit ends
        Restore,      ///< "Restore Default Profiles"
        DelayField,   ///< "Auto-Connect Delay" in seconds
    };
    /// Devices and states in which the row shows.
    enum class Shown { Always, IPadOnly, IPhoneOnly, MultitaskingOnly, WhileAppLaunch, Unlocked };
    /// When a switch can be changed: always, or only with a companion server connected.
    enum class Enabled { Always, ZorvoVNC, CompanionServer };

    Kind kind;
    const char* label;
    const char* key = nullptr;  ///< the setting; null for rows without one
    Shown shown = Shown::Always;
    Enabled enabled = Enabled::Always;
    float minimum = 0, maximum = 0;
    const char* screen = nullptr;  ///< the registered name a Push row opens
};

class SettingsViewController : public ui::StaticTableViewController<SettingsRow>,
                               public ui::UITextFieldDelegate,
                               public ui::UIAlertViewDelegate,
                               public ui::UIImagePickerControllerDelegate {
public:
    /// How many times "Stay Awake" must be switched on during one visit to show the hidden
    /// section.
    static constexpr int kUnlockCount = 5;
    /// Tags of the two text fields and of the restore alert.
    static constexpr long kHotkeyTag = 0;
    static constexpr long kDelayTag = 1;
    static constexpr long kRestoreAlertTag = 1;

    explicit SettingsViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~SettingsViewController() override;

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    /// Pops the screen, animated.
    void dismiss();

    // --- what the rows do ---
    void updateStayAwake(ui::UISwitch& sender);
    void updateIsMac(ui::UISwitch& sender);
    void updateAppLaunch(ui::UISwitch& sender);
    /// A switch or slider of a row whose whole action is storing its value.
    void storeSwitch(const char* key, ui::UISwitch& sender);
    void storeSlider(const char* key, ui::UISlider& sender);
    /// Switches on since the view loaded.
    int toggleCount() const { return toggleCount_; }
    /// Pixel scale of the wallpaper pictures: 1 on an iPad or a screen without a scale.
    double scale() const { return scale_; }
    bool iPad() const { return iPad_; }

    // --- wallpaper (SettingsWallpaper.cpp) ---
    /// Writes the picked picture as the wallpaper and its thumbnail; false (nothing changed)
    /// when the picture is empty or a file cannot be written.
    bool resizeImage(const std::shared_ptr<ui::UIImage>& image);
    /// The picker shown while a wallpaper is chosen, if any.
    const std::shared_ptr<ui::UIImagePickerController>& imagePicker() const { return picker_; }
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        ui::UIImagePickerController& picker, const std::map<std::string, std::shared_ptr<ui::UIImage>>& info) override;
    void imagePickerControllerDidCancel(ui::UIImagePickerController& picker) override;

    // --- factory reset (SettingsFactoryReset.cpp) ---
    void alertViewClickedButtonAtIndex(ui::UIAlertView& alert, long index) override;

    // --- table ---
    bool showsRow(const SettingsRow& row) const override;
    ui::UITableViewCellPtr cellForRow(ui::UITableView& t, const SettingsRow& row, ui::NSIndexPath ip) override;
    void didSelectRow(ui::UITableView& t, const SettingsRow& row, ui::NSIndexPath ip) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::UITableView& t, long section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(ui::UITableView& t, long section) override;

    // --- text fields ---
    bool textFieldShouldReturn(ui::UITextField& field) override;
    /// Stores the field's text however its edit ends.
    void textFieldDidEndEditing(ui::UITextField& field) override;

private:
    std::shared_ptr<SettingsViewController> self();
    ui::UITableViewCellPtr basicCell(ui::UITableView& t, const SettingsRow& row);
    ui::UITableViewCellPtr switchCell(ui::UITableView& t, const SettingsRow& row);
    ui::UITableViewCellPtr textCell(ui::UITableView& t, const SettingsRow& row);
    void pushScreen(const SettingsRow& row);
    // wallpaper
    void selectWallpaperRow(ui::NSIndexPath ip);
    void clearWallpaper(ui::NSIndexPath ip);
    void showResizingPanel(ui::UIImagePickerController& picker);
    std::shared_ptr<ui::UIView> wallpaperThumbnail() const;
    // factory reset
    void confirmRestore();
    void restoreDefaultProfiles();

    int toggleCount_ = 0;
    double scale_ = 1.0;
    bool iPad_ = false;
    bool iPhone_ = false;
    bool multitasking_ = true;
    std::string modelWord_;
    std::shared_ptr<ui::UIImagePickerController> picker_;
    std::shared_ptr<ui::UIAlertView> restoreAlert_;
    platform::Target me_;
};

}  // namespace zr
