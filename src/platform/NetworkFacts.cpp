/*
 * Reads network interfaces, IPv4 routes and the neighbour table from Linux and turns them into
 * plain structures. Interfaces come from getifaddrs; routes and neighbours come from /proc text,
 * which is loaded whole, cut into lines and fields, and handed to a parser. A table that cannot be
 * read gives an Error, while a row that does not parse is dropped and the others are kept. The
 * parsers take text alone, so they also work on text that did not come from this system.
 */
#include "platform/NetworkFacts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/SharedDefault.h"

namespace zr::platform {

namespace {

// The static is built on the first call, so other statics may use it during their own
// initialisation, and concurrent first calls build it once.
SharedDefault<NetworkFacts>& sharedFacts() {
    static SharedDefault<NetworkFacts> facts;
    return facts;
}

Error systemError(int code, const std::string& what) {
    return Error::withDescription(kNetworkFactsErrorDomain, code, what + ": " + std::strerror(code));
}

/// A table of the calling thread's network namespace: /proc/net is the process's first
/// thread's view, /proc/thread-self/net this thread's.
Result<std::string> readNetTable(const char* name) {
    for (const std::string dir : {"/proc/thread-self/net/", "/proc/net/"}) {
        std::ifstream in(dir + name);
        // The second directory is tried only when the table does not open in the first.
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) break;
        return text.str();
    }
    // EIO stands in when errno is 0, so the error never carries the code for success.
    return systemError(errno ? errno : EIO, std::string("Reading the table ") + name);
}

// The views point into the caller's text and are valid only as long as it is. A run of blanks
// separates once, and blanks at either end add no empty field.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Skips the first line, which holds the column titles. A final newline adds no further line; an
// empty line in between gives an empty vector, which the parsers' size checks drop.
template <class Each>
void forEachLine(std::string_view text, Each each) {
    bool header = true;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (header) {
            header = false;
            continue;
        }
        each(fields(line));
    }
}

/// An unsigned hexadecimal field ("0003", "0x2"); empty when it is not one whole.
std::optional<unsigned long> hexField(std::string_view field) {
    std::string s(field);
    // Eighteen characters are "0x" and the 16 digits of a 64-bit value.
    if (s.empty() || s.size() > 18) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(s.c_str(), &end, 16);
    // strtoul accepts a sign and stops silently at the first character it cannot use, so both are
    // checked here: "12g" stops one short and is refused, and "-1" would otherwise wrap to the
    // largest value.
    if (errno || end != s.c_str() + s.size() || s[0] == '-' || s[0] == '+') return std::nullopt;
    return v;
}

// At most two digits a group keep each value within a byte: "0:1a:ff" gives 0, 26, 255. An empty
// group, a colon at the end or an empty text gives nothing; the number of groups is not limited.
std::optional<std::vector<std::uint8_t>> parseHardwareAddress(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    while (!text.empty()) {
        std::size_t colon = text.find(':');
        std::string_view pair = text.substr(0, colon);
        if (pair.empty() || pair.size() > 2) return std::nullopt;
        auto v = hexField(pair);
        if (!v || pair.find_first_of("xX") != std::string_view::npos) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*v));
        if (colon == std::string_view::npos) break;
        text = text.substr(colon + 1);
        if (text.empty()) return std::nullopt;
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

}  // namespace

std::shared_ptr<NetworkFacts> NetworkFacts::shared() {
    return sharedFacts().get([] { return std::make_shared<SystemNetworkFacts>(); });
}

void NetworkFacts::setShared(std::shared_ptr<NetworkFacts> facts) { sharedFacts().set(std::move(facts)); }

