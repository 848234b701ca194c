// The profile editor's overlays with the default "Presentation" profile's "Slides" overlay:
// buttons cut at once, the rendered-button cache filled by the writer thread, switching
// between pads and overlays, saving, and crafted names that must touch nothing.
#include <gtest/gtest.h>

#include "ProfileEditorFixture.h"
#include "common/NotificationRecorder.h"
#include "platform/Clock.h"
#include "platform/NotificationNames.h"
#include "profiles/OverlayButtonDetailViewController.h"
#include "screens/TextFieldCell.h"
#include "trackpad/OverlayCutting.h"
#include "trackpad/RenderedButtonCache.h"
#include "ui/CGImage.h"
#include "ui/UIImage.h"

namespace zr::testing {
namespace {

using platform::Value;

// Runs the editor at screen scale 2, so a cut image has two pixels for each point of its button.
// Cutting has two halves: the buttons get their pictures at once on the main thread, while a
// writer thread fills the cache folder. A test therefore has to wait for the writer threads before
// it looks at cache files.
class ProfileEditorOverlayTest : public ProfileEditorTest {
public:
    ProfileEditorOverlayTest() { ui::UIScreen::mainScreen().setScale(2.0); }
    ~ProfileEditorOverlayTest() override {
        // A derived destructor runs before the base's, so the writers finish while the inherited
        // world and its documents folder still exist.
        RenderedButtonCache::waitForWriterThreads();
        // The main screen is shared by the whole process; a scale left at 2 would change the sizes
        // that later tests see.
        ui::UIScreen::mainScreen().setScale(1.0);
    }
    // The profile part is fixed to "Presentation", so tests that rename the profile or use another
    // one spell their cache path out.
    std::filesystem::path cacheOf(const std::string& overlay) const {
        return world.documents() / "Cache" / "Presentation" / overlay;
    }
    // Gives the buttons in subview order, skipping other kinds of view, so that index i can be
    // paired with entry i of the overlay's configuration. Without an open overlay the list is
    // empty.
    std::vector<std::shared_ptr<ui::UIButton>> overlayButtons() {
        std::vector<std::shared_ptr<ui::UIButton>> out;
        if (!editor->overlayView()) return out;
        for (const auto& v : editor->overlayView()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::UIButton>(v)) out.push_back(b);
        return out;
    }
};

// Follows one overlay through both halves: first the pictures on the buttons, then the files the
// writer leaves, then a second load after the overlay file has become newer than the cache.
TEST_F(ProfileEditorOverlayTest, TheLayerIsCutAtOnceThenCachedAsExactRenderings) {
    open("Presentation");  // its initial tab is the "Slides" overlay
    ASSERT_EQ(editor->overlayName(), "Slides");
    EXPECT_EQ(editor->overlayView()->alpha(), 1);
    const auto buttons = overlayButtons();
    const auto& entries = editor->overlayConfig().buttons;
    ASSERT_EQ(buttons.size(), entries.size());
    ASSERT_GE(buttons.size(), 3u);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // The tag carries the button's index: button 0 has tag 200, button 3 has tag 203. The
        // button editor's tests pass the same number to overlayButtonReleased.
        EXPECT_EQ(buttons[i]->tag(), 200 + static_cast<long>(i));
        auto cut = buttons[i]->backgroundImageForState(ui::UIControlStateNormal);
        ASSERT_TRUE(cut) << i;
        EXPECT_EQ(cut->cgImage()->width(), static_cast<int>(entries[i].width * 2)) << i;
    }
    // Up to here the checks need no cache file. The ones below would race with the writer thread
    // without this wait.
    RenderedButtonCache::waitForWriterThreads();
    EXPECT_TRUE(std::filesystem::exists(cacheOf("Slides") / "done"));
    // A finished folder has "done" and no "caching"; the latter marks a writer still at work.
    EXPECT_FALSE(std::filesystem::exists(cacheOf("Slides") / "caching"));
    const auto layer = ui::UIImage::imageWithContentsOfFile((folder("Presentation") / "slides-layer@2x.png").string());
    ASSERT_TRUE(layer);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const auto a = ui::UIImage::imageWithContentsOfFile((cacheOf("Slides") / (std::to_string(i) + "_a")).string());
        const auto b = ui::UIImage::imageWithContentsOfFile((cacheOf("Slides") / (std::to_string(i) + "_b")).string());
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->cgImage()->width(), static_cast<int>(entries[i].width * 2));
        EXPECT_EQ(a->cgImage()->height(), static_cast<int>(entries[i].height * 2));
        // Picks the layer pixel that must match pixel (7, 5) of the cut. For an entry at point
        // (10, 20) the origin is pixel (20, 40), so the layer is read at (27, 45). Equal values
        // show that the cut starts at the right place and that the pixel was not blended or
        // rescaled.
        const int sx = static_cast<int>(entries[i].x * 2) + 7, sy = static_cast<int>(entries[i].y * 2) + 5;
        EXPECT_EQ(a->cgImage()->pixelAt(7, 5), layer->cgImage()->pixelAt(sx, sy));
    }
    // A newer overlay file makes the next load cut again. The marker is put an hour before the
    // file's own time: the file keeps the bundle's time, which can be hours old.
    const auto done = cacheOf("Slides") / "done";
    std::filesystem::last_write_time(
        done, std::filesystem::last_write_time(folder("Presentation") / "Slides.plist") - std::chrono::hours(1));
    // Read back from the file, so the later comparison uses the time as the file system stored it.
    const auto stale = std::filesystem::last_write_time(done);
    tapTab(1);  // closes
    settle();
    tapTab(1);  // opens again
    settle();
    RenderedButtonCache::waitForWriterThreads();
    // A strictly later time proves that the marker was written again; a load that accepted the old
    // cache would leave the two equal.
    EXPECT_GT(std::filesystem::last_write_time(done), stale);
}

