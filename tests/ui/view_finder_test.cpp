// The view finder: which view a text finds (frontmost, visible, enabled, not covered), the
// texts views report (self-drawn ones, bar items by their system names, Back, accessibility
// labels), table rows scrolled into view, alerts, controls by caption, and the miss message.
#include "ui/ViewFinder.h"

#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "ui/UIAlertView.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UINavigationBar.h"
#include "ui/UISegmentedControl.h"
#include "ui/UISwitch.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"

namespace zr::ui::testing {
namespace {

// A view that draws its words itself and reports them where it draws them.
class DrawnWords : public RecordingView {
public:
    using RecordingView::RecordingView;
    // The rectangles are in the view's own coordinates and split a 100x40 view down the middle.
    // With the view placed at (100,300), "Right" shows at (150,300,50,40), and a tap at its centre
    // arrives in the view as (75,20).
    std::vector<ShownText> shownTexts() const override {
        return {{"Left", CGRectMake(0, 0, 50, 40)}, {"Right", CGRectMake(50, 0, 50, 40)}};
    }
};

// Rows "Row 0".."Row n-1" in one section; logs selections; row 3 is checked.
class Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit Rows(int n, std::shared_ptr<Log> log) : n_(n), log_(std::move(log)) {}
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return n_; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) override {
        // A recycled cell still carries the texts and checkmark of the row it served before. That
        // is why the lines below set all three on each call, writing "" and None where a row has
        // nothing to show; otherwise row 3's checkmark could turn up on another row.
        auto cell = t.dequeueReusableCellWithIdentifier("Row");
        if (!cell) cell = UIView::create<UITableViewCell>(UITableViewCellStyle::Value1, "Row");
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        // An empty detail drops out of a row's joined text: row 0 reads "Row 0", row 39 reads "Row
        // 39 | odd".
        cell->detailTextLabel()->setText(ip.row % 2 ? "odd" : "");
        cell->setAccessoryType(ip.row == 3 ? UITableViewCellAccessoryType::Checkmark
                                           : UITableViewCellAccessoryType::None);
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath ip) override {
        log_->push_back("select " + std::to_string(ip.row));
    }

private:
    int n_;
    std::shared_ptr<Log> log_;
};

class AlertLog : public UIAlertViewDelegate {
public:
    explicit AlertLog(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    // The index counts the cancel button first: in an alert with "Cancel" and "OK", tapping "OK"
    // logs "alert 1".
    void alertViewClickedButtonAtIndex(UIAlertView&, long index) override {
        log_->push_back("alert " + std::to_string(index));
    }

private:
    std::shared_ptr<Log> log_;
};

class ViewFinderTest : public ControllerTest {
protected:
    // A showing alert does not belong to the window (topPanel() takes none), so one left up would
    // cover the texts of the next test. The covered-by-an-alert case ends with its alert still up
    // and relies on this.
    ~ViewFinderTest() override { UIAlertPanel::resetForTesting(); }

