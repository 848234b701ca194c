/*
 * Holds a snippet's state and converts it to and from its own property list, a legacy import
 * record and a desktop sync record. Loaders start from a freshly constructed snippet and overwrite
 * its defaults with the record values that have the right type. Setters of content go through
 * changed(), which moves the modification date only while the snippet is observing. Abbreviation
 * and mode changes also inform the group and may clear the warnings cached across the store.
 * Validation compares an abbreviation with the store's other snippets and keeps the verdict in the
 * snippet until it is cleared.
 */
#include "snippets/QXSnippet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "snippets/QXLogging.h"
#include "snippets/QXSnippetGroup.h"
#include "snippets/QXSnippetsController.h"
#include "snippets/QXText.h"
#include "snippets/SnippetUUID.h"

namespace zr {

namespace {
std::atomic<bool> globalIgnoreCase{false};

platform::Date now() { return platform::Clock::current().wallNow(); }

std::optional<std::string> stringAt(const platform::Value& d, const char* key) {
    if (auto s = d[key].asString()) return std::string(*s);
    return std::nullopt;
}
std::optional<platform::Date> dateAt(const platform::Value& d, const char* key) { return d[key].asDate(); }
// Nullopt separates a missing or non-numeric value from a stored 0, so loaders can keep their
// default.
std::optional<std::int64_t> numberAt(const platform::Value& d, const char* key) {
    const auto& v = d[key];
    if (!v.isNumber()) return std::nullopt;
    return v.intValue();
}

void tryRemove(platform::MutableDictionary& d, const char* key) { d.removeObjectForKey(key); }

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Text made up of whitespace alone ends with b equal to e and gives an empty string.
std::string trimmed(const std::u16string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && QXIsWhitespaceNewlineEnter(codePointAt(text, b))) ++b;
    while (e > b && QXIsWhitespaceNewlineEnter(codePointAt(text, e - 1))) --e;
    return toU8(text.substr(b, e - b));
}
}  // namespace

// Members are initialised in declaration order, so creationDate_ must stay declared before
// modificationDate_, which copies it; a new snippet thus has two identical dates.
QXSnippet::QXSnippet()
    : creationDate_(now()), modificationDate_(creationDate_), uuidString_(SnippetUUID::createUUIDString()) {}

void QXSnippet::setGlobalAbbreviationModeIgnoresCase(bool ignore) { globalIgnoreCase = ignore; }
bool QXSnippet::globalAbbreviationModeIgnoresCase() { return globalIgnoreCase; }

// These are the keys plist() can write. The snippet type is not among them, because fromPlist
// works it out from the flags and the formatted text.
const std::vector<std::string>& QXSnippet::keysToStore() {
    static const std::vector<std::string> keys = {"abbreviation", "plainText",        "richText",         "label",
                                                  "creationDate", "modificationDate", "abbreviationMode", "uuidString",
                                                  "flags",        "extraInfo",        "lastUsed",         "useCount"};
    return keys;
}

// Differs from keysToStore by leaving out the two usage statistics and adding the snippet type.
const std::vector<std::string>& QXSnippet::keysToSync() {
    static const std::vector<std::string> keys = {"abbreviation", "plainText",        "richText",         "label",
                                                  "creationDate", "modificationDate", "abbreviationMode", "uuidString",
                                                  "flags",        "extraInfo",        "snippetType"};
    return keys;
}

const std::vector<std::string>& QXSnippet::keysToDuplicate() {
    static const std::vector<std::string> keys = [] {
        auto k = keysToStore();
        for (const char* extra : {"groupUUIDString", "group", "cachedPNGImage", "hasUnwantedCharacters",
                                  "shouldAbandonDelimiter", "shouldRetainDelimiter", "valid"})
            k.push_back(extra);
        return k;
    }();
    return keys;
}

void QXSnippet::setAbbreviation(std::optional<std::string> abbreviation) {
    std::string value = abbreviation.value_or("");
    bool redo = false;
    auto g = group();
    // The group is told while abbreviation_ still holds the old value, so it can see both the old
    // and the new one. redoCaches has to wait until after the assignment, or a rebuild would read
    // the old abbreviation.
    if (g) redo = g->changeAbbreviationForTo(*this, value);
    abbreviation_ = std::move(value);
    changed();
    if (g && redo) g->redoCaches();
    // warning_ is set once the abbreviation has been validated, even when the verdict was "no
    // error". Other snippets' verdicts may depend on this abbreviation too, so the whole store is
    // asked to clear them.
    if (warning_) {
        if (auto store = QXSnippetsController::existingController()) store->clearWarnings();
    }
}

