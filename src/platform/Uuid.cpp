#include "platform/Uuid.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Crypto.h"

namespace zr::platform {

std::string newUUIDString() {
    auto bytes = secureRandomBytes(16);
    if (!bytes) std::abort();  // the kernel's random source does not fail in practice
    Data& b = *bytes;
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

}  // namespace zr::platform
