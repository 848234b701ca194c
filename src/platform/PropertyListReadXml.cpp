// The XML form, read by a tokenizer of our own for the property-list vocabulary: "plist" around
// one value; "array" and "dict" (a "key" before each value); "string", "integer", "real",
// "date" (ISO 8601, whole seconds), "data" (Base64), "true", "false". It reads what lists made
// by other programs and by earlier versions of this one hold, which a conforming XML parser
// refuses or changes: control characters, U+FFFE and U+FFFF written raw in a string are kept,
// and so is a carriage return (a conforming parser turns it into a line feed, a step separator
// in a macro); an empty number or date reads as zero, Base64 without its padding is decoded
// whole, and whatever follows the top value (a NUL, another value) is ignored. Dates in the
// looser forms other writers use, a character outside the first plane written as the two
// references of its surrogate pair, and a real past the range of a double (an infinity) read
// as they mean. The document is brought to UTF-8 first, from UTF-16 or from the encoding its
// declaration names (ISO-8859-1, Windows-1252, ...; a byte-order mark wins over the
// declaration), its text measured against the strings' bound before it is kept; every string
// read is well-formed UTF-8, a byte that is no character (or half a surrogate pair) being U+FFFD.
//
// A document type may name an external definition, never be declared inline: none is needed.
// Nothing is expanded but the five predefined entities and character references, so reading is
// one pass, linear in the document, without recursion; before it, the tag check refuses tags of
// too many attributes, as for every XML document this system reads.
#include <charconv>
#include <cstdlib>
#include <locale.h>

#include "platform/Base64.h"
#include "platform/PropertyListRead.h"
#include "platform/Utf8.h"
#include "platform/XmlMarkup.h"

