#include "platform/PropertyList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>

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

}  // namespace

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
    // XML, which people and other programs read, unless a string holds a character XML cannot
    // carry: written raw it would make the file no XML document, so such a list goes binary.
    auto bytes = dataFromPropertyList(
        value, holdsTextXmlCannotCarry(value) ? PropertyListFormat::Binary : PropertyListFormat::XML);
    if (!bytes) return bytes.error();
    return writeFileAtomically(path, *bytes, mode);
}

}  // namespace zr::platform
