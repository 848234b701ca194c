// The scenario language's actions: touches (by point or by text), typing, controls by their
// captions, the stand-ins' other side, device events.
#include <cstdio>
#include <map>

#include "Scenario.h"
#include "ScenarioLine.h"
#include "Simulator.h"
#include "ui/UIAlertView.h"
#include "ui/UISlider.h"
#include "ui/UISwitch.h"
#include "ui/UITextField.h"
#include "ui/UIViewController.h"
#include "ui/UIWebView.h"
#include "ui/UIWindow.h"
#include "ui/ViewFinder.h"

namespace zr::sim {

namespace {

constexpr double kTouchStepSeconds = 1.0 / 60;
constexpr double kTapSeconds = 0.05;
// Between the taps of a double tap: well inside the platform's double-tap interval.
constexpr double kDoubleTapGapSeconds = 0.1;
constexpr double kFingerSpacing = 30.0;
// A swipe: far and fast enough for a swipe recogniser (50 points within 0.5 s).
constexpr double kSwipeDistance = 100.0;
constexpr double kSwipeSeconds = 0.15;
// A finger that drags one view to another, unless the line says how long.
constexpr double kDragSeconds = 1.0;

// The frontmost shown web view under `view` (the last one drawn).
std::shared_ptr<ui::UIWebView> shownWebView(const std::shared_ptr<ui::UIView>& view) {
    // A hidden or nearly transparent view hides what is in it, so the whole branch is passed over.
    if (!view || view->isHidden() || view->alpha() < 0.01) return nullptr;
    const auto subviews = view->subviews();
    // Later subviews are drawn over earlier ones, so the search runs from the back of the list.
    // Children come before the view itself, which is the answer only when nothing inside it was.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto found = shownWebView(*it)) return found;
    }
    return std::dynamic_pointer_cast<ui::UIWebView>(view);
}

std::string screenName(const ui::UIWindow& window) {
    const auto name = ui::controllerClassName(ui::visibleViewController(window).get());
    return name.empty() ? "none" : name;
}

}  // namespace

// Moves one to five fingers in a row along a straight line from X1 Y1 to X2 Y2 while the gap
// between neighbours goes from spreadFrom to spreadTo. One routine thus serves drags (equal gaps),
// swipes (one finger, short time) and pinches (same point, changing gap). Points are given on the
// screen and turned into window coordinates for each event, after the fingers have been placed.
std::string ScenarioRunner::touchDrag(int fingers, double x1, double y1, double x2, double y2, double seconds,
                                      double spreadFrom, double spreadTo, double hold) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    if (fingers < 1 || fingers > 5) return "fingers must be 1 to 5";
    // At least one step, so a drag of 0 seconds still sends a move to the end point before the
    // lift. 0.51 s gives 30.6, cut to 30.
    const int steps = std::max(1, static_cast<int>(seconds / kTouchStepSeconds));
    const auto place = [&](int finger, double t) {
        const double spread = spreadFrom + (spreadTo - spreadFrom) * t;
        // The row is centred on the moving point: three fingers 30 apart sit at -30, 0 and 30; two
        // that go from 40 to 120 apart start at -20 and 20 and end at -60 and 60.
        const double offset = (finger - (fingers - 1) / 2.0) * spread;
        return ui::CGPoint{x1 + (x2 - x1) * t + offset, y1 + (y2 - y1) * t};
    };
    const auto event = [&](ui::UITouchPhase phase, double t, double moment) {
        std::vector<ui::TouchStep> list;
        // All fingers travel in one list per event, so they go down, move and lift together; f
        // tells them apart.
        for (int f = 0; f < fingers; ++f) list.push_back({f, phase, window->convertPointFromScreen(place(f, t)), 0, 0});
        window->sendTouchStepsAt(list, moment);
    };
    event(ui::UITouchPhase::Began, 0, fingersDown());
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        // Timed by the offset from the first touch. The last step has t = 1, so the fingers are at
        // the end point before any rest begins.
        event(ui::UITouchPhase::Moved, t, fingersAt(seconds * t));
    }
    // Resting at the end before the lift: no moves, as a finger held still sends none.
    event(ui::UITouchPhase::Ended, 1, fingersAt(seconds + hold));
    pump(0);
    return {};
}

