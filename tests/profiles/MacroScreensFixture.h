// The macro screens' world: a temporary home whose Documents hold the bundle's "global.plist"
// and its "Web Browser" profile (with its "macros.plist"), "Web Browser" as the current
// profile, a recording sync reporter, and the list pushed over a plain root screen, as the
// trackpad screen is below it in the application.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/FileChanges.h"
#include "common/ScreenWorld.h"
#include "common/TableRows.h"
#include "core/LocalChangeReporter.h"
#include "core/ProfileFiles.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "profiles/MacroEditViewController.h"
#include "profiles/MacrosViewController.h"
#include "profiles/ProfilesLayouts.h"
#include "ui/UIApplication.h"
#include "ui/ViewFinder.h"

namespace zr::testing {

// Gives each test a fresh world in which macro list files can be written, shown on screen and read
// back. The constructor puts the files and the current profile in place before a root screen
// appears; openList then pushes the list, and the accessors look at whatever the navigation
// controller has on top. File helpers work on the disk directly, so a test can compare what the
// screens show with what was stored. The reporter is installed globally, so the destructor has to
// take it out again.
class MacroScreenTest : public ::testing::Test {
public:
    static constexpr const char* kProfile = "Web Browser";

    MacroScreenTest() {
        registerProfilesLayouts();
        ui::UIDevice::currentDevice().setMultitaskingSupported(true);
        const auto bundle = std::filesystem::path(platform::Bundle::mainBundle().resourcePath());
        // Comes before the copies because copy_file creates no folders; this call makes the
        // documents folder and "Apps" on the way down. The copies also throw if their target
        // already exists, so the home must start without these files.
        std::filesystem::create_directories(profileFolder(kProfile));
        std::filesystem::copy_file(bundle / "global.plist", globalFile());
        std::filesystem::copy_file(bundle / "Apps" / kProfile / "macros.plist", profileFile(kProfile));
        services->settingsStore->setCurrentProfile(std::string(kProfile));
        setLocalChangeReporter(reporter);
        root = std::make_shared<ui::UIViewController>();
        world.showRoot(root);
    }
    ~MacroScreenTest() override {
        // Screens close while the reporter is still installed and the world's members are still
        // alive.
        world.closeScreens();
        setLocalChangeReporter({});
    }

    std::filesystem::path documents() const { return world.documents(); }
    std::filesystem::path globalFile() const { return documents() / "global.plist"; }
    std::filesystem::path profileFolder(const std::string& name) const { return documents() / "Apps" / name; }
    std::filesystem::path profileFile(const std::string& name) const { return profileFolder(name) / "macros.plist"; }

    static FileStamp stamp(const std::filesystem::path& file) { return fileStamp(file); }
    /// The titles a list file holds, in order.
    static std::vector<std::string> fileTitles(const std::filesystem::path& file) {
        // A file that can't be read gives an empty result, the same as a file holding no macros.
        std::vector<std::string> titles;
        auto value = platform::readPropertyListFile(file);
        if (value.ok())
            for (const auto& m : macroListFromValue(*value)) titles.push_back(m.text);
        return titles;
    }
    void writeList(const std::filesystem::path& file, std::vector<platform::Value> records) {
        // A failed write ends only this helper; the calling test runs on, marked as failed.
        ASSERT_TRUE(platform::writePropertyListFile(platform::Value::array(std::move(records)), file).ok());
    }
    static platform::Value record(const std::string& text, const std::string& action, const std::string& mac = "") {
        // With no Mac action the key is left out altogether, not stored as an empty string.
        if (mac.empty()) return platform::Value::dictionary({{"text", text}, {"action", action}});
        return platform::Value::dictionary({{"text", text}, {"action", action}, {"action_mac", mac}});
    }

    /// The list pushed over the root, as the application delegate pushes it.
    std::shared_ptr<MacrosViewController> openList(bool globalOnly = false) {
        auto screen = screenNamed("MacrosViewController");
        list = std::dynamic_pointer_cast<MacrosViewController>(screen);
        // ASSERT_TRUE needs a void function, so a failure is recorded here and null returned.
        EXPECT_TRUE(list);
        if (!list) return nullptr;
        if (globalOnly) presentationOf<MacroListPresentation>(screen)->setShowGlobalMacrosOnly(true);
        nav->pushViewControllerAnimated(list, false);
        return list;
    }
    void closeList() {
        // Pops only when the list is on top; with another screen above it, just the fixture's own
        // reference is dropped.
        if (nav->topViewController() == list) nav->popViewControllerAnimated(false);
        list.reset();
        world.drain();
    }
    // Needs an open list: the pointer is null before openList and after closeList.
    std::vector<std::string> rows() { return rowTexts(*list->tableView(), 0); }
    std::shared_ptr<ui::UIViewController> top() { return nav->topViewController(); }
    std::shared_ptr<MacroEditViewController> editor() {
        return std::dynamic_pointer_cast<MacroEditViewController>(nav->topViewController());
    }
    std::string tap(const std::string& text) { return ui::tapText(*window, text); }
    std::vector<std::string> sent() { return services->connection->texts(); }

    // Must stay ahead of the references below, which bind to its members in declaration order.
    ScreenWorld world;
    std::shared_ptr<FakeAppServices>& services = world.services;
    std::shared_ptr<ui::UIWindow>& window = world.window;
    std::shared_ptr<ui::UINavigationController>& nav = world.nav;
    std::shared_ptr<SyncLog> reporter = std::make_shared<SyncLog>();
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<MacrosViewController> list;
};

}  // namespace zr::testing
