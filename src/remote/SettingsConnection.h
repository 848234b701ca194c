// What the settings store calls on the remote connection. `VncConnection` implements it; it
// lives here, below the settings store in the library order, so that the connection can.
#pragma once

#include <string>

namespace zr {

/// The operations of `VncConnection` the settings store uses: the connected computer's name
/// (which selects the per-computer settings file) and the settings it applies at once.
class SettingsConnection {
public:
    virtual ~SettingsConnection() = default;
    /// The host name of the computer connected to (empty before the first connection).
    virtual std::string hostName() const = 0;
    virtual void setSwapMouse23(bool swap) = 0;
    virtual void setSendUnicode(bool sendUnicode) = 0;
    /// Least time between two pointer messages, in seconds.
    virtual void setPointerEventUpdateInterval(double seconds) = 0;
    /// Asks the computer to switch to the profile's program; empty = nothing.
    virtual void sendProfile(const std::string& profileName) = 0;
};

}  // namespace zr
