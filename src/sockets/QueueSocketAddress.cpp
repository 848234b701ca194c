// QueueSocket: state and address queries, socket-address conversions, the interface parser.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sockets/QueueSocket.h"
#include "sockets/QueueSocketFlags.h"

namespace zr {

using namespace queue_socket_flags;

namespace {

// Copies n bytes out of a plain structure, so the result does not depend on the lifetime of the
// local variable or list entry it was built from.
Data bytesOf(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return Data(b, b + n);
}

// Each reader asks for room for any address and answers only when the socket's address is of
// the family asked for: a structure of one family filled from a socket of the other is cut
// short (an IPv6 peer read as IPv4 shows its flow information as "0.0.0.0").
template <class Address>
bool nameOf(int fd, Address* out, int family, bool peer) {
    // sockaddr_storage can hold either family, so the kernel never has to cut the address short
    // before the family check below has seen it.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    // The order matters: ss carries a usable family only once the call has succeeded. On false,
    // *out is left as the caller set it, so callers must test the result before using the
    // structure.
    if (rc != 0 || ss.ss_family != family || len < sizeof *out) return false;
    std::memcpy(out, &ss, sizeof *out);
    return true;
}
// These four fix the family and the end of the connection to ask about. The peer readers also fail
// on a socket that has no peer yet, which the callers turn into nullopt or port 0.
bool peer4(int fd, sockaddr_in* sa) { return nameOf(fd, sa, AF_INET, true); }
bool peer6(int fd, sockaddr_in6* sa) { return nameOf(fd, sa, AF_INET6, true); }
bool local4(int fd, sockaddr_in* sa) { return nameOf(fd, sa, AF_INET, false); }
bool local6(int fd, sockaddr_in6* sa) { return nameOf(fd, sa, AF_INET6, false); }

// BSD family codes of a stored address.
constexpr std::uint8_t kBsdInet = 2;
// Linux numbers AF_INET6 as 10, so this code has to be translated. AF_INET is 2 in both systems,
// and there only the position of the family byte differs.
constexpr std::uint8_t kBsdInet6 = 30;

}  // namespace

// ---------------------------------------------------------------------------------------
// Queries

bool QueueSocket::isDisconnected() const {
    // Tests the started flag, not the connected one. A socket that is started but not yet
    // connected therefore answers false both here and in isConnected.
    return onQueue([this] { return (flags_ & kFlagStarted) == 0; });
}
bool QueueSocket::isConnected() const {
    return onQueue([this] { return (flags_ & kFlagConnected) != 0; });
}
std::optional<std::string> QueueSocket::connectedHost() const {
    return onQueue([this]() -> std::optional<std::string> {
        // The IPv4 descriptor takes precedence. If it is open but its peer cannot be read, the
        // answer is nullopt and the IPv6 descriptor is not tried.
        if (socket4FD_ != -1) return connectedHostFromSocket4(socket4FD_);
        if (socket6FD_ != -1) return connectedHostFromSocket6(socket6FD_);
        return std::nullopt;
    });
}
std::uint16_t QueueSocket::connectedPort() const {
    return onQueue([this]() -> std::uint16_t {
        if (socket4FD_ != -1) return connectedPortFromSocket4(socket4FD_);
        if (socket6FD_ != -1) return connectedPortFromSocket6(socket6FD_);
        // Port 0 means "no answer", whether no descriptor is open or the lookup failed.
        return 0;
    });
}
std::optional<std::string> QueueSocket::localHost() const {
    return onQueue([this]() -> std::optional<std::string> {
        if (socket4FD_ != -1) return localHostFromSocket4(socket4FD_);
        if (socket6FD_ != -1) return localHostFromSocket6(socket6FD_);
        return std::nullopt;
    });
}
std::uint16_t QueueSocket::localPort() const {
    return onQueue([this]() -> std::uint16_t {
        if (socket4FD_ != -1) return localPortFromSocket4(socket4FD_);
        if (socket6FD_ != -1) return localPortFromSocket6(socket6FD_);
        return 0;
    });
}
std::optional<Data> QueueSocket::connectedAddress() const {
    return onQueue([this] {
        std::optional<Data> result;
        sockaddr_in s4{};
        sockaddr_in6 s6{};
        // Both families are tried and the later assignment wins: with both descriptors open and
        // readable, the result is the IPv6 address. This differs from connectedHost, which prefers
        // IPv4. The bytes are the native structure, with its port still in network order.
        if (socket4FD_ != -1 && peer4(socket4FD_, &s4)) result = bytesOf(&s4, sizeof s4);
        if (socket6FD_ != -1 && peer6(socket6FD_, &s6)) result = bytesOf(&s6, sizeof s6);
        return result;
    });
}
std::optional<Data> QueueSocket::localAddress() const {
    return onQueue([this] {
        std::optional<Data> result;
        sockaddr_in s4{};
        sockaddr_in6 s6{};
        // Same precedence as connectedAddress: a readable IPv6 address replaces the IPv4 one.
        if (socket4FD_ != -1 && local4(socket4FD_, &s4)) result = bytesOf(&s4, sizeof s4);
        if (socket6FD_ != -1 && local6(socket6FD_, &s6)) result = bytesOf(&s6, sizeof s6);
        return result;
    });
}
bool QueueSocket::isIPv4() const {
    // Depends only on the IPv4 descriptor, independently of isIPv6, so the two are not opposites:
    // with no descriptor open both are false.
    return onQueue([this] { return socket4FD_ != -1; });
}
bool QueueSocket::isIPv6() const {
    return onQueue([this] { return socket6FD_ != -1; });
}
bool QueueSocket::isSecure() const {
    return onQueue([this] { return (flags_ & kFlagSecure) != 0; });
}

// The queries with a 4 or 6 suffix read the descriptor directly instead of through onQueue, so the
// caller must already be running where the descriptor cannot change under it.
std::optional<std::string> QueueSocket::connectedHost4() const {
    return socket4FD_ == -1 ? std::nullopt : connectedHostFromSocket4(socket4FD_);
}
std::optional<std::string> QueueSocket::connectedHost6() const {
    return socket6FD_ == -1 ? std::nullopt : connectedHostFromSocket6(socket6FD_);
}
std::uint16_t QueueSocket::connectedPort4() const {
    return socket4FD_ == -1 ? 0 : connectedPortFromSocket4(socket4FD_);
}
std::uint16_t QueueSocket::connectedPort6() const {
    return socket6FD_ == -1 ? 0 : connectedPortFromSocket6(socket6FD_);
}
std::optional<std::string> QueueSocket::localHost4() const {
    return socket4FD_ == -1 ? std::nullopt : localHostFromSocket4(socket4FD_);
}
std::optional<std::string> QueueSocket::localHost6() const {
    return socket6FD_ == -1 ? std::nullopt : localHostFromSocket6(socket6FD_);
}
std::uint16_t QueueSocket::localPort4() const { return socket4FD_ == -1 ? 0 : localPortFromSocket4(socket4FD_); }
std::uint16_t QueueSocket::localPort6() const { return socket6FD_ == -1 ? 0 : localPortFromSocket6(socket6FD_); }

std::optional<std::string> QueueSocket::connectedHostFromSocket4(int fd) {
    sockaddr_in sa{};
    if (!peer4(fd, &sa)) return std::nullopt;
    return hostFromAddress4(sa);
}
std::optional<std::string> QueueSocket::connectedHostFromSocket6(int fd) {
    sockaddr_in6 sa{};
    if (!peer6(fd, &sa)) return std::nullopt;
    // An IPv4-mapped peer keeps its IPv6 text form here; only peerHostFromSocket and
    // peerHostFromAddress reduce it to the plain IPv4 form.
    return hostFromAddress6(sa);
}
namespace {

// An IPv6 peer's host; an IPv4 peer reaching a dual-stack socket is the same host as over IPv4.
std::string peerHost6(const sockaddr_in6& s6) {
    if (IN6_IS_ADDR_V4MAPPED(&s6.sin6_addr)) {
        sockaddr_in mapped{};
        mapped.sin_family = AF_INET;
        // A mapped address holds its IPv4 part in bytes 12 to 15 of 16. Both sides are in network
        // order, so the four bytes are copied without swapping.
        std::memcpy(&mapped.sin_addr, s6.sin6_addr.s6_addr + 12, sizeof mapped.sin_addr);
        return QueueSocket::hostFromAddress4(mapped);
    }
    return QueueSocket::hostFromAddress6(s6);
}

}  // namespace

std::optional<std::string> QueueSocket::peerHostFromSocket(int fd) {
    sockaddr_in s4{};
    // The descriptor's family is not known here, so IPv4 is tried first and IPv6 second. At most
    // one can succeed, because nameOf compares the family; a socket of another family, or one
    // without a peer, gives nullopt.
    if (peer4(fd, &s4)) return hostFromAddress4(s4);
    sockaddr_in6 s6{};
    if (!peer6(fd, &s6)) return std::nullopt;
    return peerHost6(s6);
}

std::optional<std::string> QueueSocket::peerHostFromAddress(const Data& address) {
    // Normalizing first means the family test below sees the native layout even for a stored BSD
    // address. It also demands exact sizes, so an address with trailing bytes gives nullopt here
    // although hostFromAddress would accept it.
    const auto normal = normalizedAddress(address);
    if (!normal) return std::nullopt;
    if (normal->size() == sizeof(sockaddr_in6)) {
        sockaddr_in6 s6{};
        std::memcpy(&s6, normal->data(), sizeof s6);
        if (s6.sin6_family == AF_INET6) return peerHost6(s6);
    }
    return hostFromAddress(*normal);
}
std::uint16_t QueueSocket::connectedPortFromSocket4(int fd) {
    sockaddr_in sa{};
    return peer4(fd, &sa) ? portFromAddress4(sa) : 0;
}
std::uint16_t QueueSocket::connectedPortFromSocket6(int fd) {
    sockaddr_in6 sa{};
    return peer6(fd, &sa) ? portFromAddress6(sa) : 0;
}
std::optional<std::string> QueueSocket::localHostFromSocket4(int fd) {
    sockaddr_in sa{};
    if (!local4(fd, &sa)) return std::nullopt;
    return hostFromAddress4(sa);
}
std::optional<std::string> QueueSocket::localHostFromSocket6(int fd) {
    sockaddr_in6 sa{};
    if (!local6(fd, &sa)) return std::nullopt;
    return hostFromAddress6(sa);
}
std::uint16_t QueueSocket::localPortFromSocket4(int fd) {
    sockaddr_in sa{};
    return local4(fd, &sa) ? portFromAddress4(sa) : 0;
}
std::uint16_t QueueSocket::localPortFromSocket6(int fd) {
    sockaddr_in6 sa{};
    return local6(fd, &sa) ? portFromAddress6(sa) : 0;
}

// ---------------------------------------------------------------------------------------
// Conversions

std::string QueueSocket::hostFromAddress4(const sockaddr_in& address) {
    char buf[INET_ADDRSTRLEN];
    // The buffer size includes the terminating null. A failed conversion becomes an empty string,
    // not nullopt.
    if (!::inet_ntop(AF_INET, &address.sin_addr, buf, sizeof buf)) return "";
    return buf;
}
std::string QueueSocket::hostFromAddress6(const sockaddr_in6& address) {
    char buf[INET6_ADDRSTRLEN];
    // Only the 16 address bytes are passed, so the text of a link-local address does not carry its
    // scope id.
    if (!::inet_ntop(AF_INET6, &address.sin6_addr, buf, sizeof buf)) return "";
    return buf;
}
// Ports are stored big-endian: port 80 is the bytes 0x00 0x50, and ntohs turns them back into 80
// on any host.
std::uint16_t QueueSocket::portFromAddress4(const sockaddr_in& address) { return ntohs(address.sin_port); }
std::uint16_t QueueSocket::portFromAddress6(const sockaddr_in6& address) { return ntohs(address.sin6_port); }

std::optional<Data> QueueSocket::normalizedAddress(const Data& address) {
    // This check must come first: it covers the two-byte family read and the access to address[1]
    // below.
    if (address.size() < sizeof(sockaddr_in)) return std::nullopt;
    sa_family_t family;
    // Copied rather than cast, since the byte buffer promises no alignment. On a little-endian
    // host a BSD IPv4 address starting with the bytes 16, 2 reads as 0x0210, or 528, which matches
    // neither native family and falls through to the BSD checks.
    std::memcpy(&family, address.data(), sizeof family);
    if (family == AF_INET && address.size() == sizeof(sockaddr_in)) return address;
    if (family == AF_INET6 && address.size() == sizeof(sockaddr_in6)) return address;
    // BSD layout: length byte, family byte, then the same fields as Linux.
    const std::uint8_t bsdFamily = address[1];
    // The length byte, the family byte and the real size must all agree, which keeps arbitrary
    // bytes from passing as an address.
    if (bsdFamily == kBsdInet && address[0] == sizeof(sockaddr_in) && address.size() == sizeof(sockaddr_in)) {
        Data out = address;
        const sa_family_t f = AF_INET;
        // The native family field is two bytes wide and covers exactly the BSD length and family
        // bytes. The port starts at offset 2 in both layouts, so nothing else moves.
        std::memcpy(out.data(), &f, sizeof f);
        return out;
    }
    if (bsdFamily == kBsdInet6 && address[0] == sizeof(sockaddr_in6) && address.size() == sizeof(sockaddr_in6)) {
        Data out = address;
        const sa_family_t f = AF_INET6;
        std::memcpy(out.data(), &f, sizeof f);
        return out;
    }
    return std::nullopt;
}

// Either output may be null when the caller does not need it, and neither is written when the
// result is false. Unlike normalizedAddress, this ignores the BSD length byte.
bool QueueSocket::getHostPortFromAddress(std::string* host, std::uint16_t* port, const Data& raw) {
    if (raw.size() < sizeof(sockaddr_in)) return false;
    // Addresses longer than their structure are accepted (only their leading bytes count).
    Data address = raw;
    sa_family_t family;
    std::memcpy(&family, raw.data(), sizeof family);
    if (family != AF_INET && family != AF_INET6) {
        if (raw[1] == kBsdInet && raw.size() >= sizeof(sockaddr_in))
            family = AF_INET;
        else if (raw[1] == kBsdInet6 && raw.size() >= sizeof(sockaddr_in6))
            family = AF_INET6;
        else
            return false;
        // Patches the private copy, so the structures copied out below carry a native family while
        // the caller's bytes stay unchanged.
        std::memcpy(address.data(), &family, sizeof family);
    }
    if (family == AF_INET) {
        sockaddr_in sa{};
        std::memcpy(&sa, address.data(), sizeof sa);
        if (host) *host = hostFromAddress4(sa);
        if (port) *port = portFromAddress4(sa);
        return true;
    }
    // A native IPv6 family has so far only been checked against the smaller IPv4 size. An input of
    // 16 to 27 bytes must stop here, before 28 bytes are copied.
    if (address.size() < sizeof(sockaddr_in6)) return false;
    sockaddr_in6 sa{};
    std::memcpy(&sa, address.data(), sizeof sa);
    if (host) *host = hostFromAddress6(sa);
    if (port) *port = portFromAddress6(sa);
    return true;
}

std::optional<std::string> QueueSocket::hostFromAddress(const Data& address) {
    std::string host;
    if (!getHostPortFromAddress(&host, nullptr, address)) return std::nullopt;
    return host;
}

std::uint16_t QueueSocket::portFromAddress(const Data& address) {
    std::uint16_t port = 0;
    // A result of 0 covers both an unreadable address and one whose port really is 0.
    return getHostPortFromAddress(nullptr, &port, address) ? port : 0;
}

// ---------------------------------------------------------------------------------------
// Interface parser

void QueueSocket::getInterfaceAddress4Address6FromDescriptionPort(std::optional<Data>* address4,
                                                                  std::optional<Data>* address6,
                                                                  const std::optional<std::string>& description,
                                                                  std::uint16_t port) {
    // These stay empty until an address is found, and an empty one is how the caller learns that
    // the family has no match.
    std::optional<Data> a4, a6;
    std::optional<std::string> interface;
    std::vector<std::string> pieces;
    if (description) {
        std::size_t start = 0;
        for (;;) {
            // Splits at every colon: "eth0:8080" gives "eth0" and "8080". An empty description
            // still yields one empty piece.
            const std::size_t colon = description->find(':', start);
            pieces.push_back(
                description->substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    // No description, an empty one and ":8080" all leave the interface unset, which selects the
    // wildcard addresses below.
    if (!pieces.empty() && !pieces[0].empty()) interface = pieces[0];
    // A nonzero port argument wins over the one in the text: "eth0:8080" gives 8080 with port 0,
    // but 9000 when 9000 is passed.
    if (pieces.size() >= 2 && port == 0) {
        const long value = std::strtol(pieces[1].c_str(), nullptr, 10);
        // Checked before narrowing to 16 bits: 70000 becomes 0 instead of wrapping to 4464. Text
        // without leading digits also ends as 0.
        port = value >= 1 && value <= 65535 ? static_cast<std::uint16_t>(value) : 0;
    }

    // Takes the address in host order, as INADDR_ANY and INADDR_LOOPBACK are defined, and swaps it
    // here. Both lambdas capture port by reference, so they use the value settled above.
    auto make4 = [&](in_addr_t address) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(address);
        return bytesOf(&sa, sizeof sa);
    };
    auto make6 = [&](const in6_addr& address) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(port);
        // An in6_addr is already a byte array in network order, so unlike the IPv4 case it is
        // copied as it is.
        sa.sin6_addr = address;
        return bytesOf(&sa, sizeof sa);
    };

    if (!interface) {
        a4 = make4(INADDR_ANY);
        a6 = make6(in6addr_any);
    } else if (*interface == "localhost" || *interface == "loopback") {
        a4 = make4(INADDR_LOOPBACK);
        a6 = make6(in6addr_loopback);
    } else {
        ifaddrs* list = nullptr;
        // If the list cannot be read, both results stay empty, just as when no interface matches.
        if (::getifaddrs(&list) == 0) {
            for (ifaddrs* e = list; e; e = e->ifa_next) {
                // getifaddrs may list an interface entry without an address, so this must be
                // tested before the family is read.
                if (!e->ifa_addr) continue;
                // The list has a separate entry for each address of an interface. Testing !a4
                // keeps the first match, and the loop goes on so that a later entry can still
                // supply the IPv6 address.
                if (!a4 && e->ifa_addr->sa_family == AF_INET) {
                    sockaddr_in sa;
                    std::memcpy(&sa, e->ifa_addr, sizeof sa);
                    char text[INET_ADDRSTRLEN];
                    const bool textOk = ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text) != nullptr;
                    // A name can fill both results, while a numeric IPv4 address matches only the
                    // entry that holds it.
                    if (*interface == e->ifa_name || (textOk && *interface == text)) {
                        sa.sin_port = htons(port);
                        // The bytes are copied because the list they come from is freed after the
                        // loop.
                        a4 = bytesOf(&sa, sizeof sa);
                    }
                } else if (!a6 && e->ifa_addr->sa_family == AF_INET6) {
                    sockaddr_in6 sa;
                    std::memcpy(&sa, e->ifa_addr, sizeof sa);
                    char text[INET6_ADDRSTRLEN];
                    const bool textOk = ::inet_ntop(AF_INET6, &sa.sin6_addr, text, sizeof text) != nullptr;
                    if (*interface == e->ifa_name || (textOk && *interface == text)) {
                        // Only the port is replaced. The rest of the entry is kept, including the
                        // scope id that a link-local address needs for binding.
                        sa.sin6_port = htons(port);
                        a6 = bytesOf(&sa, sizeof sa);
                    }
                }
            }
            ::freeifaddrs(list);
        }
    }
    // A non-null output is always overwritten, so a value left from an earlier call is cleared
    // when this family has no match.
    if (address4) *address4 = std::move(a4);
    if (address6) *address6 = std::move(a6);
}

}  // namespace zr
