/*
 * Turns a computer's MAC text into a wake-up datagram and finds that text for a known IPv4
 * address. A send runs in order: text to six bytes, bytes to packet, interface name to broadcast
 * address, then one datagram; an empty result at a step leaves the next one nothing to work on.
 * The lookup for an address stands apart and only reads the device's neighbour table. The one
 * state kept between calls is the configured interface name, shared by all threads under a mutex.
 */
#include "remote/WakeOnLan.h"

#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/Hex.h"

namespace zr {

namespace {

std::mutex interfaceMutex;
std::string configuredInterface;  // guarded by interfaceMutex

}  // namespace

int hexDigitValue(char c) {
    const int value = platform::hexDigitValue(c);
    return value < 0 ? 0 : value;  // any other character counts as 0
}

std::optional<MacAddress> macAddressFromText(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        if (c != ':') digits += c;
    }
    if (digits.size() != 2 * kMacAddressLength) return std::nullopt;
    MacAddress mac{};
    // Two digits make one byte, high digit first: "1A" gives 1 * 16 + 10 = 26. The length check
    // above keeps 2 * i + 1 at 11 or below.
    for (std::size_t i = 0; i < kMacAddressLength; ++i)
        mac[i] = static_cast<std::uint8_t>(hexDigitValue(digits[2 * i]) * 16 + hexDigitValue(digits[2 * i + 1]));
    return mac;
}

MagicPacket magicPacket(const MacAddress& mac) {
    MagicPacket packet{};
    for (std::size_t i = 0; i < kMacAddressLength; ++i) packet[i] = 0xFF;
    // Copies start at 1 because block 0 holds the 0xFF bytes; copy 16 ends at index 16 * 6 + 5 =
    // 101, the packet's last.
    for (std::size_t copy = 1; copy <= 16; ++copy)
        for (std::size_t i = 0; i < kMacAddressLength; ++i) packet[copy * kMacAddressLength + i] = mac[i];
    return packet;
}

void setWakeOnLanInterface(std::string name) {
    std::lock_guard lock(interfaceMutex);
    configuredInterface = std::move(name);
}

std::string wakeOnLanInterface() {
    std::lock_guard lock(interfaceMutex);
    // The copy is made while the lock is held, so the caller can use the name after another thread
    // sets a new one.
    return configuredInterface;
}

std::optional<sockaddr_in> wakeOnLanDestination(const platform::NetworkFacts& facts, const std::string& name) {
    auto interfaces = facts.interfaces();
    if (!interfaces) return std::nullopt;
    for (const platform::InterfaceAddress& entry : *interfaces) {
        // Skipped before the name is compared, so an IPv6 entry listed first under the wanted name
        // does not end the search.
        if (entry.family != AF_INET) continue;
        // The flags are tested only for the default choice; a configured name is taken even if its
        // interface is down.
        if (name.empty()) {
            const bool usable = (entry.flags & IFF_UP) && (entry.flags & IFF_BROADCAST) && !(entry.flags & IFF_LOOPBACK);
            if (!usable) continue;
        } else if (entry.name != name) {
            continue;
        }
        // The first IPv4 entry of the interface decides, as on the phone.
        if (!entry.broadcast) return std::nullopt;
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_addr = *entry.broadcast;
        destination.sin_port = htons(kWakeOnLanPort);
        return destination;
    }
    return std::nullopt;
}

bool sendBroadcastDatagram(const std::uint8_t* packet, std::size_t length, const sockaddr_in& destination) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    // Sending to a broadcast address needs this option. If setting it fails, the loop is skipped
    // but the socket is still closed.
    bool sent = ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
    // A datagram goes whole or not at all; the loop only retries interrupted sends.
    while (sent) {
        const ssize_t n = ::sendto(fd, packet, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination),
                                   sizeof destination);
        if (n < 0 && errno == EINTR) continue;
        sent = n == static_cast<ssize_t>(length);
        break;
    }
    ::close(fd);
    return sent;
}

std::optional<std::string> macAddressForIp(const platform::NetworkFacts& facts, std::string_view ip) {
    auto address = platform::parseDottedQuad(ip);
    if (!address) return std::nullopt;
    auto table = facts.neighbours();
    if (!table) return std::nullopt;
    bool matched = false;
    std::optional<std::string> mac;
    // No early exit on a match: a later entry for the same address replaces the earlier result,
    // and one without a hardware address clears it.
    for (const platform::NeighbourEntry& entry : *table) {
        if (entry.address.s_addr != address->s_addr) continue;
        matched = true;
        if (entry.hardwareAddress.empty())
            mac.reset();
        else
            mac = platform::hardwareAddressText(entry.hardwareAddress.data(),
                                                std::min(entry.hardwareAddress.size(), kMacAddressLength));
    }
    return matched ? mac : std::nullopt;
}

}  // namespace zr
