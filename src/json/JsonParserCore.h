// The JSON parser's insides, shared by the files that make it up: the
// document walk (JsonParser.cpp), tokens and white space (JsonParseTokens.cpp),
// strings and their escapes (JsonParseStrings.h, .cpp), numbers
// (JsonParseNumbers.cpp) and error reporting (JsonParseErrors.cpp).
// Not for use outside src/json: the entry point is JsonParseUTF8String.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "json/JsonCollections.h"
#include "json/JsonParser.h"

namespace zr::detail {

enum TokenKind : int {
    kTokenNone = 0,
    kTokenNumber = 1,
    kTokenString = 2,
    kTokenObjectBegin = 3,
    kTokenObjectEnd = 4,
    kTokenArrayBegin = 5,
    kTokenArrayEnd = 6,
    kTokenSeparator = 7,
    kTokenComma = 8,
    kTokenTrue = 9,
    kTokenFalse = 10,
    kTokenNull = 11,
};

enum ValueKind : std::uint32_t {
    kValueString = 5,
    kValueSigned = 7,
    kValueUnsigned = 11,
    kValueDouble = 13,
};

// Accept bits of the array and object rules.
enum : unsigned { kAcceptValue = 1, kAcceptComma = 2, kAcceptEnd = 4 };

inline constexpr const char* kUnexpectedToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";

inline bool isValueToken(int kind) {
    return kind == kTokenNumber || kind == kTokenString || kind == kTokenObjectBegin || kind == kTokenArrayBegin ||
           kind == kTokenTrue || kind == kTokenFalse || kind == kTokenNull;
}

/// Writes `cp` as UTF-8 at *out (before `end`); illegal code points become U+FFFD.
ConversionResult jsonAppendCodePoint(std::uint32_t cp, std::uint8_t** out, std::uint8_t* end);

/// One parse over a JsonParseState.
class JsonParser {
public:
    explicit JsonParser(JsonParseState& s) : s_(s) {}
    /// The document: an array or an object, then nothing but white space.
    platform::Value parseIt();

private:
    // ---- errors (JsonParseErrors.cpp): the first one is kept, later ones ignored ----
    void error(const std::string& message);
    __attribute__((format(printf, 2, 3))) void errorf(const char* format, ...);
    void errorExpected(unsigned state, const char* value, const char* comma, const char* end);

