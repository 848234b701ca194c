// The bookmark list and its editor against the scripted web site: the file read and written,
// the save rules, choosing, editing, deleting and dragging, and the site icons (a Windows
// icon, a 32 x 32 PNG, a 404, an HTML answer, a slow one).
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "WebTestSupport.h"
#include "screens/BookmarksViewController.h"
#include "screens/EditBookmarkViewController.h"
#include "screens/TextFieldCell.h"
#include "ui/CGImage.h"
#include "ui/ImageCodec.h"
#include "ui/UIApplication.h"
#include "ui/UIImageView.h"
#include "ui/UITextField.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

class BookmarksTest : public WebTest {
protected:
    std::filesystem::path file() const { return home.documents() / kBookmarksFileName; }
    void seed(const std::vector<Bookmark>& list) { ASSERT_FALSE(writeBookmarks(file(), list)); }

    /// The list as a person opens it: the kept browser (toolbar on, kept by the delegate)
    /// raised over the main screen with nothing to show yet brings it up at once, in a
    /// navigation controller of its own; over a page, the browser's Bookmarks button does.
    std::shared_ptr<BookmarksViewController> open() {
        if (!browser) {
            browser = std::dynamic_pointer_cast<WebViewController>(screenNamed("WebViewController"));
            browser->setShowToolbar(true);
            app->web = browser;
        }
        if (!browser->presentingViewController()) {
            rootNav->presentModalViewControllerAnimated(browser, true);
            advance(ui::UIViewController::kTransitionDuration);
            drain();  // the list comes on the next turn of the run loop
        } else {
            EXPECT_EQ(ui::tapText(*window, "Bookmarks"), "");
        }
        advance(ui::UIViewController::kTransitionDuration);
        nav = std::dynamic_pointer_cast<ui::UINavigationController>(browser->modalViewController());
        list = nav ? std::dynamic_pointer_cast<BookmarksViewController>(nav->topViewController()) : nullptr;
        EXPECT_TRUE(list) << "the bookmark list shows over the browser";
        return list;
    }
    std::vector<std::string> rows() { return ui::tableRowStrings(*list->tableView(), 0); }
    /// The picture a bookmark's row shows: "blank", "download", "icon" (a decoded icon) or "none".
    std::string picture(long row) {
        list->tableView()->layoutIfNeeded();
        auto cell = list->tableView()->cellForRowAtIndexPath({0, row});
        if (!cell) return "none";
        auto image = cell->imageView()->image();
        if (!image) return "none";
        if (image == ui::UIImage::imageNamed("Favicons/blank.png")) return "blank";
        if (image == ui::UIImage::imageNamed("Favicons/download.png")) return "download";
        return "icon";
    }
    bool iconsSettled() {
        return waitFor([&] { return list->iconDownloadsInFlight() == 0; });
    }
    /// The editor for `row` ("Add Bookmark..." for a new one), with its two fields.
    std::shared_ptr<EditBookmarkViewController> edit(const std::string& row) {
        EXPECT_EQ(ui::tapText(*window, row), "");
        advance(ui::UIViewController::kTransitionDuration);
        auto editor = std::dynamic_pointer_cast<EditBookmarkViewController>(nav->topViewController());
        EXPECT_TRUE(editor);
        return editor;
    }
    std::shared_ptr<ui::UITextField> field(EditBookmarkViewController& editor, long row) {
        editor.tableView()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<TextFieldCell>(editor.tableView()->cellForRowAtIndexPath({0, row}));
        return cell ? cell->textField() : nullptr;
    }
    /// Types into the editor's fields as a person does: the name, Return, the address (after
    /// the "http://" put in), Return.
    void type(EditBookmarkViewController& editor, const std::string& name, const std::string& url) {
        auto nameField = field(editor, 0);
        nameField->setText("");
        nameField->typeText(name);
        nameField->pressReturn();
        auto urlField = field(editor, 1);
        ASSERT_TRUE(urlField->isFirstResponder());
        urlField->setText(url);
        urlField->pressReturn();
        advance(ui::UIViewController::kTransitionDuration);
    }