std::string ScenarioRunner::touchHold(ui::CGPoint point, double seconds) { return touchTaps(point, 1, seconds); }

// Sends the taps as Began and Ended pairs at a point in window coordinates, timed from the first
// touch. A long hold is the same with one tap and a longer rest.
std::string ScenarioRunner::touchTaps(ui::CGPoint point, int taps, double holdSeconds) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    // The taps of a double tap are one gesture: the second comes down as long after the first
    // lifted as the line means, however busy the machine.
    const double start = fingersDown();
    for (int i = 0; i < taps; ++i) {
        // With a rest of 0.05 s the second tap comes down at 0.15 s and lifts at 0.2 s.
        const double down = i * (holdSeconds + kDoubleTapGapSeconds);
        window->sendTouchStepsAt({{0, ui::UITouchPhase::Began, point, 0, 0}}, i == 0 ? start : fingersAt(down));
        // No moves while the finger rests: a move would end a long press before it is one.
        window->sendTouchStepsAt({{0, ui::UITouchPhase::Ended, point, 0, 0}}, fingersAt(down + holdSeconds));
    }
    pump(0);
    return {};
}

std::string ScenarioRunner::tapText(const std::string& text, int taps, double holdSeconds) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    const auto found = ui::findText(*window, text);
    if (!found) return found.error;
    // tapPoint() is in window coordinates, which touchTaps() takes as they are; the drags below
    // convert it to the screen first.
    return touchTaps(found->tapPoint(), taps, holdSeconds);
}

std::string ScenarioRunner::swipeText(const std::string& text, bool left) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    const auto found = ui::findText(*window, text);
    if (!found) return found.error;
    // Along the text's middle line, through it, as touchDrag takes points: on the screen.
    const auto from = window->convertRectToScreen(ui::CGRectMake(found->tapPoint().x, found->tapPoint().y, 0, 0)).origin;
    // Left starts half the way to the right of the text and ends as far to its left: about x = 200
    // the finger goes from 250 to 150. Right swaps the signs.
    const double half = kSwipeDistance / 2 * (left ? 1 : -1);
    return touchDrag(1, from.x + half, from.y, from.x - half, from.y, kSwipeSeconds, 0, 0);
}

std::string ScenarioRunner::dragText(const std::string& text, const std::string& other, double seconds, double hold) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    // OTHER first: finding TEXT afterwards keeps TEXT where the finger goes down.
    const auto target = ui::findText(*window, other);
    if (!target) return target.error;
    const auto& view = target->view;
    // The middle of the whole view, not its tap point, is taken to the window and then to the
    // screen, where touchDrag() expects it.
    const auto centre = view->convertRectToView(view->bounds(), nullptr);
    const auto to =
        window->convertRectToScreen(ui::CGRectMake(ui::CGRectGetMidX(centre), ui::CGRectGetMidY(centre), 0, 0)).origin;
    return dragTextToPoint(text, to, seconds, hold);
}

std::string ScenarioRunner::dragTextToPoint(const std::string& text, ui::CGPoint to, double seconds, double hold) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    const auto found = ui::findText(*window, text);
    if (!found) return found.error;
    const auto a = window->convertRectToScreen(ui::CGRectMake(found->tapPoint().x, found->tapPoint().y, 0, 0)).origin;
    return touchDrag(1, a.x, a.y, to.x, to.y, seconds, 0, 0, hold);
}

std::string ScenarioRunner::tapAlertButton(const std::string& title) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    // The failure is kept while the loop runs once, so a button that was pressed has its effect
    // before the next line.
    const auto failure = ui::tapPanelButton(*window, title);
    pump(0);
    return failure;
}

