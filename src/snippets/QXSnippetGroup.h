// A named, ordered group of snippets with two lookup dictionaries over their
// abbreviations: case-sensitive (`sensitiveAbbrevs`, snippets of mode 0) and
// case-insensitive (`agnosticAbbrevs`, lower-cased, modes 1 and 2).
//
// Invariant kept by every change: every key in a dictionary belongs to a
// snippet of the group filed under it, and every snippet with an abbreviation
// has its key present in the dictionary of its mode (when two snippets share
// a key, the later filing wins; when that one leaves, the other takes the
// key back).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Value.h"
#include "snippets/QXSnippet.h"

namespace zr {

class QXSnippetsController;

/// One sort key of the filtered views: a snippet field ("abbreviation",
/// "label", "labelForSort", "plainText", "creationDate", "modificationDate",
/// "lastUsed", "useCount", "abbreviationMode"), its direction, and for texts
/// whether case is ignored (localized case-insensitive compare). An unknown
/// key compares equal.
struct QXSortDescriptor {
    std::string key;
    bool ascending = true;
    bool caseInsensitive = false;
};

class QXSnippetGroup : public std::enable_shared_from_this<QXSnippetGroup> {
public:
    using AbbrevMap = std::unordered_map<std::string, QXSnippetPtr>;

    QXSnippetGroup();
    static std::shared_ptr<QXSnippetGroup> create() { return std::make_shared<QXSnippetGroup>(); }
    static const std::vector<std::string>& keysToStore();

    // --- Fields ---
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::vector<QXSnippetPtr>& snippets() const { return snippets_; }
    bool writable() const { return writable_; }
    void setWritable(bool w) { writable_ = w; }
    bool suggestAbbreviations() const { return suggestAbbreviations_; }
    void setSuggestAbbreviations(bool s) { suggestAbbreviations_ = s; }
    const std::optional<std::string>& source() const { return source_; }
    /// Also sets sourceType: 2 for a file URL, else 3.
    void setSource(std::optional<std::string> source);
    const std::string& uuidString() const { return uuidString_; }
    void setUuidString(std::string u) { uuidString_ = std::move(u); }
    const std::string& UIDString() const { return uuidString_; }
    std::uint32_t sourceType() const { return sourceType_; }
    std::uint32_t updateFrequency() const { return updateFrequency_; }
    void setUpdateFrequency(std::uint32_t f) { updateFrequency_ = f; }
    std::optional<platform::Date> lastUpdate() const { return lastUpdate_; }
    void setLastUpdate(std::optional<platform::Date> d) { lastUpdate_ = d; }
    std::int32_t expanderExceptionsMode() const { return expanderExceptionsMode_; }
    /// The number's intValue; null gives 0.
    void setExpanderExceptionsMode(const platform::Value& number) {
        expanderExceptionsMode_ = static_cast<std::int32_t>(number.intValue());
    }
    std::uint32_t expandAfterMode() const { return expandAfterMode_; }
    void setExpandAfterMode(std::uint32_t m) { expandAfterMode_ = m; }
    const std::vector<std::string>& snippetUUIDs() const { return snippetUUIDs_; }
    const AbbrevMap& sensitiveAbbrevs() const { return sensitiveAbbrevs_; }
    const AbbrevMap& agnosticAbbrevs() const { return agnosticAbbrevs_; }
    bool canDelete() const { return true; }

    /// The store the group saves through (not retained); set by the store.
    void setStore(const std::shared_ptr<QXSnippetsController>& store) { store_ = store; }

    // --- Dictionary maintenance ---
    /// Files the snippet and appends it; saves outside a transaction.
    void addSnippet(const QXSnippetPtr& snippet);
    /// The collection insertion: every inserted snippet joins the group and is filed.
    void insertSnippets(const std::vector<QXSnippetPtr>& inserted);
    /// The collection removal: every removed snippet is unfiled.
    void removeSnippets(const std::vector<QXSnippetPtr>& removed);
    /// Unfiles (only its own entries) and removes the snippet; saves.
    void deleteSnippet(const QXSnippetPtr& snippet);
    void changeSnippetAbbreviationTo(const QXSnippetPtr& snippet, const std::string& abbreviation);
    /// Asked by the snippet before it stores a new abbreviation: whether the
    /// dictionaries no longer count every snippet (then redoCaches).
    bool changeAbbreviationForTo(const QXSnippet& snippet, const std::optional<std::string>& abbreviation);
    void abbreviationModeChanged(const QXSnippet& snippet);
    void redoCaches();
    /// Appends without filing (the legacy import; the groups are rebuilt after it).
    void appendSnippetUnfiled(const QXSnippetPtr& snippet) {
        snippet->setGroup(shared_from_this());
        snippets_.push_back(snippet);
    }

