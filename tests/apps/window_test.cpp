// The window under Xvfb: xdotool drags, shift-drags and types into the SDL window, and the
// effects arrive on a second private Xvnc (the computer the application controls).
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Desktop.h"
#include "apps/AppsFixture.h"
#include "common/Xvfb.h"
#include "common/RunawayBound.h"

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
        kRunawaySeconds))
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
    EXPECT_TRUE(pollUntil([&] { return computer.typed().find("typed in a window") != std::string::npos; }, kRunawaySeconds));
    EXPECT_TRUE(app.running()) << "the program ended early";
}

// Of the screen's picture `desktop`, the pixels in the rectangle at (x, y) of the phone's picture
// `phone` size that differ from it; -1 when either cannot be read or the rectangle does not fit.
long pixelsUnlikePhone(const std::filesystem::path& desktop, int x, int y, const std::filesystem::path& phone) {
    cairo_surface_t* screen = cairo_image_surface_create_from_png(desktop.c_str());
    cairo_surface_t* picture = cairo_image_surface_create_from_png(phone.c_str());
    const auto done = [&](long n) {
        cairo_surface_destroy(screen);
        cairo_surface_destroy(picture);
        return n;
    };
    if (cairo_surface_status(screen) != CAIRO_STATUS_SUCCESS || cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS)
        return done(-1);
    const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    if (x < 0 || y < 0 || x + w > cairo_image_surface_get_width(screen) ||
        y + h > cairo_image_surface_get_height(screen))
        return done(-1);
    const auto pixel = [](cairo_surface_t* s, int px, int py) {
        const unsigned char* row = cairo_image_surface_get_data(s) + py * cairo_image_surface_get_stride(s);
        return reinterpret_cast<const std::uint32_t*>(row)[px] & 0xffffff;
    };
    long unlike = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) unlike += pixel(screen, x + px, y + py) != pixel(picture, px, py);
    return done(unlike);
}

// What the window shows is the phone's own picture (the one F9 saves), pixel for pixel: when it
// first appears, after a tap has brought in another screen, and after a rotation has turned it.
TEST(SimulatorWindow, TheWindowShowsThePhonesPicture) {
    XvfbServer screen(800, 600);
    ASSERT_TRUE(screen.ready()) << "Xvfb did not start";
    TempFolder home;
    Process app({ZR_ZORVOREMOTE, "--window", "--home", home.path.string()},
                {screen.displayEnv(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"}, -1,
                (home.path / "output.txt").string());
    const std::string x = screen.displayEnv() + " timeout 15 xdotool ";
    const std::string window = commandOutput(x + "search --sync --onlyvisible --name ZorvoRemote 2>/dev/null");
    ASSERT_FALSE(window.empty()) << "no window";
    const std::string id = window.substr(0, window.find('\n'));
    // The window's place on the screen: "X=.." and "Y=.." lines.
    const auto place = [&](const char* key) {
        const std::string shell = commandOutput(x + "getwindowgeometry --shell " + id);
        const auto at = shell.find(std::string("\n") + key + "=");
        return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + 3);
    };
    int pictures = 0;
    // The phone's picture now, and whether the window comes to show it (a minute's turn of the
    // status bar's clock between the two may differ in a few pixels).
    const auto showsPicture = [&](const std::string& when) {
        const auto phone = home.path / "Pictures" / ("phone-" + std::to_string(++pictures) + ".png");
        commandOutput(x + "key --window " + id + " F9");
        if (!pollUntil([&] { return std::filesystem::exists(phone); }, kRunawaySeconds)) {
            ADD_FAILURE() << when << ": no picture taken";
            return;
        }
        const auto desktop = home.path / "desktop.png";
        long unlike = -1;
        pollUntil(
            [&] {
                if (!sim::saveDesktopPicture(screen.displayName(), desktop).empty()) return false;
                unlike = pixelsUnlikePhone(desktop, place("X"), place("Y"), phone);
                return unlike >= 0 && unlike < 200;
            },
            kRunawaySeconds);
        EXPECT_TRUE(unlike >= 0 && unlike < 200) << when << ": " << unlike << " pixels unlike the phone's picture";
    };
    showsPicture("at first");
    // A tap on the list's first row: another screen slides in, drawn a changed part at a time.
    commandOutput(x + "mousemove --window " + id + " 160 134 click 1 sleep 1");
    showsPicture("another screen");
    commandOutput(x + "key --window " + id + " F10");
    showsPicture("turned");
    EXPECT_TRUE(app.running()) << "the program ended early";
}

}  // namespace
}  // namespace zr::testing
