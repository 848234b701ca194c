// Fuzz target of the JSON codec. The first byte chooses the parse options and
// the kind of collections; the rest is the text. Whatever parses must
// serialize, and the serialized text must parse back to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "json/JSONDecoder.h"
#include "json/JsonSerializer.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_json: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const zr::JsonParseOptionFlags options = data[0] & zr::JsonParseOptionValidFlags;
    const bool mutableCollections = data[0] & 0x10;
    const zr::JsonSerializeOptionFlags serializeOptions = (data[0] >> 5) & 3;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    zr::JSONDecoder decoder(options);
    std::optional<zr::platform::Error> error;
    const zr::platform::Value value =
        mutableCollections ? decoder.mutableObjectWithUTF8StringLengthError(text, length, &error)
                           : decoder.objectWithUTF8StringLengthError(text, length, &error);
    if (value.isNull()) {
        if (!error) fail("a failed parse gave no error");
        return 0;
    }
    if (error) fail("a successful parse gave an error");
    if (!value.isArray() && !value.isDictionary()) fail("the top level is not a collection");

    std::optional<zr::platform::Error> serializeError;
    const auto json = zr::JSONStringWithOptionsError(value, serializeOptions, &serializeError);
    if (!json) fail("a parsed value did not serialize");
    const zr::platform::Value again = zr::objectFromJSONString(*json);
    if (again != value) fail("serialize then parse changed the value");
    return 0;
}
