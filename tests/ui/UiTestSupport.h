// Shared fixtures for the UI tests: a virtual clock, a window, and views
// that record the touches they receive.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/UITouch.h"
#include "ui/UIWindow.h"

namespace zr::ui {
// Readable failure messages.
inline void PrintTo(const CGPoint& p, std::ostream* os) { *os << NSStringFromCGPoint(p); }
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of the types they print. Elsewhere a failed comparison would not use them.
inline void PrintTo(const CGSize& s, std::ostream* os) { *os << NSStringFromCGSize(s); }
inline void PrintTo(const CGRect& r, std::ostream* os) { *os << NSStringFromCGRect(r); }
}  // namespace zr::ui

namespace zr::ui::testing {

using Log = std::vector<std::string>;

// Logs "<name> <phase> <n>@(x,y)..." with locations in its own coordinates.
class RecordingView : public UIView {
public:
    RecordingView(std::string name, CGRect frame, std::shared_ptr<Log> log)
        : UIView(frame), name_(std::move(name)), log_(std::move(log)) {}

    void touchesBeganWithEvent(const UITouchSet& t, UIEvent* e) override { record("began", t, e); }
    void touchesMovedWithEvent(const UITouchSet& t, UIEvent* e) override { record("moved", t, e); }
    void touchesEndedWithEvent(const UITouchSet& t, UIEvent* e) override { record("ended", t, e); }
    void touchesCancelledWithEvent(const UITouchSet& t, UIEvent* e) override { record("cancelled", t, e); }
    void motionBeganWithEvent(UIEventSubtype, UIEvent*) override { log_->push_back(name_ + " motionBegan"); }
    void motionEndedWithEvent(UIEventSubtype, UIEvent*) override { log_->push_back(name_ + " motionEnded"); }
    // Motion events go to the first responder, and a plain view refuses that role, so the recorder
    // has to accept it.
    bool canBecomeFirstResponder() const override { return true; }

    // One entry per touch call, at the same index as in allTouchCounts. Motion calls add to the
    // log only.
    std::vector<UITouchSet> calls;
    std::vector<std::size_t> allTouchCounts;

private:
    // One touch at (5,5) on a view named "behind" gives "behind began 1 (5,5)". Positions become
    // text during the call, so later movement of the touch does not alter the line.
    void record(const char* phase, const UITouchSet& touches, UIEvent* e) {
        std::ostringstream out;
        out << name_ << " " << phase << " " << touches.size();
        for (const auto& t : touches) {
            CGPoint p = t->locationInView(this);
            out << " (" << p.x << "," << p.y << ")";
        }
        log_->push_back(out.str());
        calls.push_back(touches);
        // Counts the touches of the whole event, which can exceed those delivered to this view. A
        // null event counts as 0.
        allTouchCounts.push_back(e ? e->allTouches().size() : 0);
    }
    std::string name_;
    std::shared_ptr<Log> log_;
};

class UiTest : public ::testing::Test {
protected:
    UiTest() {
        // Both settings are static, so a value changed by an earlier test would still hold here
        // without this.
        UIWindow::touchSettings() = {};
        UIWindow::keyboardSettings() = {};
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    ~UiTest() override {
        // Members are destroyed after this body, so the work left in the run loop still finds the
        // window alive and the virtual clock in place.
        window->cancelAllTouches();
        platform::RunLoop::main().drain();
    }

    // Without a parent the view goes straight into the window. The cast gives both arms of the
    // conditional the same type.
    std::shared_ptr<RecordingView> addRecorder(const std::string& name, CGRect frame,
                                               const std::shared_ptr<UIView>& parent = nullptr) {
        auto v = std::make_shared<RecordingView>(name, frame, log);
        (parent ? parent : std::static_pointer_cast<UIView>(window))->addSubview(v);
        return v;
    }
    void advance(double seconds) { platform::RunLoop::main().advance(seconds); }

    // Declared first, so it is made before the window and destroyed after it.
    platform::ScopedVirtualClock clock;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<UIWindow> window;
};

// The values follow the field order of TouchStep. The finger number links the steps of one touch:
// down(1, 5, 5) and up(1, 5, 5, 0.1) make a tap lasting a tenth of a second.
inline TouchStep down(int finger, CGFloat x, CGFloat y, double t = 0, unsigned tapCount = 0) {
    return {finger, UITouchPhase::Began, {x, y}, t, tapCount};
}
inline TouchStep move(int finger, CGFloat x, CGFloat y, double t = 0) {
    return {finger, UITouchPhase::Moved, {x, y}, t, 0};
}
inline TouchStep up(int finger, CGFloat x, CGFloat y, double t = 0) {
    return {finger, UITouchPhase::Ended, {x, y}, t, 0};
}

}  // namespace zr::ui::testing