Result<std::vector<InterfaceAddress>> SystemNetworkFacts::interfaces() const {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return systemError(errno, "Listing the network interfaces");
    std::vector<InterfaceAddress> out;
    // The list has an entry per address, so one name can come up several times. Entries without an
    // address are kept too, with name and flags, so callers must check the address before using
    // it.
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        InterfaceAddress item;
        item.name = entry->ifa_name ? entry->ifa_name : "";
        item.flags = entry->ifa_flags;
        if (entry->ifa_addr) {
            item.family = entry->ifa_addr->sa_family;
            if (item.family == AF_INET) {
                item.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
                // ifa_broadaddr shares its place with the point-to-point peer address.
                if ((entry->ifa_flags & IFF_BROADCAST) && entry->ifa_broadaddr &&
                    entry->ifa_broadaddr->sa_family == AF_INET)
                    item.broadcast = reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr;
            }
        }
        out.push_back(std::move(item));
    }
    freeifaddrs(list);
    return out;
}

Result<std::vector<Ipv4Route>> SystemNetworkFacts::routes() const {
    auto text = readNetTable("route");
    if (!text) return text.error();
    return parseProcNetRoute(*text);
}

Result<std::vector<NeighbourEntry>> SystemNetworkFacts::neighbours() const {
    auto text = readNetTable("arp");
    if (!text) return text.error();
    return parseProcNetArp(*text);
}

std::vector<Ipv4Route> parseProcNetRoute(std::string_view text) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT; the addresses are
    // the kernel's 32-bit values in network byte order printed as host integers.
    std::vector<Ipv4Route> out;
    forEachLine(text, [&](const std::vector<std::string_view>& f) {
        // The mask is the eighth column, so a shorter row cannot be used.
        if (f.size() < 8) return;
        auto destination = hexField(f[1]), gateway = hexField(f[2]), flags = hexField(f[3]), mask = hexField(f[7]);
        if (!destination || !gateway || !flags || !mask || *destination > 0xffffffffUL || *gateway > 0xffffffffUL ||
            *mask > 0xffffffffUL)
            return;
        Ipv4Route route;
        route.interfaceName = std::string(f[0]);
        // No byte swap is wanted: storing the printed integer restores the kernel's bytes. On a
        // little-endian host "0100A8C0" is stored as C0 A8 00 01, which is 192.168.0.1.
        route.destination.s_addr = static_cast<in_addr_t>(*destination);
        route.gateway.s_addr = static_cast<in_addr_t>(*gateway);
        route.mask.s_addr = static_cast<in_addr_t>(*mask);
        route.flags = static_cast<unsigned>(*flags);
        out.push_back(std::move(route));
    });
    return out;
}

std::vector<NeighbourEntry> parseProcNetArp(std::string_view text) {
    // IP address, HW type, Flags, HW address, Mask, Device.
    std::vector<NeighbourEntry> out;
    forEachLine(text, [&](const std::vector<std::string_view>& f) {
        if (f.size() < 6) return;
        auto address = parseDottedQuad(f[0]);
        auto flags = hexField(f[2]);
        if (!address || !flags) return;
        NeighbourEntry entry;
        entry.address = *address;
        entry.interfaceName = std::string(f[5]);
        // Without ATF_COM the entry is still being resolved (or failed): the all-zero
        // address the table shows is no hardware address.
        if (*flags & ATF_COM) {
            // A row marked complete whose hardware address does not parse is dropped; an
            // unresolved one is kept with that field left unset.
            auto hardware = parseHardwareAddress(f[3]);
            if (!hardware) return;
            entry.hardwareAddress = std::move(*hardware);
        }
        out.push_back(std::move(entry));
    });
    return out;
}

std::string dottedQuad(in_addr address) {
    // s_addr is in network order, so its bytes in memory run from the first number to the last on
    // any host.
    const auto* b = reinterpret_cast<const std::uint8_t*>(&address.s_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

std::optional<in_addr> parseDottedQuad(std::string_view text) {
    if (text.empty() || text.size() > 15) return std::nullopt;
    std::string s(text);
    in_addr address{};
    if (inet_pton(AF_INET, s.c_str(), &address) != 1) return std::nullopt;
    return address;
}

std::string hardwareAddressText(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    // Room for a colon, two digits and the terminating zero. The first byte has no colon, and a
    // count of 0 gives an empty string.
    char pair[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, i ? ":%02x" : "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

}  // namespace zr::platform
