// The macro lists driving the real connection: into a TigerVNC Xvnc desktop, where an xterm
// runs `cat > file` (the file holds what the X program got) and the XInput2 observer reports
// the keysyms; and into the scripted companion server announcing a Mac, which reports the
// keys it got as JSON lines.
#include <fstream>
#include <sstream>

#include "MacroScreensFixture.h"
#include "common/CompanionKeys.h"
#include "common/NotificationRecorder.h"
#include "common/PythonPeer.h"
#include "common/RealServers.h"
#include "remote/VncConnection.h"

namespace zr::testing {
namespace {

constexpr unsigned kControl = 0xFFE3;

class MacrosEndToEndTest : public MacroScreenTest {
public:
    MacrosEndToEndTest() {
        services->connectionOverride = vnc;
        (*world.clock)->advance(1.0);
        writeList(profileFile(kProfile),
                  {record("Greet", "hello macros;;[RETURN]"), record("Line end", "[CTRL+e]", "[CMD+RIGHT]")});
    }
    ~MacrosEndToEndTest() override { vnc->disconnect(); }
    void connect(const std::string& port) {
        vnc->connectToHostOnPort("127.0.0.1", port);
        ASSERT_TRUE(notes.waitFor("ConnectionSuccess"));
    }
    /// Lets the connection's sends go out: the virtual clock follows real time meanwhile.
    void settle(double seconds = 0.5) {
        for (double t = 0; t < seconds; t += 0.05) {
            platform::RunLoop::main().runUntil([] { return false; }, 0.05);
            world.advance(0.05);
        }
    }

    std::shared_ptr<VncConnection> vnc = VncConnection::create();
    NotificationRecorder notes{"ConnectionSuccess"};
};

TEST_F(MacrosEndToEndTest, RowsTypeIntoAnXtermAndShortcutsArriveAsKeys) {
    XtermDesktop computer;
    ASSERT_EQ(computer.problem(), "");
    auto& [desktop, xterm, observer] = computer;
    connect(desktop.port());
    ASSERT_FALSE(vnc->isMac());
    observer.clear();

    // A tap: the macro's text, typed into the xterm.
    openList();
    ASSERT_EQ(tap("Greet"), "");
    const std::string got = xterm.waitForText("hello macros\n");
    EXPECT_EQ(got, "hello macros\n");
    // The observer's lines can trail the xterm: let the line's Return arrive before clearing.
    EXPECT_TRUE(observer.waitFor([](const auto& l) {
        const auto downs = keyDowns(l);
        return !downs.empty() && downs.back() == 0xff0d;
    }));

    // A long press: the shortcut arrives as its keys, and the list closes.
    observer.clear();
    auto cell = list->tableView()->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell);
    cell->contentView()->gestureRecognizers().at(0)->simulateState(ui::UIGestureRecognizerState::Began);
    EXPECT_EQ(top(), root);
    EXPECT_TRUE(observer.waitFor([](const auto& l) { return keyDowns(l).size() >= 2; }));
    EXPECT_EQ(keyDowns(observer.lines()), (std::vector<unsigned>{kControl, 'e'}));

    // A macro made in the editor, its brackets from the quick bar, runs at once.
    list.reset();
    openList();
    ASSERT_EQ(tap("Add App Macro..."), "");
    auto made = editor();
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->titleText()->typeText("Shout"));
    made->titleText()->pressReturn();
    ASSERT_EQ(tap("["), "");
    ASSERT_TRUE(made->macroText()->typeText("CTRL+k"));
    ASSERT_EQ(tap("]"), "");
    ASSERT_EQ(tap("Back"), "");
    EXPECT_EQ(fileTitles(profileFile(kProfile)), (std::vector<std::string>{"Greet", "Line end", "Shout"}));
    observer.clear();
    ASSERT_EQ(tap("Shout"), "");
    EXPECT_TRUE(observer.waitFor([](const auto& l) { return keyDowns(l).size() >= 2; }));
    const auto keys = keyDowns(observer.lines());
    std::ostringstream seen;
    for (unsigned k : keys) seen << std::hex << k << " ";
    ASSERT_EQ(keys.size(), 2u) << seen.str();
    EXPECT_EQ(keys, (std::vector<unsigned>{kControl, 'k'}));
}

TEST_F(MacrosEndToEndTest, OnACompanionThatAnnouncesAMacTheMacVariantArrives) {
    PythonPeer peer("zorvo_connect_server.py", {"--auth", "none", "--os", "Mac OS X 10.7"});
    connect(peer.port());
    ASSERT_TRUE(vnc->isMac());
    openList();
    EXPECT_EQ(rows().at(1), "Line end | [CMD+RIGHT]");
    ASSERT_EQ(tap("Line end"), "");
    const auto got = companionKeys(peer, 3.0, 4);
    EXPECT_EQ(got, (std::vector<std::string>{"+CMD", "+RIGHT", "-RIGHT", "-CMD"})) << joinedKeys(got);
}

}  // namespace
}  // namespace zr::testing
