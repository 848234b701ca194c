// Alerts and action sheets: button index rules, delegate calls for taps
// and programmatic dismissal, the registry of what is showing.
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "common/RenderPicture.h"
#include "ui/TextDrawing.h"
#include "ui/UIActivityIndicatorView.h"
#include "ui/UIAlertView.h"
#include "ui/ViewFinder.h"

namespace zr::ui::testing {
namespace {

// One object serves alerts and sheets. Sheet lines start with "sheet", so a test sees which
// protocol was called.
class RecordingAlertDelegate : public UIAlertViewDelegate, public UIActionSheetDelegate {
public:
    explicit RecordingAlertDelegate(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void alertViewClickedButtonAtIndex(UIAlertView&, long i) override { add("clicked", i); }
    void alertViewWillDismissWithButtonIndex(UIAlertView&, long i) override { add("willDismiss", i); }
    // Also records whether the alert still counts as visible inside this callback. The tests
    // expect "gone", so an alert must have left the showing state before it reports didDismiss.
    void alertViewDidDismissWithButtonIndex(UIAlertView& a, long i) override {
        add("didDismiss", i);
        log_->push_back(a.isVisible() ? "still visible" : "gone");
    }
    void actionSheetClickedButtonAtIndex(UIActionSheet&, long i) override { add("sheet clicked", i); }
    void actionSheetWillDismissWithButtonIndex(UIActionSheet&, long i) override { add("sheet willDismiss", i); }
    void actionSheetDidDismissWithButtonIndex(UIActionSheet&, long i) override { add("sheet didDismiss", i); }

private:
    void add(const std::string& what, long i) { log_->push_back(what + " " + std::to_string(i)); }
    std::shared_ptr<Log> log_;
};

// The record of showing panels is static. The destructor clears it before the base fixtures take
// the window down, so a panel left up by a failed test does not reach the next.
class AlertTest : public ControllerTest {
protected:
    ~AlertTest() override { UIAlertPanel::resetForTesting(); }
    // The log belongs to a base fixture and is already built when this initializer runs.
    std::shared_ptr<RecordingAlertDelegate> delegate = std::make_shared<RecordingAlertDelegate>(log);
};

// One row of the table: the titles to build with, the order the buttons should come in, and three
// indexes where -1 means there is no such button.
struct IndexCase {
    const char* name;
    bool alert;
    std::optional<std::string> cancel, destructive;
    std::vector<std::string> others;
    std::vector<std::string> expectedOrder;
    long cancelIndex, destructiveIndex, firstOther;
};

// Alerts put Cancel first and sheets put it last, after the destructive button and the others.
// "Delete", "Copy" and "Cancel" in a sheet become 0, 1 and 2, so destructive is 0, the first other
// 1 and cancel 2.
TEST_F(AlertTest, ButtonIndexTable) {
    const std::vector<IndexCase> cases = {
        {"alert cancel+2", true, "Cancel", {}, {"OK", "Retry"}, {"Cancel", "OK", "Retry"}, 0, -1, 1},
        {"alert no cancel", true, {}, {}, {"OK"}, {"OK"}, -1, -1, 0},
        {"alert cancel only", true, "Cancel", {}, {}, {"Cancel"}, 0, -1, -1},
        {"sheet connection types",
         false,
         "Cancel",
         {},
         {"VNC", "Screen Sharing", "ZorvoConnect"},
         {"VNC", "Screen Sharing", "ZorvoConnect", "Cancel"},
         3,
         -1,
         0},
        {"sheet destructive", false, "No", "Yes", {}, {"Yes", "No"}, 1, 0, -1},
        {"sheet destructive+others", false, "Cancel", "Delete", {"Copy"}, {"Delete", "Copy", "Cancel"}, 2, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<UIAlertPanel> panel;
        // The alert branch leaves destructive at -1, which is what each alert row expects.
        long firstOther = -1, destructive = -1;
        if (c.alert) {
            auto a = UIView::create<UIAlertView>("T", "M", delegate, c.cancel, c.others);
            firstOther = a->firstOtherButtonIndex();
            panel = a;
        } else {
            auto s = UIView::create<UIActionSheet>("T", delegate, c.cancel, c.destructive, c.others);
            firstOther = s->firstOtherButtonIndex();
            destructive = s->destructiveButtonIndex();
            panel = s;
        }
        // Reads the titles back by index, so the check covers the numbering a delegate would
        // receive and not just the set of titles.
        std::vector<std::string> order;
        for (long i = 0; i < panel->numberOfButtons(); ++i) order.push_back(panel->buttonTitleAtIndex(i));
        EXPECT_EQ(order, c.expectedOrder);
        EXPECT_EQ(panel->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(destructive, c.destructiveIndex);
        EXPECT_EQ(firstOther, c.firstOther);
    }
}

// Runs the same three steps for an alert and a sheet: a touch beside the panel, a tap on its
// button, then the first touch again once the panel has gone.
TEST_F(AlertTest, ATouchBesideAPanelNeverReachesTheScreenBehindIt) {
    for (bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "alert");
        // Fills the whole window, so a touch the panel lets through is logged wherever it falls.
        auto behind = addRecorder("behind", CGRectMake(0, 0, 320, 480));
        std::shared_ptr<UIAlertPanel> panel;
        if (sheet) {
            auto s = UIView::create<UIActionSheet>("Choose", delegate, "Cancel", std::nullopt,
                                                   std::vector<std::string>{"VNC"});
            ASSERT_TRUE(s->showInView(behind));
            panel = s;
        } else {
            auto a = UIView::create<UIAlertView>("Connect", "Failed", delegate, "OK", std::vector<std::string>{});
            a->show();
            panel = a;
        }
        window->playTouchScript({down(1, 5, 5), up(1, 5, 5, 0.1)});
        // The log is shared with the delegate, so an empty one shows two things: the view behind
        // got no touch and the panel reported no click.
        EXPECT_EQ(takeLog(), Log{});
        EXPECT_TRUE(panel->isVisible());
        // Its own buttons still take taps.
        auto button = panel->buttonViewAtIndex(0);
        // A null target converts to window coordinates, which is what the touch script is given.
        // The point lies 5 points inside the button's corner.
        const CGPoint p = button->convertPointToView(CGPointMake(5, 5), nullptr);
        window->playTouchScript({down(1, p.x, p.y), up(1, p.x, p.y, 0.1)});
        EXPECT_FALSE(panel->isVisible());
        // Drops the lines the delegate wrote for the dismissal, so the next check sees only the
        // touches of the view behind.
        takeLog();
        // Gone: the screen takes touches again.
        window->playTouchScript({down(1, 5, 5), up(1, 5, 5, 0.1)});
        EXPECT_EQ(takeLog(), (Log{"behind began 1 (5,5)", "behind ended 1 (5,5)"}));
        // The next round adds another recorder of the same name and size; two of them would make
        // the log ambiguous.
        behind->removeFromSuperview();
    }
}

// A screen that makes room above the keyboard moves its window up: an alert still stands in the
// middle of the screen, a sheet at its bottom, and the dimming covers all of the screen.
TEST_F(AlertTest, PanelsKeepToTheScreenOfAMovedWindow) {
    // With the origin at -20, window y 20 is screen y 0 and the screen's bottom edge at 480 is
    // window y 500. A panel placed by the window's own bounds would stand 20 points too high.
    window->setFrame(CGRectMake(0, -20, 320, 480));
    const CGRect screen = CGRectMake(0, 0, 320, 480);
    for (bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "alert");
        std::shared_ptr<UIAlertPanel> panel;
        if (sheet) {
            auto s = UIView::create<UIActionSheet>("Choose", delegate, "Cancel", std::nullopt,
                                                   std::vector<std::string>{"VNC"});
            ASSERT_TRUE(s->showInView(window));
            panel = s;
        } else {
            auto a = UIView::create<UIAlertView>("Connect", "Failed", delegate, "OK", std::vector<std::string>{});
            a->show();
            panel = a;
        }
        const CGRect shown = window->convertRectToScreen(panel->frame());
        // Centring may round to whole points, so half a point is allowed. The bottom edge of a
        // sheet is compared exactly below.
        EXPECT_NEAR(CGRectGetMidX(shown), CGRectGetMidX(screen), 0.5);
        if (sheet) {
            EXPECT_EQ(CGRectGetMaxY(shown), CGRectGetMaxY(screen));
        } else {
            EXPECT_NEAR(CGRectGetMidY(shown), CGRectGetMidY(screen), 0.5);
        }
        // The dimming just behind the panel covers the screen.
        const auto& subs = window->subviews();
        // The panel is the last subview and its dimming the one before. The size is checked first
        // because size() - 2 is unsigned and would wrap around with fewer than two.
        ASSERT_GE(subs.size(), 2u);
        EXPECT_EQ(window->convertRectToScreen(subs[subs.size() - 2]->frame()), screen);
        // Dismissed without animation so that the next round starts with no panel or dimming in
        // the window.
        panel->dismissWithClickedButtonIndexAnimated(0, false);
    }
}

// A message as long as a pasted page (or a port of 1 200 digits), or a title as long, never
// pushes the buttons off the screen: the text is cut to what fits, on a phone and a tablet,
// held either way up, also when the device turns while the alert shows; a finger reaches "OK"
// and the screen behind takes touches again. A sheet's long title leaves its buttons too.
TEST_F(AlertTest, LongTextsLeaveTheButtonsOnTheScreen) {
    // The text measurer is global. The destructor clears it also when an ASSERT leaves the test
    // early, so later tests do not measure with it.
    struct MeasuredAsDrawn {
        MeasuredAsDrawn() { installTextMeasurer(); }
        ~MeasuredAsDrawn() { setTextMeasurer({}); }
    } measured;
    // The two long texts wrap differently: 300 words offer a break at each space, while 1200 equal
    // digits offer none and must be broken inside the run.
    std::string words;
    for (int i = 0; i < 300; ++i) words += "word" + std::to_string(i) + " ";
    const std::string digits = "\u201c" + std::string(1200, '7') + "\u201d is not a port.";
    const CGSize screens[] = {{320, 480}, {480, 320}, {768, 1024}, {1024, 768}};
    // Three pairs on four screen sizes make twelve rounds. The last pair is long in both title and
    // message, so the two compete for the height left above the buttons.
    const std::pair<std::string, std::string> texts[] = {
        {"Invalid Port", words}, {"Invalid Port", digits}, {"Connecting to " + words, digits}};
    for (const auto& [title, message] : texts) {
        for (CGSize size : screens) {
            // The cuts fall between characters: "Connecting to " is 14 long, and the opening quote
            // takes three bytes in UTF-8, so 8 bytes are the quote and five digits.
            SCOPED_TRACE(std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)) + " " +
                         title.substr(0, 14) + message.substr(0, 8));
            window->setFrame(CGRectMake(0, 0, size.width, size.height));
            auto a = UIView::create<UIAlertView>(title, message, delegate, "Cancel", std::vector<std::string>{"OK"});
            a->show();
            // Frames are final only after layout, so it is forced before anything is measured.
            window->layoutIfNeeded();
            const CGRect screen = window->screenRectInWindow();
            EXPECT_TRUE(CGRectContainsRect(screen, a->frame()));
            // Each button is converted to window coordinates, the same space as the screen
            // rectangle. Checking the panel alone would miss a button that sticks out of it.
            for (long i = 0; i < a->numberOfButtons(); ++i) {
                auto button = a->buttonViewAtIndex(i);
                EXPECT_TRUE(CGRectContainsRect(screen, button->convertRectToView(button->bounds(), nullptr))) << i;
            }
            // The message ends above the buttons.
            const auto texts = a->shownTexts();
            // Calling back() on an empty list is undefined, so the test stops here if no text is
            // shown.
            ASSERT_FALSE(texts.empty());
            EXPECT_LE(CGRectGetMaxY(texts.back().frame), a->buttonViewAtIndex(0)->frame().origin.y);
            // Only the digits case on the two phone sizes is drawn: a width of 320 gives the
            // portrait picture and 480 the landscape one.
            if (title == "Invalid Port" && message == digits && size.width < 500)
                zr::testing::writePicture(*window, "alert-render",
                                          size.width == 320 ? "alert-long-portrait" : "alert-long-landscape");
            EXPECT_EQ(tapPanelButton(*window, "OK"), "");
            // The alert has to be gone before the next size is set, as each round shows a new one
            // in the same window.
            EXPECT_FALSE(a->isVisible());
            takeLog();
        }
    }
    // Turned while it shows: placed again on the turned screen, the dimming over all of it.
    window->setFrame(CGRectMake(0, 0, 320, 480));
    // Shown upright and turned before any layout is asked for, so the checks below hold only if
    // the panel is placed again for the new size.
    auto a = UIView::create<UIAlertView>("Invalid Port", digits, delegate, "OK", std::vector<std::string>{});
    a->show();
    window->setFrame(CGRectMake(0, 0, 480, 320));
    window->layoutIfNeeded();
    // Read after the turn, so it is the 480 by 320 screen. The sheet further down is checked
    // against the same rectangle.
    const CGRect screen = window->screenRectInWindow();
    auto ok = a->buttonViewAtIndex(0);
    EXPECT_TRUE(CGRectContainsRect(screen, ok->convertRectToView(ok->bounds(), nullptr)));
    EXPECT_NEAR(CGRectGetMidX(a->frame()), CGRectGetMidX(screen), 0.5);
    const auto& subs = window->subviews();
    ASSERT_GE(subs.size(), 2u);
    // The dimming was made for 320 by 480 and must have grown with the window; at its old size it
    // would leave the right part of the screen uncovered.
    EXPECT_EQ(subs[subs.size() - 2]->frame(), screen);
    EXPECT_EQ(tapPanelButton(*window, "OK"), "");
    EXPECT_FALSE(a->isVisible());
    // Shown on the turned window, where only 320 points of height are left for the long title and
    // two buttons.
    auto sheet = UIView::create<UIActionSheet>("Delete " + words, delegate, "Cancel", "Delete",
                                               std::vector<std::string>{});
    ASSERT_TRUE(sheet->showInView(window));
    for (long i = 0; i < sheet->numberOfButtons(); ++i) {
        auto button = sheet->buttonViewAtIndex(i);
        EXPECT_TRUE(CGRectContainsRect(screen, button->convertRectToView(button->bounds(), nullptr))) << i;
    }
    EXPECT_EQ(tapPanelButton(*window, "Cancel"), "");
    EXPECT_FALSE(sheet->isVisible());
}

// Follows one alert through its life: shown and listed, an index out of range, a valid tap, then
// calls after it has gone.
TEST_F(AlertTest, TapClicksThenDismisses) {
    auto a = UIView::create<UIAlertView>("Connect", "Failed", delegate, "Cancel", std::vector<std::string>{"Retry"});
    a->show();
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->window(), window);
    EXPECT_EQ(UIAlertPanel::topAlertView(), a);
    // The alert has buttons 0 and 1 only. Index 2 is refused with false, and no delegate call is
    // made.
    EXPECT_FALSE(a->tapButtonAtIndex(2));
    EXPECT_TRUE(log->empty());
    EXPECT_TRUE(a->tapButtonAtIndex(1));
    // The click is reported before the dismissal starts, and all of it has happened by the time
    // tapButtonAtIndex returns.
    EXPECT_EQ(takeLog(), Log({"clicked 1", "willDismiss 1", "didDismiss 1", "gone"}));
    EXPECT_TRUE(UIAlertPanel::showingPanels().empty());
    // Not showing: no more calls.
    EXPECT_FALSE(a->tapButtonAtIndex(0));
    // A second dismissal is silent, so a delegate hears of each showing only once.
    a->dismissWithClickedButtonIndexAnimated(0, false);
    EXPECT_TRUE(log->empty());
}

