/*
 * Presents the settings as a table described by constant rows and keeps its controls in step with
 * the settings store and the live connection. showsRow filters the rows by device, by the
 * AppLaunch setting and by an unlock count; cellForRow builds a cell by row kind, and didSelectRow
 * acts on taps. Switches and sliders write back as they change and text fields when editing ends,
 * so there is no save step. The device facts must be known before rows are filtered, and a change
 * to anything showsRow reads needs a table reload or an animated update to become visible.
 */
#include "screens/SettingsViewController.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "screens/ScreenPresentation.h"
#include "screens/SliderCell.h"
#include "screens/SwitchCell.h"
#include "screens/TextFieldCell.h"
#include "ui/Metrics.h"
#include "ui/UIApplication.h"
#include "ui/UIFont.h"
#include "ui/UISlider.h"
#include "ui/UISwitch.h"

namespace zr {

using Kind = SettingsRow::Kind;
using Shown = SettingsRow::Shown;
using Enabled = SettingsRow::Enabled;

namespace {

constexpr const char* kBasicCellIdentifier = "BasicCell";
// Seconds between a tap on the connect row and the pop of this screen.
constexpr double kDismissAfterConnectRow = 1.0;
constexpr double kButtonFontSize = 16;
/// The blue of the connect row and of the editable values.
constexpr ui::UIColor kSettingsBlue = ui::UIColor::colorWithRedGreenBlueAlpha(0, 68.0 / 255, 204.0 / 255, 1);

// Fields in order: kind, label, setting key, when shown, when enabled, slider minimum and maximum,
// screen to push. A Push row therefore spells out a null key and two zeros just to reach its
// screen name.
const SettingsRow kConnectRows[] = {{Kind::Connect, "Connect"}};
// The key of a slider or switch row serves twice: it names the stored setting and is the action
// name handed to the cell.
const SettingsRow kTrackpadRows[] = {
    {Kind::Slider, "Tracking Speed", "TrackingSpeed", Shown::Always, Enabled::Always, 0.1f, 5.0f},
    {Kind::Slider, "Scrolling Speed", "ScrollingSpeed", Shown::Always, Enabled::Always, 1.0f, 9.0f},
    {Kind::Switch, "Auto Rotate", "LandscapeTrackpad"},
    {Kind::Switch, "Show L/R Buttons", "ShowButtons"},
    {Kind::Switch, "Show Scroll Button", "ShowScrollButton"},
    {Kind::Switch, "2x Adjustment", "DoubleSizeAdjust", Shown::IPadOnly},
    {Kind::Wallpaper, "Choose Wallpaper"},
};
const SettingsRow kMoreTrackpadRows[] = {
    {Kind::Push, "More Trackpad Options", nullptr, Shown::Always, Enabled::Always, 0, 0,
     "TrackpadSettingsViewController"},
};
// International can be changed only during a ZorvoVNC connection; with another server, or with
// none, switchCell disables it.
const SettingsRow kKeyboardRows[] = {
    {Kind::Switch, "Auto-Correction", "AutoCorrection"},
    {Kind::Switch, "International", "SendUnicode", Shown::Always, Enabled::ZorvoVNC},
    {Kind::Switch, "Quillex", "Quillex"},
};
// Hotkey carries no key because the setting depends on the connected desktop: "MacLaunch" for a
// Mac, "WinLaunch" otherwise.
const SettingsRow kProfileRows[] = {
    {Kind::Push, "Skyfold Syncing", nullptr, Shown::Always, Enabled::Always, 0, 0, "SkyfoldSettingsViewController"},
    {Kind::Switch, "Launch on Connect", "ConnectLaunch", Shown::Always, Enabled::CompanionServer},
    {Kind::Switch, "Hotkey App Launching", "AppLaunch"},
    {Kind::Hotkey, "Hotkey", nullptr, Shown::WhileAppLaunch},
};
const SettingsRow kRestoreRows[] = {{Kind::Restore, "Restore Default Profiles"}};
const SettingsRow kMacroRows[] = {
    {Kind::Switch, "Shake to Access", "ShakeMenuEnabled"},
    {Kind::Push, "Manage Macros", nullptr, Shown::Always, Enabled::Always, 0, 0, "MacrosViewController"},
};
// Mac Keyboard has no key either: its state is read from the connection and written to it, not to
// the store.
const SettingsRow kMiscRows[] = {
    {Kind::MacKeyboard, "Mac Keyboard"},
    {Kind::Switch, "Stay Awake", "StayAwake"},
    {Kind::Switch, "Pause on Call", "AutoPause", Shown::IPhoneOnly},
    {Kind::Switch, "Proximity Sensor", "ProximitySensor", Shown::IPhoneOnly},
};
const SettingsRow kMultitaskingRows[] = {{Kind::Switch, "Stay Connected", "StayConnected", Shown::MultitaskingOnly}};
// Both rows appear together once Stay Awake has been switched on kUnlockCount times, so the delay
// field is always row 1 of its section.
const SettingsRow kSecretRows[] = {
    {Kind::Switch, "Show All Icons", "ShowAllIcons", Shown::Unlocked},
    {Kind::DelayField, "Auto-Connect Delay", "AutoConnectDelay", Shown::Unlocked},
};

// Headers and footers that depend on the device are answered in code (the sections noted).
const ui::StaticSection<SettingsRow> kSettingsSections[] = {
    {nullptr, nullptr, kConnectRows},
    {"Trackpad Settings", nullptr, kTrackpadRows},  // footer on an iPad
    {nullptr, nullptr, kMoreTrackpadRows},
    {"Keyboard Settings", "Use ZorvoVNC to enable support\nfor international keyboards.", kKeyboardRows},
    {"App Profile Settings", "Enable support for hotkey-activated\napplication launchers.", kProfileRows},
    {nullptr, nullptr, kRestoreRows},
    {"Global Macros Settings", "Press and hold the area below the\ntrackpad for quick access.", kMacroRows},
    {"Miscellaneous Settings", nullptr, kMiscRows},                 // footer by device model
    {nullptr, nullptr, kMultitaskingRows, /*keepWhenEmpty=*/true},  // header and footer by multitasking
    {"Super-Secret\u2122 Settings", nullptr, kSecretRows},
};
// Positions in kSettingsSections, counted from 0. Inserting or moving a section means changing
// these, and also kRestoreSection in SettingsFactoryReset.cpp. The multitasking section is kept
// when empty so that the secret section behind it stays number 9 on a device without multitasking.
constexpr long kTrackpadSection = 1;
constexpr long kMiscSection = 7;
constexpr long kMultitaskingSection = 8;
constexpr long kSecretSection = 9;
constexpr long kDelayRowInSecretSection = 1;

const char* const kIPadTrackpadFooter = "If you are always in 2x mode, enable 2x Adjustment to speed up the trackpad.";
const char* const kIPhoneMiscFooter =
    "Proximity Sensor + Stay Awake:\nLay iPhone face down to turn off the\nscreen and conserve battery.";
const char* const kMultitaskingFooter = "Keeps connection open in background.\nMay decrease battery life.";

// Gives a default-constructed value when there is no store or the key is null, so callers can
// convert the result without checking first.
platform::Value setting(const char* key) {
    auto store = AppServices::sharedSettings();
    return store && key ? store->getValueForSetting(key) : platform::Value();
}

// Without a store the new value is dropped silently.
void storeSetting(platform::Value value, const char* key) {
    if (auto store = AppServices::sharedSettings()) store->setValueForSetting(std::move(value), key);
}

// Asks one yes-or-no question of the shared connection, named by a member function pointer. No
// connection answers false, so an unconnected screen takes the non-Mac, non-ZorvoVNC path
// everywhere.
bool connectionIs(bool (RemoteConnection::*flag)() const) {
    auto conn = AppServices::sharedConn();
    return conn && ((*conn).*flag)();
}

/// A text's leading number as a delay: what the field's float value reads, but never a value
/// a timer cannot wait for (not finite, or negative), which counts as no delay.
double delayFromText(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // When strtod finds no number it leaves end at begin, so "" and "abc" give 0. "2.5 s" gives
    // 2.5, as the rest is ignored. "inf" and "nan" do parse, hence the isfinite test, and "-3"
    // falls to the last condition.
    if (end == begin || !std::isfinite(value) || value < 0) return 0.0;
    return value;
}

}  // namespace

// The base class works from kSettingsSections, which has static storage and so outlives every
// screen built on it.
SettingsViewController::SettingsViewController(ui::UITableViewStyle style)
    : StaticTableViewController(style, kSettingsSections) {}

SettingsViewController::~SettingsViewController() {
    // The picker and the alert are shared objects that others may still hold, so both are detached
    // from this screen before it goes.
    if (picker_) picker_->setDelegate({});
    if (restoreAlert_) restoreAlert_->setDelegate({});
}

// The cast is unchecked: it relies on sharedController() giving this same object.
std::shared_ptr<SettingsViewController> SettingsViewController::self() {
    return std::static_pointer_cast<SettingsViewController>(sharedController());
}

// --- life cycle ---

void SettingsViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidLoad();
    setTitle("Settings");
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(ui::UIBarStyle::Black);
    toggleCount_ = 0;
    const auto& device = ui::UIDevice::currentDevice();
    // These flags decide which rows and footers exist, so they are set ahead of reloadStaticTable
    // below.
    iPad_ = device.model().starts_with("iPad");
    iPhone_ = device.model().starts_with("iPhone");
    multitasking_ = device.isMultitaskingSupported();
    // The model's first word, for the Stay Awake footer: "iPod touch" gives "iPod". Without a
    // space, find returns npos and substr keeps the whole name, so "iPad" stays "iPad".
    modelWord_ = device.model().substr(0, device.model().find(' '));
    scale_ = pictureScaleForDevice(device.model(), ui::UIScreen::mainScreen().scale());
    reloadStaticTable();
    // The target of the rows' actions and delayed performs. (The screen has nothing to do on
    // going to the background or coming back: it is made anew for each visit and reloads on
    // each appearance.)
    if (me_.isNull()) me_ = platform::Target(weak_from_this());
}

void SettingsViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewWillAppear(animated);
    // Connection state, wallpaper and values changed on pushed screens show fresh.
    reloadStaticTable();
}

void SettingsViewController::viewDidUnload() {
    StaticTableViewController::viewDidUnload();
    // The secret rows have to be unlocked again after the view is unloaded.
    toggleCount_ = 0;
}

void SettingsViewController::dismiss() {
    ZR_DCHECK_MAIN_THREAD();
    // Pops only while this screen is on top. The connect row calls this after a delay, and by then
    // the user may have gone back or opened another screen, which must not be popped in its place.
    if (auto nav = navigationController(); nav && nav->topViewController() == sharedController())
        nav->popViewControllerAnimated(true);
}

// --- the table ---

bool SettingsViewController::showsRow(const SettingsRow& row) const {
    // Asked again at each table update, so the answer may change while the screen is open:
    // AppLaunch is read from the store each time, and toggleCount_ grows with the Stay Awake
    // switch.
    switch (row.shown) {
        case Shown::Always: return true;
        case Shown::IPadOnly: return iPad_;
        case Shown::IPhoneOnly: return iPhone_;
        case Shown::MultitaskingOnly: return multitasking_;
        case Shown::WhileAppLaunch: return setting("AppLaunch").boolValue();
        case Shown::Unlocked: return toggleCount_ >= kUnlockCount;
    }
    return false;
}

