// The trackpad screen's gesture settings and handlers, leaving and sending a profile, and its
// picture cache and loaders.
#include "TrackpadScreenTestSupport.h"

#include "platform/Bundle.h"
#include "trackpad/CircularScrollingView.h"
#include "trackpad/ControlPadHooks.h"
#include "ui/CGContext.h"
#include "ui/UIImage.h"

namespace zr::testing {
namespace {

using platform::Value;
using Lines = std::vector<std::string>;

// A connection to a Mac tries the "_mac" entry first and falls back to the plain one, while a PC
// looks at the plain entry alone. An entry that is missing, empty or not a string counts as not
// set, and when no candidate is left the caller's default is returned.
TEST_F(TrackpadScreenTest, ActionForKeyWithTheNonEmptyMacRule) {
    show();
    struct Row {
        const char* name;
        bool mac;
        // A null Value stands for an entry that is absent, which the rows keep apart from an entry
        // that is present but empty.
        Value plain, macValue;
        std::optional<std::string> expected;
    } rows[] = {
        {"PC, set", false, Value("[F5]"), Value("[CMD+r]"), "[F5]"},
        {"PC, missing", false, Value(), Value("[CMD+r]"), "default"},
        {"PC, empty", false, Value(""), Value("[CMD+r]"), "default"},
        {"Mac, both set", true, Value("[F5]"), Value("[CMD+r]"), "[CMD+r]"},
        {"Mac, Mac empty", true, Value("[F5]"), Value(""), "[F5]"},
        {"Mac, Mac missing", true, Value("[F5]"), Value(), "[F5]"},
        {"Mac, both empty", true, Value(""), Value(""), "default"},
        {"Mac, plain empty", true, Value(""), Value("[CMD+r]"), "[CMD+r]"},
        {"not a string", false, Value(3), Value(), "default"},
    };
    for (const auto& row : rows) {
        auto d = std::make_shared<platform::MapDictionary>();
        // Null values are not stored, so the "missing" rows exercise a lookup that finds no key at
        // all.
        if (!row.plain.isNull()) d->setObjectForKey(row.plain, "3f_tap");
        if (!row.macValue.isNull()) d->setObjectForKey(row.macValue, "3f_tap_mac");
        services->connection->mac = row.mac;
        EXPECT_EQ(screen->getActionForKeyFromDictionaryWithDefault("3f_tap", Value(d), "default"), row.expected)
            << row.name;
    }
}

// Settings are laid down first and the profile's entries go over them, so an unset or empty
// profile entry lets the setting show through. The test goes through three states of one screen: a
// PC with profile G, a Mac with G, then a PC with profile H.
TEST_F(TrackpadScreenTest, BaselineThenProfileSettingsOnTheSurface) {
    setSetting("ThreeTap", "[F1]");
    setSetting("ThreeTapMac", "[CMD+1]");
    setSetting("TrackingSpeed", 3.0);
    // The plain three-finger entry is empty and its Mac twin is filled, so the same profile must
    // give the user's setting on a PC and the profile's own action on a Mac.
    writeProfile("G", {},
                 {{"3f_tap", ""},
                  {"3f_tap_mac", "[CMD+SHIFT+RETURN]"},
                  {"4f_drag_left", "[ALT+TAB]"},
                  {"2f_pinch", "[CTRL+MINUS]"}});
    // H has no gesture entries, so an action of G still present after the switch to H could only
    // be a leftover.
    writeProfile("H", {});
    setSetting("Profile", "G");
    show();
    // The actions are fetched anew at each call, because the settings are applied again between
    // the groups of checks below.
    auto actions = [&] { return screen->trackpadView()->actions(); };
    EXPECT_EQ(actions().threeFingerTap, "[F1]") << "on a PC the empty profile entry keeps the setting";
    EXPECT_EQ(actions().fourFingerDragLeft, "[ALT+TAB]");
    EXPECT_EQ(actions().twoFingerPinch, "[CTRL+MINUS]");
    // Neither the settings above nor profile G name this swipe, so this is the built-in action for
    // a PC; on a Mac it becomes "[F11]" further down.
    EXPECT_EQ(actions().fourFingerDragUp, "[WIN+d]");
    EXPECT_EQ(actions().oneFingerLongTap, "");
    // No value differs from the empty string just above: the long tap has a setting that is empty,
    // while this drag has no action assigned.
    EXPECT_EQ(actions().threeFingerDragUp, std::nullopt);
    EXPECT_FLOAT_EQ(screen->trackpadView()->trackingSpeed(), 3.0f);
    EXPECT_FLOAT_EQ(screen->footerView()->scrollingSpeed(), 5.0f);
    auto dial = std::dynamic_pointer_cast<CircularScrollingView>(screen->trackpadView()->scrollButtonView());
    ASSERT_TRUE(dial);
    EXPECT_FLOAT_EQ(dial->scrollingSpeed(), 5.0f);
    EXPECT_TRUE(dial->useScrollingMomentum());
    EXPECT_FALSE(dial->isHidden());
    EXPECT_TRUE(screen->trackpadView()->showButtons());
    EXPECT_TRUE(screen->trackpadView()->useScrollingMomentum());

    // A Mac reached: the connection result applies the Mac settings and the profile's Mac keys.
    services->connection->mac = true;
    platform::NotificationCenter::defaultCenter().postNotificationName("ConnectionSuccess");
    // "ThreeTapMac" is set to "[CMD+1]" as well, so this also shows that a filled Mac entry of the
    // profile beats the user's Mac setting.
    EXPECT_EQ(actions().threeFingerTap, "[CMD+SHIFT+RETURN]");
    EXPECT_EQ(actions().fourFingerDragUp, "[F11]");
    EXPECT_EQ(screen->appearCount(), 2);

    // Another profile without "4f_drag_left" clears the four-finger left action.
    services->connection->mac = false;
    // The changed profile name is taken up when the screen appears again, so the checks have to
    // follow appearAgain().
    setSetting("Profile", "H");
    appearAgain();
    EXPECT_EQ(actions().fourFingerDragLeft, std::nullopt);
    EXPECT_EQ(actions().twoFingerPinch, std::nullopt);
    EXPECT_EQ(actions().threeFingerTap, "[F1]");
}

// With the adjustment on, an iPad gets four times the tracking speed, 2.5 * 4 = 10, and an iPhone
// keeps 2.5.
TEST_F(TrackpadScreenTest, DoubleSizeAdjustOnlyOnAnIpad) {
    setSetting("DoubleSizeAdjust", true);
    setSetting("TrackingSpeed", 2.5);
    for (const char* model : {"iPhone", "iPad"}) {
        ui::UIDevice::currentDevice().setModel(model);
        // The first pass builds the screen and the second makes the same one appear again, so the
        // device model has to be looked at on each appearance and not just once at creation.
        if (!screen)
            show();
        else
            appearAgain();
        EXPECT_FLOAT_EQ(screen->trackpadView()->trackingSpeed(), std::string(model) == "iPad" ? 10.0f : 2.5f) << model;
    }
}

TEST_F(TrackpadScreenTest, SplitScreenNotificationOnlyWhileVisible) {
    show();
    // Another controller on top hides the screen without destroying it, so it could still hear the
    // notification and must ignore it.
    ASSERT_TRUE(nav->pushViewControllerAnimated(ui::UIViewController::create<ui::UIViewController>(), false));
    platform::NotificationCenter::defaultCenter().postNotificationName("ToggleSplitScreen");
    EXPECT_FALSE(screen->isSplit());
    nav->popViewControllerAnimated(false);
    platform::NotificationCenter::defaultCenter().postNotificationName("ToggleSplitScreen");
    EXPECT_TRUE(screen->isSplit());
    // Losing the connection also ends split mode, without a second toggle.
    platform::NotificationCenter::defaultCenter().postNotificationName("ConnectionLost");
    EXPECT_FALSE(screen->isSplit());
}

// The profile is chosen after the screen is up, so its two tabs can come only from the
// notification. The count has to stay at 1, because other features, such as the game pad
// presenter, wait for the second appearance.
TEST_F(TrackpadScreenTest, ProfileAddedRebuildsWithoutCountingAnAppearance) {
    writeProfile("New", {plainTab(1), plainTab(2)});
    show();
    setSetting("Profile", "New");
    platform::NotificationCenter::defaultCenter().postNotificationName(kProfileAddedNotification);
    EXPECT_EQ(tabs().size(), 2u);
    EXPECT_EQ(screen->appearCount(), 1);
}

// --- leaving and sending a profile ---

TEST_F(TrackpadScreenTest, SwipesOnTheTitleLeaveTheProfileWithAFlip) {
    struct Row {
        const char* name;
        // A pointer to the member lets both directions share one body; they differ only in the
        // side the view flips from.
        void (TrackpadViewController::*op)();
        ui::UIViewAnimationTransition transition;
    } rows[] = {
        {"left", &TrackpadViewController::clearProfileLeft, ui::UIViewAnimationTransition::FlipFromRight},
        {"right", &TrackpadViewController::clearProfileRight, ui::UIViewAnimationTransition::FlipFromLeft},
    };
    // Tabs and a pinch action are both present, so the checks after leaving can show that the
    // footer and the gestures are reset.
    writeProfile("Swipe", {padTab(1), plainTab(2)}, {{"2f_pinch", "[CTRL+MINUS]"}});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Leaving removes the "Profile" setting, so each pass has to choose the profile again.
        setSetting("Profile", "Swipe");
        if (!screen)
            show();
        else
            appearAgain();
        ASSERT_EQ(tabs().size(), 2u);
        // Showing the screen may itself animate or send something; emptying both records here
        // leaves only what the swipe causes.
        ui::UIViewAnimation::clearRecordedAnimations();
        services->connection->clear();
        ((*screen).*row.op)();
        const auto& recorded = ui::UIViewAnimation::recordedAnimations();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].transition, row.transition);
        EXPECT_DOUBLE_EQ(recorded[0].duration, 0.5);
        // The recorded view is held weakly and has to be locked; it is the screen's whole view
        // that flips, not the title or the footer alone.
        EXPECT_EQ(recorded[0].view.lock(), screen->view());
        // The flip takes 0.5 seconds, so 0.6 carries the clock past its end and the work that
        // waits for it.
        advance(0.6);
        EXPECT_TRUE(setting("Profile").isNull());
        EXPECT_EQ(screen->titleButton()->titleForState(ui::UIControlStateNormal), "Profiles");
        EXPECT_TRUE(screen->footerView()->isHidden());
        EXPECT_TRUE(screen->tabBarActions().empty());
        EXPECT_EQ(screen->activeTabButton(), -1);
        // With the footer gone, the surface takes the full height of the view less 6 points.
        EXPECT_EQ(screen->trackpadView()->frame().size.height, viewHeight() - 6);
        EXPECT_EQ(screen->trackpadView()->actions().twoFingerPinch, std::nullopt);
        EXPECT_EQ(services->connection->texts(), Lines{}) << "the desktop is not told";
    }
    // No profile: a swipe does nothing.
    ui::UIViewAnimation::clearRecordedAnimations();
    // The last pass of the loop left the profile, so none is chosen here.
    screen->clearProfileLeft();
    EXPECT_TRUE(ui::UIViewAnimation::recordedAnimations().empty());
}