    // The title is what the finder looks for; `name` goes into the log and tells apart buttons
    // that share a title. An empty title is not set at all, which gives a button with no text of
    // its own. As addSubview puts a view in front, the order of calls decides which of two
    // overlapping buttons is on top.
    std::shared_ptr<UIButton> button(const std::string& title, CGRect frame, const std::shared_ptr<UIView>& parent,
                                     const std::string& name) {
        auto b = UIButton::buttonWithType(UIButtonType::RoundedRect);
        b->setFrame(frame);
        if (!title.empty()) b->setTitleForState(title, UIControlStateNormal);
        b->addTargetActionForControlEvents(
            {}, "tapped", [this, name](UIControl&, UIEvent*) { log->push_back("tap " + name); },
            UIControlEventTouchUpInside);
        parent->addSubview(b);
        b->layoutIfNeeded();
        return b;
    }
    std::shared_ptr<UILabel> label(const std::string& text, CGRect frame, const std::shared_ptr<UIView>& parent) {
        auto l = UIView::create<UILabel>(frame);
        l->setText(text);
        parent->addSubview(l);
        return l;
    }
    std::shared_ptr<UIView> root() { return window; }
};

// --- Which view a text finds ---

TEST_F(ViewFinderTest, FrontmostReachableViewWinsAndTheTapGoesThroughHitTesting) {
    // The two buttons do not overlap, so a finger could reach either; the one added last wins.
    button("Go", CGRectMake(20, 20, 100, 40), root(), "back");
    auto front = button("Go", CGRectMake(20, 200, 100, 40), root(), "front");
    auto found = findText(*window, "Go");
    ASSERT_TRUE(found) << found.error;
    EXPECT_EQ(found->view, front);
    EXPECT_EQ(tapText(*window, "Go"), "");
    EXPECT_EQ(*log, Log{"tap front"});

    // Two at the same place: the one in front takes the finger, so it is the one found.
    log->clear();
    // Takes the same frame as the "back" button. Hiding `front` next leaves these two in the
    // contest, so the log shows which one hit testing reaches.
    auto over = button("Go", CGRectMake(20, 20, 100, 40), root(), "over");
    front->setHidden(true);
    EXPECT_EQ(findText(*window, "Go")->view, over);
    EXPECT_EQ(tapText(*window, "Go"), "");
    EXPECT_EQ(*log, Log{"tap over"});
}

TEST_F(ViewFinderTest, TextsThatCannotBeTappedAreSkippedWithTheReason) {
    // Each change acts on a fresh scene: `box` at (0,100,200,200), the target inside it at window
    // (20,120,100,40), and "Other" at (0,40,100,30), which still shows in each case that expects a
    // miss.
    struct Case {
        const char* name;
        std::function<void(UIButton& target, UIView& box)> change;
        const char* error;  // "" = found
    };
    // Has to outlive `cases`, which keeps bare pointers into this string. A target that does not
    // show gets this miss message; one that shows but cannot take a tap gets a reason of its own.
    const std::string missing = "no \"Target\" on the screen; visible: \"Other\"";
    const Case cases[] = {
        {"plain", [](auto&, auto&) {}, ""},
        {"hidden", [](auto& t, auto&) { t.setHidden(true); }, missing.c_str()},
        {"transparent", [](auto& t, auto&) { t.setAlpha(0); }, missing.c_str()},
        {"hidden ancestor", [](auto&, auto& box) { box.setHidden(true); }, missing.c_str()},
        {"off the screen", [](auto& t, auto&) { t.setFrame(CGRectMake(400, 20, 100, 40)); }, missing.c_str()},
        {"clipped by its container",
         [](auto& t, auto& box) {
             // The target moves to window y 350 to 390, still on a 480-high screen, so it is the
             // clipping by the 200-high box that takes it out of sight.
             box.setClipsToBounds(true);
             t.setFrame(CGRectMake(0, 250, 100, 40));
         },
         missing.c_str()},
        {"under the keyboard",
         [this](auto& t, auto&) {
             // Moves the target to window y 300 to 340, into the part of the screen the keyboard
             // takes. The field that brings the keyboard up has no text and no placeholder, so it
             // adds nothing to the expected message.
             t.setFrame(CGRectMake(0, 200, 100, 40));
             auto field = UIView::create<UITextField>(CGRectMake(0, 0, 10, 10));
             window->addSubview(field);
             field->becomeFirstResponder();
         },
         missing.c_str()},
        {"disabled", [](auto& t, auto&) { t.setEnabled(false); }, "\"Target\" shows but is disabled"},
        {"covered by a view in front",
         [this](auto&, auto&) { window->addSubview(UIView::create(CGRectMake(0, 100, 320, 200))); },
         "\"Target\" shows but is covered (a tap there reaches UIView)"},
        {"covered by an alert",
         [](auto&, auto&) {
             auto alert = std::make_shared<UIAlertView>("Wait", "", std::weak_ptr<UIAlertViewDelegate>{}, "OK",
                                                        std::vector<std::string>{});
             alert->show();
         },
         "\"Target\" shows but is covered by an alert or sheet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before may have left: an alert, a keyboard, then the views. A
        // leftover alert or keyboard would change the outcome of the next case.
        UIAlertPanel::resetForTesting();
        if (auto responder = window->firstResponder()) responder->resignFirstResponder();
        // Walks a copy, because removeFromSuperview changes the window's own list during the loop.
        for (const auto& v : std::vector<UIViewPtr>(window->subviews())) v->removeFromSuperview();
        auto box = UIView::create(CGRectMake(0, 100, 200, 200));
        window->addSubview(box);
        auto target = button("Target", CGRectMake(20, 20, 100, 40), box, "target");
        label("Other", CGRectMake(0, 40, 100, 30), root());
        c.change(*target, *box);
        auto found = findText(*window, "Target");
        // A successful search leaves the error empty, so one comparison covers both outcomes; the
        // view is checked just where a find is expected.
        EXPECT_EQ(found.error, c.error);
        if (!*c.error) {
            EXPECT_EQ(found->view, target);
        }
    }
}

// A screen that makes room above the keyboard moves its window up: the finder reads and taps
// what the screen shows, not the window's bounds.
TEST_F(ViewFinderTest, OnAMovedWindowTheFinderSeesWhatTheScreenShows) {
    // Once the window moves up by 20, "Gone" lies at screen y -20 to 0 and is lost, while "Top"
    // lies at 0 to 20. "Below" starts at window y 480, past the window's own bounds, yet shows at
    // screen y 460 to 480.
    label("Gone", CGRectMake(0, 0, 100, 20), root());
    label("Top", CGRectMake(0, 20, 100, 20), root());
    button("Below", CGRectMake(20, 480, 100, 20), root(), "below");
    window->setFrame(CGRectMake(0, -20, 320, 480));
    struct Case {
        const char* text;
        bool shows;
    };
    const Case cases[] = {{"Gone", false}, {"Top", true}, {"Below", true}};
    for (const auto& c : cases) EXPECT_EQ(containsVisibleText(*window, c.text), c.shows) << c.text;
    EXPECT_EQ(tapText(*window, "Below"), "");
    EXPECT_EQ(*log, Log{"tap below"});
}

// A page in a scroll view that lays its lines out for its width, as the web view does: on a
// wider screen its lines are fewer and the page shorter.
class WrappedPage : public UIScrollView {
public:
    explicit WrappedPage(CGRect frame) : UIScrollView(frame) {}
    std::vector<std::shared_ptr<UILabel>> lines;  // thirty, added by the test
    // Width decides the page: up to 400 it shows 30 lines and is 600 high, above that 10 lines and
    // 200 high. Lines past the limit are hidden but keep a text and a frame, so a finder that
    // ignored hiding would have something wrong to report. The content size is set here too, so
    // the scroll limit is right only after a layout pass.
    void layoutSubviews() override {
        const CGFloat lineHeight = 20;
        const std::size_t shown = bounds().size.width > 400 ? 10 : 30;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            lines[i]->setFrame(CGRectMake(0, static_cast<CGFloat>(i) * lineHeight, bounds().size.width, lineHeight));
            lines[i]->setHidden(i >= shown);
            lines[i]->setText(i + 1 == shown ? "The end" : "Line " + std::to_string(i + 1));
        }
        setContentSize({bounds().size.width, static_cast<CGFloat>(shown) * lineHeight});
    }
};

TEST_F(ViewFinderTest, WhatShowsAfterATurnIsWhatThePictureShows) {
    auto page = UIView::create<WrappedPage>(CGRectMake(0, 0, 320, 200));
    window->addSubview(page);
    for (int i = 0; i < 30; ++i) {
        page->lines.push_back(UIView::create<UILabel>(CGRectZero));
        page->addSubview(page->lines.back());
    }
    page->setNeedsLayout();
    window->layoutIfNeeded();
    // Comes after the layout pass because the limit depends on the content size set there: 600 of
    // content in a 200-high page allows an offset of 400, which puts "The end" at the bottom edge.
    page->setContentOffset({0, page->maximumContentOffset().y});
    EXPECT_TRUE(containsVisibleText(*window, "The end"));
    EXPECT_TRUE(containsVisibleText(*window, "Line 29"));
    // Turned: laid out again, ten lines; the offset comes back within them, so the end shows,
    // and none of the thirty lines the page had before counts as showing.
    page->setFrame(CGRectMake(0, 0, 480, 150));
    const auto texts = visibleTexts(*window);
    std::vector<std::string> shown;
    for (const auto& t : texts) shown.push_back(t.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"Line 3", "Line 4", "Line 5", "Line 6", "Line 7", "Line 8", "Line 9",
                                               "The end"}));
    EXPECT_EQ(page->contentOffset().y, 50);
}

