// Scenario scripts: a user's journey written one action a line, played against the
// running application on the real clock (the application talks to a real server), with
// every wait bounded. Blank lines and lines starting with "#" are skipped. "TEXT" is a quoted
// text (blanks allowed; \" and \\ inside it); X Y are points on the phone's screen.
//
// Before launch (the first lines, read by the program before the application starts):
//   seed DIR                            DIR's contents copied into the home (DIR relative to
//                                       the scenario file's folder), as --seed does
//   setting KEY VALUE                   a setting written before launch, as --setting does
//                                       (of the setting's kind; "TEXT" for a text)
//   unsaved computer                    the computer given with --computer is not saved as the
//                                       last connection: the application starts without one
//   info KEY VALUE                      a text key of the bundle's Info.plist replaced, as --info
//                                       does (the maker's site on this computer)
//   away HOURS                          the application was last quit HOURS ago (a launch the
//                                       next day: after three hours it no longer restores the
//                                       connection it had when quit, but opens the connection
//                                       list); wins over the computer given being saved
//
// Actions:
//   launch                              the application has launched
//   tap X Y | tap "TEXT"                one finger taps the point, or the frontmost visible
//                                       enabled view showing TEXT (a label, a button, a bar
//                                       item, Back, a cell, a segment, an alert's button), a
//                                       table's row scrolled into view first
//   double-tap X Y | double-tap "TEXT"
//   hold X Y SECONDS | hold "TEXT" SECONDS   a finger rests there, without moving
//   drag FINGERS X1 Y1 X2 Y2 SECONDS    fingers side by side move together
//   drag "TEXT" to "OTHER" [SECONDS] [hold SECONDS]
//   drag "TEXT" to X Y [SECONDS] [hold SECONDS]
//                                       a finger holds the view showing TEXT and moves to the
//                                       centre of the view showing OTHER, or to the point (in
//                                       1 s by default): a row by its "Reorder NAME" control
//                                       onto another's; "hold" keeps the finger resting there
//                                       that long before it lifts (a row held at a list's edge)
//   swipe left|right|up|down [X Y]      one finger flicks 100 points (from the screen's middle)
//   swipe left|right "TEXT"             one finger flicks 100 points along the view showing
//                                       TEXT, through its middle (a row's swipe to delete)
//   pinch X Y FROM TO SECONDS           two fingers about X Y, FROM to TO apart
//   tap alert "BUTTON"                  a button of the alert or sheet on top
//   type TEXT                           text from the keyboard (the rest of the line)
//   type into "LABEL" TEXT              the text field beside the caption LABEL is tapped,
//                                       emptied and given TEXT (the rest of the line)
//   key NAME                            Return, Backspace, Tab, Escape, Left, Up, F1 ...
//   set switch "LABEL" on|off           the switch beside LABEL is tapped to that state
//   set slider "LABEL" VALUE            the slider beside LABEL is dragged to VALUE
//   pick picture FILE                   the image picker shown picks the picture FILE
//   web finished | web link URL         the web view shown has ended its load (waited for, up
//                                       to 30 s against a runaway), or a link to URL is tapped
//   push "NAME"                         the screen registered as NAME is pushed on the visible
//                                       navigation controller (for screens whose opener is not
//                                       built yet)
//   upload FILE | upload "FILE"         the computer's browser sends FILE (a zip, or a folder
//                                       whose contents are zipped first; relative to the
//                                       scenario file's folder) through the upload page at the
//                                       address the phone shows (on loopback); fails unless the
//                                       page says "Upload Completed."
//   upload FILE refused                 the same, and fails unless the page says "Upload Error."
//   wait SECONDS
//   wait-until CONDITION [within SECONDS]   (default 10 s of the scenario's time: a machine
//                                       that plays it late does not shorten it)
//   expect CONDITION                    holds now; a desktop condition once what was sent has
//                                       arrived there (waited for, up to 30 s against a
//                                       runaway), "desktop no key" after 3 s
//   screenshot phone FILE | screenshot desktop FILE
//   rotate left|right|portrait|upside-down, shake, background, foreground,
//   memory-warning, call incoming|dialing|connected|ended
//   relaunch                            the application ends as closing the window ends it (the
//                                       background, then will-terminate) and the program starts
//                                       again on the same home, with the same computer and
//                                       options; nothing is seeded or set again. The lines after
//                                       it check what the quit kept (start with wait-until ...)
//
// Conditions:
//   screen NAME                         the visible view controller's class
//   connected | disconnected           (connected: and no "Connecting to"/"Reconnecting to"
//                                       spinner still shows)
//   text "T" | no text "T"              a visible view's text holds T
//   title "T"                           the navigation bar's title is T
//   alert "T"                           an alert or sheet shows T (title, message or button)
//   no alert                            no alert or sheet shows
//   row "T" [checked]                   a table row shows T (and has a check mark)
//   switch "LABEL" on|off
//   button "T" lit|unlit                the button showing T (a tab of the trackpad's footer) is
//                                       lit (selected) or not
//   button "T" enabled|disabled         the button showing T (a toolbar's Back) takes a tap or
//                                       shows greyed
//   setting KEY VALUE                   the application's setting (VALUE: the rest of the
//                                       line; flags and numbers by value, "nil" for none, a
//                                       text in double quotes only as a text)
//   file PATH exists|missing            PATH relative to the application's home; it may
//   file PATH contains "T"              hold blanks
//   file PATH lacks "T"
//   file PATH contains "T" before "U"   T, and U somewhere after it (the order of a list)
//   desktop pointer moved               (since the last pointer condition or launch)
//   desktop pointer X Y [TOLERANCE]
//   desktop text TEXT                   in the desktop program's log (--desktop-log)
//   desktop key KEYSYM                  pressed on the computer since the last key condition (or the start)
//                                       (Return, F5, a, 0xff0d; from --desktop-keys)
//   desktop no key KEYSYM               not pressed since the last key condition, also after
//                                       the desktop's moment to receive it
// Against a computer the simulator cannot look at (no --desktop-display / --desktop-log /
// --desktop-keys), desktop conditions and pictures are noted as not checked and the run goes on.
//
// ${host}, ${port} and ${password} in a line stand for the computer given to the program
// (--computer, --password-file): a scenario can add it through the screens. ${web} stands for
// the web site on this computer given with --web-site ("http://127.0.0.1:PORT", no slash after),
// also in an "info" line before launch (the maker's site there).
//
// A failing line ends the run: the message names the file, the line and why (for a text not
// found, the texts that were visible), a picture of the phone is written beside the pictures
// ("failure-line-N.png"), and the exit code is 1.
#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Desktop.h"
#include "platform/Clock.h"
#include "ui/Geometry.h"

