// One snippet: an abbreviation, its expansion text and its properties.
//
// A snippet belongs to at most one group (held weakly); changing its
// abbreviation or mode keeps the group's lookup dictionaries right. Records
// read from another application's property list are type-checked field by
// field: a value of the wrong type is ignored, never trusted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace zr {

class QXSnippetGroup;
class QXSnippetsController;

class QXSnippet : public std::enable_shared_from_this<QXSnippet> {
public:
    /// init: a new UUID, creation and modification dates now, abbreviation "".
    QXSnippet();
    static std::shared_ptr<QXSnippet> create() { return std::make_shared<QXSnippet>(); }

    /// The class-wide switch: while on, every snippet answers mode 1.
    static void setGlobalAbbreviationModeIgnoresCase(bool ignore);
    static bool globalAbbreviationModeIgnoresCase();

    static const std::vector<std::string>& keysToStore();
    static const std::vector<std::string>& keysToSync();
    static const std::vector<std::string>& keysToDuplicate();

    // --- Fields ---
    const std::string& abbreviation() const { return abbreviation_; }
    /// Keeps the group's dictionaries right (nullopt stores "").
    void setAbbreviation(std::optional<std::string> abbreviation);
    const std::string& snippetAbbreviation() const { return abbreviation_; }
    void setSnippetAbbreviation(std::string abbreviation) { setAbbreviation(std::move(abbreviation)); }

    const std::optional<std::string>& plainText() const { return plainText_; }
    void setPlainText(std::optional<std::string> text) {
        plainText_ = std::move(text);
        changed();
    }
    const std::optional<std::string>& shellScript() const { return plainText_; }
    void setPlainSnippetReplacement(std::string text) { setPlainText(std::move(text)); }
    const std::optional<platform::Data>& richText() const { return richText_; }
    void setRichText(std::optional<platform::Data> data) {
        richText_ = std::move(data);
        changed();
    }
    const std::optional<platform::Data>& formattedSnippetReplacementData() const { return richText_; }
    bool isFormattedSnippet() const { return richText_.has_value(); }
    /// false: drops the formatted text; true: nothing.
    void setIsFormattedSnippet(bool formatted);

    std::string label() const { return label_.value_or(""); }
    void setLabel(std::optional<std::string> label) {
        label_ = std::move(label);
        changed();
    }
    std::optional<platform::Date> creationDate() const { return creationDate_; }
    void setCreationDate(std::optional<platform::Date> d) { creationDate_ = d; }
    std::optional<platform::Date> modificationDate() const { return modificationDate_; }
    void setModificationDate(std::optional<platform::Date> d) { modificationDate_ = d; }

    /// 1 while the global switch is on, else the stored mode.
    std::int32_t abbreviationMode() const;
    std::int32_t storedAbbreviationMode() const { return abbreviationMode_; }
    /// Stores the mode and re-files the snippet in its group.
    void setAbbreviationMode(std::int32_t mode);
    /// Stores the mode only (the group's dictionaries are not touched).
    void setSnippetAbbreviationMode(std::int32_t mode) { abbreviationMode_ = mode; }

    const std::string& uuidString() const { return uuidString_; }
    void setUuidString(std::string uuid) { uuidString_ = std::move(uuid); }
    const std::string& UIDString() const { return uuidString_; }
    std::uint32_t flags() const { return flags_; }
    void setFlags(std::int64_t flags);
    const platform::Value& extraInfo() const { return extraInfo_; }
    void setExtraInfo(platform::Value v) {
        extraInfo_ = std::move(v);
        changed();
    }
    /// The accessor answers 0; the stored type decides the expansion text.
    std::uint32_t snippetType() const { return 0; }
    std::uint32_t storedSnippetType() const { return snippetType_; }
    void setSnippetType(std::uint32_t type) { snippetType_ = type; }
    std::optional<platform::Date> lastUsed() const { return lastUsed_; }
    void setLastUsed(std::optional<platform::Date> d) { lastUsed_ = d; }
    std::uint32_t useCount() const { return useCount_; }
    void setUseCount(std::uint32_t n) { useCount_ = n; }

    const std::string& groupUUIDString() const { return groupUUIDString_; }
    std::shared_ptr<QXSnippetGroup> group() const { return group_.lock(); }
    /// Sets groupUUIDString too; the group is not retained.
    void setGroup(const std::shared_ptr<QXSnippetGroup>& group);

    bool hasUnwantedCharacters() const { return hasUnwantedCharacters_; }
    void setHasUnwantedCharacters(bool b) { hasUnwantedCharacters_ = b; }
    bool shouldAbandonDelimiter() const { return shouldAbandonDelimiter_; }
    void setShouldAbandonDelimiter(bool b) { shouldAbandonDelimiter_ = b; }
    bool shouldRetainDelimiter() const { return shouldRetainDelimiter_; }
    void setShouldRetainDelimiter(bool b) { shouldRetainDelimiter_ = b; }
    bool valid() const { return valid_; }
    void setValid(bool b) { valid_ = b; }
    const std::vector<std::string>& cursor() const { return cursor_; }
    std::vector<std::string>& mutableCursor() { return cursor_; }

