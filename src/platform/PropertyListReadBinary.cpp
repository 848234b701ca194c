// The binary form: "bplist00", objects, a table of their offsets and a 32-byte trailer (the
// widths of offsets and of references, the number of objects, the top object, where the table
// starts). Collections hold references (indexes into the table); an object may be referred to
// from several places, and is then built at each, counted each time.
#include <array>
#include <bit>
#include <cstring>

#include "platform/PropertyListRead.h"
#include "platform/Utf16.h"
#include "platform/Utf8.h"

namespace zr::platform {

namespace {

std::uint64_t bigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

double bigEndianReal(const std::uint8_t* p, std::size_t n) {
    if (n == 4) return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(p, 4))));
    return std::bit_cast<double>(bigEndian(p, 8));
}

class BinaryReader {
public:
    explicit BinaryReader(std::span<const std::uint8_t> b) : b_(b) {}

    std::variant<Value, std::string> read() {
        if (auto p = readTrailer()) return *p;
        if (auto p = visit(top_)) return *p;
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            if (f.next == f.count) {
                onStack_[f.object] = false;
                stack_.pop_back();
                if (auto p = tree_.close()) return *p;
                continue;
            }
            const std::uint64_t i = f.next++;
            if (f.dictionary) {
                // Keys come first, then the values in the same order.
                std::string key;
                if (auto p = keyAt(refAt(f.refs, i), key)) return *p;
                if (auto p = tree_.key(std::move(key))) return *p;
                if (auto p = visit(refAt(f.refs, f.count + i))) return *p;
            } else {
                if (auto p = visit(refAt(f.refs, i))) return *p;
            }
        }
        if (!tree_.complete()) return std::string("no top value");
        return tree_.take();
    }

