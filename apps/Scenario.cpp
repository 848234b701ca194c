#include "Scenario.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "Simulator.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "ui/UIApplication.h"
#include "ui/UIWindow.h"

namespace zr::sim {

namespace {

constexpr double kDefaultWaitSeconds = 10.0;
// The desktop shows what arrives a moment later than the application sends it.
constexpr double kDesktopGraceSeconds = 3.0;
constexpr double kTouchStepSeconds = 1.0 / 60;
constexpr double kTapSeconds = 0.05;
constexpr double kFingerSpacing = 30.0;

using Clock = std::chrono::steady_clock;

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The rest of the line after the first `count` words.
std::string restAfter(const std::string& line, int count) {
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos) return {};
    }
    pos = line.find_first_not_of(" \t", pos);
    return pos == std::string::npos ? std::string() : line.substr(pos);
}

std::optional<double> number(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<ui::UIHostKey> hostKey(const std::string& name) {
    using K = ui::UIHostKey;
    static const std::map<std::string, K> keys = {
        {"Backspace", K::Backspace},
        {"Return", K::Return},
        {"Enter", K::Return},
        {"Tab", K::Tab},
        {"Escape", K::Escape},
        {"Delete", K::Delete},
        {"Left", K::Left},
        {"Right", K::Right},
        {"Up", K::Up},
        {"Down", K::Down},
        {"Home", K::Home},
        {"End", K::End},
        {"PageUp", K::PageUp},
        {"PageDown", K::PageDown},
        {"F1", K::F1},
        {"F2", K::F2},
        {"F3", K::F3},
        {"F4", K::F4},
        {"F5", K::F5},
        {"F6", K::F6},
        {"F7", K::F7},
        {"F8", K::F8},
        {"F9", K::F9},
        {"F10", K::F10},
        {"F11", K::F11},
        {"F12", K::F12},
    };
    const auto it = keys.find(name);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<RemoteConnection> connection() {
    auto services = AppServices::shared();
    return services ? services->conn() : nullptr;
}

}  // namespace

ScenarioRunner::ScenarioRunner(SimulatorHost& host, ui::UIApplication& app) : host_(host), app_(app) {}

int ScenarioRunner::runFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "scenario: cannot read %s\n", file.c_str());
        return 2;
    }
    return run(in, file.string());
}

int ScenarioRunner::run(std::istream& in, const std::string& name) {
    if (!host_.options().desktopDisplay.empty()) lastPointer_ = desktopPointer(host_.options().desktopDisplay);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::printf("scenario %s:%d: %s\n", name.c_str(), number, line.c_str() + first);
        std::fflush(stdout);
        const std::string failure = perform(line.substr(first));
        if (!failure.empty()) {
            std::fprintf(stderr, "scenario %s:%d: FAILED: %s\n  %s\n", name.c_str(), number, line.c_str() + first,
                         failure.c_str());
            const auto picture = picturePath("failure-line-" + std::to_string(number) + ".png");
            if (host_.savePhonePicture(picture).empty()) {
                std::fprintf(stderr, "  the phone at the failure: %s\n", picture.c_str());
            }
            return 1;
        }
    }
    std::printf("scenario %s: passed\n", name.c_str());
    return 0;
}

std::filesystem::path ScenarioRunner::picturePath(const std::string& name) const {
    std::filesystem::path path(name);
    if (path.is_relative() && !host_.options().pictures.empty()) path = host_.options().pictures / path;
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    return path;
}

void ScenarioRunner::pump(double seconds) {
    auto& loop = platform::RunLoop::main();
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        loop.runUntilDate(platform::Clock::current().now() + platform::nanosFromSeconds(std::min(seconds, 0.01)));
    } while (Clock::now() < deadline);
}

