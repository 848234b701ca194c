// What the application delegate's presenters call on screens that live in libraries it is
// built beside. The delegate makes them by registered name
// (`UIViewController::controllerNamed`, or a controller loading a registered layout) and
// reaches these operations through a dynamic cast, so that a screen and the delegate can be
// written and tested apart. Main thread only.
#pragma once

#include <string>

namespace zr {

/// The connection list ("ConnectionListViewController") and what the delegate asks of it.
class ConnectionListPresentation {
public:
    virtual ~ConnectionListPresentation() = default;
    /// Whether the list already tried (or must not try) the automatic connect.
    virtual void setAutoConnectAttempted(bool attempted) = 0;
    /// Closes the list without connecting (the user chose to explore unconnected).
    virtual void dismissWithoutConnection() = 0;
};

/// The keyboard screen ("KeyboardViewController", layout "KeyboardWindow"), made once and reused.
class KeyboardPresentation {
public:
    virtual ~KeyboardPresentation() = default;
    virtual void setKeyboardType(int type) = 0;
    virtual void setSingleEntry(bool singleEntry) = 0;
    virtual void setLandscapeOnly(bool landscapeOnly) = 0;
    /// Writes the typing history (on termination).
    virtual void saveHistory() = 0;
};

/// The browser ("WebViewController"), made once and reused.
class WebPresentation {
public:
    virtual ~WebPresentation() = default;
    virtual void setShowToolbar(bool show) = 0;
    /// The page to load the next time the screen shows.
    virtual void setNewUrl(const std::string& url) = 0;
};

/// The gesture pad ("GestureViewController") when raised with a mode.
class GesturePadPresentation {
public:
    virtual ~GesturePadPresentation() = default;
    /// The index of the gesture mode shown first.
    virtual void setGestureMode(int mode) = 0;
};

/// The game pad ("GameViewController").
class GamePadPresentation {
public:
    virtual ~GamePadPresentation() = default;
    /// The game pad file to load.
    virtual void setFileName(const std::string& fileName) = 0;
};

}  // namespace zr