// The four-finger left and right actions must go as soon as leaving starts, unlike the footer and
// tabs, which may wait for the animation. All three ways out are held to this.
TEST_F(TrackpadScreenTest, LeavingAProfileRestoresTheBuiltInFourFingerSwipesAtOnce) {
    struct Row {
        const char* name;
        // A callable, not a method pointer, because one of the ways out is a notification and not
        // a call on the screen.
        std::function<void(TrackpadViewController&)> leave;
    } rows[] = {
        {"left swipe on the title", [](TrackpadViewController& s) { s.clearProfileLeft(); }},
        {"right swipe on the title", [](TrackpadViewController& s) { s.clearProfileRight(); }},
        {"the program was quit",
         [](TrackpadViewController&) {
             platform::NotificationCenter::defaultCenter().postNotificationName("ClearProfile");
         }},
    };
    writeProfile("Sides", {plainTab(1)}, {{"4f_drag_left", "[CTRL+PAGEUP]"}, {"4f_drag_right", "[CTRL+PAGEDOWN]"}});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setSetting("Profile", "Sides");
        if (!screen)
            show();
        else
            appearAgain();
        ASSERT_EQ(screen->trackpadView()->actions().fourFingerDragLeft, "[CTRL+PAGEUP]");
        row.leave(*screen);
        // Before any animation ends: a swipe made meanwhile already runs the switcher.
        const auto actions = screen->trackpadView()->actions();
        EXPECT_EQ(actions.fourFingerDragLeft, std::nullopt);
        EXPECT_EQ(actions.fourFingerDragRight, std::nullopt);
        EXPECT_EQ(actions.fourFingerDragUp, "[WIN+d]") << "the swipes that have settings keep them";
        // The animation is run to its end so that its delayed reset cannot fall into the next pass
        // and clear the profile chosen there.
        advance(0.6);
    }
}

