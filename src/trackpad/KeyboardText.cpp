/*
 * Compares and cuts UTF-8 text in two measures: UTF-16 units where a position counts as the text
 * field counts, whole code points where characters are sent or removed. Each function works on its
 * own converted copies and returns new values, so there is no shared state and no call order to
 * keep. resyncScript and suffixFromUtf16Index step back from the middle of a surrogate pair before
 * they turn a piece back into UTF-8.
 */
#include "trackpad/KeyboardText.h"

#include "platform/StringCompare.h"
#include "platform/Utf16.h"

namespace zr {

namespace {
bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// `index` moved back so that it does not fall between the halves of a pair.
std::size_t codePointBoundary(const std::u16string& s, std::size_t index) {
    if (index > 0 && index < s.size() && isLowSurrogate(s[index]) && isHighSurrogate(s[index - 1])) return index - 1;
    return index;
}

std::vector<std::string> codePointsOf16(std::u16string_view s) {
    return platform::splitCodePoints(platform::utf16ToUtf8(s));
}
}  // namespace

ResyncScript resyncScript(std::string_view from, std::string_view to) {
    const std::u16string a = platform::utf8ToUtf16(from), b = platform::utf8ToUtf16(to);
    const std::size_t limit = std::min(a.size(), b.size());
    std::size_t common = 0;
    while (common < limit && a[common] == b[common]) ++common;
    // Both strings agree up to `common`: a high surrogate just before it starts a pair whose
    // second half differs, so the whole pair is resent.
    if (common > 0 && isHighSurrogate(a[common - 1])) --common;
    ResyncScript script;
    // From " cat" to " car" the first three units agree, so the script is one backspace and then
    // "r". Equal texts give zero backspaces and an empty tail.
    script.backspaces = codePointsOf16(std::u16string_view(a).substr(common)).size();
    script.tail = codePointsOf16(std::u16string_view(b).substr(common));
    return script;
}

std::vector<std::string> codePointsOf(std::string_view text) { return platform::splitCodePoints(text); }

std::string dropLastCodePoints(std::string_view text, std::size_t count) {
    auto points = codePointsOf(text);
    // The sizes are unsigned, so they are compared before subtracting: 2 - 3 would wrap to a huge
    // length.
    points.resize(points.size() > count ? points.size() - count : 0);
    std::string out;
    for (const auto& p : points) out += p;
    return out;
}

std::string dropFirstCodePoints(std::string_view text, std::size_t count) {
    const auto points = codePointsOf(text);
    std::string out;
    for (std::size_t i = count; i < points.size(); ++i) out += points[i];
    return out;
}

std::string suffixFromUtf16Index(std::string_view text, std::size_t index) {
    const std::u16string s = platform::utf8ToUtf16(text);
    if (index >= s.size()) return {};
    // In "a" plus one emoji, index 2 is the low half; the cut moves to 1 and keeps the emoji
    // whole.
    return platform::utf16ToUtf8(std::u16string_view(s).substr(codePointBoundary(s, index)));
}

bool hasPrefixIgnoringCase(std::string_view entry, std::string_view prefix) {
    const std::u16string e = platform::utf8ToUtf16(entry), p = platform::utf8ToUtf16(prefix);
    if (e.size() < p.size()) return false;
    return platform::localizedCaseInsensitiveCompare(platform::utf16ToUtf8(std::u16string_view(e).substr(0, p.size())),
                                                     prefix) == 0;
}

}  // namespace zr
