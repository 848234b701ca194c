// How a scenario line is read, and the runner's lines for controls and stand-ins that no
// screen of the program uses yet (a slider by its caption, a button tapped twice or held by
// its title, the web view's and the image picker's other side), played in this process
// against a small screen made here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>

#include "Scenario.h"
#include "ScenarioLine.h"
#include "Simulator.h"
#include "common/RealServers.h"
#include "platform/Files.h"
#include "ui/TextDrawing.h"
#include "ui/UIApplication.h"
#include "ui/UIButton.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UILabel.h"
#include "ui/UISlider.h"
#include "ui/UIViewController.h"
#include "ui/UIWebView.h"
#include "ui/UIWindow.h"

namespace zr::testing {
namespace {

using Clock = std::chrono::steady_clock;

class Recorder : public ui::UIWebViewDelegate, public ui::UIImagePickerControllerDelegate {
public:
    bool webViewShouldStartLoadWithRequestNavigationType(ui::UIWebView&, const platform::URLRequest& r,
                                                         ui::UIWebViewNavigationType t) override {
        log.push_back("link " + r.url + (t == ui::UIWebViewNavigationType::LinkClicked ? " clicked" : ""));
        // A tapped link is only noted: it goes nowhere.
        return t != ui::UIWebViewNavigationType::LinkClicked;
    }
    void webViewDidFinishLoad(ui::UIWebView&) override { log.push_back("finished"); }
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        ui::UIImagePickerController&, const std::map<std::string, std::shared_ptr<ui::UIImage>>& info) override {
        const auto& image = info.at(ui::UIImagePickerControllerOriginalImage);
        log.push_back("picked " + std::to_string(static_cast<int>(image->size().width)));
    }
    std::vector<std::string> log;
};

class ScenarioRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::UIApplication::resetForTesting();
        ui::installTextMeasurer();
        home_.create();
        platform::AppHome::setCurrent(home_);
        sim::SimulatorOptions options;
        options.pictures = folder_.path / "pictures";
        host_ = std::make_shared<sim::SimulatorHost>(options);
        ui::setDeviceHost(host_);
        window_ = std::make_shared<ui::UIWindow>(ui::CGRectMake(0, 0, 320, 480));
        window_->makeKeyAndVisible();
        screen_ = ui::UIViewController::create();
        window_->setRootViewController(screen_);
        auto view = screen_->view();
        auto caption = ui::UIView::create<ui::UILabel>(ui::CGRectMake(10, 20, 80, 30));
        caption->setText("Speed");
        view->addSubview(caption);
        slider_ = ui::UIView::create<ui::UISlider>(ui::CGRectMake(100, 20, 200, 30));
        view->addSubview(slider_);
        button_ = ui::UIButton::buttonWithType(ui::UIButtonType::RoundedRect);
        button_->setFrame(ui::CGRectMake(10, 80, 120, 44));
        button_->setTitleForState("Press", ui::UIControlStateNormal);
        const auto note = [this](const char* what, unsigned events) {
            button_->addTargetActionForControlEvents(
                {}, what,
                [this, what](ui::UIControl&, ui::UIEvent*) {
                    presses_.push_back({what, Clock::now()});
                },
                events);
        };
        note("down", ui::UIControlEventTouchDown);
        note("again", ui::UIControlEventTouchDownRepeat);
        note("up", ui::UIControlEventTouchUpInside);
        view->addSubview(button_);
        web_ = ui::UIView::create<ui::UIWebView>(ui::CGRectMake(0, 300, 320, 180));
        web_->setDelegate(recorder_);
        view->addSubview(web_);
    }
    void TearDown() override {
        window_->setRootViewController(nullptr);
        ui::setDeviceHost(nullptr);
        ui::UIApplication::resetForTesting();
    }

    int play(const std::string& script) {
        sim::ScenarioRunner runner(*host_, ui::UIApplication::sharedApplication());
        std::istringstream in(script);
        return runner.run(in, "inline");
    }
    std::vector<std::string> presses() const {
        std::vector<std::string> out;
        for (const auto& p : presses_) out.push_back(p.first);
        return out;
    }

    TempFolder folder_;
    platform::AppHome home_{folder_.path / "home"};
    std::shared_ptr<sim::SimulatorHost> host_;
    std::shared_ptr<ui::UIWindow> window_;
    std::shared_ptr<ui::UIViewController> screen_;
    std::shared_ptr<ui::UISlider> slider_;
    std::shared_ptr<ui::UIButton> button_;
    std::shared_ptr<ui::UIWebView> web_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::vector<std::pair<std::string, Clock::time_point>> presses_;
};

