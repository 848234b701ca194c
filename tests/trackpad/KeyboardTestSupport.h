// Fixture of the keyboard screen tests: the shared screen world (virtual clock, private app home,
// the fake application delegate with its recording connection, a window) with a navigation
// controller, private pasteboards and a recording sound service, and the keyboard screen made
// from its registered name and pushed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ScreenWorld.h"
#include "common/SnippetSettings.h"
#include "platform/PropertyList.h"
#include "snippets/QXBubbleSound.h"
#include "snippets/QXSnippetsController.h"
#include "trackpad/KeyboardViewController.h"
#include "trackpad/TrackpadLayouts.h"
#include "ui/AudioServices.h"
#include "ui/NamedPasteboardStore.h"

namespace zr::testing {

/// An emoji outside the basic plane: two UTF-16 units in the field, one character to the peer.
inline const std::string kGrin = "\xF0\x9F\x98\x80";

/// The recorded calls in short form: "chars a", "keys c", "key TAB", "press CTRL", "release CTRL".
inline std::vector<std::string> shortForm(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    auto strip = [](const std::string& s, const std::string& head,
                    const std::string& tail) -> std::optional<std::string> {
        if (s.rfind(head, 0) != 0 || s.size() < head.size() + tail.size() ||
            s.compare(s.size() - tail.size(), tail.size(), tail) != 0) {
            return std::nullopt;
        }
        return s.substr(head.size(), s.size() - head.size() - tail.size());
    };
    for (const auto& t : texts) {
        if (auto v = strip(t, "doCharactersOnProfileWithOption ", " 0 0"))
            out.push_back("chars " + *v);
        else if (auto v = strip(t, "doKeysOnProfileWithOption ", " 0 0"))
            out.push_back("keys " + *v);
        else if (auto v = strip(t, "doKeyOnProfile ", " 0"))
            out.push_back("key " + *v);
        else if (auto v = strip(t, "pressKeyOnProfile ", " 0"))
            out.push_back("press " + *v);
        else if (auto v = strip(t, "releaseKeyOnProfile ", " 0"))
            out.push_back("release " + *v);
        else
            out.push_back(t);
    }
    return out;
}

class KeyboardTest : public ::testing::Test {
protected:
    using Lines = std::vector<std::string>;

    KeyboardTest() {
        pasteboards = std::make_shared<ui::NamedPasteboardStore>(home.path() / "pasteboards");
        ui::NamedPasteboardStore::setShared(pasteboards);
        QXSnippetsController::resetSharedForTesting();
        previousSound = ui::SystemSoundService::install(sound);
        registerTrackpadLayouts();
        root = ui::UIViewController::create<ui::UIViewController>();
        world.showRoot(root);
    }
    ~KeyboardTest() override {
        // The keyboard screen leaves (and saves) while its pasteboards and sounds are still there.
        world.closeScreens();
        ui::NamedPasteboardStore::setShared(nullptr);
        QXBubbleSound::appWillTerminate();
        QXSnippetsController::resetSharedForTesting();
        ui::SystemSoundService::install(previousSound);
    }

    /// The screen as the delegate makes it, pushed on the navigation controller.
    void show() {
        if (!keyboard) {
            keyboard = std::dynamic_pointer_cast<KeyboardViewController>(
                ui::UIViewController::controllerNamed("KeyboardViewController"));
            ASSERT_TRUE(keyboard);
        }
        ASSERT_TRUE(nav->pushViewControllerAnimated(keyboard, false));
        field = keyboard->outlets().textField;
        services->connection->clear();
    }
    void setSetting(const char* key, platform::Value v) {
        services->settingsStore->setValueForSetting(std::move(v), key);
    }
    platform::Value setting(const char* key) { return services->settingsStore->getValueForSetting(key); }

    /// What reached the connection since the last call, in short form.
    Lines sent() {
        auto out = shortForm(services->connection->texts());
        services->connection->clear();
        return out;
    }
    void advance(double seconds) { world.advance(seconds); }
    std::filesystem::path historyFile() const { return world.documents() / "keyboard_history.plist"; }
    /// Publishes the snippet settings as the snippet app would: one group with "btw", which
    /// expands to "by the way" as soon as it is typed.
    void publishSnippets() {
        const auto settings = settingsWith({{"G", {{"btw", "by the way", 2}}}});
        auto xml = platform::dataFromPropertyList(settings, platform::PropertyListFormat::XML);
        ASSERT_TRUE(xml);
        ASSERT_TRUE(pasteboards->writeString(kQXSettingsPasteboardName, ui::kUTTypeUTF8PlainText,
                                             std::string(xml->begin(), xml->end())));
    }
    std::shared_ptr<ui::UIButton> pageButton(const std::shared_ptr<ui::UIView>& page, long tag) {
        for (const auto& v : page->subviews())
            if (v->tag() == tag) return std::dynamic_pointer_cast<ui::UIButton>(v);
        return nullptr;
    }

    ScreenWorld world;
    platform::ScopedVirtualClock& clock = *world.clock;
    /// The temporary folder that holds the app's home and the pasteboards.
    TempDir& home = world.folder;
    std::shared_ptr<ui::NamedPasteboardStore> pasteboards;
    std::shared_ptr<ui::RecordingSystemSoundService> sound = std::make_shared<ui::RecordingSystemSoundService>();
    std::shared_ptr<ui::SystemSoundService> previousSound;
    std::shared_ptr<FakeAppServices>& services = world.services;
    std::shared_ptr<ui::UIWindow>& window = world.window;
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<ui::UINavigationController>& nav = world.nav;
    std::shared_ptr<KeyboardViewController> keyboard;
    std::shared_ptr<ui::UITextField> field;
};

}  // namespace zr::testing
