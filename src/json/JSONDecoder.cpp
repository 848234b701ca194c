/*
 * Turns JSON text held as bytes, byte vectors or string views into platform values. The member
 * functions funnel into one private parse step, differing in whether collections come back mutable
 * and whether an error slot is passed on. That step needs the parse state allocated by the
 * constructor and reuses it from call to call until it is released. The free functions build a
 * short-lived decoder per call, so they share no decoder state.
 */
#include "json/JSONDecoder.h"

#include <stdexcept>

namespace zr {

using platform::Value;

std::shared_ptr<JSONDecoder> JSONDecoder::decoder() { return decoderWithParseOptions(JsonParseOptionNone); }

std::shared_ptr<JSONDecoder> JSONDecoder::decoderWithParseOptions(JsonParseOptionFlags options) {
    return std::make_shared<JSONDecoder>(options);
}

JSONDecoder::JSONDecoder(JsonParseOptionFlags options) {
    // One comparison is enough while the valid flags fill the low bits: with a highest value of
    // 15, options of 15 pass, and setting a further bit gives at least 16 and throws. The check
    // precedes the allocation, so rejected options never create a parse state.
    if (options > JsonParseOptionValidFlags) throw std::invalid_argument("Invalid parse options.");
    parseState_ = std::make_unique<JsonParseState>(options);
}

Value JSONDecoder::parse(const char* bytes, std::size_t length, bool mutableCollections,
                         std::optional<platform::Error>* error) {
    // The state is gone after releaseDecoderState and is dereferenced below, so this check has to
    // come before the parse.
    if (!parseState_) throw std::logic_error("parseState is NULL.");
    // A null pointer is rejected even with a length of 0; empty input needs a real address, which
    // dataBytes and parseOnce supply.
    if (!bytes) throw std::invalid_argument("The string argument is NULL.");
    return JsonParseUTF8String(*parseState_, mutableCollections, reinterpret_cast<const std::uint8_t*>(bytes), length,
                               error);
}

Value JSONDecoder::objectWithUTF8StringLengthError(const char* bytes, std::size_t length,
                                                   std::optional<platform::Error>* error) {
    return parse(bytes, length, false, error);
}

Value JSONDecoder::mutableObjectWithUTF8StringLengthError(const char* bytes, std::size_t length,
                                                          std::optional<platform::Error>* error) {
    return parse(bytes, length, true, error);
}

// With no error slot, a failed parse shows only in its null value.
Value JSONDecoder::objectWithUTF8StringLength(const char* bytes, std::size_t length) {
    return parse(bytes, length, false, nullptr);
}

Value JSONDecoder::mutableObjectWithUTF8StringLength(const char* bytes, std::size_t length) {
    return parse(bytes, length, true, nullptr);
}

namespace {

const char* dataBytes(const platform::Data* jsonData) {
    if (!jsonData) throw std::invalid_argument("The jsonData argument is NULL.");
    // An empty vector may have no storage; the parse still needs a pointer.
    static const char empty = 0;
    return jsonData->empty() ? &empty : reinterpret_cast<const char*>(jsonData->data());
}

}  // namespace

Value JSONDecoder::objectWithDataError(const platform::Data* jsonData, std::optional<platform::Error>* error) {
    // This has to be its own statement: dataBytes throws for a null jsonData before size()
    // dereferences it. Inside the call below, the order of evaluating the arguments would not be
    // fixed.
    const char* bytes = dataBytes(jsonData);
    return parse(bytes, jsonData->size(), false, error);
}

Value JSONDecoder::mutableObjectWithDataError(const platform::Data* jsonData, std::optional<platform::Error>* error) {
    const char* bytes = dataBytes(jsonData);
    return parse(bytes, jsonData->size(), true, error);
}

Value JSONDecoder::objectWithData(const platform::Data* jsonData) { return objectWithDataError(jsonData, nullptr); }

Value JSONDecoder::mutableObjectWithData(const platform::Data* jsonData) {
    return mutableObjectWithDataError(jsonData, nullptr);
}

Value JSONDecoder::parseUTF8StringLengthError(const char* bytes, std::size_t length,
                                              std::optional<platform::Error>* error) {
    return objectWithUTF8StringLengthError(bytes, length, error);
}

Value JSONDecoder::parseUTF8StringLength(const char* bytes, std::size_t length) {
    return objectWithUTF8StringLengthError(bytes, length, nullptr);
}

Value JSONDecoder::parseJSONDataError(const platform::Data* jsonData, std::optional<platform::Error>* error) {
    return objectWithDataError(jsonData, error);
}

Value JSONDecoder::parseJSONData(const platform::Data* jsonData) { return objectWithDataError(jsonData, nullptr); }

namespace {

Value parseOnce(const char* bytes, std::size_t length, JsonParseOptionFlags options, bool mutableCollections,
                std::optional<platform::Error>* error) {
    // Invalid options throw here, before the input is looked at. The decoder and its parse state
    // are freed on return, also when the parse throws.
    JSONDecoder decoder(options);
    static const char empty = 0;
    // A default string_view or an empty vector may have a null data pointer, which parse would
    // reject as misuse. Swapping in a real address while the length stays 0 turns it into ordinary
    // empty input.
    return mutableCollections ? decoder.mutableObjectWithUTF8StringLengthError(bytes ? bytes : &empty, length, error)
                              : decoder.objectWithUTF8StringLengthError(bytes ? bytes : &empty, length, error);
}

// Unlike dataBytes, this may return null for an empty vector; parseOnce replaces it.
const char* bytesOf(const platform::Data& data) { return reinterpret_cast<const char*>(data.data()); }

}  // namespace

Value objectFromJSONData(const platform::Data& data) {
    return parseOnce(bytesOf(data), data.size(), JsonParseOptionNone, false, nullptr);
}
Value objectFromJSONDataWithParseOptions(const platform::Data& data, JsonParseOptionFlags options) {
    return parseOnce(bytesOf(data), data.size(), options, false, nullptr);
}
Value objectFromJSONDataWithParseOptionsError(const platform::Data& data, JsonParseOptionFlags options,
                                              std::optional<platform::Error>* error) {
    return parseOnce(bytesOf(data), data.size(), options, false, error);
}
Value mutableObjectFromJSONData(const platform::Data& data) {
    return parseOnce(bytesOf(data), data.size(), JsonParseOptionNone, true, nullptr);
}
Value mutableObjectFromJSONDataWithParseOptions(const platform::Data& data, JsonParseOptionFlags options) {
    return parseOnce(bytesOf(data), data.size(), options, true, nullptr);
}
Value mutableObjectFromJSONDataWithParseOptionsError(const platform::Data& data, JsonParseOptionFlags options,
                                                     std::optional<platform::Error>* error) {
    return parseOnce(bytesOf(data), data.size(), options, true, error);
}

// The length comes from the view, not from a terminator, so bytes after an embedded NUL are handed
// to the parser too.
Value objectFromJSONString(std::string_view string) {
    return parseOnce(string.data(), string.size(), JsonParseOptionNone, false, nullptr);
}
Value objectFromJSONStringWithParseOptions(std::string_view string, JsonParseOptionFlags options) {
    return parseOnce(string.data(), string.size(), options, false, nullptr);
}
Value objectFromJSONStringWithParseOptionsError(std::string_view string, JsonParseOptionFlags options,
                                                std::optional<platform::Error>* error) {
    return parseOnce(string.data(), string.size(), options, false, error);
}
Value mutableObjectFromJSONString(std::string_view string) {
    return parseOnce(string.data(), string.size(), JsonParseOptionNone, true, nullptr);
}
Value mutableObjectFromJSONStringWithParseOptions(std::string_view string, JsonParseOptionFlags options) {
    return parseOnce(string.data(), string.size(), options, true, nullptr);
}
// Malformed text gives a null value and an error through the slot, whereas invalid options throw
// before parsing.
Value mutableObjectFromJSONStringWithParseOptionsError(std::string_view string, JsonParseOptionFlags options,
                                                       std::optional<platform::Error>* error) {
    return parseOnce(string.data(), string.size(), options, true, error);
}

}  // namespace zr
