// The catalogue browser against the loopback catalogue peer: the lists and their icons, the
// scopes and the search, the failures of the fetch, one fetch per screen, the Done button of a
// presented catalogue, and a screen that goes away during its fetch.
#include "CatalogueFixture.h"
#include "platform/Clock.h"

namespace zr::testing {
namespace {

using Names = std::vector<std::string>;

// The lists are compared whole, so order counts as well as content. Both begin with "Web Browser",
// which is why the icon test can look at row 0 of the Featured list.
const Names kFeatured{"Web Browser", "Presentation"};
const Names kAll{"Web Browser", "Media Player", "Presentation", "Games", "Media Center"};

class CatalogueBrowserTest : public CatalogueTest {
public:
    // Matches the path exactly, so requests for icons or other pictures do not count. The count
    // runs on over all screens of a test until peer.clear() empties the log: the third screen to
    // fetch brings it to 3, not to 1.
    std::size_t documentRequests() {
        std::size_t n = 0;
        for (const auto& r : peer.requests()) n += r == "/profiles.plist";
        return n;
    }
    // The index is set before the event is sent, so whatever handles the event already reads the
    // new mode from the control.
    void showMode(AppRepositoryViewController& screen, long mode) {
        screen.modeControl()->setSelectedSegmentIndex(mode);
        screen.modeControl()->sendActionsForControlEvents(ui::UIControlEventValueChanged);
    }
};

TEST_F(CatalogueBrowserTest, FeaturedAndAllProfilesListTheCatalogueInOrder) {
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->spinnerView()->isAnimating());
    EXPECT_TRUE(screen->spinnerView()->isHidden());
    EXPECT_EQ(rows(*screen->tableView()), kFeatured);
    EXPECT_EQ(screen->tableView()->contentOffset().y, AppRepositoryViewController::kSearchBarPlace)
        << "the search bar's place is scrolled away in Featured";
    auto bar = screen->searchDisplayController()->searchBar();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->scopeButtonTitles(), (Names{"All", "Media", "Office"})) << "no \"Categories\" scope";

    ASSERT_EQ(tapText(*world.window, "All Profiles"), "");
    EXPECT_EQ(screen->viewMode(), AppRepositoryViewController::kAllProfiles);
    EXPECT_EQ(rows(*screen->tableView()), kAll);
    EXPECT_FALSE(bar->isHidden());
    // The offset is read only after a second of the world's time, whereas the switch back to
    // Featured below is checked with no time passing.
    world.advance(1);
    EXPECT_EQ(screen->tableView()->contentOffset().y, 0);

    ASSERT_EQ(tapText(*world.window, "Featured"), "");
    EXPECT_EQ(rows(*screen->tableView()), kFeatured);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(screen->tableView()->contentOffset().y, AppRepositoryViewController::kSearchBarPlace);
}

TEST_F(CatalogueBrowserTest, InFeaturedTheSearchBarsPlaceHidesAgainAfterADrag) {
    auto screen = open();
    ASSERT_TRUE(screen);
    auto table = screen->tableView();
    // Plays a whole drag by calling the delegate methods around the move, in the order a finger
    // would cause them. Passing false for deceleration makes the lift of the finger the end of the
    // movement, so the wait for hiding starts there.
    const auto dragTo = [&](double y) {
        screen->scrollViewWillBeginDragging(*table);
        table->setContentOffset(ui::CGPointMake(0, y));
        screen->scrollViewDidEndDraggingWillDecelerate(*table, false);
    };
    // The first drag ends at 0 s and the second at 0.3 s. The check at 0.6 s is past 0.4 s for the
    // first drag but only 0.3 s into the second, so an offset still at 10 shows that the first
    // wait was dropped. One second more lets the second wait run out.
    dragTo(0);
    world.advance(0.3);
    EXPECT_EQ(table->contentOffset().y, 0) << "not before 0.4 s";
    dragTo(10);
    world.advance(0.3);
    EXPECT_EQ(table->contentOffset().y, 10) << "a new drag starts the wait again";
    world.advance(1);
    EXPECT_EQ(table->contentOffset().y, AppRepositoryViewController::kSearchBarPlace);

    // In All Profiles the bar may show.
    showMode(*screen, AppRepositoryViewController::kAllProfiles);
    // This second and the one after the drag are both longer than the 0.4 s wait, so a hiding left
    // over from Featured, or started by this drag, would show in the offset.
    world.advance(1);
    dragTo(0);
    world.advance(1);
    EXPECT_EQ(table->contentOffset().y, 0);
}

