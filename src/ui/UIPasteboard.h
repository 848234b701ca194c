// Pasteboards: the general one, and named ones made on request. Each holds
// items, an item being a map from a type ("public.utf8-plain-text",
// "public.url", ...) to a value. Every change posts
// UIPasteboardChangedNotification (object: the pasteboard) with the types
// added and removed; `changeCount` counts the changes.
//
// Used on the main thread; the registry of named pasteboards is guarded by
// a mutex so that looking one up elsewhere is safe.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace zr::ui {

inline constexpr const char* UIPasteboardNameGeneral = "general";
inline constexpr const char* UIPasteboardChangedNotification = "UIPasteboardChangedNotification";
inline constexpr const char* UIPasteboardChangedTypesAddedKey = "UIPasteboardChangedTypesAddedKey";
inline constexpr const char* UIPasteboardChangedTypesRemovedKey = "UIPasteboardChangedTypesRemovedKey";
inline constexpr const char* kUTTypeUTF8PlainText = "public.utf8-plain-text";
inline constexpr const char* kUTTypeURL = "public.url";

class UIPasteboard : public std::enable_shared_from_this<UIPasteboard> {
public:
    using Item = std::map<std::string, platform::Value>;

    explicit UIPasteboard(std::string name) : name_(std::move(name)) {}

    static std::shared_ptr<UIPasteboard> generalPasteboard();
    // The named pasteboard; made when `create`, else null when there is none.
    static std::shared_ptr<UIPasteboard> pasteboardWithNameCreate(const std::string& name, bool create);
    static std::shared_ptr<UIPasteboard> pasteboardWithUniqueName();
    static void removePasteboardWithName(const std::string& name);

    const std::string& name() const { return name_; }
    bool isPersistent() const { return persistent_; }
    void setPersistent(bool p) { persistent_ = p; }
    long changeCount() const { return changeCount_; }

    const std::vector<Item>& items() const { return items_; }
    void setItems(std::vector<Item> items);
    void addItems(std::vector<Item> items);
    std::size_t numberOfItems() const { return items_.size(); }

    // Types of the first item.
    std::vector<std::string> pasteboardTypes() const;
    bool containsPasteboardTypes(const std::vector<std::string>& types) const;
    // Value of `type` in the first item (null Value when absent).
    platform::Value valueForPasteboardType(const std::string& type) const;
    // Replaces the contents with one item holding `value` as `type`.
    void setValueForPasteboardType(platform::Value value, const std::string& type);
    platform::Value dataForPasteboardType(const std::string& type) const { return valueForPasteboardType(type); }
    void setDataForPasteboardType(platform::Value data, const std::string& type) {
        setValueForPasteboardType(std::move(data), type);
    }

    // Plain text and URLs (as strings) of the first item.
    std::optional<std::string> string() const;
    void setString(const std::string& s) { setValueForPasteboardType(s, kUTTypeUTF8PlainText); }
    std::optional<std::string> URL() const;
    void setURL(const std::string& url) { setValueForPasteboardType(url, kUTTypeURL); }

private:
    void replace(std::vector<Item> items);
    std::string name_;
    bool persistent_ = false;
    long changeCount_ = 0;
    std::vector<Item> items_;
};

}  // namespace zr::ui