// The age of the "caching" marker decides whether a load may take over the folder. The rows lie on
// both sides of the limit, at 10 s and 40 s, without fixing its exact value.
TEST_F(ProfileEditorOverlayTest, AnotherWritersMarkerIsRespectedUntilItIsAbandoned) {
    struct Row {
        const char* name;
        double age;
        // Drives all the expectations below: a rebuilt folder has "done" and "0_a" but neither
        // "stray" nor "caching", and an untouched one has the reverse.
        bool rebuilt;
    };
    const Row rows[] = {
        {"a marker 10 s old: another writer is at work", 10, false},
        {"a marker 40 s old was abandoned: the folder is rebuilt", 40, true},
    };
    const auto folder = cacheOf("Slides");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the row before left behind; a "done" from an earlier row would falsify this
        // one.
        std::filesystem::remove_all(world.documents() / "Cache");
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(platform::writeFileAtomically(folder / "caching", std::string_view()).ok());
        // A file that cutting does not produce. Its disappearance shows that the folder was
        // emptied first, not just written over.
        ASSERT_TRUE(platform::writeFileAtomically(folder / "stray", std::string_view("x")).ok());
        // Counts back from the platform clock's wall time: with the clock at 1000 s, the 40 s row
        // marks the file at 960 s.
        const platform::Date marked{platform::Clock::current().wallNow().secondsSinceReferenceDate - row.age};
        ASSERT_TRUE(platform::setModificationDate(folder / "caching", marked).ok());
        open("Presentation");  // opens on "Slides": its buttons are cut at once, the writer starts
        // Holds for both rows: the buttons have their pictures even when the cache belongs to
        // another writer.
        ASSERT_FALSE(overlayButtons().empty());
        EXPECT_TRUE(overlayButtons()[0]->backgroundImageForState(ui::UIControlStateNormal));
        RenderedButtonCache::waitForWriterThreads();
        EXPECT_EQ(std::filesystem::exists(folder / "done"), row.rebuilt);
        EXPECT_EQ(std::filesystem::exists(folder / "0_a"), row.rebuilt);
        EXPECT_EQ(std::filesystem::exists(folder / "stray"), !row.rebuilt);
        EXPECT_EQ(std::filesystem::exists(folder / "caching"), !row.rebuilt);
        if (!row.rebuilt) {
            auto info = platform::fileInfo(folder / "caching");
            ASSERT_TRUE(info.ok());
            EXPECT_EQ(info->modificationDate, marked) << "another writer's marker is left alone";
        }
        // Leaves the editor, so that the next row's open loads the overlay afresh.
        world.nav->popViewControllerAnimated(false);
        world.drain();
    }
}