TEST_F(TrackpadScreenTest, ClearProfileNotificationFades) {
    writeProfile("Quit", {plainTab(1)});
    setSetting("Profile", "Quit");
    show();
    ui::UIViewAnimation::clearRecordedAnimations();
    platform::NotificationCenter::defaultCenter().postNotificationName("ClearProfile");
    const auto& recorded = ui::UIViewAnimation::recordedAnimations();
    ASSERT_EQ(recorded.size(), 1u);
    // Leaving through the notification has no flip, and its 0.3 seconds are shorter than the 0.5
    // of a title swipe.
    EXPECT_EQ(recorded[0].transition, ui::UIViewAnimationTransition::None);
    EXPECT_DOUBLE_EQ(recorded[0].duration, 0.3);
    EXPECT_FALSE(screen->tabBarActions().empty()) << "the reset waits for the fade";
    // 0.4 seconds is past the end of the 0.3 second fade, so the reset that was still pending
    // above must now be done.
    advance(0.4);
    EXPECT_TRUE(screen->tabBarActions().empty());
    EXPECT_TRUE(screen->footerView()->isHidden());
    // Where the footer was, a touch now reaches the surface.
    auto hit = screen->view()->hitTestWithEvent(ui::CGPointMake(160, viewHeight() - 20), nullptr);
    // The surface has subviews of its own, so a hit on one of them counts as reaching it too.
    EXPECT_TRUE(hit && (hit == screen->trackpadView() || hit->isDescendantOfView(screen->trackpadView().get())));
}