// The stored mode is left alone, so each snippet's own mode returns when the global switch goes
// off.
std::int32_t QXSnippet::abbreviationMode() const { return globalIgnoreCase ? 1 : abbreviationMode_; }

void QXSnippet::setAbbreviationMode(std::int32_t mode) {
    abbreviationMode_ = mode;
    changed();
    // Called after the mode is stored, so the group reads the new mode from the snippet.
    if (auto g = group()) g->abbreviationModeChanged(*this);
    if (warning_) {
        if (auto store = QXSnippetsController::existingController()) store->clearWarnings();
    }
}

void QXSnippet::setFlags(std::int64_t flags) {
    // Clamps instead of wrapping: -5 becomes 0, and 4294967297 becomes 4294967295, where a plain
    // cast would give 1.
    flags_ = flags < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(flags, UINT32_MAX));
    changed();
}

void QXSnippet::changed() {
    // A new snippet is not observing, so the setters can fill it from a record without touching
    // its date.
    if (observing_) modificationDate_ = now();
}

void QXSnippet::setIsFormattedSnippet(bool formatted) {
    if (formatted) return;
    // The formatted text goes before the notification is posted, so an observer that reads the
    // snippet finds it plain.
    richText_.reset();
    changed();
    platform::NotificationCenter::defaultCenter().postNotificationName(
        kQXPreferencePaneUpdateSnippetContentNotification);
}

void QXSnippet::setGroup(const std::shared_ptr<QXSnippetGroup>& group) {
    group_ = group;
    // A null group drops the link but keeps the last group's UUID, which syncRecord still writes.
    if (group) groupUUIDString_ = group->uuidString();
}

// A snippet without a group, or whose group no longer exists, is not writable and so cannot be
// deleted either.
bool QXSnippet::writable() const {
    auto g = group();
    return g && g->writable();
}

std::optional<std::string> QXSnippet::plainSnippetReplacementWithSimplifications(bool simplify) const {
    std::optional<std::string> text = plainText_;
    // A type 1 text consisting only of U+FFFC, the object replacement character, has nothing
    // readable to show. For types 2 and 3 the placeholder stands in for whatever plainText_ holds,
    // even when it is unset.
    if (snippetType_ == 1 && plainText_ && *plainText_ == "\xEF\xBF\xBC")
        text = QXLocalizedString("(Picture)");
    else if (snippetType_ == 2 || snippetType_ == 3)
        text = QXLocalizedString("(Script)");
    if (!text || text->empty()) return text;
    if (!simplify) {
        // Only one marker is removed: "Hi%-" becomes "Hi", while "Hi%-%+" becomes "Hi%-".
        if (endsWith(*text, "%-") || endsWith(*text, "%+")) text->resize(text->size() - 2);
        return text;
    }
    std::u16string units = toU16(*text);
    // Each character is replaced singly, so "a\r\nb" becomes "a", two blanks and "b". The result
    // can be empty after trimming, which defaultLabel relies on to detect blank text.
    for (auto& c : units)
        if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
    return trimmed(units);
}

std::string QXSnippet::defaultLabel() const {
    std::string text = plainSnippetReplacementWithSimplifications(true).value_or("");
    if (text.empty()) return QXLocalizedString("(White Space)");
    if (text.rfind("%title:", 0) == 0) {
        // The search starts at 1 to skip the opening "%". In "%title:Hello%x" it finds index 12,
        // and the 12 - 7 = 5 characters from index 7 give "Hello". Without a closing "%" the whole
        // text serves as the label.
        auto end = text.find('%', 1);
        if (end == std::string::npos) return text;
        return text.substr(7, end >= 7 ? end - 7 : 0);
    }
    return text;
}

std::string QXSnippet::labelForSort() const {
    // An empty label counts as unset, so such a snippet sorts by its expansion text.
    if (label_ && !label_->empty()) return *label_;
    return plainSnippetReplacementWithSimplifications(false).value_or("");
}

std::string QXSnippet::description() const {
    return "QXSnippet: " + abbreviation_ + " -> " +
           plainSnippetReplacementWithSimplifications(false).value_or("(null)");
}

