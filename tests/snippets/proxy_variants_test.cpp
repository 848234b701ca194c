// The search-bar variant of the expansion proxy and the delegate operations
// it passes through (search-bar buttons, scroll view).
#include <gtest/gtest.h>

#include "SnippetsTestSupport.h"
#include "platform/RunLoop.h"
#include "snippets/QXDelegateController.h"
#include "ui/UIScrollView.h"
#include "ui/UISearchDisplayController.h"
#include "ui/UITextField.h"
#include "ui/UITextView.h"
#include "ui/UIWindow.h"
#include "ui/UndoManager.h"

using namespace zr;
using namespace zr::snippets_testing;
using platform::Range;

namespace {

// The delegate behind the proxy, for every protocol: records each call.
struct VariantNextDelegate : ui::UITextFieldDelegate,
                      ui::UITextViewDelegate,
                      ui::UISearchBarDelegate,
                      ui::UIScrollViewDelegate {
    bool searchBarShouldBeginEditing(ui::UISearchBar&) override { return note("shouldBegin", answer); }
    bool searchBarShouldEndEditing(ui::UISearchBar&) override { return note("shouldEnd", answer); }
    void searchBarTextDidBeginEditing(ui::UISearchBar&) override { note("didBegin"); }
    void searchBarTextDidEndEditing(ui::UISearchBar&) override { note("didEnd"); }
    void searchBarSelectedScopeButtonIndexDidChange(ui::UISearchBar&, long i) override {
        note("scope " + std::to_string(i));
    }
    void searchBarTextDidChange(ui::UISearchBar&, const std::string& t) override { note("textDidChange '" + t + "'"); }
    void searchBarSearchButtonClicked(ui::UISearchBar&) override { note("search"); }
    void searchBarCancelButtonClicked(ui::UISearchBar&) override { note("cancel"); }
    void searchBarBookmarkButtonClicked(ui::UISearchBar&) override { note("bookmark"); }
    void searchBarResultsListButtonClicked(ui::UISearchBar&) override { note("resultsList"); }
    // The entry shows the bar's text as it is when the question arrives. Replacement text longer
    // than one byte gets acceptExpansion as its answer; single characters and deletions are let
    // through.
    bool searchBarShouldChangeTextInRangeReplacementText(ui::UISearchBar& bar, Range r, const std::string& s) override {
        return note("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "' on '" +
                        bar.text() + "'",
                    s.size() > 1 ? acceptExpansion : true);
    }

    void scrollViewDidScroll(ui::UIScrollView&) override { note("didScroll"); }
    void scrollViewWillBeginDragging(ui::UIScrollView&) override { note("willBeginDragging"); }
    void scrollViewDidEndDraggingWillDecelerate(ui::UIScrollView&, bool d) override {
        note(std::string("didEndDragging ") + (d ? "YES" : "NO"));
    }
    void scrollViewWillBeginDecelerating(ui::UIScrollView&) override { note("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ui::UIScrollView&) override { note("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ui::UIScrollView&) override { note("didEndScrollingAnimation"); }
    void scrollViewDidEndZoomingWithViewAtScale(ui::UIScrollView&, ui::UIView* v, double s) override {
        // The scale is logged as ten times its value cut to an integer, so 1.5 becomes "15" and
        // the entry does not depend on how to_string pads decimals.
        note(std::string("didEndZooming ") + (v ? "view" : "nil") + " " + std::to_string(int(s * 10)));
    }
    bool scrollViewShouldScrollToTop(ui::UIScrollView&) override { return note("shouldScrollToTop", answer); }
    void scrollViewDidScrollToTop(ui::UIScrollView&) override { note("didScrollToTop"); }
    std::shared_ptr<ui::UIView> viewForZoomingInScrollView(ui::UIScrollView&) override {
        note("viewForZooming");
        return zoomView;
    }

    // Logs the call and hands back the given answer, so a question can be recorded and answered in
    // one return statement. Callers with nothing to answer ignore the result.
    bool note(std::string s, bool a = true) {
        log.push_back(std::move(s));
        return a;
    }
    std::vector<std::string> log;
    // Starts as false because a proxy without a next delegate answers yes; a no can then only have
    // come from here.
    bool answer = false;
    bool acceptExpansion = true;
    // Null unless a test sets it, and returned as is when the proxy asks for the view to zoom.
    std::shared_ptr<ui::UIView> zoomView;
};

// Calls the proxy's search-bar methods directly instead of typing into the bar, with change()
// playing the bar's part. Unlike ProxyTest, the proxy is complete after SetUp, since the tests
// share one set of snippets.
class ProxyVariantsTest : public SnippetsTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::UIWindow>(ui::CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
        bar = std::make_shared<ui::UISearchBar>();
        window->addSubview(bar);
        next = std::make_shared<VariantNextDelegate>();
        // "@" is an abbreviation of a single character, so one change can complete it even when
        // the key log is empty.
        publish(settingsWith({{"G", {{"btw", "by the way", 2}, {"@", "at"}}}}));
        proxy = std::make_shared<QXDelegateController>();
        proxy->setNextDelegate(next);
        bar->setDelegate(proxy);
        // Called by hand because the tests type without making the bar first responder, the step
        // that sets up the link chain in the text field tests. It comes after publish() so that
        // the snippets are there to load.
        proxy->initController();
    }
    // Empties the shared main loop before the bar and proxy are destroyed.
    void TearDown() override { platform::RunLoop::main().drain(); }

    // What the bar does for one typed change: asks its delegate, applies the
    // change when allowed and reports the new text.
    bool change(Range range, const std::string& s) {
        bool apply = proxy->searchBarShouldChangeTextInRangeReplacementText(*bar, range, s);
        // A no means the proxy has already put the text it wants into the bar. Applying the change
        // as well would add the last character twice, turning "btw" into "btww".
        if (apply) {
            // The range counts UTF-16 units of the text before the change and has to lie inside
            // it, since the result is dereferenced directly.
            bar->setText(*platform::replaceCharactersInRangeWithString(bar->text(), range, s));
            // Reported only after the bar holds the new text. The order of question, change,
            // report matters because an empty text in the report makes the proxy clear its log.
            proxy->searchBarTextDidChange(*bar, bar->text());
        }
        return apply;
    }
    void type(const std::string& text) {
        // The end of the text is measured again for each character, because an expansion changes
        // the length midway. Each byte is sent as its own change, so the text must be ASCII.
        for (char c : text) change({platform::utf16Length(bar->text()), 0}, std::string(1, c));
    }

    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<ui::UISearchBar> bar;
    std::shared_ptr<VariantNextDelegate> next;
    std::shared_ptr<QXDelegateController> proxy;
};

TEST_F(ProxyVariantsTest, SearchBarExpandsAsOneUndoableActionThroughTheNextDelegate) {
    type("go btw");
    EXPECT_EQ(bar->text(), "go by the way");
    EXPECT_EQ(proxy->keyLog(), "");
    ASSERT_FALSE(next->log.empty());
    // "go " takes 3 units, so the abbreviation is at 3,3. That the question is the last entry also
    // shows that no text change was reported to the next delegate after it.
    EXPECT_EQ(next->log[next->log.size() - 1], "change 3,3 'by the way' on 'go btw'")
        << "the next delegate is asked about the expansion with the typed text in place";
    EXPECT_EQ(sound->played().size(), 1u);
    auto undo = bar->undoManager();
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->undoActionName(), "Quillex");
    ASSERT_TRUE(undo->undo());
    // Undo restores all of "go btw", including the "w" whose own change was answered with no.
    EXPECT_EQ(bar->text(), "go btw");
    ASSERT_TRUE(undo->redo());
    EXPECT_EQ(bar->text(), "go by the way");
}

