/*
 * Keeps an ordered list of snippets together with two hash maps that find a snippet by its
 * abbreviation. The list is the source of truth: changes go through file and unfile so that the
 * maps follow it, and redoCaches can rebuild both maps from it. Adding, removing or deleting
 * snippets also drops the cached filtered view, which filteredSnippets builds again on demand. The
 * store is held weakly, so saving, clearing warnings and sorting by its descriptors are skipped
 * once it is gone. Property lists and sync records go out from the live list, but come in as plain
 * fields and UUIDs without creating snippets.
 */
#include "snippets/QXSnippetGroup.h"

#include <algorithm>
#include <cstdio>

#include "platform/PropertyList.h"
#include "platform/StringCompare.h"
#include "platform/Utf16.h"
#include "snippets/QXLogging.h"
#include "snippets/QXSnippetsController.h"
#include "snippets/QXText.h"
#include "snippets/SnippetUUID.h"

namespace zr {

namespace {
// Replaces the first "%@" only and joins the pieces by concatenation, so a "%@" inside the
// argument, such as a group name, stays as it is. A format without the placeholder comes back
// unchanged and the argument is dropped.
std::string formatted(const std::string& format, const std::string& argument) {
    std::string out;
    auto at = format.find("%@");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + argument + format.substr(at + 2);
}
}  // namespace

// A new group gets its own UUID at once; takeValues later replaces it if the record carries a
// non-empty one.
QXSnippetGroup::QXSnippetGroup()
    : name_(QXLocalizedString("(Untitled)")),
      uuidString_(SnippetUUID::createUUIDString()),
      expanderExceptions_(platform::Value::array()) {}

// The names are the same ones plist() writes, so a field added there belongs here too. The list is
// built once and the reference stays valid for the life of the program.
const std::vector<std::string>& QXSnippetGroup::keysToStore() {
    static const std::vector<std::string> keys = {"name",
                                                  "snippetUUIDs",
                                                  "uuidString",
                                                  "source",
                                                  "writable",
                                                  "updateFrequency",
                                                  "lastUpdate",
                                                  "soundPreference",
                                                  "expanderExceptions",
                                                  "expanderExceptionsMode",
                                                  "expandAfterMode",
                                                  "suggestAbbreviations"};
    return keys;
}

void QXSnippetGroup::setSource(std::optional<std::string> source) {
    source_ = std::move(source);
    // rfind with position 0 is a prefix test. A null source also gives 3, so type 1 remains only
    // on a group for which this was not called.
    sourceType_ = source_ && source_->rfind("file:", 0) == 0 ? 2 : 3;
}

// --- Dictionary maintenance ---

std::string QXSnippetGroup::keyFor(const std::string& abbreviation, std::int32_t mode) {
    // The locale is fixed to "root" so that a key does not depend on the user's language; unfile
    // folds the same way and must keep doing so. "Sig" is filed as "Sig" in mode 0 and as "sig" in
    // modes 1 and 2.
    return mode < 1 ? abbreviation : qxLowercase(abbreviation, "root");
}

void QXSnippetGroup::file(const QXSnippetPtr& snippet, const std::string& abbreviation, std::int32_t mode) {
    // A snippet without an abbreviation stays in the list but has no key, which is why the list
    // can be longer than the two maps together.
    if (!snippet || abbreviation.empty()) return;
    std::string key = keyFor(abbreviation, mode);
    // Measured before the key is moved away in the next statement. The value only grows here and
    // unfile does not lower it, hence an upper bound until redoCaches starts again from 0.
    longestKeyLength_ = std::max(longestKeyLength_, platform::utf16Length(key));
    (mode < 1 ? sensitiveAbbrevs_ : agnosticAbbrevs_)[std::move(key)] = snippet;
}

// Another snippet of the group with the same key takes it back: the last one
// in the group's order, as a rebuild would leave it.
void QXSnippetGroup::refill(AbbrevMap& map, const std::string& key, bool agnostic, const QXSnippet* leaving) {
    // Walks backwards so that the first hit is the last snippet in the list, the same one that
    // redoCaches would leave in the map.
    for (auto it = snippets_.rbegin(); it != snippets_.rend(); ++it) {
        const auto& s = *it;
        // The leaving snippet may still be in the list, as when its abbreviation or mode changes,
        // and must not get its old key back.
        if (s.get() == leaving || s->abbreviation().empty()) continue;
        std::int32_t mode = s->abbreviationMode();
        // The candidate has to belong to this map and fold to the same key: "Sig" in mode 1 and
        // "SIG" in mode 2 both compete for "sig" in the agnostic map, while "sig" in mode 0 does
        // not.
        if ((mode >= 1) != agnostic || keyFor(s->abbreviation(), mode) != key) continue;
        map[key] = s;
        return;
    }
}

// Removes the entries that belong to this very snippet, never another
// snippet's entry under the same key.
void QXSnippetGroup::unfile(const QXSnippet& snippet, const std::string& abbreviation) {
    if (abbreviation.empty()) return;
    auto drop = [&](AbbrevMap& map, const std::string& key, bool agnostic) {
        auto it = map.find(key);
        // Compares addresses, because a snippet filed later under the same key may have taken over
        // the entry.
        if (it == map.end() || it->second.get() != &snippet) return;
        map.erase(it);
        refill(map, key, agnostic, &snippet);
    };
    // Both maps are tried without asking for the snippet's mode. This lets abbreviationModeChanged
    // work when the snippet already reports its new mode and the old entry sits in the other map.
    drop(sensitiveAbbrevs_, abbreviation, false);
    drop(agnosticAbbrevs_, qxLowercase(abbreviation, "root"), true);
}

// With the flag set, nothing is saved inside a transaction and a save outside one is logged. With
// the flag clear, the store is asked to save in either case.
void QXSnippetGroup::implicitSave(bool logOutsideTransaction) {
    auto store = store_.lock();
    if (!store) return;
    if (logOutsideTransaction) {
        if (store->isWithinTransaction()) return;
        QXLog("addSnippet: outside transaction -- saving settings");
    }
    store->implicitTransactionSave();
}

void QXSnippetGroup::clearStoreWarnings() {
    if (auto store = store_.lock()) store->clearWarnings();
}

void QXSnippetGroup::addSnippet(const QXSnippetPtr& snippet) {
    if (!snippet) return;
    // shared_from_this needs a group that is already owned by a shared_ptr, as create() provides;
    // on any other object it throws std::bad_weak_ptr.
    snippet->setGroup(shared_from_this());
    snippets_.push_back(snippet);
    file(snippet, snippet->abbreviation(), snippet->abbreviationMode());
    filteredSnippets_.reset();
    implicitSave(true);
}

// Unlike addSnippet this does not save; it clears the store's warnings once after the whole batch.
void QXSnippetGroup::insertSnippets(const std::vector<QXSnippetPtr>& inserted) {
    for (const auto& snippet : inserted) {
        // Null entries are skipped here because the rest of the class dereferences the list's
        // elements without checking.
        if (!snippet) continue;
        snippet->setGroup(shared_from_this());
        snippets_.push_back(snippet);
        file(snippet, snippet->abbreviation(), snippet->abbreviationMode());
    }
    filteredSnippets_.reset();
    clearStoreWarnings();
}

void QXSnippetGroup::removeSnippets(const std::vector<QXSnippetPtr>& which) {
    // Works on a copy, since the caller may pass snippets() itself, and erasing from that vector
    // would invalidate the loop. The copy also keeps each snippet alive until it is unfiled.
    std::vector<QXSnippetPtr> removed = which;
    for (const auto& snippet : removed) {
        auto it = std::find(snippets_.begin(), snippets_.end(), snippet);
        if (it == snippets_.end()) continue;
        // Leaves the list before unfile runs, so that refill searches the remaining snippets for a
        // new owner of the key.
        snippets_.erase(it);
        unfile(*snippet, snippet->abbreviation());
    }
    filteredSnippets_.reset();
    clearStoreWarnings();
}

void QXSnippetGroup::deleteSnippet(const QXSnippetPtr& which) {
    QXSnippetPtr snippet = which;  // `which` may refer into snippets_
    auto it = std::find(snippets_.begin(), snippets_.end(), snippet);
    // A snippet that is not in the group, null included, causes no save and leaves the cached view
    // alone.
    if (it == snippets_.end()) return;
    snippets_.erase(it);
    unfile(*snippet, snippet->abbreviation());
    implicitSave(false);
    filteredSnippets_.reset();
}

void QXSnippetGroup::changeSnippetAbbreviationTo(const QXSnippetPtr& which, const std::string& abbreviation) {
    // Holds its own reference, because `which` may refer to a map entry that unfile erases.
    QXSnippetPtr snippet = which;
    if (!snippet) return;
    // Must come before the new abbreviation is stored: the old key is derived from the
    // abbreviation the snippet still has.
    unfile(*snippet, snippet->abbreviation());
    snippet->setSnippetAbbreviation(abbreviation);
    file(snippet, abbreviation, snippet->abbreviationMode());
    implicitSave(false);
    filteredSnippets_.reset();
}

// Moves the entry to the new key without touching the snippet itself. A null abbreviation only
// unfiles it.
bool QXSnippetGroup::changeAbbreviationForTo(const QXSnippet& snippet, const std::optional<std::string>& abbreviation) {
    unfile(snippet, snippet.abbreviation());
    // The maps store shared pointers while the caller passes a plain reference, so the owning
    // pointer is looked up by address. A snippet outside the group is not filed.
    auto it = std::find_if(snippets_.begin(), snippets_.end(), [&](const auto& s) { return s.get() == &snippet; });
    if (it != snippets_.end() && abbreviation) file(*it, *abbreviation, snippet.abbreviationMode());
    // Three snippets of which two share the key "sig" give two entries, and 3 != 2 returns true. A
    // snippet without an abbreviation has the same effect.
    return snippets_.size() != sensitiveAbbrevs_.size() + agnosticAbbrevs_.size();
}

// Expects the snippet to report its new mode already, since that mode decides the map and the key
// it is filed under.
void QXSnippetGroup::abbreviationModeChanged(const QXSnippet& snippet) {
    unfile(snippet, snippet.abbreviation());
    auto it = std::find_if(snippets_.begin(), snippets_.end(), [&](const auto& s) { return s.get() == &snippet; });
    if (it != snippets_.end()) file(*it, snippet.abbreviation(), snippet.abbreviationMode());
}

void QXSnippetGroup::redoCaches() {
    sensitiveAbbrevs_.clear();
    agnosticAbbrevs_.clear();
    longestKeyLength_ = 0;
    // Filing in list order lets the last snippet with a given key win, which refill relies on.
    for (const auto& s : snippets_) file(s, s->abbreviation(), s->abbreviationMode());
}

// --- Matching ---

QXSnippetPtr QXSnippetGroup::snippetForAbbreviationKeysLowercaseKeys(
    const std::u16string& text, const std::vector<std::string>& keys,
    const std::vector<std::string>& lowercaseKeys) const {
    // Case-insensitive entries are tried first, so they beat a case-sensitive match. Within each
    // list the caller's order decides, and a hit whose preceding character is not accepted does
    // not end the search.
    for (const auto& key : lowercaseKeys) {
        auto it = agnosticAbbrevs_.find(key);
        if (it != agnosticAbbrevs_.end() && expandAfterSucceedsWithinForSnippet(text, *it->second)) return it->second;
    }
    for (const auto& key : keys) {
        auto it = sensitiveAbbrevs_.find(key);
        if (it != sensitiveAbbrevs_.end() && expandAfterSucceedsWithinForSnippet(text, *it->second)) return it->second;
    }
    return nullptr;
}

// Assumes that the text ends with the typed abbreviation and checks the character just before it.
bool QXSnippetGroup::expandAfterSucceedsWithinForSnippet(const std::u16string& text, const QXSnippet& snippet) const {
    std::size_t n = text.size();
    // Counted in UTF-16 units, like the text, so that the subtraction below lands on the right
    // position.
    std::size_t a = toU16(snippet.abbreviation()).size();
    if (n <= a) return true;
    char32_t before = codePointAt(text, n - a - 1);
    // For the text "#sig" and the abbreviation "sig", n is 4 and a is 3, so the character at index
    // 0 decides. "#" passes in mode 1, as it is neither letter nor digit, and in mode 2, but fails
    // by default, where whitespace or a line end is required.
    switch (expandAfterMode_) {
        case 1: return !qxIsLetter(before) && !qxIsDecimalDigit(before);
        case 2: return true;
        default: return QXIsWhitespaceNewlineEnter(before);
    }
}

// --- Property lists ---

platform::Value QXSnippetGroup::plist() const {
    auto d = std::make_shared<platform::MapDictionary>();
    d->setObjectForKey(name_, "name");
    std::vector<platform::Value> uuids;
    // Taken from the live list, not from snippetUUIDs_, which holds what was last read from a
    // record.
    for (const auto& s : snippets_) uuids.emplace_back(s->uuidString());
    d->setObjectForKey(platform::Value::array(std::move(uuids)), "snippetUUIDs");
    d->setObjectForKey(uuidString_, "uuidString");
    // Optional fields without a value are left out; on reading, a missing key leaves the field as
    // it was.
    if (source_) d->setObjectForKey(*source_, "source");
    d->setObjectForKey(writable_, "writable");
    d->setObjectForKey(updateFrequency_, "updateFrequency");
    if (lastUpdate_) d->setObjectForKey(*lastUpdate_, "lastUpdate");
    if (soundPreference_) d->setObjectForKey(*soundPreference_, "soundPreference");
    if (!expanderExceptions_.isNull()) d->setObjectForKey(expanderExceptions_, "expanderExceptions");
    d->setObjectForKey(expanderExceptionsMode_, "expanderExceptionsMode");
    d->setObjectForKey(expandAfterMode_, "expandAfterMode");
    d->setObjectForKey(suggestAbbreviations_, "suggestAbbreviations");
    return platform::Value(d);
}

platform::Value QXSnippetGroup::plistWithSnippets() const {
    auto d = plist().deepMutableCopy();
    std::vector<platform::Value> plists;
    for (const auto& s : snippets_) plists.push_back(s->plist());
    // The full records follow the same order as "snippetUUIDs".
    d.asMutableDictionary()->setObjectForKey(platform::Value::array(std::move(plists)), "snippetPlists");
    return d;
}

// A missing key or a value of the wrong type leaves its field untouched, so this serves both a new
// group and the update of an existing one. Snippet UUIDs are left to the callers.
void QXSnippetGroup::takeValues(const platform::Value& p) {
    if (auto s = p["name"].asString()) name_ = std::string(*s);
    // An empty UUID is ignored, so the group keeps the one it already has.
    if (auto s = p["uuidString"].asString(); s && !s->empty()) uuidString_ = std::string(*s);
    // Goes through setSource so that the source type follows; a record without a source leaves the
    // type alone.
    if (auto s = p["source"].asString()) setSource(std::string(*s));
    if (p["writable"].isNumber()) writable_ = p["writable"].boolValue();
    // Negative values become 0 before the cast, as -1 would otherwise turn into 4294967295.
    if (p["updateFrequency"].isNumber())
        updateFrequency_ = static_cast<std::uint32_t>(std::max<std::int64_t>(0, p["updateFrequency"].intValue()));
    if (auto d = p["lastUpdate"].asDate()) lastUpdate_ = d;
    if (auto s = p["soundPreference"].asString()) soundPreference_ = std::string(*s);
    if (p["expanderExceptions"].isArray()) expanderExceptions_ = p["expanderExceptions"].deepMutableCopy();
    if (p["expanderExceptionsMode"].isNumber()) setExpanderExceptionsMode(p["expanderExceptionsMode"]);
    if (p["expandAfterMode"].isNumber())
        expandAfterMode_ = static_cast<std::uint32_t>(std::max<std::int64_t>(0, p["expandAfterMode"].intValue()));
    if (p["suggestAbbreviations"].isNumber()) suggestAbbreviations_ = p["suggestAbbreviations"].boolValue();
}

namespace {
// Elements that are not strings are skipped, and a value that is not an array gives an empty list.
std::vector<std::string> uuidsOf(const platform::Value& list) {
    std::vector<std::string> out;
    if (auto uuids = list.asArray()) {
        for (const auto& u : *uuids)
            if (auto s = u.asString()) out.emplace_back(*s);
    }
    return out;
}
}  // namespace

// Returns null for anything but a dictionary. The new group has no snippets yet, just the UUIDs by
// which they can be found.
std::shared_ptr<QXSnippetGroup> QXSnippetGroup::fromPlist(const platform::Value& p) {
    if (!p.isDictionary()) return nullptr;
    auto g = create();
    g->takeValues(p);
    g->snippetUUIDs_ = uuidsOf(p["snippetUUIDs"]);
    return g;
}

// Writes complete snippet records but just the name and the expand-after mode of the group. The
// result tells whether writing succeeded.
bool QXSnippetGroup::exportTo(const std::filesystem::path& path) const {
    std::vector<platform::Value> plists;
    for (const auto& s : snippets_) plists.push_back(s->plist());
    auto root = platform::Value::dictionary(
        {{"snippetsQX2", platform::Value::array(std::move(plists))},
         {"groupInfo", platform::Value::dictionary({{"groupName", name_}, {"expandAfterMode", expandAfterMode_}})}});
    return static_cast<bool>(platform::writePropertyListFile(root, path));
}

// The source is not copied, so the duplicate counts as local, and it is writable even if the
// original is not.
std::shared_ptr<QXSnippetGroup> QXSnippetGroup::mutableCopy() const {
    auto g = create();
    std::string newUuid = g->uuidString_;
    g->name_ = name_ + QXLocalizedString(" copy");
    g->suggestAbbreviations_ = suggestAbbreviations_;
    g->updateFrequency_ = updateFrequency_;
    g->lastUpdate_ = lastUpdate_;
    g->soundPreference_ = soundPreference_;
    g->expanderExceptions_ = expanderExceptions_.isNull() ? platform::Value() : expanderExceptions_.deepMutableCopy();
    g->expanderExceptionsMode_ = expanderExceptionsMode_;
    g->expandAfterMode_ = expandAfterMode_;
    g->writable_ = true;
    g->store_ = store_;
    std::vector<QXSnippetPtr> copies;
    for (const auto& s : snippets_) {
        auto c = s->copy();
        // Each copy needs its own UUID, as snippets are referred to by UUID in the group's
        // records.
        c->setUuidString(SnippetUUID::createUUIDString());
        copies.push_back(c);
    }
    // Files the copies and makes the new group their owner. The store is set by now, so its
    // warnings are cleared as well.
    g->insertSnippets(copies);
    for (const auto& c : copies) g->snippetUUIDs_.push_back(c->uuidString());
    return g;
}

// --- Views ---

std::optional<platform::Date> QXSnippetGroup::lastModified() const {
    // Stays empty when no snippet has a modification date.
    std::optional<platform::Date> latest;
    for (const auto& s : snippets_)
        if (auto d = s->modificationDate(); d && (!latest || *d > *latest)) latest = d;
    return latest;
}

std::string QXSnippetGroup::sourceString() const {
    switch (sourceType_) {
        case 1: return QXLocalizedString("Local");
        case 2: return QXLocalizedString("External File");
        case 3: return QXLocalizedString("URL");
        default: return {};
    }
}

std::string QXSnippetGroup::description() const {
    char head[64];
    std::snprintf(head, sizeof head,
                  "QXSnippetGroup (%08X): ", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
    return head + name_ + " (" + uuidString_ + ")";
}

std::string QXSnippetGroup::groupPrintTitle() const {
    return formatted(QXLocalizedString("Print group \"%@\"..."), name_);
}
std::string QXSnippetGroup::groupSaveDuplicateTitle() const {
    return formatted(QXLocalizedString("Save a copy of group \"%@\"..."), name_);
}

void QXSnippetGroup::setFilter(std::string filter) {
    filter_ = std::move(filter);
    filteredSnippets_.reset();
}

// An empty filter accepts every snippet; otherwise a match in one of the three fields is enough.
bool QXSnippetGroup::passesFilter(const QXSnippet& s) const {
    return filter_.empty() || qxContainsIgnoringCaseAndDiacritics(s.abbreviation(), filter_) ||
           qxContainsIgnoringCaseAndDiacritics(s.plainText().value_or(""), filter_) ||
           qxContainsIgnoringCaseAndDiacritics(s.label(), filter_);
}

namespace {
// -1, 0 or 1 for one sort key; a missing value sorts first.
int compareBy(const QXSortDescriptor& d, const QXSnippet& a, const QXSnippet& b) {
    auto texts = [&](const std::string& x, const std::string& y) {
        if (d.caseInsensitive) return platform::localizedCaseInsensitiveCompare(x, y);
        // Compares bytes, so upper-case ASCII sorts before lower-case: "Z" comes before "a".
        return x < y ? -1 : x > y ? 1 : 0;
    };
    auto dates = [](std::optional<platform::Date> x, std::optional<platform::Date> y) {
        // Two missing dates are equal, and one missing date sorts before a present one. A
        // descending descriptor reverses this and puts missing dates last.
        if (!x || !y) return x ? 1 : y ? -1 : 0;
        return *x < *y ? -1 : *y < *x ? 1 : 0;
    };
    auto numbers = [](std::int64_t x, std::int64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (d.key == "abbreviation") return texts(a.abbreviation(), b.abbreviation());
    if (d.key == "label") return texts(a.label(), b.label());
    if (d.key == "labelForSort") return texts(a.labelForSort(), b.labelForSort());
    if (d.key == "plainText") return texts(a.plainText().value_or(""), b.plainText().value_or(""));
    if (d.key == "creationDate") return dates(a.creationDate(), b.creationDate());
    if (d.key == "modificationDate") return dates(a.modificationDate(), b.modificationDate());
    if (d.key == "lastUsed") return dates(a.lastUsed(), b.lastUsed());
    if (d.key == "useCount") return numbers(a.useCount(), b.useCount());
    if (d.key == "abbreviationMode") return numbers(a.abbreviationMode(), b.abbreviationMode());
    return 0;
}
}  // namespace

// The view is cached, so the returned reference holds only until the next change that resets it.
const std::vector<QXSnippetPtr>& QXSnippetGroup::filteredSnippets() {
    if (!filteredSnippets_) {
        std::vector<QXSnippetPtr> view;
        for (const auto& s : snippets_) {
            if (!passesFilter(*s) || s->abbreviation().empty()) continue;
            view.push_back(s);
        }
        // In the store's sort order; without one, in the group's order.
        if (auto store = store_.lock()) {
            const auto& descriptors = store->sortDescriptors();
            // The first descriptor that tells two snippets apart decides; full ties return false
            // both ways, and the stable sort then keeps the group's order.
            std::stable_sort(view.begin(), view.end(), [&](const auto& a, const auto& b) {
                for (const auto& d : descriptors) {
                    int c = compareBy(d, *a, *b);
                    if (c != 0) return d.ascending ? c < 0 : c > 0;
                }
                return false;
            });
        }
        filteredSnippets_ = std::move(view);
    }
    return *filteredSnippets_;
}

void QXSnippetGroup::setFilteredSnippets(const std::vector<QXSnippetPtr>& replacement) {
    std::vector<QXSnippetPtr> leaving;
    // Collected before anything is removed, because removeSnippets edits the list being read here.
    for (const auto& s : snippets_)
        if (passesFilter(*s)) leaving.push_back(s);
    removeSnippets(leaving);
    std::vector<QXSnippetPtr> arriving;
    // Snippets still in the list are those the filter hides; leaving them out keeps them from
    // being listed twice.
    for (const auto& s : replacement)
        if (s && std::find(snippets_.begin(), snippets_.end(), s) == snippets_.end()) arriving.push_back(s);
    insertSnippets(arriving);
    filteredSnippets_.reset();
}

std::string QXSnippetGroup::lastUpdateInfo() const {
    std::string when = lastUpdate_ ? toU8(qxFormatDateStyle(*lastUpdate_, QXDateStyle::Medium, QXDateStyle::Short, {}))
                                   : std::string();
    return formatted(QXLocalizedString("Last updated: %@"), when);
}

// --- Desktop synchronisation records ---

platform::Value QXSnippetGroup::syncRecord() const {
    std::vector<platform::Value> uuids;
    for (const auto& s : snippets_) uuids.emplace_back(s->uuidString());
    return platform::Value::dictionary({{kQXSyncEntityNameKey, kQXSnippetGroupEntityName},
                                        {"name", name_},
                                        {"uuidString", uuidString_},
                                        {"snippets", platform::Value::array(std::move(uuids))}});
}

std::shared_ptr<QXSnippetGroup> QXSnippetGroup::initWithSyncRecord(const platform::Value& record) {
    if (!record.isDictionary()) return nullptr;
    auto g = create();
    g->takeValues(record);
    return g;
}

void QXSnippetGroup::updateFromDictionary(const platform::Value& record) {
    if (!record.isDictionary()) return;
    takeValues(record);
    // An empty array clears the UUIDs, while a record without the key keeps them. The live snippet
    // list does not change.
    if (record["snippets"].isArray()) snippetUUIDs_ = uuidsOf(record["snippets"]);
    filteredSnippets_.reset();
}

bool QXSnippetGroup::doesSync() const {
    auto store = store_.lock();
    // A group that was ever given a source has type 2 or 3 and does not sync.
    return sourceType_ == 1 && store && store->boolForSetting("MobileMeSync");
}

}  // namespace zr
