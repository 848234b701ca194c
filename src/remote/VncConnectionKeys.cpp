// VncConnection: keys and characters. A key name or a character goes out, by the server in
// front of the connection, as a ZorvoConnect line, a ZorvoVNC key-code or Unicode message, or
// an RFB KeyEvent with the keysym of its name. These run on their callers' threads (main
// thread, touch-view queues, the macro runner).
#include <algorithm>
#include <array>

#include "platform/Utf16.h"
#include "remote/KeyTables.h"
#include "remote/RfbMessages.h"
#include "remote/VncConnection.h"

namespace zr {

using platform::Value;

// --- key tables ---

std::uint16_t VncConnection::keyToKeyCode(const std::string& name) const { return zr::keyToKeyCode(name); }
std::uint16_t VncConnection::keyToVKCode(const std::string& name) const { return zr::keyToVKCode(name); }
std::uint16_t VncConnection::keyToKeySym(const std::string& name) const { return zr::keyToKeySym(name); }

// --- key messages ---

void VncConnection::sendKeyMessage(std::uint8_t type, Stroke stroke, std::uint32_t code, bool onProfile) {
    const auto message = [&](bool down) {
        if (type == rfb::kKeyEvent) return rfb::keyEvent(down, code);
        // The profile flag marks a press meant for the launched profile's program.
        const std::uint8_t flags = down ? (onProfile_ && onProfile ? 0x81 : 0x01) : 0x00;
        return rfb::zorvoKeyEvent(type, flags, static_cast<std::uint16_t>(code));
    };
    MessageWriter writer(*this);
    if (stroke != Stroke::kTap) {
        writer.send(message(stroke == Stroke::kPress));
        return;
    }
    // Both messages in one write: one system call and one packet for a typed key, where two
    // would cost the same again on both ends (the socket sends without delay).
    const auto press = message(true), release = message(false);
    std::array<std::uint8_t, press.size() + release.size()> both;
    std::copy(press.begin(), press.end(), both.begin());
    std::copy(release.begin(), release.end(), both.begin() + press.size());
    writer.send(both);
}

void VncConnection::pressKeyCodeOnProfile(std::uint16_t code, bool onProfile) {
    sendKeyMessage(rfb::kZorvoKeyCode, Stroke::kPress, code, onProfile);
}
void VncConnection::releaseKeyCodeOnProfile(std::uint16_t code, bool onProfile) {
    sendKeyMessage(rfb::kZorvoKeyCode, Stroke::kRelease, code, onProfile);
}
void VncConnection::pressKeySym(std::uint16_t keysym) { sendKeyMessage(rfb::kKeyEvent, Stroke::kPress, keysym, false); }
void VncConnection::releaseKeySym(std::uint16_t keysym) {
    sendKeyMessage(rfb::kKeyEvent, Stroke::kRelease, keysym, false);
}
void VncConnection::tapKeySym(std::uint16_t keysym) { sendKeyMessage(rfb::kKeyEvent, Stroke::kTap, keysym, false); }
void VncConnection::pressUnicharOnProfile(char16_t unit, bool onProfile) {
    sendKeyMessage(rfb::kZorvoUnicode, Stroke::kPress, unit, onProfile);
}
void VncConnection::releaseUnicharOnProfile(char16_t unit, bool onProfile) {
    sendKeyMessage(rfb::kZorvoUnicode, Stroke::kRelease, unit, onProfile);
}

// --- keys by name ---

void VncConnection::pressKeyOnProfile(const std::string& name, bool onProfile) {
    sendNamedKeyOnProfile(name, true, onProfile);
}

void VncConnection::releaseKeyOnProfile(const std::string& name, bool onProfile) {
    sendNamedKeyOnProfile(name, false, onProfile);
}

// A key name goes out as a companion line, a ZorvoVNC key code (when the table knows it and
// VNC keys are not asked for), or a plain RFB keysym.
void VncConnection::sendNamedKeyOnProfile(const std::string& name, bool down, bool onProfile) {
    if (companion()) {
        companionKey("keyCodePress", name, down, onProfile);
        return;
    }
    bool vncKeys, zorvo, mac;
    {
        std::lock_guard lock(mutex_);
        vncKeys = useVncKeys_;
        zorvo = isZorvoVNC_;
        mac = isMac_;
    }
    if (!vncKeys && zorvo) {
        const std::uint16_t code = mac ? keyToKeyCode(name) : keyToVKCode(name);
        if (code != 0) {
            sendKeyMessage(rfb::kZorvoKeyCode, down ? Stroke::kPress : Stroke::kRelease, code, onProfile);
            return;
        }
    }
    sendKeyMessage(rfb::kKeyEvent, down ? Stroke::kPress : Stroke::kRelease, keyToKeySym(name), false);
}

void VncConnection::companionKey(const char* id, const std::string& key, bool down, bool onProfile) {
    auto line = std::make_shared<platform::MapDictionary>();
    line->setObjectForKey(Value(id), "id");
    line->setObjectForKey(Value(key), "key");
    line->setObjectForKey(Value(down), "down");
    // Only a press made for the launched profile says so; a release never does.
    if (down && onProfile) {
        if (std::string_view(id) == "keyCodePress") {
            line->setObjectForKey(Value(true), "switchToApp");
        } else if (auto settings = settings_.lock()) {
            const std::string profile = settings->currentProfile();
            if (!profile.empty()) line->setObjectForKey(Value(profile), "app");
        }
    }
    sendCompanionLine(Value(std::shared_ptr<platform::Dictionary>(line)));
}

void VncConnection::doKeyOnProfile(const std::string& name, bool onProfile) {
    pressKeyOnProfile(name, onProfile);
    releaseKeyOnProfile(name, onProfile);
}

void VncConnection::doKeysOnProfileWithOption(const std::string& keys, bool onProfile, int option) {
    if (option < 0 || option > 2) return;
    for (char16_t unit : platform::utf8ToUtf16(keys)) {
        const std::string name = platform::utf16ToUtf8(std::u16string(1, unit));
        if (option == 0 || option == 1) pressKeyOnProfile(name, onProfile);
        if (option == 0 || option == 2) releaseKeyOnProfile(name, onProfile);
    }
}

// --- characters ---

void VncConnection::pressCharOnProfile(const std::string& character, bool onProfile) {
    sendCharOnProfile(platform::utf8ToUtf16(character), Stroke::kPress, onProfile);
}

void VncConnection::releaseCharOnProfile(const std::string& character, bool onProfile) {
    sendCharOnProfile(platform::utf8ToUtf16(character), Stroke::kRelease, onProfile);
}

// A character goes out as a companion line, a ZorvoVNC Unicode key (when the server takes
// Unicode and VNC keys are not asked for), or the RFB keysym of its name. It comes as UTF-16
// units so that each half of a character beyond the Basic Multilingual Plane keeps its own
// unit on the Unicode route (UTF-8 has no form for a lone half).
void VncConnection::sendCharOnProfile(const std::u16string& units, Stroke stroke, bool onProfile) {
    if (companion()) {
        const std::string character = platform::utf16ToUtf8(units);
        if (stroke != Stroke::kRelease) companionKey("keyCharPress", character, true, onProfile);
        if (stroke != Stroke::kPress) companionKey("keyCharPress", character, false, onProfile);
        return;
    }
    bool vncKeys, unicode;
    {
        std::lock_guard lock(mutex_);
        vncKeys = useVncKeys_;
        unicode = isZorvoVNC_ && sendUnicode_;
    }
    if (!vncKeys && unicode) {
        if (!units.empty()) sendKeyMessage(rfb::kZorvoUnicode, stroke, units[0], onProfile);
        return;
    }
    const std::string character = platform::utf16ToUtf8(units);
    std::uint32_t keysym = keyToKeySym(character);
    // A character the table lacks would go as keysym 0 and be lost on the computer; X names
    // every character beyond Latin-1 by its Unicode keysym.
    if (keysym == 0) {
        if (const auto cp = platform::soleCodePoint(character); cp && *cp >= 0x100) keysym = 0x01000000u + *cp;
    }
    sendKeyMessage(rfb::kKeyEvent, stroke, keysym, false);
}

void VncConnection::doCharOnProfile(const std::string& character, bool onProfile) {
    const std::u16string units = platform::utf8ToUtf16(character);
    if (units.size() != 1) return;
    sendCharOnProfile(units, Stroke::kTap, onProfile);
}

void VncConnection::doCharactersOnProfileWithOption(const std::string& text, bool onProfile, int option) {
    if (option < 0 || option > 2) return;
    bool unicodeRoute;
    {
        std::lock_guard lock(mutex_);
        unicodeRoute = !useVncKeys_ && isZorvoVNC_ && sendUnicode_;
    }
    unicodeRoute = unicodeRoute && !companion();
    // A character beyond the Basic Multilingual Plane stays whole for the companion server
    // (its name) and a plain VNC server (its keysym): half of it is no character there. Only
    // the Unicode route of ZorvoVNC takes it as its two units, one after the other.
    for (const std::string& whole : platform::splitCodePoints(text)) {
        const std::u16string units = platform::utf8ToUtf16(whole);
        for (std::size_t i = 0; i < units.size(); i += unicodeRoute ? 1 : units.size()) {
            const std::u16string character = unicodeRoute ? units.substr(i, 1) : units;
            sendCharOnProfile(character,
                              option == 0   ? Stroke::kTap
                              : option == 1 ? Stroke::kPress
                                            : Stroke::kRelease,
                              onProfile);
        }
    }
}

}  // namespace zr
