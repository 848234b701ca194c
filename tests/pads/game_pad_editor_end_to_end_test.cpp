// The game pad editor end to end: "Up" set to a letter in the editor, then the game pad opened as
// its footer tab names it, against TigerVNC Xvnc on loopback: while the stick is pushed up the X
// display holds that letter down (the XInput2 observer reports it), and lets it go with the finger.
#include "GamePadTestSupport.h"
#include "common/NotificationRecorder.h"
#include "common/RealServers.h"
#include "pads/GamePadDetailViewController.h"
#include "platform/Bundle.h"
#include "remote/VncConnection.h"
#include "screens/TextFieldCell.h"

namespace zr::testing {
namespace {

constexpr unsigned kKeyQ = 0x71, kKeyW = 0x77;

std::string editorKeyLine(const char* phase, unsigned sym) {
    char line[40];
    std::snprintf(line, sizeof line, "key %s 0x%04x", phase, sym);
    return line;
}

class GamePadEditorEndToEnd : public GamePadTest {
protected:
    GamePadEditorEndToEnd() {
        const auto games = std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Apps" / kProfile;
        for (const char* file : {"trackpad.plist", "gamepad.plist"})
            std::filesystem::copy_file(games / file, profileFolder() / file,
                                       std::filesystem::copy_options::overwrite_existing);
        services->connectionOverride = vnc;
        world.advance(1.0);
    }
    ~GamePadEditorEndToEnd() override { vnc->disconnect(); }

    std::shared_ptr<VncConnection> vnc = VncConnection::create();
    NotificationRecorder notes{"ConnectionSuccess"};
};

TEST_F(GamePadEditorEndToEnd, UpSetToALetterIsHeldWhileTheStickIsPushedUp) {
    ObservedDesktop computer;
    ASSERT_EQ(computer.problem(), "");
    auto& [desktop, observer] = computer;
    vnc->connectToHostOnPort("127.0.0.1", desktop.port());
    ASSERT_TRUE(notes.waitFor("ConnectionSuccess"));

    // The editor, as the profile editor pushes it for the "[GAMEPAD]" tab.
    auto tab = std::make_shared<ButtonRecord>(ButtonRecord{"Game Pad", "[GAMEPAD]", "", "gamepad.png"});
    auto editor = std::make_shared<GamePadDetailViewController>();
    editor->setCurrentProfile(kProfile);
    editor->setButton(tab);
    world.nav->pushViewControllerAnimated(editor, false);
    world.drain();
    auto table = editor->tableView();
    table->layoutIfNeeded();
    auto up = std::dynamic_pointer_cast<TextFieldCell>(table->cellForRowAtIndexPath({1, 0}))->textField();
    ASSERT_EQ(up->text(), "[w]");
    up->becomeFirstResponder();
    up->setSelectedRange({0, up->textLength()});
    ASSERT_TRUE(up->typeText("[q]"));
    world.nav->popViewControllerAnimated(false);
    world.drain();

    present(tabActionName(tab->action));
    ASSERT_TRUE(screen);
    const auto& stick = *screen->outlets().arrowPad;
    const double cx = stick.bounds().size.width / 2, cy = stick.bounds().size.height / 2;
    observer.clear();
    auto send = [&](ui::UITouchPhase phase) {
        auto step = at(stick, 1, phase, cx, cy - 80, platform::Clock::current().nowSeconds());
        world.window->sendTouchSteps({step});
    };
    auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    send(ui::UITouchPhase::Began);
    EXPECT_TRUE(observer.waitFor([&](const auto& l) { return has(l, editorKeyLine("down", kKeyQ)); }));
    EXPECT_FALSE(observer.waitFor([&](const auto& l) { return has(l, editorKeyLine("up", kKeyQ)); }, 0.5))
        << "released while still pushed up";
    send(ui::UITouchPhase::Ended);
    EXPECT_TRUE(observer.waitFor([&](const auto& l) { return has(l, editorKeyLine("up", kKeyQ)); }));
    EXPECT_FALSE(has(observer.lines(), editorKeyLine("down", kKeyW))) << "the old letter";
}

}  // namespace
}  // namespace zr::testing
