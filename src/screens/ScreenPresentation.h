// What the application delegate's presenters call on screens that live in libraries it is
// built beside. The delegate makes them by registered name
// (`UIViewController::controllerNamed`, or a controller loading a registered layout) and
// reaches these operations through a dynamic cast, so that a screen and the delegate can be
// written and tested apart. Main thread only.
#pragma once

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

}  // namespace zr
