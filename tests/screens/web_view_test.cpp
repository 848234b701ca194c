// The web view against the scripted web site: the delegate calls in order for pages, redirects
// (taken and refused), error pages, stopped and failed loads, over HTTP and TLS; history; what
// the page shows; links tapped and held with real touches; the page scrolled by drags and flicks;
// pages decoded by their charset; failed loads that leave the history as it was.
#include <gtest/gtest.h>

#include "WebTestSupport.h"
#include "ui/UIPasteboard.h"
#include "ui/UIScrollView.h"
#include "ui/UITouch.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

// Drives a UIWebView inside the test window and checks three things after each step: what its
// delegate heard, what its page shows and what its history holds. Recorder turns the delegate
// calls into short lines of text, and take() hands them out and empties the log, so a test
// compares one whole list per step. WebViewTest puts a fresh view and recorder in place for each
// test; load() only starts a load, and settle() has to follow before the page, the title or the
// offset is read. The scrolling tests replay timed touch scripts and then advance the clock to let
// the page run on and come to rest.
class Recorder : public ui::UIWebViewDelegate {
public:
    // Logs the request before deciding on it, so a refused request leaves a line too. The number
    // is the navigation type: in the lists below a request made with load() shows as 5, a tapped
    // link as 0, a step back or forward as 2 and a reload as 3.
    bool webViewShouldStartLoadWithRequestNavigationType(ui::UIWebView&, const platform::URLRequest& r,
                                                         ui::UIWebViewNavigationType t) override {
        log.push_back("should " + path(r.url) + " " + std::to_string(static_cast<int>(t)));
        // The empty check has to come first: searching for an empty string finds it at position 0,
        // which would refuse every request. The match is on any part of the address, so "/page2"
        // refuses whatever contains it.
        return refuse.empty() || r.url.find(refuse) == std::string::npos;
    }
    void webViewDidStartLoad(ui::UIWebView&) override { log.push_back("start"); }
    void webViewDidFinishLoad(ui::UIWebView&) override { log.push_back("finish"); }
    void webViewDidFailLoadWithError(ui::UIWebView&, const platform::Error& e) override {
        log.push_back("fail " + std::to_string(e.code));
    }
    /// The address without the site's scheme, host and port.
    static std::string path(const std::string& url) {
        const auto host = url.find("127.0.0.1:");
        const auto local = url.find("localhost:");
        // Either host may appear, since the site is reached under both names. An address with
        // neither is returned whole.
        const auto at = host != std::string::npos ? host : local;
        if (at == std::string::npos) return url;
        // The slash is searched for from the host on, which passes over the two slashes of the
        // scheme: with the host at index 7, the next one found opens the path. The address must
        // have a slash after its port, or substr throws.
        return url.substr(url.find('/', at));
    }
    // Empties the log as it hands it out, so each comparison covers just the calls since the last
    // take(). Tests also call it for that effect alone, to drop the calls of their preparation.
    std::vector<std::string> take() {
        auto out = log;
        log.clear();
        return out;
    }
    std::vector<std::string> log;
    // Part of an address to refuse; empty refuses nothing.
    std::string refuse;
};

class WebViewTest : public WebTest {
protected:
    // The recorder is declared further down but exists already: the member initialisers run before
    // this body. Tests may put another view in web later, and must then set the delegate again if
    // they want its calls logged.
    WebViewTest() {
        web = ui::UIView::create<ui::UIWebView>(ui::CGRectMake(0, 20, 320, 416));
        web->setDelegate(recorder);
        window->addSubview(web);
    }
    ~WebViewTest() override { web->removeFromSuperview(); }
    void load(const std::string& url) {
        platform::URLRequest r;
        r.url = url;
        web->loadRequest(r);
    }
    // True once nothing is loading, however the load ended: finished, failed, stopped or refused
    // before it began. The outcome therefore needs checks of its own after it.
    bool settle() {
        return waitFor([&] { return !web->isLoading(); });
    }
    std::vector<std::string> linkTexts() const {
        std::vector<std::string> out;
        for (const auto& b : web->page().blocks)
            if (b.isLink()) out.push_back(b.text);
        return out;
    }
    /// Where a text of the page shows, in window coordinates.
    ui::CGPoint pointOf(const std::string& text) {
        auto found = ui::findText(*window, text);
        // A missing text is recorded as a failure but does not end the test, because the fatal
        // ASSERT macros cannot be used in a function that returns a value. The caller then goes on
        // with the point 0, 0.
        EXPECT_TRUE(found) << found.error;
        if (!found) return {};
        return found->tapPoint();
    }