TEST_F(AlertTest, ProgrammaticDismissDoesNotClick) {
    // This alert has no buttons, so code is its only way out. The index -1 matches no button and
    // reaches the delegate unchanged, with no "clicked" line before it.
    auto a = UIView::create<UIAlertView>("Busy", "", delegate, std::nullopt, std::vector<std::string>{});
    a->show();
    a->addSubview(UIView::create<UIActivityIndicatorView>());
    a->dismissWithClickedButtonIndexAnimated(-1, false);
    EXPECT_EQ(takeLog(), Log({"willDismiss -1", "didDismiss -1", "gone"}));
    EXPECT_FALSE(a->isVisible());
}

TEST_F(AlertTest, AlertButtonTouchedInTheWindow) {
    auto a = UIView::create<UIAlertView>("T", "M", delegate, "Cancel", std::vector<std::string>{"OK"});
    a->show();
    // Buttons carry their index as the tag: 1 is "OK", after Cancel at 0. The cast also proves
    // that the view found is a button.
    auto button = std::dynamic_pointer_cast<UIButton>(a->viewWithTag(1));
    ASSERT_TRUE(button != nullptr);
    CGPoint p = button->convertPointToView(CGPointMake(5, 5), nullptr);
    window->playTouchScript({down(1, p.x, p.y, 0), up(1, p.x, p.y, 0.1)});
    // A real touch gives the same four lines as tapButtonAtIndex, so tests that use the shortcut
    // exercise the same sequence.
    EXPECT_EQ(takeLog(), Log({"clicked 1", "willDismiss 1", "didDismiss 1", "gone"}));
}