TEST_F(CatalogueBrowserTest, SearchFindsNamesWithinAScope) {
    // The first entry has an accented name to be found by plain letters. The second has a category
    // but no name, and appears as "(none)" in the expected lists. Both are added before open(),
    // because the screen fetches as it opens.
    peer.add(platform::Value::array({
        platform::Value::dictionary(
            {{"app", platform::Value("Café Remote")}, {"categories", platform::Value("Media")}}),
        platform::Value::dictionary({{"categories", platform::Value("Office")}}),
    }));
    auto screen = open();
    ASSERT_TRUE(screen);
    auto search = screen->searchDisplayController();
    auto bar = search->searchBar();
    struct Row {
        const char* name;
        long scope;
        const char* text;
        Names found;
    };
    // Scope 0 is All, 1 is Media and 2 is Office, the order of the titles on the bar. The unnamed
    // entry belongs to Office, so it turns up for any text tried in scopes 0 and 2 but not in
    // scope 1: "zzz" in Office still gives "(none)", while "slides" in Media gives nothing.
    const Row table[] = {
        {"accents and case are ignored", 0, "cafe", {"Café Remote", "(none)"}},
        {"All with text", 0, "MEDIA", {"Media Player", "Media Center", "(none)"}},
        {"All without text lists no named entry", 0, "", {"(none)"}},
        {"a category without text lists it", 1, "", {"Media Player", "Games", "Media Center", "Café Remote"}},
        {"a category with text", 2, "web", {"Web Browser", "(none)"}},
        {"no name matches any text", 2, "zzz", {"(none)"}},
        {"a category that matches nothing", 1, "slides", {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Cancelling first ends the search of the previous row, so each row begins a new one.
        bar->simulateCancel();
        bar->simulateBeginEditing();
        bar->simulateScopeSelection(row.scope);
        // Typing "x" first makes the row's text a change from something else. For the rows with
        // empty text it plays the user deleting what was typed, not a search that never had text.
        bar->simulateTextChange("x");
        bar->simulateTextChange(row.text);
        EXPECT_EQ(names(screen->filteredProfiles()), row.found);
        // With empty text only the filtered list is compared; the results table is looked at only
        // when there is text to search for.
        if (*row.text) {
            EXPECT_TRUE(search->isResultsTableVisible());
            Names shown;
            // A row without a name has empty text in the table, and is turned into "(none)" here
            // so that it can be compared with the same expected list.
            for (auto& text : rowTexts(*search->searchResultsTableView(), 0))
                shown.push_back(text.empty() ? "(none)" : text);
            EXPECT_EQ(shown, row.found);
        }
    }
}

TEST_F(CatalogueBrowserTest, WithoutCategoriesThereAreNoScopesAndSearchCoversEveryEntry) {
    // The mode must be set before open(), since the document is fetched once, as the screen comes
    // up.
    peer.mode("no-categories");
    auto screen = open();
    ASSERT_TRUE(screen);
    auto bar = screen->searchDisplayController()->searchBar();
    EXPECT_EQ(bar->scopeButtonTitles(), Names{});
    EXPECT_FALSE(bar->showsScopeBar());
    bar->simulateBeginEditing();
    bar->simulateTextChange("media");
    EXPECT_EQ(names(screen->filteredProfiles()), (Names{"Media Player", "Media Center"}));
}

TEST_F(CatalogueBrowserTest, IconsComeAtTheScreensScale) {
    struct Row {
        const char* model;
        double scale;
        const char* asked;
        const char* notAsked;
    };
    // Only the iPhone at scale 2 asks for the @2x file. The iPad row has the same scale and still
    // expects the plain one, so scale alone does not decide. The %20 is the escaped space of "Web
    // Browser".
    const Row table[] = {
        {"iPhone", 2.0, "/bundle/Apps/Web%20Browser/icon@2x.png", "/bundle/Apps/Web%20Browser/icon.png"},
        {"iPhone", 1.0, "/bundle/Apps/Web%20Browser/icon.png", "/bundle/Apps/Web%20Browser/icon@2x.png"},
        {"iPad", 2.0, "/bundle/Apps/Web%20Browser/icon.png", "/bundle/Apps/Web%20Browser/icon@2x.png"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.model) + " at scale " + std::to_string(row.scale));
        // Model and scale are set before the screen opens and asks for icons, and the peer's log
        // is cleared so that requests of the previous row cannot satisfy or spoil this one.
        ui::UIDevice::currentDevice().setModel(row.model);
        ui::UIScreen::mainScreen().setScale(row.scale);
        peer.clear();
        auto screen = open();
        ASSERT_TRUE(screen);
        // Waiting for the icons matters most for the negative check below: read too early, the log
        // would lack the unwanted path simply because nothing had been asked yet.
        ASSERT_TRUE(iconsLoaded(screen->imageCache()));
        const auto asked = peer.requests();
        EXPECT_NE(std::find(asked.begin(), asked.end(), row.asked), asked.end());
        EXPECT_EQ(std::find(asked.begin(), asked.end(), row.notAsked), asked.end());
        // The rows show the icons now, at 32 x 32 points.
        screen->tableView()->reloadData();
        auto cell = screen->tableView()->cellForRowAtIndexPath({0, 0});
        ASSERT_TRUE(cell);
        auto icon = cell->imageView()->image();
        ASSERT_TRUE(icon);
        EXPECT_NE(icon, ui::UIImage::imageNamed("Images/no_icon.png"));
        EXPECT_EQ(icon->size(), ui::CGSizeMake(32, 32));
        world.nav->popToRootViewControllerAnimated(false);
    }
}

TEST_F(CatalogueBrowserTest, AFailedFetchStopsTheSpinnerAndKeepsWhatIsSound) {
    struct Row {
        const char* mode;
        Names featured, all;
    };
    // Most modes must leave both lists empty. In "confused" the damage is partial: the two sound
    // entries stay in both lists, and an entry without a name appears under All Profiles only. The
    // last two rows are other encodings that must read exactly like the ordinary catalogue.
    const Row table[] = {
        {"404", {}, {}},
        {"garbage", {}, {}},
        {"array", {}, {}},
        {"confused-root", {}, {}},
        {"confused", {"Sound One", "Sound Two"}, {"(none)", "Sound One", "Sound Two"}},
        {"oversized", {}, {}},
        {"oversized-unannounced", {}, {}},
        // Shapes that once took the process down as they were parsed: refused, and the sound
        // catalogue after them lists as before.
        {"deep-doctype", {}, {}},
        {"deep-binary-counts", {}, {}},
        // The tags of a UTF-16 catalogue are checked in characters: a tag of 300 000 attributes
        // once passed the check as tags of one, and held the screen for minutes.
        {"utf16-many-attributes", {}, {}},
        {"binary", kFeatured, kAll},
        {"utf16", kFeatured, kAll},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.mode);
        peer.mode(row.mode);
        auto screen = open();
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->spinnerView()->isAnimating());
        EXPECT_EQ(names(screen->featuredProfiles()), row.featured);
        EXPECT_EQ(names(screen->allProfiles()), row.all);
        // The screen comes up in Featured, so its table must have as many rows as the featured
        // list, and none at all after a refused document.
        EXPECT_EQ(rows(*screen->tableView()).size(), row.featured.size());
        world.nav->popToRootViewControllerAnimated(false);
    }
}

