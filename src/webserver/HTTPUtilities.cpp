/*
 * Digests, text encodings, number parsing and byte range arithmetic for the web server, as free
 * functions that keep no state between calls. Digests, hex and Base64 encoding are handed to the
 * platform layer, while Base64 decoding is done here. The decimal parsers share one template,
 * convert, which settles what missing text, text without digits and overflow give; each parser
 * supplies the C conversion and says whether a sign is refused.
 */
#include "webserver/HTTPUtilities.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Base64.h"
#include "platform/Crypto.h"
#include "platform/Hex.h"

namespace zr {

Data md5Digest(const Data& data) { return platform::md5(platform::ByteView(data.data(), data.size())); }
Data sha1Digest(const Data& data) { return platform::sha1(platform::ByteView(data.data(), data.size())); }
std::string hexStringValue(const Data& data) { return platform::hexString(platform::ByteView(data.data(), data.size())); }
std::string base64Encoded(const Data& data) { return platform::base64Encode(data); }

Data base64Decoded(std::string_view text) {
    Data out;
    std::uint32_t group = 0;
    int count = 0;
    for (unsigned char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') {
            // With 2 characters in hand, their 12 bits hold one whole byte: "TQ==" gives 19 and
            // 16, so group is 1232, and shifting left by 12 and right by 16 leaves 77, the letter
            // M.
            if (count == 1 || count == 2) {
                out.push_back(static_cast<std::uint8_t>(group << (6 * (4 - count)) >> 16));
            } else if (count == 3) {
                const std::uint32_t g = group << 6;
                out.push_back(static_cast<std::uint8_t>(g >> 16));
                out.push_back(static_cast<std::uint8_t>(g >> 8));
            }
            return out;
        } else {
            continue;
        }
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    return out;
}

namespace {

// Leading white space as the C library skips it, then a sign check for the unsigned forms.
bool startsWithSign(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    // strtoull accepts "-1" without an error and returns 2^64 - 1, so the sign has to be looked
    // for separately; "+5" is refused as well.
    return i < s.size() && (s[i] == '-' || s[i] == '+');
}

template <class Out, class Conv>
bool convert(const std::optional<std::string>& text, Out* value, bool unsignedForm, Conv conv) {
    if (!text) {
        *value = 0;
        return false;
    }
    const char* begin = text->c_str();
    char* end = nullptr;
    // The C conversions set errno on overflow but do not clear it on success, so a leftover from
    // an earlier call would turn a good result into false.
    errno = 0;
    const auto v = conv(begin, &end);
    // No digits were read when end has not moved: "abc" gives 0 and false, while "12px" gives 12
    // and true.
    if (end == begin || (unsignedForm && startsWithSign(*text))) {
        *value = 0;
        return false;
    }
    *value = static_cast<Out>(v);
    return errno == 0;
}

}  // namespace

bool parseStringIntoSInt64(const std::optional<std::string>& text, std::int64_t* value) {
    return convert(text, value, false, [](const char* b, char** e) { return std::strtoll(b, e, 10); });
}

bool parseStringIntoUInt64(const std::optional<std::string>& text, std::uint64_t* value) {
    return convert(text, value, true, [](const char* b, char** e) { return std::strtoull(b, e, 10); });
}

bool parseStringIntoNSInteger(const std::optional<std::string>& text, std::int32_t* value) {
    return convert(text, value, false, [](const char* b, char** e) {
        const long v = std::strtol(b, e, 10);
        // long can be wider than 32 bits, so the range is checked here and errno set by hand,
        // which makes convert return false: "3000000000" stores 2147483647.
        if (v > INT32_MAX || v < INT32_MIN) {
            errno = ERANGE;
            return v > 0 ? long{INT32_MAX} : long{INT32_MIN};
        }
        return v;
    });
}

bool parseStringIntoNSUInteger(const std::optional<std::string>& text, std::uint32_t* value) {
    return convert(text, value, true, [](const char* b, char** e) {
        const unsigned long v = std::strtoul(b, e, 10);
        if (v > UINT32_MAX) {
            errno = ERANGE;
            return static_cast<unsigned long>(UINT32_MAX);
        }
        return v;
    });
}

ByteRange ByteRangeOverlap(ByteRange a, ByteRange b) {
    const auto aEnd = a.location + a.length, bEnd = b.location + b.length;
    if (aEnd < b.location || bEnd < a.location) return {};
    // {0, 10} and {5, 10} give {5, 5}; {0, 5} and {5, 5} only touch and give {5, 0}.
    const auto loc = std::max(a.location, b.location);
    return {loc, std::min(aEnd, bEnd) - loc};
}

int ByteRangeOrder(const ByteRange* a, const ByteRange* b) {
    if (a->location != b->location) return a->location < b->location ? -1 : 1;
    if (a->length != b->length) return a->length < b->length ? -1 : 1;
    return 0;
}

std::optional<std::uint64_t> parseChunkSizeLine(std::span<const std::uint8_t> line) {
    std::uint64_t size = 0;
    std::size_t digits = 0;
    for (std::uint8_t c : line) {
        const int v = platform::hexDigitValue(c);
        if (v < 0) break;
        if (size > (UINT64_MAX >> 4)) return std::nullopt;  // a fifth hex digit past 64 bits
        size = (size << 4) | static_cast<std::uint64_t>(v);
        ++digits;
    }
    // Zeros count as digits, so "0" is a valid size, and "1A;x" stops at the semicolon with 26.
    if (digits == 0) return std::nullopt;
    return size;
}

}  // namespace zr
