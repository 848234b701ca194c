// Fixture of the profile editor's tests: the shared screen world with the bundle's default
// profiles in its home, a recording sync reporter, and the editor pushed by its registered name
// over a plain root screen as the profile list pushes it. Animations run on the virtual clock;
// `settle` lets every one of them end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MacroScreensFixture.h"
#include "common/ScreenWorld.h"
#include "core/LocalChangeReporter.h"
#include "core/ProfileFolder.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "profiles/AppProfileEditorViewController.h"
#include "profiles/ProfileEditorPresentation.h"
#include "profiles/ProfilesLayouts.h"
#include "screens/ScreenPresentation.h"
#include "trackpad/TrackpadLayouts.h"
#include "ui/UIApplication.h"
#include "ui/ViewFinder.h"

namespace zr::testing {

/// A tab record of "trackpad.plist".
inline platform::Value editorTab(const std::string& text, const std::string& action, const std::string& image = "") {
    return platform::Value::dictionary({{"text", text}, {"action", action}, {"image", image}});
}
/// A pad row of `n` buttons "B1".."Bn" sending "[F1]".."[Fn]".
inline platform::Value editorPadRow(int n) {
    std::vector<platform::Value> row;
    for (int i = 1; i <= n; ++i) row.push_back(editorTab("B" + std::to_string(i), "[F" + std::to_string(i) + "]"));
    return platform::Value::array(std::move(row));
}

class ProfileEditorTest : public ::testing::Test {
public:
    ProfileEditorTest() {
        registerProfilesLayouts();
        registerTrackpadLayouts();
        ui::UIDevice::currentDevice().setModel("iPhone");
        ui::UIDevice::currentDevice().setMultitaskingSupported(true);
        EXPECT_TRUE(
            platform::copyItem(std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Apps", apps())
                .ok());
        setLocalChangeReporter(reporter);
        root = ui::UIViewController::create<ui::UIViewController>();
        world.showRoot(root);
    }
    ~ProfileEditorTest() override {
        setLocalChangeReporter({});
        editor.reset();
        world.closeScreens();
    }

    std::filesystem::path apps() const { return world.documents() / "Apps"; }
    std::filesystem::path folder(const std::string& profile) const { return apps() / profile; }
    ProfileFolder profiles() const { return ProfileFolder(world.home.root()); }

    /// Writes a profile whose "trackpad.plist" holds `tabs` and the keys of `extra`.
    void writeProfile(const std::string& name, std::vector<platform::Value> tabs,
                      std::vector<std::pair<std::string, platform::Value>> extra = {}) {
        std::filesystem::create_directories(folder(name));
        auto d = std::make_shared<platform::MapDictionary>();
        d->setObjectForKey(platform::Value::array(std::move(tabs)), "buttons");
        for (auto& [k, v] : extra) d->setObjectForKey(v, k);
        ASSERT_TRUE(platform::writePropertyListFile(platform::Value(d), folder(name) / "trackpad.plist"));
    }
    /// A pad file with the boxes given (null: absent; `smallBox` is its one row) and any other keys.
    void writePad(const std::string& profile, const std::string& name, platform::Value bigBox,
                  platform::Value smallBox = {}, std::vector<std::pair<std::string, platform::Value>> extra = {}) {
        auto d = std::make_shared<platform::MapDictionary>();
        if (!bigBox.isNull()) d->setObjectForKey(bigBox, "bigBox");
        if (!smallBox.isNull()) d->setObjectForKey(platform::Value::array({smallBox}), "smallBox");
        for (auto& [k, v] : extra) d->setObjectForKey(v, k);
        std::filesystem::create_directories(folder(profile));
        ASSERT_TRUE(platform::writePropertyListFile(platform::Value(d), folder(profile) / (name + ".plist")));
    }
    platform::Value readPlist(const std::filesystem::path& path) {
        auto read = platform::readPropertyListFile(path);
        return read.ok() ? read.value() : platform::Value();
    }
    static FileStamp stamp(const std::filesystem::path& path) { return MacroScreenTest::stamp(path); }

    /// The editor made by name, given `profile`, pushed without animation and shown.
    void open(const std::string& profile) {
        auto screen = screenNamed("AppProfileEditorViewController");
        ASSERT_TRUE(screen);
        presentationOf<ProfileEditorPresentation>(screen)->setCurrentProfile(profile);
        editor = std::dynamic_pointer_cast<AppProfileEditorViewController>(screen);
        world.nav->pushViewControllerAnimated(screen, false);
        world.drain();
    }
    /// Every animation runs to its end.
    void settle() {
        world.advance(1.0);
        editor->finishAnimations();
    }
    std::vector<std::shared_ptr<ui::UIButton>> tabs() {
        std::vector<std::shared_ptr<ui::UIButton>> out;
        for (int tag = 1; tag <= 5; ++tag)
            if (auto b = editor->footerButton(tag)) out.push_back(b);
        return out;
    }
    void tapTab(int tag) {
        auto b = editor->footerButton(tag);
        ASSERT_TRUE(b) << "no tab " << tag;
        editor->footerButtonTapped(*b);
    }
    /// The preview as one line: the trackpad area's height and state, then each pad's frame.
    std::string preview() {
        auto t = editor->trackpadView();
        std::string out = "trackpad " + fmt(t->frame().size.height) + (t->isHidden() ? " hidden" : " shown") +
                          (t->alpha() == 1 ? "" : " a" + fmt(t->alpha()));
        for (const auto& pad : editor->controlPads()) {
            const auto f = pad->frame();
            out += "; pad " + fmt(f.origin.x) + "," + fmt(f.origin.y) + "," + fmt(f.size.width) + "," +
                   fmt(f.size.height) + (pad->alpha() == 1 ? "" : " a" + fmt(pad->alpha())) +
                   (pad->superview() ? "" : " off");
        }
        return out;
    }
    /// Pads in the editor's view, on screen or fading out.
    std::size_t padsInView() {
        std::size_t n = 0;
        for (const auto& v : editor->view()->subviews())
            if (std::dynamic_pointer_cast<ControlPadView>(v)) ++n;
        return n;
    }
    static std::string fmt(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }

    ScreenWorld world;
    std::shared_ptr<SyncLog> reporter = std::make_shared<SyncLog>();
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<AppProfileEditorViewController> editor;
};

}  // namespace zr::testing
