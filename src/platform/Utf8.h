// UTF-8 checks and encoding shared by the parsers of untrusted text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zr::platform {

/// The length of the valid UTF-8 sequence starting at `s[0]`, or 0 when the
/// bytes there are not one (truncated, overlong, a surrogate, above U+10FFFF,
/// a stray continuation byte). `s` must not be empty.
std::size_t utf8SequenceLength(std::string_view s);

/// Whether the whole of `s` is well-formed UTF-8.
bool isValidUtf8(std::string_view s);

/// `s` as well-formed UTF-8: every byte that is not part of a valid sequence becomes U+FFFD,
/// so text that came in some other encoding loses no character's place and keeps the rest.
std::string validUtf8(std::string_view s);

/// Appends the code point `cp` (at most U+10FFFF, not a surrogate) as UTF-8.
/// Returns false and appends nothing for an invalid code point.
bool appendUtf8(std::string& out, char32_t cp);

/// How many characters of a text typed or received a message quotes: enough to recognise it,
/// short enough that the message stays readable.
inline constexpr std::size_t kQuotedTextCharacters = 40;

/// `text` as a message quotes it: its first `maxCharacters` characters followed by an
/// ellipsis when it is longer, else all of it, on one line (line breaks and other control
/// characters become blanks). It cuts between whole characters only, and a byte that is not
/// part of valid UTF-8 counts as one character and becomes U+FFFD, so the result is always
/// valid UTF-8.
std::string quotedExcerpt(std::string_view text, std::size_t maxCharacters = kQuotedTextCharacters);

}  // namespace zr::platform