std::optional<std::string> SettingsViewController::tableViewTitleForHeaderInSection(ui::UITableView& t, long section) {
    // The section remains in the table without multitasking, so its header is answered as an empty
    // string instead of the null of the constant table.
    if (section == kMultitaskingSection) return multitasking_ ? "Multitasking Settings" : "";
    return StaticTableViewController::tableViewTitleForHeaderInSection(t, section);
}

std::optional<std::string> SettingsViewController::tableViewTitleForFooterInSection(ui::UITableView& t, long section) {
    // Three sections word their footer by device; the others use the text in kSettingsSections.
    switch (section) {
        case kTrackpadSection: return iPad_ ? std::optional<std::string>(kIPadTrackpadFooter) : std::nullopt;
        case kMiscSection:
            if (iPhone_) return kIPhoneMiscFooter;
            return "Stay Awake prevents your " + modelWord_ + " from automatically turning itself off.";
        case kMultitaskingSection:
            return multitasking_ ? std::optional<std::string>(kMultitaskingFooter) : std::nullopt;
        default: return StaticTableViewController::tableViewTitleForFooterInSection(t, section);
    }
}

ui::UITableViewCellPtr SettingsViewController::cellForRow(ui::UITableView& t, const SettingsRow& row, ui::NSIndexPath) {
    ZR_DCHECK_MAIN_THREAD();
    // The actions hold the screen weakly. The screen's table keeps the cells and the cells keep
    // their actions, so a strong pointer here would close a cycle and the screen would never be
    // freed.
    std::weak_ptr<SettingsViewController> weak = self();
    switch (row.kind) {
        case Kind::Slider: {
            auto cell = SliderCell::dequeueOrCreate(t);
            cell->cellLabel()->setText(row.label);
            auto slider = cell->cellSlider();
            // The range goes in before the value. A reused cell may still have Tracking Speed's
            // range of 0.1 to 5.0, and a slider that clamps to its current range would then cut a
            // Scrolling Speed of 7 to 5.
            slider->setMinimumValue(row.minimum);
            slider->setMaximumValue(row.maximum);
            slider->setValue(static_cast<float>(setting(row.key).doubleValue()));
            // Captures the key as a bare pointer, which stays valid because it points to a string
            // literal in the row tables.
            cell->setValueChangedAction(me_, row.key, [weak, key = row.key](ui::UIControl& c, ui::UIEvent*) {
                if (auto s = weak.lock()) s->storeSlider(key, static_cast<ui::UISlider&>(c));
            });
            return cell;
        }
        case Kind::Switch:
        case Kind::MacKeyboard: return switchCell(t, row);
        case Kind::Hotkey:
        case Kind::DelayField: return textCell(t, row);
        case Kind::Connect:
        case Kind::Wallpaper:
        case Kind::Push:
        case Kind::Restore: return basicCell(t, row);
    }
    return nullptr;
}

