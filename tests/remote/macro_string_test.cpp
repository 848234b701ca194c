// The MacroString parser: the steps each macro becomes, in order, written as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/MacroString.h"

namespace zr {
namespace {

using Log = std::vector<std::string>;

/// A step as one line of text, so that a table of cases reads like what the computer sees.
std::string describe(const MacroStep& s) {
    using Kind = MacroStep::Kind;
    // Prints just the fields that matter for a kind, so a step can carry other values without the
    // expected logs having to mention them.
    switch (s.kind) {
        // The suffix shows only when onProfile is false. run() passes true by default, which keeps
        // the expected logs below free of it.
        case Kind::PressKey: return "down " + s.text + (s.onProfile ? "" : " (np)");
        case Kind::ReleaseKey: return "up " + s.text + (s.onProfile ? "" : " (np)");
        case Kind::Type: return "type " + s.text + " " + std::to_string(s.number);
        case Kind::PressMouse: return "mouse" + std::to_string(s.number) + " down";
        case Kind::ReleaseMouse: return "mouse" + std::to_string(s.number) + " up";
        case Kind::ScrollUp: return "scroll up";
        case Kind::ScrollDown: return "scroll down";
        case Kind::HttpRequest: return "http " + s.text;
        case Kind::LaunchProfile: return "launch " + s.text;
        case Kind::PostNotification: return "post " + s.text;
        // std::to_string writes a floating-point number with six decimals, so 0.25 reads
        // "0.250000" in the expected logs.
        case Kind::Pause: return "pause " + std::to_string(s.seconds);
        case Kind::RunMacro: return "macro " + s.text;
        case Kind::RaiseKeyboard: return "keyboard " + std::to_string(s.number) + (s.flag ? " single" : " multi");
        case Kind::RaiseLogins: return "logins";
        case Kind::Disconnect: return "disconnect";
        case Kind::RaiseGesturePad: return "gesturepad";
        // The flag tells a missing name from an empty one: without it the text is ignored and
        // "<nil>" is printed.
        case Kind::RaiseGamePad: return "gamepad " + (s.flag ? s.text : std::string("<nil>"));
        case Kind::RaiseBoxee: return "boxee";
        case Kind::RaiseActions: return "actions";
        // The brackets keep an empty page visible, as in "web []".
        case Kind::RaiseWeb: return "web [" + s.text + "]";
    }
    // A kind without a case falls out of the switch to here. No expected log contains "?", so such
    // a step fails its comparison.
    return "?";
}

Log describe(const std::vector<MacroStep>& steps) {
    Log log;
    for (const auto& step : steps) log.push_back(describe(step));
    return log;
}

// The two flags change places on the way: run() takes mac before onProfile, parse() takes
// onProfile before mac. Both are bool, so a mix-up would still compile.
Log run(const std::string& macro, int option = 0, bool mac = false, bool onProfile = true) {
    return describe(MacroString::parse(macro, option, onProfile, mac));
}

TEST(MacroString, StepsSplitAtSeparatorsAndLineBreaks) {
    const Log helloWorld{"type Hello 0", "type World 0"};
    EXPECT_EQ(run("Hello\r\nWorld"), helloWorld);
    EXPECT_EQ(run("Hello;;World"), helloWorld);
    EXPECT_EQ(run("Hello\nWorld"), helloWorld);
    // The empty part between the two separators makes no step of its own.
    EXPECT_EQ(run("a;;;;b"), (Log{"type a 0", "type b 0"}));
    EXPECT_EQ(run("a\rb"), (Log{"type a\rb 0"}));  // a lone CR separates nothing
    EXPECT_EQ(run(""), Log{});
    EXPECT_EQ(run(" [x] "), (Log{"type  [x]  0"}));  // not bracketed at both ends: typed as written
}

// For a macro of one part, option 1 presses and option 2 releases. With several parts option 1
// plays the whole sequence and option 2 nothing, so a press followed by a release plays it once.
TEST(MacroString, OptionsOfSingleAndMultiStepMacros) {
    EXPECT_EQ(run("[a];;b", 2), Log{});
    EXPECT_EQ(run("[a];;b", 1), (Log{"down a", "up a", "type b 0"}));
    EXPECT_EQ(run("[a]", 1), (Log{"down a"}));
    EXPECT_EQ(run("[a]", 2), (Log{"up a"}));
    EXPECT_EQ(run("[a]\n", 2), Log{});  // a trailing line break makes two parts
    EXPECT_EQ(run("[a]", 3), Log{});
}

// A plus joins keys into one chord and a comma starts the next. The first chord is released
// completely before the second begins, so CTRL goes down twice here.
TEST(MacroString, ChordsPressLeftToRightAndReleaseRightToLeft) {
    EXPECT_EQ(run("[CTRL+c,CTRL+v]"),
              (Log{"down CTRL", "down c", "up c", "up CTRL", "down CTRL", "down v", "up v", "up CTRL"}));
    EXPECT_EQ(run("[ctrl+c]"), (Log{"down CTRL", "down c", "up c", "up CTRL"}));
    // Spaces are part of the key names. A single character such as "c" keeps its case, but longer
    // names are put in capitals, so the two characters " c" become " C".
    EXPECT_EQ(run("[CTRL + c]"), (Log{"down CTRL ", "down  C", "up  C", "up CTRL "}));
    // Empty brackets still hold one key, whose name is empty. The part after a trailing comma is
    // treated the same way.
    EXPECT_EQ(run("[]"), (Log{"down ", "up "}));
    EXPECT_EQ(run("[CTRL,]"), (Log{"down CTRL", "up CTRL", "down ", "up "}));
    // The name begins with LAUNCH but must stay a plain key, so matching that command by its bare
    // prefix would break this case.
    EXPECT_EQ(run("[LAUNCHPAD]"), (Log{"down LAUNCHPAD", "up LAUNCHPAD"}));
}

// Only the exact name SHIFT turns the letters after it into capitals; SHIFT_L is pressed like an
// ordinary key and leaves "a" alone.
TEST(MacroString, ShiftFlag) {
    EXPECT_EQ(run("[SHIFT+a]"), (Log{"down SHIFT", "down A", "up A", "up SHIFT"}));
    EXPECT_EQ(run("[SHIFT_L+a]"), (Log{"down SHIFT_L", "down a", "up a", "up SHIFT_L"}));
    // The flag outlives its chord: b comes after the comma, with SHIFT already up, and is still
    // sent as B.
    EXPECT_EQ(run("[SHIFT+a,b]"), (Log{"down SHIFT", "down A", "up A", "up SHIFT", "down B", "up B"}));
    // The letter is released under the name it was pressed with: no "a" left held.
    EXPECT_EQ(run("[a+SHIFT]"), (Log{"down a", "down SHIFT", "up SHIFT", "up a"}));
}

// The notification goes out while the keys are still held, between the last press and the first
// release. Option 1 yields no steps at all.
TEST(MacroString, QuitOnPcAndMac) {
    EXPECT_EQ(run("[QUIT]"), (Log{"down ALT", "down F4", "post ClearProfile", "up F4", "up ALT"}));
    EXPECT_EQ(run("[QUIT]", 0, true),
              (Log{"down COMMAND", "down q", "post ClearProfile", "up q", "up COMMAND"}));
    EXPECT_EQ(run("[QUIT]", 1), Log{});
}

// Pause lengths are kept between 0 and 60 seconds: -5 becomes 0, 1e9 becomes 60, and text that is
// no number counts as 0. PAUSE and KEYBOARD do nothing on option 1, while LAUNCH and http requests
// run on option 1 as well as on 2.
TEST(MacroString, CommandsAndTheirArguments) {
    struct Case {
        std::string macro;
        int option;
        Log expected;
    };
    // Matching differs by command: KEYBOARDX still counts as KEYBOARD, but MOUSE_SCROLLUPX is just
    // a key. A comma ends an argument, so "page,b" opens the page and then taps b. The http prefix
    // counts in small letters only.
    const std::vector<Case> cases = {
        {"[PAUSE]", 0, {"pause 1.000000"}},
        {"[PAUSE:0.25]", 0, {"pause 0.250000"}},
        {"[pause:2]", 2, {"pause 2.000000"}},
        {"[PAUSE:x]", 0, {"pause 0.000000"}},
        {"[PAUSE:-5]", 0, {"pause 0.000000"}},
        {"[PAUSE:1e9]", 0, {"pause 60.000000"}},
        {"[PAUSE]", 1, {}},
        {"[KEYBOARD:4:0]", 0, {"keyboard 4 multi"}},
        {"[KEYBOARD]", 0, {"keyboard 0 single"}},
        {"[KEYBOARDX]", 2, {"keyboard 0 single"}},
        {"[KEYBOARD:SPLIT]", 0, {"post ToggleSplitScreen"}},
        {"[KEYBOARD]", 1, {}},
        {"[MACROS:x]", 0, {"actions"}},
        {"[LOGINS]", 0, {"logins"}},
        {"[DISCONNECT]", 0, {"disconnect"}},
        {"[GESTUREPAD]", 0, {"gesturepad"}},
        {"[GAMEPAD:Pad.plist]", 0, {"gamepad Pad.plist"}},
        {"[gamepad]", 0, {"gamepad <nil>"}},
        {"[BOXEE]", 0, {"boxee"}},
        {"[OVERLAY]", 0, {}},
        {"[WEB:page,b]", 0, {"web [page]", "down b", "up b"}},
        {"[WEB]", 0, {"web []"}},
        {"[LAUNCH:My App]", 1, {"launch My App"}},
        {"[LAUNCH:My App]", 2, {"launch My App"}},
        {"[LAUNCH]", 0, {}},
        {"[MOUSE_1]", 1, {"mouse1 down"}},
        {"[MOUSE_1]", 2, {"mouse1 up"}},
        {"[MOUSE_2+MOUSE_3]", 0, {"mouse2 down", "mouse3 down", "mouse3 up", "mouse2 up"}},
        {"[CTRL+MOUSE_SCROLLUP]", 0, {"down CTRL", "scroll up", "up CTRL"}},
        {"[MOUSE_SCROLLDOWN]", 2, {}},
        // Not the exact command: a key, pressed and released alike.
        {"[MOUSE_SCROLLUPX]", 0, {"down MOUSE_SCROLLUPX", "up MOUSE_SCROLLUPX"}},
        {"[http://localhost/x b=1]", 1, {"http http://localhost/x b=1"}},
        {"[http://h/x]", 2, {"http http://h/x"}},
        {"[HTTP://h]", 0, {"down HTTP://H", "up HTTP://H"}},
    };
    // The streamed text names the failing row, which the source line alone could not do inside a
    // loop.
    for (const auto& c : cases) EXPECT_EQ(run(c.macro, c.option), c.expected) << c.macro << " option " << c.option;
}

TEST(MacroString, NamedMacrosAreOneStepLookedUpWhenPlayed) {
    // Tapped by any option that releases; the title keeps its case; the keys around it stay.
    EXPECT_EQ(run("[MACRO:Copy]", 2, false, false), (Log{"macro Copy"}));
    EXPECT_EQ(run("[macro:copy]"), (Log{"macro copy"}));
    EXPECT_EQ(run("a;;[MACRO:x];;b"), (Log{"type a 0", "macro x", "type b 0"}));
    EXPECT_EQ(run("[MACRO:x]", 1), Log{});
    // An empty title gives no step, so nothing is left to look up.
    EXPECT_EQ(run("[MACRO:]"), Log{});
}

// Option 1 stops after the presses, hence no "up" lines. The "(np)" marks show that the false
// profile flag reaches both keys.
TEST(MacroString, ShortcutsParseWithoutBrackets) {
    EXPECT_EQ(describe(MacroString::parseShortcut("CTRL+c", false, 1, false)), (Log{"down CTRL (np)", "down c (np)"}));
}

}  // namespace
}  // namespace zr
