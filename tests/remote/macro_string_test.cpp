// The MacroString interpreter on a recording target: what each macro sends, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "remote/MacroString.h"

namespace zr {
namespace {

class Recorder final : public MacroTarget, public MacroPresenter {
public:
    std::vector<std::string> log;
    bool mac = false;
    std::map<std::string, std::string> macros;

    void pressKeyOnProfile(const std::string& n, bool p) override { log.push_back("down " + n + (p ? "" : " (np)")); }
    void releaseKeyOnProfile(const std::string& n, bool p) override { log.push_back("up " + n + (p ? "" : " (np)")); }
    void doCharactersOnProfileWithOption(const std::string& t, bool, int o) override {
        log.push_back("type " + t + " " + std::to_string(o));
    }
    void pressMouseLeft() override { log.push_back("mouse1 down"); }
    void releaseMouseLeft() override { log.push_back("mouse1 up"); }
    void pressMouseRight() override { log.push_back("mouse2 down"); }
    void releaseMouseRight() override { log.push_back("mouse2 up"); }
    void pressMouseMiddle() override { log.push_back("mouse3 down"); }
    void releaseMouseMiddle() override { log.push_back("mouse3 up"); }
    void scrollMouseUp() override { log.push_back("scroll up"); }
    void scrollMouseDown() override { log.push_back("scroll down"); }
    void processHttpURL(const std::string& t) override { log.push_back("http " + t); }
    void sendProfile(const std::string& n) override { log.push_back("launch " + n); }
    bool isMac() const override { return mac; }
    void postNotification(const std::string& n) override { log.push_back("post " + n); }
    void pause(double s) override { log.push_back("pause " + std::to_string(s)); }
    std::optional<std::string> namedMacroAction(const std::string& title) override {
        log.push_back("lookup " + title);
        auto it = macros.find(title);
        if (it == macros.end()) return std::nullopt;
        return it->second;
    }
    MacroPresenter* presenter() override { return this; }

    void raiseKeyboardSingleEntry(int type, bool single) override {
        log.push_back("keyboard " + std::to_string(type) + (single ? " single" : " multi"));
    }
    void raiseLogins() override { log.push_back("logins"); }
    void disconnect() override { log.push_back("disconnect"); }
    void raiseGesturePad() override { log.push_back("gesturepad"); }
    void raiseGamePad(const std::optional<std::string>& f) override { log.push_back("gamepad " + f.value_or("<nil>")); }
    void raiseBoxee() override { log.push_back("boxee"); }
    void raiseActions() override { log.push_back("actions"); }
    void raiseWeb(const std::string& a) override { log.push_back("web [" + a + "]"); }
};

using Log = std::vector<std::string>;

Log run(const std::string& macro, int option = 0, bool mac = false) {
    Recorder r;
    r.mac = mac;
    MacroInterpreter(r).doMacroWithOptionOnProfile(macro, option, true);
    return r.log;
}

TEST(MacroString, StepsSplitAtSeparatorsAndLineBreaks) {
    const Log helloWorld{"type Hello 0", "type World 0"};
    EXPECT_EQ(run("Hello\r\nWorld"), helloWorld);
    EXPECT_EQ(run("Hello;;World"), helloWorld);
    EXPECT_EQ(run("Hello\nWorld"), helloWorld);
    EXPECT_EQ(run("a;;;;b"), (Log{"type a 0", "type b 0"}));
    EXPECT_EQ(run("a\rb"), (Log{"type a\rb 0"}));  // a lone CR separates nothing
    EXPECT_EQ(run(""), Log{});
    EXPECT_EQ(run(" [x] "), (Log{"type  [x]  0"}));  // not bracketed at both ends: typed as written
}

TEST(MacroString, OptionsOfSingleAndMultiStepMacros) {
    EXPECT_EQ(run("[a];;b", 2), Log{});
    EXPECT_EQ(run("[a];;b", 1), (Log{"down a", "up a", "type b 0"}));
    EXPECT_EQ(run("[a]", 1), (Log{"down a"}));
    EXPECT_EQ(run("[a]", 2), (Log{"up a"}));
    EXPECT_EQ(run("[a]\n", 2), Log{});  // a trailing line break makes two parts
    EXPECT_EQ(run("[a]", 3), Log{});
}

TEST(MacroString, ChordsPressLeftToRightAndReleaseRightToLeft) {
    EXPECT_EQ(run("[CTRL+c,CTRL+v]"),
              (Log{"down CTRL", "down c", "up c", "up CTRL", "down CTRL", "down v", "up v", "up CTRL"}));
    EXPECT_EQ(run("[ctrl+c]"), (Log{"down CTRL", "down c", "up c", "up CTRL"}));
    EXPECT_EQ(run("[CTRL + c]"), (Log{"down CTRL ", "down  C", "up  C", "up CTRL "}));
    EXPECT_EQ(run("[]"), (Log{"down ", "up "}));
    EXPECT_EQ(run("[CTRL,]"), (Log{"down CTRL", "up CTRL", "down ", "up "}));
    EXPECT_EQ(run("[LAUNCHPAD]"), (Log{"down LAUNCHPAD", "up LAUNCHPAD"}));
}

TEST(MacroString, ShiftFlag) {
    EXPECT_EQ(run("[SHIFT+a]"), (Log{"down SHIFT", "down A", "up A", "up SHIFT"}));
    EXPECT_EQ(run("[SHIFT_L+a]"), (Log{"down SHIFT_L", "down a", "up a", "up SHIFT_L"}));
    EXPECT_EQ(run("[SHIFT+a,b]"), (Log{"down SHIFT", "down A", "up A", "up SHIFT", "down B", "up B"}));
    // The letter is released under the name it was pressed with: no "a" left held.
    EXPECT_EQ(run("[a+SHIFT]"), (Log{"down a", "down SHIFT", "up SHIFT", "up a"}));
}

TEST(MacroString, QuitOnPcAndMac) {
    EXPECT_EQ(run("[QUIT]"), (Log{"down ALT", "down F4", "post ClearProfile", "up F4", "up ALT"}));
    EXPECT_EQ(run("[QUIT]", 0, true),
              (Log{"down COMMAND", "down q", "post ClearProfile", "up q", "up COMMAND"}));
    EXPECT_EQ(run("[QUIT]", 1), Log{});
}

TEST(MacroString, CommandsAndTheirArguments) {
    struct Case {
        std::string macro;
        int option;
        Log expected;
    };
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
    for (const auto& c : cases) EXPECT_EQ(run(c.macro, c.option), c.expected) << c.macro << " option " << c.option;
}

TEST(MacroString, NamedMacrosRunWholeAndRecursionIsBounded) {
    Recorder r;
    r.macros["Copy"] = "[CTRL+c]";
    r.macros["Self"] = "x;;[MACRO:Self]";
    MacroInterpreter(r).doMacroWithOptionOnProfile("[MACRO:Copy]", 2, false);
    // The named macro's keys go with onProfile YES whatever the outer run had.
    EXPECT_EQ(r.log, (Log{"lookup Copy", "down CTRL", "down c", "up c", "up CTRL"}));

    r.log.clear();
    MacroInterpreter(r).doMacroWithOptionOnProfile("[macro:copy]", 0, true);
    EXPECT_EQ(r.log, (Log{"lookup copy"}));  // the title keeps its case

    r.log.clear();
    MacroInterpreter(r).doMacroWithOptionOnProfile("[MACRO:Self]", 0, true);
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "type x 0"), MacroInterpreter::kMaxMacroDepth);
}

}  // namespace
}  // namespace zr
