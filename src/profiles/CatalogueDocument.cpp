/*
 * Turns the downloaded bytes into plain entries in two steps: a size-checked parse that insists on
 * a dictionary root, then a copy that takes over each key only if its type fits. The second step
 * cannot fail: whatever does not fit is left absent, false or empty. The screen can therefore keep
 * the parsed root and build the entries from it separately, or get both through catalogueFromData.
 */
#include "profiles/CatalogueDocument.h"

#include <cstdint>

#include "platform/PropertyList.h"

namespace zr {

namespace {

std::optional<std::string> text(const platform::Value& entry, const char* key) {
    if (auto s = entry[key].asString()) return std::string(*s);
    return std::nullopt;
}

std::vector<std::string> texts(const platform::Value& list, std::size_t limit = SIZE_MAX) {
    std::vector<std::string> out;
    if (!list.isArray()) return out;
    // The limit counts the strings kept, not the items looked at: with a limit of 2, the list "a",
    // 5, "b", "c" gives "a" and "b".
    for (std::size_t i = 0; i < list.count() && out.size() < limit; ++i)
        if (auto s = list[i].asString()) out.emplace_back(*s);
    return out;
}

// A boolean, or a number as the platform's boolValue reads it; anything else is absent.
bool flag(const platform::Value& v) {
    if (auto b = v.asBool()) return *b;
    // Any number but zero counts as true, so 1 and 0.5 do; the string "1" does not.
    if (v.isInteger() || v.isReal()) return v.doubleValue() != 0;
    return false;
}

CatalogueEntry entryFromValue(const platform::Value& v) {
    CatalogueEntry e;
    e.app = text(v, "app");
    e.icon = text(v, "icon");
    e.icon2x = text(v, "icon@2x");
    e.featured = flag(v["featured"]);
    e.categories = text(v, "categories");
    e.downloadUrl = text(v, "download_url");
    e.screenshots = texts(v["screenshots"], kMaximumScreenshots);
    e.version = text(v, "version");
    e.creator = text(v, "creator");
    e.company = text(v, "company");
    e.url = text(v, "url");
    e.description = text(v, "description");
    e.notes = text(v, "notes");
    return e;
}

}  // namespace

std::optional<platform::Value> dictionaryWithContentsOfData(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaximumCatalogueBytes) return std::nullopt;
    auto parsed = platform::propertyListFromData(bytes);
    if (!parsed.ok() || !parsed->isDictionary()) return std::nullopt;
    return std::move(*parsed);
}

Catalogue catalogueFromValue(const platform::Value& root) {
    Catalogue c;
    if (!root.isDictionary()) return c;
    const platform::Value& profiles = root["Profiles"];
    if (profiles.isArray())
        for (std::size_t i = 0; i < profiles.count(); ++i)
            if (profiles[i].isDictionary()) c.profiles.push_back(entryFromValue(profiles[i]));
    c.categories = texts(root["Categories"]);
    return c;
}

std::optional<Catalogue> catalogueFromData(std::span<const std::uint8_t> bytes) {
    auto root = dictionaryWithContentsOfData(bytes);
    if (!root) return std::nullopt;
    return catalogueFromValue(*root);
}

}  // namespace zr