    std::shared_ptr<ui::UIWebView> web;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Each row takes one load from request to end and compares the full list of calls, so an extra or
// misplaced call fails as surely as a missing one. In the refused redirect the load has already
// started when /page2 is asked for, so it ends with "fail 102" and the request stays /redirect; a
// request refused at the outset gives neither "start" nor "fail".
TEST_F(WebViewTest, DelegateCallsInThePlatformsOrder) {
    const struct {
        const char* name;
        std::string url;
        std::string refuse;
        std::vector<std::string> calls;
        std::string shownPath;  // the request afterwards
        std::string title;
        // 0 where the load ended without a page.
        int status;
    } rows[] = {
        {"a page", site_->url("/page1"), "", {"should /page1 5", "start", "finish"}, "/page1", "Page One", 200},
        {"a redirect is asked for",
         site_->url("/redirect"),
         "",
         {"should /redirect 5", "start", "should /page2 5", "finish"},
         "/page2",
         "Page Two",
         200},
        {"a refused redirect ends the load",
         site_->url("/redirect"),
         "/page2",
         {"should /redirect 5", "start", "should /page2 5", "fail 102"},
         "/redirect",
         "",
         0},
        {"an error page is a page",
         site_->url("/nowhere"),
         "",
         {"should /nowhere 5", "start", "finish"},
         "/nowhere",
         "Not Found",
         404},
        {"over TLS with the site's CA",
         site_->tlsUrl("/page2"),
         "",
         {"should /page2 5", "start", "finish"},
         "/page2",
         "Page Two",
         200},
        {"nobody listening", "http://127.0.0.1:1/", "", {"should / 5", "start", "fail -1004"}, "/", "", 0},
        {"a refused request starts nothing", site_->url("/page2"), "/page2", {"should /page2 5"}, "", "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new view for each row: the rows that expect no title, no request and status 0 would
        // otherwise see what the row before them left.
        web = ui::UIView::create<ui::UIWebView>(ui::CGRectMake(0, 20, 320, 416));
        web->setDelegate(recorder);
        // Has to be set before the load, which is what puts the question to the delegate.
        recorder->refuse = row.refuse;
        load(row.url);
        ASSERT_TRUE(settle());
        EXPECT_EQ(recorder->take(), row.calls);
        // A view whose first request was refused has no request at all; that reads as an empty
        // path here.
        EXPECT_EQ(web->request() ? Recorder::path(web->request()->url) : "", row.shownPath);
        EXPECT_EQ(web->page().title, row.title);
        EXPECT_EQ(web->statusCode(), row.status);
    }
}

TEST_F(WebViewTest, TheUntrustedCertificateFailsTheLoad) {
    auto settings = platform::URLLoadingSettings::current();
    // Without the CA file the site's certificate has nothing to vouch for it. The settings must be
    // in place before the load; the same site loads over TLS in the table above while the CA is
    // set. The "start" in the expected list shows that the failure comes after the load has begun.
    settings.caFile.clear();
    platform::URLLoadingSettings::setCurrent(settings);
    load(site_->tlsUrl("/page1"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"should /page1 5", "start", "fail -1202"}));
    EXPECT_TRUE(web->page().title.empty()) << "nothing of the page shows";
}

TEST_F(WebViewTest, ThePageShowsItsTitleTextAndLinksOnly) {
    load(site_->url("/page1"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web->page().title, "Page One");
    EXPECT_EQ(linkTexts(), (std::vector<std::string>{"Second page", "Install profile", "Write to us", "Broken link"}));
    // These indices count all blocks of the page, not just its links, so a block added to the test
    // page ahead of them shifts both.
    EXPECT_EQ(web->page().blocks[2].href, site_->url("/page2")) << "links are made absolute";
    EXPECT_EQ(web->page().blocks[5].href, site_->url("/missing")) << "relative to the page";
    for (const char* text : {"Page One", "Welcome", "This is the first page of the test site.", "Second page"})
        EXPECT_TRUE(ui::containsVisibleText(*window, text)) << text;
    // Pieces of the page's style and script, which must not turn up as text.
    for (const char* hidden : {"color: red", "document.write"})
        EXPECT_FALSE(ui::containsVisibleText(*window, hidden)) << hidden;
}

TEST_F(WebViewTest, BackForwardAndReloadMoveOverTheHistory) {
    load(site_->url("/page1"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(web->canGoBack());
    load(site_->url("/page2"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(web->canGoBack());
    // Drops the calls of the two loads above, so that the list below holds the three moves alone.
    recorder->take();
    web->goBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web->page().title, "Page One");
    EXPECT_TRUE(web->canGoForward());
    web->goForward();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web->page().title, "Page Two");
    web->reload();
    ASSERT_TRUE(settle());
    // Each move loads its page anew and asks the delegate first: type 2 for back and for forward,
    // type 3 for the reload.
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"should /page1 2", "start", "finish", "should /page2 2",
                                                          "start", "finish", "should /page2 3", "start", "finish"}));
    // A new page after going back drops what was ahead.
    web->goBack();
    ASSERT_TRUE(settle());
    // The view stands on /page1 with /page2 ahead when this load begins. It ends on /page2 by way
    // of the redirect, yet as a new step, with nothing ahead of it.
    load(site_->url("/redirect"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(web->canGoForward());
}

TEST_F(WebViewTest, EachStepOfTheHistoryKeepsWhereTheReaderLeftItsPage) {
    load(site_->url("/long"));
    ASSERT_TRUE(settle());
    auto scroll = web->scrollView();
    ASSERT_TRUE(scroll);
    const ui::CGFloat end = scroll->maximumContentOffset().y;
    // The offsets 600, 450, 300 and 100 used below must all lie inside the page, or they would not
    // be places a reader could have left it at.
    ASSERT_GT(end, 600);
    const auto y = [&] { return scroll->contentOffset().y; };
    // Takes the move as a member pointer, so that a move and the wait for its load make one
    // assertion.
    const auto step = [&](void (ui::UIWebView::*move)()) {
        ((*web).*move)();
        return settle();
    };
    scroll->setContentOffset({0, 600});
    load(site_->url("/page2"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(y(), 0) << "a new page starts at its top";
    ASSERT_TRUE(step(&ui::UIWebView::goBack));
    EXPECT_EQ(y(), 600);
    // The page was left at 600 before and is now left at its end. Finding the end again after the
    // next two steps shows that the place is noted each time the page is left, not just the first
    // time.
    scroll->setContentOffset({0, end});
    ASSERT_TRUE(step(&ui::UIWebView::goForward));
    EXPECT_EQ(y(), 0);
    ASSERT_TRUE(step(&ui::UIWebView::goBack));
    EXPECT_EQ(y(), end);
    scroll->setContentOffset({0, 300});
    ASSERT_TRUE(step(&ui::UIWebView::reload));
    EXPECT_EQ(y(), 300);

    // The history taken out holds the place of the page shown as it is now.
    scroll->setContentOffset({0, 450});
    // The last load of this page came to rest at 300, so reading 450 here shows that the history
    // takes the offset of the moment. The long page is item 0 and /page2 item 1, hence position 0
    // of two.
    ui::UIWebViewHistory history = web->history();
    ASSERT_EQ(history.items.size(), 2u);
    EXPECT_EQ(history.position, 0u);
    EXPECT_EQ(history.items[0].contentOffset.y, 450);
    // Given back with the long page left further down than it now reaches (a page grown
    // shorter): its reload comes as near as the content allows, whatever the page drawn before
    // showed; the step after it comes at its own place.
    history.items[0].contentOffset.y = end + 5000;
    // A third offset, different from the stored one and from the end, so that the check after the
    // reload cannot pass by the page simply staying where it was.
    scroll->setContentOffset({0, 100});
    // Position 0 of two items comes back with the history: nothing behind, one step ahead. The
    // reload then loads the item at that position, and its stored offset of end + 5000 is cut down
    // to end.
    web->restoreHistory(history);
    EXPECT_FALSE(web->canGoBack());
    EXPECT_TRUE(web->canGoForward());
    ASSERT_TRUE(step(&ui::UIWebView::reload));
    EXPECT_EQ(web->page().title, "Long Page");
    EXPECT_EQ(y(), end);
    EXPECT_TRUE(ui::containsVisibleText(*window, "The end of the long page."));
    ASSERT_TRUE(step(&ui::UIWebView::goForward));
    EXPECT_EQ(web->page().title, "Page Two");
    EXPECT_EQ(y(), 0);
}

TEST_F(WebViewTest, StopAndANewLoadEndTheLoadUnderWayAsCancelled) {
    load(site_->url("/slow"));
    EXPECT_TRUE(web->isLoading());
    web->stopLoading();
    EXPECT_FALSE(web->isLoading());
    web->stopLoading();  // nothing under way: nothing more
    load(site_->url("/slow"));
    load(site_->url("/page2"));
    ASSERT_TRUE(settle());
    // The first three lines are the stopped load; the second stopLoading() adds none. In the rest,
    // the delegate is asked about /page2 while /slow is still loading, and only after its consent
    // does /slow fail with -999 and the new load start. The cancelled load never reports a finish.
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"should /slow 5", "start", "fail -999", "should /slow 5",
                                                          "start", "should /page2 5", "fail -999", "start", "finish"}));
    EXPECT_EQ(web->page().title, "Page Two");
}

TEST_F(WebViewTest, ATappedLinkNavigatesAndAHeldOneIsCopied) {
    load(site_->url("/page2"));
    ASSERT_TRUE(settle());
    recorder->take();
    // Looked up once and used for both the hold and the tap, which is sound because the hold
    // leaves the page as it is.
    const ui::CGPoint link = pointOf("Back to page one");
    // Held: copied as a URL, and the finger's release goes nowhere.
    window->sendTouchSteps({{1, ui::UITouchPhase::Began, link}});
    // Goes a little beyond the hold time while the finger is still down; a release before that
    // time would count as a tap.
    advance(ui::UIWebView::kCopyHoldSeconds + 0.1);
    window->sendTouchSteps({{1, ui::UITouchPhase::Ended, link}});
    EXPECT_EQ(ui::UIPasteboard::generalPasteboard()->URL(), site_->url("/page1"));
    EXPECT_TRUE(recorder->take().empty());
    // Tapped: a link-clicked navigation.
    ui::tapAtPoint(*window, link);
    ASSERT_TRUE(settle());
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"should /page1 0", "start", "finish"}));
    EXPECT_EQ(web->page().title, "Page One");
    // A tap beside the links does nothing.
    ui::tapAtPoint(*window, pointOf("Page One"));
    EXPECT_TRUE(recorder->take().empty());
}

