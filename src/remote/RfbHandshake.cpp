#include "remote/RfbHandshake.h"

#include <algorithm>

#include "remote/RfbMessages.h"

namespace zr::rfb {

std::string clientVersionFor(const std::string& serverVersion) {
    if (serverVersion == "RFB 003.003\n" || serverVersion == "RFB 003.005\n") return "RFB 003.003\n";
    if (serverVersion == "RFB 003.006\n") return "RFB 003.006\n";
    if (serverVersion == "RFB 003.007\n") return "RFB 003.007\n";
    return "RFB 003.008\n";
}

std::uint8_t chooseSecurityType(const std::uint8_t* types, std::size_t count, const Credentials& credentials,
                                bool* isZorvoVNC, bool* isMac) {
    const bool user = credentials.username.has_value();
    const bool pass = credentials.password.has_value();
    std::uint8_t chosen = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t t = types[i];
        if (user && pass) {
            if (t == kSecurityAppleRemoteDesktop) return t;
        } else if (user) {
            if (t == kSecurityNone) chosen = t;
        } else {
            if (t == kSecurityZorvoVNC || t == kSecurityZorvoVNCMac) {
                *isZorvoVNC = true;
                if (t == kSecurityZorvoVNCMac) *isMac = true;
                return t;
            }
            if (t == kSecurityVncAuth) return t;
            if (!pass && t == kSecurityAppleRemoteDesktop) return t;
            if (!pass && t == kSecurityNone) chosen = t;
        }
    }
    return chosen;
}

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool isSupportedType(std::uint8_t t) {
    return t == kSecurityNone || t == kSecurityVncAuth || t == kSecurityAppleRemoteDesktop || t == kSecurityZorvoVNC ||
           t == kSecurityZorvoVNCMac;
}

/// Reads the desktop name: keeps the first bytes, discards the rest in chunks.
bool readDesktopName(RfbStream& stream, std::uint32_t length, std::string* name) {
    if (length > kMaxDesktopNameLength) return false;
    std::uint8_t chunk[1024];
    while (length > 0) {
        const std::size_t n = std::min<std::size_t>(length, sizeof chunk);
        if (!stream.recvExact(chunk, n)) return false;
        if (name->size() < kMaxKeptNameLength) {
            name->append(reinterpret_cast<const char*>(chunk), std::min(n, kMaxKeptNameLength - name->size()));
        }
        length -= static_cast<std::uint32_t>(n);
    }
    return true;
}

}  // namespace

HandshakeOutcome doHandshake(RfbStream& stream, const std::string& serverVersion, const Credentials& credentials,
                             const std::string& password) {
    HandshakeOutcome out;
    out.isMac = serverVersion == "RFB 003.889\n";
    out.clientVersion = clientVersionFor(serverVersion);
    auto fail = [&out](int result = kHandshakeFailure) {
        out.result = result;
        return out;
    };
    if (!stream.sendAll(reinterpret_cast<const std::uint8_t*>(out.clientVersion.data()), out.clientVersion.size())) {
        return fail();
    }
    const bool oldProtocol = out.clientVersion == "RFB 003.003\n" || out.clientVersion == "RFB 003.006\n";
    const bool version38 = out.clientVersion == "RFB 003.008\n";

    // Security type.
    std::uint8_t type = 0;
    if (oldProtocol) {
        std::uint8_t word[4];
        if (!stream.recvExact(word, sizeof word)) return fail();
        // The server decides; a type that does not fit in the last byte is none we know.
        type = (word[0] | word[1] | word[2]) ? 0 : word[3];
    } else {
        std::uint8_t count = 0;
        if (!stream.recvExact(&count, 1)) return fail();
        std::uint8_t list[255];
        if (count > 0 && !stream.recvExact(list, count)) return fail();
        type = chooseSecurityType(list, count, credentials, &out.isZorvoVNC, &out.isMac);
        if (!stream.sendAll(&type, 1)) return fail();
    }
    out.securityType = type;
    if (!isSupportedType(type)) return fail();

    // Authentication.
    auto handler = makeSecurityHandler(type, credentials, password);
    if (!handler) return fail();
    if (type == kSecurityNone && !version38) {
        // Nothing to exchange and no SecurityResult before 3.8.
    } else {
        const int auth = handler->authenticate(stream, version38);
        if (auth != kHandshakeSuccess) return fail(auth);
    }

    // Initialisation.
    const std::uint8_t shared = 1;
    if (!stream.sendAll(&shared, 1)) return fail();
    std::uint8_t init[24];
    if (!stream.recvExact(init, sizeof init)) return fail();
    out.width = static_cast<std::uint16_t>(init[0] << 8 | init[1]);
    out.height = static_cast<std::uint16_t>(init[2] << 8 | init[3]);
    out.bitsPerPixel = init[4];
    if (!readDesktopName(stream, be32(init + 20), &out.desktopName)) return fail();
    if (out.isZorvoVNC) {
        const auto m = setEncodingsDesktopSize();
        if (!stream.sendAll(m.data(), 4) || !stream.sendAll(m.data() + 4, 4)) return fail();
    }
    out.result = kHandshakeSuccess;
    return out;
}

}  // namespace zr::rfb
