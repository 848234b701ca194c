#include "platform/PropertyList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <plist/plist.h>

#include "platform/PropertyListRead.h"
#include "platform/Utf8.h"

namespace zr::platform {

namespace {

struct PlistFree {
    void operator()(plist_t p) const {
        if (p) plist_free(p);
    }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

Error corrupt(const std::string& why) {
    return Error::withDescription(kCocoaErrorDomain, kPropertyListReadCorruptError,
                                  "The data couldn't be read because it isn't in the correct format (" + why + ").");
}

Error invalid(const std::string& why) {
    return Error::withDescription(kCocoaErrorDomain, kPropertyListWriteInvalidError,
                                  "The value can't be written as a property list (" + why + ").");
}

/// `s` as it is written: well-formed UTF-8, a byte that is no part of it as U+FFFD. Written as
/// it stands, such a byte made the XML no UTF-8, and the binary writer left it out.
std::string writable(std::string_view s) { return isValidUtf8(s) ? std::string(s) : validUtf8(s); }

// ---- Value -> plist_t ---------------------------------------------------------------

Result<PlistPtr> toNode(const Value& v, int depth) {
    if (depth > kPropertyListMaxDepth) return invalid("nested too deeply");
    using T = Value::Type;
    switch (v.type()) {
        case T::Null: return invalid("null has no property-list form");
        case T::Boolean: return PlistPtr(plist_new_bool(*v.asBool() ? 1 : 0));
        case T::Integer:
            return PlistPtr(plist_new_uint(v.isUnsignedInteger() ? *v.asUnsignedInteger()
                                                                 : static_cast<std::uint64_t>(*v.asInteger())));
        case T::Real: return PlistPtr(plist_new_real(*v.asReal()));
        case T::String: {
            const std::string s = writable(*v.asString());
            if (s.find('\0') != std::string::npos) return invalid("string contains NUL");
            return PlistPtr(plist_new_string(s.c_str()));
        }
        case T::Data: {
            const Data& d = *v.asData();
            return PlistPtr(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        case T::Date: {
            double s = v.asDate()->secondsSinceReferenceDate;
            if (!std::isfinite(s)) return invalid("date is not finite");
            double whole = std::floor(s);
            auto usec = static_cast<std::int64_t>(std::llround((s - whole) * 1e6));
            if (usec >= 1000000) {
                whole += 1;
                usec -= 1000000;
            }
            if (whole < INT32_MIN || whole > INT32_MAX) return invalid("date out of range");
            return PlistPtr(plist_new_date(static_cast<std::int32_t>(whole), static_cast<std::int32_t>(usec)));
        }
        case T::Array: {
            PlistPtr arr(plist_new_array());
            auto a = v.asArray();
            for (std::size_t i = 0; i < a->count(); ++i) {
                auto item = toNode(a->objectAtIndex(i), depth + 1);
                if (!item) return item;
                plist_array_append_item(arr.get(), item->release());
            }
            return arr;
        }
        case T::Dictionary: {
            PlistPtr dict(plist_new_dict());
            auto d = v.asDictionary();
            // Sorted keys: the same content always gives the same bytes.
            std::vector<std::pair<std::string, const Value*>> entries;
            entries.reserve(d->count());
            d->forEach([&](const std::string& k, const Value& item) { entries.emplace_back(k, &item); });
            std::sort(entries.begin(), entries.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            std::set<std::string> madeValid;  // keys whose stray bytes became U+FFFD
            for (const auto& [k, item] : entries) {
                if (k.find('\0') != std::string::npos) return invalid("key contains NUL");
                const std::string key = writable(k);
                // Keys that differ only in such bytes would be one key, and all but one value lost.
                if (key != k && (d->find(key) || !madeValid.insert(key).second))
                    return invalid("two keys alike once written as UTF-8");
                auto node = toNode(*item, depth + 1);
                if (!node) return node;
                plist_dict_set_item(dict.get(), key.c_str(), node->release());
            }
            return dict;
        }
    }
    return invalid("unknown value type");
}

/// Whether `s` holds a character an XML document cannot carry, even as a reference: a control
/// character other than tab, line feed and carriage return, U+FFFE or U+FFFF.
bool holdsCharacterXmlCannotCarry(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
        if (c == 0xEF && i + 2 < s.size() && s[i + 1] == '\xBF' && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF'))
            return true;
    }
    return false;
}

/// Whether a string or key anywhere in `v` holds such a character (walked without recursion).
bool holdsTextXmlCannotCarry(const Value& v) {
    std::vector<const Value*> pending{&v};
    bool found = false;
    while (!pending.empty() && !found) {
        const Value* at = pending.back();
        pending.pop_back();
        if (auto s = at->asString()) {
            found = holdsCharacterXmlCannotCarry(*s);
        } else if (auto a = at->asArray()) {
            for (std::size_t i = 0; i < a->count(); ++i) pending.push_back(&a->objectAtIndex(i));
        } else if (auto d = at->asDictionary()) {
            d->forEach([&](const std::string& k, const Value& item) {
                found = found || holdsCharacterXmlCannotCarry(k);
                pending.push_back(&item);
            });
        }
    }
    return found;
}

/// The bytes a reader counts for the string `s` (a key or a value) written in `format`: its
/// UTF-8 bytes as written; in a binary list a string beyond ASCII is UTF-16, two bytes a unit,
/// and the larger of the two is taken, so that no count falls short of the reader's.
std::uint64_t countedBytes(std::string_view s, PropertyListFormat format) {
    const std::string made = isValidUtf8(s) ? std::string() : validUtf8(s);
    const std::string_view text = made.empty() ? s : std::string_view(made);
    if (format == PropertyListFormat::XML) return text.size();
    std::uint64_t units = 0;
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) ascii = false;
        if ((c & 0xC0) != 0x80) ++units;  // a character's first byte
        if (c >= 0xF0) ++units;           // beyond the BMP: a surrogate pair
    }
    return ascii ? text.size() : std::max<std::uint64_t>(text.size(), 2 * units);
}

std::string counted(std::uint64_t n) { return std::to_string(n); }

/// Values, bytes and nesting of `value` against the readers' bounds, walked without recursion.
std::optional<std::string> pastTreeBounds(const Value& value, PropertyListFormat format) {
    std::uint64_t values = 0;
    std::uint64_t bytes = 0;
    std::vector<std::pair<const Value*, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        const Value* at = pending.back().first;
        const int depth = pending.back().second;
        pending.pop_back();
        if (depth > kPropertyListMaxDepth)
            return "nested " + counted(depth) + " deep, past the " + counted(kPropertyListMaxDepth) +
                   " levels a file may hold";
        ++values;
        if (auto s = at->asString()) {
            bytes += countedBytes(*s, format);
        } else if (auto d = at->asData()) {
            bytes += d->size();
        } else if (auto a = at->asArray()) {
            for (std::size_t i = 0; i < a->count(); ++i) pending.emplace_back(&a->objectAtIndex(i), depth + 1);
        } else if (auto dict = at->asDictionary()) {
            dict->forEach([&](const std::string& k, const Value& item) {
                bytes += countedBytes(k, format);
                pending.emplace_back(&item, depth + 1);
            });
        }
        // Checked as the count grows, so a list far past a bound is not walked to its end.
        if (values > kPropertyListMaxValues) break;
    }
    if (values > kPropertyListMaxValues) {
        // Counted to the end only now, to say how many: a refusal is rare, the walk linear.
        std::uint64_t all = 0;
        std::vector<const Value*> rest{&value};
        while (!rest.empty()) {
            const Value* at = rest.back();
            rest.pop_back();
            ++all;
            if (auto a = at->asArray())
                for (std::size_t i = 0; i < a->count(); ++i) rest.push_back(&a->objectAtIndex(i));
            else if (auto d = at->asDictionary())
                d->forEach([&](const std::string&, const Value& item) { rest.push_back(&item); });
        }
        return counted(all) + " values, past the " + counted(kPropertyListMaxValues) + " a file may hold";
    }
    if (bytes > kPropertyListMaxBytes)
        return counted(bytes) + " bytes of text and data, past the " + counted(kPropertyListMaxBytes) +
               " a file may hold";
    return std::nullopt;
}

/// The file writePropertyListFile makes of `value`, or why it makes none; `pastBound` is given
/// the readers' bound it would pass, in words (a value with no property-list form sets none).
Result<Data> fileData(const Value& value, std::optional<std::string>* pastBound = nullptr) {
    // XML, which people and other programs read, unless a string holds a character XML cannot
    // carry: written raw it would make the file no XML document, so such a list goes binary.
    const PropertyListFormat format =
        holdsTextXmlCannotCarry(value) ? PropertyListFormat::Binary : PropertyListFormat::XML;
    auto pastBounds = [&](const std::string& why) {
        if (pastBound) *pastBound = why;
        return invalid("it would hold " + why + ", and could not be read back");
    };
    if (auto why = pastTreeBounds(value, format)) return pastBounds(*why);
    auto bytes = dataFromPropertyList(value, format);
    if (bytes && bytes->size() > kPropertyListMaxBytes)
        return pastBounds("a file of " + counted(bytes->size()) + " bytes, past the " +
                          counted(kPropertyListMaxBytes) + " a file may have");
    return bytes;
}

}  // namespace

std::optional<std::string> propertyListPastReadBounds(const Value& value) {
    std::optional<std::string> why;
    (void)fileData(value, &why);
    return why;
}

Result<Value> propertyListFromData(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return corrupt("empty");
    if (bytes.size() > kPropertyListMaxBytes) return corrupt("too large");
    const bool binary = bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0;
    auto read = binary ? readBinaryPropertyList(bytes) : readXmlPropertyList(bytes);
    if (auto* problem = std::get_if<std::string>(&read)) return corrupt(*problem);
    return std::move(std::get<Value>(read));
}

Result<Data> dataFromPropertyList(const Value& value, PropertyListFormat format) {
    auto root = toNode(value, 0);
    if (!root) return root.error();
    char* out = nullptr;
    std::uint32_t len = 0;
    if (format == PropertyListFormat::XML) {
        plist_to_xml(root->get(), &out, &len);
        std::unique_ptr<char, decltype(&plist_to_xml_free)> g(out, &plist_to_xml_free);
        if (!out) return invalid("serialisation failed");
        // A carriage return stands only in text; written raw, an XML parser would read it as a
        // line feed, so it goes as a reference.
        Data xml;
        xml.reserve(len);
        for (std::uint32_t i = 0; i < len; ++i) {
            if (out[i] != '\r') {
                xml.push_back(static_cast<std::uint8_t>(out[i]));
                continue;
            }
            for (char c : std::string_view("&#13;")) xml.push_back(static_cast<std::uint8_t>(c));
        }
        return xml;
    }
    plist_to_bin(root->get(), &out, &len);
    std::unique_ptr<char, decltype(&plist_to_bin_free)> g(out, &plist_to_bin_free);
    if (!out) return invalid("serialisation failed");
    return Data(out, out + len);
}

Result<Value> readPropertyListFile(const std::filesystem::path& path) {
    auto bytes = readFile(path);
    if (!bytes) return bytes.error();
    auto v = propertyListFromData(*bytes);
    if (!v) {
        // Name the file, keep the domain and code.
        Error e = v.error();
        return Error::withDescription(e.domain, e.code, path.string() + ": " + e.localizedDescription());
    }
    return v;
}

Result<WriteOutcome> writePropertyListFile(const Value& value, const std::filesystem::path& path, mode_t mode) {
    auto bytes = fileData(value);
    if (!bytes) return bytes.error();
    return writeFileAtomically(path, *bytes, mode);
}

}  // namespace zr::platform
