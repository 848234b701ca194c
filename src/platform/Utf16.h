// UTF-8 strings measured and edited the way the platform's strings are:
// in UTF-16 code units, with ranges (location, length) in those units, and
// "composed character sequences" (what a user sees as one character) for
// cursor movement and delete-backward.
//
// Every function accepts any input: invalid UTF-8 decodes to U+FFFD, lone
// surrogates encode to U+FFFD, and out-of-range requests are refused with
// std::nullopt or clamped as documented, never undefined behaviour.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::platform {

// A range of UTF-16 units, as the platform's NSRange.
struct Range {
    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    friend bool operator==(const Range&, const Range&) = default;
};

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Length in UTF-16 units of a UTF-8 string.
std::size_t utf16Length(std::string_view utf8);

// The UTF-16 units of `range` of `utf8`, as UTF-8; nullopt when the range
// does not lie within the string.
std::optional<std::string> substringWithRange(std::string_view utf8, Range range);

// `utf8` with the UTF-16 range replaced; nullopt when the range does not lie
// within the string.
std::optional<std::string> replaceCharactersInRangeWithString(std::string_view utf8, Range range,
                                                              std::string_view replacement);

// The composed character sequence containing UTF-16 unit `index`: a
// surrogate pair, a base with combining marks and variation selectors, an
// emoji with skin-tone modifiers or ZWJ sequence, a flag (regional indicator
// pair), CR LF. An index at or past the end gives {length, 0}.
Range rangeOfComposedCharacterSequenceAtIndex(std::u16string_view utf16, std::size_t index);

// Start of the composed character that ends at or spans `index` - 1, i.e. the
// position a cursor at `index` moves to on delete backward or "left".
// 0 at the start.
std::size_t previousComposedCharacterBoundary(std::u16string_view utf16, std::size_t index);
// End of the composed character at `index` (cursor "right"); the length at the end.
std::size_t nextComposedCharacterBoundary(std::u16string_view utf16, std::size_t index);

// Number of Unicode code points of a UTF-8 string (invalid bytes count one each).
std::size_t codePointCount(std::string_view utf8);

// The code points of a UTF-8 string, each as its own UTF-8 string (an invalid
// byte becomes one U+FFFD): how text is sent or deleted one whole character at
// a time, never half a surrogate pair.
std::vector<std::string> splitCodePoints(std::string_view utf8);

// The code point when `utf8` is exactly one valid code point, else nullopt.
std::optional<char32_t> soleCodePoint(std::string_view utf8);

// Every suffix of `utf16` of at most `maxUnits` UTF-16 units that starts at a
// code point (never inside a surrogate pair), longest first, as UTF-8. A lone
// surrogate is one code point, written as U+FFFD.
std::vector<std::string> utf8SuffixesOfUtf16(std::u16string_view utf16, std::size_t maxUnits);

}  // namespace zr::platform
