/*
 * Fills the UIViewController name registry with factories, so that code holding only a screen's
 * name can have the screen made. A factory runs when its screen is asked for, not at registration.
 * Registration has to come before the first lookup, because a name that is not yet known gives a
 * null screen there.
 */
#include "screens/ScreensRegistration.h"

#include "screens/CloudCreateAccountController.h"
#include "screens/CloudLoginController.h"
#include "screens/ConnectionDetailViewController.h"
#include "screens/ConnectionListViewController.h"
#include "screens/LoginDetailViewController.h"
#include "screens/LoginListViewController.h"
#include "screens/SettingsViewController.h"
#include "screens/SkyfoldSettingsViewController.h"
#include "screens/WebViewController.h"

namespace zr {

// The strings must match the askers' spelling exactly: the settings screen's Skyfold row, for one,
// names "SkyfoldSettingsViewController". A mismatch still compiles and shows only at run time,
// when nothing is pushed.
void registerScreensLayouts() {
    ui::UIViewController::registerControllerNamed("ConnectionListViewController", [] {
        return std::make_shared<ConnectionListViewController>(ui::UITableViewStyle::Grouped);
    });
    ui::UIViewController::registerControllerNamed("ConnectionDetailViewController", [] {
        return std::make_shared<ConnectionDetailViewController>(ui::UITableViewStyle::Grouped);
    });
    ui::UIViewController::registerControllerNamed("SettingsViewController", [] {
        return std::make_shared<SettingsViewController>(ui::UITableViewStyle::Grouped);
    });
    ui::UIViewController::registerControllerNamed("LoginListViewController", [] {
        return std::make_shared<LoginListViewController>(ui::UITableViewStyle::Grouped);
    });
    ui::UIViewController::registerControllerNamed("LoginDetailViewController", [] {
        return std::make_shared<LoginDetailViewController>(ui::UITableViewStyle::Grouped);
    });
    ui::UIViewController::registerControllerNamed("SkyfoldSettingsViewController", [] {
        return std::make_shared<SkyfoldSettingsViewController>(ui::UITableViewStyle::Grouped);
    });
    ui::UIViewController::registerControllerNamed("CloudLoginController",
                                                  [] { return std::make_shared<CloudLoginController>(); });
    ui::UIViewController::registerControllerNamed("CloudCreateAccountController",
                                                  [] { return std::make_shared<CloudCreateAccountController>(); });
    // Adds its names through a function of its own, so a change to those belongs there.
    registerWebScreens();
}

}  // namespace zr
