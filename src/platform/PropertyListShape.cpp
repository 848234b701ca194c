/*
 * Measures a property list, XML or binary, against limits on its number of values and its nesting,
 * without building the values. The XML check scans the tags once, keeping a stack of open element
 * names. The binary check walks the object graph depth first from the top object on a stack of its
 * own, so nesting in the input does not deepen the call stack. Binary objects can be shared, so it
 * counts what they expand to as well as how many are stored. Both return a message for a problem;
 * an empty result also covers input they cannot follow.
 */
#include "platform/PropertyListShape.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace zr::platform {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// Position just after the first `what` at or after `from`, or npos.
std::size_t after(std::string_view text, std::size_t from, std::string_view what) {
    const std::size_t at = text.find(what, from);
    return at == std::string_view::npos ? at : at + what.size();
}

/// Position just after the '>' that ends a tag or declaration begun before `from`: quoted
/// text and (for declarations) bracketed internal subsets may hold a '>' of their own.
std::size_t afterTagEnd(std::string_view text, std::size_t from, bool brackets) {
    // Holds the character that opened the quoted text, so the other kind of quote inside it is
    // plain text: in a="it's > 1" both the apostrophe and the '>' are passed over.
    char quote = 0;
    int depth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (brackets && c == '[') {
            ++depth;
        } else if (brackets && c == ']') {
            // Held at zero, since a stray ']' would otherwise make the depth negative and the
            // closing '>' would not be recognised.
            depth = std::max(0, depth - 1);
        } else if (c == '>' && depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The caller must have checked that n bytes are there. With n above 8 the leading bytes would be
// shifted out; the bytes 01 02 give 258.
std::uint64_t shapeBigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

std::optional<std::string> xmlPropertyListShapeProblem(std::span<const std::uint8_t> bytes,
                                                       const PropertyListShapeLimits& limits) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // These are views into the input, not copies, so an element costs no allocation for its name.
    std::vector<std::string_view> open;
    std::uint64_t elements = 0;
    std::size_t i = 0;
    for (;;) {
        const std::size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) break;
        const std::string_view rest = text.substr(lt + 1);
        std::size_t next = std::string_view::npos;
        if (rest.starts_with("!--")) {
            // The search starts past the opener, so the dashes of "<!--" cannot serve as part of
            // the closer.
            next = after(text, lt + 4, "-->");
        } else if (rest.starts_with("![CDATA[")) {
            next = after(text, lt + 9, "]]>");
        } else if (rest.starts_with("?")) {
            next = after(text, lt + 2, "?>");
        } else if (rest.starts_with("!")) {
            next = afterTagEnd(text, lt + 2, true);
        } else if (rest.starts_with("/")) {
            next = afterTagEnd(text, lt + 2, false);
            if (next == std::string_view::npos) break;
            // Everything between "</" and '>': for "</dict >" that is "dict ", which trimming
            // reduces to the name the start tag pushed.
            std::string_view name = text.substr(lt + 2, next - 1 - (lt + 2));
            while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
            if (open.empty() || open.back() != name) return "an end tag does not match its element";
            open.pop_back();
        } else {
            next = afterTagEnd(text, lt + 1, false);
            if (next == std::string_view::npos) break;
            std::size_t nameEnd = lt + 1;
            while (nameEnd < next - 1 && !isSpace(text[nameEnd]) && text[nameEnd] != '/' && text[nameEnd] != '>')
                ++nameEnd;
            // Every start tag counts, including keys, the enclosing plist element and empty
            // elements.
            if (++elements > limits.maximumValues) return "too many values";
            // A '/' just before the '>' marks an empty element, which has no end tag and so must
            // not be pushed.
            if (text[next - 2] != '/') {
                open.push_back(text.substr(lt + 1, nameEnd - (lt + 1)));
                if (open.size() > limits.maximumNesting) return "nested too deeply";
            }
        }
        // Whatever is left unterminated is the parser's to refuse: it holds no further tag.
        if (next == std::string_view::npos) break;
        i = next;
    }
    return std::nullopt;
}