void QXSnippet::clearZeroCharacters() {
    // A std::string can carry zero characters, but a C string taken from it would end at the first
    // one.
    if (plainText_ && plainText_->find('\0') != std::string::npos)
        plainText_->erase(std::remove(plainText_->begin(), plainText_->end(), '\0'), plainText_->end());
}

// Unset optional values are left out, so a reader can tell them from empty ones. The stored mode
// is written rather than abbreviationMode(), which keeps the global switch out of the saved data.
platform::Value QXSnippet::plist() const {
    auto d = std::make_shared<platform::MapDictionary>();
    d->setObjectForKey(abbreviation_, "abbreviation");
    if (plainText_) d->setObjectForKey(*plainText_, "plainText");
    if (richText_) d->setObjectForKey(*richText_, "richText");
    if (label_) d->setObjectForKey(*label_, "label");
    if (creationDate_) d->setObjectForKey(*creationDate_, "creationDate");
    if (modificationDate_) d->setObjectForKey(*modificationDate_, "modificationDate");
    d->setObjectForKey(abbreviationMode_, "abbreviationMode");
    d->setObjectForKey(uuidString_, "uuidString");
    d->setObjectForKey(flags_, "flags");
    if (!extraInfo_.isNull()) d->setObjectForKey(extraInfo_, "extraInfo");
    if (lastUsed_) d->setObjectForKey(*lastUsed_, "lastUsed");
    d->setObjectForKey(useCount_, "useCount");
    return platform::Value(d);
}

std::shared_ptr<QXSnippet> QXSnippet::fromPlist(const platform::Value& p) {
    if (!p.isDictionary()) return nullptr;
    // The new UUID and current dates from the constructor remain wherever the record has no usable
    // value.
    auto s = create();
    if (auto v = stringAt(p, "abbreviation")) s->abbreviation_ = *v;
    if (auto v = stringAt(p, "plainText")) s->plainText_ = *v;
    if (const auto* data = p["richText"].asData()) s->richText_ = *data;
    if (auto v = stringAt(p, "label")) s->label_ = *v;
    if (p["creationDate"].isDate()) s->creationDate_ = dateAt(p, "creationDate");
    if (p["modificationDate"].isDate()) s->modificationDate_ = dateAt(p, "modificationDate");
    if (auto v = numberAt(p, "abbreviationMode"))
        s->abbreviationMode_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, 0, 2));
    if (auto v = stringAt(p, "uuidString"); v && !v->empty()) s->uuidString_ = *v;
    if (auto v = numberAt(p, "flags")) s->setFlags(*v);
    // The deep copy keeps later changes to the record's containers out of the snippet.
    if (p["extraInfo"].isDictionary()) s->extraInfo_ = p["extraInfo"].deepMutableCopy();
    if (p["lastUsed"].isDate()) s->lastUsed_ = dateAt(p, "lastUsed");
    if (auto v = numberAt(p, "useCount"); v && *v >= 0)
        s->useCount_ = static_cast<std::uint32_t>(std::min<std::int64_t>(*v, UINT32_MAX));
    if (auto v = numberAt(p, "snippetType"); v && *v >= 0 && *v <= 3) {
        s->snippetType_ = static_cast<std::uint32_t>(*v);
    } else {
        // Reached when the type is missing, not a number or outside 0 to 3. Bit 2 wins over bit 1,
        // and both win over formatted text: flags 3 gives type 3, flags 1 gives type 2. The flags
        // and richText_ must therefore be loaded before this point.
        s->snippetType_ = (s->flags_ & 2) ? 3 : (s->flags_ & 1) ? 2 : s->richText_ ? 1 : 0;
    }
    return s;
}

