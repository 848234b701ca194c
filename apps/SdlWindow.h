// The simulator's window (SDL2, on X11 or Wayland): the phone's screen drawn at the
// display's density, a mouse or a touch screen as fingers, the keyboard to the first
// responder, and function keys for device events:
//   mouse: one finger; Shift-drag two fingers, Control-drag three, Control-Shift-drag four,
//   Alt-drag a pinch (two fingers mirrored about the screen's centre); right click a
//   two-finger tap; the wheel a two-finger scroll.
//   F9 picture of the phone (into the pictures folder), F10 rotate (a quarter, in turn),
//   F11 shake, F12 background / foreground in turn. Other keys go to the application.
// The display connection's descriptor is a run-loop source. Drawing follows change: a change
// on the phone asks for a frame (UIWindow's frame request), which is drawn at the next refresh
// at the earliest, after the input that has arrived and the sends it started, and draws only
// the dirty region; on X11 it goes to the display without waiting for it. An idle phone draws
// nothing and wakes nothing.
#pragma once

namespace zr::ui {
class UIApplication;
}

namespace zr::sim {

class SimulatorHost;

/// Runs the application in a window until it is closed (or endMainLoop); the exit code.
int runWindow(SimulatorHost& host, ui::UIApplication& app);

}  // namespace zr::sim
