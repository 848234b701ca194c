// The profile catalogue as the catalogue screens read it: the document "profiles.plist" (a
// property list, XML or binary, whose root is a dictionary) turned into plain entries.
//
// The document comes from a web server and is read as hostile: a root that is no dictionary
// gives nothing; "Profiles" or "Categories" of another type count as empty; an entry that is no
// dictionary is skipped; a key of an entry with a value of the wrong type counts as absent
// (non-string items of "screenshots" and "Categories" are skipped). A body larger than
// kMaximumCatalogueBytes is not parsed at all; an entry's screenshots past
// kMaximumScreenshots are ignored. Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace zr {

/// The largest catalogue document read: a few hundred entries take a few hundred kilobytes.
inline constexpr std::size_t kMaximumCatalogueBytes = 4u << 20;
/// The most screenshots an entry shows: as many as the detail's picture cache keeps, so that
/// none of them is dropped and fetched again while the detail is open.
inline constexpr std::size_t kMaximumScreenshots = 50;

/// One profile on offer; every field is optional in the document.
struct CatalogueEntry {
    std::optional<std::string> app;          ///< "app": name, row text, search text
    std::optional<std::string> icon;         ///< "icon": picture URL
    std::optional<std::string> icon2x;       ///< "icon@2x": picture URL for a scale-2 screen
    bool featured = false;                   ///< "featured"
    std::optional<std::string> categories;   ///< "categories": the names of its categories
    std::optional<std::string> downloadUrl;  ///< "download_url": the profile link
    std::vector<std::string> screenshots;    ///< "screenshots": picture URLs (the first kMaximumScreenshots)
    std::optional<std::string> version;      ///< "version": a date "M/d/yyyy"
    std::optional<std::string> creator;      ///< "creator"
    std::optional<std::string> company;      ///< "company"
    std::optional<std::string> url;          ///< "url": web site
    std::optional<std::string> description;  ///< "description"
    std::optional<std::string> notes;        ///< "notes"

    /// The icon URL for a screen of `scale`: "icon@2x" on scale 2.0 when present, else "icon".
    const std::optional<std::string>& iconForScale(double scale) const {
        return scale == 2.0 && icon2x ? icon2x : icon;
    }
};

struct Catalogue {
    std::vector<CatalogueEntry> profiles;  ///< "Profiles", in display order
    std::vector<std::string> categories;   ///< "Categories"
};

/// dictionaryWithContentsOfData: the bytes parsed as a property list, when the root is a
/// dictionary and the bytes are at most kMaximumCatalogueBytes; else nothing.
std::optional<platform::Value> dictionaryWithContentsOfData(std::span<const std::uint8_t> bytes);

/// The catalogue of a root dictionary (any other value gives an empty catalogue).
Catalogue catalogueFromValue(const platform::Value& root);

/// Both in one: nothing when the bytes are no dictionary.
std::optional<Catalogue> catalogueFromData(std::span<const std::uint8_t> bytes);

}  // namespace zr
