// The catalogue entry's detail: its rows and their heights, the update date, the screenshot
// strip with pictures from the loopback catalogue peer, and the install button, which hands
// the entry's link to the application delegate (or nothing, without a link).
#include <cmath>

#include "CatalogueFixture.h"
#include "common/RenderPicture.h"
#include "ui/TextDrawing.h"
#include "ui/UIFont.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"

namespace zr::testing {
namespace {

using Detail = AppRepositoryDetailViewController;

class CatalogueDetailTest : public CatalogueTest {
public:
    // The entry is set before the push, so the table has its data when it first loads. No
    // catalogue is opened, which lets a test show entries the peer never served.
    std::shared_ptr<Detail> show(CatalogueEntry entry) {
        auto detail = std::make_shared<Detail>(ui::UITableViewStyle::Plain);
        detail->setAppDetails(std::move(entry));
        world.nav->pushViewControllerAnimated(detail, false);
        world.drain();
        return detail;
    }
    // Asks the table's delegate method directly. If it gives no height the result is -1, which no
    // expected height equals and which also fails the lower bound of the long description.
    static ui::CGFloat height(Detail& detail, long section, long row) {
        return detail.tableViewHeightForRowAtIndexPath(*detail.tableView(), {section, row}).value_or(-1);
    }
    /// The catalogue's own entry of that name, as the peer serves it.
    CatalogueEntry served(const std::string& name) {
        // Opening the catalogue leaves its screen on the navigation stack, so callers pop to the
        // root before showing a detail. An unknown name records a failure and returns an empty
        // entry, and the test goes on.
        auto screen = open();
        EXPECT_TRUE(screen);
        for (const auto& e : screen->allProfiles())
            if (e.app == name) return e;
        ADD_FAILURE() << "no entry " << name;
        return {};
    }
    /// Taps the install button where it is on the screen.
    void tapInstall(Detail& detail) {
        auto cell = detail.tableView()->cellForRowAtIndexPath({Detail::kTitleSection, 0});
        ASSERT_TRUE(cell);
        auto button = cell->accessoryView();
        ASSERT_TRUE(button);
        // Converting to a nil view gives window coordinates, which is what the tap needs. Going
        // through the window rather than calling the action means that the button must really be
        // reachable where it is drawn.
        const auto middle = button->convertPointToView(
            ui::CGPointMake(button->bounds().size.width / 2, button->bounds().size.height / 2), nullptr);
        ui::tapAtPoint(*world.window, middle);
        world.drain();
    }
    // The log holds other calls too; only lines starting with "downloadProfile " are taken. That
    // prefix is 16 characters long, so substr(16) leaves just the link.
    std::vector<std::string> downloads() const {
        std::vector<std::string> out;
        for (const auto& l : services->log)
            if (l.rfind("downloadProfile ", 0) == 0) out.push_back(l.substr(16));
        return out;
    }
};

TEST_F(CatalogueDetailTest, RowsShowTheEntryAndTakeTheHeightOfTheirText) {
    // Text is measured in whole points; a box 100 high holds the whole lines that fit in it.
    const ui::CGFloat line = std::ceil(ui::lineHeightOfFont(ui::UIFont::systemFontOfSize(13)));
    // A row without a value is still as high as its title.
    const auto titled = [](const char* title) {
        return ui::measureText(title, ui::UIFont::boldSystemFontOfSize(13), Detail::kTitleBox,
                               ui::UILineBreakMode::WordWrap)
            .height;
    };
    // The description opens with a single word of 4000 letters, which must be broken inside the
    // word to fit. The notes are set but empty, to be told apart from the default entry, where
    // they are missing.
    CatalogueEntry longOne;
    longOne.app = "Long";
    longOne.description = std::string(4000, 'w') + " the end";
    longOne.creator = "Zorvo Remote";
    longOne.url = "http://zorvoremote.org";
    longOne.notes = "";
    struct Row {
        const char* name;
        CatalogueEntry entry;
        long section, row;
        std::string title, value;
        ui::CGFloat height;
        ui::CGFloat lowest = 0;  // when the height may lie between this and `height`
    };
    // Each row adds 5 points to its text, the web site 15 more and the notes 25 more. Missing and
    // empty notes both read "None", while the other missing values stay empty and leave the title
    // to set the height.
    const Row table[] = {
        {"a missing description", {}, 1, 0, "Description", "", titled("Description") + 5},
        {"a missing web site", {}, 1, 1, "Website", "", titled("Website") + 15 + 5},
        {"missing notes", {}, 2, 2, "Notes", "None", std::max(titled("Notes"), line) + 25 + 5},
        {"empty notes", longOne, 2, 2, "Notes", "None", std::max(titled("Notes"), line) + 25 + 5},
        {"a missing author", {}, 2, 0, "Author", "", titled("Author") + 5},
        {"an author", longOne, 2, 0, "Author", "Zorvo Remote", line + 5},
        {"a web site", longOne, 1, 1, "Website", "http://zorvoremote.org", line + 15 + 5},
        // Given a kilobyte of its text: far more than the box shows.
        {"a long description is cut at 100", longOne, 1, 0, "Description", longOne.description->substr(0, 1024),
         100 + 5, 100 - line + 5},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        auto detail = show(row.entry);
        EXPECT_EQ(detail->infoRow(row.section, row.row), std::make_pair(row.title, row.value));
        if (row.lowest > 0) {
            EXPECT_LE(height(*detail, row.section, row.row), row.height);
            EXPECT_GT(height(*detail, row.section, row.row), row.lowest);
        } else {
            EXPECT_EQ(height(*detail, row.section, row.row), row.height);
        }
        world.nav->popToRootViewControllerAnimated(false);
    }
    auto detail = show(longOne);
    EXPECT_EQ(navigationTitle(*world.window), "Info");
    EXPECT_EQ(height(*detail, Detail::kTitleSection, 0), 60);
    EXPECT_EQ(height(*detail, Detail::kFooterSection, 0), 30);
    auto cell = detail->tableView()->cellForRowAtIndexPath({2, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(textsInView(*cell), (std::vector<std::string>{"Author", "Zorvo Remote"}));
}

TEST_F(CatalogueDetailTest, RowsWithoutValuesDoNotDrawOverEachOther) {
    // The first entry leaves out everything but its name. The second has a date that cannot be
    // read and a word of 300 letters with no place to break.
    CatalogueEntry bare;
    bare.app = "Bare";
    CatalogueEntry odd;
    odd.app = "Odd";
    odd.version = "not a date";
    odd.description = std::string(300, 'x');
    for (const auto& [name, entry] : {std::pair{"no-keys", bare}, std::pair{"odd-date-long-word", odd}}) {
        SCOPED_TRACE(name);
        auto detail = show(entry);
        auto table = detail->tableView();
        // The labels' frames are compared with the row heights below, so layout has to be done
        // first.
        table->layoutIfNeeded();
        for (long section : {Detail::kInfoSection, Detail::kMoreSection}) {
            for (long row = 0; row < table->numberOfRowsInSection(section); ++row) {
                SCOPED_TRACE(detail->infoRow(section, row).first);
                auto cell = table->cellForRowAtIndexPath({section, row});
                ASSERT_TRUE(cell);
                const ui::CGFloat rowHeight = height(*detail, section, row);
                // The height comes from the delegate and the frames from the built cell, two
                // separate results that must agree: if a label's bottom edge lay below the row's
                // height, its text would run into the row underneath.
                for (const auto& label : cell->contentView()->subviews())
                    EXPECT_LE(ui::CGRectGetMaxY(label->frame()), rowHeight) << "a label reaches into the next row";
            }
        }
        writePicture(*world.window, "zr-catalogue-renders", std::string("catalogue-detail-") + name);
        world.nav->popToRootViewControllerAnimated(false);
    }
}

TEST_F(CatalogueDetailTest, UpdatedPrintsTheCalendarYear) {
    // Months and days are accepted without leading zeros and printed without them. A year-first
    // date, a month 13, an empty text and a missing one all give an empty string, not a guess.
    const std::pair<std::optional<std::string>, std::string> table[] = {
        {"12/30/2013", "December 30, 2013"},  // the week-based year would say 2014
        {"3/7/2012", "March 7, 2012"},
        {"1/1/2011", "January 1, 2011"},
        {"2012-03-07", ""},
        {"13/1/2012", ""},
        {"", ""},
        {std::nullopt, ""},
    };
    for (const auto& [version, shown] : table) {
        SCOPED_TRACE(version.value_or("(missing)"));
        EXPECT_EQ(Detail::updatedText(version), shown);
    }
}

TEST_F(CatalogueDetailTest, ScreenshotsArePagesOfAStripEachPictureCentred) {
    auto entry = served("Web Browser");
    ASSERT_EQ(entry.screenshots.size(), 3u);
    // The third address is replaced by one the peer has no picture for, so that the strip is laid
    // out with two pictures and one failure.
    entry.screenshots[2] = peer.url("/bundle/no-such-picture.png");
    world.nav->popToRootViewControllerAnimated(false);
    auto detail = show(entry);
    EXPECT_EQ(detail->tableViewNumberOfRowsInSection(*detail->tableView(), Detail::kScreenshotSection), 1);
    EXPECT_EQ(height(*detail, Detail::kScreenshotSection, 0), 367);
    // The pictures' sizes decide their frames, so the downloads must be over, and the pending work
    // drained, before the cell is fetched and measured.
    ASSERT_TRUE(iconsLoaded(detail->imageCache()));
    world.drain();
    auto cell = detail->tableView()->cellForRowAtIndexPath({Detail::kScreenshotSection, 0});
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->contentView()->subviews().size(), 1u) << "the row is emptied before it is filled";
    auto strip = std::dynamic_pointer_cast<ui::UIScrollView>(cell->contentView()->subviews().at(0));
    ASSERT_TRUE(strip);
    // Three pages of 240 points make 720. The strip does not clip, because a picture may be wider
    // than its page and has to show beyond the edges.
    EXPECT_EQ(strip->contentSize(), ui::CGSizeMake(720, 367));
    EXPECT_TRUE(strip->isPagingEnabled());
    EXPECT_FALSE(strip->clipsToBounds());
    EXPECT_EQ(strip->bounds().size.width, 240);
    // Page i has its centre at 120 + 240 * i, and the strip's middle is at 183.5. The second
    // picture is 480 * 0.7 = 336 wide, so it starts at 360 - 168 = 192, and 210 high, so its top
    // is at 183.5 - 105 = 78.5. It reaches 48 points into the pages on either side.
    const ui::CGRect frames[] = {
        ui::CGRectMake(8, 22.5, 224, 322),    // 320 x 460 at 0.7, in page 0
        ui::CGRectMake(192, 78.5, 336, 210),  // 480 x 300 at 0.7, centred on page 1
        ui::CGRectMake(488, 22.5, 224, 322),  // missing: 320 x 460 at 0.7, in page 2
    };
    ASSERT_EQ(strip->subviews().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& picture = strip->subviews()[i];
        EXPECT_EQ(picture->frame(), frames[i]);
        EXPECT_EQ(picture->layer().borderWidth, 1.0);
        // A failed picture keeps its place, its default size and its border; only the image is
        // absent.
        EXPECT_EQ(static_cast<bool>(std::static_pointer_cast<ui::UIImageView>(picture)->image()), i < 2);
    }

    for (const std::vector<std::string>& none : {std::vector<std::string>{}}) {
        // Without screenshots the section has no row at all, rather than an empty one 367 points
        // high.
        entry.screenshots = none;
        auto without = show(entry);
        EXPECT_EQ(without->tableViewNumberOfRowsInSection(*without->tableView(), Detail::kScreenshotSection), 0);
    }
}

TEST_F(CatalogueDetailTest, InstallHandsTheLinkToTheDelegateAndNothingWithoutOne) {
    auto entry = served("Games");
    world.nav->popToRootViewControllerAnimated(false);
    // A copy is taken because the loop below overwrites the entry's own link for each row.
    const std::string link = *entry.downloadUrl;
    EXPECT_EQ(link.rfind("zorvoremote://127.0.0.1:", 0), 0u) << link;
    struct Row {
        const char* name;
        std::optional<std::string> link;
        std::vector<std::string> handed;
    };
    // The button exists and is tapped in all three cases, since tapInstall() fails without it. An
    // empty link and a missing one must both leave the delegate uncalled.
    const Row table[] = {
        {"the catalogue's link", link, {link}},
        {"an empty link", std::string(), {}},
        {"no link", std::nullopt, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, or the link handed over in the first row would still be counted in
        // the two that expect nothing.
        services->log.clear();
        entry.downloadUrl = row.link;
        auto detail = show(entry);
        tapInstall(*detail);
        EXPECT_EQ(downloads(), row.handed);
        world.nav->popToRootViewControllerAnimated(false);
    }
}

}  // namespace
}  // namespace zr::testing
