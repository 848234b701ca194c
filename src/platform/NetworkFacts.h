// What the device knows about its own network, as the platform reported it to the phone
// (getifaddrs, the routing table, the address-resolution table): read from Linux by
// SystemNetworkFacts, and replaceable as a whole so that tests describe the network they
// want instead of touching the machine's.
//
// Every fact is read in the calling thread's network namespace (/proc/thread-self), so a
// thread that entered another namespace sees that namespace's interfaces and tables.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace zr::platform {

/// One entry of the interface list (one address of one interface, as getifaddrs lists them).
struct InterfaceAddress {
    std::string name;
    /// IFF_UP, IFF_RUNNING, IFF_LOOPBACK, IFF_BROADCAST, ... of the interface.
    unsigned flags = 0;
    /// AF_INET, AF_INET6, AF_PACKET, ...; 0 for an entry without an address.
    int family = 0;
    /// IPv4 entries: the address and, on broadcast-capable interfaces, the directed broadcast.
    std::optional<in_addr> address;
    std::optional<in_addr> broadcast;
};

/// One IPv4 route of the main table (network byte order, as /proc/net/route lists them).
struct Ipv4Route {
    std::string interfaceName;
    in_addr destination{};
    in_addr gateway{};
    in_addr mask{};
    /// RTF_UP, RTF_GATEWAY, RTF_HOST, ...
    unsigned flags = 0;
};

/// One entry of the IPv4 address-resolution (neighbour) table.
struct NeighbourEntry {
    in_addr address{};
    /// The hardware address; empty while the entry is incomplete.
    std::vector<std::uint8_t> hardwareAddress;
    std::string interfaceName;
};

class NetworkFacts {
public:
    virtual ~NetworkFacts() = default;
    /// The interface list in the system's order (getifaddrs).
    virtual Result<std::vector<InterfaceAddress>> interfaces() const = 0;
    /// The IPv4 routes.
    virtual Result<std::vector<Ipv4Route>> routes() const = 0;
    /// The IPv4 address-resolution table.
    virtual Result<std::vector<NeighbourEntry>> neighbours() const = 0;

    /// The facts the program uses (SystemNetworkFacts until another is installed).
    static std::shared_ptr<NetworkFacts> shared();
    /// Installs `facts` as the shared one; null restores the system's.
    static void setShared(std::shared_ptr<NetworkFacts> facts);
};

/// The running Linux system's facts.
class SystemNetworkFacts final : public NetworkFacts {
public:
    Result<std::vector<InterfaceAddress>> interfaces() const override;
    Result<std::vector<Ipv4Route>> routes() const override;
    Result<std::vector<NeighbourEntry>> neighbours() const override;
};

/// The error domain of failed reads of the system's network facts; the code is the errno.
inline constexpr const char* kNetworkFactsErrorDomain = "NetworkFactsErrorDomain";

/// Parsers of the kernel's text tables (/proc/net/route, /proc/net/arp). Lines that do not
/// have the table's shape are passed over; the header line is not an entry.
std::vector<Ipv4Route> parseProcNetRoute(std::string_view text);
std::vector<NeighbourEntry> parseProcNetArp(std::string_view text);

/// Dotted-quad text of an IPv4 address ("%d.%d.%d.%d" of its four bytes).
std::string dottedQuad(in_addr address);
/// Parses strict dotted-quad text (inet_pton); empty for anything else.
std::optional<in_addr> parseDottedQuad(std::string_view text);
/// "%02x:%02x:..." of the bytes (lower case, ":" between bytes).
std::string hardwareAddressText(const std::uint8_t* bytes, std::size_t count);

}  // namespace zr::platform
