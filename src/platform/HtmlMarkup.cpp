#include "platform/HtmlMarkup.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>

namespace zr::platform {

namespace {

// Where a reading of a tag stands, as the parser's start-tag reader would: in the tag's name,
// in an attribute's name, after one (where "=" may follow), before a value, in a value of each
// kind, between attributes, or in something that is no attribute (skipped to the next blank).
enum State : int {
    TagName,
    Name,
    AfterName,
    BeforeValue,
    DoubleQuoted,
    SingleQuoted,
    Unquoted,
    Between,
    Bogus,
    kStates
};

// The parser keeps at most this many characters of a name; the rest is read as the next name.
constexpr int kNameBuffer = 100;

bool nameStart(unsigned char c) {
    const unsigned char lower = c | 0x20;
    return (lower >= 'a' && lower <= 'z') || c == '_' || c == ':' || c == '.';
}
bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-'; }
bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The attributes a reading has counted (none: no reading in this state), and the characters
// of the name it is in since the last count.
// `start` is where the tag of the reading that counted most began.
struct Reading {
    long attributes = -1;
    int run = 0;
    std::size_t start = 0;
    bool alive() const { return attributes >= 0; }
};
using Readings = std::array<Reading, kStates>;

// Two readings in one state go on alike: what is kept counts at least as much as either.
void reach(Readings& next, State s, long attributes, std::size_t start, int run = 0) {
    Reading& r = next[s];
    r.run = r.alive() ? std::max(r.run, run) : run;
    if (attributes > r.attributes) r.start = start;
    r.attributes = std::max(r.attributes, attributes);
}

// The readings after `c`, from those before it.
void step(const Readings& now, unsigned char c, Readings& next) {
    next.fill(Reading{});
    for (int s = 0; s < kStates; ++s) {
        const Reading& r = now[s];
        if (!r.alive()) continue;
        const long n = r.attributes;
        const std::size_t at = r.start;
        const auto state = static_cast<State>(s);
        if (state == DoubleQuoted || state == SingleQuoted) {
            reach(next, c == (state == DoubleQuoted ? '"' : '\'') ? Between : state, n, at);
            continue;
        }
        if (c == '>') continue;  // the tag ends
        switch (state) {
            case TagName:
            case Name:
                if (nameChar(c)) {
                    // A name past the buffer goes on as a name of its own.
                    if (r.run == kNameBuffer) reach(next, state, n + 1, at, 1);
                    else reach(next, state, n, at, r.run + 1);
                } else if (blank(c)) {
                    reach(next, state == Name ? AfterName : Between, n, at);
                } else if (c == '=' && state == Name) {
                    reach(next, BeforeValue, n, at);
                } else {
                    reach(next, Bogus, n, at);
                }
                break;
            case AfterName:
            case Between:
                if (blank(c)) reach(next, state, n, at);
                else if (c == '=' && state == AfterName) reach(next, BeforeValue, n, at);
                else if (nameStart(c)) reach(next, Name, n + 1, at, 1);
                else reach(next, Bogus, n, at);
                break;
            case BeforeValue:
                // A quote opens a value only here, as the parser reads it.
                if (blank(c)) reach(next, BeforeValue, n, at);
                else if (c == '"') reach(next, DoubleQuoted, n, at);
                else if (c == '\'') reach(next, SingleQuoted, n, at);
                else reach(next, Unquoted, n, at);
                break;
            case Unquoted:
            case Bogus:
                reach(next, blank(c) ? Between : state, n, at);
                break;
            default:
                break;
        }
    }
}

// The most of a tag's name a refusal quotes.
constexpr std::size_t kQuotedName = 40;

// "a tag <name> with more than N attributes, on line L", of the tag that begins at `lt`.
std::string tooManyAttributes(std::string_view text, std::size_t lt, int maximum) {
    std::string name;
    for (std::size_t i = lt + 1; i < text.size() && nameChar(static_cast<unsigned char>(text[i])); ++i) {
        if (name.size() == kQuotedName) {
            name += "...";
            break;
        }
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(lt), '\n');
    return "a tag <" + name + "> with more than " + std::to_string(maximum) + " attributes, on line " +
           std::to_string(line);
}

// What in `text` exceeds `limits`: every tag that could start at each "<" before a name is
// followed at once, as the parser would read it.
std::optional<std::string> tagProblem(std::string_view text, HtmlTagLimits limits) {
    Readings now;
    Readings next;
    bool reading = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!reading) {
            // Nothing could be a tag here: on to the next '<'.
            const void* lt = std::memchr(text.data() + i, '<', text.size() - i);
            if (!lt) break;
            i = static_cast<std::size_t>(static_cast<const char*>(lt) - text.data());
        }
        const auto c = static_cast<unsigned char>(text[i]);
        step(now, c, next);
        // Every '<' before a name may start a tag, whatever the readings before it say.
        if (c == '<' && i + 1 < text.size() && nameStart(static_cast<unsigned char>(text[i + 1])))
            reach(next, TagName, 0, i);
        reading = false;
        for (const Reading& r : next) {
            if (r.attributes > limits.maximumAttributes)
                return tooManyAttributes(text, r.start, limits.maximumAttributes);
            reading = reading || r.alive();
        }
        now = next;
        ++i;
    }
    return std::nullopt;
}