    /// An upper bound of the UTF-16 length of every key filed since the last rebuild.
    std::size_t longestKeyLength() const { return longestKeyLength_; }

    /// The key a snippet is filed under for its answered mode.
    static std::string keyFor(const std::string& abbreviation, std::int32_t mode);

    // --- Matching ---
    QXSnippetPtr snippetForAbbreviationKeysLowercaseKeys(const std::u16string& text,
                                                         const std::vector<std::string>& keys,
                                                         const std::vector<std::string>& lowercaseKeys) const;
    bool expandAfterSucceedsWithinForSnippet(const std::u16string& text, const QXSnippet& snippet) const;

    // --- Property lists ---
    platform::Value plist() const;
    platform::Value plistWithSnippets() const;
    static std::shared_ptr<QXSnippetGroup> fromPlist(const platform::Value& plist);
    bool exportTo(const std::filesystem::path& path) const;
    std::shared_ptr<QXSnippetGroup> mutableCopy() const;

    // --- Views ---
    std::optional<platform::Date> lastModified() const;
    std::string sourceString() const;
    std::string description() const;
    std::string groupPrintTitle() const;
    std::string groupSaveDuplicateTitle() const;
    const std::string& filter() const { return filter_; }
    void setFilter(std::string filter);
    const std::vector<QXSnippetPtr>& filteredSnippets();
    std::size_t snippetCount() { return filteredSnippets().size(); }
    /// Replaces the snippets that pass the current filter by `snippets`
    /// (appended after the others), keeping the lookup dictionaries right.
    void setFilteredSnippets(const std::vector<QXSnippetPtr>& snippets);
    /// "Last updated: " with the last update in medium date and short time style.
    std::string lastUpdateInfo() const;

    // --- Desktop synchronisation records ---
    /// The entity name, "name", "uuidString" and "snippets" (the snippets' UUIDs).
    platform::Value syncRecord() const;
    static std::shared_ptr<QXSnippetGroup> initWithSyncRecord(const platform::Value& record);
    /// Every key of the record but the entity name; "snippets" is kept as the
    /// snippet UUIDs. Values of the wrong type are skipped.
    void updateFromDictionary(const platform::Value& record);
    /// A local group while the store's "MobileMeSync" is on.
    bool doesSync() const;

private:
    void file(const QXSnippetPtr& snippet, const std::string& abbreviation, std::int32_t mode);
    void unfile(const QXSnippet& snippet, const std::string& abbreviation);
    void refill(AbbrevMap& map, const std::string& key, bool agnostic, const QXSnippet* leaving);
    void implicitSave(bool logOutsideTransaction);
    void clearStoreWarnings();
    bool passesFilter(const QXSnippet& snippet) const;
    void takeValues(const platform::Value& p);

    std::string name_;
    std::vector<QXSnippetPtr> snippets_;
    bool writable_ = true;
    bool suggestAbbreviations_ = true;
    std::optional<std::string> source_;
    std::string uuidString_;
    std::uint32_t sourceType_ = 1;
    std::uint32_t updateFrequency_ = 0;
    std::optional<platform::Date> lastUpdate_;
    std::optional<std::string> soundPreference_;
    platform::Value expanderExceptions_;
    std::int32_t expanderExceptionsMode_ = 4;
    std::vector<std::string> snippetUUIDs_;
    std::string filter_;
    AbbrevMap sensitiveAbbrevs_, agnosticAbbrevs_;
    std::uint32_t expandAfterMode_ = 0;
    std::size_t longestKeyLength_ = 0;
    std::optional<std::vector<QXSnippetPtr>> filteredSnippets_;
    std::weak_ptr<QXSnippetsController> store_;
};

using QXSnippetGroupPtr = std::shared_ptr<QXSnippetGroup>;

}  // namespace zr