ui::UITableViewCellPtr SettingsViewController::basicCell(ui::UITableView& t, const SettingsRow& row) {
    auto cell = ui::dequeueOrCreateCell(t, kBasicCellIdentifier, ui::UITableViewCellStyle::Default);
    // Four kinds of row share the identifier: everything one sets, each sets.
    auto label = cell->textLabel();
    label->setText(row.label);
    label->setTextAlignment(ui::UITextAlignment::Left);
    label->setTextColor(ui::UIColor::blackColor());
    label->setFont(ui::UIFont::boldSystemFontOfSize(ui::metrics::kCellTextFontSize));
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(ui::UITableViewCellAccessoryType::None);
    cell->setSelectionStyle(ui::UITableViewCellSelectionStyle::Blue);
    switch (row.kind) {
        case Kind::Connect:
            // Replaces the table's label with one for the present state. It is as fresh as the
            // last reload, which viewWillAppear does on each visit.
            label->setText(connectionIs(&RemoteConnection::isConnected) ? "Disconnect" : "Connect");
            label->setTextAlignment(ui::UITextAlignment::Center);
            label->setTextColor(kSettingsBlue);
            break;
        case Kind::Wallpaper:
            label->setFont(ui::UIFont::boldSystemFontOfSize(kButtonFontSize));
            // A thumbnail means that a wallpaper is set, so the row then offers to clear it;
            // without one it offers to choose, with an arrow to the picker.
            if (auto thumbnail = wallpaperThumbnail()) {
                label->setText("Clear Wallpaper");
                cell->setAccessoryView(thumbnail);
            } else {
                label->setText("Choose Wallpaper");
                cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
            }
            break;
        case Kind::Push:
            // Compares the characters, not the pointers. A Push row must name a screen, since a
            // string_view cannot be built from a null pointer.
            if (std::string_view(row.screen) == "SkyfoldSettingsViewController")
                label->setFont(ui::UIFont::boldSystemFontOfSize(kButtonFontSize));
            cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
            break;
        case Kind::Restore: label->setTextAlignment(ui::UITextAlignment::Center); break;
        default: break;
    }
    return cell;
}