// Replays by hand a race that is hard to time: cutting work prepared under the old name starts
// after the rename has removed that name's cache.
TEST_F(ProfileEditorOverlayTest, AWriterThatRunsAfterARenameLeavesTheOldCacheGone) {
    open("Presentation");
    RenderedButtonCache::waitForWriterThreads();
    // What a cutting thread started just before the rename holds: the overlay and paths of
    // the old name.
    auto source = readOverlaySource("Presentation", "Slides");
    auto cache = RenderedButtonCache::forSurface("Presentation", "Slides");
    ASSERT_TRUE(source && cache);
    // Without "done" the cache looks unfinished, as it does while a cutting thread is still busy
    // with it.
    std::filesystem::remove(cache->doneMarker());
    ASSERT_TRUE(editor->renameProfile("Renamed"));
    EXPECT_FALSE(std::filesystem::exists(world.documents() / "Cache" / "Presentation"));
    // Source and cache still hold the old name's paths. Creating the folder from them would bring
    // back a cache that no profile owns.
    startOverlayCutting(*source, *cache, 2.0);
    RenderedButtonCache::waitForWriterThreads();
    EXPECT_FALSE(std::filesystem::exists(world.documents() / "Cache" / "Presentation"))
        << "the old name's cache came back";
    // The renamed profile's overlay is cut under its new name.
    tapTab(1);
    settle();
    tapTab(1);
    settle();
    RenderedButtonCache::waitForWriterThreads();
    // The rename must not stop cutting for good: closing and reopening the tab fills a folder
    // under the new name.
    EXPECT_TRUE(std::filesystem::exists(world.documents() / "Cache" / "Renamed" / "Slides" / "done"));
}

// Pads and overlay share the screen, so opening one has to clear the other's views, name and list.
// The last tap, on the tab already open, closes it and leaves -1, meaning no active tab.
TEST_F(ProfileEditorOverlayTest, OverlaysAndPadsReplaceEachOther) {
    open("Presentation");
    tapTab(2);  // "Keys": the overlay goes, the pads slide in
    settle();
    EXPECT_FALSE(editor->overlayView());
    EXPECT_EQ(editor->overlayName(), "");
    EXPECT_EQ(editor->controlPads().size(), 2u);
    tapTab(1);  // the overlay closes the pads first
    settle();
    EXPECT_EQ(editor->activeTabButton(), 1);
    EXPECT_TRUE(editor->controlPads().empty());
    // Counts the views as well as the editor's list, since a pad dropped from the list could still
    // be on screen.
    EXPECT_EQ(padsInView(), 0u);
    ASSERT_TRUE(editor->overlayView());
    EXPECT_EQ(editor->overlayView()->alpha(), 1);
    tapTab(1);
    settle();
    EXPECT_FALSE(editor->overlayView());
    EXPECT_EQ(editor->activeTabButton(), -1);
}

// Saving compares before it writes: the first save changes nothing and reports nothing, and the
// second, after one action is edited, writes once. The image key must survive although the edit
// concerned a button.
TEST_F(ProfileEditorOverlayTest, AnEditedOverlayIsSavedWithItsOtherKeys) {
    const auto file = folder("Presentation") / "Slides.plist";
    open("Presentation");
    editor->saveCurrentOverlay();
    EXPECT_TRUE(reporter->log.empty()) << "unchanged: not written";
    editor->mutableOverlayConfig().buttons[0].action = "[F9]";
    editor->saveCurrentOverlay();
    auto saved = readPlist(file);
    EXPECT_EQ(saved["buttons"][0]["action"].stringValue(), "[F9]");
    EXPECT_EQ(saved["image"].stringValue(), editor->overlayConfig().image);
    EXPECT_EQ(reporter->log, std::vector<std::string>{"modified " + file.string()});
}

