/*
 * Translates macro text into a flat list of steps that can be carried out in order. The text is
 * cut into steps; a step in square brackets is a shortcut, and other text is to be typed. A
 * shortcut is cut at commas into chords and at plus signs into tokens, which are pressed from left
 * to right and released from right to left. The option selects the phase: 0 for press and release,
 * 1 for press only, 2 for release only. Both passes classify a token with the same function, so
 * what one presses the other can release.
 */
#include "remote/MacroString.h"

#include <cmath>
#include <cstdlib>

#include "platform/NotificationNames.h"
#include "platform/Utf16.h"

namespace zr {

namespace {

// Counts UTF-16 units, not bytes, so that "é" (two bytes in UTF-8) is still a single character and
// not taken for a command or key name.
std::size_t unitCount(const std::string& text) { return platform::utf8ToUtf16(text).size(); }

/// Upper case for key names: ASCII and the Latin-1 letters (the characters a key name or a
/// typed letter of the key tables can carry).
std::string upperCased(const std::string& text) {
    std::u16string units = platform::utf8ToUtf16(text);
    for (char16_t& u : units) {
        // Capitals lie 0x20 below the small letters: 0x61 becomes 0x41 and 0xE9 becomes 0xC9. 0xF7
        // is the division sign and has no capital, and 0xFF is left alone because its capital lies
        // outside Latin-1.
        if (u >= u'a' && u <= u'z') u = static_cast<char16_t>(u - 0x20);
        else if (u >= 0xE0 && u <= 0xFE && u != 0xF7) u = static_cast<char16_t>(u - 0x20);
    }
    return platform::utf16ToUtf8(units);
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

/// Leading whole number as intValue reads it (blanks, sign, digits); 0 when none.
int intValue(const std::string& text) {
    // strtol stops at the first character that is not a digit ("12x" gives 12) and saturates on
    // overflow. The limits are applied while the value is still a long, so the cast to int cannot
    // change it.
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > 1'000'000) return 1'000'000;
    if (v < -1'000'000) return -1'000'000;
    return static_cast<int>(v);
}

/// The text after the first colon, when there is a colon.
std::optional<std::string> afterColon(const std::string& token) {
    // Only the first colon separates, so "MACRO:a:b" gives "a:b". A trailing colon gives an empty
    // string, which differs from having no colon; callers that need an argument test for both.
    const auto colon = token.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return token.substr(colon + 1);
}

// Key is the fallback for every token that matches no command, such as ENTER or F5.
enum class Command {
    KeyboardSplit, Keyboard, Logins, Disconnect, GesturePad, GamePad, Boxee, Macros, Launch, Macro, Web,
    Overlay, Pause, Quit, Mouse1, Mouse2, Mouse3, ScrollUp, ScrollDown, Key,
};

/// The command of an upper-cased token of two or more characters, first match in table order.
Command commandOf(const std::string& upper) {
    // Most commands match by prefix so that an argument may follow. A longer word must therefore
    // be tested before a shorter one it begins with: KEYBOARD:SPLIT before KEYBOARD, and MACROS
    // before MACRO.
    if (startsWith(upper, "KEYBOARD:SPLIT")) return Command::KeyboardSplit;
    if (startsWith(upper, "KEYBOARD")) return Command::Keyboard;
    if (startsWith(upper, "LOGINS")) return Command::Logins;
    if (startsWith(upper, "DISCONNECT")) return Command::Disconnect;
    if (startsWith(upper, "GESTUREPAD")) return Command::GesturePad;
    if (startsWith(upper, "GAMEPAD")) return Command::GamePad;
    if (startsWith(upper, "BOXEE")) return Command::Boxee;
    if (startsWith(upper, "MACROS")) return Command::Macros;
    // LAUNCHPAD also begins with LAUNCH but is left to fall through to Key.
    if (startsWith(upper, "LAUNCH") && !startsWith(upper, "LAUNCHPAD")) return Command::Launch;
    if (startsWith(upper, "MACRO")) return Command::Macro;
    if (startsWith(upper, "WEB")) return Command::Web;
    if (startsWith(upper, "OVERLAY")) return Command::Overlay;
    if (startsWith(upper, "PAUSE")) return Command::Pause;
    if (startsWith(upper, "QUIT")) return Command::Quit;
    // The mouse names take no argument and are compared whole, so MOUSE_10 is a key name and not
    // button 1.
    if (upper == "MOUSE_1") return Command::Mouse1;
    if (upper == "MOUSE_2") return Command::Mouse2;
    if (upper == "MOUSE_3") return Command::Mouse3;
    if (upper == "MOUSE_SCROLLUP") return Command::ScrollUp;
    if (upper == "MOUSE_SCROLLDOWN") return Command::ScrollDown;
    return Command::Key;
}

}  // namespace

// Returns at least one part and keeps empty ones: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty part. The separator must not be empty, because the scan advances by its length.
std::vector<std::string> MacroString::split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        if (at == std::string::npos) break;
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Line breaks are first rewritten as ";;", so one split handles both notations. "\r\n" counts as
// one break, and a "\r" without "\n" stays in the text.
std::vector<std::string> MacroString::splitSteps(const std::string& macro) {
    std::string text;
    text.reserve(macro.size());
    for (std::size_t i = 0; i < macro.size(); ++i) {
        if (macro[i] == '\r' && i + 1 < macro.size() && macro[i + 1] == '\n') {
            text += ";;";
            ++i;
        } else if (macro[i] == '\n') {
            text += ";;";
        } else {
            text += macro[i];
        }
    }
    return split(text, ";;");
}

namespace {

/// Appends the steps of one macro text to a list.
class Parser {
public:
    Parser(std::vector<MacroStep>& out, bool isMac) : out_(out), isMac_(isMac) {}