TEST_F(ViewFinderTest, ExactWholeTextOnlyAndTheMissListsWhatShows) {
    auto nav = UINavigationController::initWithRootViewController(make("first"));
    nav->topViewController()->navigationItem().setTitle("Connections");
    nav->topViewController()->navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::Add));
    window->setRootViewController(nav);
    label("Add Connection", CGRectMake(10, 100, 200, 30), nav->topViewController()->view());

    // "Add Connection" is on the screen as well, but findText compares whole texts, so the match
    // is the bar's button. The cast below tells that button from the label.
    auto found = findText(*window, "Add");
    ASSERT_TRUE(found) << found.error;
    EXPECT_TRUE(std::dynamic_pointer_cast<UIBarItemButton>(found->view));
    EXPECT_EQ(findText(*window, "add connection").error,
              "no \"add connection\" on the screen; visible: \"Connections\", \"Add\", \"Add Connection\"");
    EXPECT_FALSE(findText(*window, "Connection"));
    // containsVisibleText accepts part of a text where findText wants the whole; both mind upper
    // and lower case.
    EXPECT_TRUE(containsVisibleText(*window, "Connection"));
    EXPECT_FALSE(containsVisibleText(*window, "connection"));
    EXPECT_EQ(navigationTitle(*window), "Connections");
}

