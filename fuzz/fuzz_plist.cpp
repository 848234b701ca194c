// Arbitrary bytes read as a property list, XML or binary, through the one reader every stored
// file and peer document goes through (settings, profiles, catalogue, state, secrets). It must
// never crash, overflow its stack or hang, whatever the nesting and sharing of the input; what
// it accepts is written again in both forms and read back, which must not crash either. Every
// string and key read, whatever the document's encoding, is well-formed UTF-8 (a stray byte is
// U+FFFD), and what is written of it reads back.
//
// Only a value of the size of the input is written back: a small binary document whose arrays
// refer to each other expands to the reader's value bound, and writing that (through libplist,
// in a sanitizer build) would take the target seconds an input and stop the fuzzing there. The
// reading of such documents is what is under test, and is still done whole.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/PropertyList.h"
#include "platform/Utf8.h"

using namespace zr::platform;

namespace {

/// Whether every string and key in `v` is well-formed UTF-8.
bool allUtf8(const Value& v) {
    std::vector<const Value*> pending{&v};
    bool valid = true;
    while (!pending.empty() && valid) {
        const Value* at = pending.back();
        pending.pop_back();
        if (auto s = at->asString()) valid = isValidUtf8(*s);
        if (auto a = at->asArray()) {
            for (std::size_t i = 0; i < a->count(); ++i) pending.push_back(&a->objectAtIndex(i));
        } else if (auto d = at->asDictionary()) {
            d->forEach([&](const std::string& k, const Value& item) {
                valid = valid && isValidUtf8(k);
                pending.push_back(&item);
            });
        }
    }
    return valid;
}

/// Whether `v` holds at most `values` values and `bytes` bytes of strings and data.
bool smallEnough(const Value& v, std::size_t values, std::size_t bytes) {
    std::vector<const Value*> pending{&v};
    while (!pending.empty()) {
        const Value* at = pending.back();
        pending.pop_back();
        if (values-- == 0) return false;
        std::size_t size = 0;
        if (auto s = at->asString()) size = s->size();
        if (auto d = at->asData()) size = d->size();
        if (size > bytes) return false;
        bytes -= size;
        if (auto a = at->asArray()) {
            for (std::size_t i = 0; i < a->count(); ++i) pending.push_back(&a->objectAtIndex(i));
        } else if (auto d = at->asDictionary()) {
            d->forEach([&](const std::string& k, const Value& item) {
                bytes -= std::min(bytes, k.size());
                pending.push_back(&item);
            });
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = propertyListFromData(std::span<const std::uint8_t>(data, size));
    if (!value) {
        if (value.error().code != kPropertyListReadCorruptError) std::abort();
        return 0;
    }
    if (!allUtf8(*value)) std::abort();
    if (!smallEnough(*value, 16 * size + 64, 16 * size + 64)) return 0;
    for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
        auto written = dataFromPropertyList(*value, format);
        // Some values read have no written form (a date out of range); those are refused cleanly.
        if (!written) continue;
        auto again = propertyListFromData(*written);
        if (!again) std::abort();
    }
    return 0;
}