    void macro(const std::string& macro, int option, bool onProfile) {
        if (macro.empty() || option < 0 || option > 2) return;
        const auto steps = MacroString::splitSteps(macro);
        // A macro of several steps runs completely on the press call, because its steps get option
        // 0 below. The release call must then add nothing, or the macro would run twice.
        if (steps.size() >= 2 && option == 2) return;
        // Empty parts count here although they are skipped later, so "abc;;" is a macro of two
        // steps.
        const int stepOption = steps.size() == 1 ? option : 0;
        for (const auto& step : steps) {
            if (step.empty()) continue;
            // The length test keeps a lone "[" from being both the opening and the closing
            // bracket; it is typed as text.
            if (step.size() >= 2 && step.front() == '[' && step.back() == ']') {
                shortcut(step.substr(1, step.size() - 2), onProfile, stepOption);
            } else {
                add(MacroStep::Kind::Type, step, onProfile).number = stepOption;
            }
        }
    }

    void shortcut(const std::string& shortcut, bool onProfile, int option) {
        // Tested before any splitting, because a URL may itself contain "," or "+".
        if (startsWith(shortcut, "http://")) {
            add(MacroStep::Kind::HttpRequest, shortcut);
            return;
        }
        bool shift = false;
        for (const auto& chord : MacroString::split(shortcut, ",")) {
            const auto tokens = MacroString::split(chord, "+");
            // Each token's key name is fixed in the press pass and released as the same name, so
            // a token before SHIFT ([a+SHIFT]) is not pressed as "a" and released as "A".
            std::vector<std::string> uppers(tokens.size());
            std::vector<std::string> names(tokens.size());
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                const std::string& token = tokens[i];
                if (unitCount(token) >= 2) {
                    uppers[i] = upperCased(token);
                    names[i] = uppers[i];
                    if (uppers[i] == "SHIFT") shift = true;
                    pressToken(token, uppers[i], onProfile, option);
                } else {
                    // After SHIFT a character is named by its capital, so SHIFT+a presses "A".
                    // This matters for keysyms, where the two cases have different codes.
                    names[i] = shift ? upperCased(token) : token;
                    if (option == 0 || option == 1) add(MacroStep::Kind::PressKey, names[i], onProfile);
                }
            }
            // Releasing in reverse keeps modifiers down until the other keys are up: CTRL+c gives
            // press CTRL, press c, release c, release CTRL. The decrement sits in the condition
            // because i is unsigned and could not go below 0 to end the loop.
            for (std::size_t i = tokens.size(); i-- > 0;) {
                if (!uppers[i].empty()) {
                    releaseToken(uppers[i], names[i], onProfile, option);
                } else if (option == 0 || option == 2) {
                    add(MacroStep::Kind::ReleaseKey, names[i], onProfile);
                }
            }
        }
    }

private:
    // The returned reference lets the caller fill in further fields, but only until the next add,
    // since growing the vector may move its elements. Steps added without onProfile get true.
    MacroStep& add(MacroStep::Kind kind, std::string text = {}, bool onProfile = true) {
        MacroStep step;
        step.kind = kind;
        step.text = std::move(text);
        step.onProfile = onProfile;
        out_.push_back(std::move(step));
        return out_.back();
    }

