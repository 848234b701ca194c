// The rendered-button cache over its life, on a home holding the bundle's default profiles:
// control pads ("Presentation"'s "Keys") and an overlay ("Presentation"'s "Slides").
#include "PadsTestSupport.h"
#include "core/DefaultProfiles.h"
#include "core/ProfileFolder.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "trackpad/ControlPadLayout.h"
#include "ui/UIImage.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets the default profiles with "Presentation" selected, then judges the cache from
// outside: by the files and dates below Documents/Cache/Presentation, and by whether a pad or
// button says it was built from them.
class RenderedCacheTest : public PadsScreenTest {
protected:
    RenderedCacheTest() {
        installDefaultProfiles();
        setSetting("Profile", platform::Value("Presentation"));
    }
    // The screen scale and the image cache are shared by the whole process, so what one test sets
    // would leak into the next. settle() comes first so that pending work does not run after the
    // scale has changed under it.
    ~RenderedCacheTest() override {
        settle();
        ui::UIScreen::mainScreen().setScale(1);
        ui::UIImage::clearImageCache();
    }
    // The surface is a folder name: a pad's name with its suffix, such as "Keys_b", or an
    // overlay's plain name, such as "Slides".
    fs::path cacheOf(const std::string& surface) const { return documents() / "Cache" / "Presentation" / surface; }
    // A missing file gives the default date instead of an error, so two missing files compare
    // equal. A test that compares dates must also check somewhere that the file exists.
    platform::Date dateOf(const fs::path& path) const {
        auto info = platform::fileInfo(path);
        return info.ok() ? info->modificationDate : platform::Date{};
    }
    platform::Date wallNow() const { return platform::Clock::current().wallNow(); }
    // The caller has to hold the returned vector until cachePads() has run, because a pad
    // destroyed before its caching delay is not cached. A view of another class would come back as
    // a null entry, and the tests use the entries unchecked.
    std::vector<std::shared_ptr<ControlPadView>> loadKeys() {
        std::vector<std::shared_ptr<ControlPadView>> out;
        for (const auto& v : screen->loadControlPads("Keys"))
            out.push_back(std::dynamic_pointer_cast<ControlPadView>(v));
        return out;
    }
    /// Every file below Documents except the cache, with its date.
    std::map<std::string, double> outsideCache() const {
        // Keyed by path relative to Documents, so comparing two of these maps shows an added, a
        // removed and a redated entry alike. Folders are listed too.
        std::map<std::string, double> out;
        for (const auto& e : fs::recursive_directory_iterator(documents())) {
            const auto rel = fs::relative(e.path(), documents()).string();
            // A prefix test: rfind with position 0 can match at the start alone. It skips "Cache"
            // and what lies below it, and would also skip a neighbour whose name begins with
            // "Cache".
            if (rel.rfind("Cache", 0) == 0) continue;
            out[rel] = dateOf(e.path()).secondsSinceReferenceDate;
        }
        return out;
    }
};

bool samePixels(const ui::UIImage& a, const ui::UIImage& b) {
    // Sizes are compared first so that the loops stay inside both pictures. They are pixel sizes,
    // so two images of different scale can still be equal.
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (!(a.cgImage()->pixelAt(x, y) == b.cgImage()->pixelAt(x, y))) return false;
    return true;
}