TEST_F(AlertTest, SheetNeedsAViewInAWindow) {
    auto sheet =
        UIView::create<UIActionSheet>("Open?", delegate, "Cancel", std::nullopt, std::vector<std::string>{"Open"});
    auto detached = UIView::create(CGRectMake(0, 0, 100, 100));
    // A view outside a window gives the sheet nowhere to appear. The call returns false and must
    // leave no trace in the list of showing panels.
    EXPECT_FALSE(sheet->showInView(detached));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(UIAlertPanel::showingPanels().empty());
    auto inWindow = UIView::create(CGRectMake(0, 0, 100, 100));
    window->addSubview(inWindow);
    // The same sheet can still be shown after the refused attempt, now from a view that is in the
    // window.
    EXPECT_TRUE(sheet->showInView(inWindow));
    EXPECT_EQ(UIAlertPanel::topActionSheet(), sheet);
    // "Open" is 0 and Cancel comes last at 1, hence the 1 in each line below. The sheet callbacks
    // log no visibility, so three lines are expected here and not four.
    EXPECT_TRUE(sheet->tapButtonAtIndex(sheet->cancelButtonIndex()));
    EXPECT_EQ(takeLog(), Log({"sheet clicked 1", "sheet willDismiss 1", "sheet didDismiss 1"}));
}

}  // namespace
}  // namespace zr::ui::testing
