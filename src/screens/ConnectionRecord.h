// A saved computer: one record of the "Connections" secure record store, id = its host name
// (for a computer found by Bonjour, its service name). Every field is a string and is written
// only when it has a value. A record with a non-empty "domain" is a Bonjour computer, always
// reached by resolving its service, never by host and port.
//
// Also the rules of the MAC address field, where the user types bare hexadecimal digits and
// the separators appear by themselves. Plain functions, no UI.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zr {

namespace ConnectionRecord {
inline constexpr const char* kHostname = "hostname";
inline constexpr const char* kPort = "port";
inline constexpr const char* kUsername = "username";
inline constexpr const char* kPassword = "password";
inline constexpr const char* kMac = "mac";
inline constexpr const char* kDomain = "domain";
inline constexpr const char* kService = "service";

inline constexpr const char* kVncServiceType = "_rfb._tcp.";
inline constexpr const char* kZorvoServiceType = "_ZorvoRemote._tcp.";
inline constexpr const char* kDefaultPort = "5900";
inline constexpr const char* kZorvoConnectPort = "41660";
}  // namespace ConnectionRecord

/// What the MAC field does with one edit.
struct MacFieldEdit {
    bool accept = false;                 ///< apply the edit as typed
    std::optional<std::string> newText;  ///< when refused: the field's whole new text, if it changes
};

/// The MAC field's filter. `text` is the field's text before the edit, `replacement` the
/// typed text ("" for a delete); the position of the edit is not looked at. Digits are grouped
/// in pairs joined by ":", a thirteenth digit starts the next address after ",", and a delete
/// takes a digit together with the separator before it.
MacFieldEdit filterMacFieldEdit(const std::string& text, const std::string& replacement);

/// The addresses of a "mac" field: split at ",", blanks around each piece removed, empty
/// pieces dropped, order kept.
std::vector<std::string> splitMacAddresses(const std::string& mac);

}  // namespace zr