/// The offsets the page passes through, and how many times it came to rest.
class ScrollRecorder : public ui::UIScrollViewDelegate {
public:
    // Keeps the furthest offset, because a page that ran past its end has sprung back by the time
    // the test looks at it.
    void scrollViewDidScroll(ui::UIScrollView& s) override { peak = std::max(peak, s.contentOffset().y); }
    void scrollViewDidEndDecelerating(ui::UIScrollView&) override { ++rested; }
    ui::CGFloat peak = 0;
    int rested = 0;
};

// One step of finger 1 at x 160, the middle of the 320 wide view, so the scripts built from it
// move straight up or down. The time t is in seconds from the start of the script.
ui::TouchStep touch(ui::UITouchPhase phase, ui::CGFloat y, double t) { return {1, phase, {160, y}, t, 0}; }

TEST_F(WebViewTest, ThePageScrollsByDragsAndFlicksAndBouncesAtItsEnds) {
    load(site_->url("/long"));
    ASSERT_TRUE(settle());
    auto scroll = web->scrollView();
    ASSERT_TRUE(scroll);
    auto scrolled = std::make_shared<ScrollRecorder>();
    scroll->setDelegate(scrolled);
    const ui::CGFloat end = scroll->maximumContentOffset().y;
    // The view is 416 high, so the page must scroll by more than 832. That leaves room for the
    // second row to run out before the end and for the third to start 300 short of it.
    ASSERT_GT(end, 2 * web->bounds().size.height) << "sixty paragraphs run over several screens";
    EXPECT_FALSE(ui::containsVisibleText(*window, "Last link, to page two"));
    using P = ui::UITouchPhase;
    // A finger moving up raises the offset by the same distance: from 400 to 100 takes the first
    // row from 0 to 300, and resting 0.2 seconds before the lift leaves no speed to run on. The
    // flicks lift 0.01 seconds after their last move and keep their speed. Beyond an edge the page
    // follows at half the distance, so 200 points down from the top give -100.
    const struct {
        const char* name;
        ui::CGFloat from;  // the offset before the finger
        std::vector<ui::TouchStep> script;
        ui::CGFloat released;  // the offset as the finger lifts
        ui::CGFloat restsBelow, restsAbove;  // where the page comes to rest (exclusive)
        bool pastEnd;  // whether it went past the end on the way
    } rows[] = {
        {"a drag that rests before the lift moves with the finger only",
         0,
         {touch(P::Began, 400, 0), touch(P::Moved, 350, 0.1), touch(P::Moved, 100, 0.5), touch(P::Ended, 100, 0.7)},
         300, 299, 301, false},
        {"a flick runs on after the lift",
         0,
         {touch(P::Began, 400, 0), touch(P::Moved, 380, 0.05), touch(P::Moved, 300, 0.15), touch(P::Ended, 300, 0.16)},
         100, 200, end, false},
        {"a hard flick runs into the end, past it, and springs back",
         end - 300,
         {touch(P::Began, 400, 0), touch(P::Moved, 380, 0.02), touch(P::Moved, 200, 0.08), touch(P::Ended, 200, 0.09)},
         end - 100, end - 1, end + 1, true},
        {"a pull down past the top springs back",
         0,
         {touch(P::Began, 100, 0), touch(P::Moved, 120, 0.1), touch(P::Moved, 300, 0.3), touch(P::Ended, 300, 0.5)},
         -100, -1, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        scroll->setContentOffset({0, row.from});
        // Starts from the row's own offset, since the peak of an earlier row would otherwise count
        // as this one's.
        scrolled->peak = row.from;
        scrolled->rested = 0;
        window->playTouchScript(row.script);
        EXPECT_EQ(scroll->contentOffset().y, row.released);
        // On the virtual clock: the page comes to rest within a few seconds of frames.
        for (int frame = 0; frame < 600 && scroll->isDecelerating(); ++frame) advance(ui::UIScrollView::kBounceFrameInterval);
        EXPECT_FALSE(scroll->isDecelerating());
        EXPECT_GT(scroll->contentOffset().y, row.restsBelow);
        EXPECT_LT(scroll->contentOffset().y, row.restsAbove);
        EXPECT_EQ(scrolled->peak > end, row.pastEnd) << scrolled->peak;
        // Coming to rest is reported once, and just where the page moved on after the lift. The
        // first row stays at its 300, so it expects no report.
        EXPECT_EQ(scrolled->rested, row.released == scroll->contentOffset().y ? 0 : 1);
    }
    // At the end the last link shows and takes a tap; the page it opens starts at its top.
    scroll->setContentOffset({0, end});
    EXPECT_TRUE(ui::containsVisibleText(*window, "The end of the long page."));
    EXPECT_FALSE(ui::containsVisibleText(*window, "Long Page"));
    recorder->take();
    // tapText answers with an error text, which is empty when the tap was made.
    ASSERT_EQ(ui::tapText(*window, "Last link, to page two"), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"should /page2 0", "start", "finish"}));
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_TRUE(ui::containsVisibleText(*window, "Page Two"));
}

