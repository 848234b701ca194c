// The browser's bookmarks: the file Documents/bookmarks.plist (an array of dictionaries in the
// order shown, each with "name", "url" and, once fetched, "icon": the site's 16 x 16 PNG), the
// rules a saved bookmark follows, and where its site icon is fetched from. No UI here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

inline constexpr const char* kBookmarksFileName = "bookmarks.plist";

struct Bookmark {
    std::string name;
    std::string url;
    /// PNG bytes; empty until fetched.
    platform::Data icon;
    /// Who this bookmark is while the list shows (not stored): a download started for it is
    /// filed under it, wherever its row has gone, and dropped when it is gone.
    std::uint64_t identity = 0;
};

/// The bookmarks of `file`; a missing or unreadable file, or one that is no array, gives none.
/// Entries without a text "name" and "url" are skipped.
std::vector<Bookmark> readBookmarks(const std::filesystem::path& file);

/// Writes the list whole and atomically.
std::optional<platform::Error> writeBookmarks(const std::filesystem::path& file, const std::vector<Bookmark>& list);

/// Why a bookmark with these texts cannot be saved ("Please enter a name." before "Please enter
/// a URL."); nullopt when it can. An address that is only "http://" or "https://" counts as none.
std::optional<std::string> bookmarkSaveProblem(const std::string& name, const std::string& url);

/// The address as stored: given "http://" in front unless it starts with "http://" or "https://".
std::string storedBookmarkUrl(const std::string& url);

/// The site icon's address: "/favicon.ico" at the root of the bookmark's scheme, host and port;
/// nullopt for an address without a host.
std::optional<std::string> faviconAddress(const std::string& url);

}  // namespace zr
