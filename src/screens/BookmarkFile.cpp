/*
 * Reads and writes the bookmark list as a property list and holds the text rules around it: what
 * may be saved, how an address is stored and where its icon lies. Reading is lenient and skips bad
 * entries, while writing reports its error to the caller. The functions keep no state, so the
 * caller owns the list between a read and a write.
 */
#include "screens/BookmarkFile.h"

#include "platform/PropertyList.h"
#include "platform/URL.h"

namespace zr {

std::vector<Bookmark> readBookmarks(const std::filesystem::path& file) {
    std::vector<Bookmark> out;
    auto read = platform::readPropertyListFile(file);
    if (!read.ok() || !read->isArray()) return out;
    const platform::Value& list = *read;
    for (std::size_t i = 0; i < list.count(); ++i) {
        const platform::Value& entry = list[i];
        // A bad entry is dropped alone and the rest keep their order, so an index in the result
        // may differ from the one in the file.
        if (!entry.isDictionary() || !entry["name"].isString() || !entry["url"].isString()) continue;
        // Identity starts at 0 for each bookmark read, as the file does not hold it; telling them
        // apart is left to the caller.
        Bookmark b{entry["name"].stringValue(), entry["url"].stringValue(), {}, 0};
        if (const auto* icon = entry["icon"].asData()) b.icon = *icon;
        out.push_back(std::move(b));
    }
    return out;
}

std::optional<platform::Error> writeBookmarks(const std::filesystem::path& file, const std::vector<Bookmark>& list) {
    auto entries = std::make_shared<platform::VectorArray>();
    for (const auto& b : list) {
        auto entry = std::make_shared<platform::MapDictionary>();
        entry->setObjectForKey(platform::Value(b.name), "name");
        entry->setObjectForKey(platform::Value(b.url), "url");
        // An empty icon is left out, and a missing key reads back as empty.
        if (!b.icon.empty()) entry->setObjectForKey(platform::Value(b.icon), "icon");
        const platform::Value item(std::shared_ptr<const platform::Dictionary>(std::move(entry)));
        entries->addObject(item);
    }
    auto written = platform::writePropertyListFile(platform::Value(entries), file);
    if (!written.ok()) return written.error();
    return std::nullopt;
}

std::optional<std::string> bookmarkSaveProblem(const std::string& name, const std::string& url) {
    if (name.empty()) return std::string("Please enter a name.");
    if (url.empty() || url == "http://" || url == "https://") return std::string("Please enter a URL.");
    return std::nullopt;
}

std::string storedBookmarkUrl(const std::string& url) {
    if (url.starts_with("http://") || url.starts_with("https://")) return url;
    return "http://" + url;
}

std::optional<std::string> faviconAddress(const std::string& url) {
    const auto parsed = platform::URL::parse(url);
    if (!parsed || parsed->host.empty()) return std::nullopt;
    std::string host = parsed->host;
    // A bare IPv6 host needs brackets, or its colons would run into the port: host ::1 with port
    // 8080 becomes [::1]:8080.
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    std::string address = parsed->scheme + "://" + host;
    if (parsed->port) address += ":" + std::to_string(*parsed->port);
    return address + "/favicon.ico";
}

}  // namespace zr