    std::shared_ptr<WebViewController> browser;
    std::shared_ptr<BookmarksViewController> list;
    std::shared_ptr<ui::UINavigationController> nav;
};

TEST_F(BookmarksTest, AMissingFileShowsOnlyTheAddRow) {
    open();
    EXPECT_EQ(rows(), std::vector<std::string>{"Add Bookmark..."});
    EXPECT_EQ(ui::navigationTitle(*window), "Bookmarks");
    list->dismiss();
    EXPECT_FALSE(std::filesystem::exists(file())) << "nothing changed, nothing written";
}

TEST_F(BookmarksTest, SaveRules) {
    const struct {
        const char* name;
        std::string typedName, typedUrl;
        std::string alert;  // "" when saved
        std::string stored;
    } rows[] = {
        {"a bare host gets http://", "Site", "127.0.0.1:1/x", "", "http://127.0.0.1:1/x"},
        {"https stays", "Secure", "https://127.0.0.1:1/", "", "https://127.0.0.1:1/"},
        {"another scheme gets http:// too", "Files", "ftp://x", "", "http://ftp://x"},
        {"no name, even without an address", "", "", "Please enter a name.", ""},
        {"http:// alone is no address", "Empty", "http://", "Please enter a URL.", ""},
        {"https:// alone is no address", "Empty", "https://", "Please enter a URL.", ""},
    };
    open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = list->bookmarks()->size();
        auto editor = edit("Add Bookmark...");
        EXPECT_EQ(ui::navigationTitle(*window), "Create");
        type(*editor, row.typedName, row.typedUrl);
        if (row.alert.empty()) {
            EXPECT_EQ(nav->topViewController(), list) << "saved and back on the list";
            ASSERT_EQ(list->bookmarks()->size(), before + 1);
            EXPECT_EQ(list->bookmarks()->back().url, row.stored);
            EXPECT_EQ(list->bookmarks()->back().name, row.typedName);
        } else {
            auto alert = ui::UIAlertPanel::topAlertView();
            ASSERT_TRUE(alert);
            EXPECT_EQ(ui::panelTexts(*alert), (std::vector<std::string>{"Missing Info", row.alert, "Dismiss"}));
            ASSERT_EQ(ui::tapPanelButton(*window, "Dismiss"), "");
            EXPECT_EQ(nav->topViewController(), editor) << "the editor stays";
            EXPECT_EQ(list->bookmarks()->size(), before);
            nav->popViewControllerAnimated(false);
        }
    }
    list->dismiss();
    EXPECT_EQ(readBookmarks(file()).size(), 3u);
}

TEST_F(BookmarksTest, TheAddressFieldStartsWithHttpAndEditingKeepsTheIcon) {
    const platform::Data icon = {1, 2, 3};
    // On the site whose icon is missing: nothing comes to replace the one it has.
    seed({{"Old", site_->url("/page1", "missing"), icon, 0}});
    open();
    list->startEditing();
    auto editor = edit("Old");
    EXPECT_EQ(ui::navigationTitle(*window), "Edit");
    EXPECT_EQ(field(*editor, 0)->text(), "Old");
    type(*editor, "New", site_->url("/page2", "missing"));
    ASSERT_EQ(list->bookmarks()->size(), 1u);
    EXPECT_EQ(list->bookmarks()->front().name, "New");
    EXPECT_EQ(list->bookmarks()->front().icon, icon);
    // A new bookmark's empty address field is given "http://" when it is entered.
    list->stopEditing();
    auto creator = edit("Add Bookmark...");
    auto url = field(*creator, 1);
    url->becomeFirstResponder();
    EXPECT_EQ(url->text(), "http://");
}