namespace zr::platform {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

/// An optional sign, then decimal, octal after a leading 0 or hexadecimal after "0x"; reading
/// stops at the first other character; past the 64-bit range the value is the range's end.
/// Values above the signed range are the two's complement of negative ones, as written.
Value integerOf(const std::string& text) {
    const char* p = text.c_str();
    while (isSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    std::uint64_t u = std::strtoull(p, nullptr, 0);
    if (negative) u = 0 - u;
    return Value(static_cast<std::int64_t>(u));
}

/// The C locale, whatever the process's: a real is written with a point.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

/// The longest number at the start (decimal, or hexadecimal after "0x"; "inf" and "nan" too),
/// or zero. Past the range of a double the value is an infinity, or zero below it.
Value realOf(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const std::string_view number = s;
    auto format = std::chars_format::general;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        format = std::chars_format::hex;
        s.remove_prefix(2);
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d, format);
    if (ec == std::errc::result_out_of_range) {
        // Which end of the range it lies past: the C library says so.
        d = strtod_l(std::string(number.data(), end).c_str(), nullptr, cLocale());
    } else if (ec != std::errc()) {
        d = 0;
    }
    return Value(negative ? -d : d);
}

/// A date in the forms ISO 8601 allows and other programs write: "2011-03-14T15:09:26Z", the
/// fields not zero-padded, a blank (or a small "t") between day and time, a fraction of a second
/// (dropped), a time-zone offset ("+01:00", "+0100", "-05") in place of the "Z", or none (UTC),
/// or no time at all (midnight UTC). An empty date is the reference date.
std::optional<Value> dateOf(std::string_view s) {
    s = trimmed(s);
    if (s.empty()) return Value(Date{0});
    std::size_t at = 0;
    // 1 to `most` digits at `at`.
    const auto field = [&](std::size_t most, int& out) {
        const std::size_t start = at;
        out = 0;
        while (at < s.size() && at - start < most && s[at] >= '0' && s[at] <= '9') out = out * 10 + (s[at++] - '0');
        return at > start;
    };
    const auto literal = [&](char c) {
        if (at >= s.size() || s[at] != c) return false;
        ++at;
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!field(4, y) || !literal('-') || !field(2, mo) || !literal('-') || !field(2, d)) return std::nullopt;
    int offsetMinutes = 0;
    if (at < s.size()) {
        if (s[at] != 'T' && s[at] != 't' && s[at] != ' ') return std::nullopt;
        while (++at < s.size() && s[at] == ' ') {
        }
        if (!field(2, h) || !literal(':') || !field(2, mi) || !literal(':') || !field(2, sec)) return std::nullopt;
        if (literal('.')) {
            int ignored = 0;
            while (field(9, ignored)) {
            }
        }
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
            const int sign = s[at++] == '-' ? -1 : 1;
            int oh = 0, om = 0;
            const std::size_t start = at;
            if (!field(2, oh) || at - start != 2) return std::nullopt;
            literal(':');
            if (at < s.size() && !field(2, om)) return std::nullopt;
            if (oh > 23 || om > 59) return std::nullopt;
            offsetMinutes = sign * (oh * 60 + om);
        } else if (!literal('Z')) {
            literal('z');
        }
        if (at != s.size()) return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    // Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
    const int yy = y - (mo <= 2);
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = static_cast<double>(era) * 146097 + doe - 719468;
    return Value(Date::fromUnix(days * 86400 + h * 3600 + mi * 60 + sec - offsetMinutes * 60));
}

enum class Kind { Plist, Array, Dictionary, Key, String, Integer, Real, Date, Data, True, False, Unknown };

Kind kindOf(std::string_view name) {
    static const std::pair<std::string_view, Kind> kNames[] = {
        {"plist", Kind::Plist},     {"array", Kind::Array}, {"dict", Kind::Dictionary}, {"key", Kind::Key},
        {"string", Kind::String},   {"integer", Kind::Integer}, {"real", Kind::Real}, {"date", Kind::Date},
        {"data", Kind::Data},       {"true", Kind::True},   {"false", Kind::False},
    };
    for (const auto& [n, kind] : kNames)
        if (name == n) return kind;
    return Kind::Unknown;
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

class XmlReader {
public:
    explicit XmlReader(std::string_view text) : s_(text) {}

    std::variant<Value, std::string> read() {
        // Once the top value is whole, the rest of the document is not read.
        while (!tree_.complete()) {
            if (auto p = step()) return *p;
        }
        return tree_.take();
    }

private:
    using Problem = std::optional<std::string>;

    struct Open {
        Kind kind;
        std::string_view name;
    };

    /// Skips to `closer` and past it.
    Problem skipPast(std::string_view closer, const char* what) {
        const std::size_t end = s_.find(closer, i_);
        if (end == std::string_view::npos) return std::string(what) + " not closed";
        i_ = end + closer.size();
        return std::nullopt;
    }

    /// `<!DOCTYPE name PUBLIC "..." "...">`: skipped, unless it declares anything inline.
    Problem skipDocumentType() {
        for (std::size_t j = i_; j < s_.size(); ++j) {
            const char c = s_[j];
            if (c == '"' || c == '\'') {
                j = s_.find(c, j + 1);
                if (j == std::string_view::npos) break;
            } else if (c == '[') {
                return "a document type declared inline";
            } else if (c == '>') {
                i_ = j + 1;
                return std::nullopt;
            }
        }
        return "a document type not closed";
    }

    std::string_view name() {
        const std::size_t start = i_;
        while (i_ < s_.size() && isNameCharacter(s_[i_])) ++i_;
        return s_.substr(start, i_ - start);
    }

    /// Past the attributes of a start tag and its '>'; `empty` says whether it was "/>".
    Problem skipAttributes(bool& empty) {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '"' || c == '\'') {
                const std::size_t close = s_.find(c, i_ + 1);
                if (close == std::string_view::npos) break;
                i_ = close + 1;
                continue;
            }
            if (c == '<') break;
            if (c == '>') {
                empty = s_[i_ - 1] == '/';
                ++i_;
                return std::nullopt;
            }
            ++i_;
        }
        return "a tag not closed";
    }