TEST_F(ProxyVariantsTest, SearchBarRefusedExpansionKeepsTheTypedTextAndTheLog) {
    next->acceptExpansion = false;
    // The first two letters are applied by change(). For the "w" the proxy puts the letter in,
    // asks about the expansion, is refused and leaves the bar at "btw".
    type("btw");
    EXPECT_EQ(bar->text(), "btw");
    EXPECT_EQ(proxy->keyLog(), "btw");
    EXPECT_TRUE(sound->played().empty());
    EXPECT_FALSE(bar->undoManager()->canUndo());
}

// A fresh change (nothing logged yet, a character selected) replaces the
// selection in a search bar and a text view, while a text field only inserts.
TEST_F(ProxyVariantsTest, FreshChangeReplacesTheRangeExceptInATextField) {
    // All cases start from "abcX" with the "X" at 3,1 selected and "@" typed. Replacing the
    // selection with "at" gives "abcat"; inserting before it gives "abcatX".
    struct Case {
        const char* control;
        std::string expected;
    } cases[] = {{"search bar", "abcat"}, {"text view", "abcat"}, {"text field", "abcatX"}};
    // Neither control gets a delegate: the proxy is called directly and changes whichever control
    // it is handed.
    auto field = std::make_shared<ui::UITextField>(ui::CGRectMake(0, 0, 200, 30));
    auto view = std::make_shared<ui::UITextView>(ui::CGRectMake(0, 40, 200, 100));
    window->addSubview(field);
    window->addSubview(view);
    for (const auto& c : cases) {
        // Makes each case a fresh change; otherwise what the previous control left in the log
        // would carry over, as all three share one proxy.
        proxy->resetKeyLog();
        std::string control = c.control;
        std::string result;
        bool answer = true;
        if (control == "search bar") {
            bar->setText("abcX");
            answer = proxy->searchBarShouldChangeTextInRangeReplacementText(*bar, {3, 1}, "@");
            result = bar->text();
        } else if (control == "text view") {
            view->setText("abcX");
            answer = proxy->textViewShouldChangeTextInRangeReplacementText(*view, {3, 1}, "@");
            result = view->text();
        } else {
            field->setText("abcX");
            answer = proxy->textFieldShouldChangeCharactersInRangeReplacementString(*field, {3, 1}, "@");
            result = field->text();
        }
        // The proxy has written the expansion itself, so it must answer no, or the control would
        // go on to apply the "@" too.
        EXPECT_FALSE(answer) << c.control;
        EXPECT_EQ(result, c.expected) << c.control;
    }
}

