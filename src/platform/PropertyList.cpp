#include "platform/PropertyList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <plist/plist.h>

#include "platform/PropertyListShape.h"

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

// ---- plist_t -> Value ---------------------------------------------------------------

Result<Value> fromNode(plist_t node, int depth) {
    if (depth > kPropertyListMaxDepth) return corrupt("nested too deeply");
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT:
        case PLIST_UID: {
            std::uint64_t u = 0;
            if (plist_get_node_type(node) == PLIST_UINT)
                plist_get_uint_val(node, &u);
            else
                plist_get_uid_val(node, &u);
            // Stored as 64-bit two's complement: negative integers come back as such.
            return Value(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            std::uint64_t len = 0;
            const char* p = plist_get_string_ptr(node, &len);
            return Value(std::string(p ? p : "", p ? static_cast<std::size_t>(len) : 0));
        }
        case PLIST_DATA: {
            std::uint64_t len = 0;
            const char* p = plist_get_data_ptr(node, &len);
            const auto* b = reinterpret_cast<const std::uint8_t*>(p);
            return Value(p ? Data(b, b + len) : Data{});
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            return Value(Date{static_cast<double>(sec) + static_cast<double>(usec) / 1e6});
        }
        case PLIST_ARRAY: {
            auto out = std::make_shared<VectorArray>();
            std::uint32_t n = plist_array_get_size(node);
            out->items().reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                plist_t item = plist_array_get_item(node, i);
                if (!item) return corrupt("missing array element");
                auto v = fromNode(item, depth + 1);
                if (!v) return v;
                out->addObject(std::move(v).value());
            }
            return Value(std::move(out));
        }
        case PLIST_DICT: {
            auto out = std::make_shared<MapDictionary>();
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            std::unique_ptr<void, decltype(&std::free)> iterGuard(it, &std::free);
            for (;;) {
                char* key = nullptr;
                plist_t val = nullptr;
                plist_dict_next_item(node, it, &key, &val);
                if (!val) {
                    std::free(key);
                    break;
                }
                std::string k = key ? key : "";
                std::free(key);
                auto v = fromNode(val, depth + 1);
                if (!v) return v;
                out->setObjectForKey(std::move(v).value(), k);
            }
            return Value(std::move(out));
        }
        default: return corrupt("unknown element type");
    }
}

/// Reads a big-endian unsigned number of `n` (1..8) bytes.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

/// True when a binary property list holds a string (ASCII or UTF-16) with a NUL character.
/// The parser aborts the process on such a string used as a dictionary key, so these are
/// refused before it sees them. Damaged structure is left to the parser to refuse.
bool binaryListHasNulString(std::span<const std::uint8_t> b) {
    if (b.size() < 8 + 32 || std::memcmp(b.data(), "bplist", 6) != 0) return false;
    const std::uint8_t* trailer = b.data() + b.size() - 32;
    std::size_t offsetSize = trailer[6];
    std::uint64_t objects = readBigEndian(trailer + 8, 8);
    std::uint64_t table = readBigEndian(trailer + 24, 8);
    std::size_t end = b.size() - 32;
    if (offsetSize < 1 || offsetSize > 8 || table > end || objects > (end - table) / offsetSize) return false;
    for (std::uint64_t i = 0; i < objects; ++i) {
        std::uint64_t at = readBigEndian(b.data() + table + i * offsetSize, offsetSize);
        if (at >= end) continue;
        std::uint8_t marker = b[at];
        int type = marker >> 4;
        if (type != 5 && type != 6) continue;
        std::uint64_t count = marker & 0xF;
        std::uint64_t p = at + 1;
        if (count == 0xF) {
            if (p >= end || (b[p] >> 4) != 1) continue;
            std::size_t width = std::size_t{1} << (b[p] & 0xF);
            if (width > 8 || p + 1 + width > end) continue;
            count = readBigEndian(b.data() + p + 1, width);
            p += 1 + width;
        }
        std::uint64_t unit = type == 5 ? 1 : 2;
        std::uint64_t units = std::min<std::uint64_t>(count, (end - std::min<std::uint64_t>(p, end)) / unit);
        for (std::uint64_t u = 0; u < units; ++u) {
            const std::uint8_t* c = b.data() + p + u * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return true;
        }
    }
    return false;
}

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
            const std::string s(*v.asString());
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
            for (const auto& [k, item] : entries) {
                if (k.find('\0') != std::string::npos) return invalid("key contains NUL");
                auto node = toNode(*item, depth + 1);
                if (!node) return node;
                plist_dict_set_item(dict.get(), k.c_str(), node->release());
            }
            return dict;
        }
    }
    return invalid("unknown value type");
}

}  // namespace

Result<Value> propertyListFromData(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return corrupt("empty");
    if (bytes.size() > kPropertyListMaxBytes) return corrupt("too large");
    // The parser recurses once per level while it builds and frees: the shape is checked first.
    // The element around the root counts as one more level in XML.
    const bool binary =
        plist_is_binary(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())) != 0;
    const PropertyListShapeLimits limits{static_cast<std::size_t>(kPropertyListMaxDepth) + (binary ? 1 : 2),
                                         kPropertyListMaxValues};
    if (auto problem = binary ? binaryPropertyListShapeProblem(bytes, limits)
                              : xmlPropertyListShapeProblem(bytes, limits))
        return corrupt(*problem);
    if (binaryListHasNulString(bytes)) return corrupt("a string holds a NUL character");
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    PlistPtr guard(root);
    if (!root) return corrupt("not a property list, or damaged");
    return fromNode(root, 0);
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
        return Data(out, out + len);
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
    auto bytes = dataFromPropertyList(value, PropertyListFormat::XML);
    if (!bytes) return bytes.error();
    return writeFileAtomically(path, *bytes, mode);
}

}  // namespace zr::platform
