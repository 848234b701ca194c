// The files a profile folder holds, read into plain values and written back from them:
// "trackpad.plist", control pads, overlays, macro lists ("macros.plist", "global.plist"),
// "gesturepad.plist", "boxeepad.plist" and game pads.
//
// Profiles arrive from uploads, downloads and the cloud, so every reader treats its input as
// hostile: a value of the wrong type counts as absent (its default), nothing is trusted to be
// a collection, and names that will become paths are checked. Every record a file holds is
// read, however many: a list is bounded by the file's bytes and values, which the property-list
// reader bounds (a file past them cannot be read, and is never written over), so that what
// is written back is the whole list. What a screen lays out as views is bounded by
// kMaxShownRecords instead. When a `problems` list is given, every value that did not follow
// the format is described there; this is how the bundle's own files are checked, while the
// app reads leniently.
//
// The writers are the readers' inverse. They write over the stored form (a record's `stored`,
// a file's dictionary on disk) and set a key only when what the readers make of the stored
// value differs from the new one: a file written back unchanged keeps every byte (absent keys
// stay absent, 0/1 flags stay numbers, a malformed value the reader ignored stays), and keys
// no reader knows survive, inside records too.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

/// Where format problems are collected (null: read leniently, say nothing).
using FormatProblems = std::vector<std::string>;

/// What a record was read from: its dictionary in the file (null for a record made in code).
/// A writer starts from it, so the keys no reader knows travel with the record when records
/// are reordered or edited. It takes no part in comparisons: records are equal by their fields.
struct StoredForm {
    platform::Value value;
    friend bool operator==(const StoredForm&, const StoredForm&) { return true; }
};

/// A footer tab, a control pad button, a pad button of the gesture and game pads.
struct ButtonRecord {
    std::string text;       // "text"
    std::string action;     // "action": a MacroString or a tab action tag
    std::string actionMac;  // "action_mac": wins on a Mac when not empty
    std::string image;      // "image": icon file name, may be ""
    StoredForm stored = {};

    /// "action_mac" when the computer is a Mac and it is not empty, else "action".
    const std::string& actionFor(bool isMac) const { return isMac && !actionMac.empty() ? actionMac : action; }
    friend bool operator==(const ButtonRecord&, const ButtonRecord&) = default;
};

/// An entry of "global.plist" and of a profile's "macros.plist".
struct MacroRecord {
    std::string text;       // "text"
    std::string action;     // "action"
    std::string actionMac;  // "action_mac" (optional)
    StoredForm stored = {};

    const std::string& actionFor(bool isMac) const { return isMac && !actionMac.empty() ? actionMac : action; }
    friend bool operator==(const MacroRecord&, const MacroRecord&) = default;
};

// --- trackpad.plist ---

/// A screen that makes a view of every record (pad rows, overlay buttons, the game pad's
/// button row) shows at most this many; the rest are kept and written back, never dropped.
/// The lists shown in tables show every record.
inline constexpr std::size_t kMaxShownRecords = 256;

/// At most this many footer tabs are shown.
inline constexpr std::size_t kMaxFooterTabs = 5;

/// The action keys of "trackpad.plist" that have a "_mac" variant.
const std::vector<std::string>& trackpadActionKeys();

struct TrackpadConfig {
    std::string appname;                         // "appname"
    std::string exePath;                         // "exe_path"
    std::string appPath;                         // "app_path"
    std::vector<ButtonRecord> buttons;           // "buttons" (every record; the screens show five)
    std::optional<std::int64_t> initialTab;      // "initial_tab", 1-based
    bool useVncKeys = false;                     // "use_vnc_keys"
    std::map<std::string, std::string> actions;  // trackpadActionKeys() and their "_mac" keys, as present

    /// The "_mac" rule: on a Mac a present "<key>_mac" wins, otherwise "<key>"; nullopt when
    /// the chosen key is absent.
    std::optional<std::string> actionForKey(std::string_view key, bool isMac) const;
    friend bool operator==(const TrackpadConfig&, const TrackpadConfig&) = default;
};

// --- Control pads ---

