// The writers of the profile files (declared in ProfileFiles.h): each field is compared with
// what the reader makes of the stored form, and only a field that differs is set.
#include <algorithm>

#include "core/ProfileFiles.h"

namespace zr {

using platform::Value;

namespace {

bool isEmpty(const std::string& s) { return s.empty(); }
bool isEmpty(bool b) { return !b; }
bool isEmpty(double d) { return d == 0; }
bool isEmpty(std::int64_t i) { return i == 0; }

/// A dictionary written over a stored one: the stored dictionary copied (a new one when there
/// is none), then each field set only when it changed. A record made in code (`fresh`) gets
/// its `always` keys and every other key that is not empty.
class Draft {
public:
    explicit Draft(const Value& stored) : fresh_(!stored.isDictionary()) {
        stored_ = fresh_ ? std::make_shared<platform::MapDictionary>() : stored.asDictionary();
        dict_ = stored_->mutableCopy();
    }

    bool fresh() const { return fresh_; }
    /// The stored dictionary, as it was (empty for a record made in code).
    const platform::Dictionary& stored() const { return *stored_; }

    template <class T>
    void put(std::string_view key, const T& now, const T& before, bool always = false) {
        if (fresh_ ? always || !isEmpty(now) : !(now == before)) dict_->setObjectForKey(Value(now), key);
    }
    /// An optional field: absent removes the key.
    template <class T>
    void putOptional(std::string_view key, const std::optional<T>& now, const std::optional<T>& before) {
        if (now == before && !fresh_) return;
        if (now)
            dict_->setObjectForKey(Value(*now), key);
        else
            dict_->removeObjectForKey(key);
    }
    void set(std::string_view key, Value v) { dict_->setObjectForKey(std::move(v), key); }
    void remove(std::string_view key) { dict_->removeObjectForKey(key); }
    Value value() const { return Value(dict_); }

private:
    bool fresh_;
    std::shared_ptr<const platform::Dictionary> stored_;
    std::shared_ptr<platform::MutableDictionary> dict_;
};

/// A file's root: the stored dictionary, or an empty one (whose reading gives the defaults, so
/// only what differs from them is written).
const Value& rootOf(const Value& stored) {
    static const Value empty = Value::dictionary();
    return stored.isDictionary() ? stored : empty;
}

template <class T, class F>
Value arrayOf(const std::vector<T>& items, F write) {
    std::vector<Value> out;
    out.reserve(items.size());
    for (const T& item : items) out.push_back(write(item));
    return Value::array(std::move(out));
}

Value rowValue(const std::vector<ButtonRecord>& row) {
    return arrayOf(row, [](const ButtonRecord& b) { return buttonRecordToValue(b); });
}

template <class K, class V>
const V* find(const std::map<K, V>& map, const K& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

/// A gesture action in its record form.
Value gestureRecord(const GestureAction& a) {
    Draft d(a.stored.value);
    MacroRecord old = d.fresh() ? MacroRecord{} : macroRecordFromValue(a.stored.value);
    d.put("text", a.text, old.text, true);
    d.put("action", a.action, old.action, true);
    d.put("action_mac", a.actionMac, old.actionMac);
    return d.value();
}

/// The row of a mode, in the form its record holds it: the older "button_1".."button_3" while
/// the row still fits them, else "buttons" (which every reader prefers, so the older keys go).
void putModeButtons(Draft& d, const std::vector<ButtonRecord>& buttons) {
    static const char* const kOlderKeys[] = {"button_1", "button_2", "button_3"};
    const bool olderForm = !d.fresh() && !d.stored().contains("buttons") && d.stored().contains("button_1");
    if (olderForm && buttons.size() <= std::size(kOlderKeys)) {
        for (std::size_t i = 0; i < std::size(kOlderKeys); ++i) {
            if (i < buttons.size())
                d.set(kOlderKeys[i], buttonRecordToValue(buttons[i]));
            else
                d.remove(kOlderKeys[i]);
        }
        return;
    }
    d.set("buttons", rowValue(buttons));
    if (olderForm)
        for (const char* key : kOlderKeys) d.remove(key);
}

}  // namespace

// --- Records ---

Value buttonRecordToValue(const ButtonRecord& b, bool withImage) {
    Draft d(b.stored.value);
    ButtonRecord old = d.fresh() ? ButtonRecord{} : buttonRecordFromValue(b.stored.value);
    d.put("text", b.text, old.text, true);
    d.put("action", b.action, old.action, true);
    d.put("action_mac", b.actionMac, old.actionMac);
    d.put("image", b.image, old.image, withImage);
    return d.value();
}

Value macroRecordToValue(const MacroRecord& m) {
    Draft d(m.stored.value);
    MacroRecord old = d.fresh() ? MacroRecord{} : macroRecordFromValue(m.stored.value);
    d.put("text", m.text, old.text, true);
    d.put("action", m.action, old.action, true);
    d.put("action_mac", m.actionMac, old.actionMac);
    return d.value();
}

Value overlayButtonToValue(const OverlayButton& b) {
    Draft d(b.stored.value);
    OverlayButton old = d.fresh() ? OverlayButton{} : overlayButtonFromValue(b.stored.value);
    d.put("id", b.id, old.id, true);
    d.put("x", b.x, old.x, true);
    d.put("y", b.y, old.y, true);
    d.put("width", b.width, old.width, true);
    d.put("height", b.height, old.height, true);
    d.put("action", b.action, old.action, true);
    d.put("action_mac", b.actionMac, old.actionMac);
    d.put("repeat", b.repeat, old.repeat, true);
    d.put("image", b.image, old.image);
    d.put("image_highlight", b.imageHighlight, old.imageHighlight);
    return d.value();
}

Value padModeToValue(const PadMode& m) {
    Draft d(m.stored.value);
    PadMode old = d.fresh() ? PadMode{} : padModeFromValue(m.stored.value);
    d.put("id", m.id, old.id, true);
    d.put("image", m.image, old.image);
    d.put("momentum", m.momentum, old.momentum, true);
    for (const std::string& key : padGestureKeys()) {
        const GestureAction* now = find(m.actions, key);
        const GestureAction* before = find(old.actions, key);
        if (now && before ? *now == *before : now == before) continue;
        const std::string macKey = key + "_mac";
        if (!now) {
            d.remove(key);
            d.remove(macKey);
        } else if (now->isRecord || !now->text.empty()) {
            // The "_mac" key belongs to the plain form only; a record holds its own.
            d.set(key, gestureRecord(*now));
            d.remove(macKey);
        } else {
            d.set(key, Value(now->action));
            if (!now->actionMac.empty())
                d.set(macKey, Value(now->actionMac));
            else
                d.remove(macKey);
        }
    }
    if (d.fresh() || m.buttons != old.buttons) putModeButtons(d, m.buttons);
    return d.value();
}

// --- Files ---

Value trackpadConfigToValue(const TrackpadConfig& c, const Value& stored) {
    const Value& root = rootOf(stored);
    TrackpadConfig old = trackpadConfigFromValue(root);
    Draft d(root);
    d.put("appname", c.appname, old.appname);
    d.put("exe_path", c.exePath, old.exePath);
    d.put("app_path", c.appPath, old.appPath);
    if (c.buttons != old.buttons) d.set("buttons", rowValue(c.buttons));
    d.putOptional("initial_tab", c.initialTab, old.initialTab);
    d.put("use_vnc_keys", c.useVncKeys, old.useVncKeys);
    for (const std::string& base : trackpadActionKeys()) {
        for (const std::string& key : {base, base + "_mac"}) {
            const std::string* now = find(c.actions, key);
            const std::string* before = find(old.actions, key);
            d.putOptional(key, now ? std::optional(*now) : std::nullopt,
                          before ? std::optional(*before) : std::nullopt);
        }
    }
    return d.value();
}

Value controlPadToValue(const ControlPadFile& pad, const Value& stored) {
    const Value& root = rootOf(stored);
    ControlPadFile old = controlPadFromValue(root);
    Draft d(root);
    if (pad.bigBox != old.bigBox) {
        if (pad.bigBox)
            d.set("bigBox", arrayOf(*pad.bigBox, rowValue));
        else
            d.remove("bigBox");
    }
    if (pad.smallBox != old.smallBox) {
        if (pad.smallBox) {
            // Only the first row is the small pad's; any after it are not shown, but stay.
            std::vector<Value> rows{rowValue(*pad.smallBox)};
            if (auto storedRows = root["smallBox"].asArray())
                for (std::size_t i = 1; i < storedRows->count(); ++i) rows.push_back((*storedRows)[i]);
            d.set("smallBox", Value::array(std::move(rows)));
        } else
            d.remove("smallBox");
    }
    return d.value();
}

Value overlayToValue(const OverlayFile& overlay, const Value& stored) {
    const Value& root = rootOf(stored);
    OverlayFile old = overlayFromValue(root);
    Draft d(root);
    d.put("image", overlay.image, old.image);
    d.put("image_highlight", overlay.imageHighlight, old.imageHighlight);
    if (overlay.buttons != old.buttons) d.set("buttons", arrayOf(overlay.buttons, overlayButtonToValue));
    return d.value();
}

Value macroListToValue(const std::vector<MacroRecord>& list, const Value& stored) {
    // Kept whole while its records read as the list: entries the reader left out stay too.
    if (stored.isArray() && macroListFromValue(stored) == list) return stored;
    return arrayOf(list, macroRecordToValue);
}

Value gesturePadToValue(const GesturePadFile& pad, const Value& stored) {
    const Value& root = rootOf(stored);
    GesturePadFile old = gesturePadFromValue(root);
    Draft d(root);
    d.put("initial_mode", pad.initialMode, old.initialMode);
    d.put("sensitivity", pad.sensitivity, old.sensitivity);
    if (pad.modes != old.modes) d.set("modes", arrayOf(pad.modes, padModeToValue));
    return d.value();
}

Value boxeePadToValue(const BoxeePadFile& pad, const Value& stored) {
    const Value& root = rootOf(stored);
    BoxeePadFile old = boxeePadFromValue(root);
    Draft d(root);
    d.put("port", pad.port, old.port);
    d.put("sensitivity", pad.sensitivity, old.sensitivity);
    if (pad.modes != old.modes) {
        // Over the stored "modes", so that entries other than the three keep their place.
        Draft modes(root["modes"].isDictionary() ? root["modes"] : Value::dictionary());
        for (const char* name : {"nav", "video", "audio"}) {
            const PadMode* now = find(pad.modes, std::string(name));
            const PadMode* before = find(old.modes, std::string(name));
            if (now && before ? *now == *before : now == before) continue;
            if (now)
                modes.set(name, padModeToValue(*now));
            else
                modes.remove(name);
        }
        d.set("modes", modes.value());
    }
    return d.value();
}

Value gamePadToValue(const GamePadFile& pad, const Value& stored) {
    const Value& root = rootOf(stored);
    GamePadFile old = gamePadFromValue(root);
    Draft d(root);
    if (pad.up != old.up || pad.down != old.down || pad.left != old.left || pad.right != old.right) {
        Draft arrows(root["arrowpad"].isDictionary() ? root["arrowpad"] : Value::dictionary());
        arrows.putOptional("up", pad.up, old.up);
        arrows.putOptional("down", pad.down, old.down);
        arrows.putOptional("left", pad.left, old.left);
        arrows.putOptional("right", pad.right, old.right);
        d.set("arrowpad", arrows.value());
    }
    if (pad.trackingEnabled != old.trackingEnabled || pad.sensitivity != old.sensitivity || pad.zones != old.zones) {
        Draft trackpad(root["trackpad"].isDictionary() ? root["trackpad"] : Value::dictionary());
        trackpad.put("tracking_enabled", pad.trackingEnabled, old.trackingEnabled);
        trackpad.put("sensitivity", pad.sensitivity, old.sensitivity);
        for (std::size_t i = 0; i < pad.zones.size(); ++i) {
            if (pad.zones[i] == old.zones[i]) continue;
            std::string key = "zone_" + std::to_string(i + 1);
            if (pad.zones[i])
                trackpad.set(key, buttonRecordToValue(*pad.zones[i], false));
            else
                trackpad.remove(key);
        }
        d.set("trackpad", trackpad.value());
    }
    if (pad.buttons != old.buttons) d.set("buttons", rowValue(pad.buttons));
    return d.value();
}

}  // namespace zr