std::string ScenarioRunner::touchDrag(int fingers, double x1, double y1, double x2, double y2, double seconds,
                                      double spreadFrom, double spreadTo) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    if (fingers < 1 || fingers > 5) return "fingers must be 1 to 5";
    const int steps = std::max(1, static_cast<int>(seconds / kTouchStepSeconds));
    const auto place = [&](int finger, double t) {
        const double spread = spreadFrom + (spreadTo - spreadFrom) * t;
        const double offset = (finger - (fingers - 1) / 2.0) * spread;
        return ui::CGPoint{x1 + (x2 - x1) * t + offset, y1 + (y2 - y1) * t};
    };
    const auto event = [&](ui::UITouchPhase phase, double t) {
        std::vector<ui::TouchStep> list;
        for (int f = 0; f < fingers; ++f) list.push_back({f, phase, place(f, t), 0, 0});
        window->sendTouchSteps(list);
    };
    event(ui::UITouchPhase::Began, 0);
    for (int i = 1; i <= steps; ++i) {
        pump(seconds / steps);
        event(ui::UITouchPhase::Moved, static_cast<double>(i) / steps);
    }
    event(ui::UITouchPhase::Ended, 1);
    pump(0);
    return {};
}

std::string ScenarioRunner::condition(const std::string& text, double within) {
    const auto w = words(text);
    if (w.empty()) return "no condition";
    const auto& desktop = host_.options().desktopDisplay;
    std::function<std::string()> check;
    if (w[0] == "screen" && w.size() == 2) {
        check = [&]() -> std::string {
            const auto name = visibleScreenName();
            return name == w[1] ? "" : "the screen is " + (name.empty() ? std::string("none") : name);
        };
    } else if ((w[0] == "connected" || w[0] == "disconnected") && w.size() == 1) {
        const bool want = w[0] == "connected";
        check = [want]() -> std::string {
            auto conn = connection();
            const bool is = conn && conn->isConnected();
            return is == want ? "" : is ? "the application is connected" : "the application is not connected";
        };
    } else if (w.size() >= 2 && w[0] == "desktop" && w[1] == "pointer") {
        if (desktop.empty()) {
            // Another computer than one of ours: nothing to look at there; the line is noted.
            std::printf("  (not checked: no desktop display to look at)\n");
            return {};
        }
        std::optional<DesktopPoint> target;
        double tolerance = 2;
        if (w.size() == 3 && w[2] == "moved") {
        } else if ((w.size() == 4 || w.size() == 5) && number(w[2]) && number(w[3])) {
            target = DesktopPoint{static_cast<int>(*number(w[2])), static_cast<int>(*number(w[3]))};
            if (w.size() == 5) tolerance = number(w[4]).value_or(tolerance);
        } else {
            return "expected: desktop pointer moved | desktop pointer X Y [TOLERANCE]";
        }
        check = [this, &desktop, target, tolerance]() -> std::string {
            const auto now = desktopPointer(desktop);
            if (!now) return "cannot open the desktop's display " + desktop;
            const std::string where = std::to_string(now->x) + "," + std::to_string(now->y);
            if (target) {
                if (std::abs(now->x - target->x) <= tolerance && std::abs(now->y - target->y) <= tolerance) {
                    lastPointer_ = now;
                    return "";
                }
                return "the desktop pointer is at " + where;
            }
            if (now != lastPointer_) {
                lastPointer_ = now;
                return "";
            }
            return "the desktop pointer stayed at " + where;
        };
    } else if (w.size() >= 3 && w[0] == "desktop" && w[1] == "text") {
        const std::string wanted = restAfter(text, 2);
        const auto& log = host_.options().desktopLog;
        if (log.empty()) {
            std::printf("  (not checked: no desktop program log to look at)\n");
            return {};
        }
        check = [wanted, &log]() -> std::string {
            auto content = platform::readFile(log);
            const std::string s = content.ok() ? std::string(content->begin(), content->end()) : std::string();
            return s.find(wanted) != std::string::npos ? "" : "the desktop program has not received \"" + wanted + "\"";
        };
    } else {
        return "unknown condition \"" + text + "\"";
    }
    const bool isDesktop = w[0] == "desktop";
    if (within < 0) within = isDesktop ? kDesktopGraceSeconds : 0;
    const auto deadline = Clock::now() + std::chrono::duration<double>(within);
    for (;;) {
        const std::string failure = check();
        if (failure.empty() || Clock::now() >= deadline) return failure;
        pump(0.02);
    }
}