std::shared_ptr<QXSnippet> QXSnippet::initWithDictionaryFromImport(const platform::Value& d, bool fromImport,
                                                                   std::int32_t defaultMode) {
    if (!d.isDictionary()) return nullptr;
    auto s = create();
    if (auto v = stringAt(d, "Abbreviation")) s->abbreviation_ = *v;
    s->creationDate_ = d["Creation Date"].isDate() ? dateAt(d, "Creation Date") : std::optional(now());
    // Three cases: a date is taken over, a missing key leaves the snippet without a modification
    // date, and a value of another type leaves the constructor's current time.
    if (d["Modification Date"].isDate())
        s->modificationDate_ = dateAt(d, "Modification Date");
    else if (!d.asDictionary()->find("Modification Date"))
        s->modificationDate_.reset();
    if (auto v = stringAt(d, "Plain Text")) s->plainText_ = *v;
    if (auto v = stringAt(d, "Label")) s->label_ = *v;
    auto mode = numberAt(d, "Mode");
    // The clamp covers the default as well as the record's mode, so 7 from either becomes 2.
    s->abbreviationMode_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(mode.value_or(defaultMode), 0, 2));
    if (const auto* data = d["Formatted Text"].asData()) s->richText_ = *data;
    // An import keeps the fresh UUID from the constructor, so it cannot be taken for a snippet
    // that already has the record's UUID.
    if (!fromImport) {
        if (auto v = stringAt(d, "UUID"); v && !v->empty()) s->uuidString_ = *v;
    }
    s->clearZeroCharacters();
    return s;
}

// The copy equals the original under isEqual, since that compares UUIDs. The cursor list, the
// cached warning and the observing state are not carried over, so the copy has to be validated
// anew and does not track changes until observe() is called.
std::shared_ptr<QXSnippet> QXSnippet::copy() const {
    auto s = create();
    s->abbreviation_ = abbreviation_;
    s->plainText_ = plainText_;
    s->richText_ = richText_;
    s->label_ = label_;
    s->creationDate_ = creationDate_;
    s->modificationDate_ = modificationDate_;
    s->abbreviationMode_ = abbreviationMode_;
    s->uuidString_ = uuidString_;
    s->flags_ = flags_;
    s->extraInfo_ = extraInfo_.isNull() ? platform::Value() : extraInfo_.deepMutableCopy();
    s->snippetType_ = snippetType_;
    s->lastUsed_ = lastUsed_;
    s->useCount_ = useCount_;
    s->groupUUIDString_ = groupUUIDString_;
    s->group_ = group_;
    s->cachedPNGImage_ = cachedPNGImage_;
    s->hasUnwantedCharacters_ = hasUnwantedCharacters_;
    s->shouldAbandonDelimiter_ = shouldAbandonDelimiter_;
    s->shouldRetainDelimiter_ = shouldRetainDelimiter_;
    s->valid_ = valid_;
    return s;
}

// With its own UUID the copy no longer equals the original, so validating it against a store that
// holds the original reports the abbreviation as already in use.
std::shared_ptr<QXSnippet> QXSnippet::mutableCopy() const {
    auto s = copy();
    s->uuidString_ = SnippetUUID::createUUIDString();
    return s;
}

std::optional<std::string> QXSnippet::qxSnippetErrorForAbbreviationWithModeOptionalExistingSnippet(
    const QXSnippetsController& store, const std::string& abbreviation, std::int32_t mode, const QXSnippet* existing) {
    const auto& expanderMode = store.valueForSetting("Expander Mode");
    // A missing setting counts as 0 and turns the prefix checks on; with them, "ab" and "abc"
    // interfere.
    bool prefixChecks = expanderMode.isNull() || expanderMode.intValue() == 0;
    auto isPrefix = [](const std::string& a, const std::string& b) { return b.rfind(a, 0) == 0; };
    char buffer[512];
    auto interfere = [&](const std::string& other) {
        // The localized string is the format here, so it has to keep exactly two %s. snprintf cuts
        // a message that would exceed the buffer.
        std::snprintf(
            buffer, sizeof buffer,
            QXLocalizedString("Error: The abbreviations \"%s\" and \"%s\" interfere with each other!").c_str(),
            abbreviation.c_str(), other.c_str());
        return std::string(buffer);
    };
    std::string lower = qxLowercase(abbreviation, "root");
    for (const auto& other : store.allSnippets()) {
        // Without this skip, a snippet already in the store would clash with its own abbreviation.
        if (existing && other->isEqual(*existing)) continue;
        const std::string& o = other->abbreviation();
        // An empty string is a prefix of everything, so an unnamed snippet would interfere with
        // each abbreviation.
        if (o.empty()) continue;
        if (o == abbreviation) {
            std::snprintf(buffer, sizeof buffer,
                          QXLocalizedString("Error: The abbreviation \"%s\" is already in use!").c_str(),
                          abbreviation.c_str());
            return std::string(buffer);
        }
        if (prefixChecks && (isPrefix(o, abbreviation) || isPrefix(abbreviation, o))) return interfere(o);
        // Case is ignored as soon as one side has mode 1 or higher: "Abc" in mode 0 interferes
        // with "abc" in mode 1, but not with "abc" in mode 0. The other side's accessor is used,
        // so the global switch counts.
        if (mode < 1 && other->abbreviationMode() < 1) continue;
        std::string otherLower = qxLowercase(o, "root");
        if (otherLower == lower || (prefixChecks && (isPrefix(otherLower, lower) || isPrefix(lower, otherLower))))
            return interfere(o);
    }
    return std::nullopt;
}

