// The settings screen's world: the screens' world with a device chosen per test (model, idiom,
// scale, multitasking) and the settings screen pushed as the trackpad screen pushes it, by its
// registered name onto the main navigation controller. The controls are worked as a finger
// works them: a switch is tapped where it shows, a field is focused, typed into and returned.
#pragma once

#include <memory>
#include <string>

#include "ScreensFixture.h"
#include "screens/SettingsViewController.h"
#include "screens/TextFieldCell.h"
#include "ui/DeviceHost.h"
#include "ui/UISwitch.h"
#include "ui/ViewFinder.h"

namespace zr::testing {

class SettingsTest : public ScreensTest {
protected:
    ~SettingsTest() override { ui::UIDevice::currentDevice().setMultitaskingSupported(true); }

    /// The device the next screen is made on.
    void useDevice(const std::string& model, double scale = 1.0, bool multitasking = true) {
        auto host = std::make_shared<ui::HeadlessDeviceHost>();
        host->setIdiom(model.rfind("iPad", 0) == 0 ? ui::UIUserInterfaceIdiom::Pad : ui::UIUserInterfaceIdiom::Phone);
        host->setScreenScale(scale);
        ui::setDeviceHost(host);
        ui::UIDevice::currentDevice().setModel(model);
        ui::UIDevice::currentDevice().setMultitaskingSupported(multitasking);
    }

    /// A new settings screen, pushed onto the main navigation controller, as the trackpad
    /// screen's settings button does.
    std::shared_ptr<SettingsViewController> open() {
        auto screen = std::dynamic_pointer_cast<SettingsViewController>(
            ui::UIViewController::controllerNamed("SettingsViewController"));
        EXPECT_TRUE(screen);
        rootNav->pushViewControllerAnimated(screen, false);
        drain();
        return screen;
    }

    std::shared_ptr<ui::UISwitch> switchBeside(const std::string& caption) {
        auto found = ui::findControlByCaption<ui::UISwitch>(*window, caption, "switch");
        EXPECT_TRUE(found) << found.error;
        return found ? *found : nullptr;
    }
    /// Taps the switch beside `caption`. A row the finder scrolled just into view may lie under
    /// the navigation bar: then it is scrolled to the middle of the table first.
    void tapSwitch(const std::string& caption) {
        auto s = switchBeside(caption);
        if (!s) return;
        if (!reachable(*s)) {
            std::shared_ptr<ui::UITableViewCell> cell;
            for (auto v = s->superview(); v && !cell; v = v->superview())
                cell = std::dynamic_pointer_cast<ui::UITableViewCell>(v);
            auto table = std::dynamic_pointer_cast<ui::UITableView>(cell ? cell->superview() : nullptr);
            if (auto ip = table ? table->indexPathForCell(*cell) : std::nullopt) {
                table->scrollToRowAtIndexPathAtScrollPositionAnimated(*ip, ui::UITableViewScrollPosition::Middle,
                                                                      false);
                table->layoutIfNeeded();
                s = switchBeside(caption);
            }
        }
        ui::tapAtPoint(*window, centre(*s));
        drain();
    }
    ui::CGPoint centre(ui::UIView& view) const {
        const auto frame = view.convertRectToView(view.bounds(), nullptr);
        return {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    }
    bool reachable(ui::UIView& view) const {
        auto hit = window->hitTestWithEvent(centre(view), nullptr);
        return hit && (hit.get() == &view || hit->isDescendantOfView(&view));
    }
    void setSwitch(const std::string& caption, bool on) {
        if (auto s = switchBeside(caption); s && s->isOn() != on) tapSwitch(caption);
    }
    std::shared_ptr<ui::UITextField> fieldBeside(const std::string& caption) {
        auto found = ui::findControlByCaption<ui::UITextField>(*window, caption, "field");
        EXPECT_TRUE(found) << found.error;
        return found ? *found : nullptr;
    }
    /// Replaces the field's text as a user does and presses Return.
    void typeInto(const std::string& caption, const std::string& text) {
        auto f = fieldBeside(caption);
        if (!f) return;
        f->becomeFirstResponder();
        f->replaceRangeWithText({0, f->textLength()}, text);
        f->pressReturn();
        drain();
    }
    std::string tap(const std::string& text) {
        auto why = ui::tapText(*window, text);
        drain();
        return why;
    }
    platform::Value setting(const std::string& key) const { return app->settings()->getValueForSetting(key); }
};

}  // namespace zr::testing