TEST_F(RenderedCacheTest, APadIsDrawnLiveCachedAndThenBuiltFromItsPictures) {
    show();
    // These pads stay alive through cachePads(), which takes them past the caching delay.
    auto first = loadKeys();
    ASSERT_EQ(first.size(), 2u) << "Keys has a top and a bottom pad";
    for (const auto& pad : first) EXPECT_FALSE(pad->showsCachedButtons());
    EXPECT_FALSE(fs::exists(cacheOf("Keys_b"))) << "nothing is written before the caching delay";
    cachePads();
    for (const auto& pad : first) {
        SCOPED_TRACE(pad->padName());
        const auto folder = cacheOf(pad->padName());
        // "done" without "caching" is the mark of a finished run; "caching" stands in the folder
        // while a writer is at work.
        EXPECT_TRUE(fs::exists(folder / "done"));
        EXPECT_FALSE(fs::exists(folder / "caching"));
        // The layout the writer uses also names the files: the cell with tag 0 has 0_a for the
        // normal state and 0_b for the other one. Asking the layout keeps this loop right when the
        // default pad gains or loses buttons.
        for (const auto& cell : ControlPadView::cachedLayout(pad->buttons(), pad->bounds().size)) {
            EXPECT_TRUE(fs::exists(folder / (std::to_string(cell.tag) + "_a"))) << cell.tag;
            EXPECT_TRUE(fs::exists(folder / (std::to_string(cell.tag) + "_b"))) << cell.tag;
        }
    }
    // Kept to show later that a load from the pictures leaves the marker as it was.
    const auto done = dateOf(cacheOf("Keys_b") / "done");

    // The second load reads the pictures and caches nothing again.
    advance(5);
    auto second = loadKeys();
    for (const auto& pad : second) {
        EXPECT_TRUE(pad->showsCachedButtons());
        auto button = buttonOf(*pad, 0);
        ASSERT_TRUE(button);
        // This compares pointers, not pixels: the button must hold the very image that the loader
        // keeps in memory for 0_a.
        EXPECT_EQ(button->backgroundImageForState(ui::UIControlStateNormal),
                  pad->loadCachedButtonImage((cacheOf(pad->padName()) / "0_a").string()));
        EXPECT_EQ(button->frame().origin, ui::CGPointMake(0, 0)) << "cached buttons have no overhang";
    }
    cachePads();
    EXPECT_EQ(dateOf(cacheOf("Keys_b") / "done"), done);

    // The pad file saved after the pictures were made: the folder goes, the pad is drawn live
    // and cached anew.
    const auto saved = dateOf(profileFolder("Presentation") / "Keys.plist");
    // The marker is dated back instead of saving the pad again. With "done" at the save time minus
    // 10 s, the pad file is newer than its pictures and they count as stale.
    ASSERT_TRUE(platform::setModificationDate(cacheOf("Keys_b") / "done",
                                              platform::Date{saved.secondsSinceReferenceDate - 10}));
    auto third = loadKeys();
    EXPECT_FALSE(third.front()->showsCachedButtons());
    EXPECT_FALSE(fs::exists(cacheOf("Keys_b")));
    // The file is already gone here, so an image returned now could come from memory alone.
    EXPECT_FALSE(third.front()->loadCachedButtonImage((cacheOf("Keys_b") / "0_a").string()))
        << "no picture of the old folder is kept in memory";
    cachePads();
    EXPECT_TRUE(fs::exists(cacheOf("Keys_b") / "done"));
    // The new folder is accepted because its marker is later than the pad file again.
    EXPECT_TRUE(loadKeys().front()->showsCachedButtons());
}

// A pad kept as pictures, then "Restore Default Profiles": the pad is drawn with the restored
// captions and cached anew, and built from the new pictures, never from the ones kept in memory
// for the same files before.
TEST_F(RenderedCacheTest, AfterARestoreAPadShowsTheRestoredPicturesNotTheOnesKept) {
    const ProfileFolder profiles = ProfileFolder::current();
    ControlPadFile changed = profiles.controlPad("Presentation", "Keys");
    // The checks run from left to right, so front() is not called on a missing or empty box. The
    // lines below rely on all three.
    ASSERT_TRUE(changed.bigBox && !changed.bigBox->empty() && !changed.bigBox->front().empty());
    // Read before the caption is overwritten: the restore must bring back exactly this text.
    const std::string restoredCaption = changed.bigBox->front().front().text;
    changed.bigBox->front().front().text = "Earlier";
    ASSERT_TRUE(profiles.saveControlPad("Presentation", "Keys", changed, SyncReport::Queue).ok());
    // Saved before the pictures are made (on the test's clock).
    ASSERT_TRUE(platform::setModificationDate(profileFolder("Presentation") / "Keys.plist",
                                              platform::Date{wallNow().secondsSinceReferenceDate - 100}));
    show();
    auto drawn = loadKeys();  // kept: a pad gone before its caching delay is never cached
    cachePads();
    advance(5);
    auto kept = loadKeys();
    ASSERT_TRUE(kept.front()->showsCachedButtons());
    // Holding this pointer keeps the old image alive to the end of the test. Its address therefore
    // cannot be reused by a new image, which would spoil the pointer comparison below.
    const auto before = buttonOf(*kept.front(), 0)->backgroundImageForState(ui::UIControlStateNormal);
    ASSERT_TRUE(before);

    const auto bundleApps = fs::path(platform::Bundle::mainBundle().resourcePath()) / "Apps";
    ASSERT_TRUE(restoreDefaultProfiles(profiles, bundleApps).ok());
    // Held in a variable for the same reason as the first load: these pads must outlive the
    // caching delay to be written.
    auto live = loadKeys();
    EXPECT_FALSE(live.front()->showsCachedButtons());
    EXPECT_EQ(live.front()->buttons().front().front().text, restoredCaption);
    cachePads();
    advance(5);
    auto cached = loadKeys();
    ASSERT_TRUE(cached.front()->showsCachedButtons());
    const auto after = buttonOf(*cached.front(), 0)->backgroundImageForState(ui::UIControlStateNormal);
    ASSERT_TRUE(after);
    // Both checks are needed. A different pointer shows that the image was not taken from memory,
    // and different pixels show that it does not merely repeat the old picture from disk.
    EXPECT_NE(after, before) << "the picture kept before the restore was shown";
    EXPECT_FALSE(samePixels(*after, *before));
}

