#include "platform/StringCompare.h"

#include <locale.h>
#include <wctype.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/normalizer2.h>

#include <cstdint>

namespace zr::platform {

namespace {

// The UTF-8 locale whose case tables are used; the process's own locale is
// left alone (it is "C" unless the program sets one).
locale_t utf8Locale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

// Decodes one code point at `i`, advancing it; an invalid byte yields
// 0xDC00 + byte (a value no valid text decodes to) and advances by one.
char32_t next(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    auto invalid = [&] { ++i; return static_cast<char32_t>(0xDC00 + b0); };
    int len;
    char32_t cp;
    if (b0 < 0x80) { ++i; return b0; }
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
    else return invalid();
    if (i + len > s.size()) return invalid();
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return invalid();
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid();
    i += len;
    return cp;
}

char32_t fold(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    if (cp >= 0xD800 && cp <= 0xDFFF) return cp;  // stands for an invalid byte
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8Locale()));
}

}  // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = fold(next(a, i)), y = fold(next(b, j));
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

namespace {

// Decomposed, without combining marks, case-folded.
icu::UnicodeString searchForm(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) text = nfd->normalize(text, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
    }
    return bare.foldCase();
}

}  // namespace

bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view needle) {
    if (needle.empty()) return false;
    icu::UnicodeString n = searchForm(needle);
    if (n.isEmpty()) return false;
    return searchForm(text).indexOf(n) >= 0;
}

}  // namespace zr::platform