// --- The raw-text elements ---

// An element whose text an HTML reader takes as it stands up to its end tag (plaintext: to the end
// of the page). `escapeAmpersands`: that reader reads no "&" references there either, so they are
// escaped too; the parser reads references in every element but script and style.
struct RawText {
    std::string_view name;
    bool escapeAmpersands;
};
constexpr RawText kRawText[] = {{"script", false}, {"style", false},   {"textarea", false},
                                {"title", false},  {"xmp", true},      {"iframe", true},
                                {"noembed", true}, {"noframes", true}, {"plaintext", true}};

bool asciiLetter(unsigned char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool endOfName(unsigned char c) { return blank(c) || c == '\f' || c == '/' || c == '>'; }

bool startsWithCaseless(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[at + k])) != word[k]) return false;
    return true;
}

// Where `what` next stands in `text` from `from`, or the end of the text.
std::size_t findFrom(std::string_view text, std::string_view what, std::size_t from) {
    const std::size_t at = text.find(what, from);
    return at == std::string_view::npos ? text.size() : at;
}

// Where a comment whose text begins at `from` ends: past "-->" or "--!>", or the end of the page.
std::size_t commentEnd(std::string_view page, std::size_t from) {
    for (std::size_t at = findFrom(page, "--", from); at < page.size(); at = findFrom(page, "--", at + 1)) {
        if (page.compare(at, 3, "-->") == 0) return at + 3;
        if (page.compare(at, 4, "--!>") == 0) return at + 4;
    }
    return page.size();
}

// A start tag as the parser reads it: its name in small letters (as much as tells the raw-text
// elements apart), the index of its '>', and whether it ends in "/>" where a new attribute could
// begin (an element the parser reads as empty, so no text follows in it); or, at once, that it
// holds more than `maximum` attributes. Nothing for a tag left open to the end of the page.
struct StartTag {
    std::string name;
    std::size_t end = 0;
    bool empty = false;
    bool tooMany = false;
};
constexpr std::size_t kLongestRawTextName = 9;  // "plaintext"

std::optional<StartTag> readStartTag(std::string_view text, std::size_t lt, long maximum) {
    StartTag tag;
    for (std::size_t i = lt + 1; i < text.size() && nameChar(static_cast<unsigned char>(text[i])) &&
                                 tag.name.size() <= kLongestRawTextName;
         ++i)
        tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    Readings now;
    Readings next;
    now[TagName] = {0, 0, lt};
    State state = TagName;  // the one reading's state before the byte read
    State before = TagName;  // and before the byte before it
    for (std::size_t i = lt + 1; i < text.size(); ++i) {
        step(now, static_cast<unsigned char>(text[i]), next);
        const auto alive = std::find_if(next.begin(), next.end(), [](const Reading& r) { return r.alive(); });
        if (alive == next.end()) {
            tag.end = i;
            tag.empty = text[i - 1] == '/' && i - 1 > lt && before != Unquoted && before != BeforeValue &&
                        before != DoubleQuoted && before != SingleQuoted;
            return tag;
        }
        if (alive->attributes > maximum) {
            tag.tooMany = true;
            return tag;
        }
        before = state;
        state = static_cast<State>(alive - next.begin());
        now = next;
    }
    return std::nullopt;
}