    // Commands match on the upper-cased form, while names in arguments come from token, which
    // keeps their case. Things that can be held, and scrolling, act on the press phase (down).
    // One-shot commands wait for the release phase (tap), so a press call followed by a release
    // call runs them once.
    void pressToken(const std::string& token, const std::string& upper, bool onProfile, int option) {
        using Kind = MacroStep::Kind;
        const bool tap = option == 0 || option == 2;
        const bool down = option == 0 || option == 1;
        switch (commandOf(upper)) {
            case Command::KeyboardSplit:
                if (tap) add(Kind::PostNotification, kToggleSplitScreenNotification);
                return;
            case Command::Keyboard:
                if (tap) {
                    const auto parts = MacroString::split(upper, ":");
                    MacroStep& step = add(Kind::RaiseKeyboard);
                    // KEYBOARD alone gives number 0 and flag true, KEYBOARD:2 gives 2 and true,
                    // and KEYBOARD:2:0 gives 2 and false.
                    step.number = parts.size() > 1 ? intValue(parts[1]) : 0;
                    step.flag = (parts.size() > 2 ? intValue(parts[2]) : 1) != 0;
                }
                return;
            case Command::Logins:
                if (tap) add(Kind::RaiseLogins);
                return;
            case Command::Disconnect:
                if (tap) add(Kind::Disconnect);
                return;
            case Command::GesturePad:
                if (tap) add(Kind::RaiseGesturePad);
                return;
            case Command::GamePad:
                if (tap) {
                    auto file = afterColon(token);
                    // "GAMEPAD:" is treated like "GAMEPAD"; the flag tells whether a file was
                    // named.
                    if (file && file->empty()) file.reset();
                    add(Kind::RaiseGamePad, file.value_or(std::string())).flag = file.has_value();
                }
                return;
            case Command::Boxee:
                if (tap) add(Kind::RaiseBoxee);
                return;
            case Command::Macros:
                if (tap) add(Kind::RaiseActions);
                return;
            case Command::Launch: {
                const auto name = afterColon(token);
                if (name && !name->empty()) add(Kind::LaunchProfile, *name);
                return;
            }
            case Command::Macro:
                if (tap) {
                    const auto title = afterColon(token);
                    // The step holds just the title and the named macro is not expanded here, so a
                    // macro that names itself cannot make the parser recurse.
                    if (title && !title->empty()) add(Kind::RunMacro, *title);
                }
                return;
            case Command::Web:
                if (tap) {
                    const std::u16string units = platform::utf8ToUtf16(token);
                    // Drops WEB and the one character after it: "WEB:Docs" gives "Docs", while
                    // "WEB" and "WEB:" give an empty text.
                    add(Kind::RaiseWeb, units.size() > 4 ? platform::utf16ToUtf8(units.substr(4)) : std::string());
                }
                return;
            case Command::Overlay:
                return;
            case Command::Pause:
                if (tap) {
                    double seconds = 1.0;
                    // PAUSE alone waits 1 second and PAUSE:0.5 half a second. An argument that is
                    // not a number reads as 0.
                    if (const auto arg = afterColon(upper)) seconds = std::strtod(arg->c_str(), nullptr);
                    // NaN fails every comparison, so it needs the isfinite test. Infinity,
                    // including a number too large for a double, becomes 0 and not the maximum.
                    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
                    if (seconds > MacroString::kMaxPauseSeconds) seconds = MacroString::kMaxPauseSeconds;
                    add(Kind::Pause).seconds = seconds;
                }
                return;
            case Command::Quit:
                // The presses use tap, not down, because the matching releases are added under the
                // same options. The whole key combination thus falls into one call, with the
                // notification between press and release.
                if (tap) {
                    add(Kind::PressKey, isMac_ ? "COMMAND" : "ALT", onProfile);
                    add(Kind::PressKey, isMac_ ? "q" : "F4", onProfile);
                    add(Kind::PostNotification, kClearProfileNotification);
                }
                return;
            case Command::Mouse1:
                if (down) add(Kind::PressMouse).number = 1;
                return;
            case Command::Mouse2:
                if (down) add(Kind::PressMouse).number = 2;
                return;
            case Command::Mouse3:
                if (down) add(Kind::PressMouse).number = 3;
                return;
            case Command::ScrollUp:
                if (down) add(Kind::ScrollUp);
                return;
            case Command::ScrollDown:
                if (down) add(Kind::ScrollDown);
                return;
            case Command::Key:
                // The same upper-cased name is kept for the release pass, so both steps refer to
                // one key.
                if (down) add(Kind::PressKey, upper, onProfile);
                return;
        }
    }

