// What the pad screens' tests share: the one screen world with the profiles' layouts, a device
// that multitasks, a current profile, the sync log, control pad hooks that make a plain row of
// titled buttons (the tests read the row the pad asked for, not the drawn pad view), and a
// plain root screen under which the pad is pushed, as the trackpad screen is below it in the
// application. Each pad's fixture registers its screen and puts its profile's files in place.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/FileChanges.h"
#include "common/ScreenWorld.h"
#include "core/ProfileFiles.h"
#include "profiles/ProfilesLayouts.h"
#include "screens/AppServices.h"
#include "screens/ScreenPresentation.h"
#include "trackpad/ControlPadHooks.h"
#include "ui/UIApplication.h"
#include "ui/UIButton.h"

namespace zr::testing {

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

class PadScreenTest : public ::testing::Test {
public:
    /// The titles of a row's buttons, in order; none without a row.
    static std::vector<std::string> buttonTitles(const std::shared_ptr<ui::UIView>& row) {
        std::vector<std::string> titles;
        if (row)
            for (const auto& v : row->subviews())
                if (auto b = std::dynamic_pointer_cast<ui::UIButton>(v))
                    titles.push_back(b->currentTitle().value_or(""));
        return titles;
    }
    std::vector<std::string> sent() { return services->connection->texts(); }

    ScreenWorld world;
    std::shared_ptr<FakeAppServices>& services = world.services;
    std::shared_ptr<ui::UIWindow>& window = world.window;
    std::shared_ptr<ui::UINavigationController>& nav = world.nav;
    std::shared_ptr<SyncLog> sync = std::make_shared<SyncLog>();
    std::shared_ptr<RowHooks> hooks = std::make_shared<RowHooks>();
    std::shared_ptr<ui::UIViewController> root;

protected:
    explicit PadScreenTest(const std::string& profile) {
        registerProfilesLayouts();
        ui::UIDevice::currentDevice().setMultitaskingSupported(true);
        services->settingsStore->setCurrentProfile(profile);
        setLocalChangeReporter(sync);
        ControlPadHooks::install(hooks);
        root = std::make_shared<ui::UIViewController>();
        world.showRoot(root);
    }
    ~PadScreenTest() override { closeScreens(); }

    /// Closes the screens and takes the hooks and the sync log out; again is harmless. A
    /// fixture whose peers the screens still talk to calls it before they stop.
    void closeScreens() {
        world.closeScreens();
        ControlPadHooks::install(nullptr);
        setLocalChangeReporter({});
    }
};

}  // namespace zr::testing
