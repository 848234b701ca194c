// The XML form, read with libxml2's SAX parser (which keeps its own element stack rather than
// recursing): "plist" around one value; "array" and "dict" (a "key" before each value);
// "string", "integer", "real", "date" (ISO 8601, whole seconds), "data" (Base64), "true",
// "false". A document type may name an external definition, never be declared inline: none is
// needed, and an inline one could declare entities for the parser to expand.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <libxml/parser.h>

#include "platform/Base64.h"
#include "platform/PropertyListRead.h"
#include "platform/XmlMarkup.h"
#include "platform/XmlSax.h"

namespace zr::platform {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<Value> integerOf(std::string_view s) {
    s = trimmed(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    std::uint64_t u = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), u, base);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (negative) {
        if (u > std::uint64_t{1} << 63) return std::nullopt;
        return Value(static_cast<std::int64_t>(0 - u));
    }
    // Values above the signed range are the two's complement of negative ones, as written.
    return Value(static_cast<std::int64_t>(u));
}

std::optional<Value> realOf(std::string_view s) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return Value(d);
}

/// "2011-03-14T15:09:26Z" (a fraction of a second and the "Z" may be left out; the fraction
/// is dropped).
std::optional<Value> dateOf(std::string_view s) {
    s = trimmed(s);
    auto number = [&](std::size_t at, std::size_t n, int& out) {
        if (at + n > s.size()) return false;
        auto [end, ec] = std::from_chars(s.data() + at, s.data() + at + n, out);
        return ec == std::errc() && end == s.data() + at + n && s[at] != '-' && s[at] != '+';
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (s.size() < 19 || !number(0, 4, y) || s[4] != '-' || !number(5, 2, mo) || s[7] != '-' ||
        !number(8, 2, d) || s[10] != 'T' || !number(11, 2, h) || s[13] != ':' || !number(14, 2, mi) ||
        s[16] != ':' || !number(17, 2, sec))
        return std::nullopt;
    std::string_view rest = s.substr(19);
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
    }
    if (rest == "Z") rest = {};
    if (!rest.empty() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    // Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
    const int yy = y - (mo <= 2);
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = static_cast<double>(era) * 146097 + doe - 719468;
    return Value(Date::fromUnix(days * 86400 + h * 3600 + mi * 60 + sec));
}

enum class Kind { Plist, Collection, Key, String, Integer, Real, Date, Data, True, False };

struct XmlReader {
    xmlParserCtxtPtr ctxt = nullptr;
    PropertyListTree tree;
    std::vector<Kind> elements;
    std::string text;
    std::optional<std::string> problem;

    void refuse(std::string why) {
        if (!problem) problem = std::move(why);
        xmlStopParser(ctxt);
    }
    void check(PropertyListTree::Problem p) {
        if (p) refuse(std::move(*p));
    }

    void start(std::string_view name, bool namespaced) {
        if (problem) return;
        if (!elements.empty() && elements.back() != Kind::Plist && elements.back() != Kind::Collection)
            return refuse("an element inside a value");
        static const std::pair<std::string_view, Kind> kLeaves[] = {
            {"key", Kind::Key},   {"string", Kind::String}, {"integer", Kind::Integer}, {"real", Kind::Real},
            {"date", Kind::Date}, {"data", Kind::Data},     {"true", Kind::True},       {"false", Kind::False},
        };
        if (namespaced) return refuse("an element of another vocabulary");
        if (name == "plist") {
            if (!elements.empty()) return refuse("a plist element inside another");
            elements.push_back(Kind::Plist);
            return;
        }
        if (name == "array" || name == "dict") {
            check(name == "dict" ? tree.openDictionary() : tree.openArray());
            elements.push_back(Kind::Collection);
            return;
        }
        for (const auto& [leafName, kind] : kLeaves) {
            if (name != leafName) continue;
            if (kind == Kind::Key && !tree.inDictionary()) return refuse("a key outside a dictionary");
            elements.push_back(kind);
            text.clear();
            return;
        }
        refuse("an unknown element");
    }

    void end() {
        if (problem || elements.empty()) return;
        const Kind kind = elements.back();
        elements.pop_back();
        std::optional<Value> v;
        switch (kind) {
            case Kind::Plist: return;
            case Kind::Collection: return check(tree.close());
            case Kind::Key: return check(tree.key(std::move(text)));
            case Kind::String: v = Value(std::move(text)); break;
            case Kind::Integer: v = integerOf(text); break;
            case Kind::Real: v = realOf(text); break;
            case Kind::Date: v = dateOf(text); break;
            case Kind::Data:
                if (auto d = base64Decode(text)) v = Value(std::move(*d));
                break;
            case Kind::True: v = Value(true); break;
            case Kind::False: v = Value(false); break;
        }
        text.clear();
        if (!v) return refuse("a value that cannot be read");
        check(tree.add(std::move(*v)));
    }

    void characters(const xmlChar* ch, int len) {
        if (problem || elements.empty()) return;
        const Kind k = elements.back();
        if (k == Kind::Plist || k == Kind::Collection || k == Kind::True || k == Kind::False) return;
        text.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
    }
};

XmlReader& readerOf(void* ctx) { return *static_cast<XmlReader*>(ctx); }

void onStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**,
             int, int, const xmlChar**) {
    readerOf(ctx).start(reinterpret_cast<const char*>(localname), prefix != nullptr || uri != nullptr);
}

void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { readerOf(ctx).end(); }

void onCharacters(void* ctx, const xmlChar* ch, int len) { readerOf(ctx).characters(ch, len); }

void onDocumentType(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    // Called once the name and external identifiers are read; an inline declaration follows
    // in brackets.
    XmlReader& r = readerOf(ctx);
    if (r.ctxt->input && r.ctxt->input->cur && *r.ctxt->input->cur == '[')
        r.refuse("a document type declared inline");
}

void onError(void* ctx, xmlErrorPtr error) {
    if (!error || error->level < XML_ERR_ERROR) return;
    XmlReader& r = readerOf(ctx);
    if (!r.problem) r.problem = std::string(trimmed(error->message ? error->message : "damaged XML"));
}

}  // namespace

std::variant<Value, std::string> readXmlPropertyList(std::span<const std::uint8_t> bytes) {
    // No element of a property list needs more than a couple of attributes, or any namespace.
    if (auto problem = xmlMarkupProblem(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        {.maximumAttributes = 8, .namespaceDeclarations = false}))
        return *problem;
    xmlSAXHandler sax = xmlElementHandler(onStart, onEnd, onCharacters, onDocumentType, onError);
    sax.ignorableWhitespace = onCharacters;
    XmlReader reader;
    // Nothing is fetched; the nesting bound is ours (the tree's), above the parser's default.
    const auto wellFormed =
        parseXmlWithSax(bytes, sax, &reader, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOWARNING, reader.ctxt);
    if (!wellFormed) return std::string("out of memory");
    if (reader.problem) return *reader.problem;
    if (!*wellFormed) return std::string("damaged XML");
    if (!reader.tree.complete()) return std::string("no value");
    return reader.tree.take();
}

}  // namespace zr::platform