ui::UITableViewCellPtr SettingsViewController::switchCell(ui::UITableView& t, const SettingsRow& row) {
    auto cell = SwitchCell::dequeueOrCreate(t);
    cell->cellLabel()->setText(row.label);
    auto sw = cell->cellSwitch();
    std::weak_ptr<SettingsViewController> weak = self();
    if (row.kind == Kind::MacKeyboard) {
        sw->setOn(connectionIs(&RemoteConnection::isMac));
        // Set explicitly because a reused cell may come from a row that was disabled.
        sw->setEnabled(true);
        cell->setValueChangedAction(me_, "updateIsMac", [weak](ui::UIControl& c, ui::UIEvent*) {
            if (auto s = weak.lock()) s->updateIsMac(static_cast<ui::UISwitch&>(c));
        });
        return cell;
    }
    // A row without a condition stays enabled. CompanionServer accepts either of two servers,
    // ZorvoVNC alone only the one.
    bool enabled = true;
    if (row.enabled == Enabled::ZorvoVNC) enabled = connectionIs(&RemoteConnection::isZorvoVNC);
    if (row.enabled == Enabled::CompanionServer)
        enabled = connectionIs(&RemoteConnection::isZorvoVNC) || connectionIs(&RemoteConnection::isZorvoServer);
    sw->setEnabled(enabled);
    // A disabled switch shows off even when the stored value is on. The store is left as it is, so
    // the user's choice shows again once a suitable server is connected.
    sw->setOn(enabled && setting(row.key).boolValue());
    const std::string key = row.key;
    // One action serves all stored switches and branches on the key. StayAwake and AppLaunch need
    // their own handlers because they can also change which rows the table shows.
    cell->setValueChangedAction(me_, key, [weak, key = row.key](ui::UIControl& c, ui::UIEvent*) {
        auto s = weak.lock();
        if (!s) return;
        auto& sender = static_cast<ui::UISwitch&>(c);
        const std::string_view k(key);
        if (k == "StayAwake")
            s->updateStayAwake(sender);
        else if (k == "AppLaunch")
            s->updateAppLaunch(sender);
        else
            s->storeSwitch(key, sender);
    });
    return cell;
}

ui::UITableViewCellPtr SettingsViewController::textCell(ui::UITableView& t, const SettingsRow& row) {
    auto cell = TextFieldCell::dequeueOrCreate(t);
    cell->textLabel()->setText(row.label);
    auto field = cell->textField();
    // Both text rows report to this screen, and the tag set below is what textFieldDidEndEditing
    // uses to tell them apart. A new kind of text row needs a tag of its own.
    field->setDelegate(self());
    field->setTextAlignment(ui::UITextAlignment::Right);
    field->setTextColor(kSettingsBlue);
    field->setKeyboardAppearance(ui::UIKeyboardAppearance::Default);
    if (row.kind == Kind::Hotkey) {
        field->setTag(kHotkeyTag);
        field->setKeyboardType(ui::UIKeyboardType::Default);
        field->setText(setting(connectionIs(&RemoteConnection::isMac) ? "MacLaunch" : "WinLaunch").stringValue());
    } else {
        field->setTag(kDelayTag);
        field->setKeyboardType(ui::UIKeyboardType::NumbersAndPunctuation);
        char text[32];
        // One decimal, padded to five characters: 2.5 becomes "  2.5". The leading blanks do no
        // harm on the way back, as strtod skips them.
        std::snprintf(text, sizeof text, "%5.1f", setting(row.key).doubleValue());
        field->setText(text);
    }
    return cell;
}

void SettingsViewController::didSelectRow(ui::UITableView& t, const SettingsRow& row, ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    switch (row.kind) {
        case Kind::Connect: {
            // Whatever the label: the delegate drops what there is and shows the connection list.
            if (auto services = AppServices::shared()) services->disconnect();
            std::weak_ptr<SettingsViewController> weak = self();
            // The action holds the screen weakly because it may be gone before the second is over;
            // dismiss then checks that it is still on top.
            platform::RunLoop::main().performAfterDelay(me_, "dismiss", {}, kDismissAfterConnectRow, [weak] {
                if (auto s = weak.lock()) s->dismiss();
            });
            break;
        }
        case Kind::Wallpaper: selectWallpaperRow(ip); break;
        case Kind::Push: pushScreen(row); break;
        case Kind::Restore: confirmRestore(); break;
        // Rows that work through their own control only lose the highlight. Restore keeps its
        // highlight until the alert is answered, and alertViewClickedButtonAtIndex removes it.
        default: t.deselectRowAtIndexPathAnimated(ip, true); break;
    }
}

