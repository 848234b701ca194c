// What a screen made by its registered name offers to the one that made it, when the two
// live in libraries that cannot see each other: the application delegate's presenters, and a
// screen that pushes a screen of a library built after its own (the settings screen pushes the
// macro list, the tab editor the icon picker). The maker asks `screenNamed` for the screen and
// reaches these operations with `presentationOf`, so that both sides can be written and tested
// apart. A registered screen that lacks the interface its name promises is a programming error
// and fails a check; a name nobody registered is reported once and gives null. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/Check.h"

namespace zr {

namespace ui {
class UIViewController;
}  // namespace ui

/// A new screen of the registered `name` (`UIViewController::controllerNamed`); null, and one
/// line on standard error the first time a name is asked for, when no library registered it.
std::shared_ptr<ui::UIViewController> screenNamed(const std::string& name);

/// The presentation interface `P` of a screen made by name; a screen without it fails a check.
template <class P, class Screen>
std::shared_ptr<P> presentationOf(const std::shared_ptr<Screen>& screen) {
    auto presentation = std::dynamic_pointer_cast<P>(screen);
    ZR_CHECK(presentation || !screen);
    return presentation;
}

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

/// The browser ("WebViewController"): the delegate's, made once and reused with its toolbar,
/// and the ones a screen pushes for a page of its own (the connect screen's setup help).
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

/// The macro list ("MacrosViewController"), pushed by the settings screen for the global macros.
class MacroListPresentation {
public:
    virtual ~MacroListPresentation() = default;
    /// YES: only the global macros (Documents/global.plist), with no switch to the profile's.
    /// Set before the view loads.
    virtual void setShowGlobalMacrosOnly(bool only) = 0;
};

/// The icon picker ("IconPickerViewController"), pushed by the tab, pad and button editors. It
/// answers with the notification kIconSelectedNotification.
class IconPickerPresentation {
public:
    virtual ~IconPickerPresentation() = default;
    /// The profile whose folder supplies the "Custom" pictures.
    virtual void setCurrentProfile(const std::string& profile) = 0;
    /// The built-in folder under the bundle's "Images" ("TabIcons" for footer tabs).
    virtual void setIconFolder(const std::string& folder) = 0;
};

}  // namespace zr