/// At most this many buttons of a row are addressable (tag = row x 10 + column).
inline constexpr std::size_t kMaxPadColumns = 10;

struct ControlPadFile {
    std::optional<std::vector<std::vector<ButtonRecord>>> bigBox;  // "bigBox": rows
    std::optional<std::vector<ButtonRecord>> smallBox;             // "smallBox": its one row
    friend bool operator==(const ControlPadFile&, const ControlPadFile&) = default;
};

// --- Overlays ---

struct OverlayButton {
    std::string id;                // "id"
    double x = 0, y = 0;           // "x", "y"
    double width = 0, height = 0;  // "width", "height"
    std::string action;            // "action"
    std::string actionMac;         // "action_mac"
    bool repeat = false;           // "repeat"
    std::string image;             // "image" (own picture; only without an overlay picture)
    std::string imageHighlight;    // "image_highlight"
    StoredForm stored = {};

    const std::string& actionFor(bool isMac) const { return isMac && !actionMac.empty() ? actionMac : action; }
    friend bool operator==(const OverlayButton&, const OverlayButton&) = default;
};

struct OverlayFile {
    std::string image;           // "image": the whole layer, normal
    std::string imageHighlight;  // "image_highlight": the whole layer, pressed
    std::vector<OverlayButton> buttons;
    friend bool operator==(const OverlayFile&, const OverlayFile&) = default;
};

// --- Gesture and media-centre pads ---

/// The gesture keys a pad mode holds (one and two fingers).
const std::vector<std::string>& padGestureKeys();

/// A gesture's action: a MacroRecord in current files, a plain MacroString (with
/// "<key>_mac") in older ones.
struct GestureAction {
    std::string text;
    std::string action;
    std::string actionMac;
    bool isRecord = true;    // false: read from the older plain-string form (written back in it)
    StoredForm stored = {};  // the record (the plain form lives in its mode)

    const std::string& actionFor(bool isMac) const { return isMac && !actionMac.empty() ? actionMac : action; }
    friend bool operator==(const GestureAction&, const GestureAction&) = default;
};

struct PadMode {
    std::string id;                                // "id"
    std::string image;                             // "image": the mode's switch icon
    bool momentum = false;                         // "momentum"
    std::map<std::string, GestureAction> actions;  // padGestureKeys(), as present
    std::vector<ButtonRecord> buttons;             // "buttons", else "button_1".."button_3"
    StoredForm stored = {};
    /// The newer format: "1f_tap" is a record.
    bool isNewFormat() const;
    friend bool operator==(const PadMode&, const PadMode&) = default;
};

struct GesturePadFile {
    std::int64_t initialMode = 0;  // "initial_mode"
    double sensitivity = 0;        // "sensitivity"
    std::vector<PadMode> modes;    // "modes"
    friend bool operator==(const GesturePadFile&, const GesturePadFile&) = default;
};

struct BoxeePadFile {
    std::string port;                      // "port"
    double sensitivity = 0;                // "sensitivity"
    std::map<std::string, PadMode> modes;  // "modes": "nav", "video", "audio"
    /// The mode record of a mode number (0 nav, 1 video, 2 audio); a missing one falls back to "nav".
    const PadMode* modeForNumber(int number) const;
    friend bool operator==(const BoxeePadFile&, const BoxeePadFile&) = default;
};

// --- Game pads ---

struct GamePadFile {
    std::optional<std::string> up, down, left, right;  // "arrowpad"
    bool trackingEnabled = false;                      // "trackpad"/"tracking_enabled"
    double sensitivity = 0;                            // "trackpad"/"sensitivity"
    std::array<std::optional<ButtonRecord>, 4> zones;  // "trackpad"/"zone_1".."zone_4"
    std::vector<ButtonRecord> buttons;                 // "buttons"
    friend bool operator==(const GamePadFile&, const GamePadFile&) = default;
};

// --- Readers ---
// From a value already read (never fails: what does not fit counts as absent).