void SettingsViewController::pushScreen(const SettingsRow& row) {
    auto screen = screenNamed(row.screen);
    // screenNamed has already reported the unknown name, so the tap simply has no effect.
    if (!screen) return;
    // Told before the push, because the macro list needs the choice before its view loads. A
    // registered screen without that interface stops at the check in presentationOf.
    if (std::string_view(row.screen) == "MacrosViewController")
        presentationOf<MacroListPresentation>(screen)->setShowGlobalMacrosOnly(true);
    if (auto nav = navigationController()) nav->pushViewControllerAnimated(screen, true);
}

// --- the controls ---

void SettingsViewController::storeSwitch(const char* key, ui::UISwitch& sender) {
    ZR_DCHECK_MAIN_THREAD();
    storeSetting(platform::Value(sender.isOn()), key);
}

void SettingsViewController::storeSlider(const char* key, ui::UISlider& sender) {
    ZR_DCHECK_MAIN_THREAD();
    // Widened to double, the type in which cellForRow reads the setting back.
    storeSetting(platform::Value(static_cast<double>(sender.value())), key);
}

void SettingsViewController::updateStayAwake(ui::UISwitch& sender) {
    ZR_DCHECK_MAIN_THREAD();
    storeSetting(platform::Value(sender.isOn()), "StayAwake");
    // Only switching on counts towards the unlock: on, off, on makes two.
    if (!sender.isOn()) return;
    toggleCount_ += 1;
    // Tests for equality, not "at least", so the rows are inserted and scrolled to once, at the
    // very toggle that reaches the count. Later toggles just store the setting, while showsRow
    // goes on showing the rows.
    if (toggleCount_ != kUnlockCount) return;
    animateStaticTableChanges(ui::UITableViewRowAnimation::Bottom);
    // Follows the insertion because the target row does not exist before it. The delay field is
    // the section's last row, so bringing it to the bottom edge reveals the new rows above it.
    tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated({kSecretSection, kDelayRowInSecretSection},
                                                                ui::UITableViewScrollPosition::Bottom, true);
}

void SettingsViewController::updateAppLaunch(ui::UISwitch& sender) {
    ZR_DCHECK_MAIN_THREAD();
    // Stored first: showsRow reads AppLaunch from the store, and the update below would otherwise
    // still see the old value and leave the Hotkey row as it was.
    storeSetting(platform::Value(sender.isOn()), "AppLaunch");
    animateStaticTableChanges(ui::UITableViewRowAnimation::Top);
}

void SettingsViewController::updateIsMac(ui::UISwitch& sender) {
    ZR_DCHECK_MAIN_THREAD();
    // An override until the connection closes; the next handshake detects the kind again.
    if (auto conn = AppServices::sharedConn()) conn->setIsMac(sender.isOn());
    // Posted even without a connection, when there was nothing to override; the switch then reads
    // off again at the next reload.
    platform::NotificationCenter::defaultCenter().postNotificationName(kIsMacSettingChangedNotification);
}

bool SettingsViewController::textFieldShouldReturn(ui::UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    // Ending the edit stores it (textFieldDidEndEditing), as every other way out of the field does.
    field.resignFirstResponder();
    return true;
}

void SettingsViewController::textFieldDidEndEditing(ui::UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    // Whatever ends the edit keeps what was typed: Return, another field, Back or another screen
    // pushed over this one (the field leaves the window), a quit (the window's first responder
    // resigns before the screens are told and the settings saved).
    if (field.tag() == kDelayTag) {
        // Stores the parsed number, not the text, so unusable input such as "abc" is saved as 0.
        // The field itself keeps what was typed until its cell is built again.
        storeSetting(platform::Value(delayFromText(field.text())), "AutoConnectDelay");
    } else if (field.tag() == kHotkeyTag) {
        // The desktop type in force now, not the one the row was shown for.
        storeSetting(platform::Value(field.text()), connectionIs(&RemoteConnection::isMac) ? "MacLaunch" : "WinLaunch");
    }
}

}  // namespace zr