TEST_F(BookmarksTest, SiteIconsAreFetchedOncePerBookmarkAndOnlyRealPicturesAreKept) {
    seed({{"Windows icon", site_->url("/page1", "ico"), {}, 0},
          {"Large PNG", site_->tlsUrl("/some/path"), {}, 0},
          {"PNG over http", site_->url("/deep/page", "png"), {}, 0},
          {"Missing", site_->url("/", "missing"), {}, 0},
          {"HTML answer", site_->url("/", "html"), {}, 0},
          {"Catalogue", site_->url("/apps/list"), {}, 0},
          {"Too large", site_->url("/", "big"), {}, 0}});
    open();
    // On a slow machine a quick answer may already be in before the count is read: at most six
    // are asked for, and the site sees each address once.
    EXPECT_LE(list->iconDownloadsInFlight(), 6u) << "the catalogue's picture is the bundle's";
    std::vector<std::string> asked;
    ASSERT_TRUE(waitFor([&] {
        for (auto& request : site_->requests(0.01)) asked.push_back(std::move(request));
        return asked.size() >= 6;
    })) << ::testing::PrintToString(asked);
    // Shown again: a download still in flight is not asked for again. One that has already
    // ended without an icon (answers are taken on the main loop, which the wait above ran) is
    // tried again, as the next showing of its row does.
    const std::size_t ended = 6 - list->iconDownloadsInFlight();
    list->tableView()->reloadData();
    list->tableView()->layoutIfNeeded();
    EXPECT_LE(list->iconDownloadsInFlight(), 6u) << "shown again: no second download";
    ASSERT_TRUE(iconsSettled());
    const auto askedAgain = site_->requests();
    EXPECT_LE(askedAgain.size(), ended) << "asked again while in flight: " << ::testing::PrintToString(askedAgain);
    for (const auto& request : askedAgain) {
        for (const char* kind : {"ico", "png"}) {
            EXPECT_NE(request, std::to_string(site_->port(kind)) + " /favicon.ico") << "an icon that came is asked again";
        }
    }
    EXPECT_EQ(picture(0), "icon");
    EXPECT_EQ(picture(1), "icon");
    EXPECT_EQ(picture(2), "icon");
    EXPECT_EQ(picture(3), "blank");
    EXPECT_EQ(picture(4), "blank");
    EXPECT_EQ(picture(5), "download");
    EXPECT_EQ(picture(6), "blank") << "more than an icon's bytes";
    const auto& got = *list->bookmarks();
    for (std::size_t i : {0u, 1u, 2u}) {
        SCOPED_TRACE(got[i].name);
        EXPECT_EQ(ui::sniffImageFormat(got[i].icon), ui::ImageFormat::PNG);
        auto image = ui::decodeImage(got[i].icon);
        ASSERT_TRUE(image.ok());
        EXPECT_EQ((*image)->width(), 16);
        EXPECT_EQ((*image)->height(), 16);
    }
    EXPECT_TRUE(got[3].icon.empty());
    EXPECT_TRUE(got[4].icon.empty()) << "an error page is no icon";
    EXPECT_TRUE(got[6].icon.empty());
    EXPECT_NE(std::find(asked.begin(), asked.end(), std::to_string(site_->port("png")) + " /favicon.ico"), asked.end())
        << "from the root of the bookmark's host; asked: " << ::testing::PrintToString(asked);
    for (const std::vector<std::string>& requests : {asked, askedAgain}) {
        std::map<std::string, int> times;
        for (const auto& request : requests) ++times[request];
        for (const auto& [request, count] : times) EXPECT_EQ(count, 1) << request << " asked again while in flight";
    }

    // Shown again, the three without an icon are tried again; the others are not.
    list->tableView()->reloadData();
    list->tableView()->layoutIfNeeded();
    EXPECT_LE(list->iconDownloadsInFlight(), 3u);
    ASSERT_TRUE(iconsSettled());
    list->dismiss();
    const auto saved = readBookmarks(file());
    ASSERT_EQ(saved.size(), 7u);
    EXPECT_FALSE(saved[0].icon.empty());
    EXPECT_TRUE(saved[3].icon.empty());
}

TEST_F(BookmarksTest, AnIconStillComingWhenItsBookmarkIsDeletedIsDropped) {
    seed({{"Slow", site_->url("/", "slow"), {}, 0}, {"Quick", site_->url("/", "ico"), {}, 0}});
    open();
    EXPECT_GE(list->iconDownloadsInFlight(), 1u) << "the slow icon is still coming";
    list->startEditing();
    list->tableViewCommitEditingStyleForRowAtIndexPath(*list->tableView(), ui::UITableViewCellEditingStyle::Delete,
                                                       {0, 0});
    advance(0.3);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Quick", "Add Bookmark..."}));
    ASSERT_TRUE(iconsSettled());
    ASSERT_EQ(list->bookmarks()->size(), 1u);
    EXPECT_FALSE(list->bookmarks()->front().icon.empty()) << "the quick icon lands on its own bookmark";
    EXPECT_EQ(picture(0), "icon");
}

