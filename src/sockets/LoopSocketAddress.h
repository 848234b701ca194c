// Socket-address helpers shared by LoopSocket and LoopUdpSocket.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace zr {

/// Addresses to bind or send to for `host`: empty host = the wildcard addresses (only when
/// `passive`), "localhost"/"loopback" = 127.0.0.1 and ::1, else the first IPv4 and first IPv6
/// result of getaddrinfo. Returns 0 or the resolver's error code.
int loopSocketResolve(const std::string& host, std::uint16_t port, int sockType, bool passive,
                      std::optional<sockaddr_storage>& a4, std::optional<sockaddr_storage>& a6);
inline int loopSocketBindAddresses(const std::string& host, std::uint16_t port, int sockType,
                                   std::optional<sockaddr_storage>& a4, std::optional<sockaddr_storage>& a6) {
    return loopSocketResolve(host, port, sockType, true, a4, a6);
}
/// The family of a sockaddr held in bytes (AF_UNSPEC when too short).
int loopSocketAddressFamily(const platform::Data& address);
/// Numeric host text (nullopt on failure or another family) and port in host order.
std::optional<std::string> loopSocketHostFromAddress(const platform::Data& address);
std::uint16_t loopSocketPortFromAddress(const platform::Data& address);
platform::Data loopSocketAddressData(const sockaddr_storage& ss);

}  // namespace zr
