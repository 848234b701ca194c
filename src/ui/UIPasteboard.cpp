/*
 * Keeps a process-wide table of pasteboards by name and implements their reading and writing.
 * Lookups by name, the general board's included, go through pasteboardWithNameCreate, which takes
 * the registry's mutex. Changes to a board's items go through replace, which works out the type
 * differences, stores the items, counts the change and posts the notification. That mutex covers
 * the table and the name counter, not the contents of a board.
 */
#include "ui/UIPasteboard.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/NotificationCenter.h"

namespace zr::ui {

namespace {

struct PasteboardRegistry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<UIPasteboard>> boards;
    unsigned long unique = 0;
};

// Built on the first call, so it is ready even for callers that run during static initialisation.
PasteboardRegistry& pasteboards() {
    static PasteboardRegistry r;
    return r;
}

// Merges the types of all items, dropping duplicates. The set is sorted, which the set_difference
// calls in replace depend on.
std::set<std::string> typesOf(const std::vector<UIPasteboard::Item>& items) {
    std::set<std::string> out;
    for (const auto& item : items)
        for (const auto& [type, value] : item) out.insert(type);
    return out;
}

platform::Value arrayOf(const std::vector<std::string>& v) {
    std::vector<platform::Value> values(v.begin(), v.end());
    return platform::Value::array(std::move(values));
}

}  // namespace

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard() {
    return pasteboardWithNameCreate(UIPasteboardNameGeneral, true);
}

std::shared_ptr<UIPasteboard> UIPasteboard::pasteboardWithNameCreate(const std::string& name, bool create) {
    auto& r = pasteboards();
    std::lock_guard lock(r.mutex);
    if (auto it = r.boards.find(name); it != r.boards.end()) return it->second;
    if (!create) return nullptr;
    auto board = std::make_shared<UIPasteboard>(name);
    r.boards[name] = board;
    return board;
}

std::shared_ptr<UIPasteboard> UIPasteboard::pasteboardWithUniqueName() {
    std::string name;
    {
        // The lock must end with this block: pasteboardWithNameCreate takes the same non-recursive
        // mutex and would deadlock.
        auto& r = pasteboards();
        std::lock_guard lock(r.mutex);
        do {
            name = "pasteboard-" + std::to_string(++r.unique);
        } while (r.boards.count(name));
    }
    return pasteboardWithNameCreate(name, true);
}

void UIPasteboard::removePasteboardWithName(const std::string& name) {
    if (name == UIPasteboardNameGeneral) return;  // the general pasteboard always exists
    auto& r = pasteboards();
    std::lock_guard lock(r.mutex);
    // Drops only the table's reference. Code still holding the board keeps it alive, while a later
    // create under this name makes a new, empty one.
    r.boards.erase(name);
}

void UIPasteboard::replace(std::vector<Item> items) {
    auto before = typesOf(items_);
    auto after = typesOf(items);
    // Both type sets are taken before this move, which empties the argument and overwrites the old
    // contents.
    items_ = std::move(items);
    ++changeCount_;
    std::vector<std::string> added, removed;
    // Going from {text} to {text, url} gives added = [url] and removed = []. Replacing a value
    // under the same type leaves both lists empty, yet still counts and posts.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
    auto info = platform::Value::dictionary({{UIPasteboardChangedTypesAddedKey, arrayOf(added)},
                                             {UIPasteboardChangedTypesRemovedKey, arrayOf(removed)}});
    platform::NotificationCenter::defaultCenter().postNotificationName(UIPasteboardChangedNotification,
                                                                       platform::Object(weak_from_this().lock()), info);
}

void UIPasteboard::setItems(std::vector<Item> items) { replace(std::move(items)); }

void UIPasteboard::addItems(std::vector<Item> items) {
    // Works on a copy, so replace can still compare against the old items_.
    auto all = items_;
    all.insert(all.end(), items.begin(), items.end());
    replace(std::move(all));
}

std::vector<std::string> UIPasteboard::pasteboardTypes() const {
    std::vector<std::string> out;
    if (!items_.empty())
        for (const auto& [type, value] : items_.front()) out.push_back(type);
    return out;
}

bool UIPasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
    for (const auto& item : items_)
        for (const auto& t : types)
            if (item.count(t)) return true;
    return false;
}

platform::Value UIPasteboard::valueForPasteboardType(const std::string& type) const {
    if (items_.empty()) return {};
    auto it = items_.front().find(type);
    return it == items_.front().end() ? platform::Value() : it->second;
}

void UIPasteboard::setValueForPasteboardType(platform::Value value, const std::string& type) {
    replace({Item{{type, std::move(value)}}});
}

std::optional<std::string> UIPasteboard::string() const {
    auto v = valueForPasteboardType(kUTTypeUTF8PlainText);
    // An absent type comes back as a null Value, so it ends here too, like a value of another
    // kind.
    if (v.type() != platform::Value::Type::String) return std::nullopt;
    return v.stringValue();
}

std::optional<std::string> UIPasteboard::URL() const {
    auto v = valueForPasteboardType(kUTTypeURL);
    if (v.type() != platform::Value::Type::String) return std::nullopt;
    return v.stringValue();
}

}  // namespace zr::ui