// A "caching" marker is a lock that expires. The two ages lie on either side of the limit: at 10 s
// the folder is left to its owner, at 40 s the new run takes it over.
TEST_F(RenderedCacheTest, AnotherWritersMarkerStopsARunUntilItIsAbandoned) {
    const struct {
        const char* name;
        double age;
        bool rebuilt;
    } cases[] = {
        {"a marker 10 s old: another run is at work", 10, false},
        {"a marker 40 s old was abandoned: the folder is rebuilt", 40, true},
    };
    show();
    settle();  // the profile opens on its overlay, whose writer goes first
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = cacheOf("Keys_b");
        // The whole cache goes, not just this folder, so that the pictures of "Keys_s" checked at
        // the end were made in the same round.
        fs::remove_all(documents() / "Cache");
        fs::create_directories(folder);
        ASSERT_TRUE(platform::writeFileAtomically(folder / "caching", std::string_view()));
        // The stray file tells a rebuilt folder from one merely written into: it survives if the
        // run kept away and disappears if the folder was removed first.
        ASSERT_TRUE(platform::writeFileAtomically(folder / "stray", std::string_view("x")));
        // Ages are counted on the test's clock, so the marker is dated from wallNow(): for the
        // second case, now minus 40 s.
        const platform::Date marked{wallNow().secondsSinceReferenceDate - c.age};
        ASSERT_TRUE(platform::setModificationDate(folder / "caching", marked));
        auto pads = loadKeys();
        cachePads();
        EXPECT_EQ(fs::exists(folder / "done"), c.rebuilt);
        EXPECT_EQ(fs::exists(folder / "stray"), !c.rebuilt);
        EXPECT_EQ(fs::exists(folder / "0_a"), c.rebuilt);
        if (!c.rebuilt) {
            // An unchanged date shows that the waiting run did not renew the other writer's claim.
            EXPECT_EQ(dateOf(folder / "caching"), marked);
        }
        EXPECT_TRUE(fs::exists(cacheOf("Keys_s") / "done")) << "the other pad's folder is its own";
    }
}

TEST_F(RenderedCacheTest, AnOverlayIsCutOnTheSpotThenReadFromItsRenderings) {
    show();
    screen->loadOverlay("Slides");
    const auto folder = cacheOf("Slides");
    const auto& actions = screen->overlayActions();
    // One view per action, in equal number, is what lets the loop below pair them by index.
    ASSERT_EQ(actions.size(), screen->overlayView()->subviews().size());
    ASSERT_GE(actions.size(), 3u);
    // Lets the overlay's writer finish before its files are examined.
    settle();
    EXPECT_TRUE(fs::exists(folder / "done"));
    EXPECT_FALSE(fs::exists(folder / "caching"));
    // Numbering follows the order of "buttons": the first button's pictures are 0_a and 0_b.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // Button tags start at 200: action 0 is the view tagged 200 and its file is 0_a, action 2
        // is 202 with 2_a.
        auto button = std::dynamic_pointer_cast<ui::UIButton>(screen->overlayView()->viewWithTag(200 + long(i)));
        ASSERT_TRUE(button);
        auto file = ui::UIImage::imageWithContentsOfFile((folder / (std::to_string(i) + "_a")).string());
        ASSERT_TRUE(file);
        EXPECT_TRUE(samePixels(*button->backgroundImageForState(ui::UIControlStateNormal), *file))
            << "the cut made on the spot is the rendering the writer wrote, button " << i;
        EXPECT_EQ(button->accessibilityLabel(), actions[i].id);
    }
    const auto done = dateOf(folder / "done");

    // Loaded again: the renderings are read, no writer starts.
    advance(5);
    screen->loadOverlay("Slides");
    settle();
    EXPECT_EQ(dateOf(folder / "done"), done);
    auto button = std::dynamic_pointer_cast<ui::UIButton>(screen->overlayView()->viewWithTag(200));
    // A pointer comparison again: the reloaded button uses the image the screen keeps for the
    // file, not a fresh cut.
    EXPECT_EQ(button->backgroundImageForState(ui::UIControlStateNormal), screen->getImage((folder / "0_a").string()));

    // The overlay file saved after "done": it goes, the buttons are cut again and the writer
    // renders anew.
    const auto saved = dateOf(profileFolder("Presentation") / "Slides.plist");
    // Ten seconds before the save makes the renderings stale without touching the overlay file.
    const platform::Date old{saved.secondsSinceReferenceDate - 10};
    ASSERT_TRUE(platform::setModificationDate(folder / "done", old));
    screen->loadOverlay("Slides");
    settle();
    EXPECT_TRUE(fs::exists(folder / "done"));
    // Without a new run the marker would still read saved minus 10 s and fail here. An equal date
    // is accepted.
    EXPECT_FALSE(dateOf(folder / "done") < saved);
}

