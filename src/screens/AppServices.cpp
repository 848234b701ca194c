/*
 * Finds the application delegate and reaches its services for callers that hold no reference to
 * it.
 */
#include "screens/AppServices.h"

namespace zr {

std::shared_ptr<AppServices> AppServices::shared() {
    // The cast gives null for a missing delegate and for one of another type, so callers need just
    // one null test.
    return std::dynamic_pointer_cast<AppServices>(ui::UIApplication::sharedApplication().delegate());
}

std::shared_ptr<RemoteConnection> AppServices::sharedConn() {
    auto services = shared();
    return services ? services->conn() : nullptr;
}

std::shared_ptr<SettingsManager> AppServices::sharedSettings() {
    auto services = shared();
    return services ? services->settings() : nullptr;
}

void showDelegateAlert(const std::string& title, const std::string& message) {
    if (auto services = AppServices::shared()) services->showAlertWithMessage(title, message);
}

}  // namespace zr
