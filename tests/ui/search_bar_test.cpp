// The search bar as a person uses it: touches and keys go through the window (its field, Cancel
// and scope buttons found by the texts they show, the hardware keyboard and the drawn one), and
// the bar's delegate, the display controller's delegate and the keyboard notifications hear of
// them in the platform's order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"
#include "platform/NotificationCenter.h"
#include "ui/UIKeyboard.h"
#include "ui/UIKeyboardView.h"
#include "ui/UISearchDisplayController.h"
#include "ui/ViewFinder.h"

namespace zr::ui::testing {
namespace {

// Both delegates in one log, each call as a short line.
class SearchLog : public UISearchBarDelegate, public UISearchDisplayDelegate {
public:
    // The log is shared with the fixture, whose keyboard observers append to the same vector, so
    // delegate calls and notifications end up in one sequence and their relative order can be
    // checked.
    explicit SearchLog(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    // The answer to should-begin. The question is logged before the answer is given, so a refused
    // begin still leaves its "shouldBegin" line.
    bool allowBegin = true;
    // Empty means nothing is refused. A deletion arrives as an empty replacement, so it cannot be
    // refused through this field.
    std::string refused;  // a replacement the bar's delegate refuses

    bool searchBarShouldBeginEditing(UISearchBar&) override {
        add("shouldBegin");
        return allowBegin;
    }
    void searchBarTextDidBeginEditing(UISearchBar&) override { add("didBegin"); }
    bool searchBarShouldEndEditing(UISearchBar&) override {
        add("shouldEnd");
        return true;
    }
    void searchBarTextDidEndEditing(UISearchBar&) override { add("didEnd"); }
    // Logs the replaced range as location+length and then the new text: typing a after c gives
    // "1+0 'a'", and deleting that a gives "1+1 ''". The line is written before the verdict, so a
    // refused change shows up as a shouldChange with no didChange after it.
    bool searchBarShouldChangeTextInRangeReplacementText(UISearchBar&, platform::Range r,
                                                         const std::string& s) override {
        add("shouldChange " + std::to_string(r.location) + "+" + std::to_string(r.length) + " '" + s + "'");
        return refused.empty() || s != refused;
    }
    void searchBarTextDidChange(UISearchBar&, const std::string& t) override { add("didChange '" + t + "'"); }
    void searchBarSearchButtonClicked(UISearchBar&) override { add("search"); }
    void searchBarCancelButtonClicked(UISearchBar&) override { add("cancel"); }
    void searchBarSelectedScopeButtonIndexDidChange(UISearchBar&, long i) override {
        add("scope " + std::to_string(i));
    }

    void searchDisplayControllerWillBeginSearch(UISearchDisplayController&) override { add("willBeginSearch"); }
    void searchDisplayControllerDidBeginSearch(UISearchDisplayController&) override { add("didBeginSearch"); }
    void searchDisplayControllerWillEndSearch(UISearchDisplayController&) override { add("willEndSearch"); }
    void searchDisplayControllerDidEndSearch(UISearchDisplayController&) override { add("didEndSearch"); }
    bool searchDisplayControllerShouldReloadTableForSearchString(UISearchDisplayController&,
                                                                 const std::string& s) override {
        add("reload '" + s + "'");
        return true;
    }
    bool searchDisplayControllerShouldReloadTableForSearchScope(UISearchDisplayController&, long scope) override {
        add("reload scope " + std::to_string(scope));
        return true;
    }

private:
    void add(std::string what) { log_->push_back(std::move(what)); }
    std::shared_ptr<Log> log_;
};

class SearchBarTest : public ControllerTest {
protected:
    // Builds the whole chain before any step runs: the bar sits in the view of the window's root
    // controller, so touches sent to the window can reach it, and one SearchLog serves as delegate
    // of both the bar and the display controller.
    SearchBarTest() {
        contents = make("Catalogue");
        window->setRootViewController(contents);
        // The height matters: at 74 there is room for the scope buttons under the field, while at
        // 44, as a later test shows, they disappear.
        bar = UIView::create<UISearchBar>(CGRectMake(0, 20, 320, 74));
        bar->setPlaceholder("Find");
        bar->setScopeButtonTitles({"All", "Media"});
        bar->setShowsScopeBar(true);
        bar->setDelegate(calls);
        contents->view()->addSubview(bar);
        search = UISearchDisplayController::initWithSearchBarContentsController(bar, contents);
        search->setDelegate(calls);
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardWillHideNotification}) {
            // Wrapping one side in std::string compares the characters of the names rather than
            // their addresses.
            const std::string what = name == std::string(UIKeyboardWillShowNotification) ? "keyboard shows"
                                                                                        : "keyboard hides";
            // The text is captured by value because it is local to one pass of the loop. The
            // captured fixture pointer is why the observers have to be removed before the fixture
            // goes.
            observers.push_back(center.addObserver({}, name, {}, [this, what](const platform::Notification&) {
                calls_->push_back(what);
            }));
        }
    }
    // The notification center and the keyboard settings outlive the fixture. The observers go
    // first, so ending the edit afterwards no longer calls into them; the members are still alive
    // while this body runs, so the delegate can still log. Resetting the settings keeps a drawn
    // keyboard from carrying over into the next test.
    ~SearchBarTest() override {
        for (auto id : observers) platform::NotificationCenter::defaultCenter().removeObserverId(id);
        bar->resignFirstResponder();
        UIWindow::keyboardSettings() = {};
    }

