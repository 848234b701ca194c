/*
 * Takes a connection from the server's version line to the point where normal messages can flow.
 * doHandshake answers the version, settles the security type, runs the matching handler and then
 * exchanges the initialisation messages. Each step must consume exactly its own bytes, because the
 * next one reads from where it stopped. Findings gather in one HandshakeOutcome, so a failed
 * handshake still reports what was learned before it broke off.
 */
#include "remote/RfbHandshake.h"

#include <algorithm>
#include <array>

#include "platform/ByteOrder.h"
#include "remote/RfbMessages.h"

namespace zr::rfb {

// The comparison covers the whole line with its newline. Version 3.5 is answered as 3.3, and a
// line not listed here, such as the Mac's 003.889, gets 3.8.
std::string clientVersionFor(const std::string& serverVersion) {
    if (serverVersion == "RFB 003.003\n" || serverVersion == "RFB 003.005\n") return "RFB 003.003\n";
    if (serverVersion == "RFB 003.006\n") return "RFB 003.006\n";
    if (serverVersion == "RFB 003.007\n") return "RFB 003.007\n";
    return "RFB 003.008\n";
}

// Types that are returned at once win by list order, while None is only remembered, so a later
// match can still replace it. Without credentials, the list None, VncAuth gives VncAuth. The flags
// are only ever set to true, so a Mac already recognised by its version line stays one.
std::uint8_t chooseSecurityType(std::span<const std::uint8_t> types, const Credentials& credentials, bool* isZorvoVNC,
                                bool* isMac) {
    // Presence counts, not content: an empty string is still a user name or password here.
    const bool user = credentials.username.has_value();
    const bool pass = credentials.password.has_value();
    std::uint8_t chosen = 0;
    for (const std::uint8_t t : types) {
        if (user && pass) {
            if (t == kSecurityAppleRemoteDesktop) return t;
        } else if (user) {
            if (t == kSecurityNone) chosen = t;
        } else {
            // Reached whenever the user name is absent. With a password alone, Apple Remote
            // Desktop and None are both passed over.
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

// Also turns away type 0, which stands for a list without an acceptable entry or a 32-bit type
// above 0xFF.
bool isSupportedType(std::uint8_t t) {
    return t == kSecurityNone || t == kSecurityVncAuth || t == kSecurityAppleRemoteDesktop || t == kSecurityZorvoVNC ||
           t == kSecurityZorvoVNCMac;
}

/// Reads the desktop name: keeps the first bytes, discards the rest in chunks.
bool readDesktopName(RfbStream& stream, std::uint32_t length, std::string* name) {
    if (length > kMaxDesktopNameLength) return false;
    std::array<std::uint8_t, 1024> chunk;
    while (length > 0) {
        // A name of 2500 bytes is read as 1024, 1024 and 452. The first chunk fills the kept part;
        // the others are read only so that the stream stands at the next server message.
        const std::size_t n = std::min<std::size_t>(length, chunk.size());
        if (!stream.recvExact(std::span(chunk).first(n))) return false;
        if (name->size() < kMaxKeptNameLength) {
            name->append(reinterpret_cast<const char*>(chunk.data()), std::min(n, kMaxKeptNameLength - name->size()));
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
    // Returns a copy of the outcome as filled so far. Without an argument the result is the
    // general Failure; authentication passes its own more precise result.
    auto fail = [&out](HandshakeResult result = HandshakeResult::Failure) {
        out.result = result;
        return out;
    };
    const std::span<const std::uint8_t> versionBytes(reinterpret_cast<const std::uint8_t*>(out.clientVersion.data()),
                                                     out.clientVersion.size());
    if (!stream.sendAll(versionBytes)) return fail();
    // Here 3.6 is handled like 3.3: the server dictates one type as a 32-bit word. Versions 3.7
    // and 3.8 offer a list to choose from.
    const bool oldProtocol = out.clientVersion == "RFB 003.003\n" || out.clientVersion == "RFB 003.006\n";
    const bool version38 = out.clientVersion == "RFB 003.008\n";

    // Security type.
    std::uint8_t type = 0;
    if (oldProtocol) {
        const auto word = stream.readU32();
        if (!word) return fail();
        // The server decides; a type that does not fit in the last byte is none we know.
        type = *word > 0xFF ? 0 : static_cast<std::uint8_t>(*word);
    } else {
        const auto count = stream.readU8();
        if (!count) return fail();
        // 255 is the largest count one byte can hold, so the list fits whatever the server
        // announces.
        std::array<std::uint8_t, 255> storage;
        const auto list = std::span(storage).first(*count);
        if (!stream.recvExact(list)) return fail();
        type = chooseSecurityType(list, credentials, &out.isZorvoVNC, &out.isMac);
        if (!stream.sendAll({&type, 1})) return fail();
    }
    out.securityType = type;
    if (!isSupportedType(type)) return fail();

    // Authentication.
    auto handler = makeSecurityHandler(type, credentials, password);
    if (!handler) return fail();
    if (type == kSecurityNone && !version38) {
        // Nothing to exchange and no SecurityResult before 3.8.
    } else {
        const HandshakeResult auth = handler->authenticate(stream, version38);
        if (auth != HandshakeResult::Success) return fail(auth);
    }

    // Initialisation.
    const std::uint8_t shared = 1;
    if (!stream.sendAll({&shared, 1})) return fail();
    // ServerInit holds the width in bytes 0-1, the height in 2-3, the pixel format in 4-19 and the
    // name length in 20-23. Of the pixel format only its first byte is kept.
    std::array<std::uint8_t, 24> init;
    if (!stream.recvExact(init)) return fail();
    out.width = platform::loadBigEndian16(&init[0]);
    out.height = platform::loadBigEndian16(&init[2]);
    out.bitsPerPixel = init[4];
    if (!readDesktopName(stream, platform::loadBigEndian32(&init[20]), &out.desktopName)) return fail();
    if (out.isZorvoVNC) {
        // Goes out as two sends, the 4-byte header and then the 4-byte encoding number; the second
        // is not tried when the first fails.
        const auto m = setEncodingsDesktopSize();
        if (!stream.sendAll(std::span(m).first(4)) || !stream.sendAll(std::span(m).subspan(4))) return fail();
    }
    out.result = HandshakeResult::Success;
    return out;
}

}  // namespace zr::rfb