    // ---- tokens and white space (JsonParseTokens.cpp) ----
    bool remaining() const { return s_.atIndex < s_.length; }
    std::uint32_t isNewline(std::uint32_t at) const;
    // White space is usually absent or a single blank (after a colon): decided inline.
    void skipWhitespace() {
        const std::uint32_t i = s_.atIndex;
        if (i < s_.length) {
            const std::uint8_t c = s_.input[i];
            if (c > ' ' && c != '/' && c < 0x80) return;
            if (c == ' ' && i + 1 < s_.length) {
                const std::uint8_t d = s_.input[i + 1];
                if (d > ' ' && d != '/' && d < 0x80) {
                    s_.atIndex = i + 1;
                    return;
                }
            }
        }
        skipWhitespaceSlow();
    }
    void skipWhitespaceSlow();
    [[gnu::noinline]] void skipWhitespaceAny();
    // The byte at the next token, or -1 at the end of the input.
    int peek() {
        skipWhitespace();
        return remaining() ? s_.input[s_.atIndex] : -1;
    }
    // Pushes a number scanned at the current position (a value is acceptable there).
    bool pushNumber() {
        s_.token.kind = kTokenNumber;
        if (!parseNumber()) {
            error(kUnexpectedToken);
            return false;
        }
        pushNumberToken();
        return true;
    }
    void pushNumberToken() {
        const auto& t = s_.token;
        if (t.valueKind == kValueDouble)
            s_.objects.push(t.number.d);
        else if (t.valueKind == kValueSigned)
            s_.objects.push(t.number.i);
        else  // from 2^63 to 2^64 - 1: an exact unsigned integer
            s_.objects.push(t.number.u);
    }
    bool nextToken();
    // The string token at the current position (a quote), taken as nextToken takes it.
    [[gnu::always_inline]] inline bool takeString();
    // The object or array whose opening bracket is at the current position, pushed as a value.
    bool pushDictionary() {
        ++s_.atIndex;
        std::shared_ptr<const platform::Dictionary> dictionary;
        if (!parseDictionary(dictionary)) return false;
        s_.objects.push(std::move(dictionary));
        return true;
    }
    bool pushArray() {
        ++s_.atIndex;
        std::shared_ptr<const platform::Array> array;
        if (!parseArray(array)) return false;
        s_.objects.push(std::move(array));
        return true;
    }
    // The commonest values, where a value is due and `c` starts one: a string, a number or an
    // object, taken without the general tokenizer's dispatch. NotFast leaves the byte to it;
    // Failed has reported the error (`objectError` for an object that could not be made).
    enum class FastValue { Taken, NotFast, Failed };
    // Defined where the parse walks (JsonParser.cpp), beside takeString's definition.
    [[gnu::always_inline]] inline FastValue takeFastValue(int c, const char* objectError);
    // Strings (JsonParseStrings.h, .cpp) and numbers (JsonParseNumbers.cpp).
    [[gnu::always_inline]] inline bool parseString();
    bool parseStringSlow(const std::uint8_t* start, const std::uint8_t* p);
    bool parseNumber();
    // Pushes the value of the current token onto the object stack.
    bool pushValueForToken() {
        const auto& t = s_.token;
        switch (t.kind) {
            case kTokenString: pushString(); return true;
            case kTokenNumber: pushNumberToken(); return true;
            case kTokenTrue: s_.objects.push(JsonPendingValue::True); return true;
            case kTokenFalse: s_.objects.push(JsonPendingValue::False); return true;
            case kTokenNull: s_.objects.push(JsonPendingValue::Null); return true;
            case kTokenArrayBegin: {
                std::shared_ptr<const platform::Array> array;
                if (!parseArray(array)) return false;
                s_.objects.push(std::move(array));
                return true;
            }
            case kTokenObjectBegin: {
                std::shared_ptr<const platform::Dictionary> dictionary;
                if (!parseDictionary(dictionary)) return false;
                s_.objects.push(std::move(dictionary));
                return true;
            }
            default: break;
        }
        errorf("Internal error: Unknown token type. %s line #%d", __FILE__, __LINE__);
        return false;
    }
    // The current string token as a value: its bytes copied into the tree's arena, where
    // there is one; else a view kept until its container is built.
    void pushString() {
        const auto& t = s_.token;
        if (JsonDocumentArena* arena = s_.arena) {
            const std::size_t n = t.size;
            char* const at = arena->allocateText(n + 1);
            // Most strings are short: one 16-byte move where 16 bytes may be read (the token
            // buffer always has them).
            if (n < 16 && (t.bytes != t.raw + 1 || s_.input + s_.length - t.bytes >= 16))
                std::memcpy(at, t.bytes, 16);
            else
                std::memcpy(at, t.bytes, n);
            at[n] = 0;
            s_.objects.push(JsonPendingValue::UnownedString, std::string_view(at, n));
            return;
        }
        s_.objects.push(stableStringView());
    }
    // The current string token's bytes, kept until its container is built.
    std::string_view stableStringView() {
        const auto& t = s_.token;
        std::string_view bytes(reinterpret_cast<const char*>(t.bytes), t.size);
        if (t.bytes != t.raw + 1) bytes = s_.escapedStrings.keep(bytes);  // decoded into the token buffer
        return bytes;
    }
    // The document walk (JsonParser.cpp).
    bool parseArray(std::shared_ptr<const platform::Array>& out);
    bool parseDictionary(std::shared_ptr<const platform::Dictionary>& out);
    // An empty array written "[]", a null, true or false, as the value after a key: most
    // documents hold many, and the general tokenizer and array loop would
    // reach the same value. The caller has skipped the white space.
    bool takeEmptyArrayOrLiteral(int c) {
        const std::uint32_t i = s_.atIndex;
        const std::uint8_t* p = s_.input + i;
        if (c == '[') {
            if (s_.length - i < 2 || p[1] != ']' || s_.depth >= kJsonMaxDepth) return false;
            std::shared_ptr<const platform::Array> empty =
                JsonArrayCreateWith(0, s_.mutableCollections, [](std::size_t) { return platform::Value(); });
            s_.objects.push(std::move(empty));
            s_.atIndex = i + 2;
            return true;
        }
        // As the tokenizer: taken only when at least one more byte follows.
        if (c != 'n' && c != 't' && c != 'f') return false;
        const std::uint32_t n = c == 'f' ? 5 : 4;
        if (s_.length - i <= n || std::memcmp(p, c == 'n' ? "null" : c == 't' ? "true" : "false", n) != 0)
            return false;
        s_.objects.push(c == 'n' ? JsonPendingValue::Null : c == 't' ? JsonPendingValue::True : JsonPendingValue::False);
        s_.atIndex = i + n;
        return true;
    }
    bool enterContainer() {
        if (++s_.depth > kJsonMaxDepth) {
            error(jsonDepthMessage());
            --s_.depth;
            return false;
        }
        return true;
    }

    // ---- token buffer ----
    bool tokenRoom() {
        if (s_.tokenBufferUsed + 16 <= s_.tokenBuffer.capacity()) return true;
        if (s_.tokenBuffer.resize(s_.tokenBufferUsed + 1024)) return true;
        errorf("Internal error: Unable to resize temporary buffer. %s line #%d", __FILE__, __LINE__);
        return false;
    }
    void tokenPut(std::uint8_t b) { s_.tokenBuffer.bytes()[s_.tokenBufferUsed++] = b; }
    bool tokenAppend(const std::uint8_t* p, std::size_t n) {
        if (s_.tokenBufferUsed + n + 16 > s_.tokenBuffer.capacity() &&
            !s_.tokenBuffer.resize(s_.tokenBufferUsed + n + 1024)) {
            errorf("Internal error: Unable to resize temporary buffer. %s line #%d", __FILE__, __LINE__);
            return false;
        }
        std::memcpy(s_.tokenBuffer.bytes() + s_.tokenBufferUsed, p, n);
        s_.tokenBufferUsed += n;
        return true;
    }
    bool tokenAppendCodePoint(std::uint32_t cp) {
        if (!tokenRoom()) return false;
        std::uint8_t* out = s_.tokenBuffer.bytes() + s_.tokenBufferUsed;
        if (jsonAppendCodePoint(cp, &out, s_.tokenBuffer.bytes() + s_.tokenBuffer.capacity()) == targetExhausted) {
            errorf("Internal error: Unable to add UTF8 sequence to internal string buffer. %s line #%d", __FILE__,
                   __LINE__);
            return false;
        }
        s_.tokenBufferUsed = static_cast<std::size_t>(out - s_.tokenBuffer.bytes());
        return true;
    }

    JsonParseState& s_;
};

}  // namespace zr::detail
