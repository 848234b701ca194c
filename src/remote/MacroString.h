// The MacroString language: one text that mixes key chords, typed text and commands.
//
// Grammar: steps separated by ";;" (CR LF and LF count as separators too); a step "[...]" is
// a shortcut, any other step is typed as written. A shortcut beginning "http://" is an HTTP
// request; otherwise it is chords separated by ",", each chord tokens separated by "+".
// Options: 0 press and release, 1 press only, 2 release only.
//
// Parsing turns a macro into a flat list of `MacroStep`s and knows nothing of who plays them:
// the connection plays the steps on the wire (VncConnectionMacros.cpp), tests read them as
// text. A named macro ("[MACRO:title]") stays one step, because its text is looked up when the
// player reaches it, in the profile current at that moment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zr {

/// The screens a macro command opens (the application delegate's presenters).
class MacroPresenter {
public:
    virtual ~MacroPresenter() = default;
    virtual void raiseKeyboardSingleEntry(int type, bool singleEntry) = 0;
    virtual void raiseLogins() = 0;
    virtual void disconnect() = 0;
    virtual void raiseGesturePad() = 0;
    /// `file` absent when the token names none.
    virtual void raiseGamePad(const std::optional<std::string>& file) = 0;
    virtual void raiseBoxee() = 0;
    virtual void raiseActions() = 0;
    virtual void raiseWeb(const std::string& address) = 0;
};

/// One thing a macro does, in the order it is done.
struct MacroStep {
    enum class Kind {
        PressKey,          ///< text: key name; onProfile
        ReleaseKey,        ///< text: key name; onProfile
        Type,              ///< text: characters; onProfile; number: the typing option
        PressMouse,        ///< number: 1 left, 2 right, 3 middle
        ReleaseMouse,      ///< number: 1 left, 2 right, 3 middle
        ScrollUp,
        ScrollDown,
        HttpRequest,       ///< text: the URL, optionally a blank and a body
        LaunchProfile,     ///< text: the profile's name
        PostNotification,  ///< text: the notification's name (object nil, default centre)
        Pause,             ///< seconds: already clamped to 0 .. kMaxPauseSeconds
        RunMacro,          ///< text: the named macro's title, as written
        RaiseKeyboard,     ///< number: keyboard type; flag: single entry
        RaiseLogins,
        Disconnect,
        RaiseGesturePad,
        RaiseGamePad,      ///< text: the game pad's file when flag is set
        RaiseBoxee,
        RaiseActions,
        RaiseWeb,          ///< text: the address
    };
    Kind kind = Kind::PressKey;
    std::string text;
    bool onProfile = true;
    int number = 0;
    bool flag = false;
    double seconds = 0;

    bool operator==(const MacroStep&) const = default;
};

class MacroString {
public:
    /// Nested MACRO runs beyond this depth are ignored by players (a macro naming itself would
    /// never end).
    static constexpr int kMaxMacroDepth = 16;
    /// PAUSE is clamped to 0 .. this many seconds.
    static constexpr double kMaxPauseSeconds = 60.0;

    /// The steps of doMacro:withOption:onProfile:. `isMac` picks QUIT's keys.
    static std::vector<MacroStep> parse(const std::string& macro, int option, bool onProfile, bool isMac);
    /// The steps of doShortcut:onProfile:withOption: (text without its brackets).
    static std::vector<MacroStep> parseShortcut(const std::string& shortcut, bool onProfile, int option, bool isMac);

    /// The steps of a macro text: CR LF and then LF turned into ";;", split at ";;" (empty
    /// parts kept).
    static std::vector<std::string> splitSteps(const std::string& macro);
    /// Splits at every occurrence of `separator`, keeping empty parts.
    static std::vector<std::string> split(const std::string& text, const std::string& separator);
};

}  // namespace zr
