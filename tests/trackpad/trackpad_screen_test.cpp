// The trackpad screen's frame: the header, the tab bar built from the profile (geometry,
// icons, segment backgrounds), the rebuild rules, the initial tab and action, rotation, and
// what it stores when the application goes to the background.
#include "TrackpadScreenTestSupport.h"

#include "platform/Bundle.h"
#include "trackpad/CircularScrollingView.h"
#include "ui/TouchScript.h"
#include "ui/UIImage.h"

namespace zr::testing {
namespace {

using platform::Value;
using Lines = std::vector<std::string>;

/// What a library built after the trackpad's registers under a name, for as long as a test runs.
class StandInScreen : public ui::UIViewController {};
// Ties a registration to a scope: the constructor puts a factory for StandInScreen under the name,
// and the destructor replaces it with a null one. Keep the object in a named local, since a
// temporary would end the registration before the code under test asks for it.
struct ScopedStandIn {
    explicit ScopedStandIn(std::string name) : name(std::move(name)) {
        // The parameter has the member's name and has already been moved from, so this-> is needed
        // to register under the stored string.
        ui::UIViewController::registerControllerNamed(this->name, [] { return std::make_shared<StandInScreen>(); });
    }
    ~ScopedStandIn() { ui::UIViewController::registerControllerNamed(name, nullptr); }
    std::string name;
};

TEST_F(TrackpadScreenTest, HeaderButtonsTitleAndBar) {
    show();
    EXPECT_EQ(screen->title(), "Back");
    EXPECT_EQ(nav->navigationBar()->barStyle(), ui::UIBarStyle::Black);
    auto left = screen->navigationItem().leftBarButtonItem();
    auto right = screen->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->customView(), screen->keyboardButton());
    EXPECT_EQ(right->customView(), screen->settingsButton());
    EXPECT_EQ(screen->keyboardButton()->frame().size, ui::CGSizeMake(55, 31));
    EXPECT_EQ(screen->navigationItem().titleView()->viewWithTag(1), screen->titleButton());
    EXPECT_EQ(screen->titleButton()->frame(), ui::CGRectMake(0, -1, 180, 31));
    EXPECT_EQ(screen->navigationItem().titleView()->frame().size, ui::CGSizeMake(180, 31));
    EXPECT_EQ(screen->titleButton()->titleForState(ui::UIControlStateNormal), "Profiles");
    // The recording connection says connected: the settings button is not blue.
    EXPECT_FALSE(screen->settingsButton()->isSelected());
    // The button's selected state is worked out when the screen appears, so the changed flag needs
    // another appearance before it can be seen.
    services->connection->connected = false;
    appearAgain();
    EXPECT_TRUE(screen->settingsButton()->isSelected());
    // The keyboard button's tap reaches the delegate's keyboard.
    screen->keyboardButton()->gestureRecognizers()[0]->simulateState(ui::UIGestureRecognizerState::Recognized);
    EXPECT_EQ(services->log, Lines{"raiseKeyboard 0"});
}

// Each row writes a profile with that many records and checks the bar built from it. The width
// comes from the full record count even though no more than five tabs are made, so rows 6 and 7
// have narrower tabs and free space on the right: six records give five tabs of 51 from x 7,
// ending at 262.
TEST_F(TrackpadScreenTest, TabGeometryFromTheRecordCount) {
    struct Row {
        int records;
        // The width is 310 divided by the records in whole numbers, at most 80. The first x is
        // half of what remains, plus 5. For four records that is 310 / 4 = 77, then 310 - 308 = 2,
        // halved to 1, plus 5 gives 6.
        double width, firstX;
        std::size_t shown;
    } rows[] = {{1, 80, 120, 1}, {2, 80, 80, 2}, {3, 80, 40, 3}, {4, 77, 6, 4},
                {5, 62, 5, 5},   {6, 51, 7, 5},  {7, 44, 6, 5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.records);
        std::vector<Value> buttons;
        for (int i = 1; i <= row.records; ++i) buttons.push_back(plainTab(i));
        // A name of its own for each row makes the next appearance see a different profile; with
        // an unchanged name the bar from the row before would be kept.
        const std::string name = "Geo" + std::to_string(row.records);
        writeProfile(name, buttons);
        setSetting("Profile", name);
        if (!screen)
            show();
        else
            appearAgain();
        auto made = tabs();
        ASSERT_EQ(made.size(), row.shown);
        EXPECT_EQ(screen->tabBarActions().size(), row.shown);
        for (std::size_t i = 0; i < made.size(); ++i) {
            // Tags count from 1 while the vector counts from 0. The same 1-based number is used by
            // initial_tab and overlayIndex.
            EXPECT_EQ(made[i]->tag(), static_cast<long>(i + 1));
            EXPECT_EQ(made[i]->frame(), ui::CGRectMake(row.firstX + row.width * i, 2, row.width, 44)) << i;
            EXPECT_EQ(made[i]->titleForState(ui::UIControlStateNormal), "T" + std::to_string(i + 1));
        }
        EXPECT_FALSE(screen->footerView()->isHidden());
        // The bar is 96 high but starts 49 above the bottom edge, so its lower 47 points lie
        // outside the view.
        EXPECT_EQ(screen->footerView()->frame(), ui::CGRectMake(0, viewHeight() - 49, 320, 96));
        // Position 2 in the subviews fixes the stacking order, so adding a view behind the bar
        // breaks this check.
        EXPECT_EQ(screen->view()->subviews()[2], screen->footerView());
        EXPECT_EQ(screen->trackpadView()->frame().size.height, viewHeight() - 52);
    }
}

TEST_F(TrackpadScreenTest, ProfileWithoutTabsOrFileOrWithAnUnsafeName) {
    // The order matters to the last check: the middle profile alone sets use_vnc_keys, so the
    // third appearance shows whether its value carries over. The third name climbs out of the
    // profiles' folder and must give an empty bar, though the title still shows it as it stands.
    for (const char* name : {"NoFile", "NoButtons", "../Apps"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "NoButtons") writeProfile(name, {}, {{"use_vnc_keys", true}});
        setSetting("Profile", name);
        if (!screen)
            show();
        else
            appearAgain();
        EXPECT_TRUE(tabs().empty());
        EXPECT_TRUE(screen->footerView()->isHidden());
        // Without tabs the surface keeps 6 points free instead of 52, which makes it 46 points
        // taller.
        EXPECT_EQ(screen->trackpadView()->frame().size.height, viewHeight() - 6);
        EXPECT_EQ(screen->titleButton()->titleForState(ui::UIControlStateNormal), name);
    }
    // use_vnc_keys is copied; without the key it is NO.
    Lines vncKeys;
    // The connection records other calls too, so the texts are picked by prefix: rfind with
    // position 0 can match only at the start.
    for (const auto& t : services->connection->texts())
        if (t.rfind("setUseVncKeys", 0) == 0) vncKeys.push_back(t);
    EXPECT_EQ(vncKeys, (Lines{"setUseVncKeys 0", "setUseVncKeys 1", "setUseVncKeys 0"}));
}

// Expected look of one tab in a strip. A middle or right segment has dx -1 and dw 1: it starts one
// point earlier and is one point wider, so it overlaps its left neighbour while its right edge
// stays put. The second of three tabs runs from 119 to 200 instead of 120 to 200.
struct Segment {
    const char* background;  // "" for a plain tab
    int cap;
    double dx, dw;  // frame change against the plain tab's
};

// A pad or overlay record joins with such records directly beside it. With no such neighbour it is
// single; otherwise it is left, middle or right according to the sides that have one. The last row
// shows that neighbours are looked up in the records and not in the tabs made: the fifth is a left
// segment because of a sixth that gets no tab.
TEST_F(TrackpadScreenTest, PadTabsAreSegmentsOfAStrip) {
    struct Row {
        const char* name;
        std::vector<Value> buttons;
        std::vector<Segment> expected;
    } rows[] = {
        {"three pads",
         {padTab(1), padTab(2), padTab(3)},
         {{"left", 7, 0, 0}, {"middle", 7, -1, 1}, {"right", 7, -1, 1}}},
        {"a lone pad between plain tabs",
         {plainTab(1), padTab(2), plainTab(3)},
         {{"", 0, 0, 0}, {"single", 6, 0, 0}, {"", 0, 0, 0}}},
        {"a plain tab splits two strips",
         {padTab(1), padTab(2), plainTab(3), padTab(4), padTab(5)},
         {{"left", 7, 0, 0}, {"right", 7, -1, 1}, {"", 0, 0, 0}, {"left", 7, 0, 0}, {"right", 7, -1, 1}}},
        {"an overlay and a pad beside",
         {tabRecord("O", "[OVERLAY:Slides]"), padTab(2)},
         {{"left", 7, 0, 0}, {"right", 7, -1, 1}}},
        {"the next record beyond the fifth counts",
         {plainTab(1), plainTab(2), plainTab(3), plainTab(4), padTab(5), padTab(6)},
         {{"", 0, 0, 0}, {"", 0, 0, 0}, {"", 0, 0, 0}, {"", 0, 0, 0}, {"left", 7, 0, 0}}},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "Seg" + std::to_string(n++);
        writeProfile(name, row.buttons);
        setSetting("Profile", name);
        if (!screen)
            show();
        else
            appearAgain();
        auto made = tabs();
        ASSERT_EQ(made.size(), row.expected.size());
        // The records are counted here, not the tabs made, because those beyond the fifth still
        // narrow the others. In the six-record row this gives a width of 51 and a first x of 7.
        const unsigned count = static_cast<unsigned>(row.buttons.size());
        const double w = std::min(80u, 310u / count);
        // The width goes back to unsigned because a double cannot be shifted. The shift halves and
        // rounds down, so an odd remainder loses its half point.
        const double x0 = ((310 - count * static_cast<unsigned>(w)) >> 1) + 5;
        for (std::size_t i = 0; i < made.size(); ++i) {
            const Segment& s = row.expected[i];
            auto normal = made[i]->backgroundImageForState(ui::UIControlStateNormal);
            EXPECT_EQ(made[i]->frame(), ui::CGRectMake(x0 + w * i + s.dx, 2, w + s.dw, 44)) << i;
            if (std::string(s.background).empty()) {
                EXPECT_FALSE(normal) << i;
                continue;
            }
            // The name picks the picture pair: the plain file for the normal state, the "-on" file
            // for both highlighted and selected. The underlying cgImage is compared, so the
            // picture loaded by name need not have the same cap as the one on the button.
            const std::string base = std::string("segmentbutton-") + s.background;
            ASSERT_TRUE(normal) << i;
            EXPECT_EQ(normal->cgImage(), ui::UIImage::imageNamed(base + ".png")->cgImage()) << i;
            EXPECT_EQ(normal->leftCapWidth(), s.cap) << i;
            for (unsigned state : {ui::UIControlStateHighlighted, ui::UIControlStateSelected}) {
                auto lit = made[i]->backgroundImageForState(state);
                ASSERT_TRUE(lit);
                EXPECT_EQ(lit->cgImage(), ui::UIImage::imageNamed(base + "-on.png")->cgImage()) << i;
                // The lit pictures have a cap of 28 whatever the normal one has, so the row's cap
                // is not used here.
                EXPECT_EQ(lit->leftCapWidth(), 28);
            }
        }
    }
}

/// The PNG bytes of a picture, to tell pictures apart by content.
platform::Data bytes(const std::shared_ptr<ui::UIImage>& image) {
    // A null image becomes empty data, so a tab without a picture fails the comparison with a real
    // file instead of being dereferenced.
    return image ? ui::UIImagePNGRepresentation(*image) : platform::Data();
}

// A picture is looked for in the profile's folder first, then in the bundle, and failing both the
// tab gets one by its number. The selected state follows the same source as the normal one, and
// falls back to the normal picture where there is no "-on" file.
TEST_F(TrackpadScreenTest, TabIconsFromTheProfileThenTheBundleThenNumbered) {
    const std::filesystem::path icons =
        std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Images/TabIcons";
    ASSERT_TRUE(std::filesystem::exists(icons / "bolt.png")) << "the build's bundle is missing";
    // One record for each case: a picture in the profile's folder, one found only in the bundle,
    // one found nowhere, an overlay that names none, and a path that leaves the folder. Their
    // places matter, because the fallback pictures carry the tab's number.
    writeProfile("Icons", {tabRecord("Own", "[F1]", "bolt.png"), tabRecord("Bundle", "[F2]", "check.png"),
                           tabRecord("Gone", "[F3]", "missing.png"), tabRecord("", "[OVERLAY:X]", ""),
                           tabRecord("Out", "[F5]", "../Icons/bolt.png")});
    // The profile's own bolt (a copy of another picture) without an "-on" picture.
    std::filesystem::copy_file(icons / "check-on.png", profileFolder("Icons") / "bolt.png");
    // The profile and its picture have to be on disk before the screen is shown, since the bar
    // reads them while it is built.
    setSetting("Profile", "Icons");
    show();
    auto made = tabs();
    ASSERT_EQ(made.size(), 5u);
    // File and button pictures go through the same decoding and encoding, so equal pixels give
    // equal bytes whichever folder they came from.
    auto file = [](const std::filesystem::path& p) { return bytes(ui::UIImage::imageWithContentsOfFile(p.string())); };
    auto normal = [&](int i) { return bytes(made[i]->imageForState(ui::UIControlStateNormal)); };
    auto selected = [&](int i) { return bytes(made[i]->imageForState(ui::UIControlStateSelected)); };
    // The profile's bolt.png holds the content of check-on.png, so this result cannot come from
    // the bundle's own bolt.png.
    EXPECT_EQ(normal(0), file(icons / "check-on.png"));
    EXPECT_EQ(selected(0), file(icons / "check-on.png"));  // no "-on" beside it: the normal one
    EXPECT_EQ(normal(1), file(icons / "check.png"));
    EXPECT_EQ(selected(1), file(icons / "check-on.png"));
    EXPECT_EQ(normal(2), file(icons / "number-3.png"));
    EXPECT_EQ(selected(2), file(icons / "number-3.png"));
    // A tab that names no picture gets the "tab-" kind, which has an "-on" partner. A name that
    // cannot be found gets the "number-" kind, used for both states.
    EXPECT_EQ(normal(3), file(icons / "tab-4.png"));
    EXPECT_EQ(selected(3), file(icons / "tab-4-on.png"));
    EXPECT_EQ(normal(4), file(icons / "number-5.png")) << "a name leaving the folder is not followed";
    // Captions: title below the picture; the picture centred above; no caption, no image insets.
    const double pw = made[1]->imageForState(ui::UIControlStateNormal)->size().width;
    const double w = made[1]->frame().size.width;
    // The negative left inset takes back the picture's width, because a button sets its title to
    // the right of its image. The 30 on top pushes the caption below the picture.
    EXPECT_EQ(made[1]->titleEdgeInsets(), ui::UIEdgeInsetsMake(30, -pw, 0, 0));
    // Rounding one side down and the other up keeps the sum equal to the free width: 31 free
    // points become 15 and 16. The -4 and 4 lift the picture without changing its height.
    EXPECT_EQ(made[1]->imageEdgeInsets(),
              ui::UIEdgeInsetsMake(-4, std::floor((w - pw) / 2), 4, std::ceil((w - pw) / 2)));
    EXPECT_EQ(made[3]->imageEdgeInsets(), ui::UIEdgeInsetsMake(0, 0, 0, 0));
}

// The identity of the footer view tells whether a rebuild took place, because a rebuild makes a
// new one. Comparing the tabs would not show it, as a rebuilt bar for the same profile looks the
// same.
TEST_F(TrackpadScreenTest, RebuildsOnlyWhenTheProfileChanges) {
    writeProfile("A", {plainTab(1), plainTab(2)});
    writeProfile("B", {plainTab(1)});
    setSetting("Profile", "A");
    show();
    auto footer = screen->footerView();
    appearAgain();
    EXPECT_EQ(screen->footerView(), footer) << "the same profile keeps its tab bar";
    setSetting("Profile", "B");
    appearAgain();
    EXPECT_NE(screen->footerView(), footer);
    EXPECT_EQ(tabs().size(), 1u);
    EXPECT_EQ(screen->titleButton()->titleForState(ui::UIControlStateNormal), "B");
    // No profile: "Profiles", and every appearance builds again.
    setSetting("Profile", Value());
    appearAgain();
    footer = screen->footerView();
    EXPECT_EQ(screen->titleButton()->titleForState(ui::UIControlStateNormal), "Profiles");
    appearAgain();
    EXPECT_NE(screen->footerView(), footer);
    EXPECT_TRUE(screen->footerView()->isHidden());
}

// A remembered overlayIndex is looked at before the profile's initial_tab, and once present it
// decides alone. So -1 opens nothing although initial_tab is 2, and a remembered 1, which is a
// shortcut tab, does not fall back to 2 either. Numbers outside 1 to 3 open nothing.
TEST_F(TrackpadScreenTest, InitialTabFromTheRememberedIndexElseTheProfile) {
    struct Row {
        const char* name;
        Value overlayIndex;
        Value initialTab;
        Lines expected;
    } rows[] = {
        {"initial_tab", Value(), Value(2), {"tab 2 animated 0"}},
        {"overlayIndex wins", Value(3), Value(2), {"tab 3 animated 0"}},
        {"overlayIndex -1 opens nothing", Value(-1), Value(2), {}},
        {"above the tabs", Value(), Value(4), {}},
        {"zero", Value(), Value(0), {}},
        {"neither", Value(), Value(), {}},
        // A shortcut tab (moved to the initial place) is never run by showing the profile.
        {"a shortcut tab", Value(), Value(1), {}},
        {"a remembered shortcut tab", Value(1), Value(2), {}},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "Init" + std::to_string(n++);
        const std::vector<Value> tabs = {plainTab(1), padTab(2), padTab(3)};
        // For a null initial_tab the key is left out of the profile altogether, which is the case
        // of a profile that names no first tab.
        if (row.initialTab.isNull())
            writeProfile(name, tabs);
        else
            writeProfile(name, tabs, {{"initial_tab", row.initialTab}});
        setSetting("Profile", name);  // a new profile forgets the remembered index
        // This has to follow the line above, or the change of profile would wipe the index the row
        // has just set. A null value stands for nothing remembered and leaves the choice to
        // initial_tab.
        setSetting("overlayIndex", row.overlayIndex);
        if (!screen)
            show();
        else {
            // The list grows over the life of the screen, so it is emptied to leave only what this
            // row's appearance opens.
            screen->dispatched.clear();
            appearAgain();
        }
        EXPECT_EQ(screen->dispatched, row.expected);
    }
}

// Two conditions hold the action back: the screen must have appeared before or have had a
// connection result, and the action must not have run yet for this profile.
TEST_F(TrackpadScreenTest, InitialActionOncePerProfileFromTheSecondAppearance) {
    writeProfile("Act", {plainTab(1)}, {{"initial_action", "[F5]"}});
    setSetting("Profile", "Act");
    show();
    // Returns the macros sent since the last call and clears the recording, so each check below
    // covers just the step before it. Calling it twice in a row gives an empty second result.
    auto macros = [&] {
        Lines out;
        for (const auto& t : services->connection->texts())
            if (t.rfind("doMacro", 0) == 0) out.push_back(t);
        services->connection->clear();
        return out;
    };
    EXPECT_EQ(macros(), Lines{}) << "not on the first appearance";
    appearAgain();
    EXPECT_EQ(macros(), Lines{"doMacroWithOptionOnProfile [F5] 0 1"});
    appearAgain();
    EXPECT_EQ(macros(), Lines{}) << "once per profile";

    // The first connection result opens the gate as a second appearance does.
    writeProfile("Conn", {}, {{"initial_action", "[F6]"}});
    setSetting("Profile", "Conn");
    // With the count back at zero the next appearance is treated as a first one, which closes the
    // gate again without making a new screen.
    screen->setAppearCount(0);
    appearAgain();
    EXPECT_EQ(macros(), Lines{});
    platform::NotificationCenter::defaultCenter().postNotificationName("ConnectionFailure");
    // The notification itself sends nothing; the action goes out when the screen next reports that
    // it has appeared. A failed connection counts as a result too, so the action does not depend
    // on success.
    screen->viewDidAppear(false);
    EXPECT_EQ(macros(), Lines{"doMacroWithOptionOnProfile [F6] 0 1"});
}

// On a Mac a non-empty initial_action_mac takes the place of initial_action; on a PC it is
// ignored, even when it is the only one. [GESTUREPAD] is not sent as a macro but ends up as a call
// to the delegate.
TEST_F(TrackpadScreenTest, InitialActionOnAMacAndTheGesturePad) {
    struct Row {
        const char* name;
        bool mac;
        std::initializer_list<std::pair<std::string, Value>> entries;
        Lines macros;
        bool gesturePad = false;
    } rows[] = {
        {"Mac action on a Mac",
         true,
         {{"initial_action", "[F5]"}, {"initial_action_mac", "[CMD+p]"}},
         {"doMacroWithOptionOnProfile [CMD+p] 0 1"}},
        {"plain action on a PC",
         false,
         {{"initial_action", "[F5]"}, {"initial_action_mac", "[CMD+p]"}},
         {"doMacroWithOptionOnProfile [F5] 0 1"}},
        {"an empty Mac action does not hide the plain one",
         true,
         {{"initial_action", "[F5]"}, {"initial_action_mac", ""}},
         {"doMacroWithOptionOnProfile [F5] 0 1"}},
        {"only a Mac action, on a PC", false, {{"initial_action_mac", "[CMD+p]"}}, {}},
        {"the gesture pad", false, {{"initial_action", "[GESTUREPAD]"}}, {}, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "Mac" + std::to_string(n++);
        writeProfile(name, {}, row.entries);
        setSetting("Profile", name);
        services->connection->mac = row.mac;
        services->log.clear();
        // The first row uses up the first appearance here, since no action runs on it. Later rows
        // reuse the screen, so their new profile's action runs at the single appearance below.
        if (!screen) show();
        // Messages from showing the screen are dropped, so that only those from the next
        // appearance are compared.
        services->connection->clear();
        appearAgain();
        Lines macros;
        for (const auto& t : services->connection->texts())
            if (t.rfind("doMacro", 0) == 0) macros.push_back(t);
        EXPECT_EQ(macros, row.macros);
        // The gesture pad is the application delegate's to present.
        EXPECT_EQ(services->log, row.gesturePad ? Lines{"raiseGesturePad"} : Lines{});
    }
}

// The screen creates these controllers through the name registry, so it depends on the name alone
// and not on the class. An unknown name must leave the navigation stack and the modal slot as they
// were.
TEST_F(TrackpadScreenTest, HigherScreensAreMadeByTheirRegisteredNames) {
    const struct {
        const char* name;
        void (TrackpadViewController::*raise)();
        const char* screen;
        bool modal;
    } rows[] = {
        {"the profile list, modally in its own navigation controller", &TrackpadViewController::raiseProfiles,
         "AppProfilesViewController", true},
        {"the settings, pushed", &TrackpadViewController::raiseSettings, "SettingsViewController", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        show();
        // A second appearance rules out that the empty result below comes from the wait checked in
        // the next test rather than from the missing registration.
        appearAgain();
        services->log.clear();
        // Nothing registered under the name yet: nothing happens.
        ((*screen).*row.raise)();
        EXPECT_EQ(nav->viewControllers().size(), 1u);
        EXPECT_FALSE(nav->modalViewController());

        // The registration ends with this pass of the loop, so it does not reach the next row or
        // another test.
        ScopedStandIn standIn(row.screen);
        ((*screen).*row.raise)();
        // A pushed screen is on top of the stack already. A modal one sits inside a navigation
        // controller of its own, so for that row the value is replaced by the inner top
        // controller.
        std::shared_ptr<ui::UIViewController> shown = nav->topViewController();
        if (row.modal) {
            // Presented by the navigation controller that holds the screen.
            auto modal = std::dynamic_pointer_cast<ui::UINavigationController>(nav->modalViewController());
            ASSERT_TRUE(modal);
            shown = modal->topViewController();
        }
        EXPECT_TRUE(std::dynamic_pointer_cast<StandInScreen>(shown));
        EXPECT_EQ(services->log, Lines{});
        // The modal controller is taken down before the next row, which expects that none is
        // presented.
        if (row.modal) nav->dismissModalViewControllerAnimated(false);
    }
}

// The same call is made twice on one screen, after its first and after its second appearance. The
// first is dropped and not kept for later: the log holds a single entry after the second.
TEST_F(TrackpadScreenTest, ThePresentersWaitForTheSecondAppearance) {
    const struct {
        const char* name;
        std::function<void(TrackpadViewController&)> raise;
        const char* logged;
    } rows[] = {
        {"gesture pad", [](TrackpadViewController& s) { s.raiseGesturePad(); }, "raiseGesturePad"},
        {"media centre", [](TrackpadViewController& s) { s.raiseBoxee(); }, "raiseBoxee"},
        {"keyboard", [](TrackpadViewController& s) { s.raiseKeyboard(); }, "raiseKeyboard 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        show();
        services->log.clear();
        row.raise(*screen);
        EXPECT_EQ(services->log, Lines{});
        appearAgain();
        row.raise(*screen);
        EXPECT_EQ(services->log, Lines{row.logged});
    }
}

// Landscape needs both a second appearance and the LandscapeTrackpad setting, so each is tried
// without the other step first. The device is turned back to portrait after each refusal, so that
// the next turn is a real change.
TEST_F(TrackpadScreenTest, LandscapeLayoutAndBack) {
    writeProfile("Land", {plainTab(1), plainTab(2)});
    setSetting("Profile", "Land");
    show();
    auto& device = ui::UIDevice::currentDevice();
    // First appearance: portrait only.
    device.setOrientation(ui::UIDeviceOrientation::LandscapeLeft);
    EXPECT_EQ(screen->interfaceOrientation(), ui::UIInterfaceOrientation::Portrait);
    device.setOrientation(ui::UIDeviceOrientation::Portrait);
    appearAgain();
    // Without "LandscapeTrackpad" still portrait.
    device.setOrientation(ui::UIDeviceOrientation::LandscapeLeft);
    EXPECT_EQ(screen->interfaceOrientation(), ui::UIInterfaceOrientation::Portrait);
    device.setOrientation(ui::UIDeviceOrientation::Portrait);
    setSetting("LandscapeTrackpad", true);
    EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation::PortraitUpsideDown));

    device.setOrientation(ui::UIDeviceOrientation::LandscapeLeft);
    ASSERT_TRUE(ui::UIInterfaceOrientationIsLandscape(screen->interfaceOrientation()));
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(screen->footerView()->isHidden());
    // In landscape the surface has a fixed frame, while the portrait height below is taken from
    // viewHeight() less the 52 points that a bar with tabs needs.
    EXPECT_EQ(screen->trackpadView()->frame(), ui::CGRectMake(5, 6, 470, 288));
    EXPECT_TRUE(screen->trackpadView()->isLandscape());
    EXPECT_EQ(screen->trackpadView()->wallpaperView()->contentMode(), ui::UIViewContentMode::ScaleAspectFill);
    EXPECT_FALSE(screen->trackpadView()->lButtonView()->isHidden());

    device.setOrientation(ui::UIDeviceOrientation::Portrait);
    EXPECT_EQ(screen->interfaceOrientation(), ui::UIInterfaceOrientation::Portrait);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_FALSE(screen->footerView()->isHidden());
    EXPECT_FALSE(screen->trackpadView()->isLandscape());
    EXPECT_EQ(screen->trackpadView()->frame(), ui::CGRectMake(5, 0, 310, viewHeight() - 52));
    EXPECT_EQ(screen->trackpadView()->wallpaperView()->contentMode(), ui::UIViewContentMode::Top);
}

// Entering the background writes the open tab's number to overlayIndex, the setting that the next
// build reads before initial_tab. Tapping the second tab therefore stores 2, and the rebuild opens
// tab 2 without animation.
TEST_F(TrackpadScreenTest, BackgroundStoresTheActiveTabAndEmptiesTheCache) {
    writeProfile("Bg", {plainTab(1), padTab(2), plainTab(3)});
    setSetting("Profile", "Bg");
    show();
    tabs()[1]->simulateTap();
    EXPECT_EQ(screen->activeTabButton(), 2);
    const auto picture = (std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "dial.png").string();
    ASSERT_TRUE(screen->getImage(picture));
    // The cache must hold something before the background step, or the later count of 0 would
    // prove nothing.
    ASSERT_EQ(screen->cachedImageCount(), 1u);
    ui::UIApplication::sharedApplication().simulateEnterBackground();
    EXPECT_EQ(setting("overlayIndex").intValue(), 2);
    EXPECT_EQ(screen->cachedImageCount(), 0u);
    // The next rebuild reopens it.
    screen->handleProfileNotification();
    EXPECT_EQ(screen->dispatched.back(), "tab 2 animated 0");
}

TEST_F(TrackpadScreenTest, LeavingTheScreenForgetsTouchesAndSplitMode) {
    show();
    screen->toggleSplitView(true);
    EXPECT_TRUE(screen->isSplit());
    EXPECT_TRUE(screen->keyboardButton()->isSelected());
    EXPECT_EQ(screen->outlets().textField->text(), " ");
    // One finger holds the left click zone, another tracks on the surface.
    auto surface = screen->trackpadView();
    ASSERT_TRUE(surface);
    ui::TouchDriver fingers(surface);
    const auto step = [](int finger, ui::UITouchPhase phase, double x, double y, double t) {
        return ui::TouchStep{finger, phase, {x, y}, t, 0};
    };
    // Finger 1 lands in the click zone and finger 2 moves by 10 points each way. Neither gets an
    // Ended step, so both are still down when the screen is left.
    fingers.playTouchScript({step(1, ui::UITouchPhase::Began, 50, 20, 0), step(2, ui::UITouchPhase::Began, 160, 200, 0.1),
                             step(2, ui::UITouchPhase::Moved, 170, 210, 0.2)});
    // These must hold before the push, because the checks after it would also pass on a surface
    // that had never seen a touch.
    ASSERT_TRUE(surface->lButtonDown());
    ASSERT_EQ(surface->numTrackTouches(), 1);
    ASSERT_GT(surface->touchRecordCount(), 0u);

    // Pushing another controller makes the screen disappear with the fingers still down, so no end
    // of touch arrives to release the button.
    ASSERT_TRUE(nav->pushViewControllerAnimated(ui::UIViewController::create<ui::UIViewController>(), false));
    EXPECT_FALSE(screen->isSplit());
    EXPECT_FALSE(screen->keyboardButton()->isSelected());
    // The fingers are forgotten and nothing stays pressed on the computer.
    EXPECT_FALSE(surface->lButtonDown());
    EXPECT_EQ(surface->numTrackTouches(), 0);
    EXPECT_EQ(surface->touchRecordCount(), 0u);
    // Time moves on so that something still pending from the forgotten touches would show up as a
    // drag.
    advance(1);
    EXPECT_FALSE(surface->isDragging());
}

}  // namespace
}  // namespace zr::testing

