/*
 * Ties layout and controller names to the functions that build them, so that a screen can be made
 * from a string without knowing its class.
 */
#include "trackpad/TrackpadLayouts.h"

#include "trackpad/KeyboardViewController.h"
#include "trackpad/KeyboardWindow.h"
#include "trackpad/TrackpadButtonDetailViewController.h"
#include "trackpad/TrackpadSettingsViewController.h"
#include "trackpad/TrackpadScreenLayouts.h"
#include "ui/UIViewController.h"

namespace zr {

void registerTrackpadLayouts() {
    registerTrackpadScreenLayouts();
    ui::UIViewController::registerNibNamed("KeyboardWindow", buildKeyboardWindow);
    // Created with the name registered just above: the two strings have to stay equal for the
    // controller to get that layout.
    ui::UIViewController::registerControllerNamed("KeyboardViewController", [] {
        return ui::UIViewController::create<KeyboardViewController>("KeyboardWindow");
    });
    // Table screens: pushed by the settings screen and the profile editor.
    ui::UIViewController::registerControllerNamed("TrackpadSettingsViewController", [] {
        // This controller and the next take a table style instead of a layout name, so no layout
        // is registered for them here.
        return ui::UIViewController::create<TrackpadSettingsViewController>(ui::UITableViewStyle::Grouped);
    });
    ui::UIViewController::registerControllerNamed("TrackpadButtonDetailViewController", [] {
        return ui::UIViewController::create<TrackpadButtonDetailViewController>(ui::UITableViewStyle::Grouped);
    });
}

}  // namespace zr
