// Text rules of the keyboard screen that need no screen: what to send to bring the computer's
// text from one string to another, and whole-character string edits. Characters are whole code
// points here: a surrogate pair is never split, so the computer never gets half an emoji and
// one deleted emoji costs one backspace.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zr {

/// What brings the computer's text from `from` to `to`: this many backspaces, then these code
/// points (each one UTF-8 string) in order.
struct ResyncScript {
    std::size_t backspaces = 0;
    std::vector<std::string> tail;
};

/// The common prefix is found in UTF-16 units, as the field counts, then moved back to a code
/// point boundary; backspaces count the code points of `from` after it.
ResyncScript resyncScript(std::string_view from, std::string_view to);

/// The code points of `text`, each as a UTF-8 string.
std::vector<std::string> codePointsOf(std::string_view text);

/// `text` without its last (first) `count` code points (empty when it has fewer).
std::string dropLastCodePoints(std::string_view text, std::size_t count);
std::string dropFirstCodePoints(std::string_view text, std::size_t count);

/// `text` from UTF-16 unit `index` on, moved back to a code point boundary when `index` would
/// split a pair; empty past the end.
std::string suffixFromUtf16Index(std::string_view text, std::size_t index);

/// Whether the first UTF-16-length(`prefix`) units of `entry` equal `prefix` ignoring case
/// (an entry shorter than the prefix does not match).
bool hasPrefixIgnoringCase(std::string_view entry, std::string_view prefix);

}  // namespace zr