namespace zr {
/// Puts pad views on the screen as the pad tabs will.
class TrackpadViewControllerTestPeer {
public:
    // Fills the controller's private list directly, so pads of chosen heights can be tested
    // without opening tabs. The views are added before the move, which leaves the parameter
    // without its content.
    static void setPads(TrackpadViewController& screen, std::vector<ui::UIViewPtr> pads) {
        for (const auto& pad : pads) screen.view()->addSubview(pad);
        screen.controlPads_ = std::move(pads);
    }
};
}  // namespace zr

namespace zr::testing {
namespace {

TEST_F(TrackpadScreenTest, PortraitSurfaceMakesRoomForThePads) {
    writeProfile("Pads", {padTab(1), padTab(2)});
    setSetting("Profile", "Pads");
    show();
    auto pad = [](double h) { return ui::UIView::create(ui::CGRectMake(5, 0, 310, h)); };
    // Only the 76-point pad takes room from the surface: 132 instead of 52, which is its height
    // and 4 more. The 364-point pad changes nothing, and beside the small one the 284-point pad
    // adds nothing.
    struct Row {
        const char* name;
        std::vector<double> heights;
        double room;
    } rows[] = {{"none", {}, 52}, {"a small pad", {76}, 132}, {"a big pad", {364}, 52}, {"both", {284, 76}, 132}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ui::UIViewPtr> pads;
        for (double h : row.heights) pads.push_back(pad(h));
        TrackpadViewControllerTestPeer::setPads(*screen, pads);
        // The rotation callback is called directly to run the portrait layout, as the pads were
        // put in behind the controller's back. The device itself does not turn in this test.
        screen->didRotateFromInterfaceOrientation(ui::UIInterfaceOrientation::Portrait);
        EXPECT_EQ(screen->trackpadView()->frame(), ui::CGRectMake(5, 0, 310, viewHeight() - row.room));
        screen->willRotateToInterfaceOrientationDuration(ui::UIInterfaceOrientation::LandscapeLeft, 0);
        for (const auto& p : pads) EXPECT_TRUE(p->isHidden());
        screen->didRotateFromInterfaceOrientation(ui::UIInterfaceOrientation::Portrait);
        for (const auto& p : pads) EXPECT_FALSE(p->isHidden());
    }
    // A rebuild for another profile removes them.
    auto last = screen->controlPads();
    setSetting("Profile", "Other");
    appearAgain();
    EXPECT_TRUE(screen->controlPads().empty());
    for (const auto& p : last) EXPECT_FALSE(p->superview());
}

}  // namespace
}  // namespace zr::testing

