// The process-wide snippet store: the settings dictionary shared by the
// Quillex application (read from the named pasteboard
// "com.quillex.touch.settings" as an XML property list), the snippet groups
// built from it, abbreviation lookups across the groups, and transactions
// under the recursive lock "settings access".
//
// The pasteboard is written by another program: everything read from it is
// type-checked, bad entries are skipped, and text beyond kMaxSettingsBytes
// is refused, so a malformed pasteboard gives an empty store, never a crash.
// Nothing is written back to the pasteboard. Main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "snippets/QXSnippetGroup.h"

namespace zr {

inline constexpr const char* kQXSettingsPasteboardName = "com.quillex.touch.settings";
inline constexpr const char* kQXSettingsUpdatedPasteboardName = "com.quillex.touch.settings-updated";
inline constexpr const char* kQXArchivedDateType = "archivedDate";
inline constexpr const char* kQXQuillexSnippetsGroupUUID = "E76780C2-9039-40E3-B611-A9E7A0E95FDE";
inline constexpr const char* kQXAdditionalSnippetsGroupUUID = "EB899C03-B792-400D-B71D-1084AE23BC40";

class QXSnippetsController : public std::enable_shared_from_this<QXSnippetsController> {
public:
    static constexpr std::size_t kMaxSettingsBytes = 16 * 1024 * 1024;

    QXSnippetsController();

    /// The shared store, made on first use.
    static std::shared_ptr<QXSnippetsController> snippetsController();
    /// The shared store when it exists (no creation).
    static std::shared_ptr<QXSnippetsController> existingController();
    /// Tests: forget the shared store.
    static void resetSharedForTesting();

    /// Where the bundle resources "Default.quillex" and "QXDefaultSettings.quillex"
    /// are looked for (none by default: the program ships none).
    void setResourceFolder(std::filesystem::path folder) { resourceFolder_ = std::move(folder); }

    // --- Settings ---
    /// The settings dictionary, obtained when missing (`settingsWithDefault` nil).
    platform::Value settings();
    platform::Value settingsWithDefault(const platform::Value& defaults);
    void setSettings(platform::Value settings) { settings_ = std::move(settings); }
    void clearSettings() { settings_ = platform::Value(); }
    std::optional<platform::Date> settingsLastLoaded() const { return settingsLastLoaded_; }
    void setSettingsLastLoaded(std::optional<platform::Date> d) { settingsLastLoaded_ = d; }
    /// The settings from the pasteboard, else the "Default" resource, else empty.
    platform::Value copySettingsFromMobileDevice();
    /// Serialises the settings as an XML property list and discards it; answers false.
    bool saveSettingsToMobileDeviceOnQuit(const platform::Value& settings, bool onQuit);

    platform::Value valueForSetting(const std::string& key) const;
    std::int64_t integerForSetting(const std::string& key) const;
    bool boolForSetting(const std::string& key) const;
    void setValueForSetting(platform::Value value, const std::string& key);
    void setBoolForSetting(bool value, const std::string& key) { setValueForSetting(platform::Value(value), key); }
    void singleValueNoSaveForSetting(platform::Value value, const std::string& key) {
        setValueForSetting(std::move(value), key);
    }
    void singleValueTransactionForSettingNotify(platform::Value value, const std::string& key, bool notify);

    // --- Transactions ---
    void beginSettingsTransaction();
    void completeTransactionSaveAndNotify(bool notify);
    void completeTransactionNoSave();
    bool isWithinTransaction() const { return transactionLevel_ > 0; }
    void implicitTransactionSave();
    std::optional<platform::Date> recentTransactionTimestamp() const { return lastTransactionTime_; }
    /// Writes the groups into `target` (nullopt: the settings dictionary).
    void saveToImmediately(std::optional<platform::Value> target, bool immediately);

    // --- Groups ---
    /// Rebuilds every group from the settings; false when they hold none.
    bool load();
    const std::vector<QXSnippetGroupPtr>& snippetGroups() const { return snippetGroups_; }
    const std::vector<QXSnippetGroupPtr>& filteredSnippetGroups() const { return snippetGroups_; }
    void setFilteredSnippetGroups(std::vector<QXSnippetGroupPtr> groups);
    /// Appends a group and makes it save through this store.
    void addGroup(const QXSnippetGroupPtr& group);
    std::vector<QXSnippetPtr> allSnippets() const;
    QXSnippetPtr snippetByUUID(const std::string& uuid) const;
    QXSnippetGroupPtr groupByUUID(const std::string& uuid) const;
    void removeGroupWithUUID(const std::string& uuid);
    void deleteGroup(const QXSnippetGroupPtr& group);
    /// Removes the snippet from its group and from the group's dictionaries.
    void removeSnippetWithUUID(const std::string& uuid);
    void clearWarnings();
    std::size_t totalNumberOfSnippets() const;
    std::size_t correctedTotalNumberOfSnippets() const;
    const std::string& filter() const { return currentFilter_; }
    void setFilter(std::string filter);

    // --- Lookup ---
    /// Matches of the text's suffixes, one per group at most, longest only;
    /// the first is the earliest group's. Empty when nothing matches.
    std::vector<QXSnippetPtr> snippetsForAbbreviation(const std::string& text) const;
    bool hasValidSnippetFor(const std::string& abbreviation) const;

    /// The legacy import of "Snippets" / "Remote Snippets" entries into `group`.
    void importSnippetsToGroupReadOnlyExpansionModeCanSelectWords(const platform::Value& entries,
                                                                  const QXSnippetGroupPtr& group, bool readOnly,
                                                                  std::int64_t expansionMode, bool canSelectWords);

