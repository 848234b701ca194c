// The gesture pad's world: a temporary home holding the bundle's "Media Player" profile (whose
// "gesturepad.plist" has the modes "Playback" and "Menu"), that profile current, a recording
// sync reporter, control pad hooks that make a plain row of titled buttons (until the pad view
// itself is there, the factory gives what these give), and the pad pushed over a plain root
// screen, as the trackpad screen is below it in the application.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/ScreenWorld.h"
#include "common/TableRows.h"
#include "core/LocalChangeReporter.h"
#include "core/ProfileFiles.h"
#include "core/SettingsManager.h"
#include "pads/GestureSettingsViewController.h"
#include "pads/GestureViewController.h"
#include "pads/PadsLayouts.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "profiles/ProfilesLayouts.h"
#include "trackpad/ControlPadHooks.h"
#include "ui/UIApplication.h"
#include "ui/ViewFinder.h"

namespace zr::testing {

/// What the screens told the sync engine, one line per report.
class SyncLog final : public LocalChangeReporter {
public:
    void localFileModified(const std::string& path) override { log.push_back("modified " + path); }
    void localFilesModified(const std::vector<std::string>& paths) override {
        for (const auto& p : paths) log.push_back("modified " + p);
    }
    void localFileModifiedPush(const std::string& path, bool push) override {
        log.push_back(std::string(push ? "push " : "queue ") + path);
    }
    void localFolderAdded(const std::string& path) override { log.push_back("added " + path); }
    void localFolderDeleted(const std::string& path) override { log.push_back("deleted " + path); }
    void localFolderMovedToPath(const std::string& from, const std::string& to) override {
        log.push_back("moved " + from + " " + to);
    }
    void resume() override { log.push_back("resume"); }
    std::vector<std::string> log;
};

/// Pad views as a row of buttons titled like the records, each sending its action; the
/// requests are kept.
class RowHooks final : public ControlPadHooks {
public:
    void initCache() override {}
    void clearCache() override {}
    void setWallpaperAndRefresh(ui::UIView&, std::shared_ptr<ui::UIImage>) override {}
    std::shared_ptr<ui::UIView> makeControlPad(const ControlPadRequest& request) override {
        requests.push_back(request);
        auto pad = ui::UIView::create(request.frame);
        pad->setAlpha(0);
        const platform::Value& row = request.rows[0];
        const auto count = row.isArray() ? row.count() : 0;
        for (std::size_t i = 0; i < count; ++i) {
            const ButtonRecord record = buttonRecordFromValue(row[i]);
            auto button = ui::UIButton::buttonWithType(ui::UIButtonType::RoundedRect);
            const double width = request.frame.size.width / static_cast<double>(count);
            button->setFrame(ui::CGRectMake(width * static_cast<double>(i), 8, width - 4, 50));
            button->setTitleForState(record.text, ui::UIControlStateNormal);
            button->addTargetActionForControlEvents(
                {}, "send",
                [record](ui::UIControl&, ui::UIEvent*) {
                    if (auto conn = AppServices::sharedConn()) conn->doMacro(record.action);
                },
                ui::UIControlEventTouchUpInside);
            pad->addSubview(button);
        }
        return pad;
    }
    std::vector<ControlPadRequest> requests;
};

/// A file's bytes and modification time, to tell "not written" from "written the same".
struct Stamp {
    std::string bytes;
    std::filesystem::file_time_type time;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

class GesturePadTest : public ::testing::Test {
public:
    static constexpr const char* kProfile = "Media Player";

    GesturePadTest() {
        world.registrations.nib(GestureViewController::kLayoutName, buildGestureLayout);
        world.registrations.controller<GestureViewController>("GestureViewController");
        registerProfilesLayouts();
        ui::UIDevice::currentDevice().setMultitaskingSupported(true);
        const auto bundle = std::filesystem::path(platform::Bundle::mainBundle().resourcePath());
        std::filesystem::create_directories(documents() / "Apps");
        std::filesystem::copy(bundle / "Apps" / kProfile, folder(kProfile), std::filesystem::copy_options::recursive);
        services->settingsStore->setCurrentProfile(std::string(kProfile));
        setLocalChangeReporter(sync);
        ControlPadHooks::install(hooks);
        root = std::make_shared<ui::UIViewController>();
        world.showRoot(root);
    }
    ~GesturePadTest() override {
        world.closeScreens();
        ControlPadHooks::install(nullptr);
        setLocalChangeReporter({});
    }