TEST_F(WebViewTest, ATouchThatStopsAFlickedPageFollowsNoLink) {
    load(site_->url("/links"));
    ASSERT_TRUE(settle());
    auto scroll = web->scrollView();
    ASSERT_TRUE(scroll);
    using P = ui::UITouchPhase;
    const std::vector<ui::TouchStep> flick = {touch(P::Began, 400, 0), touch(P::Moved, 380, 0.05),
                                              touch(P::Moved, 300, 0.15), touch(P::Ended, 300, 0.16)};
    window->playTouchScript(flick);
    advance(0.1);
    // The tap below means something only while the page still moves; on a page at rest it would be
    // an ordinary tap.
    ASSERT_TRUE(scroll->isDecelerating());
    recorder->take();
    // Whatever link lies under the finger, the touch only stops the page.
    const ui::CGFloat caught = scroll->contentOffset().y;
    ui::tapAtPoint(*window, {100, 240});
    EXPECT_FALSE(scroll->isDecelerating());
    // Gives any motion left over a second to show itself before the offset is compared.
    advance(1);
    EXPECT_EQ(scroll->contentOffset().y, caught);
    EXPECT_TRUE(recorder->take().empty());
    EXPECT_EQ(web->page().title, "Page of Links");
    // At rest, a link takes a tap.
    ASSERT_EQ(ui::tapText(*window, "Link 12"), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"should /page2 0", "start", "finish"}));
}