TrackpadConfig trackpadConfigFromValue(const platform::Value& root, FormatProblems* problems = nullptr);
ControlPadFile controlPadFromValue(const platform::Value& root, FormatProblems* problems = nullptr);
OverlayFile overlayFromValue(const platform::Value& root, FormatProblems* problems = nullptr);
std::vector<MacroRecord> macroListFromValue(const platform::Value& root, FormatProblems* problems = nullptr);
GesturePadFile gesturePadFromValue(const platform::Value& root, FormatProblems* problems = nullptr);
BoxeePadFile boxeePadFromValue(const platform::Value& root, FormatProblems* problems = nullptr);

/// A part of a file that its reader cannot take while the rest of the file reads: a pad file's
/// "modes" of another type than the format's. Its pad shows the default modes instead, and the
/// writer keeps the whole file aside, as it keeps an unreadable one (ProfileFolder), before it
/// writes the new modes in their place; the other keys stay in the file.
using UnreadablePart = bool (*)(const platform::Value& root);
/// "modes" is there in "gesturepad.plist" but is no array.
bool gesturePadModesUnreadable(const platform::Value& root);
/// "modes" is there in "boxeepad.plist" but is no dictionary.
bool boxeePadModesUnreadable(const platform::Value& root);
GamePadFile gamePadFromValue(const platform::Value& root, FormatProblems* problems = nullptr);

// The records the files share, one at a time (a record that is no dictionary reads as empty).
ButtonRecord buttonRecordFromValue(const platform::Value& record, FormatProblems* problems = nullptr);
MacroRecord macroRecordFromValue(const platform::Value& record, FormatProblems* problems = nullptr);
OverlayButton overlayButtonFromValue(const platform::Value& record, FormatProblems* problems = nullptr);
PadMode padModeFromValue(const platform::Value& record, FormatProblems* problems = nullptr);

/// The property list of a profile file: a missing file is an empty dictionary (or array for
/// macro lists); bytes that are no property list give the parse error.
platform::Result<platform::Value> readProfilePropertyList(const std::filesystem::path& path, bool arrayRoot = false);

// --- Writers ---
// Each writes over `stored`, the file's root as it is now (null or another type: a new file),
// and over each record's `stored` form; see the top of this file. What they write, the readers
// above read back as the same values. Forms the readers accept two of are written in the form
// the value was read from: a gesture action read as a plain string stays one (unless it has
// gained a title, which only a record can hold), a mode's older "button_1".."button_3" row stays
// in that form while it fits, and new values take the current form (records, "buttons").

platform::Value trackpadConfigToValue(const TrackpadConfig& config, const platform::Value& stored = {});
platform::Value controlPadToValue(const ControlPadFile& pad, const platform::Value& stored = {});
platform::Value overlayToValue(const OverlayFile& overlay, const platform::Value& stored = {});
platform::Value macroListToValue(const std::vector<MacroRecord>& list, const platform::Value& stored = {});
platform::Value gesturePadToValue(const GesturePadFile& pad, const platform::Value& stored = {});
platform::Value boxeePadToValue(const BoxeePadFile& pad, const platform::Value& stored = {});
platform::Value gamePadToValue(const GamePadFile& pad, const platform::Value& stored = {});

// One record over its own `stored` form. A record made in code gets "text" and "action" (and
// "image" when `withImage`: pad buttons and tabs; game pad zones have none) even when empty,
// other keys only when not empty.
platform::Value buttonRecordToValue(const ButtonRecord& record, bool withImage = true);
platform::Value macroRecordToValue(const MacroRecord& record);
platform::Value overlayButtonToValue(const OverlayButton& button);
platform::Value padModeToValue(const PadMode& mode);

// --- Names taken from profile files ---

/// The name inside a tab action tag ("[CONTROLPAD:Keys]" -> "Keys", "[GAMEPAD]" -> ""): the
/// text without its first and last characters, split at ":", second piece.
std::string tabActionName(std::string_view action);

/// A pad, overlay or game pad name that may become "<name>.plist" in a profile folder: one
/// plain path component, not hidden, none of ":[]\\", and not the stem of a file the profile
/// keeps for itself ("trackpad", "macros", "gesturepad", "boxeepad", "gamepad").
bool isSafePadName(std::string_view name);

}  // namespace zr
