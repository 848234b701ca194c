#include "screens/ScreensRegistration.h"

#include "screens/ConnectionDetailViewController.h"
#include "screens/ConnectionListViewController.h"
#include "screens/WebViewController.h"

namespace zr {

void registerScreensLayouts() {
    ui::UIViewController::registerControllerNamed("ConnectionListViewController", [] {
        return std::make_shared<ConnectionListViewController>(ui::UITableViewStyle::Grouped);
    });
    ui::UIViewController::registerControllerNamed("ConnectionDetailViewController", [] {
        return std::make_shared<ConnectionDetailViewController>(ui::UITableViewStyle::Grouped);
    });
    registerWebScreens();
}

}  // namespace zr
