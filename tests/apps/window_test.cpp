// The window under Xvfb: xdotool drags, shift-drags and types into the SDL window, and the
// effects arrive on a second private Xvnc (the computer the application controls).
#include <algorithm>
#include <cstdlib>

#include "apps/AppsFixture.h"
#include "common/Xvfb.h"

namespace zr::testing {
namespace {

TEST(SimulatorWindow, MouseAndKeyboardInTheWindowDriveTheComputer) {
    XvfbServer screen(800, 600);
    ASSERT_TRUE(screen.ready()) << "Xvfb did not start";
    PrivateComputer computer;
    ASSERT_TRUE(computer.xvnc.ready()) << "Xvnc did not start";
    computer.pointerIntoXterm();
    TempFolder home;
    Process app({ZR_ZORVOREMOTE, "--window", "--home", home.path.string(), "--computer", computer.address(),
                 "--password-file", computer.passwordFile},
                {screen.displayEnv(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"}, -1,
                (home.path / "output.txt").string());
    const std::string x = screen.displayEnv() + " timeout 15 xdotool ";
    const std::string window = commandOutput(x + "search --sync --onlyvisible --name ZorvoRemote 2>/dev/null");
    ASSERT_FALSE(window.empty()) << "no window";
    const std::string wid = window.substr(0, window.find('\n'));
    const auto at = [&](int px, int py) {
        return "mousemove --window " + wid + " " + std::to_string(px) + " " + std::to_string(py) + " ";
    };
    const auto drag = [&](const std::string& before, const std::string& after) {
        commandOutput(x + before + at(240, 320) + "mousedown 1 " + at(220, 305) + "sleep 0.05 " + at(200, 290) +
                      "sleep 0.05 " + at(180, 275) + "sleep 0.05 " + at(160, 260) + "mouseup 1 " + after);
    };

    // One finger: the pointer moves (once the application has connected).
    const auto start = computer.xvnc.pointer();
    ASSERT_TRUE(pollUntil(
        [&] {
            drag("", "");
            return computer.xvnc.pointer() != start;
        },
        20))
        << "the pointer did not move";

    // Shift: two fingers, a scroll.
    computer.observer->clear();
    drag("keydown shift ", "keyup shift");
    EXPECT_TRUE(computer.observer->waitFor([](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l == "button down 4" || l == "button down 5"; });
    }));

    // The keyboard button, then typed keys: the line reaches the xterm.
    commandOutput(x + at(32, 42) + "click 1 sleep 1 type --delay 20 'typed in a window'");
    commandOutput(x + "key Return");
    EXPECT_TRUE(pollUntil([&] { return computer.typed().find("typed in a window") != std::string::npos; }, 10));
    EXPECT_TRUE(app.running()) << "the program ended early";
}

}  // namespace
}  // namespace zr::testing
