#include "Simulator.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "Scenario.h"
#include "SdlWindow.h"
#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "ui/CTCallCenter.h"
#include "ui/UIViewController.h"
#include "ui/UIWindow.h"

namespace zr::sim {

SimulatorHost::SimulatorHost(SimulatorOptions options) : options_(std::move(options)) {}

int SimulatorHost::runMainLoop(ui::UIApplication& app) {
    ZR_DCHECK_MAIN_THREAD();
    if (!options_.scenario.empty()) {
        ScenarioRunner runner(*this, app);
        return runner.runFile(options_.scenario);
    }
    if (options_.window) return runWindow(*this, app);
    return DeviceHost::runMainLoop(app);
}

bool SimulatorHost::openURL(const std::string& url) {
    // The desktop's own opener takes outside links, as the phone's system would; a
    // scenario run only records them.
    HeadlessDeviceHost::openURL(url);
    if (!options_.window) return true;
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child > 0;
}

void SimulatorHost::rotate(ui::UIDeviceOrientation orientation) {
    setOrientation(orientation);
    ui::UIDevice::currentDevice().setOrientation(orientation);
}

void SimulatorHost::shake() {
    if (auto window = ui::UIWindow::keyWindow()) window->shake();
}

void SimulatorHost::enterBackground(ui::UIApplication& app) {
    if (inBackground_) return;
    inBackground_ = true;
    app.simulateEnterBackground();
}

void SimulatorHost::enterForeground(ui::UIApplication& app) {
    if (!inBackground_) return;
    inBackground_ = false;
    app.simulateEnterForeground();
}

void SimulatorHost::memoryWarning(ui::UIApplication& app) { app.simulateMemoryWarning(); }

bool SimulatorHost::callEvent(const std::string& what) {
    const char* state = what == "incoming"    ? ui::kCTCallStateIncoming
                        : what == "dialing"   ? ui::kCTCallStateDialing
                        : what == "connected" ? ui::kCTCallStateConnected
                        : what == "ended"     ? ui::kCTCallStateDisconnected
                                              : nullptr;
    if (!state) return false;
    // A call takes the screen: fingers that are down are cancelled, as on the phone.
    if (what == "incoming" || what == "dialing") {
        if (auto window = ui::UIWindow::keyWindow()) window->cancelAllTouches();
    }
    ui::CTCallCenter::shared().simulateCallEvent(state);
    return true;
}

std::string visibleScreenName() {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return {};
    auto controller = window->rootViewController();
    while (controller) {
        if (auto modal = controller->modalViewController()) {
            controller = modal;
        } else if (auto nav = std::dynamic_pointer_cast<ui::UINavigationController>(controller);
                   nav && nav->topViewController()) {
            controller = nav->topViewController();
        } else {
            break;
        }
    }
    if (!controller) return {};
    const auto& object = *controller;
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(object).name();
    std::free(demangled);
    const auto colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

}  // namespace zr::sim