// --- What views report ---

TEST_F(ViewFinderTest, SelfDrawnTextsAreTappedWhereTheyAreDrawn) {
    auto drawn = std::make_shared<DrawnWords>("drawn", CGRectMake(100, 300, 100, 40), log);
    window->addSubview(drawn);
    auto found = findText(*window, "Right");
    ASSERT_TRUE(found) << found.error;
    EXPECT_EQ(found->frame, CGRectMake(150, 300, 50, 40));
    // The view logs touches in its own coordinates, so the log shows where the tap landed: window
    // (175,320), the centre of "Right", is (75,20) here.
    EXPECT_EQ(tapText(*window, "Right"), "");
    EXPECT_EQ(*log, (Log{"drawn began 1 (75,20)", "drawn ended 1 (75,20)"}));
}

TEST_F(ViewFinderTest, BarItemsAreFoundByTheirSystemNamesAndTheBackButtonAsBack) {
    const std::pair<UIBarButtonSystemItem, const char*> items[] = {
        {UIBarButtonSystemItem::Add, "Add"},   {UIBarButtonSystemItem::Action, "Action"},
        {UIBarButtonSystemItem::Edit, "Edit"}, {UIBarButtonSystemItem::Done, "Done"},
        {UIBarButtonSystemItem::Save, "Save"}, {UIBarButtonSystemItem::Cancel, "Cancel"},
    };
    auto first = make("first");
    first->navigationItem().setTitle("Computers");
    auto nav = UINavigationController::initWithRootViewController(first);
    window->setRootViewController(nav);
    auto second = make("second");
    nav->pushViewControllerAnimated(second, false);
    for (const auto& [item, name] : items) {
        SCOPED_TRACE(name);
        auto barItem = UIBarButtonItem::withBarButtonSystemItem(item);
        // The handler owns a string copy of the name. The init capture is needed because C++17
        // does not let a lambda capture a structured binding by its plain name.
        barItem->setTargetAction({}, "act",
                                 [this, name = std::string(name)](UIBarButtonItem&) { log->push_back(name); });
        second->navigationItem().setRightBarButtonItem(barItem);
        // The check below compares the whole log, so entries from the previous item have to go
        // first.
        log->clear();
        EXPECT_EQ(tapText(*window, name), "");
        EXPECT_EQ(*log, Log{name});
    }
    // The back button: by its title or as "Back".
    EXPECT_EQ(findText(*window, "Computers")->view, nav->navigationBar()->backButton());
    EXPECT_EQ(tapText(*window, "Back"), "");
    // Gives the pop time on the main run loop to finish before the top controller is read.
    platform::RunLoop::main().advance(1);
    EXPECT_EQ(nav->topViewController(), first);
    EXPECT_FALSE(findText(*window, "Back"));
}

TEST_F(ViewFinderTest, APictureButtonIsFoundByItsAccessibilityLabel) {
    auto gear = button("", CGRectMake(260, 30, 40, 40), root(), "gear");
    EXPECT_FALSE(findText(*window, "Settings"));
    gear->setAccessibilityLabel("Settings");
    EXPECT_EQ(tapText(*window, "Settings"), "");
    EXPECT_EQ(*log, Log{"tap gear"});
}