TEST_F(WebViewTest, TurnedAtItsEndAShorterPageShowsItsEnd) {
    load(site_->url("/long-lines"));
    ASSERT_TRUE(settle());
    auto scroll = web->scrollView();
    ASSERT_TRUE(scroll);
    scroll->setContentOffset({0, scroll->maximumContentOffset().y});
    EXPECT_TRUE(ui::containsVisibleText(*window, "The end of the page of long lines."));
    const ui::CGFloat upright = scroll->contentSize().height;
    // Turned: the lines are longer, the page shorter than where it was read to.
    web->setFrame(ui::CGRectMake(0, 20, 480, 256));
    EXPECT_TRUE(ui::containsVisibleText(*window, "The end of the page of long lines."));
    // Makes sure that the case is a real one. The page was read to about upright - 416; with an
    // upright height of 3000 that is 2584, and a turned page shorter than that would show nothing
    // at all if the old offset were kept.
    ASSERT_LT(scroll->contentSize().height, upright - 416);
    EXPECT_EQ(scroll->contentOffset().y, scroll->maximumContentOffset().y);
    // Turned back, it shows its text (no longer at its end: the upright page is longer).
    web->setFrame(ui::CGRectMake(0, 20, 320, 416));
    EXPECT_TRUE(ui::containsVisibleText(*window, "of the page of long lines"));
    EXPECT_LE(scroll->contentOffset().y, scroll->maximumContentOffset().y);
}

