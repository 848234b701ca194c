/*
 * Keeps the snippet groups and the settings dictionary in memory and moves snippets between the
 * two. The dictionary is read on the first call to settings(); load turns its "groupsQX2" and
 * "snippetsQX2" arrays into group objects, and saveToImmediately rebuilds both arrays from those
 * objects. The file importers choose a reader by file name, build snippets and append one new
 * group to the end of snippetGroups_, where the replacing callers then pick it up. A settings
 * transaction holds transactionLock_ from its begin call until the matching complete call.
 */
#include "snippets/QXSnippetsController.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/URL.h"
#include "platform/Utf16.h"
#include "snippets/QXDictionaryExtensions.h"
#include "snippets/QXLogging.h"
#include "snippets/QXText.h"
#include "snippets/SnippetUUID.h"
#include "ui/NamedPasteboardStore.h"

namespace zr {

namespace {
// Guards only the sharedController pointer. The controller's settings are guarded separately, by
// transactionLock_.
std::mutex controllerMutex;
std::shared_ptr<QXSnippetsController> sharedController;

platform::Date controllerNow() { return platform::Clock::current().wallNow(); }

bool controllerEndsWith(const std::string& s, std::string_view tail) {
    // The size test has to come first: for a string shorter than the tail the subtraction would
    // wrap to a huge offset and compare would throw std::out_of_range.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

platform::Value mutableArrayOf(const platform::Value& v) {
    // Anything but an array gives a new empty array, so callers can append without checking. The
    // deep copy keeps the result unchanged when the source entry is later overwritten.
    return v.isArray() ? v.deepMutableCopy() : platform::Value::array();
}
}  // namespace

QXSnippetsController::QXSnippetsController() = default;

std::shared_ptr<QXSnippetsController> QXSnippetsController::snippetsController() {
    std::lock_guard lock(controllerMutex);
    // Created on first use and owned by a shared_ptr, which load, addGroup and
    // setFilteredSnippetGroups depend on: they call shared_from_this, and that throws
    // std::bad_weak_ptr on an object no shared_ptr owns.
    if (!sharedController) sharedController = std::make_shared<QXSnippetsController>();
    return sharedController;
}

std::shared_ptr<QXSnippetsController> QXSnippetsController::existingController() {
    std::lock_guard lock(controllerMutex);
    // Null until snippetsController() has run, and again after a reset; unlike that method, asking
    // here creates nothing.
    return sharedController;
}

void QXSnippetsController::resetSharedForTesting() {
    std::lock_guard lock(controllerMutex);
    // Drops only this reference. Code that still holds the old controller keeps it alive, while
    // the next snippetsController() call builds a separate one.
    sharedController.reset();
}

std::optional<std::filesystem::path> QXSnippetsController::resource(const std::string& name) const {
    // With no resource folder set, nothing is found, and callers go on to their next fallback.
    // Otherwise "Default" maps to Default.quillex in that folder, and a directory of that name
    // does not count.
    if (resourceFolder_.empty()) return std::nullopt;
    auto path = resourceFolder_ / (name + ".quillex");
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    return path;
}

// --- Settings ---

platform::Value QXSnippetsController::copySettingsFromMobileDevice() {
    // Sources are tried in order: the pasteboard, then the Default resource, then an empty
    // dictionary. Oversized or unparsable pasteboard text is logged and falls through to the next
    // source, while empty text falls through silently. Each way out stamps settingsLastLoaded_,
    // even the one that found nothing.
    auto pasteboard = ui::NamedPasteboardStore::shared()->pasteboardWithNameCreate(kQXSettingsPasteboardName, true);
    if (pasteboard) {
        std::string text = pasteboard->string().value_or("");
        if (text.size() > kMaxSettingsBytes) {
            QXLog("Error creating settings dictionary from pasteboard: " + std::to_string(text.size()) +
                  " bytes is more than the settings may hold");
        } else if (!text.empty()) {
            auto parsed = platform::propertyListFromData(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            if (parsed && parsed->isDictionary()) {
                settingsLastLoaded_ = controllerNow();
                // The copy is mutable at every depth because later code edits the settings in
                // place, through asMutableDictionary and asMutableArray.
                return parsed->deepMutableCopy();
            }
            QXLog("Error creating settings dictionary from pasteboard");
        }
    }
    if (auto path = resource("Default")) {
        auto dict = QXDeeplyMutableDictionaryWithContentsOfFile(*path);
        if (dict.isDictionary()) {
            saveSettingsToMobileDeviceOnQuit(dict, false);
            settingsLastLoaded_ = controllerNow();
            return dict;
        }
    }
    settingsLastLoaded_ = controllerNow();
    return platform::Value::dictionary();
}

platform::Value QXSnippetsController::settings() { return settingsWithDefault({}); }

platform::Value QXSnippetsController::settingsWithDefault(const platform::Value& defaults) {
    // While this is set, a saveToImmediately call without a target returns at once, so a save
    // reached during the first read cannot write group arrays into settings that are still being
    // filled.
    readingSettings_ = true;
    // Only a null settings_ triggers the read. Later calls return the dictionary already in
    // memory, so a change on the pasteboard is not picked up by calling this again.
    if (settings_.isNull()) {
        std::lock_guard lock(transactionLock_);
        settings_ = copySettingsFromMobileDevice();
        if (!settings_.isDictionary()) {
            if (defaults.isDictionary()) {
                settings_ = QXNSDictionaryDeeplyMutableCopy(defaults);
            } else if (auto path = resource("QXDefaultSettings")) {
                settings_ = QXDeeplyMutableDictionaryWithContentsOfFile(*path);
            }
            implicitTransactionSave();
            if (!settings_.isDictionary()) {
                QXLog("Cannot even access default settings -- something is wrong!");
                settings_ = platform::Value::dictionary();
            }
        }
    }
    readingSettings_ = false;
    return settings_;
}

bool QXSnippetsController::saveSettingsToMobileDeviceOnQuit(const platform::Value& settings, bool) {
    auto xml = platform::dataFromPropertyList(settings, platform::PropertyListFormat::XML);
    if (!xml) QXLog("create settings error: " + xml.error().localizedDescription());
    return false;
}

// Looks at settings_ as it stands and does not trigger the first read. Call settings() beforehand,
// as load does, if the stored values matter; the integer and bool variants share this condition.
platform::Value QXSnippetsController::valueForSetting(const std::string& key) const { return settings_[key]; }

std::int64_t QXSnippetsController::integerForSetting(const std::string& key) const {
    return valueForSetting(key).intValue();
}

bool QXSnippetsController::boolForSetting(const std::string& key) const { return valueForSetting(key).boolValue(); }

void QXSnippetsController::setValueForSetting(platform::Value value, const std::string& key) {
    // Going through settings() rather than settings_ makes the first write load the stored
    // dictionary, so the value joins the existing settings.
    auto dict = settings().asMutableDictionary();
    if (dict) dict->setObjectForKey(std::move(value), key);
    // Inside an open transaction the save is left to the call that completes it, so several values
    // can be set with one save at the end.
    if (!isWithinTransaction()) implicitTransactionSave();
}

void QXSnippetsController::singleValueTransactionForSettingNotify(platform::Value value, const std::string& key,
                                                                  bool notify) {
    beginSettingsTransaction();
    setValueForSetting(std::move(value), key);
    completeTransactionSaveAndNotify(notify);
}

// --- Transactions ---

void QXSnippetsController::beginSettingsTransaction() {
    // The lock is taken before the level is raised, so transactionLevel_ changes only under the
    // lock. It stays held after return: every begin needs exactly one completing call on the same
    // thread, or other threads block on the next transaction.
    transactionLock_.lock();
    ++transactionLevel_;
}

void QXSnippetsController::completeTransactionSaveAndNotify(bool) {
    // Runs before the level drops and the lock is released, so no other transaction can start
    // between the last change and the gathering of the groups.
    saveToImmediately(std::nullopt, true);
    lastTransactionTime_ = controllerNow();
    --transactionLevel_;
    transactionLock_.unlock();
}

void QXSnippetsController::completeTransactionNoSave() {
    // Values set during the transaction stay in the settings dictionary in memory. Nothing is
    // rolled back; only the rebuilding of the group arrays is skipped.
    --transactionLevel_;
    transactionLock_.unlock();
}

void QXSnippetsController::implicitTransactionSave() {
    // An empty transaction, used for its closing save. It may run inside another transaction, in
    // which case the lock is taken a second time by the same thread.
    beginSettingsTransaction();
    completeTransactionSaveAndNotify(false);
}

void QXSnippetsController::saveToImmediately(std::optional<platform::Value> target, bool immediately) {
    // Without a target the controller's own settings are used. A target passed in receives the
    // current groups as well, and skips the check on readingSettings_.
    if (!target) {
        if (readingSettings_ || !settings_.isDictionary()) return;
        target = settings_;
    }
    auto dict = target->asMutableDictionary();
    if (!dict) return;
    // Groups and snippets are stored as two flat arrays. Which snippet belongs where is recovered
    // in load from the UUIDs that each group lists, so two groups of 2 and 3 snippets give arrays
    // of 2 and 5 entries.
    std::vector<platform::Value> groups, snippets;
    for (const auto& g : snippetGroups_) {
        groups.push_back(g->plist());
        for (const auto& s : g->snippets()) snippets.push_back(s->plist());
    }
    // Both arrays are replaced, not merged. Whatever snippetGroups_ does not hold at this moment
    // disappears from the dictionary, so stored groups must be loaded, or copied aside as load
    // does, before a save.
    dict->setObjectForKey(platform::Value::array(std::move(groups)), "groupsQX2");
    dict->setObjectForKey(platform::Value::array(std::move(snippets)), "snippetsQX2");
    if (immediately) saveSettingsToMobileDeviceOnQuit(*target, false);
}

// --- Groups ---

void QXSnippetsController::applyDelimiterFlagsAndCursorCodes(QXSnippet& snippet) const {
    // Reads the plain text, so the text must be set first. Flags are only switched on here, and
    // codes are appended to the cursor list, so a second run on the same snippet would record its
    // codes twice.
    std::string text = snippet.plainText().value_or("");
    if (controllerEndsWith(text, "%-")) snippet.setShouldAbandonDelimiter(true);
    if (controllerEndsWith(text, "%+")) snippet.setShouldRetainDelimiter(true);
    // An explicit "%|" anywhere in the text turns off the recording of trailing codes. The
    // delimiter flags above have already been set by then.
    if (text.find("%|") != std::string::npos) return;
    // Trailing cursor codes are recorded; the text keeps them as written.
    std::string rest = text;
    // Strips codes from the end of a working copy, so they are recorded last to first: "Hi%<%^"
    // gives "^", then "<", and stops at "Hi". Any other ending stops the scan, so "Hi%<%+" records
    // nothing.
    while (rest.size() >= 2 && rest[rest.size() - 2] == '%') {
        char code = rest.back();
        // A "<" preceded by two percent signs, as in "100%%<", ends the scan and is not recorded
        // as a cursor code.
        if (code == '<' && rest.size() >= 3 && rest[rest.size() - 3] == '%') break;
        if (code != '<' && code != '^' && code != '>' && code != 'v') break;
        snippet.mutableCursor().push_back(std::string(1, code));
        rest.resize(rest.size() - 2);
    }
}

void QXSnippetsController::importSnippetsToGroupReadOnlyExpansionModeCanSelectWords(const platform::Value& entries,
                                                                                    const QXSnippetGroupPtr& group,
                                                                                    bool, std::int64_t expansionMode,
                                                                                    bool canSelectWords) {
    auto list = entries.asArray();
    if (!list || !group) return;
    auto defaultMode = static_cast<std::int32_t>(integerForSetting("Default Abbreviation Mode"));
    for (const auto& entry : *list) {
        if (!entry.isDictionary()) continue;
        // Works on a copy, so removing the "-" key leaves the caller's settings entry as it was.
        auto copy = entry.deepMutableCopy();
        tryToRemoveObjectForKey(*copy.asMutableDictionary(), "-");
        auto snippet = QXSnippet::initWithDictionaryFromImport(copy, false, defaultMode);
        if (!snippet) continue;
        applyDelimiterFlagsAndCursorCodes(*snippet);
        // An expander mode of 2 sets the same flag as a trailing "%-", whatever the text ends
        // with.
        if (expansionMode == 2) snippet->setShouldAbandonDelimiter(true);
        // Asked before the snippet is appended, so the lookup cannot find the snippet itself and
        // answers only from what the groups already hold.
        bool valid = hasValidSnippetFor(snippet->abbreviation());
        snippet->setValid(valid);
        if (valid && canSelectWords) {
            // Only abbreviations that passed the check are inspected, and one character that is
            // neither letter nor digit is enough: ";sig" is flagged because of its semicolon.
            for (char32_t c : toU16(snippet->abbreviation()))
                if (!qxIsLetter(c) && !qxIsDecimalDigit(c)) snippet->setHasUnwantedCharacters(true);
        }
        group->appendSnippetUnfiled(snippet);
    }
}

bool QXSnippetsController::load() {
    // Held for the whole load. settings() and implicitTransactionSave take the same lock again on
    // this thread, so it has to be a recursive one; a plain mutex here would be undefined
    // behaviour.
    std::lock_guard lock(transactionLock_);
    // Starting from an empty list makes load repeatable: groups are rebuilt from the dictionary,
    // and any that were never saved to it are gone.
    snippetGroups_.clear();
    platform::Value dict = settings();
    auto mutableDict = dict.asMutableDictionary();

    // Settings in the older layout are converted once. The date stored under this key further down
    // keeps the block from running again on the same dictionary.
    if (mutableDict && dict["Snippets Imported"].isNull()) {
        std::int64_t expansionMode = integerForSetting("Expander Mode");
        bool canSelectWords = !boolForSetting("Always Select By Character");
        struct Legacy {
            const char* key;
            const char* name;
            const char* uuid;
            bool readOnly;
        };
        for (const Legacy& legacy :
             {Legacy{"Snippets", "Quillex Snippets", kQXQuillexSnippetsGroupUUID, false},
              Legacy{"Remote Snippets", "Additional Snippets", kQXAdditionalSnippetsGroupUUID, true}}) {
            const auto& entries = dict[legacy.key];
            // An absent or empty list creates no group, so an unused legacy section leaves no
            // empty group behind.
            if (!entries.isArray() || entries.count() == 0) continue;
            auto group = QXSnippetGroup::create();
            group->setName(QXLocalizedString(legacy.name));
            group->setUuidString(legacy.uuid);
            group->setStore(shared_from_this());
            // The group joins the list before its entries are imported, so the lookups made during
            // the import include it, and the save below writes it out.
            snippetGroups_.push_back(group);
            importSnippetsToGroupReadOnlyExpansionModeCanSelectWords(entries, group, legacy.readOnly, expansionMode,
                                                                     canSelectWords);
        }
        mutableDict->setObjectForKey(controllerNow(), "Snippets Imported");
        // The imported groups join the groups the settings already hold
        // rather than replacing them.
        platform::Value groups = mutableArrayOf(dict["groupsQX2"]);
        // Both copies must be made before the save, which overwrites the stored arrays with the
        // imported groups alone. With 3 stored and 2 imported groups, the save leaves 2 in the
        // dictionary, the loop adds them to the 3 copied here, and 5 are put back.
        platform::Value snippets = mutableArrayOf(dict["snippetsQX2"]);
        implicitTransactionSave();
        // Reads back through dict what the save wrote through settings_, so this step relies on
        // both referring to the same dictionary.
        if (auto saved = dict["groupsQX2"].asArray())
            for (const auto& g : *saved) groups.asMutableArray()->addObject(g);
        if (auto saved = dict["snippetsQX2"].asArray())
            for (const auto& s : *saved) snippets.asMutableArray()->addObject(s);
        mutableDict->setObjectForKey(groups, "groupsQX2");
        mutableDict->setObjectForKey(snippets, "snippetsQX2");
        // The shared path below builds group objects from the merged arrays. Keeping the imported
        // ones here would list them twice.
        snippetGroups_.clear();
    }

    // Looked up only now because the import above replaces both entries. If either is not an
    // array, or both are empty, load returns false with no groups; groups without any snippets
    // still load.
    const auto& groupPlists = dict["groupsQX2"];
    const auto& snippetPlists = dict["snippetsQX2"];
    if (!groupPlists.isArray() || !snippetPlists.isArray() || (groupPlists.count() == 0 && snippetPlists.count() == 0))
        return false;

    std::unordered_map<std::string, QXSnippetPtr> byUUID;
    for (const auto& p : *snippetPlists.asArray()) {
        auto snippet = QXSnippet::fromPlist(p);
        if (!snippet) continue;
        snippet->clearZeroCharacters();
        applyDelimiterFlagsAndCursorCodes(*snippet);
        // If two stored snippets share a UUID, the later one wins. A snippet that no group lists
        // is left in this map and dropped, and so is missing from the next save.
        byUUID[snippet->uuidString()] = snippet;
    }
    // Spans all groups, so a snippet ends up in one group at most. If the first group lists 1 and
    // 2 and the second lists 2 and 3, the second receives only 3. A UUID without a stored snippet
    // is skipped.
    std::unordered_set<std::string> taken;
    for (const auto& p : *groupPlists.asArray()) {
        auto group = QXSnippetGroup::fromPlist(p);
        if (!group) continue;
        group->setStore(shared_from_this());
        snippetGroups_.push_back(group);
        std::vector<QXSnippetPtr> members;
        for (const auto& uuid : group->snippetUUIDs()) {
            auto it = byUUID.find(uuid);
            if (it == byUUID.end() || !taken.insert(uuid).second) continue;
            members.push_back(it->second);
        }
        group->insertSnippets(members);
    }
    return true;
}

void QXSnippetsController::setFilteredSnippetGroups(std::vector<QXSnippetGroupPtr> groups) {
    // Replaces the whole list and then ties each group to this controller. Entries must not be
    // null, since each is dereferenced.
    snippetGroups_ = std::move(groups);
    for (const auto& g : snippetGroups_) g->setStore(shared_from_this());
}

void QXSnippetsController::addGroup(const QXSnippetGroupPtr& group) {
    if (!group) return;
    group->setStore(shared_from_this());
    // No check for an equal UUID is made. Two groups with the same one are both kept, and
    // groupByUUID and removeGroupWithUUID then act on the first.
    snippetGroups_.push_back(group);
}

std::vector<QXSnippetPtr> QXSnippetsController::allSnippets() const {
    std::vector<QXSnippetPtr> all;
    // The iterators come from two separate snippets() calls, so that method has to return a
    // reference to one container rather than a fresh copy.
    for (const auto& g : snippetGroups_) all.insert(all.end(), g->snippets().begin(), g->snippets().end());
    return all;
}

QXSnippetPtr QXSnippetsController::snippetByUUID(const std::string& uuid) const {
    QXSnippetPtr found;
    // The search does not stop at a hit, so with duplicate UUIDs the last snippet is returned,
    // whereas groupByUUID returns the first group.
    for (const auto& g : snippetGroups_)
        for (const auto& s : g->snippets())
            if (s->uuidString() == uuid) found = s;
    return found;
}

QXSnippetGroupPtr QXSnippetsController::groupByUUID(const std::string& uuid) const {
    for (const auto& g : snippetGroups_)
        if (g->uuidString() == uuid) return g;
    return nullptr;
}

void QXSnippetsController::removeGroupWithUUID(const std::string& uuid) {
    auto it = std::find_if(snippetGroups_.begin(), snippetGroups_.end(),
                           [&](const auto& g) { return g->uuidString() == uuid; });
    // Changes only the list in memory. deleteGroup is the variant that also saves.
    if (it != snippetGroups_.end()) snippetGroups_.erase(it);
}

void QXSnippetsController::deleteGroup(const QXSnippetGroupPtr& group) {
    if (!group) return;
    // Matches by UUID, not by pointer, so a different object carrying the same UUID is the one
    // removed if it comes first.
    removeGroupWithUUID(group->uuidString());
    implicitTransactionSave();
}

void QXSnippetsController::removeSnippetWithUUID(const std::string& uuid) {
    auto snippet = snippetByUUID(uuid);
    if (!snippet) return;
    // Goes through the owning group, so a snippet without a group is left alone. No save follows;
    // the caller has to trigger one.
    if (auto group = snippet->group()) group->removeSnippets({snippet});
}

void QXSnippetsController::clearWarnings() {
    for (const auto& g : snippetGroups_)
        for (const auto& s : g->snippets()) s->clearWarning();
}

std::size_t QXSnippetsController::totalNumberOfSnippets() const {
    std::size_t n = 0;
    for (const auto& g : snippetGroups_) n += g->snippets().size();
    return n;
}

std::size_t QXSnippetsController::correctedTotalNumberOfSnippets() const {
    std::size_t n = 0;
    for (const auto& g : snippetGroups_) n += g->snippetCount();
    return n;
}

void QXSnippetsController::setFilter(std::string filter) {
    // Remembered as well as passed on, because setSortDescriptors hands the same filter to the
    // groups again.
    currentFilter_ = std::move(filter);
    for (const auto& g : snippetGroups_) g->setFilter(currentFilter_);
}

// --- Lookup ---

std::vector<QXSnippetPtr> QXSnippetsController::snippetsForAbbreviation(const std::string& text) const {
    // Each group contributes at most one match, and only the longest matches are returned. Lengths
    // are counted in UTF-16 units throughout, so the key limit and the final comparison agree.
    std::u16string units = toU16(text);
    if (units.empty()) return {};
    // No key is longer than the longest filed abbreviation.
    std::size_t longestKey = 0;
    for (const auto& g : snippetGroups_) longestKey = std::max(longestKey, g->longestKeyLength());
    if (longestKey == 0) return {};
    // The suffixes are built once here and shared by all groups. The limit keeps the work tied to
    // the longest abbreviation rather than to the length of the text.
    auto keys = platform::utf8SuffixesOfUtf16(units, longestKey);
    auto lowercaseKeys = platform::utf8SuffixesOfUtf16(qxLowercase(units), longestKey);
    std::vector<QXSnippetPtr> matches;
    for (const auto& g : snippetGroups_)
        if (auto s = g->snippetForAbbreviationKeysLowercaseKeys(units, keys, lowercaseKeys)) matches.push_back(s);
    if (matches.empty()) return {};
    std::size_t longest = 0;
    for (const auto& s : matches) longest = std::max(longest, toU16(s->abbreviation()).size());
    // Ties survive: matches of 2, 4 and 4 units leave the two of 4, in group order, so a caller
    // can get several snippets for one abbreviation.
    std::erase_if(matches, [&](const auto& s) { return toU16(s->abbreviation()).size() < longest; });
    return matches;
}

bool QXSnippetsController::hasValidSnippetFor(const std::string& abbreviation) const {
    std::u16string units = toU16(abbreviation);
    // Counts UTF-16 units, not characters, so a single character outside the Basic Multilingual
    // Plane passes as 2. Any whitespace also makes the abbreviation invalid, before the lookup is
    // tried.
    if (units.size() < 2) return false;
    for (std::size_t i = 0; i < units.size(); ++i)
        if (QXIsWhitespaceNewlineEnter(codePointAt(units, i))) return false;
    return !snippetsForAbbreviation(abbreviation).empty();
}

// Hands over settings_ as it stands without collecting the groups first, so group changes have to
// go through saveToImmediately beforehand.
void QXSnippetsController::appWillTerminate() { saveSettingsToMobileDeviceOnQuit(settings_, true); }

// --- Sorting and locations ---

void QXSnippetsController::setSortDescriptors(std::vector<QXSortDescriptor> descriptors) {
    currentSortDescriptors_ = std::move(descriptors);
    // The descriptors are stored first, then the unchanged filter is applied again to make the
    // groups refresh their lists.
    for (const auto& g : snippetGroups_) g->setFilter(currentFilter_);
}

namespace {
std::string fileURL(const std::filesystem::path& path) {
    return "file://" + platform::percentEscape(path.string(), "/-._~");
}

std::string fileStem(const std::filesystem::path& path) { return path.stem().string(); }

std::string lowerName(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    // The cast matters for bytes above 127: where char is signed they are negative, and
    // std::tolower is undefined for such values.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool nameEndsWith(const std::string& lowerName, std::initializer_list<std::string_view> tails) {
    for (auto t : tails)
        if (controllerEndsWith(lowerName, t)) return true;
    return false;
}

std::string trimmedField(const std::string& text) {
    // Blank text makes the two ends meet and gives an empty string, which importedSnippet takes as
    // a missing abbreviation.
    std::u16string units = toU16(text);
    std::size_t b = 0, e = units.size();
    while (b < e && QXIsWhitespaceNewlineEnter(codePointAt(units, b))) ++b;
    while (e > b && QXIsWhitespaceNewlineEnter(codePointAt(units, e - 1))) --e;
    return toU8(units.substr(b, e - b));
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // An empty search string matches at every position, so the loop below would not end.
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains the search string
    // is not expanded again: "a" to "aa" turns "ba" into "baa" and stops.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Shorthander's placeholders and the date codes they stand for.
constexpr std::pair<std::string_view, std::string_view> kShorthanderCodes[] = {
    {"{YYYY}", "%Y"}, {"{YY}", "%y"},  {"{NN}", "%B"}, {"{N}", "%b"},  {"{MM}", "%m"},
    {"{M}", "%1m"},   {"{WW}", "%A"},  {"{W}", "%a"},  {"{DD}", "%d"}, {"{D}", "%1d"},
    {"{h24}", "%H"},  {"{h12}", "%I"}, {"{m}", "%M"},  {"{s}", "%S"},  {"{a}", "%p"}};

// "{date:STYLE}" and "{time:STYLE}" as "%date:PATTERN%" with the locale's pattern of that style.
std::string withDateStylePlaceholders(std::string text) {
    struct Style {
        const char* name;
        QXDateStyle style;
    };
    static const Style styles[] = {{"short", QXDateStyle::Short},
                                   {"medium", QXDateStyle::Medium},
                                   {"long", QXDateStyle::Long},
                                   {"full", QXDateStyle::Full}};
    for (const auto& st : styles) {
        // Asks for the date and the time pattern separately, with the other part set to None. The
        // patterns are written into the text at import, so a later change of locale does not alter
        // snippets already imported.
        std::string datePattern = toU8(qxDatePatternForStyle(st.style, QXDateStyle::None, {}));
        std::string timePattern = toU8(qxDatePatternForStyle(QXDateStyle::None, st.style, {}));
        replaceAll(text, std::string("{date:") + st.name + "}", "%date:" + datePattern + "%");
        // Time placeholders also use the "%date:" form and differ only in the pattern. A style
        // name outside the table, such as "{time:tiny}", stays as written.
        replaceAll(text, std::string("{time:") + st.name + "}", "%date:" + timePattern + "%");
    }
    return text;
}

std::optional<std::string> stringOf(const platform::Value& d, std::initializer_list<const char*> keys) {
    // The order of the keys is their priority. A key whose value is not a string is passed over,
    // so the next spelling still gets its chance.
    for (const char* k : keys)
        if (auto s = d[k].asString()) return std::string(*s);
    return std::nullopt;
}
}  // namespace

std::string QXSnippetsController::groupsProxyURL() const {
    return fileURL(platform::AppHome::current().documents() / "Groups.proxy");
}

std::string QXSnippetsController::settingsURL() const {
    return fileURL(platform::AppHome::current().documents() / "Settings.quillex");
}

// --- Importers ---

QXSnippetPtr QXSnippetsController::importedSnippet(const std::string& abbreviation, const std::string& expansion,
                                                   std::int32_t mode) const {
    // Only the abbreviation is trimmed; the expansion keeps its spaces. A blank abbreviation gives
    // null, which callers must check.
    std::string abbreviationTrimmed = trimmedField(abbreviation);
    if (abbreviationTrimmed.empty()) return nullptr;
    auto snippet = QXSnippet::create();
    snippet->setAbbreviation(abbreviationTrimmed);
    snippet->setPlainText(expansion);
    // Modes outside 0 to 2 are pulled to the nearest end: -1 becomes 0 and 5 becomes 2.
    snippet->setSnippetAbbreviationMode(std::clamp(mode, 0, 2));
    snippet->clearZeroCharacters();
    applyDelimiterFlagsAndCursorCodes(*snippet);
    return snippet;
}

void QXSnippetsController::appendImportedGroup(const QXSnippetGroupPtr& group,
                                               const std::vector<QXSnippetPtr>& snippets) {
    // Adding the group first sets its store before any snippets go in, the same order load uses.
    // It also leaves the group last in the list, which placeImportedGroup relies on. The group
    // must not be null, as it is dereferenced next.
    addGroup(group);
    group->insertSnippets(snippets);
}

bool QXSnippetsController::appendSnippetsFromFileDefaultAbbreviationModeLocalCopy(const std::filesystem::path& path,
                                                                                  std::int32_t mode, bool localCopy,
                                                                                  const std::string& fileType) {
    std::string name = lowerName(path);
    // A file type of "TEXT" overrides the name. Otherwise the lower-case ending decides, and names
    // matching neither list go to the TypeKeeper reader, which turns down endings other than its
    // own.
    if (fileType == "TEXT" || nameEndsWith(name, {".text", ".txt", ".csv", ".tsv", ".rtf", ".rtfd"}))
        return appendSnippetsFromTextFileDefaultAbbreviationModeLocalCopy(path, mode, localCopy);
    // "xml" has no dot, so any name that ends in those three letters takes this path.
    if (nameEndsWith(name, {".quillex", ".shorthand", ".plist", ".nlang", "xml"}))
        return appendSnippetsFromDictionaryFileDefaultAbbreviationModeLocalCopy(path, mode, localCopy);
    return appendSnippetsFromTypeKeeperFileDefaultAbbreviationModeLocalCopy(path, mode, localCopy);
}

bool QXSnippetsController::importSnippetsFromFilesDefaultAbbreviationMode(
    const std::vector<std::filesystem::path>& paths, std::int32_t mode) {
    bool any = false;
    // The call stands to the left of ||, so each file is still imported after an earlier one
    // succeeded. The result is true if at least one worked.
    for (const auto& p : paths) any = appendSnippetsFromFileDefaultAbbreviationModeLocalCopy(p, mode, true) || any;
    return any;
}

bool QXSnippetsController::appendSnippetsFromTextFileDefaultAbbreviationModeLocalCopy(const std::filesystem::path& path,
                                                                                      std::int32_t mode, bool) {
    auto data = platform::readFile(path);
    if (!data || data->size() > kMaxSettingsBytes) {
        QXLog("[Quillex] <" + path.string() + "> is not a readable text file");
        return false;
    }
    // Invalid UTF-8 decodes to U+FFFD rather than being trusted.
    std::string text = toU8(toU16(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())));
    std::vector<QXSnippetPtr> snippets;
    std::size_t start = 0;
    // A start equal to the size is still valid for substr and yields one last empty line, which is
    // skipped for lack of a separator. The step to size + 1 is what ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A carriage return followed by a line feed counts as one break: in "a\r\nb" the next line
        // starts at 3, not 2.
        start = end == std::string::npos
                    ? text.size() + 1
                    : end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
        // A tab anywhere in the line makes commas ordinary text, so an address with commas can
        // follow a tab. The chosen separator must occur exactly once: "a,b" is taken, while
        // "a,b,c" and a line with none are skipped.
        char separator = line.find('\t') != std::string::npos ? '\t' : ',';
        auto at = line.find(separator);
        if (at == std::string::npos || line.find(separator, at + 1) != std::string::npos) continue;
        if (auto s = importedSnippet(line.substr(0, at), line.substr(at + 1), mode)) snippets.push_back(s);
    }
    // The group is added even if no line was usable, so true means the file was read, not that it
    // held snippets.
    auto group = QXSnippetGroup::create();
    group->setName(fileStem(path));
    appendImportedGroup(group, snippets);
    return true;
}

bool QXSnippetsController::appendSnippetsFromDictionaryFileDefaultAbbreviationModeLocalCopy(
    const std::filesystem::path& path, std::int32_t mode, bool localCopy) {
    auto dict = QXDeeplyMutableDictionaryWithContentsOfFile(path);
    if (!dict.isDictionary()) {
        QXLog("[Quillex] <" + path.string() + "> is not a valid settings dictionary");
        return false;
    }
    return appendSnippetsFromDictionaryDefaultAbbreviationModeLocalCopyWithName(dict, mode, localCopy, fileStem(path));
}

bool QXSnippetsController::appendSnippetsFromDictionaryDataDefaultAbbreviationModeLocalCopyWithName(
    std::span<const std::uint8_t> data, std::int32_t mode, bool localCopy, const std::string& name) {
    auto dict = QXDeeplyMutableDictionaryWithData(data);
    if (!dict.isDictionary()) {
        QXLog("[Quillex] <" + name + "> is not a valid settings dictionary");
        return false;
    }
    return appendSnippetsFromDictionaryDefaultAbbreviationModeLocalCopyWithName(dict, mode, localCopy, name);
}

bool QXSnippetsController::addGroupFromDataWithName(std::span<const std::uint8_t> data, const std::string& name) {
    // The mode comes from the settings already in memory, as integerForSetting does not load them.
    return appendSnippetsFromDictionaryDataDefaultAbbreviationModeLocalCopyWithName(
        data, static_cast<std::int32_t>(integerForSetting("Default Abbreviation Mode")), true, name);
}

bool QXSnippetsController::appendSnippetsFromDictionaryDefaultAbbreviationModeLocalCopyWithName(
    const platform::Value& dict, std::int32_t mode, bool, const std::string& name) {
    if (!dict.isDictionary()) return false;
    auto group = QXSnippetGroup::create();
    group->setName(name);
    std::vector<QXSnippetPtr> snippets;
    // The first layout that fits decides and the others are ignored, even if its array is empty;
    // the result is then an empty group and true. Only a dictionary that fits none is refused.
    if (dict["snippetsQX2"].isArray()) {
        // A group file: fresh identities, so that it never collides with the group it came from.
        for (const auto& p : *dict["snippetsQX2"].asArray()) {
            auto s = QXSnippet::fromPlist(p);
            if (!s) continue;
            s->setUuidString(SnippetUUID::createUUIDString());
            s->clearZeroCharacters();
            applyDelimiterFlagsAndCursorCodes(*s);
            snippets.push_back(s);
        }
        const auto& info = dict["groupInfo"];
        if (auto n = info["groupName"].asString()) group->setName(std::string(*n));
        if (info["expandAfterMode"].isNumber())
            group->setExpandAfterMode(
                static_cast<std::uint32_t>(std::clamp<std::int64_t>(info["expandAfterMode"].intValue(), 0, 2)));
    } else if (dict["Snippets"].isArray()) {
        for (const auto& entry : *dict["Snippets"].asArray()) {
            auto s = QXSnippet::initWithDictionaryFromImport(entry, true, mode);
            if (!s) continue;
            applyDelimiterFlagsAndCursorCodes(*s);
            snippets.push_back(s);
        }
    } else if (dict["Abbreviations"].isArray()) {
        int errors = 0;
        for (const auto& entry : *dict["Abbreviations"].asArray()) {
            auto abbreviation = stringOf(entry, {"abbreviation"});
            auto expansion = stringOf(entry, {"expansion"});
            auto caseSetting = stringOf(entry, {"case"}).value_or("match");
            // Each entry's own case setting replaces the mode passed in. A missing or non-string
            // value counts as "match", giving 0, while an unknown word gives -1 and the entry is
            // counted as an error.
            std::int32_t entryMode = caseSetting == "match"    ? 0
                                     : caseSetting == "ignore" ? 1
                                     : caseSetting == "apply"  ? 2
                                                               : -1;
            if (!abbreviation || !expansion || entryMode < 0) {
                ++errors;
                continue;
            }
            std::string text = *expansion;
            // The order of the table does not matter. The braces belong to each placeholder, so
            // "{M}" cannot match inside "{MM}", and the inserted codes contain no braces for a
            // later pass to find. Case does matter: "{M}" is the month, "{m}" the minute.
            for (const auto& [from, to] : kShorthanderCodes) replaceAll(text, from, to);
            if (auto s = importedSnippet(*abbreviation, text, entryMode))
                snippets.push_back(s);
            else
                ++errors;
        }
        // Bad entries are counted and reported in one log line. They do not fail the import, so
        // the remaining entries are still added.
        if (errors > 0) QXLog("[Quillex] " + std::to_string(errors) + " error(s) while importing Shorthander data");
    } else if (dict["entries"].isArray()) {
        for (const auto& entry : *dict["entries"].asArray()) {
            auto abbreviation = stringOf(entry, {"abbreviation", "abbr"});
            auto expansion = stringOf(entry, {"expansion", "exp"});
            if (!abbreviation || !expansion) continue;
            if (auto s = importedSnippet(*abbreviation, withDateStylePlaceholders(*expansion), mode))
                snippets.push_back(s);
        }
    } else if (dict["modifications"].isDictionary() || dict["typos"].isDictionary() || dict["custom"].isDictionary()) {
        // Sections are read in this fixed order, and each key is the abbreviation itself. A key
        // found in two sections gives two snippets; values that are not strings are skipped.
        for (const char* section : {"modifications", "typos", "custom"}) {
            auto entries = dict[section].asDictionary();
            if (!entries) continue;
            for (const auto& key : entries->keys()) {
                if (auto expansion = (*entries)[key].asString())
                    if (auto s = importedSnippet(key, std::string(*expansion), mode)) snippets.push_back(s);
            }
        }
    } else {
        QXLog("[Quillex] <" + name + "> holds no snippets in a known format");
        return false;
    }
    appendImportedGroup(group, snippets);
    return true;
}

bool QXSnippetsController::appendSnippetsFromTypeKeeperFileDefaultAbbreviationModeLocalCopy(
    const std::filesystem::path& path, std::int32_t mode, bool) {
    // The name is checked before the file is read, so a file of an unknown kind is refused without
    // being parsed.
    if (!controllerEndsWith(lowerName(path), ".typekeeper")) {
        QXLog("[Quillex] <" + path.string() + "> is not a snippet file of a known kind");
        return false;
    }
    auto dict = QXDeeplyMutableDictionaryWithContentsOfFile(path);
    if (!dict.isDictionary()) {
        QXLog("[Quillex] <" + path.string() + "> is not a valid settings dictionary");
        return false;
    }
    std::vector<QXSnippetPtr> snippets;
    if (auto clippings = dict["Clippings"].asArray()) {
        for (const auto& clipping : *clippings) {
            const auto text = clipping["Plain Text"].asString();
            const auto abbreviation = clipping["Abbreviation"].asString();
            if (!text || !abbreviation) continue;
            // A separate string is needed because the replacements below edit it in place.
            std::string expansion(*text);
            replaceAll(expansion, "\xE2\x8C\x98", "%clipboard");  // U+2318 PLACE OF INTEREST SIGN
            replaceAll(expansion, "\xE2\x96\xB6", "\t");          // U+25B6 BLACK RIGHT-POINTING TRIANGLE
            replaceAll(expansion, "\xE2\x8F\x8E", "\r");          // U+23CE RETURN SYMBOL
            if (auto s = importedSnippet(std::string(*abbreviation), expansion, mode)) snippets.push_back(s);
        }
    }
    auto group = QXSnippetGroup::create();
    group->setName(fileStem(path));
    appendImportedGroup(group, snippets);
    return true;
}

QXSnippetGroupPtr QXSnippetsController::addGroupFromPlist(const platform::Value& plist) {
    // Keeps the UUIDs from the plist, unlike the import of a group file, which issues new ones. If
    // the group cannot be built, null is returned and nothing is added.
    auto group = QXSnippetGroup::fromPlist(plist);
    if (!group) return nullptr;
    group->setWritable(true);
    std::unordered_map<std::string, QXSnippetPtr> byUUID;
    if (auto plists = plist["snippetPlists"].asArray()) {
        for (const auto& p : *plists) {
            auto s = QXSnippet::fromPlist(p);
            if (!s) continue;
            s->clearZeroCharacters();
            applyDelimiterFlagsAndCursorCodes(*s);
            // emplace keeps the first of two snippets with the same UUID, whereas load keeps the
            // last.
            byUUID.emplace(s->uuidString(), s);
        }
    }
    std::vector<QXSnippetPtr> members;
    // Walks the group's own list, so members follow its order rather than that of the plists.
    // Snippets it does not list are dropped.
    for (const auto& uuid : group->snippetUUIDs()) {
        auto it = byUUID.find(uuid);
        if (it == byUUID.end()) continue;
        members.push_back(it->second);
        byUUID.erase(it);  // listed twice: taken once
    }
    appendImportedGroup(group, members);
    return group;
}

void QXSnippetsController::placeImportedGroup(const QXSnippetGroupPtr& replaced, bool takeIdentity) {
    // Expects the new group at the end of the list. With nothing to replace, it stays there.
    if (!replaced || snippetGroups_.empty()) return;
    auto imported = snippetGroups_.back();
    auto it = std::find(snippetGroups_.begin(), snippetGroups_.end(), replaced);
    // Without the second test, a replaced group that is itself the last one would be removed by
    // the pop_back below.
    if (it == snippetGroups_.end() || *it == imported) return;
    // Taking over the UUID and update frequency lets the new group stand in for the old one
    // wherever it is looked up by UUID.
    if (takeIdentity) {
        imported->setUuidString(replaced->uuidString());
        imported->setUpdateFrequency(replaced->updateFrequency());
    }
    *it = imported;
    // The new group now sits in the old slot as well, so its entry at the end goes: A, B, C, N
    // with B replaced becomes A, N, C.
    snippetGroups_.pop_back();
}

bool QXSnippetsController::addGroupFromFileLocalCopyReplace(const std::filesystem::path& path, bool localCopy,
                                                            bool replace) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    // Made absolute so that a relative and an absolute path to one file can match as sources. If
    // that fails, the path is used as given.
    std::string source = fileURL(ec ? path : absolute);
    QXSnippetGroupPtr replaced;
    if (replace) {
        // Searched before the import, while the new group is not yet in the list. If several
        // groups share the source, the last is the one replaced.
        for (const auto& g : snippetGroups_)
            if (g->source() == source) replaced = g;
    }
    // The size is compared afterwards so that back() is known to be the group just imported and
    // not an older one.
    std::size_t before = snippetGroups_.size();
    if (!appendSnippetsFromFileDefaultAbbreviationModeLocalCopy(
            path, static_cast<std::int32_t>(integerForSetting("Default Abbreviation Mode")), localCopy) ||
        snippetGroups_.size() == before)
        return false;
    auto group = snippetGroups_.back();
    group->setWritable(true);
    group->setSource(source);
    group->setLastUpdate(controllerNow());
    // A group replaced from a file takes over the position only and keeps its own new UUID.
    placeImportedGroup(replaced, false);
    return true;
}

bool QXSnippetsController::addGroupFromDownloadAtReplace(const std::string& requestURL,
                                                         const std::filesystem::path& downloaded, bool replace) {
    QXSnippetGroupPtr replaced;
    if (replace) {
        for (const auto& g : snippetGroups_)
            if (g->source() == requestURL) replaced = g;
    }
    std::size_t before = snippetGroups_.size();
    // The reader is chosen by the name of the downloaded file, not by the request URL, so that
    // name has to carry a fitting ending. A group without a name in its data is also named after
    // it.
    bool ok = appendSnippetsFromFileDefaultAbbreviationModeLocalCopy(
                  downloaded, static_cast<std::int32_t>(integerForSetting("Default Abbreviation Mode")), true) &&
              snippetGroups_.size() > before;
    if (ok) {
        auto group = snippetGroups_.back();
        group->setWritable(true);
        group->setSource(requestURL);
        group->setLastUpdate(controllerNow());
        // Unlike a file import, a download takes over the UUID and update frequency of the group
        // it replaces.
        placeImportedGroup(replaced, true);
    }
    (void)platform::removeItem(downloaded);
    // The downloaded file has been removed by now, whether or not the import worked, so callers
    // cannot try again with the same path. A failed removal does not change the result.
    return ok;
}

}  // namespace zr
