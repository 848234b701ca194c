// A network described by the test instead of read from the machine.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/NetworkFacts.h"

namespace zr::test {

// Lets a test describe interfaces, routes and neighbours as lists and hands them out through the
// NetworkFacts interface. The add methods append in call order and return the object, so calls can
// be chained; neighbourList has no such method and is filled directly. Each query looks at its own
// fail flag first, then returns either the injected error or its list. Addresses are written as
// dotted text and kept in network byte order.
inline in_addr ipv4(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a;
}

class FakeNetworkFacts final : public platform::NetworkFacts {
public:
    std::vector<platform::InterfaceAddress> interfaceList;
    std::vector<platform::Ipv4Route> routeList;
    std::vector<platform::NeighbourEntry> neighbourList;
    // One flag per query, so routes can fail while interfaces still answer. A set flag wins over
    // the list but leaves its entries alone, so clearing it brings them back.
    bool failInterfaces = false, failRoutes = false, failNeighbours = false;

    /// An IPv4 entry; `broadcast` only for broadcast-capable interfaces.
    FakeNetworkFacts& addIpv4(const std::string& name, unsigned flags, const char* address,
                              const char* broadcast = nullptr) {
        platform::InterfaceAddress entry{name, flags, AF_INET, ipv4(address), std::nullopt};
        // Without the argument the field stays nullopt, which differs from a broadcast address of
        // 0.0.0.0.
        if (broadcast) entry.broadcast = ipv4(broadcast);
        interfaceList.push_back(entry);
        return *this;
    }
    FakeNetworkFacts& addOther(const std::string& name, unsigned flags, int family) {
        // Both address fields stay empty, so such an entry carries only its name, flags and
        // family.
        interfaceList.push_back(platform::InterfaceAddress{name, flags, family, std::nullopt, std::nullopt});
        return *this;
    }
    FakeNetworkFacts& addRoute(const std::string& name, const char* destination, const char* mask,
                               const char* gateway = "0.0.0.0") {
        unsigned flags = RTF_UP | (ipv4(gateway).s_addr ? RTF_GATEWAY : 0);
        routeList.push_back(platform::Ipv4Route{name, ipv4(destination), ipv4(gateway), ipv4(mask), flags});
        return *this;
    }

    platform::Result<std::vector<platform::InterfaceAddress>> interfaces() const override {
        if (failInterfaces) return failure();
        return interfaceList;
    }
    platform::Result<std::vector<platform::Ipv4Route>> routes() const override {
        if (failRoutes) return failure();
        return routeList;
    }
    platform::Result<std::vector<platform::NeighbourEntry>> neighbours() const override {
        if (failNeighbours) return failure();
        return neighbourList;
    }

private:
    static platform::Error failure() {
        // All three queries share this error, so its domain and code do not tell which of them
        // failed.
        return platform::Error::withDescription(platform::kNetworkFactsErrorDomain, 5, "injected fault");
    }
};

inline constexpr unsigned kUpBroadcast = IFF_UP | IFF_RUNNING | IFF_BROADCAST;
inline constexpr unsigned kLoopback = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;

}  // namespace zr::test