TEST(ScenarioLineTest, WordsQuotedTextsAndTheRest) {
    struct Case {
        const char* line;
        std::string words;  // "|" between words, quoted ones in <>
        std::string restAfter2;
        bool problem;
    } cases[] = {
        {"tap 10 20", "tap|10|20", "20", false},
        {"tap \"Add Connection\"", "tap|<Add Connection>", "", false},
        {"type into \"Host\"  127.0.0.1 and more ", "type|into|<Host>|127.0.0.1|and|more",
         "\"Host\"  127.0.0.1 and more", false},
        {"tap \"Say \\\"hi\\\" \\\\ now\"", "tap|<Say \"hi\" \\ now>", "", false},
        {"tap \"\"", "tap|<>", "", false},
        {"type it's \"open", "type|it's|\"open", "\"open", true},
        {"file Documents/My Profiles/a.plist contains \"x y\"", "file|Documents/My|Profiles/a.plist|contains|<x y>",
         "Profiles/a.plist contains \"x y\"", false},
    };
    for (const auto& c : cases) {
        const sim::ScenarioLine line(c.line);
        std::string words;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (i) words += "|";
            words += line.quoted(i) ? "<" + line[i] + ">" : line[i];
        }
        EXPECT_EQ(words, c.words) << c.line;
        EXPECT_EQ(line.restAfter(2), c.restAfter2) << c.line;
        EXPECT_EQ(!line.problem().empty(), c.problem) << c.line;
    }
    EXPECT_FALSE(sim::ScenarioLine("tap \"10\" 20").numbersFrom(1)) << "a quoted number is a text";
}

TEST_F(ScenarioRunnerTest, ControlsByTheirTextsAndTheWebViewsOtherSide) {
    web_->loadHTMLStringBaseURL("<title>Page</title><p>Text</p>", "http://127.0.0.1/");
    recorder_->log.clear();
    ASSERT_EQ(play("launch\n"
                   "set slider \"Speed\" 0.75\n"
                   "tap \"Press\"\n"
                   "wait 0.5\n"
                   "double-tap \"Press\"\n"
                   "wait 0.5\n"
                   "hold \"Press\" 0.6\n"
                   "web finished\n"
                   "web link http://example.invalid/next\n"),
              0);
    EXPECT_FLOAT_EQ(slider_->value(), 0.75f);
    EXPECT_EQ(presses(), (std::vector<std::string>{"down", "up", "down", "up", "down", "again", "up", "down", "up"}));
    ASSERT_EQ(presses_.size(), 9u);
    const double held = std::chrono::duration<double>(presses_[8].second - presses_[7].second).count();
    EXPECT_GE(held, 0.6) << "the finger rests for the time asked";
    EXPECT_EQ(recorder_->log, (std::vector<std::string>{"finished", "link http://example.invalid/next clicked"}));

    // Out of the slider's range, no such caption, no web view: the line fails, nothing changes.
    EXPECT_EQ(play("set slider \"Speed\" 7\n"), 1);
    EXPECT_EQ(play("set slider \"Slow\" 0.5\n"), 1);
    EXPECT_FLOAT_EQ(slider_->value(), 0.75f);
    web_->removeFromSuperview();
    recorder_->log.clear();
    EXPECT_EQ(play("web finished\n"), 1);
    EXPECT_EQ(play("web link http://127.0.0.1/x\n"), 1);
    EXPECT_TRUE(recorder_->log.empty());
}

// X Y of a line are points on the screen: a window moved up above the keyboard takes them where
// its views show, not where they would be in a window at the origin.
TEST_F(ScenarioRunnerTest, PointsOfALineAreOnTheScreenAlsoWhenTheWindowMoved) {
    window_->setFrame(ui::CGRectMake(0, -20, 320, 480));
    ASSERT_EQ(window_->convertRectToScreen(button_->convertRectToView(button_->bounds(), nullptr)),
              ui::CGRectMake(10, 80, 120, 44));
    struct Case {
        const char* line;
        std::vector<std::string> presses;
    };
    const Case cases[] = {
        {"tap 20 85", {"down", "up"}},
        {"tap 20 130", {}},
        {"hold 20 120 0.2", {"down", "up"}},
        {"drag 1 20 85 30 90 0.1", {"down", "up"}},
        // By texts: along the button, and from it to the caption above (which lies within the
        // distance a finger may stray from a button and still press it).
        {"swipe left \"Press\"", {"down", "up"}},
        {"drag \"Press\" to \"Speed\" 0.2", {"down", "up"}},
    };
    for (const auto& c : cases) {
        presses_.clear();
        // Apart in time, so that no tap counts as the second of two.
        EXPECT_EQ(play(std::string("wait 0.4\n") + c.line + "\n"), 0) << c.line;
        EXPECT_EQ(presses(), c.presses) << c.line;
    }
    // A text that does not show fails the line; no finger goes down.
    presses_.clear();
    for (const char* line : {"drag \"Press\" to \"Nowhere\"", "swipe up \"Press\"", "drag \"Press\" to \"Speed\" -1"})
        EXPECT_EQ(play(std::string(line) + "\n"), 1) << line;
    EXPECT_TRUE(presses().empty());
}

