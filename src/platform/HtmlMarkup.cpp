#include "platform/HtmlMarkup.h"

#include <algorithm>
#include <array>
#include <cstring>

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
struct Reading {
    long attributes = -1;
    int run = 0;
    bool alive() const { return attributes >= 0; }
};
using Readings = std::array<Reading, kStates>;

// Two readings in one state go on alike: what is kept counts at least as much as either.
void reach(Readings& next, State s, long attributes, int run = 0) {
    Reading& r = next[s];
    r.run = r.alive() ? std::max(r.run, run) : run;
    r.attributes = std::max(r.attributes, attributes);
}

// The readings after `c`, from those before it.
void step(const Readings& now, unsigned char c, Readings& next) {
    next.fill(Reading{});
    for (int s = 0; s < kStates; ++s) {
        const Reading& r = now[s];
        if (!r.alive()) continue;
        const long n = r.attributes;
        const auto state = static_cast<State>(s);
        if (state == DoubleQuoted || state == SingleQuoted) {
            reach(next, c == (state == DoubleQuoted ? '"' : '\'') ? Between : state, n);
            continue;
        }
        if (c == '>') continue;  // the tag ends
        switch (state) {
            case TagName:
            case Name:
                if (nameChar(c)) {
                    // A name past the buffer goes on as a name of its own.
                    if (r.run == kNameBuffer) reach(next, state, n + 1, 1);
                    else reach(next, state, n, r.run + 1);
                } else if (blank(c)) {
                    reach(next, state == Name ? AfterName : Between, n);
                } else if (c == '=' && state == Name) {
                    reach(next, BeforeValue, n);
                } else {
                    reach(next, Bogus, n);
                }
                break;
            case AfterName:
            case Between:
                if (blank(c)) reach(next, state, n);
                else if (c == '=' && state == AfterName) reach(next, BeforeValue, n);
                else if (nameStart(c)) reach(next, Name, n + 1, 1);
                else reach(next, Bogus, n);
                break;
            case BeforeValue:
                // A quote opens a value only here, as the parser reads it.
                if (blank(c)) reach(next, BeforeValue, n);
                else if (c == '"') reach(next, DoubleQuoted, n);
                else if (c == '\'') reach(next, SingleQuoted, n);
                else reach(next, Unquoted, n);
                break;
            case Unquoted:
            case Bogus:
                reach(next, blank(c) ? Between : state, n);
                break;
            default:
                break;
        }
    }
}

}  // namespace

std::optional<std::string> htmlMarkupProblem(std::string_view text, HtmlTagLimits limits) {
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
            reach(next, TagName, 0);
        reading = false;
        for (const Reading& r : next) {
            if (r.attributes > limits.maximumAttributes) return "a tag with too many attributes";
            reading = reading || r.alive();
        }
        now = next;
        ++i;
    }
    return std::nullopt;
}

}  // namespace zr::platform