TEST_F(BookmarksTest, ADragDropsWhereProposedButNeverBelowTheLastBookmark) {
    seed({{"A", "http://127.0.0.1:1/a", {1}, 0},
          {"B", "http://127.0.0.1:1/b", {1}, 0},
          {"C", "http://127.0.0.1:1/c", {1}, 0}});
    open();
    auto& table = *list->tableView();
    const struct {
        long proposed;
        long target;
    } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {9, 2}};
    for (const auto& row : rows)
        EXPECT_EQ(
            list->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(table, {0, 2}, {0, row.proposed})
                .row,
            row.target)
            << row.proposed;
    EXPECT_FALSE(list->tableViewCanMoveRowAtIndexPath(table, {0, 3})) << "the add row stays";
    EXPECT_FALSE(list->tableViewCanEditRowAtIndexPath(table, {0, 3}));
    list->tableViewMoveRowAtIndexPathToIndexPath(table, {0, 2}, {0, 0});
    EXPECT_TRUE(list->isModified());
    // Going to the background writes the change; the list stays open.
    platform::NotificationCenter::defaultCenter().postNotificationName(ui::UIApplicationDidEnterBackgroundNotification,
                                                                       {});
    const auto saved = readBookmarks(file());
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].name, "C");
    EXPECT_EQ(saved[1].name, "A");
}

TEST_F(BookmarksTest, ChoosingABookmarkHandsItToTheBrowserAndCloses) {
    seed({{"Page", site_->url("/page2"), {1}, 0}});
    open();
    ASSERT_EQ(ui::tapText(*window, "Page"), "");
    advance(ui::UIViewController::kTransitionDuration);
    EXPECT_EQ(browser->newUrl(), site_->url("/page2"));
    EXPECT_EQ(browser->modalViewController(), nullptr);
    EXPECT_EQ(rootNav->modalViewController(), browser);
    // Opening the editor counts as a change: the file is written at the close.
    open();
    edit("Add Bookmark...");
    nav->popViewControllerAnimated(false);
    std::filesystem::remove(file());
    list->dismiss();
    EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(BookmarksTest, AChoiceReachesTheBrowserUnderTheListAfterTheApplicationLetGoOfIt) {
    // A memory warning or the background makes the delegate let go of the browser it keeps while
    // the list covers it; the browser still shows under the list, and the choice is its.
    struct Event {
        const char* name;
        std::function<void()> happen;
    };
    const Event events[] = {
        {"a memory warning", [] { ui::UIApplication::sharedApplication().simulateMemoryWarning(); }},
        {"the background",
         [] {
             platform::NotificationCenter::defaultCenter().postNotificationName(
                 ui::UIApplicationDidEnterBackgroundNotification, {});
         }},
    };
    seed({{"First", site_->url("/page1"), {1}, 0}, {"Second", site_->url("/page2"), {1}, 0}});
    auto choose = [&](const std::string& name, const std::string& path) {
        ASSERT_EQ(ui::tapText(*window, name), "");
        advance(ui::UIViewController::kTransitionDuration);
        EXPECT_EQ(browser->modalViewController(), nullptr) << "the list closed";
        EXPECT_EQ(browser->newUrl(), site_->url(path));
        ASSERT_TRUE(waitFor([&] { return !browser->outlets().webView->isLoading(); }));
    };
    for (const Event& event : events) {
        SCOPED_TRACE(event.name);
        open();
        event.happen();
        app->web.reset();
        choose("Second", "/page2");
        // And every choice after it.
        ASSERT_TRUE(open());
        choose("First", "/page1");
        browser->dismiss();
        advance(ui::UIViewController::kTransitionDuration);
        EXPECT_EQ(rootNav->modalViewController(), nullptr);
        browser.reset();
    }
}

}  // namespace
}  // namespace zr::testing