TEST_F(WebViewTest, TheTextIsDecodedByTheCharsetThePageNames) {
    const struct {
        const char* name;
        std::string path;
        // ISO-8859-1 has no euro sign, so the one expected here cannot come from a strict reading
        // of a byte by that charset.
        std::string text;
    } rows[] = {
        {"ISO-8859-1 named by the Content-Type header", "/latin1", "Grüße aus Köln, für 5 €"},
        {"ISO-8859-1 named by a <meta http-equiv>", "/latin1-meta", "Grüße aus Köln, für 5 €"},
        {"UTF-8 named by both", "/page1", "This is the first page of the test site."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        load(site_->url(row.path));
        ASSERT_TRUE(settle());
        EXPECT_TRUE(ui::containsVisibleText(*window, row.text)) << ui::describeVisibleTexts(*window);
    }
    // A page given as a string is text already, whatever its <meta> says.
    web->loadHTMLStringBaseURL("<meta charset=\"ISO-8859-1\"><p>Grüße</p>", site_->url("/"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(ui::containsVisibleText(*window, "Grüße")) << ui::describeVisibleTexts(*window);
}

TEST_F(WebViewTest, OnlyAPageShownIsAStepOfTheHistory) {
    const struct {
        const char* name;
        std::string url;
        bool stop;
        bool back;  // whether Back leads somewhere afterwards
        std::string title;  // what shows afterwards
    } rows[] = {
        {"nobody listening", "http://127.0.0.1:9/", false, false, "Page One"},
        {"stopped", site_->url("/slow"), true, false, "Page One"},
        {"refused: the refusal takes the page's place", site_->url("/giant-tag"), false, true, ui::kPageNotShownTitle},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A view of its own for each row, so that /page1 is the sole step before the load under
        // test. It has no delegate, which means that the refusal in the third row is the view's
        // own.
        web = ui::UIView::create<ui::UIWebView>(ui::CGRectMake(0, 20, 320, 416));
        window->addSubview(web);
        load(site_->url("/page1"));
        ASSERT_TRUE(settle());
        load(row.url);
        // Stops while /slow is still loading, before anything of it could show and become a step.
        if (row.stop) web->stopLoading();
        ASSERT_TRUE(settle());
        // A load that shows nothing leaves /page1 as the one step, so there is no Back. The
        // refusal is shown as a page, becomes the second step, and Back leads to /page1.
        EXPECT_EQ(web->canGoBack(), row.back);
        EXPECT_FALSE(web->canGoForward());
        EXPECT_EQ(web->page().title, row.title);
        // Leaves the window free for the next view; the fixture's destructor removes just the one
        // that web holds at the end.
        web->removeFromSuperview();
    }
    // Gone back from a second page: a failed load leaves Back and Forward as they were.
    web = ui::UIView::create<ui::UIWebView>(ui::CGRectMake(0, 20, 320, 416));
    window->addSubview(web);
    load(site_->url("/page1"));
    ASSERT_TRUE(settle());
    load(site_->url("/page2"));
    ASSERT_TRUE(settle());
    web->goBack();
    ASSERT_TRUE(settle());
    // The view stands on the first of two steps. A page shown from here would drop /page2 from the
    // history, but this load fails and must leave it ahead.
    load("http://127.0.0.1:9/");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(web->canGoBack());
    EXPECT_TRUE(web->canGoForward());
    web->goForward();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web->page().title, "Page Two");
    EXPECT_TRUE(web->canGoBack());
}

}  // namespace
}  // namespace zr::testing
