// Fixtures for the controller, table, alert and application tests: the UI
// fixture plus a clean application, device, screen and animation log, and a
// controller that logs its life cycle.
#pragma once

#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "ui/UIApplication.h"
#include "ui/UIViewAnimation.h"
#include "ui/UIViewController.h"
#include "ui/UIWebView.h"

namespace zr::ui::testing {

// Logs "<name> <call>" for each life-cycle call.
class LoggingController : public UIViewController {
public:
    // The log is the fixture's own list, so calls from several controllers, touches and alert
    // callbacks land in one sequence and a test can check their order across objects.
    LoggingController(std::string name, std::shared_ptr<Log> log, std::string nib = {})
        : UIViewController(std::move(nib)), name_(std::move(name)), log_(std::move(log)) {}

    void viewDidLoad() override { add("viewDidLoad"); }
    void viewDidUnload() override { add("viewDidUnload"); }
    void viewWillAppear(bool) override { add("willAppear"); }
    void viewDidAppear(bool) override { add("didAppear"); }
    // isBeingRemoved() is asked during the call itself, so a controller named "a" logs "a
    // willDisappear(removed)" only if it is being removed at that moment.
    void viewWillDisappear(bool) override { add(isBeingRemoved() ? "willDisappear(removed)" : "willDisappear"); }
    void viewDidDisappear(bool) override { add(isBeingRemoved() ? "didDisappear(removed)" : "didDisappear"); }
    // Portrait is accepted whatever the flag says. With allowLandscape false every other
    // orientation is refused, upside-down portrait included.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return allowLandscape || o == UIInterfaceOrientation::Portrait;
    }
    void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation, double) override { add("willRotate"); }
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation) override { add("didRotate"); }
    void applicationWillQuit() override { add("willQuit"); }

    bool allowLandscape = false;

private:
    void add(const std::string& what) { log_->push_back(name_ + " " + what); }
    std::string name_;
    std::shared_ptr<Log> log_;
};

// Application, picker, mail and animation state is static and outlives a test, so it is reset both
// before the body and after it.
class ControllerTest : public UiTest {
protected:
    ControllerTest() {
        UIApplication::resetForTesting();
        UIImagePickerController::resetForTesting();
        MFMailComposeViewController::setCanSendMailForTesting(true);
        UIViewAnimation::clearRecordedAnimations();
    }
    ~ControllerTest() override {
        // This body runs before ~UiTest, which drains the main run loop. Queued work must be gone
        // by then, or the drain would run it.
        window->setRootViewController(nullptr);
        // Completions of this test's animations must not run in the next.
        platform::RunLoop::main().removeAllForTesting();
        UIApplication::resetForTesting();
        UIImagePickerController::resetForTesting();
        MFMailComposeViewController::setCanSendMailForTesting(true);
        UIViewAnimation::clearRecordedAnimations();
    }
    std::shared_ptr<LoggingController> make(const std::string& name, const std::string& nib = {}) {
        return UIViewController::create<LoggingController>(name, log, nib);
    }
    // Empties the shared list in place instead of replacing it, because controllers and recorders
    // hold pointers to that same list.
    Log takeLog() {
        Log out = *log;
        log->clear();
        return out;
    }
};

}  // namespace zr::ui::testing