std::optional<std::string> binaryPropertyListShapeProblem(std::span<const std::uint8_t> b,
                                                          const PropertyListShapeLimits& limits) {
    // Room for an 8-byte header and the 32-byte trailer; without it the subtractions below would
    // wrap around.
    if (b.size() < 8 + 32 || std::memcmp(b.data(), "bplist", 6) != 0) return std::nullopt;
    const std::uint8_t* trailer = b.data() + b.size() - 32;
    const std::size_t offsetSize = trailer[6];
    const std::size_t refSize = trailer[7];
    const std::uint64_t objects = shapeBigEndian(trailer + 8, 8);
    const std::uint64_t top = shapeBigEndian(trailer + 16, 8);
    const std::uint64_t table = shapeBigEndian(trailer + 24, 8);
    const std::size_t end = b.size() - 32;
    // A layout this walk cannot follow is one the parser refuses too.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || table > end ||
        objects > (end - table) / offsetSize || top >= objects)
        return std::nullopt;
    // Checked before the per-object tables below are allocated, so the limit bounds their size
    // too.
    if (objects > limits.maximumValues) return "too many values";

    // The references of a collection: where they start and how many there are.
    struct Refs {
        std::uint64_t at = 0, count = 0;
    };
    // The object number must be below `objects`, which keeps its offset entry inside the input. An
    // object that is no collection, or whose header cannot be followed, gets no references and
    // counts as a single value.
    auto refsOf = [&](std::uint64_t object) -> Refs {
        const std::uint64_t at = shapeBigEndian(b.data() + table + object * offsetSize, offsetSize);
        if (at >= end) return {};
        const std::uint8_t marker = b[at];
        const int type = marker >> 4;
        // Arrays, sets and dictionaries (keys, then values) hold references.
        if (type != 0xA && type != 0xC && type != 0xD) return {};
        std::uint64_t count = marker & 0xF;
        std::uint64_t p = at + 1;
        // A low nibble of 15 means the count follows as an integer object: AF 10 14 is an array of
        // 20 references starting three bytes after its marker.
        if (count == 0xF) {
            if (p >= end || (b[p] >> 4) != 1) return {};
            const std::size_t width = std::size_t{1} << (b[p] & 0xF);
            if (width > 8 || p + 1 + width > end) return {};
            count = shapeBigEndian(b.data() + p + 1, width);
            p += 1 + width;
        }
        // A dictionary of 3 pairs holds 6 references; the doubling saturates instead of wrapping
        // to a small count.
        if (type == 0xD) count = count > UINT64_MAX / 2 ? UINT64_MAX : count * 2;
        // References past the end are the parser's to refuse; only those present are walked.
        count = std::min<std::uint64_t>(count, (end - std::min<std::uint64_t>(p, end)) / refSize);
        return {p, count};
    };

    enum : std::uint8_t { kUnseen, kOpen, kDone };
    std::vector<std::uint8_t> state(objects, kUnseen);
    // The values each finished object expands to, saturating at the limit + 1.
    std::vector<std::uint64_t> values(objects, 0);
    struct Frame {
        std::uint64_t object;
        Refs refs;
        std::uint64_t next = 0;
        std::uint64_t values = 1;
    };
    std::vector<Frame> stack;
    stack.push_back({top, refsOf(top)});
    state[top] = kOpen;
    // One above the limit is enough to remember that it was passed, and capping there keeps
    // repeated additions from overflowing.
    const std::uint64_t cap = limits.maximumValues + 1;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.refs.count) {
            state[f.object] = kDone;
            values[f.object] = f.values;
            // Copied out because `f` dangles once its frame is popped.
            const std::uint64_t done = f.values;
            stack.pop_back();
            if (stack.empty()) {
                if (done > limits.maximumValues) return "too many values";
            } else {
                stack.back().values = std::min(cap, stack.back().values + done);
            }
            continue;
        }
        const std::uint64_t ref = shapeBigEndian(b.data() + f.refs.at + f.next * refSize, refSize);
        // Advanced before the push below, which may move the frames and invalidate `f`.
        ++f.next;
        if (ref >= objects) return "a reference points past the objects";
        // kOpen marks the objects on the current path, so meeting one again is a cycle.
        if (state[ref] == kOpen) return "an object contains itself";
        if (state[ref] == kDone) {
            // A shared object is walked once but counted at each use: an array of 10 strings is 11
            // values, and an array naming it 10 times is 111.
            f.values = std::min(cap, f.values + values[ref]);
            if (f.values > limits.maximumValues) return "too many values";
            continue;
        }
        // Scalars take a frame too, so a string directly inside the top array is at depth 2.
        if (stack.size() >= limits.maximumNesting) return "nested too deeply";
        state[ref] = kOpen;
        const Refs refs = refsOf(ref);
        stack.push_back({ref, refs});
    }
    return std::nullopt;
}

}  // namespace zr::platform