// The search bar, like a text field, takes a change at an earlier place as a
// moved caret and starts the log afresh; a text view leaves that to its
// selection report.
TEST_F(ProxyVariantsTest, SearchBarCaretMovedBackClearsTheLog) {
    type("xbt");
    EXPECT_EQ(proxy->keyLog(), "xbt");
    // The last change was at 2, so one at 0 counts as a moved caret. The log restarts with "q",
    // while the text still takes the letter in front.
    change({0, 0}, "q");
    EXPECT_EQ(proxy->keyLog(), "q");
    EXPECT_EQ(bar->text(), "qxbt");
}

TEST_F(ProxyVariantsTest, SearchBarButtonsAndEmptiedTextClearTheLogAndAreForwarded) {
    struct Case {
        const char* name;
        std::function<void()> call;
        // Whether the call must empty the key log. Only the four buttons and an emptied text do; a
        // changed text, begin, end and scope leave "bt" in place.
        bool clears;
        std::string forwarded;
    } cases[] = {
        {"search", [&] { proxy->searchBarSearchButtonClicked(*bar); }, true, "search"},
        {"cancel", [&] { proxy->searchBarCancelButtonClicked(*bar); }, true, "cancel"},
        {"bookmark", [&] { proxy->searchBarBookmarkButtonClicked(*bar); }, true, "bookmark"},
        {"results list", [&] { proxy->searchBarResultsListButtonClicked(*bar); }, true, "resultsList"},
        {"text emptied", [&] { proxy->searchBarTextDidChange(*bar, ""); }, true, "textDidChange ''"},
        {"text changed", [&] { proxy->searchBarTextDidChange(*bar, "bt"); }, false, "textDidChange 'bt'"},
        {"did begin", [&] { proxy->searchBarTextDidBeginEditing(*bar); }, false, "didBegin"},
        {"did end", [&] { proxy->searchBarTextDidEndEditing(*bar); }, false, "didEnd"},
        {"scope", [&] { proxy->searchBarSelectedScopeButtonIndexDidChange(*bar, 2); }, false, "scope 2"},
    };
    for (const auto& c : cases) {
        // Text and log are both reset, so every case types "bt" from offset 0 and begins in the
        // same state.
        bar->setText("");
        proxy->resetKeyLog();
        type("bt");
        // Removes the entries made by typing, so that the comparison below proves the call was
        // forwarded exactly once and caused no other.
        next->log.clear();
        c.call();
        EXPECT_EQ(proxy->keyLog(), c.clears ? "" : "bt") << c.name;
        // The last range is forgotten together with the log and only then; a range left behind
        // would make the next change be judged against a position that no longer counts.
        EXPECT_EQ(proxy->lastRange().location == NSNotFound, c.clears) << c.name;
        EXPECT_EQ(next->log, std::vector<std::string>{c.forwarded}) << c.name;
    }
}

