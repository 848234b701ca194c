// What screens, touch views and pads call on the remote connection. `VncConnection` is the one
// implementation; screen tests substitute a recorder. The operations behave as documented on
// `VncConnection`; the two-argument conveniences below are the forms the screens use.
// Callable from the main thread, from touch views' operation queues and from momentum threads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace zr {

class RemoteConnection {
public:
    virtual ~RemoteConnection() = default;

    // --- state and credentials ---
    virtual bool isConnected() const = 0;
    virtual bool isMac() const = 0;
    virtual void setIsMac(bool isMac) = 0;
    virtual bool isZorvoVNC() const = 0;
    virtual bool isZorvoServer() const = 0;
    virtual void setUseVncKeys(bool use) = 0;
    virtual std::optional<std::string> username() const = 0;
    virtual void setUsername(std::optional<std::string> name) = 0;
    virtual std::optional<std::string> password() const = 0;
    virtual void setPassword(std::optional<std::string> password) = 0;
    virtual std::string hostName() const = 0;
    virtual std::string ipAddress() const = 0;
    virtual bool inBackground() const = 0;
    virtual void setInBackground(bool background) = 0;

    // --- connecting ---
    virtual void connectToHostOnPort(const std::string& host, const std::string& port) = 0;
    /// A resolved service: its name and its addresses (socket address bytes).
    virtual void connectToService(const std::string& serviceName, const std::vector<platform::Data>& addresses) = 0;
    virtual void connectToAddress(const platform::Data& address) = 0;
    virtual void disconnect() = 0;
    virtual void sendMagicPacket(const std::string& mac) = 0;
    virtual void getMACAddresses() = 0;

    // --- pointer, buttons, wheel ---
    virtual void moveMouseByXAndY(int dx, int dy) = 0;
    virtual void pressMouseLeft() = 0;
    virtual void releaseMouseLeft() = 0;
    virtual void pressMouseRight() = 0;
    virtual void releaseMouseRight() = 0;
    virtual void pressMouseMiddle() = 0;
    virtual void releaseMouseMiddle() = 0;
    virtual void scrollMouse(double x, double y) = 0;
    virtual void scrollMouseUp() = 0;
    virtual void scrollMouseDown() = 0;
    virtual void scrollMouseLeft() = 0;
    virtual void scrollMouseRight() = 0;

    // --- keys, characters, macros ---
    virtual void pressKeyOnProfile(const std::string& name, bool onProfile) = 0;
    virtual void releaseKeyOnProfile(const std::string& name, bool onProfile) = 0;
    virtual void doKeyOnProfile(const std::string& name, bool onProfile) = 0;
    virtual void doKeysOnProfileWithOption(const std::string& keys, bool onProfile, int option) = 0;
    virtual void doCharactersOnProfileWithOption(const std::string& text, bool onProfile, int option) = 0;
    virtual void doMacroWithOptionOnProfile(const std::string& macro, int option, bool onProfile) = 0;
    virtual void sendProfile(const std::string& profileName) = 0;
    virtual void sendUrl(const std::string& url) = 0;
    virtual bool getVolume() = 0;
    virtual void setVolume(double volume) = 0;

    void pressKey(const std::string& name) { pressKeyOnProfile(name, false); }
    void releaseKey(const std::string& name) { releaseKeyOnProfile(name, false); }
    void doKey(const std::string& name) { doKeyOnProfile(name, false); }
    void doKeysWithOption(const std::string& keys, int option) { doKeysOnProfileWithOption(keys, false, option); }
    void doKeys(const std::string& keys) { doKeysOnProfileWithOption(keys, false, 0); }
    void doCharactersOnProfile(const std::string& text, bool onProfile) {
        doCharactersOnProfileWithOption(text, onProfile, 0);
    }
    void doCharactersWithOption(const std::string& text, int option) {
        doCharactersOnProfileWithOption(text, false, option);
    }
    void doCharacters(const std::string& text) { doCharactersOnProfileWithOption(text, false, 0); }
    void doMacro(const std::string& macro) { doMacroWithOptionOnProfile(macro, 0, true); }
    void doMacroOnProfile(const std::string& macro, bool onProfile) { doMacroWithOptionOnProfile(macro, 0, onProfile); }
};

}  // namespace zr