TEST_F(ViewFinderTest, SegmentsFieldsAndButtonTitlesAreTextsOverWhereTheyShow) {
    auto segments = std::make_shared<UISegmentedControl>(std::vector<std::string>{"One", "Two", "Three"});
    segments->setFrame(CGRectMake(10, 100, 300, 30));
    window->addSubview(segments);
    auto field = UIView::create<UITextField>(CGRectMake(10, 150, 300, 30));
    field->setPlaceholder("Host name");
    window->addSubview(field);
    button("OK", CGRectMake(10, 200, 100, 40), root(), "ok");

    // The finder reports the segment's own rectangle, not the 300-wide control's. Converting to a
    // null view gives window coordinates, the ones `frame` uses.
    EXPECT_EQ(findText(*window, "Two")->frame,
              segments->convertRectToView(segments->rectForSegmentAtIndex(1), nullptr));
    EXPECT_EQ(tapText(*window, "Two"), "");
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    // An empty field reports its placeholder; once it has a text, that text takes the
    // placeholder's place.
    EXPECT_EQ(findText(*window, "Host name")->view, field);
    field->setText("server.local");
    EXPECT_FALSE(findText(*window, "Host name"));
    EXPECT_EQ(findText(*window, "server.local")->view, field);
    // A secure field reports neither its text nor its placeholder, which is why the list at the
    // end of the test has no entry for it.
    field->setSecureTextEntry(true);
    EXPECT_FALSE(containsVisibleText(*window, "server"));
    // A button's title is one text, the button's, not its title label's too.
    std::vector<std::string> texts;
    for (const auto& t : visibleTexts(*window)) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"One", "Two", "Three", "OK"}));
}

// --- Tables ---

TEST_F(ViewFinderTest, ARowOutOfSightIsScrolledIntoViewThroughTheDataSource) {
    auto rows = std::make_shared<Rows>(40, log);
    auto table = UIView::create<UITableView>(CGRectMake(0, 0, 320, 220));
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    table->reloadData();
    // With no cell for row 30 yet, findRow cannot match it among the cells in view and has to
    // scroll.
    ASSERT_FALSE(table->cellForRowAtIndexPath({0, 30}));

    auto row = findRow(*window, "Row 30");
    ASSERT_TRUE(row) << row.error;
    EXPECT_EQ(row->row, 30);
    EXPECT_FALSE(row->checked());
    ASSERT_EQ(table->scrollRecords().size(), 1u);
    EXPECT_EQ(table->scrollRecords().back().indexPath, (NSIndexPath{0, 30}));
    EXPECT_EQ(tapText(*window, "Row 30"), "");
    EXPECT_EQ(log->back(), "select 30");
    // A miss scrolls nothing: the table stays where it was.
    const CGPoint offset = table->contentOffset();
    // Tests the start of the message, as rfind with position 0 matches a prefix; the rows listed
    // after it depend on where the scroll stopped.
    EXPECT_EQ(findText(*window, "Row 40").error.rfind("no \"Row 40\" on the screen; visible: \"Row ", 0), 0u);
    EXPECT_EQ(table->contentOffset(), offset);
    // Still one record, so tapping row 30 while it was in view did not scroll either.
    EXPECT_EQ(table->scrollRecords().size(), 1u);
    // A row above, scrolled back to; its checkmark is read.
    auto third = findRow(*window, "Row 3");
    ASSERT_TRUE(third) << third.error;
    EXPECT_EQ(third->row, 3);
    EXPECT_TRUE(third->checked());
    EXPECT_EQ(table->scrollRecords().size(), 2u);

    // The reader: every row, section by section, in reading order; the table left where it was.
    const CGPoint before = table->contentOffset();
    // Texts come by section, then by row: all[0][39] is row 39 of section 0, read without its
    // being scrolled into view.
    auto all = tableRowTexts(*table);
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].size(), 40u);
    EXPECT_EQ(all[0][0].joined(), "Row 0");
    EXPECT_EQ(all[0][39].joined(), "Row 39 | odd");
    EXPECT_TRUE(all[0][3].checked);
    EXPECT_EQ(table->contentOffset(), before);
    EXPECT_EQ(tableRowStrings(*table, 0)[1], "Row 1 | odd");
}

