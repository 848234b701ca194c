// Shared fixture of the snippet tests: a private app home and pasteboard
// store, a recording system-sound service, a virtual clock at a fixed
// instant, captured QXLog lines, and a fixture writer that publishes a
// settings dictionary on the shared pasteboard as the Quillex application
// would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "common/SnippetSettings.h"
#include "platform/TempDir.h"
#include "snippets/QXBubbleSound.h"
#include "snippets/QXLogging.h"
#include "snippets/QXSnippetsController.h"
#include "ui/AudioServices.h"
#include "ui/NamedPasteboardStore.h"
#include "ui/UIPasteboard.h"

namespace zr::snippets_testing {

// 2026-03-14 15:09:26 UTC, a Saturday.
inline constexpr double kFixedUnix = 1773500966.0;

using zr::testing::GroupSpec;
using zr::testing::settingsWith;
using zr::testing::SnippetSpec;

class SnippetsTest : public ::testing::Test {
protected:
    SnippetsTest() : clock(platform::Date::fromUnix(kFixedUnix)) {
        platform::AppHome::setCurrent(platform::AppHome(home.path() / "home"));
        (void)platform::AppHome::current().create();
        pasteboards = std::make_shared<ui::NamedPasteboardStore>(home.path() / "pasteboards");
        ui::NamedPasteboardStore::setShared(pasteboards);
        previousSound = ui::SystemSoundService::install(sound);
        QXLogging::resetForTesting();
        QXLogging::setSinkForTesting([this](const std::string& line) { logLines.push_back(line); });
        QXSnippetsController::resetSharedForTesting();
        QXSnippet::setGlobalAbbreviationModeIgnoresCase(false);
        ui::UIPasteboard::generalPasteboard()->setItems({});
    }
    ~SnippetsTest() override {
        QXBubbleSound::appWillTerminate();
        QXSnippetsController::resetSharedForTesting();
        QXSnippet::setGlobalAbbreviationModeIgnoresCase(false);
        QXLogging::setSinkForTesting(nullptr);
        ui::SystemSoundService::install(previousSound);
        ui::NamedPasteboardStore::setShared(nullptr);
    }

    // The fixture writer: what the Quillex application publishes.
    void publishText(const std::string& text) {
        ASSERT_TRUE(pasteboards->writeString(kQXSettingsPasteboardName, ui::kUTTypeUTF8PlainText, text));
    }
    void publish(const platform::Value& settings) {
        auto xml = platform::dataFromPropertyList(settings, platform::PropertyListFormat::XML);
        ASSERT_TRUE(xml);
        publishText(std::string(xml->begin(), xml->end()));
    }
    // A snippet made in code, as the model tests build their groups.
    QXSnippetPtr snippet(const std::string& abbreviation, const std::string& text, int mode = 0) {
        auto s = QXSnippet::create();
        s->setAbbreviation(abbreviation);
        s->setPlainText(text);
        s->setSnippetAbbreviationMode(mode);
        return s;
    }
    // The shared store, loaded from what was published.
    std::shared_ptr<QXSnippetsController> loadedStore() {
        auto store = QXSnippetsController::snippetsController();
        store->clearSettings();
        store->load();
        return store;
    }

    zr::testing::TempDir home;
    platform::ScopedVirtualClock clock;
    std::shared_ptr<ui::NamedPasteboardStore> pasteboards;
    std::shared_ptr<ui::RecordingSystemSoundService> sound = std::make_shared<ui::RecordingSystemSoundService>();
    std::shared_ptr<ui::SystemSoundService> previousSound;
    std::vector<std::string> logLines;
};

}  // namespace zr::snippets_testing
