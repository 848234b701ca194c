/*
 * Gathers the IPv4 addresses of the network interfaces into a dictionary keyed by interface name
 * and hands it to notification observers. The reading and filtering stand apart from the posting,
 * so they work on whatever facts are passed in.
 */
#include "platform/LocalhostAddresses.h"

#include <sys/socket.h>

#include <cstdio>

#include "platform/NotificationCenter.h"

namespace zr::platform {

Value localhostAddresses::addresses(const NetworkFacts& facts) {
    auto dictionary = std::make_shared<MapDictionary>();
    auto interfaces = facts.interfaces();
    // A failed read leaves the dictionary empty, and list still posts it.
    if (interfaces)
        for (const InterfaceAddress& entry : *interfaces)
            if (entry.family == AF_INET && entry.address)
                dictionary->setObjectForKey(dottedQuad(*entry.address), entry.name);
    return Value(dictionary);
}

void localhostAddresses::list() {
    Value addresses = localhostAddresses::addresses(*NetworkFacts::shared());
    std::fprintf(stderr, "IP addresses: %s\n", addresses.description().c_str());
    NotificationCenter::defaultCenter().postNotificationName(kLocalhostAdressesResolvedNotification, addresses);
}

}  // namespace zr::platform