TEST_F(RenderedCacheTest, CutsArePixelEqualAtScaleOneAndTwo) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        // The file names do not contain the scale, so pictures left from the round at scale 1
        // would be read at scale 2. They are cleared on disk here and in memory below, before the
        // screen is shown.
        fs::remove_all(documents() / "Cache");
        ui::UIScreen::mainScreen().setScale(scale);
        ui::UIImage::clearImageCache();
        show();
        ASSERT_EQ(screen->scale(), scale);
        screen->loadOverlay("Slides");
        settle();
        const auto source = zr::loadImage((profileFolder("Presentation") / "slides-layer.png").string(), scale);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->scale(), scale) << "the @2x picture on a double-density screen";
        const auto& actions = screen->overlayActions();
        for (std::size_t i = 0; i < actions.size(); ++i) {
            const auto& b = actions[i];
            auto file = ui::UIImage::imageWithContentsOfFile((cacheOf("Slides") / (std::to_string(i) + "_a")).string());
            ASSERT_TRUE(file);
            // Files are measured in pixels and actions in points: a button 90 points wide must
            // give 90 pixels at scale 1 and 180 at scale 2.
            EXPECT_EQ(file->pixelWidth(), int(b.width * scale));
            EXPECT_EQ(file->pixelHeight(), int(b.height * scale));
            // The cut is made on the bitmap, which counts in pixels, so the origin has to be
            // scaled along with the size.
            const ui::CGRect pixels = ui::CGRectMake(b.x * scale, b.y * scale, b.width * scale, b.height * scale);
            auto expected = ui::UIImage::imageWithCGImageScale(source->cgImage()->createWithImageInRect(pixels), 1);
            ASSERT_TRUE(expected);
            EXPECT_TRUE(samePixels(*file, *expected)) << "button " << i;
        }
        // A pad's pictures are its cells in pixels.
        auto pads = loadKeys();
        cachePads();
        const auto cell = ControlPadView::cachedLayout(pads.front()->buttons(), pads.front()->bounds().size).front();
        auto picture = ui::UIImage::imageWithContentsOfFile((cacheOf("Keys_b") / "0_a").string());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixelWidth(), int(cell.frame.size.width * scale));
        EXPECT_EQ(picture->pixelHeight(), int(cell.frame.size.height * scale));
        // Both references to the screen are dropped so that the next round builds one that takes
        // up the new scale.
        screen.reset();
        window->setRootViewController(nullptr);
    }
}