std::string QXSnippet::qxSnippetAbbreviationError(const QXSnippetsController& store) {
    if (abbreviation_.empty()) return {};
    // An unset warning means "not checked yet" and an empty one "checked, no error", so the scan
    // of the store runs once. Later changes in the store show only after the warning is cleared.
    if (!warning_)
        warning_ =
            qxSnippetErrorForAbbreviationWithModeOptionalExistingSnippet(store, abbreviation_, abbreviationMode(), this)
                .value_or("");
    return *warning_;
}

bool QXSnippet::qxHasValidSnippetAbbreviation(const QXSnippetsController& store) {
    return !abbreviation_.empty() && qxSnippetAbbreviationError(store).empty();
}

// --- Desktop synchronisation records ---

platform::Value QXSnippet::syncRecord() const {
    auto record = plist().deepMutableCopy();
    auto d = record.asMutableDictionary();
    // Statistics are kept per device and do not sync.
    tryRemove(*d, "lastUsed");
    tryRemove(*d, "useCount");
    d->setObjectForKey(kQXSnippetEntityName, kQXSyncEntityNameKey);
    // The stored type: the accessor's 0 would turn a script snippet plain on the other side.
    d->setObjectForKey(snippetType_, "snippetType");
    // A one-element array, matching updateFromDictionary, which reads element 0.
    d->setObjectForKey(platform::Value::array({platform::Value(groupUUIDString_)}), "group");
    return record;
}

// Unlike fromPlist, this uses the setters, because the snippet may already be in a group whose
// lookups have to follow a new abbreviation or mode. Keys absent from the record leave the current
// values in place.
void QXSnippet::takeValues(const platform::Value& p) {
    if (auto v = stringAt(p, "abbreviation")) setAbbreviation(*v);
    if (auto v = stringAt(p, "plainText")) setPlainText(*v);
    if (const auto* data = p["richText"].asData()) setRichText(*data);
    if (auto v = stringAt(p, "label")) setLabel(*v);
    if (p["creationDate"].isDate()) creationDate_ = dateAt(p, "creationDate");
    if (auto v = numberAt(p, "abbreviationMode"))
        setAbbreviationMode(static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, 0, 2)));
    if (auto v = stringAt(p, "uuidString"); v && !v->empty()) uuidString_ = *v;
    if (auto v = numberAt(p, "flags")) setFlags(*v);
    if (p["extraInfo"].isDictionary()) setExtraInfo(p["extraInfo"].deepMutableCopy());
    // An absent or out-of-range type keeps the current one; it is not derived from the flags as in
    // fromPlist.
    if (auto v = numberAt(p, "snippetType"); v && *v >= 0 && *v <= 3) snippetType_ = static_cast<std::uint32_t>(*v);
    // Last, so that the record's date stands rather than the change's.
    if (p["modificationDate"].isDate()) modificationDate_ = dateAt(p, "modificationDate");
}

std::shared_ptr<QXSnippet> QXSnippet::initWithSyncRecord(const platform::Value& record) {
    if (!record.isDictionary()) return nullptr;
    auto s = create();
    // The new snippet has no group yet, so the setters skip their group steps.
    s->takeValues(record);
    return s;
}

void QXSnippet::updateFromDictionary(const platform::Value& record, const QXSnippetsController* store) {
    if (!record.isDictionary()) return;
    // Values are taken first, so an abbreviation or mode change is reported to the group the
    // snippet is still in.
    takeValues(record);
    if (auto groups = record["group"].asArray(); groups && !groups->empty() && store) {
        if (auto uuid = (*groups)[0].asString()) {
            // A UUID the store does not know leaves the present group unchanged.
            if (auto g = store->groupByUUID(std::string(*uuid))) setGroup(g);
        }
    }
}

}  // namespace zr
