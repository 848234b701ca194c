// Fixture of the control pad tests: the trackpad screen's world (tests/trackpad) with the
// control pad views installed as the application installs them, helpers that write pad and
// overlay files, copy the bundle's default profiles into the home, and drive holds on the
// virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "profiles/ControlPadView.h"
#include "profiles/ControlPadViewHooks.h"
#include "trackpad/RenderedButtonCache.h"
#include "trackpad/TrackpadScreenTestSupport.h"

namespace zr::testing {

using Lines = std::vector<std::string>;

/// A pad button record.
inline platform::Value padButton(const std::string& text, const std::string& action, const std::string& image = "",
                                 const std::string& actionMac = "") {
    auto d = platform::Value::dictionary({{"text", text}, {"action", action}, {"image", image}});
    if (!actionMac.empty())
        d = platform::Value::dictionary(
            {{"text", text}, {"action", action}, {"image", image}, {"action_mac", actionMac}});
    return d;
}
/// A row of `n` buttons whose actions are "[F1]".."[Fn]" (captions "B1".."Bn").
inline platform::Value padRow(int n, const std::string& image = "") {
    std::vector<platform::Value> row;
    for (int i = 1; i <= n; ++i)
        row.push_back(padButton("B" + std::to_string(i), "[F" + std::to_string(i) + "]", image));
    return platform::Value::array(std::move(row));
}
inline platform::Value overlayTab(int i) {
    return tabRecord("O" + std::to_string(i), "[OVERLAY:Over" + std::to_string(i) + "]");
}

class PadsScreenTest : public TrackpadScreenTest {
protected:
    PadsScreenTest() {
        ControlPadHooks::install(std::make_shared<ControlPadViewHooks>());
        ControlPadView::clearCache();
    }
    ~PadsScreenTest() override {
        settle();
        ControlPadHooks::install(nullptr);
    }

    /// Every caching run and overlay writer started so far has finished.
    void settle() {
        ControlPadView::cachingQueue().waitUntilAllOperationsAreFinished();
        RenderedButtonCache::waitForWriterThreads();
    }
    /// Lets the pads' caching delay pass and their runs finish.
    void cachePads() {
        advance(ControlPadView::kCachingDelay + 0.01);
        settle();
    }

    /// The bundle's default profiles in the home, as the first launch puts them there.
    void installDefaultProfiles() {
        const auto apps = std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Apps";
        std::filesystem::copy(
            apps, documents() / "Apps",
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    /// Writes "<name>.plist" into a profile folder.
    void writeFile(const std::string& profile, const std::string& name, const platform::Value& value) {
        std::filesystem::create_directories(profileFolder(profile));
        ASSERT_TRUE(platform::writePropertyListFile(value, profileFolder(profile) / (name + ".plist")));
    }
    /// A pad file with the boxes given (null: absent).
    void writePad(const std::string& profile, const std::string& name, platform::Value bigBox,
                  platform::Value smallBox = {}) {
        auto d = std::make_shared<platform::MapDictionary>();
        if (!bigBox.isNull()) d->setObjectForKey(bigBox, "bigBox");
        if (!smallBox.isNull()) d->setObjectForKey(smallBox, "smallBox");
        writeFile(profile, name, platform::Value(d));
    }
    /// A profile of `tabs`, made current and shown (twice, so presenters act).
    void showProfile(const std::string& name, std::vector<platform::Value> tabs) {
        writeProfile(name, std::move(tabs));
        setSetting("Profile", platform::Value(name));
        show();
        appearAgain();
    }
    void tapTab(int tag) { screen->footerButtonReleased(*screen->footerButton(tag)); }
    std::shared_ptr<ControlPadView> pad(std::size_t i) {
        return i < screen->controlPads().size() ? std::dynamic_pointer_cast<ControlPadView>(screen->controlPads()[i])
                                                : nullptr;
    }
    /// The pad's button with `tag`.
    static std::shared_ptr<ui::UIButton> buttonOf(const ControlPadView& pad, int tag) {
        for (const auto& v : pad.buttonsView()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::UIButton>(v); b && b->tag() == tag) return b;
        return nullptr;
    }
    template <class R>
    static std::shared_ptr<R> recognizerOf(const ui::UIView& view) {
        for (const auto& r : view.gestureRecognizers())
            if (auto found = std::dynamic_pointer_cast<R>(r)) return found;
        return nullptr;
    }
    /// The calls that reached the computer since `since`, as "time text" with the time from
    /// `since` in hundredths ("0.05 doMacroWithOptionOnProfile [F1] 1 1").
    Lines sent(double since) const {
        Lines out;
        for (const auto& c : services->connection->calls()) {
            if (c.text.rfind("doMacro", 0) != 0) continue;
            char buf[16];
            std::snprintf(buf, sizeof buf, "%.2f ", c.time - since);
            out.push_back(buf + c.text);
        }
        return out;
    }
    double now() const { return clock->nowSeconds(); }
    std::string trackpadState() {
        auto t = screen->trackpadView();
        char buf[64];
        std::snprintf(buf, sizeof buf, "h-%g %s a%g", viewHeight() - t->frame().size.height,
                      t->isHidden() ? "hidden" : "shown", t->alpha());
        return buf;
    }
};

}  // namespace zr::testing
