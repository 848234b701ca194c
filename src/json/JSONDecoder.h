// Parsing JSON text: the decoder object, which keeps the parse options and its
// scratch storage across parses, and the one-call entry points on data and
// strings.
//
// A failed parse gives a null value (a successful one is always an array or a
// dictionary) and, when asked for, an error of the "JsonErrorDomain" with the
// byte index and line number. Misuse (invalid options, no bytes, a decoder
// whose state was released) is a programming error and throws.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "json/JsonParser.h"
#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

/// One parse at a time; not to be shared between threads during a parse.
class JSONDecoder {
public:
    static std::shared_ptr<JSONDecoder> decoder();
    /// Throws std::invalid_argument("Invalid parse options.") above 15.
    static std::shared_ptr<JSONDecoder> decoderWithParseOptions(JsonParseOptionFlags options);
    explicit JSONDecoder(JsonParseOptionFlags options = JsonParseOptionNone);

    platform::Value objectWithUTF8StringLengthError(const char* bytes, std::size_t length,
                                                    std::optional<platform::Error>* error);
    platform::Value mutableObjectWithUTF8StringLengthError(const char* bytes, std::size_t length,
                                                           std::optional<platform::Error>* error);
    platform::Value objectWithUTF8StringLength(const char* bytes, std::size_t length);
    platform::Value mutableObjectWithUTF8StringLength(const char* bytes, std::size_t length);
    /// Throws std::invalid_argument("The jsonData argument is NULL.") for a null pointer.
    platform::Value objectWithDataError(const platform::Data* jsonData, std::optional<platform::Error>* error);
    platform::Value mutableObjectWithDataError(const platform::Data* jsonData, std::optional<platform::Error>* error);
    platform::Value objectWithData(const platform::Data* jsonData);
    platform::Value mutableObjectWithData(const platform::Data* jsonData);
    platform::Value parseUTF8StringLengthError(const char* bytes, std::size_t length,
                                               std::optional<platform::Error>* error);
    platform::Value parseUTF8StringLength(const char* bytes, std::size_t length);
    platform::Value parseJSONDataError(const platform::Data* jsonData, std::optional<platform::Error>* error);
    platform::Value parseJSONData(const platform::Data* jsonData);

    /// `clearCache`. Parsed strings and numbers are values, not shared objects, so there is no
    /// value cache to empty: a cache of them would copy each cached string out again, and
    /// measured on the benchmark documents it made parsing 10-17% slower, not faster.
    void clearCache() {}

    /// Frees the parse state now; the decoder cannot parse
    /// afterwards (std::logic_error "parseState is NULL.").
    void releaseDecoderState() { parseState_.reset(); }

private:
    platform::Value parse(const char* bytes, std::size_t length, bool mutableCollections,
                          std::optional<platform::Error>* error);

    std::unique_ptr<JsonParseState> parseState_;
};

// One-call parsing of bytes (a private decoder per call, so safe from several
// threads at once). The mutable forms give mutable collections at every level.
platform::Value objectFromJSONData(const platform::Data& data);
platform::Value objectFromJSONDataWithParseOptions(const platform::Data& data, JsonParseOptionFlags options);
platform::Value objectFromJSONDataWithParseOptionsError(const platform::Data& data, JsonParseOptionFlags options,
                                                        std::optional<platform::Error>* error);
platform::Value mutableObjectFromJSONData(const platform::Data& data);
platform::Value mutableObjectFromJSONDataWithParseOptions(const platform::Data& data, JsonParseOptionFlags options);
platform::Value mutableObjectFromJSONDataWithParseOptionsError(const platform::Data& data,
                                                               JsonParseOptionFlags options,
                                                               std::optional<platform::Error>* error);

// The same for text held in a string (already UTF-8 here).
platform::Value objectFromJSONString(std::string_view string);
platform::Value objectFromJSONStringWithParseOptions(std::string_view string, JsonParseOptionFlags options);
platform::Value objectFromJSONStringWithParseOptionsError(std::string_view string, JsonParseOptionFlags options,
                                                          std::optional<platform::Error>* error);
platform::Value mutableObjectFromJSONString(std::string_view string);
platform::Value mutableObjectFromJSONStringWithParseOptions(std::string_view string, JsonParseOptionFlags options);
platform::Value mutableObjectFromJSONStringWithParseOptionsError(std::string_view string,
                                                                 JsonParseOptionFlags options,
                                                                 std::optional<platform::Error>* error);

}  // namespace zr
