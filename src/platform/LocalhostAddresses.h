// localhostAddresses: the device's IPv4 interface addresses, published by notification for
// the screens that show where this device can be reached.
#pragma once

#include <memory>

#include "platform/NetworkFacts.h"
#include "platform/NotificationNames.h"
#include "platform/Value.h"

namespace zr::platform {

class localhostAddresses {
public:
    /// +list: logs "IP addresses: %@" and posts kLocalhostAdressesResolvedNotification, the
    /// address dictionary as object, on the calling thread (the caller runs it on a background
    /// thread of its own). Reads NetworkFacts::shared().
    static void list();

    /// The dictionary `list` posts: interface name -> dotted IPv4 address, loopback
    /// included; IPv6 and entries without an address are left out, and a name listed twice
    /// keeps its last address. Empty when the interface list cannot be read.
    static Value addresses(const NetworkFacts& facts);
};

}  // namespace zr::platform