TEST_F(TrackpadScreenTest, LongPressOnTheTitleSendsTheProfileOnce) {
    writeProfile("Send", {});
    show();
    services->connection->clear();
    // Called directly, since without a profile the method itself has to refuse to send.
    screen->sendProfile();
    EXPECT_EQ(services->connection->texts(), Lines{}) << "no profile, nothing to send";
    setSetting("Profile", "Send");
    appearAgain();
    // Drops whatever the new appearance sent, so the final check sees only the long press.
    services->connection->clear();
    std::shared_ptr<ui::UIGestureRecognizer> hold;
    // The recognizer is picked by its type, as the title button can carry others, such as those
    // for swipes.
    for (const auto& r : screen->titleButton()->gestureRecognizers())
        if (auto l = std::dynamic_pointer_cast<ui::UILongPressGestureRecognizer>(r)) hold = l;
    ASSERT_TRUE(hold);
    EXPECT_DOUBLE_EQ(std::static_pointer_cast<ui::UILongPressGestureRecognizer>(hold)->minimumPressDuration(), 1.0);
    // A long press reports to its handler in each of these states. A handler that did not look at
    // the state would send the profile three times, and the check below allows one.
    hold->simulateState(ui::UIGestureRecognizerState::Began);
    hold->simulateState(ui::UIGestureRecognizerState::Changed);
    hold->simulateState(ui::UIGestureRecognizerState::Ended);
    EXPECT_EQ(services->connection->texts(), Lines{"sendProfile Send"});
}