    /// Group placeholders: a snippet has no source, name or update.
    std::string sourceString() const { return {}; }
    std::string name() const { return {}; }
    std::string lastUpdateInfo() const { return {}; }

    // --- Self-observation ---
    /// While observing, a change of the abbreviation, texts, label, mode,
    /// extra info or flags sets the modification date to now.
    void observe() { observing_ = true; }
    void doneObserving() { observing_ = false; }
    bool observing() const { return observing_; }

    // --- Desktop synchronisation records ---
    /// The entity name, the synced values that are set, and "group" (an array
    /// holding the group's UUID).
    platform::Value syncRecord() const;
    /// A snippet from a record (every key but the entity name and "group").
    static std::shared_ptr<QXSnippet> initWithSyncRecord(const platform::Value& record);
    /// Takes every key of the record but the entity name; "group" (its first
    /// element) is resolved through the store. Values of the wrong type are skipped.
    void updateFromDictionary(const platform::Value& record, const QXSnippetsController* store);

    bool writable() const;
    bool canDelete() const { return writable(); }

    // --- Texts ---
    /// The expansion text; without simplification a trailing "%-" or "%+" is
    /// dropped; with it, tabs and line breaks become blanks and the ends are trimmed.
    std::optional<std::string> plainSnippetReplacementWithSimplifications(bool simplify) const;
    std::optional<std::string> plainSnippetReplacementWithSimplifications() const {
        return plainSnippetReplacementWithSimplifications(true);
    }
    std::string defaultLabel() const;
    std::string labelForSort() const;
    std::string description() const;
    void clearZeroCharacters();

    // --- Property lists and copies ---
    platform::Value plist() const;
    /// A new snippet from a record; values of the wrong type are skipped.
    static std::shared_ptr<QXSnippet> fromPlist(const platform::Value& plist);
    /// A legacy record ("Abbreviation", "Plain Text", ...); `defaultMode`
    /// stands for the store setting "Default Abbreviation Mode".
    static std::shared_ptr<QXSnippet> initWithDictionaryFromImport(const platform::Value& dict, bool fromImport,
                                                                   std::int32_t defaultMode = 0);
    /// Same UUID (copyWithZone:) / a new UUID (mutableCopyWithZone:).
    std::shared_ptr<QXSnippet> copy() const;
    std::shared_ptr<QXSnippet> mutableCopy() const;
    bool isEqual(const QXSnippet& other) const {
        return !other.uuidString_.empty() && uuidString_ == other.uuidString_;
    }

    // --- Abbreviation validation ---
    /// The error for an abbreviation among the store's other snippets ("" or nullopt: none).
    static std::optional<std::string> qxSnippetErrorForAbbreviationWithModeOptionalExistingSnippet(
        const QXSnippetsController& store, const std::string& abbreviation, std::int32_t mode,
        const QXSnippet* existing);
    std::string qxSnippetAbbreviationError(const QXSnippetsController& store);
    bool qxHasValidSnippetAbbreviation(const QXSnippetsController& store);
    void clearWarning() { warning_.reset(); }
    bool hasWarning() const { return warning_.has_value(); }

private:
    void changed();
    /// The stored keys present in `p` with the right type, through the setters.
    void takeValues(const platform::Value& p);

    std::string abbreviation_;
    std::optional<std::string> plainText_;
    std::optional<platform::Data> richText_;
    std::optional<std::string> label_;
    std::optional<platform::Date> creationDate_, modificationDate_;
    std::int32_t abbreviationMode_ = 0;
    std::string uuidString_;
    std::uint32_t flags_ = 0;
    platform::Value extraInfo_;
    std::uint32_t snippetType_ = 0;
    std::optional<platform::Date> lastUsed_;
    std::uint32_t useCount_ = 0;
    std::optional<platform::Data> cachedPNGImage_;
    std::string groupUUIDString_;
    std::weak_ptr<QXSnippetGroup> group_;
    bool hasUnwantedCharacters_ = false, shouldAbandonDelimiter_ = false, shouldRetainDelimiter_ = false,
         valid_ = false;
    std::vector<std::string> cursor_;
    std::optional<std::string> warning_;
    bool observing_ = false;
};

inline constexpr const char* kQXSyncEntityNameKey = "com.apple.syncservices.RecordEntityName";
inline constexpr const char* kQXSnippetEntityName = "com.quillex.Quillex.Snippet";
inline constexpr const char* kQXSnippetGroupEntityName = "com.quillex.Quillex.SnippetGroup";

using QXSnippetPtr = std::shared_ptr<QXSnippet>;

}  // namespace zr