TEST_F(ProfileEditorOverlayTest, CraftedOverlayNamesReadWriteAndDeleteNothing) {
    // A stale "caching" marker where "Cache/Crafted/../../Apps" would lead: Documents/Apps.
    ASSERT_TRUE(platform::writeFileAtomically(apps() / "caching", std::string_view()).ok());
    // An hour is well past the age at which a marker counts as abandoned, so a writer that
    // accepted this path would empty the folder holding the profiles.
    std::filesystem::last_write_time(apps() / "caching",
                                     std::filesystem::last_write_time(apps() / "caching") - std::chrono::hours(1));
    // The first name climbs out of the profile's folder; the second stays inside but names the
    // profile's own tab list, which is not an overlay.
    writeProfile("Crafted", {editorTab("Apps", "[OVERLAY:../../Apps]"), editorTab("Own", "[OVERLAY:trackpad]")});
    open("Crafted");
    for (int tag : {1, 2}) {
        tapTab(tag);
        settle();
        EXPECT_FALSE(editor->overlayView()) << tag;
    }
    // Calls the cutting directly, because the editor's refusal to open the overlay does not show
    // that the cutting refuses the name too.
    startOverlayCutting("Crafted", "../../Apps", 1.0);
    RenderedButtonCache::waitForWriterThreads();
    EXPECT_TRUE(std::filesystem::exists(apps() / "caching"));
    for (const char* p : {"Games", "Media Center", "Media Player", "Presentation", "Web Browser"})
        EXPECT_TRUE(std::filesystem::exists(folder(p) / "trackpad.plist")) << p;
    EXPECT_FALSE(std::filesystem::exists(world.documents() / "Cache" / "Crafted"));
}

}  // namespace
}  // namespace zr::testing

