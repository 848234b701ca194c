// Wake-on-LAN: the magic packet that wakes a sleeping computer, sent as a directed broadcast
// on the local network, and the computer's MAC address looked up in the device's
// address-resolution table. VncConnection's sendMagicPacket, ip2mac and getMACAddresses
// work through these.
//
// The phone sent on its Wi-Fi interface "en0". Here the interface is configured by name
// (setWakeOnLanInterface); without a name the first IPv4 interface that is up, not loopback
// and broadcast-capable is used.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/NetworkFacts.h"

namespace zr {

inline constexpr std::size_t kMacAddressLength = 6;
inline constexpr std::size_t kMagicPacketLength = 102;
/// The UDP port the packet goes to (echo; sleeping network cards look at every port).
inline constexpr std::uint16_t kWakeOnLanPort = 7;

using MacAddress = std::array<std::uint8_t, kMacAddressLength>;
using MagicPacket = std::array<std::uint8_t, kMagicPacketLength>;

/// '0'-'9' -> 0-9, 'A'-'F' and 'a'-'f' -> 10-15, any other character -> 0.
int hexDigitValue(char c);

/// The six bytes of a MAC text: twelve hexadecimal digits once every ":" is removed (digits
/// that are not hexadecimal count as 0). Empty for any other length, and for text with
/// non-ASCII bytes (which are no characters of their own).
std::optional<MacAddress> macAddressFromText(std::string_view text);

/// 6 x 0xFF, then the MAC address 16 times.
MagicPacket magicPacket(const MacAddress& mac);

/// The interface the packet goes out on: the name set here, or empty for the first up,
/// non-loopback, broadcast-capable IPv4 interface. Process-wide (a fact of the device).
void setWakeOnLanInterface(std::string name);
std::string wakeOnLanInterface();

/// The destination of the packet: the broadcast address of the first IPv4 entry of the
/// interface `name` (or of the default choice when `name` is empty), port 7. Empty when
/// there is no such interface or it has no broadcast address.
std::optional<sockaddr_in> wakeOnLanDestination(const platform::NetworkFacts& facts, const std::string& name);

/// Sends `packet` in one UDP datagram (SO_BROADCAST set) to `destination`; true when every
/// byte went out.
bool sendBroadcastDatagram(const std::uint8_t* packet, std::size_t length, const sockaddr_in& destination);

/// The MAC text ("%02x:%02x:%02x:%02x:%02x:%02x") the address-resolution table holds for the
/// IPv4 address `ip`: the last entry for it decides, and an entry without a hardware address
/// gives nothing. Empty as well for text that is no IPv4 address and when the table cannot
/// be read.
std::optional<std::string> macAddressForIp(const platform::NetworkFacts& facts, std::string_view ip);

}  // namespace zr