// --- pictures ---

/// Writes a PNG of `w` x `h` pixels whose pixel (x, y) has red x and green y.
void writeGradient(const std::filesystem::path& path, int w, int h) {
    // Each pixel records its own position, so a cropped picture shows where it was cut from. This
    // works for coordinates up to 255, the largest value a colour channel holds.
    auto ctx = ui::CGContext::createBitmapPixels(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Dividing by 255 makes the stored byte equal the coordinate: x = 20 becomes 20/255
            // and is read back as red 20.
            ctx->setRGBFillColor(x / 255.0, y / 255.0, 0, 1);
            ctx->fillRect(ui::CGRectMake(x, y, 1, 1));
        }
    auto image = ui::UIImage::imageWithCGImageScale(ctx->makeImage(), 1.0);
    // ASSERT_TRUE leaves the function it stands in with a plain return, which is why this helper
    // returns void.
    ASSERT_TRUE(platform::writeFileAtomically(path, ui::UIImagePNGRepresentation(*image)));
}

TEST_F(TrackpadScreenTest, PictureCacheHoldsTheLatest150) {
    show();
    const auto dir = home.path() / "pictures";
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths;
    // One file more than the cache holds, so that loading them all forces exactly one eviction.
    for (int i = 0; i < 151; ++i) {
        paths.push_back((dir / ("p" + std::to_string(i) + ".png")).string());
        writeGradient(paths.back(), 2, 2);
    }
    auto first = screen->getImage(paths[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(screen->getImage(paths[0]), first) << "from the cache";
    // Pictures 1 to 149 fill the cache up to 150 beside picture 0, and picture 150 then pushes out
    // picture 0, the one used longest ago.
    for (int i = 1; i < 151; ++i) ASSERT_TRUE(screen->getImage(paths[i]));
    EXPECT_EQ(screen->cachedImageCount(), 150u);
    // The test still holds the first picture, so its address cannot be reused and a different
    // pointer proves a new read.
    auto again = screen->getImage(paths[0]);
    EXPECT_NE(again, first) << "the first was evicted and is read anew";
    EXPECT_FALSE(screen->getImage((dir / "none.png").string()));
    EXPECT_EQ(screen->cachedImageCount(), 150u) << "a missing file is not cached";
    // The cache can be emptied at any time because a picture is read from its file again when next
    // asked for.
    screen->didReceiveMemoryWarning();
    EXPECT_EQ(screen->cachedImageCount(), 0u);
}

TEST_F(TrackpadScreenTest, LoadImagePrefersTheDoubleResolutionFileAndCropsByScale) {
    // Set before the screen is shown, so that the screen takes its own scale from it, as the
    // ASSERT below confirms.
    ui::UIScreen::mainScreen().setScale(2.0);
    show();
    ASSERT_EQ(screen->scale(), 2.0);
    const auto dir = home.path() / "pictures";
    std::filesystem::create_directories(dir);
    // "b" has a double-resolution twin and "c" has none, which covers both the preferred file and
    // the fallback. The differing widths, 120 and 60, tell which file was read.
    writeGradient(dir / "b.png", 60, 50);
    writeGradient(dir / "b@2x.png", 120, 100);
    writeGradient(dir / "c.png", 60, 50);
    auto twin = screen->loadImage((dir / "b.png").string());
    ASSERT_TRUE(twin);
    EXPECT_EQ(twin->scale(), 2.0);
    EXPECT_EQ(twin->pixelWidth(), 120);
    auto plain = screen->loadImage((dir / "c.png").string());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixelWidth(), 60);

    // (10, 10, 50, 40) of a scale-2 picture on a scale-2 screen: pixels (20, 20, 100, 80).
    auto cut = screen->imageByCroppingToRect(twin, ui::CGRectMake(10, 10, 50, 40));
    ASSERT_TRUE(cut);
    // The cut picture has scale 1, so its size in points equals its 100 x 80 pixels and not the 50
    // x 40 of the rectangle asked for.
    EXPECT_EQ(cut->scale(), 1.0);
    EXPECT_EQ(cut->pixelWidth(), 100);
    EXPECT_EQ(cut->pixelHeight(), 80);
    // The gradient gives the source position: red 20 and green 20 mean the cut began at pixel (20,
    // 20). Without scaling the rectangle, both would be 10.
    auto pixel = cut->cgImage()->pixelAt(0, 0);
    EXPECT_EQ(pixel.r, 20);
    EXPECT_EQ(pixel.g, 20);
    // A scale-1 picture is cut as it stands; a rectangle outside gives nothing.
    auto cutPlain = screen->imageByCroppingToRect(plain, ui::CGRectMake(10, 10, 20, 20));
    ASSERT_TRUE(cutPlain);
    // The screen's scale is still 2, but the picture's own scale of 1 decides: 20 points remain 20
    // pixels.
    EXPECT_EQ(cutPlain->pixelWidth(), 20);
    EXPECT_FALSE(screen->imageByCroppingToRect(plain, ui::CGRectMake(500, 500, 10, 10)));
    // A null picture gives a null result, so a failed load can be passed straight on to the crop.
    EXPECT_FALSE(screen->imageByCroppingToRect(nullptr, ui::CGRectMake(0, 0, 10, 10)));
}

}  // namespace
}  // namespace zr::testing