TEST_F(ProxyVariantsTest, QuestionsTakeTheNextDelegatesAnswerElseYes) {
    auto scroll = std::make_shared<ui::UIScrollView>(ui::CGRectMake(0, 0, 100, 100));
    next->answer = false;
    EXPECT_FALSE(proxy->searchBarShouldBeginEditing(*bar));
    EXPECT_FALSE(proxy->searchBarShouldEndEditing(*bar));
    EXPECT_FALSE(proxy->scrollViewShouldScrollToTop(*scroll));
    next->zoomView = std::make_shared<ui::UIView>();
    // The same pointer has to come back, not just some view.
    EXPECT_EQ(proxy->viewForZoomingInScrollView(*scroll), next->zoomView);
    EXPECT_EQ(next->log, (std::vector<std::string>{"shouldBegin", "shouldEnd", "shouldScrollToTop", "viewForZooming"}));

    // This proxy has no next delegate, so the yes/no questions fall back to yes and the zoom view
    // to null.
    auto lone = std::make_shared<QXDelegateController>();
    EXPECT_TRUE(lone->searchBarShouldBeginEditing(*bar));
    EXPECT_TRUE(lone->searchBarShouldEndEditing(*bar));
    EXPECT_TRUE(lone->scrollViewShouldScrollToTop(*scroll));
    EXPECT_EQ(lone->viewForZoomingInScrollView(*scroll), nullptr);
    EXPECT_TRUE(lone->searchBarShouldChangeTextInRangeReplacementText(*bar, {0, 0}, "x")) << "no match: default YES";
}

TEST_F(ProxyVariantsTest, ScrollViewCallsReachTheNextDelegateUnchanged) {
    auto scroll = std::make_shared<ui::UIScrollView>(ui::CGRectMake(0, 0, 100, 100));
    auto zoomed = std::make_shared<ui::UIView>();
    proxy->scrollViewDidScroll(*scroll);
    proxy->scrollViewWillBeginDragging(*scroll);
    proxy->scrollViewDidEndDraggingWillDecelerate(*scroll, true);
    proxy->scrollViewWillBeginDecelerating(*scroll);
    proxy->scrollViewDidEndDecelerating(*scroll);
    proxy->scrollViewDidEndScrollingAnimation(*scroll);
    // The call takes a raw pointer, so the local shared_ptr keeps the view alive.
    proxy->scrollViewDidEndZoomingWithViewAtScale(*scroll, zoomed.get(), 1.5);
    proxy->scrollViewDidScrollToTop(*scroll);
    // Comparing the whole log checks the order as well, and that no call is doubled or added.
    EXPECT_EQ(next->log,
              (std::vector<std::string>{"didScroll", "willBeginDragging", "didEndDragging YES", "willBeginDecelerating",
                                        "didEndDecelerating", "didEndScrollingAnimation", "didEndZooming view 15",
                                        "didScrollToTop"}));
    // A scroll view can have the proxy as its delegate.
    scroll->setDelegate(proxy);
    EXPECT_FALSE(scroll->delegate().expired());
}

}  // namespace