TEST_F(RenderedCacheTest, NamesThatClimbOutTouchNothingOutsideTheCache) {
    // What a crafted profile would have a writer delete: a folder with an abandoned marker.
    const auto victim = documents() / "Victim_b";
    fs::create_directories(victim);
    ASSERT_TRUE(platform::writeFileAtomically(victim / "keep.txt", std::string_view("mine")));
    ASSERT_TRUE(platform::writeFileAtomically(victim / "caching", std::string_view()));
    // At 100 s the marker is well past the 40 s that already count as abandoned, so a writer that
    // got here would clear the folder instead of leaving it alone.
    ASSERT_TRUE(
        platform::setModificationDate(victim / "caching", platform::Date{wallNow().secondsSinceReferenceDate - 100}));
    writePad("Presentation", "Victim", platform::Value::array({padRow(2)}));
    writeProfile("Presentation",
                 {tabRecord("Up", "[CONTROLPAD:../../Victim]"), tabRecord("Over", "[OVERLAY:../Victim_b]"),
                  tabRecord("Dot", "[CONTROLPAD:..]"), tabRecord("None", "[CONTROLPAD]")});
    show();
    appearAgain();
    // Taken after the screen is up, so that what showing it writes is not counted as a change.
    const auto before = outsideCache();
    for (int tag = 1; tag <= 4; ++tag) {
        SCOPED_TRACE(tag);
        tapTab(tag);
        EXPECT_EQ(screen->activeTabButton(), -1) << "a step whose name cannot be a file changes nothing";
        EXPECT_FALSE(screen->footerButton(tag)->isSelected());
        EXPECT_TRUE(screen->controlPads().empty());
        EXPECT_FALSE(screen->overlayView());
    }
    // A pad asked for directly with such a name is drawn, but never cached.
    ControlPadRequest request;
    // Built by hand to go past the tab's own check of the name, so that the cache has to refuse it
    // by itself.
    request.padName = "../../Victim";
    request.frame = kFullPadFrame;
    request.rows = platform::Value::array({padRow(2)});
    request.padFile = profileFolder("Presentation") / "Victim.plist";
    auto pad = std::dynamic_pointer_cast<ControlPadView>(ControlPadHooks::makeControlPadView(request));
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->buttonsView()->subviews().size(), 2u);
    // Caching is asked for outright as well as after the delay, so both ways to the writer are
    // covered.
    pad->cacheControlPad();
    cachePads();
    screen->loadOverlay("../Victim_b");
    screen->cacheOverlay("../Victim_b");
    settle();
    EXPECT_EQ(outsideCache(), before);
    EXPECT_TRUE(fs::exists(victim / "keep.txt"));
    EXPECT_TRUE(fs::exists(victim / "caching"));
    EXPECT_FALSE(fs::exists(victim / "done"));
    // Both parts of the path are checked: a bad surface and a bad profile each give no cache
    // object at all.
    EXPECT_FALSE(RenderedButtonCache::forSurface("Presentation", ".."));
    EXPECT_FALSE(RenderedButtonCache::forSurface("../Apps", "Keys_b"));
}

TEST_F(RenderedCacheTest, WritersTakeTheFolderOneAtATimeAndClaimDoneOnlyWhenAllWasWritten) {
    // This overload takes the cache root directly, so the writer is tested without a screen or a
    // pad.
    auto cache = RenderedButtonCache::forSurface(documents() / "Cache", "Presentation", "Unit");
    ASSERT_TRUE(cache);
    auto picture = ui::UIImage::imageNamed("pad-bigbuttons.png");
    const auto source = documents() / "Unit.plist";
    const struct {
        const char* name;
        bool blockRendering;  // a folder where rendering 1_a must go: its write fails
        bool sourceGoes;      // the source and the folder go after the start, as a rename takes them
        bool done;
    } cases[] = {
        {"every rendering written", false, false, true},
        {"one rendering could not be written", true, false, false},
        {"the source went after the start", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cache->removeFolder();
        // A writer needs a source file to start, and the last case deletes it, so it is written
        // anew for each case.
        ASSERT_TRUE(platform::writeFileAtomically(source, std::string_view("<dict/>")));
        auto writer = cache->beginWriting(wallNow(), source);
        ASSERT_TRUE(writer);
        EXPECT_FALSE(cache->beginWriting(wallNow(), source)) << "the marker is taken: a second writer does not start";
        // A folder with something in it stands where the file 1_a should go, so the file can
        // neither be created there nor replace it.
        if (c.blockRendering) fs::create_directories(cache->renderingPath(1, false) / "x");
        // This succeeds in each case because the source and the folder go only afterwards.
        EXPECT_TRUE(writer->write(0, false, picture.get()));
        if (c.sourceGoes) {
            fs::remove(source);
            cache->removeFolder();
        }
        EXPECT_TRUE(writer->write(0, true, nullptr)) << "no picture for a state is no failure";
        // Fails in two cases for different reasons: the path is blocked, or the folder has gone
        // and is not made again.
        EXPECT_EQ(writer->write(1, false, picture.get()), !c.blockRendering && !c.sourceGoes);
        EXPECT_EQ(writer->finish(), c.done);
        EXPECT_EQ(cache->isDone(), c.done);
        // The marker goes after a failed run too, so the next writer need not wait until it counts
        // as abandoned.
        EXPECT_FALSE(fs::exists(cache->cachingMarker()));
        EXPECT_FALSE(fs::exists(cache->renderingPath(0, true)));
        EXPECT_EQ(fs::exists(cache->folder()), !c.sourceGoes) << "a writer never brings the folder back";
    }
    fs::remove(source);
    EXPECT_FALSE(cache->beginWriting(wallNow(), source)) << "no source, no folder";
    // The last case left no folder, so one found here could only have been made by the refused
    // start.
    EXPECT_FALSE(fs::exists(cache->folder()));
}

}  // namespace
}  // namespace zr::testing