namespace zr::testing {
namespace {

/// Control pad hooks that log what the screen asks.
class RecordingPadHooks : public ControlPadHooks {
public:
    void initCache() override { log.push_back("initCache"); }
    void clearCache() override { log.push_back("clearCache"); }
    // Logs only whether a wallpaper was passed, which is enough to tell the two kinds of refresh
    // apart.
    void setWallpaperAndRefresh(ui::UIView&, std::shared_ptr<ui::UIImage> w) override {
        log.push_back(std::string("refresh ") + (w ? "wallpaper" : "none"));
    }
    std::vector<std::string> log;
};

TEST_F(TrackpadScreenTest, WhatTheScreenAsksOfThePadViews) {
    auto hooks = std::make_shared<RecordingPadHooks>();
    // Installed before show(), because the request to set up the cache comes while the screen is
    // being shown.
    ControlPadHooks::install(hooks);
    show();
    screen->didReceiveMemoryWarning();
    platform::NotificationCenter::defaultCenter().postNotificationName("BackgroundImageChanged");
    // The hooks are shared by the whole program, so they are taken out again before the next test
    // runs.
    ControlPadHooks::install(nullptr);
    // In order: showing the screen sets up the cache, the memory warning clears it, and the new
    // background clears it again. No "refresh" line is expected, since no profile with a pad is on
    // the screen.
    EXPECT_EQ(hooks->log, (std::vector<std::string>{"initCache", "clearCache", "clearCache"}));
}

TEST_F(TrackpadScreenTest, NewWallpaperEmptiesTheRenderedButtonCache) {
    show();
    // A file is planted several folders deep, so the check below can show that the whole "Cache"
    // tree is removed and not just single files.
    const auto cache = documents() / "Cache" / "Presentation" / "Keys";
    std::filesystem::create_directories(cache);
    ASSERT_TRUE(platform::writeFileAtomically(cache / "0_a", std::string_view("x")));
    auto wallpaper = ui::UIImage::imageNamed("bg-main.png");
    // The picture goes into the store before the notification is posted, because the notification
    // carries no picture and the screen has to fetch it from there.
    services->settingsStore->setBgImage(wallpaper);
    platform::NotificationCenter::defaultCenter().postNotificationName("BackgroundImageChanged");
    EXPECT_FALSE(std::filesystem::exists(documents() / "Cache"));
    EXPECT_EQ(screen->trackpadView()->wallpaperView()->image(), wallpaper);
    // Without a wallpaper of the user's, the bundle's.
    services->settingsStore->setBgImage(nullptr);
    platform::NotificationCenter::defaultCenter().postNotificationName("BackgroundImageChanged");
    EXPECT_EQ(screen->trackpadView()->wallpaperView()->image(), ui::UIImage::imageNamed("trackpad-bg.png"));
}

}  // namespace
}  // namespace zr::testing
