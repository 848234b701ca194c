// VncConnection: Wake-on-LAN and the computers' MAC addresses.
#include "remote/VncConnection.h"
#include "remote/WakeOnLan.h"

namespace zr {

int VncConnection::hexDigitValue(char c) { return zr::hexDigitValue(c); }

void VncConnection::sendMagicPacket(const std::string& mac) {
    auto address = macAddressFromText(mac);
    if (!address) return;
    const MagicPacket packet = magicPacket(*address);
    auto destination = wakeOnLanDestination(*platform::NetworkFacts::shared(), wakeOnLanInterface());
    if (!destination) return;
    sendBroadcastDatagram(packet.data(), packet.size(), *destination);
}

std::optional<std::string> VncConnection::ip2mac(const std::optional<std::string>& ip) const {
    // A failed table read is no address (the process goes on).
    if (!ip || ip->empty()) return std::nullopt;
    return macAddressForIp(*platform::NetworkFacts::shared(), *ip);
}

void VncConnection::getMACAddresses() {
    // Also called when an entry is saved while no connection is open: without a host name
    // there is no record and no address to look up.
    const std::string host = hostName();
    if (host.empty()) return;
    auto environment = environment_.lock();
    auto records = environment ? environment->connectionRecords() : nullptr;
    if (!records) return;
    auto stored = records->getValueForKeyWithEntryId("mac", host);
    if (stored && !stored->empty()) return;  // looked up once per computer
    if (isZorvoServer()) {
        // The companion server reports the computer's own addresses.
        requestMACAddresses();
        return;
    }
    auto mac = ip2mac(ipAddress());
    if (mac) storeMacAddress(host, *mac);
}

void VncConnection::storeMacAddress(const std::string& host, const std::string& mac) {
    auto environment = environment_.lock();
    auto records = environment ? environment->connectionRecords() : nullptr;
    if (!records) return;
    const std::optional<std::string> user = username(), pass = password();
    records->rewriteEntryWithId(host, {"domain", "service", "port"}, [&](const ConnectionRecords::Record& current) {
        ConnectionRecords::Record record;
        auto put = [&record](const char* key, const std::string& value) {
            if (!value.empty()) record[key] = value;
        };
        auto field = [&current](const char* key) {
            auto it = current.find(key);
            return it == current.end() ? std::string() : it->second;
        };
        put("hostname", host);
        put("port", field("port"));
        put("username", user.value_or(std::string()));
        put("password", pass.value_or(std::string()));
        put("domain", field("domain"));
        put("service", field("service"));
        put("mac", mac);
        return record;
    });
}

}  // namespace zr
