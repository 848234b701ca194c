/*
 * Turns host names into IPv4 and IPv6 socket addresses, and reads family, numeric host and port
 * back out of address bytes. Addresses travel as raw bytes whose length must fit the family they
 * name: loopSocketAddressData picks that length, and the host and port readers ask
 * loopSocketAddressFamily before they interpret a field. Ports are in host order at this interface
 * and in network order inside the structures. No state is kept between calls.
 */
#include "sockets/LoopSocketAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace zr {

using platform::Data;

int loopSocketResolve(const std::string& host, std::uint16_t port, int sockType, bool passive,
                      std::optional<sockaddr_storage>& a4, std::optional<sockaddr_storage>& a6) {
    a4.reset();
    a6.reset();
    // Takes the address in host order, as INADDR_ANY and INADDR_LOOPBACK are defined, hence the
    // htonl.
    auto make4 = [&](in_addr_t addr) {
        sockaddr_storage ss{};
        auto* s = reinterpret_cast<sockaddr_in*>(&ss);
        s->sin_family = AF_INET;
        s->sin_port = htons(port);
        s->sin_addr.s_addr = htonl(addr);
        a4 = ss;
    };
    auto make6 = [&](const in6_addr& addr) {
        sockaddr_storage ss{};
        auto* s = reinterpret_cast<sockaddr_in6*>(&ss);
        s->sin6_family = AF_INET6;
        s->sin6_port = htons(port);
        s->sin6_addr = addr;
        a6 = ss;
    };
    if (host.empty()) {
        if (passive) {
            make4(INADDR_ANY);
            make6(in6addr_any);
        }
        // A non-passive empty host gives success with neither address set, so callers must test a4
        // and a6 and not just the return code.
        return 0;
    }
    if (host == "localhost" || host == "loopback") {
        make4(INADDR_LOOPBACK);
        make6(in6addr_loopback);
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = sockType;
    hints.ai_protocol = sockType == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP;
    if (passive) hints.ai_flags = AI_PASSIVE;
    char service[8];
    std::snprintf(service, sizeof service, "%hu", port);
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), service, &hints, &res);
    if (rc != 0) return rc;
    for (addrinfo* a = res; a; a = a->ai_next) {
        sockaddr_storage ss{};
        std::memcpy(&ss, a->ai_addr, std::min<std::size_t>(a->ai_addrlen, sizeof ss));
        // The resolver's order is kept: the first result of each family wins and later ones are
        // dropped.
        if (a->ai_family == AF_INET && !a4) a4 = ss;
        if (a->ai_family == AF_INET6 && !a6) a6 = ss;
    }
    freeaddrinfo(res);
    return 0;
}

int loopSocketAddressFamily(const Data& address) {
    if (address.size() < sizeof(sa_family_t)) return AF_UNSPEC;
    sa_family_t f;
    std::memcpy(&f, address.data(), sizeof f);
    // A known family with too few bytes counts as AF_UNSPEC, so a sockaddr_in6 cut to the size of
    // a sockaddr_in yields no host and port 0.
    if (f == AF_INET && address.size() >= sizeof(sockaddr_in)) return AF_INET;
    if (f == AF_INET6 && address.size() >= sizeof(sockaddr_in6)) return AF_INET6;
    return f == AF_INET || f == AF_INET6 ? AF_UNSPEC : f;
}

std::optional<std::string> loopSocketHostFromAddress(const Data& address) {
    sockaddr_storage ss{};
    std::memcpy(&ss, address.data(), std::min(address.size(), sizeof ss));
    char buf[INET6_ADDRSTRLEN];
    int fam = loopSocketAddressFamily(address);
    if (fam == AF_INET) {
        if (!inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, buf, sizeof buf)) return std::nullopt;
        return std::string(buf);
    }
    if (fam == AF_INET6) {
        if (!inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, buf, sizeof buf)) return std::nullopt;
        return std::string(buf);
    }
    return std::nullopt;
}

std::uint16_t loopSocketPortFromAddress(const Data& address) {
    sockaddr_storage ss{};
    std::memcpy(&ss, address.data(), std::min(address.size(), sizeof ss));
    int fam = loopSocketAddressFamily(address);
    if (fam == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (fam == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return 0;
}

Data loopSocketAddressData(const sockaddr_storage& ss) {
    // Families other than AF_INET get the sockaddr_in6 length.
    std::size_t len = ss.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    auto* p = reinterpret_cast<const std::uint8_t*>(&ss);
    return Data(p, p + len);
}

}  // namespace zr
