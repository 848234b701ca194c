// "Restore Default Profiles" of the settings screen: a confirmation, then the installed
// profiles are replaced by the bundle's (core/DefaultProfiles.h), the current profile is
// forgotten and the screens that show profiles reload. Nothing else under Documents (the
// settings, the global macros, bookmarks, history) is touched.

#include <filesystem>
#include <system_error>

#include "cloud/CloudSession.h"
#include "core/DefaultProfiles.h"
#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Bundle.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "screens/AppServices.h"
#include "screens/SettingsViewController.h"

namespace zr {

namespace {
constexpr long kRestoreSection = 5;
constexpr long kNoButton = 0;
}  // namespace

void SettingsViewController::confirmRestore() {
    // With a linked account the next sync deletes the removed profiles there as well: a person
    // must know before saying Yes.
    const auto session = CloudSession::sharedSession();
    const bool linked = session && session->isLinked();
    restoreAlert_ = std::make_shared<ui::UIAlertView>(
        "Confirm Restore",
        std::string("This will delete any custom profiles you may have added") +
            (linked ? ", here and in your Skyfold account. " : ". ") + "Are you sure you want to do this?",
        std::weak_ptr<ui::UIAlertViewDelegate>(self()), "No", std::vector<std::string>{"Yes"});
    restoreAlert_->setTag(kRestoreAlertTag);
    restoreAlert_->show();
}

void SettingsViewController::alertViewClickedButtonAtIndex(ui::UIAlertView& alert, long index) {
    ZR_DCHECK_MAIN_THREAD();
    if (alert.tag() != kRestoreAlertTag) return;
    if (index != kNoButton) restoreDefaultProfiles();
    if (isViewLoaded()) tableView()->deselectRowAtIndexPathAnimated({kRestoreSection, 0}, true);
}

void SettingsViewController::restoreDefaultProfiles() {
    // What the bundle's "Apps" names, never a link to it: the restored profiles are written.
    std::error_code ec;
    const auto bundleApps =
        std::filesystem::canonical(std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Apps", ec);
    if (ec) return;
    // A failed copy keeps the profiles the user has, and with them the current one.
    if (!zr::restoreDefaultProfiles(ProfileFolder::current(), bundleApps).ok()) return;
    if (auto store = AppServices::sharedSettings()) store->setValueForSetting(platform::Value(), "Profile");
    platform::NotificationCenter::defaultCenter().postNotificationName(kProfileAddedNotification);
}

}  // namespace zr