    void releaseToken(const std::string& upper, const std::string& keyName, bool onProfile, int option) {
        using Kind = MacroStep::Kind;
        const bool up = option == 0 || option == 2;
        if (!up) return;
        // The token's command is decided once, as in the press pass, so that a key pressed there
        // (MOUSE_SCROLLUPX, say) is released here too.
        switch (commandOf(upper)) {
            case Command::Quit:
                // Mirrors the press order, letting go of the letter or function key before the
                // modifier.
                add(Kind::ReleaseKey, isMac_ ? "q" : "F4", onProfile);
                add(Kind::ReleaseKey, isMac_ ? "COMMAND" : "ALT", onProfile);
                return;
            case Command::Mouse1:
                add(Kind::ReleaseMouse).number = 1;
                return;
            case Command::Mouse2:
                add(Kind::ReleaseMouse).number = 2;
                return;
            case Command::Mouse3:
                add(Kind::ReleaseMouse).number = 3;
                return;
            case Command::Key:
                add(Kind::ReleaseKey, keyName, onProfile);
                return;
            // The remaining commands hold nothing down, and scrolling has no release, so the press
            // pass has already finished them.
            default:
                return;
        }
    }

    // Belongs to the caller and must outlive the parser, which only appends to it.
    std::vector<MacroStep>& out_;
    bool isMac_;
};

}  // namespace

// For "[CTRL+c]" option 0 gives four steps, option 1 the two presses and option 2 the two
// releases.
std::vector<MacroStep> MacroString::parse(const std::string& macro, int option, bool onProfile, bool isMac) {
    std::vector<MacroStep> steps;
    Parser(steps, isMac).macro(macro, option, onProfile);
    return steps;
}

// Takes the shortcut without its brackets and does not split it into steps, so ";;" has no special
// meaning here.
std::vector<MacroStep> MacroString::parseShortcut(const std::string& shortcut, bool onProfile, int option,
                                                  bool isMac) {
    std::vector<MacroStep> steps;
    Parser(steps, isMac).shortcut(shortcut, onProfile, option);
    return steps;
}

}  // namespace zr
