// The keyboard screen driving the real connection: into a TigerVNC Xvnc desktop, where an
// xterm runs `cat > file` (so the file holds what the X program got) and the XInput2 observer
// reports the keysyms, and into the scripted companion server, which reports its JSON lines.
// One script for both: a line with an autocorrection and an emoji typed and deleted, then a
// snippet abbreviation that expands.
#include <fstream>
#include <sstream>

#include "KeyboardTestSupport.h"
#include "common/CompanionKeys.h"
#include "common/NotificationRecorder.h"
#include "common/PythonPeer.h"
#include "common/RealServers.h"
#include "remote/VncConnection.h"

namespace zr::testing {
namespace {

class KeyboardEndToEndTest : public KeyboardTest {
protected:
    KeyboardEndToEndTest() {
        services->connectionOverride = vnc;
        clock->advance(1.0);
    }
    ~KeyboardEndToEndTest() override {
        vnc->disconnect();
    }
    void connect(const std::string& port) {
        vnc->connectToHostOnPort("127.0.0.1", port);
        ASSERT_TRUE(notes.waitFor("ConnectionSuccess"));
    }

    /// The user's script on the screen: every edit, with the time the user takes.
    void typeTheScript() {
        setSetting("Quillex", true);
        show();
        field->typeText("teh cat");
        field->replaceRangeWithText({1, 3}, "the");  // the autocorrection
        advance(0.5);
        field->moveCursorTo(field->textLength());
        field->typeText(" " + kGrin);
        field->deleteBackward();  // the emoji
        field->deleteBackward();  // and the blank before it
        advance(1.0);
        field->pressReturn();
        field->typeText("btw");  // the snippet expands in the field
        advance(0.5);
        field->pressReturn();
        advance(2.0);
    }

    std::shared_ptr<VncConnection> vnc = VncConnection::create();
    NotificationRecorder notes{"ConnectionSuccess"};
};

std::vector<unsigned> keysymsOf(const std::string& ascii) {
    std::vector<unsigned> out;
    for (char c : ascii) out.push_back(static_cast<unsigned char>(c));
    return out;
}

TEST_F(KeyboardEndToEndTest, TypedTextReachesAnXtermOnXvnc) {
    XtermDesktop computer;
    ASSERT_EQ(computer.problem(), "");
    auto& [desktop, xterm, observer] = computer;
    publishSnippets();
    connect(desktop.port());
    observer.clear();

    typeTheScript();

    std::vector<unsigned> expected = keysymsOf("teh cat");
    expected.insert(expected.end(), {0xFF08, 0xFF08, 0xFF08, 0xFF08, 0xFF08, 0xFF08});
    for (unsigned k : keysymsOf("he cat ")) expected.push_back(k);
    expected.push_back(0x0101F600);  // the emoji, as its Unicode keysym
    expected.insert(expected.end(), {0xFF08, 0xFF08, 0xFF0D});
    for (unsigned k : keysymsOf("bt")) expected.push_back(k);
    expected.push_back(0xFF08);
    for (unsigned k : keysymsOf("y the way")) expected.push_back(k);
    expected.push_back(0xFF0D);
    EXPECT_TRUE(observer.waitFor([&](const auto& l) { return keyDowns(l).size() >= expected.size(); }));
    std::ostringstream seen;
    for (unsigned k : keyDowns(observer.lines())) seen << std::hex << k << " ";
    EXPECT_EQ(keyDowns(observer.lines()), expected) << seen.str();

    const std::string want = "the cat\nby the way\n";
    const std::string got = xterm.waitForText(want);
    EXPECT_EQ(got, want) << "the xterm's text is what the user typed";
}

TEST_F(KeyboardEndToEndTest, TheSameScriptToTheCompanionServer) {
    PythonPeer peer("zorvo_connect_server.py", {"--auth", "none", "--os", "Windows 10"});
    publishSnippets();
    connect(peer.port());
    typeTheScript();

    // Every key, pressed and released, in order, up to the second release of RETURN.
    const auto got = companionKeys(peer, 2.0, 201, [](const std::vector<std::string>& keys) {
        return keys.back() == "-RETURN" && std::count(keys.begin(), keys.end(), "-RETURN") == 2;
    });
    std::vector<std::string> want;
    auto both = [&](const std::string& k) {
        want.push_back("+" + k);
        want.push_back("-" + k);
    };
    for (char c : std::string("teh cat")) both(std::string(1, c));
    for (int i = 0; i < 6; ++i) both("BACKSPACE");
    for (char c : std::string("he cat ")) both(std::string(1, c));
    both(kGrin);
    both("BACKSPACE"), both("BACKSPACE"), both("RETURN");
    both("b"), both("t"), both("BACKSPACE");
    for (char c : std::string("y the way")) both(std::string(1, c));
    both("RETURN");
    EXPECT_EQ(got, want) << joinedKeys(got);
}

}  // namespace
}  // namespace zr::testing