// `text` appended to `out` as text the parser reads as it stands.
void appendEscaped(std::string& out, std::string_view text, bool ampersands) {
    const std::string_view special = ampersands ? "<&" : "<";
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t at = std::min(text.find_first_of(special, from), text.size());
        out.append(text.substr(from, at - from));
        if (at == text.size()) break;
        out.append(text[at] == '<' ? "&lt;" : "&amp;");
        from = at + 1;
    }
}

// `page` with the text of its raw-text elements escaped. The markup around them is read as the
// parser reads it (comments to "-->" or "--!>", a declaration, an instruction or an end tag to
// its '>', a start tag to the '>' that ends it), so an element's start is found where the parser
// finds it; an element's text ends at its end tag as an HTML reader finds it ("</", its name in
// either case, then a blank, '/' or '>'), or at the end of the page.
//
// A start tag of more than the most attributes `limits` allow is refused at once: the check that
// would follow counts at least as many in it.
std::string escapeRawText(std::string_view page, HtmlTagLimits limits, std::optional<std::string>& problem) {
    std::string out;
    out.reserve(page.size());
    std::size_t copied = 0;  // bytes of `page` already in `out`
    std::size_t i = 0;
    const auto skipPast = [&](std::string_view what, std::size_t from) {
        const std::size_t at = findFrom(page, what, from);
        return at == page.size() ? at : at + what.size();
    };
    while (i < page.size()) {
        const std::size_t lt = findFrom(page, "<", i);
        if (lt + 1 >= page.size()) break;
        const auto next = static_cast<unsigned char>(page[lt + 1]);
        if (page.compare(lt, 4, "<!--") == 0) {
            i = commentEnd(page, lt + 4);
        } else if (next == '!' && startsWithCaseless(page, lt + 2, "doctype")) {
            i = skipPast(">", lt + 2);
        } else if (next == '?') {
            i = skipPast(">", lt + 2);
        } else if (next == '/' && lt + 2 < page.size() && nameStart(static_cast<unsigned char>(page[lt + 2]))) {
            i = skipPast(">", lt + 2);
        } else if (asciiLetter(next)) {
            const auto tag = readStartTag(page, lt, limits.maximumAttributes);
            if (!tag) break;
            if (tag->tooMany) {
                problem = tooManyAttributes(page, lt, limits.maximumAttributes);
                return {};
            }
            i = tag->end + 1;
            const auto raw = std::find_if(std::begin(kRawText), std::end(kRawText),
                                          [&](const RawText& r) { return r.name == tag->name; });
            if (raw == std::end(kRawText) || tag->empty) continue;
            // The element's text: up to "</name" and the end of that name, or to the end.
            std::size_t end = i;
            while (raw->name != "plaintext") {
                end = findFrom(page, "</", end);
                if (end == page.size()) break;
                const std::size_t after = end + 2 + raw->name.size();
                if (startsWithCaseless(page, end + 2, raw->name) && after < page.size() &&
                    endOfName(static_cast<unsigned char>(page[after])))
                    break;
                end += 2;
            }
            if (raw->name == "plaintext") end = page.size();
            out.append(page.substr(copied, i - copied));
            appendEscaped(out, page.substr(i, end - i), raw->escapeAmpersands);
            copied = i = end;
        } else {
            i = lt + 1;
        }
    }
    out.append(page.substr(copied));
    return out;
}

}  // namespace

CheckedHtml checkHtml(std::string_view page, HtmlTagLimits limits) {
    CheckedHtml checked;
    checked.text = escapeRawText(page, limits, checked.problem);
    if (!checked.problem) checked.problem = tagProblem(checked.text, limits);
    if (checked.problem) checked.text.clear();
    return checked;
}

}  // namespace zr::platform