private:
    using Problem = std::optional<std::string>;
    struct Frame {
        std::uint64_t object;
        std::uint64_t refs;   // where its references start
        std::uint64_t count;  // entries (a dictionary has twice as many references)
        std::uint64_t next = 0;
        bool dictionary = false;
    };
    static constexpr std::uint64_t kBadRef = UINT64_MAX;

    Problem readTrailer() {
        if (b_.size() < 8 + 32 || std::memcmp(b_.data(), "bplist00", 8) != 0) return "damaged binary header";
        const std::uint8_t* t = b_.data() + b_.size() - 32;
        offsetSize_ = t[6];
        refSize_ = t[7];
        objects_ = bigEndian(t + 8, 8);
        top_ = bigEndian(t + 16, 8);
        table_ = bigEndian(t + 24, 8);
        end_ = b_.size() - 32;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return "damaged binary trailer";
        if (table_ < 8 || table_ > end_ || objects_ == 0 || objects_ > (end_ - table_) / offsetSize_ ||
            top_ >= objects_)
            return "damaged binary trailer";
        onStack_.assign(objects_, false);
        return std::nullopt;
    }

    std::uint64_t refAt(std::uint64_t refs, std::uint64_t i) const {
        const std::uint64_t r = bigEndian(b_.data() + refs + i * refSize_, refSize_);
        return r < objects_ ? r : kBadRef;
    }

    /// Where object `index` starts, or 0 when its offset is out of place.
    std::uint64_t offsetOf(std::uint64_t index) const {
        const std::uint64_t at = bigEndian(b_.data() + table_ + index * offsetSize_, offsetSize_);
        return at >= 8 && at < end_ ? at : 0;
    }

    /// The count after a marker at `at` (its low four bits, or an integer object that follows
    /// them when they are all set), and where the contents start.
    Problem countOf(std::uint64_t at, std::uint64_t& count, std::uint64_t& contents) const {
        count = b_[at] & 0xF;
        contents = at + 1;
        if (count != 0xF) return std::nullopt;
        if (contents >= end_ || (b_[contents] >> 4) != 0x1) return "damaged count";
        const std::size_t width = std::size_t{1} << (b_[contents] & 0xF);
        if (width > 8) return "a count wider than 8 bytes";
        if (width > end_ - contents - 1) return "damaged count";
        count = bigEndian(b_.data() + contents + 1, width);
        contents += 1 + width;
        return std::nullopt;
    }

    /// `count` units of `unit` bytes from `contents` lie inside the objects.
    bool fits(std::uint64_t contents, std::uint64_t count, std::uint64_t unit) const {
        return contents <= end_ && count <= (end_ - contents) / unit;
    }

    /// A dictionary key: a string object.
    Problem keyAt(std::uint64_t index, std::string& key) {
        if (index == kBadRef) return "a reference past the objects";
        const std::uint64_t at = offsetOf(index);
        if (at == 0) return "an object outside the document";
        const int type = b_[at] >> 4;
        if (type != 0x5 && type != 0x6) return "a dictionary key that is not a string";
        return stringAt(at, key);
    }

    /// The text of the ASCII (0x5) or UTF-16 (0x6) string object at `at`.
    Problem stringAt(std::uint64_t at, std::string& out) {
        std::uint64_t count = 0, contents = 0;
        if (auto problem = countOf(at, count, contents)) return problem;
        const bool utf16 = (b_[at] >> 4) == 0x6;
        const std::uint64_t unit = utf16 ? 2 : 1;
        if (!fits(contents, count, unit)) return "a string runs past the objects";
        if (auto problem = tree_.countBytes(count * unit)) return problem;
        const std::uint8_t* c = b_.data() + contents;
        if (!utf16) {
            out.assign(reinterpret_cast<const char*>(c), count);
            if (out.find('\0') != std::string::npos) return "a string holds a NUL character";
            // Meant to be ASCII; bytes beyond it that are no UTF-8 are kept as U+FFFD. A string
            // reached many times is looked at once.
            std::uint64_t& checked = validStrings_[at % validStrings_.size()];
            if (checked == at) return std::nullopt;
            if (isValidUtf8(out)) {
                checked = at;
                return std::nullopt;
            }
            out = validUtf8(out);
            return tree_.countBytes(out.size() - count);
        }
        std::u16string units(count, u'\0');
        for (std::uint64_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>((c[2 * i] << 8) | c[2 * i + 1]);
        if (units.find(u'\0') != std::u16string::npos) return "a string holds a NUL character";
        out = utf16ToUtf8(units);
        return std::nullopt;
    }

    /// Reaches object `index`: a leaf is added, a collection opened and walked next.
    Problem visit(std::uint64_t index) {
        if (index == kBadRef) return "a reference past the objects";
        const std::uint64_t at = offsetOf(index);
        if (at == 0) return "an object outside the document";
        const int type = b_[at] >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) {
            auto v = leaf(at);
            if (auto* p = std::get_if<std::string>(&v)) return *p;
            return tree_.add(std::move(std::get<Value>(v)));
        }
        if (onStack_[index]) return "an object contains itself";
        std::uint64_t count = 0, contents = 0;
        if (auto p = countOf(at, count, contents)) return p;
        const bool dictionary = type == 0xD;
        if (dictionary ? count > UINT64_MAX / 2 || !fits(contents, count * 2, refSize_)
                       : !fits(contents, count, refSize_))
            return "a collection runs past the objects";
        if (auto p = dictionary ? tree_.openDictionary(count) : tree_.openArray(count)) return p;
        onStack_[index] = true;
        stack_.push_back({index, contents, count, 0, dictionary});
        return std::nullopt;
    }

    std::variant<Value, std::string> leaf(std::uint64_t at) {
        const std::uint8_t marker = b_[at];
        const std::uint64_t room = end_ - at - 1;
        const std::uint8_t* p = b_.data() + at + 1;
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x08) return Value(false);
                if (marker == 0x09) return Value(true);
                return std::string("an object of no supported type");
            case 0x1: {
                // Integers of 1, 2 and 4 bytes are unsigned, of 8 bytes signed; 16 bytes hold
                // an unsigned 64-bit value in their low half (as negative numbers are written).
                const std::size_t width = std::size_t{1} << (marker & 0xF);
                if (width > 16 || width > room) return std::string("damaged integer");
                const std::size_t skip = width > 8 ? width - 8 : 0;
                return Value(static_cast<std::int64_t>(bigEndian(p + skip, width - skip)));
            }
            case 0x2: {
                const std::size_t width = std::size_t{1} << (marker & 0xF);
                if ((width != 4 && width != 8) || width > room) return std::string("damaged real");
                return Value(bigEndianReal(p, width));
            }
            case 0x3:
                if (marker != 0x33 || room < 8) return std::string("damaged date");
                return Value(Date{bigEndianReal(p, 8)});
            case 0x4: {
                std::uint64_t count = 0, contents = 0;
                if (auto problem = countOf(at, count, contents)) return *problem;
                if (!fits(contents, count, 1)) return std::string("data runs past the objects");
                if (auto problem = tree_.countBytes(count)) return *problem;
                return Value(Data(b_.data() + contents, b_.data() + contents + count));
            }
            case 0x5:
            case 0x6: {
                std::string text;
                if (auto problem = stringAt(at, text)) return *problem;
                return Value(std::move(text));
            }
            case 0x8: {
                const std::size_t width = (marker & 0xF) + 1u;
                if (width > 8 || width > room) return std::string("damaged uid");
                return Value(static_cast<std::int64_t>(bigEndian(p, width)));
            }
            default: return std::string("an object of no supported type");
        }
    }

    std::span<const std::uint8_t> b_;
    std::size_t offsetSize_ = 0, refSize_ = 0;
    std::uint64_t objects_ = 0, top_ = 0, table_ = 0, end_ = 0;
    std::vector<bool> onStack_;
    std::vector<Frame> stack_;
    PropertyListTree tree_;
    // Offsets of ASCII strings already found to be UTF-8, by their offset's remainder (no
    // object starts at 0, where the header stands).
    std::array<std::uint64_t, 64> validStrings_{};
};

}  // namespace

std::variant<Value, std::string> readBinaryPropertyList(std::span<const std::uint8_t> bytes) {
    return BinaryReader(bytes).read();
}

}  // namespace zr::platform
