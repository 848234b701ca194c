// The trackpad surface under a test: a virtual clock, the fake application delegate with its
// recording connection, the surface at the phone's size, and a touch-script player that lets
// virtual time pass in 1 ms slices and waits, after every slice and every touch event, until
// the surface's queued sends have run and its momentum loops sleep again. Every call then
// carries the virtual time of the step that made it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/FakeAppServices.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "trackpad/TrackpadView.h"
#include "ui/TouchScript.h"
#include "common/RunawayBound.h"

namespace zr::testing {

using ui::TouchStep;
using ui::UITouchPhase;

inline TouchStep down(int finger, double x, double y, double t, unsigned tapCount = 0) {
    return {finger, UITouchPhase::Began, {x, y}, t, tapCount};
}
inline TouchStep move(int finger, double x, double y, double t) { return {finger, UITouchPhase::Moved, {x, y}, t, 0}; }
inline TouchStep up(int finger, double x, double y, double t) { return {finger, UITouchPhase::Ended, {x, y}, t, 0}; }
inline TouchStep cancel(int finger, double x, double y, double t) {
    return {finger, UITouchPhase::Cancelled, {x, y}, t, 0};
}

/// Steps that move `fingers` (each from its start point) by (dx, dy) per event, `events`
/// events from `t0` every `dt` seconds.
inline std::vector<TouchStep> moves(std::vector<std::pair<double, double>> starts, double dx, double dy, double t0,
                                    int events, double dt = 0.1) {
    std::vector<TouchStep> out;
    for (int e = 1; e <= events; ++e) {
        for (std::size_t f = 0; f < starts.size(); ++f) {
            out.push_back(move(static_cast<int>(f) + 1, starts[f].first + dx * e, starts[f].second + dy * e,
                               t0 + dt * (e - 1)));
        }
    }
    return out;
}

inline std::vector<TouchStep> operator+(std::vector<TouchStep> a, const std::vector<TouchStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// A portrait surface of the phone's trackpad screen.
inline constexpr double kSurfaceWidth = 310;
inline constexpr double kSurfaceHeight = 380;

/// The size a surface type is tested at; a pad's test support specialises it.
template <class View>
struct SurfaceSize {
    static constexpr double width = kSurfaceWidth, height = kSurfaceHeight;
};

/// What the owning screen does to the surface at a time of a script (it goes away:
/// `clearAllTouches`).
template <class View>
struct SurfaceOwnerStep {
    double time;
    std::function<void(View&)> run;
};
/// A row of a touch-script table: the surface's settings, the script, how long to let
/// time run after it, the calls expected, and what the owner does meanwhile.
template <class View>
struct SurfaceRow {
    using Setup = std::function<void(View&, RecordingConnection&)>;
    SurfaceRow(const char* name, Setup setup, std::vector<TouchStep> script, double until,
               std::vector<std::string> expected)
        : name(name), setup(std::move(setup)), script(std::move(script)), until(until), expected(std::move(expected)) {}
    SurfaceRow(const char* name, Setup setup, std::vector<TouchStep> script, double until,
               std::vector<std::string> expected, std::vector<SurfaceOwnerStep<View>> owner)
        : SurfaceRow(name, std::move(setup), std::move(script), until, std::move(expected)) {
        this->owner = std::move(owner);
    }
    const char* name;
    Setup setup;
    std::vector<TouchStep> script;
    double until;
    std::vector<std::string> expected;
    std::vector<SurfaceOwnerStep<View>> owner;
};

/// The fixture for any GestureEngine surface type with `create(frame)` and `trackpadInit()`.
template <class View>
class SurfaceTestOf : public ::testing::Test {
protected:
    SurfaceTestOf() {
        folder = std::filesystem::temp_directory_path() /
                 ("zr-trackpad-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(folder);
        services = FakeAppServices::install(folder.string());
        connection = services->connection;
        freshSurface();
    }
    ~SurfaceTestOf() override {
        stopMomentum();
        view.reset();
        platform::RunLoop::main().removeAllForTesting();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    /// A new surface as the trackpad screen sets it up by default (buttons shown), a new
    /// connection log, and the test's time starting now.
    void freshSurface() {
        stopMomentum();
        view = View::create(ui::CGRectMake(0, 0, SurfaceSize<View>::width, SurfaceSize<View>::height));
        view->trackpadInit();
        if constexpr (requires(View & v) { v.setShowButtons(true); }) view->setShowButtons(true);
        driver = std::make_unique<ui::TouchDriver>(view);
        connection->clear();
        connection->mac = false;
        connection->zorvoVNC = false;
        start = clock->nowSeconds();
    }

    using OwnerStep = SurfaceOwnerStep<View>;
    using Row = SurfaceRow<View>;
    void runTable(const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            freshSurface();
            if (row.setup) row.setup(*view, *connection);
            auto next = row.script.begin();
            for (const auto& step : row.owner) {
                auto until =
                    std::find_if(next, row.script.end(), [&](const TouchStep& s) { return s.time > step.time; });
                play(std::vector<TouchStep>(next, until));
                next = until;
                advanceTo(step.time);
                step.run(*view);
                settle();
            }
            play(std::vector<TouchStep>(next, row.script.end()));
            advanceTo(row.until);
            EXPECT_EQ(lines(), row.expected) << row.name;
        }
    }

    static int& counter() {
        static int n = 0;
        return n;
    }

    /// Seconds since the test began.
    double now() { return clock->nowSeconds() - start; }

    /// Waits until the surface's sends have run and its momentum loops sleep (real time).
    void settle() {
        for (int i = 0; i < 3; ++i) {
            view->operationQueue().waitUntilAllOperationsAreFinished();
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kRunawaySeconds);
            while (clock->sleepingThreads() < static_cast<std::size_t>(view->momentumLoopsRunning()) &&
                   std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        view->operationQueue().waitUntilAllOperationsAreFinished();
    }

    /// Lets virtual time pass up to `t` (seconds since the test began) in 1 ms slices.
    void advanceTo(double t) {
        settle();
        while (now() < t - 1e-9) {
            platform::RunLoop::main().advance(std::min(0.001, t - now()));
            settle();
        }
    }

    /// Plays the steps (times since the test began); events are steps with equal times.
    void play(const std::vector<TouchStep>& steps) {
        std::size_t i = 0;
        while (i < steps.size()) {
            std::size_t j = i + 1;
            while (j < steps.size() && steps[j].time == steps[i].time) ++j;
            advanceTo(steps[i].time);
            driver->sendTouchSteps(std::vector<TouchStep>(steps.begin() + static_cast<long>(i),
                                                          steps.begin() + static_cast<long>(j)));
            settle();
            i = j;
        }
    }

    /// The calls so far as "<seconds> <call>", "q" before calls that came off the main thread.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto& c : connection->calls()) {
            char t[32];
            std::snprintf(t, sizeof t, "%.4f ", static_cast<double>(std::llround((c.time - start) * 1e4)) / 1e4);
            out.push_back(t + std::string(c.onMainThread ? "" : "q ") + c.text);
        }
        return out;
    }

    /// Stops every momentum loop and lets the loops end.
    void stopMomentum() {
        if (!view) return;
        // A touch-down clears the flags; so does reset. Wake the loops so they see it.
        view->reset();
        for (int i = 0; i < 2000 && view->momentumLoopsRunning() > 0; ++i) {
            platform::RunLoop::main().advance(0.01);
            settle();
        }
    }

    platform::ScopedVirtualClock clock;
    std::filesystem::path folder;
    std::shared_ptr<FakeAppServices> services;
    std::shared_ptr<RecordingConnection> connection;
    std::shared_ptr<View> view;
    std::unique_ptr<ui::TouchDriver> driver;
    double start = 0;
};

using SurfaceTest = SurfaceTestOf<TrackpadView>;

}  // namespace zr::testing