TEST_F(CatalogueBrowserTest, AStalledFetchEndsAfterTenSecondsAndNoAddressFailsAtOnce) {
    peer.mode("stall");
    // The screen is pushed by hand because open() gives back screens whose fetch has already
    // ended, and this test needs one still fetching.
    auto screen = std::dynamic_pointer_cast<AppRepositoryViewController>(screenNamed("AppRepositoryViewController"));
    world.nav->pushViewControllerAnimated(screen, false);
    // The request must have reached the peer before the clock is moved, so that the ten seconds
    // are spent on a fetch truly under way. Then 9.9 s leaves it running, and 0.2 s more, 10.1 s
    // in all, ends it.
    ASSERT_TRUE(waitFor([&] { return documentRequests() == 1; }));
    world.advance(9.9);
    EXPECT_TRUE(screen->isFetching());
    EXPECT_TRUE(screen->spinnerView()->isAnimating());
    world.advance(0.2);
    EXPECT_FALSE(screen->isFetching());
    EXPECT_FALSE(screen->spinnerView()->isAnimating());
    EXPECT_EQ(screen->allProfiles().size(), 0u);

    world.nav->popToRootViewControllerAnimated(false);
    // Clearing the log removes the stalled request, so the zero expected at the end speaks for the
    // second screen alone.
    peer.clear();
    setCatalogueBaseURLOverride("");
    auto unconfigured = open();
    ASSERT_TRUE(unconfigured);
    EXPECT_FALSE(unconfigured->spinnerView()->isAnimating());
    EXPECT_EQ(unconfigured->allProfiles().size(), 0u);
    EXPECT_EQ(documentRequests(), 0u);
}

