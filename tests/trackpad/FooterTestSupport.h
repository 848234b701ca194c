// The trackpad screen's touch area under a test: a window with the screen's view (below the
// status bar), the trackpad surface in it with its scroll button shown, and the footer bar at
// the bottom, as the trackpad screen lays them out. Time is virtual; after every slice of it and
// every touch event the fixture waits until every queued send of the three views has run and
// their momentum loops sleep again, so each call carries the virtual time of its step.
#pragma once

#include <algorithm>
#include <numbers>

#include "SurfaceTestSupport.h"
#include "trackpad/CircularScrollingView.h"
#include "trackpad/TabBarView.h"
#include "ui/UIWindow.h"
#include "common/RunawayBound.h"

namespace zr::testing {

/// A footer delegate that writes down what it is told.
class RecordingFooterDelegate : public TabBarViewDelegate {
public:
    void tabBarViewWasHeld(TabBarView& bar, float x) override {
        log.push_back("wasHeld " + std::to_string(static_cast<int>(x)) + (bar.holdJustBegan() ? " began" : ""));
    }
    void tabBarViewIsScrolling(TabBarView&, bool scrolling) override {
        log.push_back(std::string("isScrolling ") + (scrolling ? "1" : "0"));
    }
    std::vector<std::string> log;
};

/// The screen's view: 320 x 460 below the status bar; the footer's top 49 pt above its bottom.
inline constexpr double kScreenTop = 20;
inline constexpr double kScreenHeight = 460;
inline constexpr double kFooterY = kScreenHeight - 49;
/// The footer's dial centre, in the screen view's coordinates.
inline constexpr ui::CGPoint kFooterDialCentre{160, 183};

/// A point at `degrees` (counter-clockwise from the right, as seen on the screen) on a circle of
/// `radius` around `centre`.
inline ui::CGPoint onCircle(ui::CGPoint centre, double radius, double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    return {centre.x + radius * std::cos(a), centre.y - radius * std::sin(a)};
}

class FooterTest : public SurfaceTest {
protected:
    /// The scroll button in the surface's lower right corner, as the trackpad screen's layout
    /// places it.
    static std::shared_ptr<CircularScrollingView> addScrollButton(TrackpadView& surface) {
        const auto b = surface.bounds();
        auto button = CircularScrollingView::fromLayout(ui::CGRectMake(b.size.width - 52, b.size.height - 52, 44, 44));
        button->setAutoresizingMask(ui::UIViewAutoresizingFlexibleLeftMargin | ui::UIViewAutoresizingFlexibleTopMargin);
        surface.addSubview(button);
        surface.setScrollButtonView(button);
        return button;
    }

    FooterTest() {
        window = std::make_shared<ui::UIWindow>(ui::CGRectMake(0, 0, 320, kScreenTop + kScreenHeight));
        screen = ui::UIView::create(ui::CGRectMake(0, kScreenTop, 320, kScreenHeight));
        window->addSubview(screen);
        view->setFrame(ui::CGRectMake(5, 0, kSurfaceWidth, kSurfaceHeight));
        screen->addSubview(view);
        dial = addScrollButton(*view);
        view->setShowScrollButton(true);
        bar = TabBarView::initWithFrame(ui::CGRectMake(0, kFooterY, 320, 96));
        screen->addSubview(bar);
        view->setTabBarView(bar);
        delegate = std::make_shared<RecordingFooterDelegate>();
        bar->setDelegate(delegate);
        connection->clear();
        start = clock->nowSeconds();
    }
    ~FooterTest() override {
        stopDials();
        bar.reset();
        dial.reset();
    }

    /// Waits until the sends of the surface, the dial and the bar have run and every momentum
    /// loop sleeps (real time).
    void settleAll() {
        const auto loops = [&] {
            return view->momentumLoopsRunning() + (dial ? dial->dial().momentumLoopsRunning() : 0) +
                   (bar ? bar->dial().momentumLoopsRunning() : 0);
        };
        const auto drain = [&] {
            view->operationQueue().waitUntilAllOperationsAreFinished();
            if (dial) dial->dial().operationQueue().waitUntilAllOperationsAreFinished();
            if (bar) bar->dial().operationQueue().waitUntilAllOperationsAreFinished();
        };
        for (int i = 0; i < 3; ++i) {
            drain();
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kRunawaySeconds);
            while (clock->sleepingThreads() < static_cast<std::size_t>(loops()) &&
                   std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        drain();
    }

    /// Lets virtual time pass up to `t` (seconds since the test began) in 1 ms slices.
    void runTo(double t) {
        settleAll();
        while (now() < t - 1e-9) {
            platform::RunLoop::main().advance(std::min(0.001, t - now()));
            settleAll();
        }
    }

    /// Plays the steps through the window (points in the window's coordinates).
    void playWindow(const std::vector<TouchStep>& steps) {
        std::size_t i = 0;
        while (i < steps.size()) {
            std::size_t j = i + 1;
            while (j < steps.size() && steps[j].time == steps[i].time) ++j;
            runTo(steps[i].time);
            window->sendTouchSteps(
                std::vector<TouchStep>(steps.begin() + static_cast<long>(i), steps.begin() + static_cast<long>(j)));
            settleAll();
            i = j;
        }
    }

    /// The connection's scroll amounts so far.
    std::vector<double> scrolls() {
        std::vector<double> out;
        for (const auto& c : connection->texts())
            if (c.rfind("scrollMouse 0 ", 0) == 0) out.push_back(std::stod(c.substr(14)));
        return out;
    }

    /// Stops the dials' glides and lets their loops end.
    void stopDials() {
        for (auto* d : {dial ? &dial->dial() : nullptr, bar ? &bar->dial() : nullptr}) {
            if (!d) continue;
            d->setInMomentumScrolling(false);
            for (int i = 0; i < 2000 && d->momentumLoopsRunning() > 0; ++i) {
                platform::RunLoop::main().advance(0.01);
                settleAll();
            }
        }
    }

    std::shared_ptr<ui::UIWindow> window;
    ui::UIViewPtr screen;
    std::shared_ptr<CircularScrollingView> dial;
    std::shared_ptr<TabBarView> bar;
    std::shared_ptr<RecordingFooterDelegate> delegate;
};

}  // namespace zr::testing
