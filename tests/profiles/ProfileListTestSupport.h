// Fixture of the profile list's tests: the shared screen world (virtual clock, private home,
// the fake application delegate with its recording connection and a real settings store), the
// bundle's default profiles copied into the home, a connected computer ("desk") whose
// favourites the test sets, and the list presented as the trackpad screen presents it: the root
// of a navigation controller of its own, modal over the application's root screen.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ScreenWorld.h"
#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "profiles/AppProfilesViewController.h"
#include "profiles/ProfileEditorPresentation.h"
#include "profiles/ProfilesLayouts.h"
#include "ui/UIViewAnimation.h"
#include "ui/ViewFinder.h"

namespace zr::testing {

/// A stand-in of the profile editor: what the list asked of it.
class StandInProfileEditor : public ui::UIViewController, public ProfileEditorPresentation {
public:
    void setCurrentProfile(const std::string& profile) override { currentProfile = profile; }
    std::string currentProfile;
};

/// A plain screen standing for one that another library registers (catalogue, upload screen).
class StandInScreen : public ui::UIViewController {};

class ProfileListTest : public ::testing::Test {
public:
    /// The bundle's default profiles, sorted as the list shows them.
    static inline const std::vector<std::string> kDefaultProfiles = {"Games", "Media Center", "Media Player",
                                                                     "Presentation", "Web Browser"};

    ProfileListTest() {
        registerProfilesLayouts();
        ui::UIDevice::currentDevice().setModel("iPhone");
        ui::UIDevice::currentDevice().setMultitaskingSupported(true);
        EXPECT_TRUE(platform::copyItem(std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Apps",
                                       documents() / "Apps")
                        .ok());
        settings().setHostName("desk");
        root = ui::UIViewController::create<StandInScreen>();
        world.showRoot(root);
    }
    ~ProfileListTest() override {
        list.reset();
        world.closeScreens();
    }

    std::filesystem::path documents() const { return world.documents(); }
    std::filesystem::path apps() const { return documents() / "Apps"; }
    SettingsManager& settings() { return *world.services->settingsStore; }
    RecordingConnection& conn() { return *world.services->connection; }
    ui::UIWindow& window() { return *world.window; }
    void setFavorites(std::vector<std::string> names) { settings().setRecentProfiles(std::move(names)); }
    std::vector<std::string> favorites() { return settings().recentProfiles(); }

    /// The list as the trackpad screen raises it (by its registered name), shown at once.
    void present() {
        list = std::dynamic_pointer_cast<AppProfilesViewController>(
            ui::UIViewController::controllerNamed("AppProfilesViewController"));
        ASSERT_TRUE(list);
        listNav = ui::UINavigationController::initWithRootViewController(list);
        root->presentModalViewControllerAnimated(listNav, false);
        world.drain();
    }
    bool presented() const { return world.nav->modalViewController() != nullptr; }
    ui::UITableView& table() { return *list->tableView(); }
    std::vector<std::string> shownRows() { return ui::tableRowStrings(table(), 0); }
    void tap(const std::string& text) { ASSERT_EQ(ui::tapText(window(), text), "") << text; }
    void tapSheet(const std::string& button) { ASSERT_EQ(ui::tapPanelButton(window(), button), "") << button; }
    std::vector<std::string> sheetTexts() {
        auto panel = ui::topPanel();
        return panel ? ui::panelTexts(*panel) : std::vector<std::string>{};
    }
    /// The row's cell, scrolled into view.
    std::shared_ptr<ui::UITableViewCell> cellOf(const std::string& profile) {
        auto found = ui::findRow(window(), profile);
        EXPECT_TRUE(found) << found.error;
        return found ? found->cell : nullptr;
    }
    /// A finger resting on a row for a second and a bit, through the window's hit-testing.
    void longPress(const std::string& profile) {
        auto cell = cellOf(profile);
        ASSERT_TRUE(cell);
        const auto frame = cell->convertRectToView(cell->bounds(), nullptr);
        const auto point = ui::CGPointMake(frame.origin.x + 100, frame.origin.y + frame.size.height / 2);
        world.window->playTouchScript(
            {{0, ui::UITouchPhase::Began, point, 0}, {0, ui::UITouchPhase::Ended, point, 1.2}});
    }
    /// A finger flicking leftwards across a row, through the window's hit-testing.
    void swipe(const std::string& profile) {
        auto cell = cellOf(profile);
        ASSERT_TRUE(cell);
        const auto frame = cell->convertRectToView(cell->bounds(), nullptr);
        const ui::CGFloat y = frame.origin.y + frame.size.height / 2;
        std::vector<ui::TouchStep> steps{{0, ui::UITouchPhase::Began, ui::CGPointMake(250, y), 0}};
        for (int i = 1; i <= 10; ++i)
            steps.push_back({0, ui::UITouchPhase::Moved, ui::CGPointMake(250 - 10.0 * i, y), i / 60.0});
        steps.push_back({0, ui::UITouchPhase::Ended, ui::CGPointMake(150, y), 11 / 60.0});
        world.window->playTouchScript(steps);
    }
    /// Writes a profile folder with its "trackpad.plist" naming `appname`.
    void writeProfile(const std::string& name, const std::string& appname = "") {
        std::filesystem::create_directories(apps() / name);
        ASSERT_TRUE(ProfileFolder(world.home.root())
                        .saveTrackpadConfig(name, platform::Value::dictionary({{"appname", appname}}))
                        .ok());
    }
    void advance(double seconds) { world.advance(seconds); }

    ScreenWorld world;
    std::shared_ptr<StandInScreen> root;
    std::shared_ptr<AppProfilesViewController> list;
    std::shared_ptr<ui::UINavigationController> listNav;
};

}  // namespace zr::testing
