// The JSON serializer: a tree of values to JSON text in UTF-8, compact or
// pretty-printed, optionally ASCII only.
//
// Entry points follow the receiver's kind, as the categories on strings and
// collections do: `JSONData(value)` of an array or dictionary writes the
// collection, of a string writes the quoted string; anything else fails.
#pragma once

#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

// Serialize options (bits; others are ignored).
using JsonSerializeOptionFlags = unsigned;
inline constexpr JsonSerializeOptionFlags JsonSerializeOptionNone = 0;
/// Newlines and two spaces of indentation per level, a space after each colon.
inline constexpr JsonSerializeOptionFlags JsonSerializeOptionPretty = 1;
/// Every character at or above U+0080 written as \uXXXX (surrogate pairs above U+FFFF).
inline constexpr JsonSerializeOptionFlags JsonSerializeOptionAsciiOnly = 2;

// Encode options (chosen by the entry points).
using JsonEncodeOptionType = unsigned;
inline constexpr JsonEncodeOptionType JsonEncodeOptionAsTypeMask = 7;
inline constexpr JsonEncodeOptionType JsonEncodeOptionOutputData = 1;
inline constexpr JsonEncodeOptionType JsonEncodeOptionOutputString = 2;
inline constexpr JsonEncodeOptionType JsonEncodeOptionCollectionObj = 8;
inline constexpr JsonEncodeOptionType JsonEncodeOptionStringObj = 16;
inline constexpr JsonEncodeOptionType JsonEncodeOptionStringObjTrimQuotes = 32;

/// One serializer serves one call at a time; the class-level call makes its
/// own, so calls from several threads are independent.
class JsonSerializer {
public:
    /// The text as a data value (output type 1) or a string value (output
    /// type 2); a null value on failure, with the error handed out when
    /// `error` is given (an old error there is cleared first). Invalid option
    /// combinations are programming errors and throw std::logic_error.
    static platform::Value serializeObjectOptionsEncodeOptionError(const platform::Value& object,
                                                                   JsonSerializeOptionFlags options,
                                                                   JsonEncodeOptionType encodeOption,
                                                                   std::optional<platform::Error>* error);
    platform::Value serializeObject(const platform::Value& object, JsonSerializeOptionFlags options,
                                    JsonEncodeOptionType encodeOption, std::optional<platform::Error>* error);

private:
    bool busy_ = false;
};

// Entry points. A string receiver is written as one JSON string (quotes
// included unless asked otherwise); an array or dictionary receiver as a
// collection; any other receiver fails.
std::optional<platform::Data> JSONData(const platform::Value& receiver);
std::optional<std::string> JSONString(const platform::Value& receiver);
/// Collections.
std::optional<platform::Data> JSONDataWithOptionsError(const platform::Value& collection,
                                                       JsonSerializeOptionFlags options,
                                                       std::optional<platform::Error>* error = nullptr);
std::optional<std::string> JSONStringWithOptionsError(const platform::Value& collection,
                                                      JsonSerializeOptionFlags options,
                                                      std::optional<platform::Error>* error = nullptr);
/// Strings.
std::optional<platform::Data> JSONDataWithOptionsIncludeQuotesError(const platform::Value& string,
                                                                    JsonSerializeOptionFlags options,
                                                                    bool includeQuotes,
                                                                    std::optional<platform::Error>* error = nullptr);
std::optional<std::string> JSONStringWithOptionsIncludeQuotesError(const platform::Value& string,
                                                                   JsonSerializeOptionFlags options,
                                                                   bool includeQuotes,
                                                                   std::optional<platform::Error>* error = nullptr);

}  // namespace zr