TEST_F(CatalogueBrowserTest, EachScreenFetchesOnceAndAGoneScreenIsNotCalledBack) {
    auto screen = open();
    ASSERT_TRUE(screen);
    // Opening an entry and going Back makes the same catalogue screen appear a second time without
    // creating a new one.
    ASSERT_EQ(tapText(*world.window, "Web Browser"), "");
    world.advance(1);
    ASSERT_EQ(tapText(*world.window, "Back"), "");
    world.advance(1);
    EXPECT_EQ(documentRequests(), 1u) << "appearing again fetches nothing";
    world.nav->popToRootViewControllerAnimated(false);
    screen.reset();
    auto again = open();
    EXPECT_EQ(documentRequests(), 2u) << "a new screen fetches again";
    world.nav->popToRootViewControllerAnimated(false);
    again.reset();

    // Gone while its fetch is under way: nothing keeps it, and the fetch's end reaches nobody.
    peer.mode("stall");
    // A weak pointer watches the screen without keeping it alive. The strong one lives only in the
    // block below, so after the pop any owner left would be something in the code under test, such
    // as the fetch.
    std::weak_ptr<AppRepositoryViewController> gone;
    {
        auto stalled =
            std::dynamic_pointer_cast<AppRepositoryViewController>(screenNamed("AppRepositoryViewController"));
        gone = stalled;
        world.nav->pushViewControllerAnimated(stalled, false);
        ASSERT_TRUE(waitFor([&] { return documentRequests() == 3; }));
        world.nav->popToRootViewControllerAnimated(false);
    }
    world.advance(1);
    EXPECT_TRUE(gone.expired());
    // Together with the second above this makes 12 s, past the ten-second limit of the fetch.
    // Nothing is expected here by value: the step lets a late timeout fire while the screen no
    // longer exists.
    world.advance(11);
}

TEST_F(CatalogueBrowserTest, PresentedForLibraryItHasADoneButton) {
    auto screen = std::dynamic_pointer_cast<AppRepositoryViewController>(screenNamed("AppRepositoryViewController"));
    // The catalogue is the root of its own navigation controller here, so there is nothing to go
    // Back to and Done is the way out.
    auto nav = ui::UINavigationController::initWithRootViewController(screen);
    root->presentModalViewControllerAnimated(nav, false);
    world.drain();
    ASSERT_TRUE(waitFor([&] { return !screen->isFetching(); }));
    EXPECT_EQ(rows(*screen->tableView()), kFeatured);
    ASSERT_EQ(tapText(*world.window, "Done"), "");
    // Gives the dismissal a second to finish before the root is asked whether it still presents
    // anything.
    world.advance(1);
    EXPECT_FALSE(root->modalViewController());

    auto pushed = open();
    ASSERT_TRUE(pushed);
    EXPECT_FALSE(pushed->navigationItem().leftBarButtonItem()) << "pushed, it goes Back instead";
}

}  // namespace
}  // namespace zr::testing
