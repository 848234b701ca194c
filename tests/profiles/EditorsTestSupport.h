// The editors' world: a temporary home whose Documents hold the bundle's "Presentation" and
// "Games" profiles, a copy of the bundle (its icon folders with a few pictures of our own
// beside them: "Apple.png", "zoom.png", "1up.png", a twin and a text file) as the main bundle,
// a recording sync reporter, and a plain root screen under which the editors are pushed, as the
// profile editor is under them in the application.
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
#include "common/RenderPicture.h"
#include "common/ScreenWorld.h"
#include "core/LocalChangeReporter.h"
#include "core/ProfileFiles.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/PropertyList.h"
#include "profiles/ProfilesLayouts.h"
#include "screens/TextFieldCell.h"
#include "ui/UIApplication.h"
#include "ui/ViewFinder.h"

namespace zr::testing {

/// Every notification of some names, as "name" or "name {user info}" lines.
class NotificationLog {
public:
    explicit NotificationLog(std::vector<std::string> names) {
        for (const auto& name : names)
            platform::NotificationCenter::defaultCenter().addObserver(
                platform::Target(token_), name, {}, [this, name](const platform::Notification& n) {
                    lines.push_back(n.userInfo.isNull() ? name : name + " " + n.userInfo.description());
                    infos.push_back(n.userInfo);
                });
    }
    ~NotificationLog() { platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(token_)); }
    NotificationLog(const NotificationLog&) = delete;
    NotificationLog& operator=(const NotificationLog&) = delete;
    std::vector<std::string> lines;
    std::vector<platform::Value> infos;

private:
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

class EditorsTest : public ::testing::Test {
public:
    static constexpr const char* kProfile = "Presentation";
    static constexpr const char* kGames = "Games";

    EditorsTest() : previousBundle_(platform::Bundle::mainBundle().bundlePath()) {
        namespace fs = std::filesystem;
        const fs::path built(previousBundle_);
        bundle = world.folder.path() / "bundle";
        fs::copy(built, bundle, fs::copy_options::recursive);
        const fs::path tabIcons = bundle / "Images" / "TabIcons";
        for (const char* name : {"Apple.png", "Apple@2x.png", "zoom.png", "1up.png"})
            fs::copy_file(tabIcons / "star.png", tabIcons / name);
        std::ofstream(tabIcons / "readme.txt") << "not a picture";
        platform::Bundle::setMainBundlePath(bundle.string());

        fs::create_directories(world.documents() / "Apps");
        for (const char* profile : {kProfile, kGames})
            fs::copy(built / "Apps" / profile, profileFolder(profile), fs::copy_options::recursive);
        registerProfilesLayouts();
        ui::UIDevice::currentDevice().setMultitaskingSupported(true);
        setLocalChangeReporter(reporter);
        root = std::make_shared<ui::UIViewController>();
        root->setTitle("Profile");
        world.showRoot(root);
    }
    ~EditorsTest() override {
        world.closeScreens();
        setLocalChangeReporter({});
        platform::Bundle::setMainBundlePath(previousBundle_);
    }

    std::filesystem::path profileFolder(const std::string& name = kProfile) const {
        return world.documents() / "Apps" / name;
    }
    std::filesystem::path profileFile(const std::string& file, const std::string& profile = kProfile) const {
        return profileFolder(profile) / file;
    }

    /// Every file of a profile with its bytes and time, to tell "not written" from "written the same".
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> stamps(
        const std::string& profile = kProfile) const {
        std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(profileFolder(profile))) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            all[entry.path().lexically_relative(profileFolder(profile)).generic_string()] = {
                bytes.str(), std::filesystem::last_write_time(entry.path())};
        }
        return all;
    }
    static platform::Value read(const std::filesystem::path& file) {
        auto value = platform::readPropertyListFile(file);
        return value.ok() ? *value : platform::Value();
    }

    /// `screen` pushed over the root, its view in the window.
    void push(std::shared_ptr<ui::UIViewController> screen) {
        nav->pushViewControllerAnimated(std::move(screen), false);
        world.drain();
    }
    /// The top screen goes back (the back button).
    void back() {
        nav->popViewControllerAnimated(false);
        world.drain();
    }
    std::shared_ptr<ui::UIViewController> top() { return nav->topViewController(); }

    /// The text field of a row of the visible table.
    static std::shared_ptr<ui::UITextField> fieldAt(ui::UITableView& table, long section, long row) {
        table.layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<TextFieldCell>(table.cellForRowAtIndexPath({section, row}));
        return cell ? cell->textField() : nullptr;
    }
    /// Focuses a field and types over what it holds, key by key as the keyboard does; false
    /// when a key was refused.
    static bool typeOver(ui::UITextField& field, const std::string& text) {
        field.becomeFirstResponder();
        field.setSelectedRange({0, field.textLength()});
        if (field.textLength() > 0 && !field.deleteBackward()) return false;
        return text.empty() || field.typeText(text);
    }
    std::string tap(const std::string& text) { return ui::tapText(*window, text); }
    /// The window as a PNG file for a person to look at: into $ZR_RENDER_DIR, else
    /// <temp>/zr-editors-renders.
    void render(const std::string& name) {
        world.drain();
        writePicture(*window, "zr-editors-renders", name);
    }
    std::vector<std::string> alerts() const {
        std::vector<std::string> lines;
        for (const auto& line : services->log)
            if (line.starts_with("showAlertWithMessage ")) lines.push_back(line.substr(21));
        return lines;
    }

    ScreenWorld world;
    std::shared_ptr<FakeAppServices>& services = world.services;
    std::shared_ptr<ui::UIWindow>& window = world.window;
    std::shared_ptr<ui::UINavigationController>& nav = world.nav;
    std::shared_ptr<SyncLog> reporter = std::make_shared<SyncLog>();
    std::shared_ptr<ui::UIViewController> root;
    std::filesystem::path bundle;

private:
    std::string previousBundle_;
};

}  // namespace zr::testing