    // "tap TEXT" (a shown text, through the window), "type TEXT" (the hardware keyboard),
    // "key Backspace|Return", "drawn LABEL" (a finger on the drawn keyboard's key).
    void play(const std::string& step) {
        // Only the first space splits, so the argument may hold spaces itself: "tap Find" gives
        // "tap" and "Find". Without a space, npos + 1 wraps to 0 and both verb and argument are
        // the whole step.
        const auto space = step.find(' ');
        const std::string verb = step.substr(0, space), arg = step.substr(space + 1);
        if (verb == "tap" || verb == "drawn") {
            // tapText answers with an empty string on success and otherwise with text that the
            // failed expectation prints. Keys of the drawn keyboard are found by their labels in
            // the same way as the bar's buttons.
            EXPECT_EQ(tapText(*window, arg), "") << step;
        } else if (verb == "type") {
            window->deliverText(arg);
        } else if (verb == "key") {
            // Any argument other than Return is sent as Backspace.
            window->deliverKey({arg == "Return" ? UIHostKey::Return : UIHostKey::Backspace, 0});
        } else {
            // FAIL returns from this function, which must therefore be void. The caller's loop
            // goes on with its next step.
            FAIL() << "no such step: " << step;
        }
    }

    // Must stay declared before calls, whose initializer copies this pointer; members are
    // initialized in order of declaration.
    std::shared_ptr<Log> calls_ = std::make_shared<Log>();
    std::shared_ptr<SearchLog> calls = std::make_shared<SearchLog>(calls_);
    std::shared_ptr<LoggingController> contents;
    std::shared_ptr<UISearchBar> bar;
    std::shared_ptr<UISearchDisplayController> search;
    // Kept so that the destructor can take back exactly the registrations made in the constructor.
    std::vector<platform::NotificationCenter::ObserverId> observers;
};

TEST_F(SearchBarTest, TouchesAndKeysReachTheDelegatesInOrder) {
    // What one accepted tap on the field logs. The display controller's two calls fall between the
    // bar's should-begin and did-begin, and the keyboard notification comes last.
    const Log begin = {"shouldBegin", "willBeginSearch", "didBeginSearch", "didBegin", "keyboard shows"};
    // Works on a copy, so each case gets the common beginning plus its own lines while begin stays
    // unchanged.
    auto after = [&](Log more) {
        Log all = begin;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        Log calls;
        std::string text;
        // The display controller's search and the field's editing are separate states: after
        // Return the search is still active but editing is over, so that case expects true and
        // false.
        bool active, editing;
        bool allowBegin = true;
        std::string refused;
        bool drawn = false;
    };
    // Typed text arrives one character at a time, so "type ca" asks twice, with ranges 0+0 and
    // 1+0. In the emoji case the strings are UTF-8 but the ranges are not byte offsets: the
    // accented letter takes two bytes and one unit, the emoji four bytes and two units, so the
    // delete reports 1+2.
    const Case cases[] = {
        {"a tap on the placeholder begins the search", {"tap Find"}, begin, "", true, true, true, "", false},
        {"should-begin NO: no search, no keyboard, typing goes nowhere",
         {"tap Find", "type a"},
         {"shouldBegin"},
         "",
         false,
         false,
         false,
         "",
         false},
        {"typed characters, then delete",
         {"tap Find", "type ca", "key Backspace"},
         after({"shouldChange 0+0 'c'", "didChange 'c'", "reload 'c'", "shouldChange 1+0 'a'", "didChange 'ca'",
                "reload 'ca'", "shouldChange 1+1 ''", "didChange 'c'", "reload 'c'"}),
         "c",
         true,
         true,
         true,
         "",
         false},
        {"ranges count UTF-16 units: an emoji is two, deleted whole",
         {"tap Find", "type \xc3\xa9\xf0\x9f\x98\x80", "key Backspace"},
         after({"shouldChange 0+0 '\xc3\xa9'", "didChange '\xc3\xa9'", "reload '\xc3\xa9'",
                "shouldChange 1+0 '\xf0\x9f\x98\x80'", "didChange '\xc3\xa9\xf0\x9f\x98\x80'",
                "reload '\xc3\xa9\xf0\x9f\x98\x80'", "shouldChange 1+2 ''", "didChange '\xc3\xa9'",
                "reload '\xc3\xa9'"}),
         "\xc3\xa9",
         true,
         true,
         true,
         "",
         false},
        {"a refused change keeps the text and searches nothing",
         {"tap Find", "type ax"},
         after({"shouldChange 0+0 'a'", "didChange 'a'", "reload 'a'", "shouldChange 1+0 'x'"}),
         "a",
         true,
         true,
         true,
         "x",
         false},
        {"Return is the search button: the keyboard goes, the search stays",
         {"tap Find", "type m", "key Return"},
         after({"shouldChange 0+0 'm'", "didChange 'm'", "reload 'm'", "search", "shouldEnd", "didEnd",
                "keyboard hides"}),
         "m",
         true,
         false,
         true,
         "",
         false},
        {"a tap on Cancel ends the search and the editing",
         {"tap Find", "type m", "tap Cancel"},
         after({"shouldChange 0+0 'm'", "didChange 'm'", "reload 'm'", "cancel", "willEndSearch", "didEndSearch",
                "shouldEnd", "didEnd", "keyboard hides"}),
         "",
         false,
         false,
         true,
         "",
         false},
        {"a tap on a scope selects it; the selected one again does nothing",
         {"tap Find", "tap Media", "tap Media"},
         after({"scope 1", "reload scope 1"}),
         "",
         true,
         true,
         true,
         "",
         false},
        {"the drawn keyboard types, deletes and searches",
         {"tap Find", "drawn o", "drawn k", "drawn delete", "drawn Search"},
         after({"shouldChange 0+0 'o'", "didChange 'o'", "reload 'o'", "shouldChange 1+0 'k'", "didChange 'ok'",
                "reload 'ok'", "shouldChange 1+1 ''", "didChange 'o'", "reload 'o'", "search", "shouldEnd",
                "didEnd", "keyboard hides"}),
         "o",
         true,
         false,
         true,
         "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the steps, since the first tap is what brings the keyboard up.
        UIWindow::keyboardSettings().drawn = c.drawn;
        calls->allowBegin = c.allowBegin;
        calls->refused = c.refused;
        // Also drops the lines that the previous case's clean-up wrote, as cancelling and
        // reselecting the scope go through the same delegates.
        calls_->clear();
        for (const auto& step : c.steps) play(step);
        EXPECT_EQ(*calls_, c.calls);
        EXPECT_EQ(bar->text(), c.text);
        EXPECT_EQ(search->isActive(), c.active);
        EXPECT_EQ(bar->isEditing(), c.editing);
        EXPECT_EQ(bar->isFirstResponder(), c.editing);
        // The window has a keyboard view only while a drawn keyboard is in use; with the hardware
        // keyboard the show and hide notifications are still logged but there is no view.
        EXPECT_EQ(static_cast<bool>(window->keyboardView()), c.editing && c.drawn);
        // The next case starts from a bar at rest.
        bar->simulateCancel();
        // All cases share one bar. Cancelling empties the field, so that the placeholder is there
        // for the next "tap Find", and going back to scope 0 makes a later tap on Media a real
        // change again.
        bar->simulateScopeSelection(0);
    }
}

TEST_F(SearchBarTest, ShowsItsFieldCancelAndScopesWhereTheyAreDrawn) {
    auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& t : bar->shownTexts()) out.push_back(t.text);
        return out;
    };
    // At rest the field shows its placeholder and there is no Cancel button. Once editing has
    // begun, the typed text replaces the placeholder and Cancel comes second, ahead of the scopes.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Find", "All", "Media"}));
    bar->simulateBeginEditing();
    bar->simulateTextChange("caf\xc3\xa9");
    EXPECT_EQ(texts(), (std::vector<std::string>{"caf\xc3\xa9", "Cancel", "All", "Media"}));
    // Each text lies inside the bar, none over another: a tap on one reaches that one.
    const auto shown = bar->shownTexts();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(CGRectContainsRect(bar->bounds(), shown[i].frame)) << shown[i].text;
        // Starting at i + 1 compares each pair once and no text with itself: four texts make six
        // pairs.
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(CGRectIntersectsRect(shown[i].frame, shown[j].frame)) << shown[i].text << shown[j].text;
    }
    // Without room below the field the scope buttons neither show nor take taps.
    bar->setFrame(CGRectMake(0, 20, 320, 44));
    EXPECT_EQ(texts(), (std::vector<std::string>{"caf\xc3\xa9", "Cancel"}));
}