std::string ScenarioRunner::perform(const std::string& line) {
    const auto w = words(line);
    const std::string& verb = w[0];
    const auto args = [&](std::size_t count) { return w.size() == count + 1; };
    const auto num = [&](std::size_t i) { return i < w.size() ? number(w[i]) : std::nullopt; };

    if (verb == "launch") {
        return ui::UIWindow::keyWindow() ? "" : "the application did not launch (no window)";
    }
    if (verb == "tap" && args(2) && num(1) && num(2))
        return touchDrag(1, *num(1), *num(2), *num(1), *num(2), kTapSeconds, 0, 0);
    if (verb == "drag" && args(6) && num(1) && num(2) && num(3) && num(4) && num(5) && num(6)) {
        return touchDrag(static_cast<int>(*num(1)), *num(2), *num(3), *num(4), *num(5), *num(6), kFingerSpacing,
                         kFingerSpacing);
    }
    if (verb == "pinch" && args(5) && num(1) && num(2) && num(3) && num(4) && num(5)) {
        return touchDrag(2, *num(1), *num(2), *num(1), *num(2), *num(5), *num(3), *num(4));
    }
    if (verb == "type" && w.size() >= 2) {
        auto window = ui::UIWindow::keyWindow();
        if (!window) return "no window";
        window->deliverText(restAfter(line, 1));
        pump(0);
        return {};
    }
    if (verb == "key" && args(1)) {
        auto key = hostKey(w[1]);
        if (!key) return "unknown key \"" + w[1] + "\"";
        auto window = ui::UIWindow::keyWindow();
        if (!window) return "no window";
        window->deliverKey({*key, 0});
        pump(0);
        return {};
    }
    if (verb == "wait" && args(1) && num(1) && *num(1) >= 0) {
        pump(*num(1));
        return {};
    }
    if (verb == "wait-until" && w.size() >= 2) {
        std::string text = restAfter(line, 1);
        double within = kDefaultWaitSeconds;
        if (w.size() >= 4 && w[w.size() - 2] == "within" && num(w.size() - 1)) {
            within = *num(w.size() - 1);
            text = text.substr(0, text.rfind("within"));
        }
        return condition(text, within);
    }
    if (verb == "expect" && w.size() >= 2) return condition(restAfter(line, 1), -1);
    if (verb == "screenshot" && args(2) && w[1] == "phone") {
        const auto path = picturePath(w[2]);
        const auto failure = host_.savePhonePicture(path);
        if (failure.empty()) std::printf("  phone picture: %s\n", path.c_str());
        return failure;
    }
    if (verb == "screenshot" && args(2) && w[1] == "desktop") {
        if (host_.options().desktopDisplay.empty()) {
            std::printf("  (no picture: no desktop display to look at)\n");
            return {};
        }
        const auto path = picturePath(w[2]);
        const auto failure = saveDesktopPicture(host_.options().desktopDisplay, path);
        if (failure.empty()) std::printf("  desktop picture: %s\n", path.c_str());
        return failure;
    }
    if (verb == "rotate" && args(1)) {
        using O = ui::UIDeviceOrientation;
        static const std::map<std::string, O> turns = {{"portrait", O::Portrait},
                                                       {"upside-down", O::PortraitUpsideDown},
                                                       {"left", O::LandscapeLeft},
                                                       {"right", O::LandscapeRight}};
        const auto it = turns.find(w[1]);
        if (it == turns.end()) return "rotate left, right, portrait or upside-down";
        host_.rotate(it->second);
        pump(0);
        return {};
    }
    if (verb == "shake" && args(0)) return host_.shake(), pump(0), std::string();
    if (verb == "background" && args(0)) return host_.enterBackground(app_), pump(0), std::string();
    if (verb == "foreground" && args(0)) return host_.enterForeground(app_), pump(0), std::string();
    if (verb == "memory-warning" && args(0)) return host_.memoryWarning(app_), pump(0), std::string();
    if (verb == "call" && args(1)) {
        if (!host_.callEvent(w[1])) return "call incoming, dialing, connected or ended";
        pump(0);
        return {};
    }
    return "not an action (or wrong arguments): \"" + line + "\"";
}

}  // namespace zr::sim