namespace zr::ui {
class UIApplication;
class UIView;
class UIWindow;
}  // namespace zr::ui

namespace zr::sim {

/// What must come from outside the application (a key on the computer, a web page's load, the
/// upload page's answer) is waited for until it comes, at most this long: a bound against a
/// runaway, far beyond any machine's time for it, never a verdict on the machine's pace.
inline constexpr double kArrivalSeconds = 30;
/// That nothing arrives on the computer ("desktop no key") is seen after this window.
inline constexpr double kDesktopAbsenceSeconds = 3;

class ScenarioLine;
class SimulatorHost;

/// What a scenario asks for before the application starts (its first lines).
struct ScenarioPrelude {
    std::vector<std::filesystem::path> seeds;
    std::vector<std::pair<std::string, std::string>> settings;
    /// Info.plist keys given other texts.
    std::vector<std::pair<std::string, std::string>> infoKeys;
    bool unsavedComputer = false;
    /// How long ago the application was last quit ("away"), in hours.
    std::optional<double> awayHours;
};

/// Reads the lines "seed", "setting", "info", "unsaved computer" and "away" the file starts with; nullopt (and
/// why in `problem`) when one of them is malformed or the file cannot be read.
std::optional<ScenarioPrelude> readScenarioPrelude(const std::filesystem::path& file, std::string& problem);

class ScenarioRunner {
public:
    ScenarioRunner(SimulatorHost& host, ui::UIApplication& app);

