// The settings screen's table, driven as the user drives it: the rows a device shows, which
// switches a server kind enables, the hidden section, the values the fields show and store,
// the desktop type, the connect row and the screens the navigation rows open.
#include "SettingsFixture.h"
#include "common/NotificationRecorder.h"
#include "common/TableRows.h"
#include "ui/UISlider.h"

namespace zr::testing {
namespace {

using Section = std::vector<std::string>;

// The number of sections stays at nine on every device: a device without multitasking keeps the
// last section with zero rows, so the section indexes used throughout these tests mean the same
// thing everywhere. The iPad's seventh trackpad row is the 2x Adjustment switch.
TEST_F(SettingsTest, RowsByDevice) {
    struct Case {
        const char* model;
        bool multitasking;
        std::vector<long> rows;  // per section
        // An empty optional and an empty string are different expectations: on the iPod touch the
        // multitasking section has a header that is "", but no footer at all.
        std::optional<std::string> trackpadFooter, miscFooter, multitaskingHeader, multitaskingFooter;
    } cases[] = {
        {"iPhone",
         true,
         {1, 6, 1, 3, 3, 1, 2, 4, 1},
         std::nullopt,
         "Proximity Sensor + Stay Awake:\nLay iPhone face down to turn off the\nscreen and conserve battery.",
         "Multitasking Settings",
         "Keeps connection open in background.\nMay decrease battery life."},
        {"iPad",
         true,
         {1, 7, 1, 3, 3, 1, 2, 2, 1},
         "If you are always in 2x mode, enable 2x Adjustment to speed up the trackpad.",
         "Stay Awake prevents your iPad from automatically turning itself off.",
         "Multitasking Settings",
         "Keeps connection open in background.\nMay decrease battery life."},
        {"iPod touch",
         false,
         {1, 6, 1, 3, 3, 1, 2, 2, 0},
         std::nullopt,
         "Stay Awake prevents your iPod from automatically turning itself off.",
         "",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // The device has to be set before the screen opens, since each case checks a table built
        // for that device.
        useDevice(c.model, 1.0, c.multitasking);
        auto screen = open();
        auto table = screen->tableView();
        EXPECT_EQ(screen->title(), "Settings");
        // Stops the case here when the count is off, because the loop below asks the table for
        // sections 0 to 8 and indexes the nine expected counts with the same number.
        ASSERT_EQ(table->numberOfSections(), 9);
        for (long s = 0; s < 9; ++s) EXPECT_EQ(table->numberOfRowsInSection(s), c.rows[s]) << "section " << s;
        EXPECT_EQ(table->footerTitleForSection(1), c.trackpadFooter);
        EXPECT_EQ(table->footerTitleForSection(7), c.miscFooter);
        EXPECT_EQ(table->headerTitleForSection(8), c.multitaskingHeader);
        EXPECT_EQ(table->footerTitleForSection(8), c.multitaskingFooter);
        // The wallpaper row closes the trackpad section on every device.
        EXPECT_EQ(rowTexts(*table, 1).back(), "Choose Wallpaper");
        // Each case opens its own screen, so the last one is popped and the pending work run
        // before the device changes.
        rootNav->popToRootViewControllerAnimated(false);
        drain();
    }
}

TEST_F(SettingsTest, WhatAnIPhoneShows) {
    useDevice("iPhone");
    auto table = open()->tableView();
    const std::vector<Section> expected = {
        {"Disconnect"},
        {"Tracking Speed", "Scrolling Speed", "Auto Rotate", "Show L/R Buttons", "Show Scroll Button",
         "Choose Wallpaper"},
        {"More Trackpad Options"},
        {"Auto-Correction", "International", "Quillex"},
        {"Skyfold Syncing", "Launch on Connect", "Hotkey App Launching"},
        {"Restore Default Profiles"},
        {"Shake to Access", "Manage Macros"},
        {"Mac Keyboard", "Stay Awake", "Pause on Call", "Proximity Sensor"},
        {"Stay Connected"},
    };
    // The whole text of every section is compared in order, so a row that moves, even within its
    // section, fails here while the counts in RowsByDevice would still match.
    for (long s = 0; s < 9; ++s) EXPECT_EQ(rowTexts(*table, s), expected[s]) << "section " << s;
    EXPECT_EQ(table->headerTitleForSection(0), std::nullopt);
    EXPECT_EQ(table->headerTitleForSection(3), "Keyboard Settings");
    EXPECT_EQ(table->footerTitleForSection(4), "Enable support for hotkey-activated\napplication launchers.");
    // A fresh settings file's values.
    EXPECT_TRUE(switchBeside("Show L/R Buttons")->isOn());
    EXPECT_FALSE(switchBeside("Auto Rotate")->isOn());
    EXPECT_TRUE(switchBeside("Pause on Call")->isOn());
}

TEST_F(SettingsTest, CompanionSwitchesAreEnabledByServerKind) {
    // Both settings are stored as true, so a switch that shows off can only do so because it is
    // disabled, not because its value is false.
    app->settings()->setValueForSetting(true, "SendUnicode");
    app->settings()->setValueForSetting(true, "ConnectLaunch");
    struct Case {
        // International follows zorvoVNC alone, while Launch on Connect is enabled by either flag:
        // with only zorvoServer set, the first stays disabled and the second shows on.
        bool zorvoVNC, zorvoServer;
        bool international, launchOnConnect;  // enabled, and then shown on
    } cases[] = {
        {false, false, false, false},
        {true, false, true, true},
        {false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ZorvoVNC " << c.zorvoVNC << ", companion server " << c.zorvoServer);
        app->connection->zorvoVNC = c.zorvoVNC;
        app->connection->zorvoServer = c.zorvoServer;
        // The flags are set before the screen opens, and each case gets a new screen, so nothing
        // here relies on an open table following a change of server.
        open();
        for (auto [caption, enabled] :
             {std::pair{"International", c.international}, std::pair{"Launch on Connect", c.launchOnConnect}}) {
            auto s = switchBeside(caption);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->isEnabled(), enabled) << caption;
            EXPECT_EQ(s->isOn(), enabled) << caption << ": the stored value shows only when it can change";
        }
        rootNav->popToRootViewControllerAnimated(false);
        drain();
    }
    // The last case left International disabled and showing off; the stored true must have
    // survived that, or connecting to another kind of server would find the user's choice gone.
    EXPECT_TRUE(setting("SendUnicode").boolValue()) << "showing a disabled switch off stores nothing";
}

TEST_F(SettingsTest, StayAwakeSwitchedOnEnoughTimesRevealsTheHiddenSection) {
    auto screen = open();
    auto table = screen->tableView();
    // Counting from 1 leaves the loop one switch-on short of kUnlockCount, so the section must
    // still be hidden after it and the next switch-on is the one that reveals it.
    for (int on = 1; on < SettingsViewController::kUnlockCount; ++on) {
        setSwitch("Stay Awake", true);
        setSwitch("Stay Awake", false);  // switching off does not count
    }
    EXPECT_EQ(screen->toggleCount(), SettingsViewController::kUnlockCount - 1);
    EXPECT_EQ(table->numberOfSections(), 9);
    // Drops what was recorded so far, so that the single update expected below can only come from
    // the deciding switch-on.
    table->clearRecordedUpdates();

    setSwitch("Stay Awake", true);
    EXPECT_TRUE(setting("StayAwake").boolValue());
    // The section must exist before its header and rows are asked for; index 9 is valid only once
    // there are ten sections.
    ASSERT_EQ(table->numberOfSections(), 10);
    EXPECT_EQ(table->headerTitleForSection(9), "Super-Secret\u2122 Settings");
    // In the expected text, " | " separates caption and value, and the other two spaces belong to
    // the value, which is padded to five characters.
    EXPECT_EQ(rowTexts(*table, 9), (Section{"Show All Icons", "Auto-Connect Delay |   0.0"}));
    ASSERT_EQ(table->updates().size(), 1u);
    EXPECT_EQ(table->updates()[0].kind, ui::UITableViewUpdate::Kind::InsertSections);
    EXPECT_EQ(table->updates()[0].animation, ui::UITableViewRowAnimation::Bottom);
    ASSERT_FALSE(table->scrollRecords().empty());
    // Row 1 is the last row of the new section; scrolling it to the bottom edge brings the section
    // into view, as it is inserted below everything else.
    EXPECT_EQ(table->scrollRecords().back().indexPath, (ui::NSIndexPath{9, 1}));
    EXPECT_EQ(table->scrollRecords().back().position, ui::UITableViewScrollPosition::Bottom);

    table->clearRecordedUpdates();
    // The switch is still on from the reveal, so it has to go off first for the next line to be a
    // real switch-on.
    setSwitch("Stay Awake", false);
    setSwitch("Stay Awake", true);
    EXPECT_EQ(table->numberOfSections(), 10) << "one more switch-on changes nothing";
    EXPECT_TRUE(table->updates().empty());

    rootNav->popViewControllerAnimated(false);
    drain();
    EXPECT_EQ(open()->tableView()->numberOfSections(), 9) << "a new visit starts counting again";
}

// A view unloaded under another screen by a memory warning loads again with the count at zero.
TEST_F(SettingsTest, AnUnloadedViewHidesTheSectionAgain) {
    auto screen = open();
    // Starting from 0, this loop makes the full kUnlockCount switch-ons, so the section is
    // revealed by the last one and the switch ends off.
    for (int on = 0; on < SettingsViewController::kUnlockCount; ++on) {
        setSwitch("Stay Awake", true);
        setSwitch("Stay Awake", false);
    }
    ASSERT_EQ(screen->tableView()->numberOfSections(), 10);
    // The settings screen must be covered by another one first: a memory warning unloads only a
    // view that is not on show.
    rootNav->pushViewControllerAnimated(ui::UIViewController::create<ui::UIViewController>(), false);
    drain();
    screen->didReceiveMemoryWarning();
    // Without an actual unload, the checks after the pop would look at the old view and say
    // nothing about loading again.
    ASSERT_FALSE(screen->isViewLoaded());
    // Going back shows the settings screen, which loads its view anew; it is the same controller,
    // so the count has to be reset by the load and not by a new object.
    rootNav->popViewControllerAnimated(false);
    drain();
    EXPECT_EQ(screen->toggleCount(), 0);
    EXPECT_EQ(screen->tableView()->numberOfSections(), 9);
}

TEST_F(SettingsTest, AutoConnectDelayShowsFiveWideAndStoresANumber) {
    auto screen = open();
    for (int on = 0; on < SettingsViewController::kUnlockCount; ++on) {
        setSwitch("Stay Awake", true);
        setSwitch("Stay Awake", false);
    }
    // One decimal, padded on the left to five characters: 2.5 gets two spaces, 10.0 gets one, and
    // 123.45 rounds to 123.5, which fills the width.
    struct Shown {
        double stored;
        const char* text;
    } shown[] = {{0.0, "  0.0"}, {2.5, "  2.5"}, {10, " 10.0"}, {123.45, "123.5"}};
    for (const auto& c : shown) {
        app->settings()->setValueForSetting(c.stored, "AutoConnectDelay");
        // The value is written straight to the settings, not typed, so the table is reloaded
        // before the field is read.
        screen->reloadStaticTable();
        ASSERT_TRUE(fieldBeside("Auto-Connect Delay"));
        EXPECT_EQ(fieldBeside("Auto-Connect Delay")->text(), c.text) << c.stored;
    }
    EXPECT_EQ(fieldBeside("Auto-Connect Delay")->keyboardType(), ui::UIKeyboardType::NumbersAndPunctuation);
    // A very long value is drawn beside its caption, never over it.
    app->settings()->setValueForSetting(123456789012345.0, "AutoConnectDelay");
    screen->reloadStaticTable();
    // The frames compared below are valid only after layout has run for the reloaded row.
    window->layoutIfNeeded();
    // Both stay empty unless exactly these texts are found on the window, so a missing caption or
    // a shortened value fails at the assertion, which then prints what is visible.
    std::optional<ui::CGRect> caption, value;
    for (const auto& t : ui::visibleTexts(*window)) {
        if (t.text == "Auto-Connect Delay") caption = t.frame;
        if (t.text == "123456789012345.0") value = t.frame;
    }
    ASSERT_TRUE(caption && value) << ui::describeVisibleTexts(*window);
    // The caption's right edge may touch the value's left edge but not pass it.
    EXPECT_LE(ui::CGRectGetMaxX(*caption), ui::CGRectGetMinX(*value))
        << ui::NSStringFromCGRect(*caption) << " " << ui::NSStringFromCGRect(*value);
    // A leading number is taken and what follows it ignored, so "2.5 s" gives 2.5. Text without a
    // number, a negative number, and anything not finite give 0; "1e999" belongs to the last group
    // because it is too large for a double.
    struct Typed {
        const char* text;
        double stored;
    } typed[] = {{"3.5", 3.5}, {" 7", 7.0},  {"2.5 s", 2.5}, {"abc", 0.0},  {"", 0.0},
                 {"-2", 0.0},  {"inf", 0.0}, {"nan", 0.0},   {"1e999", 0.0}};
    for (const auto& c : typed) {
        // Puts back a value that no case expects, so an entry that stored nothing would leave 99
        // and fail, even where 0 is the right result.
        app->settings()->setValueForSetting(99.0, "AutoConnectDelay");
        typeInto("Auto-Connect Delay", c.text);
        EXPECT_EQ(setting("AutoConnectDelay"), platform::Value(c.stored)) << "typed \"" << c.text << "\"";
        EXPECT_FALSE(fieldBeside("Auto-Connect Delay")->isFirstResponder()) << "Return ends the editing";
    }
}

TEST_F(SettingsTest, HotkeyIsStoredForTheDesktopTypeInForceAtReturn) {
    auto screen = open();
    auto table = screen->tableView();
    table->clearRecordedUpdates();
    setSwitch("Hotkey App Launching", true);
    // The Hotkey row is there only while the switch above it is on: the section grows from three
    // rows to four, and shrinks back at the end of the test.
    ASSERT_EQ(rowTexts(*table, 4).size(), 4u);
    ASSERT_EQ(table->updates().size(), 1u);
    EXPECT_EQ(table->updates()[0].kind, ui::UITableViewUpdate::Kind::InsertRows);
    EXPECT_EQ(table->updates()[0].animation, ui::UITableViewRowAnimation::Top);
    EXPECT_EQ(fieldBeside("Hotkey")->text(), "WIN");

    // The recorder is created before the flip, so it is listening when the notification is posted.
    NotificationRecorder notes{"IsMacSettingChanged"};
    setSwitch("Mac Keyboard", true);
    EXPECT_EQ(app->connection->texts(), (std::vector<std::string>{"setIsMac 1"}));
    EXPECT_EQ(notes.count("IsMacSettingChanged"), 1);
    EXPECT_EQ(fieldBeside("Hotkey")->text(), "WIN") << "flipping the desktop type does not reload the row";
    // The field still shows the Windows hotkey, yet the text goes to MacLaunch: the key is chosen
    // when Return is pressed, not when the row was filled. WinLaunch must stay as it was.
    typeInto("Hotkey", "CTRL+SPACE");
    EXPECT_EQ(setting("MacLaunch").stringValue(), "CTRL+SPACE");
    EXPECT_EQ(setting("WinLaunch").stringValue(), "WIN");

    setSwitch("Mac Keyboard", false);
    typeInto("Hotkey", "WIN+R");
    EXPECT_EQ(setting("WinLaunch").stringValue(), "WIN+R");
    EXPECT_EQ(setting("MacLaunch").stringValue(), "CTRL+SPACE");
    EXPECT_FALSE(setting("IsMac").boolValue()) << "the desktop type is the connection's, not a setting";

    setSwitch("Hotkey App Launching", false);
    EXPECT_EQ(rowTexts(*table, 4).size(), 3u);
    EXPECT_FALSE(setting("AppLaunch").boolValue());
}

TEST_F(SettingsTest, SwitchesAndSlidersStoreTheirSettings) {
    // The 2x Adjustment row in the list below is not shown on an iPhone, so this test needs the
    // iPad.
    useDevice("iPad");
    open();
    for (const char* caption : {"Auto Rotate", "Show L/R Buttons", "Show Scroll Button", "2x Adjustment",
                                "Auto-Correction", "Quillex", "Shake to Access", "Stay Connected"}) {
        auto s = switchBeside(caption);
        ASSERT_TRUE(s) << caption;
        // The state before the tap is read from the switch, so this loop checks only that a tap
        // flips it; the table after it pins the resulting values.
        const bool was = s->isOn();
        tapSwitch(caption);
        EXPECT_EQ(switchBeside(caption)->isOn(), !was) << caption;
    }
    // Each value is the opposite of the fresh one: ShowButtons starts on and ends false,
    // LandscapeTrackpad starts off and ends true. The keys differ from the captions, so this also
    // pins which row writes which key.
    const std::pair<const char*, bool> stored[] = {
        {"LandscapeTrackpad", true}, {"ShowButtons", false}, {"ShowScrollButton", false}, {"DoubleSizeAdjust", true},
        {"AutoCorrection", false},   {"Quillex", true},      {"ShakeMenuEnabled", false}, {"StayConnected", true},
    };
    for (auto [key, value] : stored) EXPECT_EQ(setting(key), platform::Value(value)) << key;

    // The dragged values lie inside each slider's range, so they are stored as they are, with no
    // clamping.
    struct Slide {
        const char* caption;
        const char* key;
        float value;
        float minimum, maximum;
    } slides[] = {{"Tracking Speed", "TrackingSpeed", 4.0f, 0.1f, 5.0f},
                  {"Scrolling Speed", "ScrollingSpeed", 1.5f, 1.0f, 9.0f}};
    for (const auto& c : slides) {
        auto found = ui::findControlByCaption<ui::UISlider>(*window, c.caption, "slider");
        ASSERT_TRUE(found) << found.error;
        EXPECT_FLOAT_EQ((*found)->minimumValue(), c.minimum) << c.caption;
        EXPECT_FLOAT_EQ((*found)->maximumValue(), c.maximum) << c.caption;
        (*found)->simulateDragToValue(c.value);
        // The setting is read as a double and narrowed to float, the slider's own type, before
        // comparing.
        EXPECT_FLOAT_EQ(static_cast<float>(setting(c.key).doubleValue()), c.value) << c.caption;
    }
}

TEST_F(SettingsTest, ConnectRowGoesThroughTheDelegatesDisconnectAndLeavesASecondLater) {
    for (bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        app->connection->connected = connected;
        // The log is shared by both rounds; clearing it lets each expect exactly one entry.
        app->log.clear();
        auto screen = open();
        EXPECT_EQ(rowTexts(*screen->tableView(), 0), (Section{connected ? "Disconnect" : "Connect"}));
        EXPECT_EQ(tap(connected ? "Disconnect" : "Connect"), "");
        // Both captions lead to the same delegate call: the row reads "Connect" when there is no
        // connection, but tapping it still logs "disconnect".
        EXPECT_EQ(app->log, (std::vector<std::string>{"disconnect"}));
        // The two steps straddle the one-second delay: at 0.99 s the screen must still be on top,
        // at 1.01 s it must be gone.
        advance(0.99);
        EXPECT_EQ(rootNav->topViewController(), screen);
        advance(0.02);
        EXPECT_NE(rootNav->topViewController(), screen) << "the screen pops itself";
        drain();
    }
}

// Being both a view controller and a MacroListPresentation, it can be pushed like any screen and
// also record the flag that the settings set on it. The flag starts false, so true can only come
// from that call.
class FakeMacroList : public ui::UIViewController, public MacroListPresentation {
public:
    void setShowGlobalMacrosOnly(bool only) override { globalOnly = only; }
    bool globalOnly = false;
};

TEST_F(SettingsTest, NavigationRowsPushTheScreensRegisteredUnderTheirNames) {
    struct Case {
        const char* row;
        const char* name;
    } cases[] = {{"More Trackpad Options", "TrackpadSettingsViewController"},
                 {"Skyfold Syncing", "SkyfoldSettingsViewController"},
                 {"Manage Macros", "MacrosViewController"}};
    // Withdraws the names first, so the first round of taps runs with no screen registered under
    // them.
    for (const auto& c : cases) world.registrations.withdrawController(c.name);
    auto screen = open();
    for (const auto& c : cases) {
        EXPECT_EQ(tap(c.row), "");
        EXPECT_EQ(rootNav->topViewController(), screen) << c.row << " opens nothing until its screen exists";
    }
    std::shared_ptr<FakeMacroList> macros;
    // The factory keeps the controller it makes in macros, so the test can still read its flag
    // after the screen has been popped.
    world.registrations.controller("MacrosViewController", [&] { return macros = std::make_shared<FakeMacroList>(); });
    world.registrations.controller<ui::UIViewController>("TrackpadSettingsViewController");
    world.registrations.controller<ui::UIViewController>("SkyfoldSettingsViewController");
    // This is the same open settings screen as before the registrations, so a row must look its
    // name up at each tap and not when the table is built.
    for (const auto& c : cases) {
        EXPECT_EQ(tap(c.row), "");
        // The macro list is told apart by its class name; the other two are plain view
        // controllers, so for them this shows only that something was pushed.
        EXPECT_EQ(ui::controllerClassName(rootNav->topViewController().get()),
                  std::string_view(c.name) == "MacrosViewController" ? "FakeMacroList" : "UIViewController")
            << c.row;
        rootNav->popViewControllerAnimated(false);
        drain();
    }
    // Guards the dereference below: macros is null if the factory never ran.
    ASSERT_TRUE(macros);
    EXPECT_TRUE(macros->globalOnly) << "the settings open the global macros only";
}

}  // namespace
}  // namespace zr::testing
