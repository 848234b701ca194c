// Arbitrary bytes read as a property list, XML or binary, through the one reader every stored
// file and peer document goes through (settings, profiles, catalogue, state, secrets). It must
// never crash, overflow its stack or hang, whatever the nesting and sharing of the input; what
// it accepts is written again in both forms and read back, which must not crash either (a
// string that is no valid UTF-8 is kept as read, and may then not read back).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/PropertyList.h"

using namespace zr::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = propertyListFromData(std::span<const std::uint8_t>(data, size));
    if (!value) {
        if (value.error().code != kPropertyListReadCorruptError) std::abort();
        return 0;
    }
    for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
        auto written = dataFromPropertyList(*value, format);
        // Some values read have no written form (a date out of range); those are refused cleanly.
        if (!written) continue;
        auto again = propertyListFromData(*written);
        if (!again && again.error().code != kPropertyListReadCorruptError) std::abort();
    }
    return 0;
}
