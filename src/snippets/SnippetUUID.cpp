/*
 * Makes random UUID strings and a printable form of the identity object.
 */
#include "snippets/SnippetUUID.h"

#include <cstdio>
#include <random>

#include "platform/Crypto.h"

namespace zr {

std::string SnippetUUID::createUUIDString() {
    unsigned char b[16];
    auto random = platform::secureRandomBytes(16);
    if (random && random->size() == 16) {
        for (int i = 0; i < 16; ++i) b[i] = (*random)[i];
    } else {
        // Used when the secure source gives nothing or the wrong length; each call supplies one
        // byte.
        std::random_device rd;
        for (auto& x : b) x = static_cast<unsigned char>(rd());
    }
    // Sets the version and variant bits and keeps the rest random: 0xAB becomes 0x4B here, and
    // 0xFF becomes 0xBF below.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    // 32 digits, 4 hyphens and the NUL.
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string SnippetUUID::description() const {
    char head[48];
    std::snprintf(head, sizeof head, "<SnippetUUID: %08X>: ",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
    return head + uuidString_;
}

}  // namespace zr