TEST_F(ViewFinderTest, ControlsAreFoundByTheCaptionBesideThem) {
    // In a cell (far down a table) and beside a label on a plain view.
    class SwitchRows : public UITableViewDataSource {
    public:
        long tableViewNumberOfRowsInSection(UITableView&, long) override { return 20; }
        UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath ip) override {
            auto cell = UIView::create<UITableViewCell>(UITableViewCellStyle::Default, "");
            cell->textLabel()->setText("Option " + std::to_string(ip.row));
            auto control = UIView::create<UISwitch>(CGRectMake(0, 0, 94, 27));
            // Row 15 alone is on, so isOn() proves that the switch found came from the right row.
            control->setOn(ip.row == 15);
            cell->setAccessoryView(control);
            return cell;
        }
    };
    auto model = std::make_shared<SwitchRows>();
    auto table = UIView::create<UITableView>(CGRectMake(0, 0, 320, 300));
    table->setDataSource(model);
    window->addSubview(table);
    table->reloadData();
    // Label and switch share y 320, below the 300-high table, so no row's switch stands beside
    // this caption.
    label("Sound", CGRectMake(10, 320, 100, 30), root());
    auto sound = UIView::create<UISwitch>(CGRectMake(200, 320, 94, 27));
    window->addSubview(sound);

    // The template type decides what counts as a match, and the last argument is the wording for
    // the error. Asking for a text field beside "Sound" therefore fails although a switch is
    // there.
    auto option = findControlByCaption<UISwitch>(*window, "Option 15", "switch");
    ASSERT_TRUE(option) << option.error;
    EXPECT_TRUE((*option)->isOn());
    EXPECT_EQ(findControlByCaption<UISwitch>(*window, "Sound", "switch").value, sound);
    EXPECT_EQ(findControlByCaption<UITextField>(*window, "Sound", "text field").error,
              "no text field beside \"Sound\"");
}

// --- Alerts, sheets, screens ---

TEST_F(ViewFinderTest, AnAlertAboveEverythingWinsAndItsButtonsAreTappedByTitle) {
    // Shares its title with the alert's second button, so the test shows which of the two wins
    // while the alert is up and once it is gone.
    button("OK", CGRectMake(10, 400, 100, 40), root(), "screen");
    // The alert takes its delegate as a weak pointer, so this local has to keep it alive until the
    // tap.
    auto delegate = std::make_shared<AlertLog>(log);
    auto alert = std::make_shared<UIAlertView>("Connection failed", "The computer did not answer.", delegate, "Cancel",
                                               std::vector<std::string>{"OK"});
    alert->show();
    EXPECT_EQ(topPanel(), alert);
    EXPECT_EQ(panelTexts(*alert),
              (std::vector<std::string>{"Connection failed", "The computer did not answer.", "Cancel", "OK"}));
    EXPECT_EQ(findText(*window, "OK")->view, alert->buttonViewAtIndex(1));
    EXPECT_TRUE(findText(*window, "Connection failed"));
    EXPECT_EQ(tapPanelButton(*window, "Retry"),
              "no button \"Retry\" in \"Connection failed\"; buttons: \"Cancel\", \"OK\"");
    EXPECT_EQ(tapPanelButton(*window, "OK"), "");
    // A single entry: the tap went to the alert and not to the screen's button, which would have
    // logged "tap screen".
    EXPECT_EQ(*log, Log{"alert 1"});
    EXPECT_FALSE(topPanel());
    EXPECT_EQ(tapPanelButton(*window, "OK"), "no alert or sheet shows");
    EXPECT_EQ(findText(*window, "OK")->view->frame().origin.y, 400);
}

TEST_F(ViewFinderTest, TheVisibleScreenUnwrapsModalsAndNavigationControllers) {
    auto first = make("first");
    auto nav = UINavigationController::initWithRootViewController(first);
    window->setRootViewController(nav);
    EXPECT_EQ(visibleViewController(*window), first);
    auto editor = make("editor");
    auto modalNav = UINavigationController::initWithRootViewController(editor);
    // Presented from `first`, which lies inside `nav`, so the search has to pass through one
    // navigation controller, over to the modal one, and down to its top controller.
    first->presentModalViewControllerAnimated(modalNav, false);
    EXPECT_EQ(visibleViewController(*window), editor);
    auto sheet = make("sheet");
    // A modal on a modal: the search follows the chain to its end, not just one level.
    editor->presentModalViewControllerAnimated(sheet, false);
    EXPECT_EQ(visibleViewController(*window), sheet);
    EXPECT_EQ(controllerClassName(sheet.get()), "LoggingController");
    EXPECT_EQ(controllerClassName(nullptr), "");
}

}  // namespace
}  // namespace zr::ui::testing
