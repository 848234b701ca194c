/*
 * Turns the property list values of a profile's files into typed records, and keeps going when a
 * value is missing or has the wrong type: a default takes its place and, if the caller passed a
 * problem list, a line naming the spot is added. Each file function checks its root, then hands
 * nested values to the record helpers along with a Reader that knows their path. Records keep the
 * value they came from in stored. The writers read that stored form through these same functions
 * to find what changed, so a different default or rule here also changes what gets written.
 */
#include "core/ProfileFiles.h"

#include <cmath>

#include "platform/Files.h"
#include "platform/PropertyList.h"

namespace zr {

using platform::Value;

namespace {

/// Reads one file's values, reporting what does not follow the format under `where`.
class Reader {
public:
    Reader(FormatProblems* problems, std::string where) : problems_(problems), where_(std::move(where)) {}

    // Gives a reader for a nested value that shares the same problem list. Chained calls build the
    // path, as in "gesturepad.plist/modes[1]/image".
    Reader at(std::string_view key) const { return Reader(problems_, where_ + "/" + std::string(key)); }
    Reader at(std::size_t index) const { return Reader(problems_, where_ + "[" + std::to_string(index) + "]"); }

    void problem(std::string_view what) const {
        // Without a list the message is dropped, so the functions below can report freely and
        // return the same values either way.
        if (problems_) problems_->push_back(where_ + ": " + std::string(what));
    }

