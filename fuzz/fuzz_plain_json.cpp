// Feeds arbitrary bytes to the cloud client's JSON parser, and writes back
// whatever it accepts: the parse must never crash, and the writer must be
// able to write every value the parser produced, as text the parser reads
// back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/PlainJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    zr::PlainJsonParser parser;
    auto value = parser.fragmentWithString(text);
    if (!value) {
        if (parser.errorTrace().empty()) std::abort();  // a failure always says why
        return 0;
    }
    zr::PlainJsonWriter writer;
    auto written = writer.stringWithFragment(*value);
    if (!written) std::abort();
    auto again = parser.fragmentWithString(*written);
    if (!again || !(*again == *value)) std::abort();
    return 0;
}