    std::filesystem::path documents() const { return world.documents(); }
    std::filesystem::path folder(const std::string& profile) const { return documents() / "Apps" / profile; }
    std::filesystem::path padFile(const std::string& profile = kProfile) const {
        return folder(profile) / "gesturepad.plist";
    }
    static Stamp stamp(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return {bytes.str(), std::filesystem::last_write_time(file)};
    }
    void writePad(const platform::Value& root, const std::string& profile = kProfile) {
        std::filesystem::create_directories(folder(profile));
        ASSERT_TRUE(platform::writePropertyListFile(root, padFile(profile)).ok());
    }
    static platform::Value gesture(const std::string& text, const std::string& action) {
        return platform::Value::dictionary({{"text", text}, {"action", action}});
    }
    /// A mode in the current format: "1f_tap" ... named after the mode.
    static platform::Value mode(const std::string& id, std::vector<std::string> buttons = {}) {
        std::vector<platform::Value> row;
        for (const auto& b : buttons) row.push_back(platform::Value::dictionary({{"text", b}, {"action", b}}));
        return platform::Value::dictionary({
            {"id", id},
            {"1f_tap", gesture(id + " tap", "[" + id + "-TAP]")},
            {"1f_drag_up", gesture(id + " up", "[" + id + "-UP]")},
            {"1f_drag_down", gesture(id + " down", "[" + id + "-DOWN]")},
            {"1f_drag_left", gesture(id + " left", "[" + id + "-LEFT]")},
            {"1f_drag_right", gesture(id + " right", "[" + id + "-RIGHT]")},
            {"buttons", platform::Value::array(std::move(row))},
        });
    }
    static platform::Value pad(std::vector<platform::Value> modes, platform::Value initial = {}) {
        auto root = platform::Value::dictionary({{"modes", platform::Value::array(std::move(modes))}});
        if (!initial.isNull()) {
            auto copy = root.deepMutableCopy();
            copy.asMutableDictionary()->setObjectForKey(initial, "initial_mode");
            return copy;
        }
        return root;
    }

    /// The pad pushed over the root, as the delegate's `raiseGesturePad` pushes it.
    std::shared_ptr<GestureViewController> open(std::optional<int> mode = std::nullopt) {
        auto screen = screenNamed("GestureViewController");
        screenPad = std::dynamic_pointer_cast<GestureViewController>(screen);
        EXPECT_TRUE(screenPad);
        if (!screenPad) return nullptr;
        if (mode) presentationOf<GesturePadPresentation>(screen)->setGestureMode(*mode);
        nav->pushViewControllerAnimated(screenPad, false);
        world.drain();
        return screenPad;
    }
    std::shared_ptr<ui::UIViewController> top() { return nav->topViewController(); }
    std::shared_ptr<GestureSettingsViewController> settingsScreen() {
        return std::dynamic_pointer_cast<GestureSettingsViewController>(top());
    }
    std::string title() { return screenPad->titleButton()->currentTitle().value_or("(none)"); }
    std::vector<double> modeButtonXs() {
        std::vector<double> xs;
        for (const auto& b : screenPad->swipeButtons()) xs.push_back(b->frame().origin.x);
        return xs;
    }
    std::vector<std::string> rowTitles() {
        std::vector<std::string> titles;
        if (auto row = screenPad->controlView())
            for (const auto& v : row->subviews())
                if (auto b = std::dynamic_pointer_cast<ui::UIButton>(v))
                    titles.push_back(b->currentTitle().value_or(""));
        return titles;
    }
    std::vector<std::string> sent() { return services->connection->texts(); }
    std::string tap(const std::string& text) { return ui::tapText(*window, text); }

    ScreenWorld world;
    std::shared_ptr<FakeAppServices>& services = world.services;
    std::shared_ptr<ui::UIWindow>& window = world.window;
    std::shared_ptr<ui::UINavigationController>& nav = world.nav;
    std::shared_ptr<SyncLog> sync = std::make_shared<SyncLog>();
    std::shared_ptr<RowHooks> hooks = std::make_shared<RowHooks>();
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<GestureViewController> screenPad;
};

}  // namespace zr::testing
