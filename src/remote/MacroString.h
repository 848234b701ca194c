// The MacroString interpreter: one text that mixes key chords, typed text and commands.
//
// Grammar: steps separated by ";;" (CR LF and LF count as separators too); a step "[...]" is
// a shortcut, any other step is typed as written. A shortcut beginning "http://" is an HTTP
// request; otherwise it is chords separated by ",", each chord tokens separated by "+".
// Options: 0 press and release, 1 press only, 2 release only.
//
// The interpreter works on a MacroTarget (the connection, or a recorder in tests), so the
// grammar and the command table live in one place, apart from the wire.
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

/// What the interpreter drives.
class MacroTarget {
public:
    virtual ~MacroTarget() = default;
    virtual void pressKeyOnProfile(const std::string& name, bool onProfile) = 0;
    virtual void releaseKeyOnProfile(const std::string& name, bool onProfile) = 0;
    virtual void doCharactersOnProfileWithOption(const std::string& text, bool onProfile, int option) = 0;
    virtual void pressMouseLeft() = 0;
    virtual void releaseMouseLeft() = 0;
    virtual void pressMouseRight() = 0;
    virtual void releaseMouseRight() = 0;
    virtual void pressMouseMiddle() = 0;
    virtual void releaseMouseMiddle() = 0;
    virtual void scrollMouseUp() = 0;
    virtual void scrollMouseDown() = 0;
    virtual void processHttpURL(const std::string& text) = 0;
    virtual void sendProfile(const std::string& profileName) = 0;
    virtual bool isMac() const = 0;
    /// Posts a notification (object nil) on the default centre: "ToggleSplitScreen", "ClearProfile".
    virtual void postNotification(const std::string& name) = 0;
    /// Sleeps the running thread (PAUSE), already clamped.
    virtual void pause(double seconds) = 0;
    /// The action of the named macro: the current profile's macros.plist first, then
    /// global.plist; absent when no record's "text" equals `title`.
    virtual std::optional<std::string> namedMacroAction(const std::string& title) = 0;
    /// The presenter; null when none is installed (the commands then do nothing).
    virtual MacroPresenter* presenter() = 0;
};

class MacroInterpreter {
public:
    /// Nested MACRO runs beyond this depth are ignored (a macro naming itself would never end).
    static constexpr int kMaxMacroDepth = 16;
    /// PAUSE is clamped to 0 .. this many seconds.
    static constexpr double kMaxPauseSeconds = 60.0;

    explicit MacroInterpreter(MacroTarget& target) : target_(target) {}

    /// doMacro:withOption:onProfile:.
    void doMacroWithOptionOnProfile(const std::string& macro, int option, bool onProfile);
    /// doShortcut:onProfile:withOption: (text without its brackets).
    void doShortcutOnProfileWithOption(const std::string& shortcut, bool onProfile, int option);

    /// The steps of a macro: CR LF and then LF turned into ";;", split at ";;" (empty parts kept).
    static std::vector<std::string> splitSteps(const std::string& macro);
    /// Splits at every occurrence of `separator`, keeping empty parts.
    static std::vector<std::string> split(const std::string& text, const std::string& separator);

private:
    void pressToken(const std::string& token, const std::string& upper, bool onProfile, int option);
    void releaseToken(const std::string& upper, const std::string& keyName, bool onProfile, int option);
    void runNamedMacro(const std::string& title);

    MacroTarget& target_;
    int depth_ = 0;
};

}  // namespace zr