// A view whose work holds the main thread up once, at a finger's touch-down or lift (a slow
// frame on a busy machine): the player sends what follows late.
class BusyView : public ui::UIView {
public:
    using UIView::UIView;
    std::optional<ui::UITouchPhase> busyAt;
    void touchesBeganWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override {
        busy(ui::UITouchPhase::Began);
        UIView::touchesBeganWithEvent(touches, event);
    }
    void touchesEndedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override {
        busy(ui::UITouchPhase::Ended);
        UIView::touchesEndedWithEvent(touches, event);
    }

private:
    void busy(ui::UITouchPhase phase) {
        if (busyAt != phase) return;
        busyAt.reset();
        // Longer than a long press, a swipe's time limit and a double tap's interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
};

// A line's gesture is the one it asks for however late a busy main thread lets the player send
// its touches: a slow drag held up at touch-down is no long press and no swipe, and pans at its
// own speed; a double tap held up at its first lift is still a double tap.
TEST_F(ScenarioRunnerTest, AGestureHeldUpByABusyMainThreadIsTheOneItsLineAsksFor) {
    auto pad = ui::UIView::create<BusyView>(ui::CGRectMake(0, 130, 320, 160));
    screen_->view()->addSubview(pad);
    std::vector<std::string> log;
    auto hold = ui::UIGestureRecognizer::create<ui::UILongPressGestureRecognizer>();
    hold->addTargetAction({}, "hold", [&](ui::UIGestureRecognizer& r) {
        if (r.state() == ui::UIGestureRecognizerState::Began) log.push_back("long press");
    });
    auto swipe = ui::UIGestureRecognizer::create<ui::UISwipeGestureRecognizer>();
    swipe->setDirection(ui::UISwipeGestureRecognizerDirectionLeft);
    swipe->addTargetAction({}, "swipe", [&](ui::UIGestureRecognizer&) { log.push_back("swipe"); });
    auto pan = ui::UIGestureRecognizer::create<ui::UIPanGestureRecognizer>();
    pan->requireGestureRecognizerToFail(swipe);
    pan->addTargetAction({}, "pan", [&](ui::UIGestureRecognizer& r) {
        auto& p = static_cast<ui::UIPanGestureRecognizer&>(r);
        if (r.state() == ui::UIGestureRecognizerState::Began) log.push_back("pan");
        if (r.state() != ui::UIGestureRecognizerState::Ended) return;
        char end[64];
        std::snprintf(end, sizeof end, "lift at %.0f, %.0f pt/s", p.translationInView(pad.get()).x,
                      p.velocityInView(pad.get()).x);
        log.push_back(end);
    });
    auto twice = ui::UIGestureRecognizer::create<ui::UITapGestureRecognizer>();
    twice->setNumberOfTapsRequired(2);
    twice->addTargetAction({}, "twice", [&](ui::UIGestureRecognizer&) { log.push_back("double tap"); });
    for (const auto& r : std::vector<std::shared_ptr<ui::UIGestureRecognizer>>{hold, swipe, pan, twice})
        pad->addGestureRecognizer(r);
    const struct {
        const char* line;
        ui::UITouchPhase busyAt;
        std::vector<std::string> log;
    } cases[] = {
        // 150 points in 3 s: 50 points a second, under the 50 points in half a second of a swipe.
        {"drag 1 160 200 10 200 3", ui::UITouchPhase::Began, {"pan", "lift at -150, -50 pt/s"}},
        {"double-tap 160 200", ui::UITouchPhase::Ended, {"double tap"}},
    };
    for (const auto& c : cases) {
        log.clear();
        pad->busyAt = c.busyAt;
        EXPECT_EQ(play(std::string("wait 0.4\n") + c.line + "\nwait 1\n"), 0) << c.line;
        EXPECT_FALSE(pad->busyAt) << c.line << ": the main thread was held up";
        EXPECT_EQ(log, c.log) << c.line;
    }
}

TEST_F(ScenarioRunnerTest, ThePickerPicksTheFileGiven) {
    const auto picture = folder_.path / "picture.png";
    ASSERT_EQ(host_->savePhonePicture(picture), "");
    EXPECT_EQ(play("pick picture " + picture.string() + "\n"), 1) << "no picker shows yet";
    auto picker = ui::UIViewController::create<ui::UIImagePickerController>();
    picker->setDelegate(recorder_);
    screen_->presentModalViewControllerAnimated(picker, false);
    EXPECT_EQ(play("pick picture " + (folder_.path / "none.png").string() + "\n"), 1);
    EXPECT_TRUE(recorder_->log.empty());
    EXPECT_EQ(play("pick picture " + picture.string() + "\n"), 0);
    EXPECT_EQ(recorder_->log, std::vector<std::string>{"picked 320"});
}

}  // namespace
}  // namespace zr::testing