    void appWillTerminate();

    // --- Sorting ---
    const std::vector<QXSortDescriptor>& sortDescriptors() const { return currentSortDescriptors_; }
    /// Stores the order and drops every group's filtered view.
    void setSortDescriptors(std::vector<QXSortDescriptor> descriptors);

    /// File URLs of "Documents/Groups.proxy" and "Documents/Settings.quillex" in the app's home.
    std::string groupsProxyURL() const;
    std::string settingsURL() const;

    // --- Importers ---
    /// Each appends one new group named after the file (name without
    /// extension) and answers whether it did; an unreadable or unrecognised
    /// file appends nothing. `localCopy` is accepted for the callers' sake:
    /// the file is read where it is.
    /// By the file's name: ".text" ".txt" ".csv" ".tsv" ".rtf" ".rtfd" (or the
    /// file type "TEXT") -> text; ".quillex" ".shorthand" ".plist" ".nlang"
    /// and names ending in "xml" -> dictionary; anything else -> TypeKeeper.
    bool appendSnippetsFromFileDefaultAbbreviationModeLocalCopy(const std::filesystem::path& path, std::int32_t mode,
                                                                bool localCopy, const std::string& fileType = {});
    bool importSnippetsFromFilesDefaultAbbreviationMode(const std::vector<std::filesystem::path>& paths,
                                                        std::int32_t mode);
    /// Lines "abbreviation<TAB>expansion" (or, without a tab, "abbreviation,expansion").
    bool appendSnippetsFromTextFileDefaultAbbreviationModeLocalCopy(const std::filesystem::path& path,
                                                                    std::int32_t mode, bool localCopy);
    bool appendSnippetsFromDictionaryFileDefaultAbbreviationModeLocalCopy(const std::filesystem::path& path,
                                                                          std::int32_t mode, bool localCopy);
    bool appendSnippetsFromDictionaryDataDefaultAbbreviationModeLocalCopyWithName(std::span<const std::uint8_t> data,
                                                                                  std::int32_t mode, bool localCopy,
                                                                                  const std::string& name);
    /// The first format the dictionary is in: a group file ("snippetsQX2",
    /// "groupInfo"), a legacy "Snippets" list, Shorthander "Abbreviations"
    /// (entries "abbreviation", "expansion", "case" match/ignore/apply), an
    /// "entries" list ("abbreviation"/"abbr", "expansion"/"exp"; "{date:STYLE}"
    /// and "{time:STYLE}" with STYLE short/medium/long/full become date
    /// macros), or a correction list ("modifications", "typos", "custom":
    /// each a dictionary wrong -> right).
    bool appendSnippetsFromDictionaryDefaultAbbreviationModeLocalCopyWithName(const platform::Value& dictionary,
                                                                              std::int32_t mode, bool localCopy,
                                                                              const std::string& name);
    /// A ".typekeeper" dictionary: "Clippings" with "Abbreviation" and "Plain Text".
    bool appendSnippetsFromTypeKeeperFileDefaultAbbreviationModeLocalCopy(const std::filesystem::path& path,
                                                                          std::int32_t mode, bool localCopy);
    /// A group from its plistWithSnippets form (writable).
    QXSnippetGroupPtr addGroupFromPlist(const platform::Value& plist);
    bool addGroupFromDataWithName(std::span<const std::uint8_t> data, const std::string& name);
    /// The imported group gets `source` (the file's URL), `lastUpdate` now and
    /// `writable`; with replace it takes the place of the group that has the same source.
    bool addGroupFromFileLocalCopyReplace(const std::filesystem::path& path, bool localCopy, bool replace);
    bool addGroupFromFileLocalCopy(const std::filesystem::path& path, bool localCopy) {
        return addGroupFromFileLocalCopyReplace(path, localCopy, false);
    }
    /// As from a file, with the download's request URL as source; with
    /// replace the group takes over the replaced one's UUID and update
    /// frequency. The downloaded file is removed.
    bool addGroupFromDownloadAtReplace(const std::string& requestURL, const std::filesystem::path& downloaded,
                                       bool replace);
    bool addGroupFromDownloadAt(const std::string& requestURL, const std::filesystem::path& downloaded) {
        return addGroupFromDownloadAtReplace(requestURL, downloaded, false);
    }

private:
    std::optional<std::filesystem::path> resource(const std::string& name) const;
    void applyDelimiterFlagsAndCursorCodes(QXSnippet& snippet) const;
    QXSnippetPtr importedSnippet(const std::string& abbreviation, const std::string& expansion,
                                 std::int32_t mode) const;
    void appendImportedGroup(const QXSnippetGroupPtr& group, const std::vector<QXSnippetPtr>& snippets);
    /// Puts the last group (just imported) in place of `replaced` when given.
    void placeImportedGroup(const QXSnippetGroupPtr& replaced, bool takeIdentity);

    std::vector<QXSnippetGroupPtr> snippetGroups_;
    platform::Value settings_;
    std::string currentFilter_;
    std::vector<QXSortDescriptor> currentSortDescriptors_;
    bool readingSettings_ = false;
    mutable std::recursive_mutex transactionLock_;  // "settings access"
    int transactionLevel_ = 0;
    std::optional<platform::Date> lastTransactionTime_;
    std::optional<platform::Date> settingsLastLoaded_;
    std::filesystem::path resourceFolder_;
};

}  // namespace zr