std::string ScenarioRunner::typeInto(const std::string& label, const std::string& text) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    const auto field = ui::findControlByCaption<ui::UITextField>(*window, label, "text field");
    if (!field) return field.error;
    const auto& f = *field;
    // A field that already has the keyboard is not tapped. Otherwise the tap's success is judged
    // by the field taking the keyboard, not by what touchHold() returns.
    if (!f->isFirstResponder()) {
        const auto frame = f->convertRectToView(f->bounds(), nullptr);
        touchHold({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2}, kTapSeconds);
        if (!f->isFirstResponder()) return "the text field beside \"" + label + "\" did not take the keyboard";
    }
    // What the field held goes as a person removes it: all of it selected, then Backspace.
    f->setSelectedRange({0, f->textLength()});
    // Key and text go through the window as typing does, and an already empty field gets no
    // Backspace. With an empty text the field is just cleared.
    if (f->textLength() > 0) window->deliverKey({ui::UIHostKey::Backspace, 0});
    if (!text.empty()) window->deliverText(text);
    pump(0);
    return {};
}

std::string ScenarioRunner::setSwitch(const std::string& label, bool on) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    const auto found = ui::findControlByCaption<ui::UISwitch>(*window, label, "switch");
    if (!found) return found.error;
    const auto& s = *found;
    // Checked before isEnabled(), so a disabled switch that already stands as asked holds. A tap
    // here would turn it the wrong way.
    if (s->isOn() == on) return {};
    if (!s->isEnabled()) return "the switch beside \"" + label + "\" is disabled";
    const auto frame = s->convertRectToView(s->bounds(), nullptr);
    touchHold({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2}, kTapSeconds);
    // touchHold() has run the loop after the lift, so the switch has had its chance to turn; its
    // state decides, not the tap.
    if (s->isOn() != on) return "the switch beside \"" + label + "\" did not turn " + (on ? "on" : "off");
    return {};
}

std::string ScenarioRunner::setSlider(const std::string& label, double value) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    const auto found = ui::findControlByCaption<ui::UISlider>(*window, label, "slider");
    if (!found) return found.error;
    const auto& s = *found;
    if (value < s->minimumValue() || value > s->maximumValue()) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", s->minimumValue(), s->maximumValue());
        return "the slider beside \"" + label + "\" goes from " + range;
    }
    if (!s->isEnabled()) return "the slider beside \"" + label + "\" is disabled";
    s->simulateDragToValue(static_cast<float>(value));
    pump(0);
    return {};
}

std::string ScenarioRunner::pickPicture(const std::string& file) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    // The picker must be the visible controller itself; one that lies under another screen does
    // not count.
    auto picker = std::dynamic_pointer_cast<ui::UIImagePickerController>(ui::visibleViewController(*window));
    if (!picker) return "no image picker shows (the screen is " + screenName(*window) + ")";
    std::filesystem::path path(file);
    // folder_ is set by runFile(), so relative names are looked up beside the scenario, not in the
    // working directory.
    if (path.is_relative()) path = folder_ / path;
    auto image = ui::UIImage::loadFile(path.string());
    if (!image.ok()) return "cannot read the picture " + path.string();
    picker->simulatePickImage(*image);
    pump(0);
    return {};
}

std::string ScenarioRunner::web(const ScenarioLine& line) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    auto view = shownWebView(window);
    if (!view) return "no web view shows (the screen is " + screenName(*window) + ")";
    if (line[1] == "finished") {
        // The page comes from a server: its load ends when it ends, within a bound.
        for (double waited = 0; view->isLoading() && waited < kArrivalSeconds; waited += 0.05) pump(0.05);
        // Tells the two ends of the loop apart: loaded, or the 30 s used up in waits of 0.05 s of
        // the scenario's time.
        if (view->isLoading()) return "the web view is still loading " + view->request()->url;
    } else {
        platform::URLRequest request;
        request.url = line[2];
        view->followLink(request);
    }
    pump(0);
    return {};
}