namespace zr::testing {
namespace {

// The hold is a continuous gesture, so the handler runs for each state and must act on one alone.
// The four reports below may leave just one entry in the log.
TEST_F(TrackpadScreenTest, AHoldOnTheFooterRaisesTheGlobalMacrosOnceAndTheDialLightsTheScrollButton) {
    setSetting("Profile", "Presentation");
    show();
    auto bar = screen->footerView();
    ASSERT_TRUE(bar);
    // The bar reports the hold when it begins, at each movement and at its end.
    for (auto state : {ui::UIGestureRecognizerState::Began, ui::UIGestureRecognizerState::Changed,
                       ui::UIGestureRecognizerState::Changed, ui::UIGestureRecognizerState::Ended})
        bar->longPressRecognizer()->simulateState(state);
    EXPECT_EQ(services->log, std::vector<std::string>{"raiseGlobalMacros"});

    // The cast gives null if the scroll button is another kind of view, and the check below then
    // stops the test before its button is used.
    auto dial = std::dynamic_pointer_cast<CircularScrollingView>(screen->trackpadView()->scrollButtonView());
    ASSERT_TRUE(dial);
    ASSERT_TRUE(dial->buttonView());
    const auto normal = dial->buttonView()->image();
    // The bar's scrolling callback is called by hand, with no touch involved. True swaps the
    // dial's picture, and false must bring back the very same image object, not just an equal one.
    screen->tabBarViewIsScrolling(*bar, true);
    EXPECT_NE(dial->buttonView()->image(), normal);
    screen->tabBarViewIsScrolling(*bar, false);
    EXPECT_EQ(dial->buttonView()->image(), normal);
}

}  // namespace
}  // namespace zr::testing