    /// Plays the file; 0 when every line held, 1 at the first failing line, 2 when the
    /// file cannot be read.
    int runFile(const std::filesystem::path& file);
    int run(std::istream& in, const std::string& name);

private:
    // Each returns "" when the line held, else why not.
    std::string perform(const ScenarioLine& line);
    // --- ScenarioActions.cpp ---
    std::string act(const ScenarioLine& line);
    // Fingers moving between points on the screen.
    // `hold`: seconds the fingers rest at the end before they lift.
    std::string touchDrag(int fingers, double x1, double y1, double x2, double y2, double seconds, double spreadFrom,
                          double spreadTo, double hold = 0);
    // A finger resting at a point of the window (its coordinates, as the finder gives them).
    std::string touchHold(ui::CGPoint point, double seconds);
    // `taps` taps of one finger, each resting `holdSeconds` (a double tap: two, close together).
    std::string touchTaps(ui::CGPoint point, int taps, double holdSeconds);
    std::string tapText(const std::string& text, int taps, double holdSeconds);
    std::string tapAlertButton(const std::string& title);
    // A finger flicking along the view that shows `text`, to the left or right.
    std::string swipeText(const std::string& text, bool left);
    // A finger down on the view showing `text`, moving to the centre of the view showing `other`.
    std::string dragText(const std::string& text, const std::string& other, double seconds, double hold);
    std::string dragTextToPoint(const std::string& text, ui::CGPoint to, double seconds, double hold);
    std::string typeInto(const std::string& label, const std::string& text);
    std::string setSwitch(const std::string& label, bool on);
    std::string setSlider(const std::string& label, double value);
    std::string pickPicture(const std::string& file);
    std::string web(const ScenarioLine& line);
    // --- ScenarioUpload.cpp ---
    std::string pushScreen(const std::string& name);
    std::string upload(const std::string& file, bool refused = false);
    // --- ScenarioConditions.cpp ---
    std::string condition(const std::string& text, double within);
    std::string desktopKey(const std::string& keysym);
    /// Keys the computer got before this scenario began (another run on the same computer) are
    /// not this scenario's.
    void skipEarlierDesktopKeys();

    // --- the scenario's time ---
    // A scenario's lines take the time they say (a wait, a drag's seconds, a tap's rest), one
    // line right after another, however busy the machine: the application's main loop keeps
    // the scenario's time (RunLoop::holdTimeAt), which goes on only as lines play, never faster
    // than the clock. A machine that lets the player run late (a descheduled process, a slow
    // disk) leaves that time behind the clock, and the application sees the lines as they were
    // meant: its timers come in between the touches of a gesture as on a quiet machine (a slow
    // drag is no long press, a swipe keeps its time limit, a list flicked runs on as far in as
    // long), and the finger of the next line comes down on the list still running on.

    /// Plays `seconds` of the scenario's time, at the clock's pace or later (0: one pass of
    /// the main loop at the moment the last line ended).
    void pump(double seconds);
    /// Plays the scenario's time on to `until`, a frame at a time, each frame no sooner than
    /// the clock has gone as far from `clockFrom` as the scenario's time from `from`.
    void playUntil(platform::MonoNanos until, platform::MonoNanos from, platform::MonoNanos clockFrom);
    /// A gesture's touches are timed from its first one: fingersDown returns that moment
    /// (clock seconds: a touch's time); fingersAt plays on to `offset` seconds after it and
    /// returns that moment, the time of the touches sent next.
    double fingersDown();
    double fingersAt(double offset);
    std::filesystem::path picturePath(const std::string& name) const;
    /// The line with ${host}, ${port}, ${password} and ${web} put in; nullopt (and why) when one is
    /// not known.
    std::optional<std::string> expand(const std::string& line, std::string& problem) const;

    SimulatorHost& host_;
    ui::UIApplication& app_;
    std::filesystem::path folder_;  // the scenario file's
    bool launched_ = false;
    int line_ = 0;  // the number of the line being played
    // The scenario's time, which the application's main loop keeps; a gesture's start, on it
    // and on the clock.
    platform::MonoNanos time_ = 0;
    platform::MonoNanos fingersFrom_ = 0, fingersClockFrom_ = 0;
    std::optional<DesktopPoint> lastPointer_;
    std::size_t keyLinesSeen_ = 0;  // of the desktop's key log, by key conditions
};

}  // namespace zr::sim
