// Scenario scripts: a user's journey written one action a line, played against the
// running application on the real clock (the application talks to a real server), with
// every wait bounded. Blank lines and lines starting with "#" are skipped.
//
//   launch                              the application has launched (first line)
//   tap X Y                             one finger taps at the point (points)
//   drag FINGERS X1 Y1 X2 Y2 SECONDS    fingers side by side move together
//   pinch X Y FROM TO SECONDS           two fingers about X Y, FROM to TO apart
//   type TEXT                           text from the keyboard (the rest of the line)
//   key NAME                            Return, Backspace, Tab, Escape, Left, Up, F1 ...
//   wait SECONDS
//   wait-until CONDITION [within SECONDS]   (default 10 s)
//   expect CONDITION                    holds now, or within 3 s for the desktop
//   screenshot phone FILE | screenshot desktop FILE
//   rotate left|right|portrait|upside-down, shake, background, foreground,
//   memory-warning, call incoming|dialing|connected|ended
//
// Conditions: "screen NAME" (the visible view controller's class), "connected",
// "disconnected", "desktop pointer moved" (since the last pointer condition or launch),
// "desktop pointer X Y [TOLERANCE]", "desktop text TEXT" (in the desktop program's log).
// Against a computer the simulator cannot look at (no --desktop-display / --desktop-log),
// desktop conditions and pictures are noted as not checked and the run goes on.
//
// A failing line ends the run: the message names the file, the line and why, a picture of
// the phone is written beside the pictures ("failure-line-N.png"), and the exit code is 1.
#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>

#include "Desktop.h"

namespace zr::ui {
class UIApplication;
}

namespace zr::sim {

class SimulatorHost;

class ScenarioRunner {
public:
    ScenarioRunner(SimulatorHost& host, ui::UIApplication& app);

    /// Plays the file; 0 when every line held, 1 at the first failing line, 2 when the
    /// file cannot be read.
    int runFile(const std::filesystem::path& file);
    int run(std::istream& in, const std::string& name);

private:
    /// "" when the line held, else why not.
    std::string perform(const std::string& line);
    std::string condition(const std::string& text, double within);
    std::string touchDrag(int fingers, double x1, double y1, double x2, double y2, double seconds, double spreadFrom,
                          double spreadTo);
    /// Runs the main loop for `seconds` of real time.
    void pump(double seconds);
    std::filesystem::path picturePath(const std::string& name) const;

    SimulatorHost& host_;
    ui::UIApplication& app_;
    std::optional<DesktopPoint> lastPointer_;
};

}  // namespace zr::sim