// Matches the line against one shape after another, by verb, word count and quoting; the first
// that fits plays it and returns. A line that fits none, such as a known verb with wrong
// arguments, falls through to the message at the end. A new form must therefore stand before any
// looser one that would take it.
std::string ScenarioRunner::act(const ScenarioLine& line) {
    const std::string& verb = line[0];
    const auto args = [&](std::size_t count) { return line.size() == count + 1; };
    // A word that is no number counts as 0, so the shapes below test number() or numbersFrom()
    // before they rely on it.
    const auto num = [&](std::size_t i) { return line.number(i).value_or(0); };
    // X Y of a line are on the screen; a touch goes to the window in its own coordinates.
    const auto point = [&](std::size_t i) {
        const ui::CGPoint onScreen{num(i), num(i + 1)};
        auto window = ui::UIWindow::keyWindow();
        // With no window the point stays unconverted; the touch it is meant for then answers "no
        // window".
        return window ? window->convertPointFromScreen(onScreen) : onScreen;
    };
    const auto quoted = [&](std::size_t i) { return line.quoted(i); };

    if ((verb == "tap" || verb == "double-tap") && args(2) && line.numbersFrom(1))
        return touchTaps(point(1), verb == "tap" ? 1 : 2, kTapSeconds);
    // The quotes decide: a quoted "12" is a text to find, not half a point.
    if ((verb == "tap" || verb == "double-tap") && args(1) && quoted(1))
        return tapText(line[1], verb == "tap" ? 1 : 2, kTapSeconds);
    if (verb == "tap" && args(2) && line[1] == "alert" && quoted(2)) return tapAlertButton(line[2]);
    if (verb == "hold" && args(3) && line.numbersFrom(1) && num(3) >= 0) return touchHold(point(1), num(3));
    if (verb == "hold" && args(2) && quoted(1) && line.number(2) && num(2) >= 0) return tapText(line[1], 1, num(2));
    if (verb == "drag" && args(6) && line.numbersFrom(1)) {
        return touchDrag(static_cast<int>(num(1)), num(2), num(3), num(4), num(5), num(6), kFingerSpacing,
                         kFingerSpacing);
    }
    if (verb == "swipe" && args(2) && (line[1] == "left" || line[1] == "right") && quoted(2))
        return swipeText(line[2], line[1] == "left");
    if (verb == "drag" && line.size() >= 4 && quoted(1) && line[2] == "to") {
        // To a text or to a point, then: [SECONDS] [hold SECONDS].
        const bool toPoint = !quoted(3) && line.size() >= 5 && line.number(3) && line.number(4);
        // i is the first word behind the target. In drag "A" to 10 20 2 hold 3 it starts at 5, the
        // seconds 2 move it to 6, and "hold" there needs exactly one number after it: 6 + 2 = 8
        // words.
        std::size_t i = toPoint ? 5 : 4;
        double seconds = kDragSeconds, hold = 0;
        if (i < line.size() && line[i] != "hold") {
            if (!line.number(i) || num(i) <= 0) return "drag: the seconds must be a number above 0";
            seconds = num(i++);
        }
        if (i < line.size()) {
            if (line[i] != "hold" || i + 2 != line.size() || !line.number(i + 1) || num(i + 1) < 0)
                return "drag: after the seconds only \"hold SECONDS\"";
            hold = num(i + 1);
        }
        if (toPoint) return dragTextToPoint(line[1], {num(3), num(4)}, seconds, hold);
        if (!quoted(3)) return "drag \"TEXT\" to \"OTHER\" or to X Y";
        return dragText(line[1], line[3], seconds, hold);
    }
    if (verb == "swipe" && (args(1) || (args(3) && line.numbersFrom(2)))) {
        static const std::map<std::string, ui::CGPoint> directions = {
            {"left", {-1, 0}}, {"right", {1, 0}}, {"up", {0, -1}}, {"down", {0, 1}}};
        const auto direction = directions.find(line[1]);
        auto window = ui::UIWindow::keyWindow();
        if (direction == directions.end()) return "swipe left, right, up or down";
        if (!window) return "no window";
        // On the screen, as touchDrag takes it.
        const auto screen = window->bounds().size;
        const auto from = args(3) ? ui::CGPoint{num(2), num(3)} : ui::CGPoint{screen.width / 2, screen.height / 2};
        const auto by = direction->second;
        // y grows downwards, so a swipe up from 160, 240 ends at 160, 140.
        return touchDrag(1, from.x, from.y, from.x + by.x * kSwipeDistance, from.y + by.y * kSwipeDistance,
                         kSwipeSeconds, 0, 0);
    }
    if (verb == "pinch" && args(5) && line.numbersFrom(1)) {
        return touchDrag(2, num(1), num(2), num(1), num(2), num(5), num(3), num(4));
    }
    // Must stand before the plain type, which would enter the words themselves. An unquoted label
    // goes there: type into the box enters "into the box".
    if (verb == "type" && line[1] == "into" && quoted(2) && line.size() >= 3)
        return typeInto(line[2], line.restAfter(3));
    if (verb == "type" && line.size() >= 2) {
        auto window = ui::UIWindow::keyWindow();
        if (!window) return "no window";
        window->deliverText(line.restAfter(1));
        pump(0);
        return {};
    }
    if (verb == "key" && args(1)) {
        auto key = scenarioKey(line[1]);
        if (!key) return "unknown key \"" + line[1] + "\"";
        auto window = ui::UIWindow::keyWindow();
        if (!window) return "no window";
        window->deliverKey({*key, 0});
        pump(0);
        return {};
    }
    if (verb == "set" && args(3) && line[1] == "switch" && quoted(2) && (line[3] == "on" || line[3] == "off"))
        return setSwitch(line[2], line[3] == "on");
    if (verb == "set" && args(3) && line[1] == "slider" && quoted(2) && line.number(3))
        return setSlider(line[2], num(3));
    // A single quoted name loses its quotes; otherwise the rest of the line is the name, blanks
    // and all.
    if (verb == "pick" && line[1] == "picture" && line.size() >= 3)
        return pickPicture(quoted(2) && args(2) ? line[2] : line.restAfter(2));
    if (verb == "web" && ((args(1) && line[1] == "finished") || (args(2) && line[1] == "link"))) return web(line);
    if (verb == "push" && args(1) && quoted(1)) return pushScreen(line[1]);
    if (verb == "upload" && line.size() >= 2) {
        // A trailing unquoted "refused": the page must say "Upload Error." instead.
        const bool refused = line.size() >= 3 && !quoted(line.size() - 1) && line[line.size() - 1] == "refused";
        std::string file = quoted(1) && args(refused ? 2 : 1) ? line[1] : line.restAfter(1);
        // In upload my files.zip refused the rest of the line still ends in the marker; it is cut
        // at its last place, and the loop below takes off the blank left before it.
        if (refused && !quoted(1)) file = file.substr(0, file.rfind("refused"));
        while (!file.empty() && file.back() == ' ') file.pop_back();
        return upload(file, refused);
    }
    if (verb == "rotate" && args(1)) {
        using O = ui::UIDeviceOrientation;
        static const std::map<std::string, O> turns = {{"portrait", O::Portrait},
                                                       {"upside-down", O::PortraitUpsideDown},
                                                       {"left", O::LandscapeLeft},
                                                       {"right", O::LandscapeRight}};
        const auto it = turns.find(line[1]);
        if (it == turns.end()) return "rotate left, right, portrait or upside-down";
        host_.rotate(it->second);
        pump(0);
        return {};
    }
    // The comma runs the event, then one pass of the loop, then yields the empty text that means
    // the line held. The three lines after it work alike.
    if (verb == "shake" && args(0)) return host_.shake(), pump(0), std::string();
    if (verb == "background" && args(0)) return host_.enterBackground(app_), pump(0), std::string();
    if (verb == "foreground" && args(0)) return host_.enterForeground(app_), pump(0), std::string();
    if (verb == "memory-warning" && args(0)) return host_.memoryWarning(app_), pump(0), std::string();
    if (verb == "call" && args(1)) {
        if (!host_.callEvent(line[1])) return "call incoming, dialing, connected or ended";
        pump(0);
        return {};
    }
    if (verb == "seed" || verb == "setting" || verb == "unsaved")
        return "seed, setting and unsaved computer come before launch, as a file's first lines";
    std::string why = "not an action (or wrong arguments): \"" + line.line() + "\"";
    // A fault found in reading the line is added, as it may be why nothing fitted.
    if (!line.problem().empty()) why += " (" + line.problem() + ")";
    return why;
}

}  // namespace zr::sim
