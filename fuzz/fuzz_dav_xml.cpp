// The WebDAV request-body parsers (PROPFIND and LOCK) on arbitrary bytes.
#include <cstdint>

#include "webserver/DAVResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zr::Data body(data, data + size);
    (void)zr::parseDAVPropfindBody(body);
    (void)zr::parseDAVLockBody(body);
    return 0;
}