    /// The dictionary, or null (reported unless absent).
    std::shared_ptr<const platform::Dictionary> dictionary(const Value& v, bool required = false) const {
        // An absent value is reported only when required is set; a present one of another type is
        // reported in both cases.
        if (auto d = v.asDictionary()) return d;
        if (!v.isNull() || required) problem(std::string("expected a dictionary, found ") + Value::typeName(v.type()));
        return nullptr;
    }
    std::shared_ptr<const platform::Array> array(const Value& v, bool required = false) const {
        if (auto a = v.asArray()) return a;
        if (!v.isNull() || required) problem(std::string("expected an array, found ") + Value::typeName(v.type()));
        return nullptr;
    }
    std::optional<std::string> string(const Value& v) const {
        if (auto s = v.asString()) return std::string(*s);
        if (!v.isNull()) problem(std::string("expected a string, found ") + Value::typeName(v.type()));
        return std::nullopt;
    }
    std::optional<double> real(const Value& v) const {
        if (v.isInteger() || v.isReal()) {
            double d = v.doubleValue();
            // An infinity or NaN counts as absent, so callers fall back to their default and no
            // such number reaches a record.
            if (std::isfinite(d)) return d;
            problem("not a finite number");
            return std::nullopt;
        }
        if (!v.isNull()) problem(std::string("expected a number, found ") + Value::typeName(v.type()));
        return std::nullopt;
    }
    std::optional<std::int64_t> integer(const Value& v) const {
        if (v.isInteger()) return v.intValue();
        // A real is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. The 1e15 bound keeps the
        // cast within 64 bits, since converting a real that does not fit is undefined.
        if (v.isReal() && std::isfinite(v.doubleValue()) && std::fabs(v.doubleValue()) < 1e15)
            return static_cast<std::int64_t>(v.doubleValue());
        if (!v.isNull()) problem(std::string("expected an integer, found ") + Value::typeName(v.type()));
        return std::nullopt;
    }
    std::optional<bool> boolean(const Value& v) const {
        if (v.isBool()) return v.boolValue();
        // Older files write flags as 0/1.
        if (v.isInteger()) return v.intValue() != 0;
        if (!v.isNull()) problem(std::string("expected a boolean, found ") + Value::typeName(v.type()));
        return std::nullopt;
    }

private:
    FormatProblems* problems_;
    std::string where_;
};

// A missing string, one of the wrong type and an empty one all come out as "". Fields that must
// tell absent from empty call string directly and keep the optional.
std::string stringOr(const Reader& r, const Value& v) { return r.string(v).value_or(std::string()); }

// Returns an empty button when the value is no dictionary. Its stored value then stays unset, and
// the writer treats such a record as one newly made in code.
ButtonRecord buttonFrom(const Reader& r, const Value& v) {
    ButtonRecord b;
    auto d = r.dictionary(v, true);
    if (!d) return b;
    b.stored.value = v;
    b.text = stringOr(r.at("text"), (*d)["text"]);
    b.action = stringOr(r.at("action"), (*d)["action"]);
    b.actionMac = stringOr(r.at("action_mac"), (*d)["action_mac"]);
    b.image = stringOr(r.at("image"), (*d)["image"]);
    if (!b.image.empty() && !platform::isSafeName(b.image, platform::NameKind::RelativePath)) {
        r.at("image").problem("not a safe file name; ignored");
        // Only the field is cleared. The stored value keeps the name, and because the writer reads
        // it back the same way, both sides are empty and a save leaves the key as it was.
        b.image.clear();
    }
    return b;
}

std::vector<ButtonRecord> buttonRow(const Reader& r, const Value& v) {
    std::vector<ButtonRecord> row;
    auto a = r.array(v, true);
    if (!a) return row;
    // An entry that is no dictionary still adds an empty button, so positions in the row match
    // positions in the file's array.
    for (std::size_t i = 0; i < a->count(); ++i) row.push_back(buttonFrom(r.at(i), (*a)[i]));
    return row;
}

std::string safeFileName(const Reader& r, const Value& v) {
    std::string name = stringOr(r, v);
    if (!name.empty() && !platform::isSafeName(name, platform::NameKind::RelativePath)) {
        r.problem("not a safe file name; ignored");
        name.clear();
    }
    return name;
}

MacroRecord macroFrom(const Reader& r, const Value& v) {
    MacroRecord m;
    auto d = r.dictionary(v, true);
    if (!d) return m;
    m.stored.value = v;
    m.text = stringOr(r.at("text"), (*d)["text"]);
    m.action = stringOr(r.at("action"), (*d)["action"]);
    m.actionMac = stringOr(r.at("action_mac"), (*d)["action_mac"]);
    return m;
}

OverlayButton overlayButtonFrom(const Reader& r, const Value& v) {
    OverlayButton b;
    auto d = r.dictionary(v, true);
    if (!d) return b;
    b.stored.value = v;
    b.id = stringOr(r.at("id"), (*d)["id"]);
    b.x = r.at("x").real((*d)["x"]).value_or(0);
    b.y = r.at("y").real((*d)["y"]).value_or(0);
    // A negative size becomes 0 without a report: a width of -20 reads as 0. x and y may be
    // negative.
    b.width = std::max(0.0, r.at("width").real((*d)["width"]).value_or(0));
    b.height = std::max(0.0, r.at("height").real((*d)["height"]).value_or(0));
    b.action = stringOr(r.at("action"), (*d)["action"]);
    b.actionMac = stringOr(r.at("action_mac"), (*d)["action_mac"]);
    b.repeat = r.at("repeat").boolean((*d)["repeat"]).value_or(false);
    b.image = safeFileName(r.at("image"), (*d)["image"]);
    b.imageHighlight = safeFileName(r.at("image_highlight"), (*d)["image_highlight"]);
    return b;
}

// Reads one mode, accepting two forms for its gestures (a macro record or a plain string) and two
// for its row (a "buttons" array or numbered keys). The writer needs to know which form was used,
// so isRecord and stored carry that along.
PadMode modeFrom(const Reader& r, const Value& v) {
    PadMode m;
    auto d = r.dictionary(v, true);
    if (!d) return m;
    m.stored.value = v;
    m.id = stringOr(r.at("id"), (*d)["id"]);
    m.image = safeFileName(r.at("image"), (*d)["image"]);
    m.momentum = r.at("momentum").boolean((*d)["momentum"]).value_or(false);
    for (const std::string& key : padGestureKeys()) {
        const Value& value = (*d)[key];
        // An absent gesture gets no map entry, even when its "_mac" key is present, so finding a
        // key in actions means the gesture itself was in the file.
        if (value.isNull()) continue;
        Reader rk = r.at(key);
        GestureAction action;
        if (auto rec = value.asDictionary()) {
            // A record carries its Mac action inside itself, so a "_mac" key next to it is not
            // looked at.
            action.stored.value = value;
            action.text = stringOr(rk.at("text"), (*rec)["text"]);
            action.action = stringOr(rk.at("action"), (*rec)["action"]);
            action.actionMac = stringOr(rk.at("action_mac"), (*rec)["action_mac"]);
        } else if (auto s = value.asString()) {
            // Marks the plain form, which isNewFormat and the writer test for. The record branch
            // above leaves the flag at its default.
            action.isRecord = false;
            action.action = *s;
            // The plain form keeps its Mac action beside it: "1f_tap" is paired with "1f_tap_mac".
            action.actionMac = stringOr(r.at(key + "_mac"), (*d)[key + "_mac"]);
        } else {
            rk.problem(std::string("expected a macro record or a macro, found ") + Value::typeName(value.type()));
            continue;
        }
        m.actions.emplace(key, std::move(action));
    }
    // The presence of the key decides, not its type: a "buttons" that is no array is reported and
    // gives an empty row, and the numbered keys are still ignored.
    if (d->contains("buttons")) {
        m.buttons = buttonRow(r.at("buttons"), (*d)["buttons"]);
    } else {
        // The older form: button_1, button_2, button_3, ending at the first one missing.
        for (int i = 1; i <= 3; ++i) {
            std::string key = "button_" + std::to_string(i);
            if (!(*d)[key].isDictionary()) {
                if (d->contains(key)) r.at(key).problem("expected a dictionary");
                // Stopping here means a gap hides what follows: with button_1 and button_3 but no
                // button_2, the row holds one button.
                break;
            }
            m.buttons.push_back(buttonFrom(r.at(key), (*d)[key]));
        }
    }
    return m;
}

}  // namespace

// --- Key tables ---

const std::vector<std::string>& trackpadActionKeys() {
    // Base names only; the reader and the writer each add "_mac" for the second variant. A key
    // missing from this table is not read, and a save leaves it in the file untouched.
    static const std::vector<std::string> keys = {
        "initial_action", "auto_pause",   "auto_resume",  "2f_pinch",      "2f_unpinch",
        "3f_tap",         "3f_drag_up",   "3f_drag_down", "3f_drag_left",  "3f_drag_right",
        "4f_drag_up",     "4f_drag_down", "4f_drag_left", "4f_drag_right",
    };
    return keys;
}

const std::vector<std::string>& padGestureKeys() {
    // Shared by modeFrom and the mode writer, which must walk the same keys: one not listed here
    // never reaches actions and simply stays in the stored dictionary.
    static const std::vector<std::string> keys = {
        "1f_tap",     "1f_double_tap", "1f_drag_up",   "1f_drag_down",  "1f_drag_left", "1f_drag_right", "2f_tap",
        "2f_drag_up", "2f_drag_down",  "2f_drag_left", "2f_drag_right", "2f_pinch",     "2f_unpinch",
    };
    return keys;
}

// --- trackpad.plist ---

std::optional<std::string> TrackpadConfig::actionForKey(std::string_view key, bool isMac) const {
    // The Mac entry wins if it exists at all. An empty "_mac" string is a found entry, so it is
    // returned and hides the plain action.
    if (isMac) {
        auto mac = actions.find(std::string(key) + "_mac");
        if (mac != actions.end()) return mac->second;
    }
    auto plain = actions.find(std::string(key));
    if (plain != actions.end()) return plain->second;
    return std::nullopt;
}

TrackpadConfig trackpadConfigFromValue(const Value& root, FormatProblems* problems) {
    Reader r(problems, "trackpad.plist");
    TrackpadConfig c;
    auto d = r.dictionary(root, true);
    if (!d) return c;
    c.appname = stringOr(r.at("appname"), (*d)["appname"]);
    c.exePath = stringOr(r.at("exe_path"), (*d)["exe_path"]);
    c.appPath = stringOr(r.at("app_path"), (*d)["app_path"]);
    // Tested first because buttonRow demands an array and would report a missing key as a problem.
    if (d->contains("buttons")) c.buttons = buttonRow(r.at("buttons"), (*d)["buttons"]);
    // The surplus tabs are reported but kept in the list, so limiting what is shown is left to the
    // caller.
    if (problems && c.buttons.size() > kMaxFooterTabs) r.at("buttons").problem("more than 5 footer tabs");
    // Stays optional so that a file without the key differs from one that says 0; the writer
    // removes the key when this is unset.
    c.initialTab = r.at("initial_tab").integer((*d)["initial_tab"]);
    c.useVncKeys = r.at("use_vnc_keys").boolean((*d)["use_vnc_keys"]).value_or(false);
    for (const std::string& key : trackpadActionKeys()) {
        for (const std::string& k : {key, key + "_mac"}) {
            // Strings alone are entered, empty ones included. A missing "_mac" key therefore
            // leaves no entry, and actionForKey can fall back to the plain action.
            if (auto s = r.at(k).string((*d)[k])) c.actions[k] = *s;
        }
    }
    return c;
}

// --- Control pads ---

ControlPadFile controlPadFromValue(const Value& root, FormatProblems* problems) {
    Reader r(problems, "control pad");
    ControlPadFile pad;
    auto d = r.dictionary(root, true);
    if (!d) return pad;
    if (auto rows = r.at("bigBox").array((*d)["bigBox"])) {
        Reader rb = r.at("bigBox");
        // Created before the loop so that an empty array gives a present box with no rows, while a
        // missing key leaves the box unset. The writer removes the key only in the second case.
        pad.bigBox.emplace();
        for (std::size_t i = 0; i < rows->count(); ++i) pad.bigBox->push_back(buttonRow(rb.at(i), (*rows)[i]));
    }
    if (auto rows = r.at("smallBox").array((*d)["smallBox"])) {
        Reader rs = r.at("smallBox");
        pad.smallBox.emplace();
        // Later rows are not kept in the record; the writer takes them from the stored file when
        // it replaces the first.
        if (rows->count() > 0) *pad.smallBox = buttonRow(rs.at(std::size_t{0}), (*rows)[0]);
        if (rows->count() > 1) rs.problem("holds more than one row; the first is shown");
    }
    // Reports rows that are too wide without shortening them.
    auto checkColumns = [&](const std::vector<ButtonRecord>& row, const Reader& rr) {
        if (row.size() > kMaxPadColumns) rr.problem("more than 10 buttons in a row");
    };
    if (pad.bigBox)
        for (std::size_t i = 0; i < pad.bigBox->size(); ++i) checkColumns((*pad.bigBox)[i], r.at("bigBox").at(i));
    if (pad.smallBox) checkColumns(*pad.smallBox, r.at("smallBox"));
    return pad;
}

// --- Overlays ---

OverlayFile overlayFromValue(const Value& root, FormatProblems* problems) {
    Reader r(problems, "overlay");
    OverlayFile o;
    auto d = r.dictionary(root, true);
    if (!d) return o;
    o.image = safeFileName(r.at("image"), (*d)["image"]);
    o.imageHighlight = safeFileName(r.at("image_highlight"), (*d)["image_highlight"]);
    auto buttons = r.at("buttons").array((*d)["buttons"]);
    // An overlay without buttons is valid and keeps the images read above; a missing key is not
    // reported.
    if (!buttons) return o;
    Reader rbs = r.at("buttons");
    for (std::size_t i = 0; i < buttons->count(); ++i)
        o.buttons.push_back(overlayButtonFrom(rbs.at(i), (*buttons)[i]));
    return o;
}

// --- Macro lists ---

std::vector<MacroRecord> macroListFromValue(const Value& root, FormatProblems* problems) {
    Reader r(problems, "macro list");
    std::vector<MacroRecord> list;
    auto a = r.array(root, true);
    if (!a) return list;
    for (std::size_t i = 0; i < a->count(); ++i) {
        // An entry that is no record is left out (and stays in the file until the list changes).
        if (!r.at(i).dictionary((*a)[i], true)) continue;
        // Skipped entries make list positions differ from file positions. For a record, a number
        // and a record, the last is item 1 of the list while its problems are reported under [2].
        list.push_back(macroFrom(r.at(i), (*a)[i]));
    }
    return list;
}

// --- Gesture and media-centre pads ---

bool PadMode::isNewFormat() const {
    // The tap gesture alone decides for the whole mode; without a "1f_tap" entry the answer is
    // false, whatever form the other gestures have.
    auto tap = actions.find("1f_tap");
    return tap != actions.end() && tap->second.isRecord;
}

GesturePadFile gesturePadFromValue(const Value& root, FormatProblems* problems) {
    Reader r(problems, "gesturepad.plist");
    GesturePadFile g;
    auto d = r.dictionary(root, true);
    if (!d) return g;
    g.initialMode = r.at("initial_mode").integer((*d)["initial_mode"]).value_or(0);
    g.sensitivity = r.at("sensitivity").real((*d)["sensitivity"]).value_or(0);
    if (auto modes = r.at("modes").array((*d)["modes"])) {
        Reader rm = r.at("modes");
        for (std::size_t i = 0; i < modes->count(); ++i) g.modes.push_back(modeFrom(rm.at(i), (*modes)[i]));
    }
    // The index is reported, not corrected, so callers must check it before use. With three modes
    // 0 to 2 pass and 3 is reported; with no modes only a negative index is.
    if (problems && (g.initialMode < 0 || (!g.modes.empty() && g.initialMode >= std::int64_t(g.modes.size()))))
        r.at("initial_mode").problem("not the index of a mode");
    return g;
}

// True when "modes" is present but is no array, a case gesturePadFromValue turns into an empty
// list. This lets a caller tell it from a file that has no modes.
bool gesturePadModesUnreadable(const Value& root) {
    const Value& modes = root["modes"];
    return root.isDictionary() && !modes.isNull() && !modes.isArray();
}

// The same test for the media-centre pad, whose "modes" must be a dictionary keyed by name, so an
// array counts as unreadable here.
bool boxeePadModesUnreadable(const Value& root) {
    const Value& modes = root["modes"];
    return root.isDictionary() && !modes.isNull() && !modes.isDictionary();
}

// Maps 0, 1 and 2 to nav, video and audio. Another number, or a mode the file lacks, falls back to
// nav: 2 without an "audio" entry gives nav. The result is null when nav is missing too, and
// otherwise points into modes, so it lasts only as long as that entry.
const PadMode* BoxeePadFile::modeForNumber(int number) const {
    static const char* const kNames[] = {"nav", "video", "audio"};
    if (number >= 0 && number < 3) {
        auto it = modes.find(kNames[number]);
        if (it != modes.end()) return &it->second;
    }
    auto nav = modes.find("nav");
    return nav != modes.end() ? &nav->second : nullptr;
}

BoxeePadFile boxeePadFromValue(const Value& root, FormatProblems* problems) {
    Reader r(problems, "boxeepad.plist");
    BoxeePadFile b;
    auto d = r.dictionary(root, true);
    if (!d) return b;
    b.port = stringOr(r.at("port"), (*d)["port"]);
    b.sensitivity = r.at("sensitivity").real((*d)["sensitivity"]).value_or(0);
    if (auto modes = r.at("modes").dictionary((*d)["modes"])) {
        for (const char* name : {"nav", "video", "audio"}) {
            const Value& m = (*modes)[name];
            // Only an absent mode is skipped. One of the wrong type is reported by modeFrom and
            // still entered as an empty mode, so modeForNumber returns it and does not fall back
            // to nav.
            if (m.isNull()) continue;
            b.modes.emplace(name, modeFrom(r.at("modes").at(name), m));
        }
    }
    return b;
}

// --- Game pads ---

GamePadFile gamePadFromValue(const Value& root, FormatProblems* problems) {
    Reader r(problems, "game pad");
    GamePadFile g;
    auto d = r.dictionary(root, true);
    if (!d) return g;
    if (auto arrows = r.at("arrowpad").dictionary((*d)["arrowpad"])) {
        Reader ra = r.at("arrowpad");
        // The arrows stay optional: an empty string is an action that was set, while an unset one
        // makes the writer remove the key.
        g.up = ra.at("up").string((*arrows)["up"]);
        g.down = ra.at("down").string((*arrows)["down"]);
        g.left = ra.at("left").string((*arrows)["left"]);
        g.right = ra.at("right").string((*arrows)["right"]);
    }
    if (auto pad = r.at("trackpad").dictionary((*d)["trackpad"])) {
        Reader rt = r.at("trackpad");
        g.trackingEnabled = rt.at("tracking_enabled").boolean((*pad)["tracking_enabled"]).value_or(false);
        g.sensitivity = rt.at("sensitivity").real((*pad)["sensitivity"]).value_or(0);
        for (int i = 0; i < 4; ++i) {
            // Keys count from 1 and the array from 0, so "zone_1" fills zones[0] and "zone_4"
            // fills zones[3].
            std::string key = "zone_" + std::to_string(i + 1);
            const Value& zone = (*pad)[key];
            if (zone.isNull()) continue;
            if (!zone.isDictionary()) {
                rt.at(key).problem("expected a dictionary");
                // Unlike an entry in a button row, a zone of the wrong type stays unset and does
                // not become an empty button; its position comes from the key, so nothing shifts.
                continue;
            }
            g.zones[static_cast<std::size_t>(i)] = buttonFrom(rt.at(key), zone);
        }
    }
    if (d->contains("buttons")) g.buttons = buttonRow(r.at("buttons"), (*d)["buttons"]);
    return g;
}

// --- Single records ---

ButtonRecord buttonRecordFromValue(const Value& record, FormatProblems* problems) {
    // A single record has no file to name, so the path starts with the kind of record, as in
    // "button/image".
    return buttonFrom(Reader(problems, "button"), record);
}
MacroRecord macroRecordFromValue(const Value& record, FormatProblems* problems) {
    return macroFrom(Reader(problems, "macro"), record);
}
OverlayButton overlayButtonFromValue(const Value& record, FormatProblems* problems) {
    return overlayButtonFrom(Reader(problems, "overlay button"), record);
}
PadMode padModeFromValue(const Value& record, FormatProblems* problems) {
    return modeFrom(Reader(problems, "mode"), record);
}

// --- Files ---

platform::Result<Value> readProfilePropertyList(const std::filesystem::path& path, bool arrayRoot) {
    // A missing file gives an empty root of the requested kind, because the readers report a null
    // root as a problem. arrayRoot matters only here: an existing file is returned with whatever
    // root it has.
    if (!platform::fileExists(path)) return arrayRoot ? Value::array() : Value::dictionary();
    return platform::readPropertyListFile(path);
}

// --- Names ---

std::string tabActionName(std::string_view action) {
    // Shorter text has no first and last character to strip, and size() - 2 would wrap around to a
    // huge length.
    if (action.size() < 2) return {};
    // Drops the outer characters without checking what they are, then takes the text between the
    // first colon and the next, or up to the end. "[x:Movies:1]" gives "x:Movies:1", then
    // "Movies:1", then "Movies".
    std::string_view inner = action.substr(1, action.size() - 2);
    std::size_t colon = inner.find(':');
    if (colon == std::string_view::npos) return {};
    inner = inner.substr(colon + 1);
    return std::string(inner.substr(0, inner.find(':')));
}

bool isSafePadName(std::string_view name) {
    if (!platform::isSafeName(name) || name.front() == '.') return false;
    // tabActionName ends a name at a colon, so a pad called "A:B" would come back as "A".
    if (name.find_first_of(":[]\\") != std::string_view::npos) return false;
    // These names are set aside for a profile's own files, such as trackpad.plist. The match is on
    // the whole name, so "trackpad2" is accepted.
    for (std::string_view reserved : {"trackpad", "macros", "gesturepad", "boxeepad", "gamepad"})
        if (name == reserved) return false;
    return true;
}

}  // namespace zr