namespace zr::testing {
namespace {

// Edits one overlay button on its own screen and compares the saved file with the snapshot taken
// before the edit. The change reaches the file when the screen is left, so tests call back()
// before reading it.
class OverlayButtonEditorTest : public ProfileEditorOverlayTest {
public:
    OverlayButtonEditorTest() {
        open("Presentation");
        RenderedButtonCache::waitForWriterThreads();
        file = folder("Presentation") / "Slides.plist";
        before = readPlist(file);
    }
    /// Opens the editor of overlay button `index` as a tap on it does.
    std::shared_ptr<OverlayButtonDetailViewController> edit(std::size_t index) {
        editor->overlayButtonReleased(200 + static_cast<int>(index));
        world.drain();
        auto shown = std::dynamic_pointer_cast<OverlayButtonDetailViewController>(world.nav->topViewController());
        EXPECT_TRUE(shown);
        return shown;
    }
    // Popping the screen is the step that stores the edit and announces it; draining lets the
    // pending work finish before the file is read.
    void back() {
        world.nav->popViewControllerAnimated(false);
        world.drain();
    }
    std::filesystem::path file;
    platform::Value before;
};

TEST_F(OverlayButtonEditorTest, TheSwitchAloneChangesOnlyRepeatAndAMissingMacVariantBecomesEmpty) {
    NotificationRecorder updates({kOverlayButtonUpdatedNotification});
    ASSERT_TRUE(before["buttons"][1]["action_mac"].isNull() || before["buttons"][1]["action_mac"].isString());
    auto screen = edit(1);
    ASSERT_TRUE(screen);
    EXPECT_EQ(ui::navigationTitle(*world.window), "Edit");
    EXPECT_TRUE(ui::findText(*world.window, "Repeating"));
    const bool wasRepeating = before["buttons"][1]["repeat"].boolValue(false);
    screen->updateRepeat(!wasRepeating);
    back();
    EXPECT_EQ(updates.names().size(), 1u);
    auto saved = readPlist(file);
    // The old value is the fallback, so a missing "repeat" key fails here: with false before, it
    // would read as false where true is expected.
    EXPECT_EQ(saved["buttons"][1]["repeat"].boolValue(wasRepeating), !wasRepeating);
    EXPECT_EQ(saved["buttons"][1]["action"].stringValue(), before["buttons"][1]["action"].stringValue());
    // Absent or empty, never anything else.
    EXPECT_EQ(saved["buttons"][1]["action_mac"].stringValue(), before["buttons"][1]["action_mac"].stringValue());
    EXPECT_EQ(saved["buttons"][0], before["buttons"][0]);
    EXPECT_EQ(saved["image"], before["image"]);
}

// A tap on an overlay button opens its editor with the keyboard up on "Command": what is typed
// at once goes there.
TEST_F(OverlayButtonEditorTest, OpensWithTheKeyboardOnCommand) {
    ASSERT_EQ(ui::tapText(*world.window, "Next"), "");
    world.drain();
    auto screen = std::dynamic_pointer_cast<OverlayButtonDetailViewController>(world.nav->topViewController());
    ASSERT_TRUE(screen);
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(screen->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "Command");
    EXPECT_TRUE(cell->textField()->isFirstResponder());
    // Goes to whichever field has the keyboard. The test never focuses one itself, so the text
    // lands in "Command" only if the screen did so on opening.
    ASSERT_TRUE(world.window->deliverText("X"));
    back();
    const platform::Value saved = readPlist(file);
    const platform::Value& buttons = saved["buttons"];
    // Finds the button by its id, as the tap went by caption and gave no index. It stays false if
    // no record has that id.
    bool typed = false;
    for (std::size_t i = 0; i < buttons.count(); ++i)
        if (buttons[i]["id"].stringValue() == "Next")
            typed = buttons[i]["action"].stringValue() == before["buttons"][i]["action"].stringValue() + "X";
    EXPECT_TRUE(typed);
}

TEST_F(OverlayButtonEditorTest, TypedTextsAreKeptByTheScreenAndStoredOnLeaving) {
    auto screen = edit(2);
    ASSERT_TRUE(screen);
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(screen->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    cell->textField()->becomeFirstResponder();
    ASSERT_TRUE(world.window->deliverText("X"));
    // Checked before leaving: the screen takes over the text as it is typed and does not collect
    // it from the cells at the end.
    EXPECT_EQ(screen->command(), before["buttons"][2]["action"].stringValue() + "X");
    // Every cell scrolls away or is reused: the texts stay the screen's.
    screen->tableView()->reloadData();
    back();
    EXPECT_EQ(readPlist(file)["buttons"][2]["action"].stringValue(),
              before["buttons"][2]["action"].stringValue() + "X");
}

// Deletion keeps the record's slot, because tags and cache file names are built from the index.
// Removing the record would move button 1 to index 0 and shift the rest. "No" must change nothing,
// so the question is asked a second time for "Yes".
TEST_F(OverlayButtonEditorTest, DeletingEmptiesTheRecordInItsPlaceAndAnnouncesItOnce) {
    NotificationRecorder updates({kOverlayButtonUpdatedNotification});
    const auto count = before["buttons"].count();
    auto screen = edit(0);
    ASSERT_TRUE(screen);
    screen->deleteButton();
    ASSERT_EQ(ui::tapPanelButton(*world.window, "No"), "");
    EXPECT_TRUE(updates.names().empty());
    screen->deleteButton();
    ASSERT_EQ(ui::tapPanelButton(*world.window, "Yes"), "");
    world.drain();
    EXPECT_EQ(updates.names().size(), 1u) << "once for the deletion, and leaving adds none";
    auto saved = readPlist(file);
    ASSERT_EQ(saved["buttons"].count(), count);
    EXPECT_EQ(saved["buttons"][0]["action"].stringValue(), "");
    EXPECT_EQ(saved["buttons"][1], before["buttons"][1]);
}

}  // namespace
}  // namespace zr::testing