    /// At "</": the end tag's name, past its '>'.
    Problem endTag(std::string_view& out) {
        i_ += 2;
        out = name();
        while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
        if (i_ >= s_.size() || s_[i_] != '>') return "a damaged end tag";
        ++i_;
        return std::nullopt;
    }

    /// The code point of the character reference "&#...;" at `at`, and where it ends; nothing
    /// when there is none there.
    std::optional<std::pair<std::uint32_t, std::size_t>> characterReference(std::size_t at) const {
        if (at + 1 >= s_.size() || s_[at] != '&' || s_[at + 1] != '#') return std::nullopt;
        const std::size_t semicolon = s_.find(';', at);
        if (semicolon == std::string_view::npos || semicolon - at > 12) return std::nullopt;
        const bool hex = at + 2 < semicolon && s_[at + 2] == 'x';
        const std::string_view digits = s_.substr(at + (hex ? 3 : 2), semicolon - at - (hex ? 3 : 2));
        std::uint32_t cp = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return std::pair{cp, semicolon + 1};
    }

    /// "&...;" at i_, appended to `out`.
    Problem entity(std::string& out) {
        if (auto reference = characterReference(i_)) {
            auto [cp, end] = *reference;
            i_ = end;
            // A character outside the first plane written, as some writers do, as the two
            // references of its UTF-16 surrogate pair.
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (auto low = characterReference(i_); low && low->first >= 0xDC00 && low->first <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low->first - 0xDC00);
                    i_ = low->second;
                }
            }
            // Half a pair stands for no character: it is kept as the replacement character, as
            // a byte that is no UTF-8 is, and the rest of the list with it.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
            if (cp == 0 || !appendUtf8(out, cp)) return "a character reference to no character";
            return std::nullopt;
        }
        const std::size_t semicolon = s_.find(';', i_);
        if (semicolon == std::string_view::npos || semicolon - i_ > 12) return "a damaged entity";
        const std::string_view body = s_.substr(i_ + 1, semicolon - i_ - 1);
        i_ = semicolon + 1;
        static const std::pair<std::string_view, char> kNamed[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [n, c] : kNamed) {
            if (body != n) continue;
            out += c;
            return std::nullopt;
        }
        if (body.starts_with('#')) return "a character reference to no character";
        return "an entity that is not defined";
    }

    /// The content of a leaf element named `leaf`, past its end tag: text with entities and
    /// character references replaced, CDATA sections as they stand, comments left out.
    Problem leafText(std::string_view leaf, std::string& out) {
        out.clear();
        while (true) {
            const std::size_t next = s_.find_first_of("<&", i_);
            if (next == std::string_view::npos) return "a value not closed";
            out.append(s_.substr(i_, next - i_));
            i_ = next;
            if (s_[i_] == '&') {
                if (auto p = entity(out)) return p;
                continue;
            }
            const std::string_view rest = s_.substr(i_);
            if (rest.starts_with("<![CDATA[")) {
                const std::size_t end = s_.find("]]>", i_ + 9);
                if (end == std::string_view::npos) return "a CDATA section not closed";
                out.append(s_.substr(i_ + 9, end - i_ - 9));
                i_ = end + 3;
            } else if (rest.starts_with("<!--")) {
                if (auto p = skipPast("-->", "a comment")) return p;
            } else if (rest.starts_with("</")) {
                std::string_view closing;
                if (auto p = endTag(closing)) return p;
                if (closing != leaf) return "an end tag that does not match";
                return std::nullopt;
            } else {
                return "an element inside a value";
            }
        }
    }

    Problem leaf(Kind kind, std::string_view tag, bool empty) {
        std::string text;
        if (!empty) {
            if (auto p = leafText(tag, text)) return p;
        }
        if ((kind == Kind::Key || kind == Kind::String) && text.find('\0') != std::string::npos)
            return "a string holds a NUL character";
        if (kind == Kind::Key || kind == Kind::String) {
            // A byte that is no part of UTF-8 is kept as U+FFFD (what references add is whole
            // characters, which no stray byte before or after them can join).
            if (!isValidUtf8(text)) text = validUtf8(text);
            // Text decoded from a single-byte encoding may take up to three times its bytes.
            if (auto p = tree_.countBytes(text.size())) return p;
        }
        switch (kind) {
            case Kind::Key:
                // A key outside a dictionary is read as the string it holds.
                if (tree_.inDictionary()) return tree_.key(std::move(text));
                return tree_.add(Value(std::move(text)));
            case Kind::String: return tree_.add(Value(std::move(text)));
            case Kind::Integer: return tree_.add(integerOf(text));
            case Kind::Real: return tree_.add(realOf(text));
            case Kind::Date: {
                auto d = dateOf(text);
                if (!d) return "a date that cannot be read";
                return tree_.add(std::move(*d));
            }
            case Kind::Data: {
                Data data = base64DecodeLeniently(text);
                if (auto p = tree_.countBytes(data.size())) return p;
                return tree_.add(Value(std::move(data)));
            }
            case Kind::True: return tree_.add(Value(true));
            case Kind::False: return tree_.add(Value(false));
            default: return "an unknown element";
        }
    }

    Problem startTag() {
        ++i_;
        const std::string_view tag = name();
        bool empty = false;
        if (auto p = skipAttributes(empty)) return p;
        if (tag.find(':') != std::string_view::npos) return "an element of another vocabulary";
        const Kind kind = kindOf(tag);
        switch (kind) {
            case Kind::Unknown: return "an unknown element";
            case Kind::Plist:
                if (!open_.empty()) return "a plist element inside another";
                if (!empty) open_.push_back({kind, tag});
                return std::nullopt;
            case Kind::Array:
            case Kind::Dictionary: {
                auto p = kind == Kind::Dictionary ? tree_.openDictionary() : tree_.openArray();
                if (p) return p;
                if (empty) return tree_.close();
                open_.push_back({kind, tag});
                return std::nullopt;
            }
            default: return leaf(kind, tag, empty);
        }
    }

    Problem step() {
        i_ = s_.find('<', i_);
        if (i_ == std::string_view::npos) return open_.empty() ? "no value" : "a document cut short";
        const std::string_view rest = s_.substr(i_);
        if (rest.starts_with("<?")) return skipPast("?>", "a processing instruction");
        if (rest.starts_with("<!--")) return skipPast("-->", "a comment");
        if (rest.starts_with("<![CDATA[")) return skipPast("]]>", "a CDATA section");
        if (rest.starts_with("<!DOCTYPE")) return skipDocumentType();
        if (rest.starts_with("<!")) return "a damaged declaration";
        if (!rest.starts_with("</")) return startTag();
        std::string_view closing;
        if (auto p = endTag(closing)) return p;
        if (open_.empty() || open_.back().name != closing) return "an end tag that does not match";
        const Kind kind = open_.back().kind;
        open_.pop_back();
        if (kind == Kind::Plist) return tree_.complete() ? Problem() : "no value";
        // A key left without its value is dropped with it.
        if (kind == Kind::Dictionary) tree_.dropPendingKey();
        return tree_.close();
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::vector<Open> open_;
    PropertyListTree tree_;
};

}  // namespace

std::variant<Value, std::string> readXmlPropertyList(std::span<const std::uint8_t> bytes) {
    XmlText text;
    // What is beyond ASCII once decoded can only be read into strings (or skipped in comments),
    // so the strings' bound bounds it: decoding stops there.
    if (auto problem = xmlTextDecoded(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                      text, kPropertyListMaxBytes))
        return *problem;
    // No element of a property list needs more than a couple of attributes, or any namespace.
    if (auto problem = xmlMarkupProblem(text.text(), {.maximumAttributes = 8, .namespaceDeclarations = false}))
        return *problem;
    return XmlReader(text.text()).read();
}

}  // namespace zr::platform