// The catalogue's way: the bar heads a table and grows to show its scopes as the search begins,
// set as the table's header again so that the rows move down. The editing survives that.
class GrowingHeader : public UISearchDisplayDelegate {
public:
    // Weak, so the delegate does not keep the table alive; if the table is gone, the bar grows
    // without being set as a header again.
    std::weak_ptr<UITableView> table;
    // Runs while the tap is still being handled, after the bar's should-begin and before its
    // did-begin, so the bar is put back into the table in the middle of becoming first responder.
    void searchDisplayControllerWillBeginSearch(UISearchDisplayController& c) override {
        auto bar = c.searchBar();
        bar->setFrame(CGRectMake(0, 0, 320, 74));
        if (auto t = table.lock()) t->setTableHeaderView(bar);
    }
};

TEST_F(SearchBarTest, AsATableHeaderThatGrowsWhenTheSearchBeginsItStaysBeingEdited) {
    auto table = UIView::create<UITableView>(CGRectMake(0, 20, 320, 460));
    window->addSubview(table);
    auto header = UIView::create<UISearchBar>(CGRectMake(0, 0, 320, 44));
    // Differs from the fixture bar's "Find", so that the tap below can only mean this header.
    header->setPlaceholder("Filter");
    table->setTableHeaderView(header);
    auto grows = std::make_shared<GrowingHeader>();
    grows->table = table;
    auto display = UISearchDisplayController::initWithSearchBarContentsController(header, contents);
    display->setDelegate(grows);

    ASSERT_EQ(tapText(*window, "Filter"), "");
    // The header was created 44 high, so 74 proves that the delegate ran during the tap.
    EXPECT_EQ(header->frame().size.height, 74);
    EXPECT_TRUE(header->isFirstResponder());
    // Text delivered to the window goes to whoever is being edited; its arrival in the header
    // shows that focus survived the move.
    window->deliverText("ab");
    EXPECT_EQ(header->text(), "ab");
    // The fixture's destructor ends editing only on its own bar, so this one is ended here.
    header->resignFirstResponder();
}

}  // namespace
}  // namespace zr::ui::testing
