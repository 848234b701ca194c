#include "snippets/QXSnippetsController.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "platform/Utf16.h"
#include "snippets/QXDictionaryExtensions.h"
#include "snippets/QXLogging.h"
#include "snippets/QXText.h"
#include "ui/NamedPasteboardStore.h"

namespace zr {

namespace {
std::mutex sharedMutex;
std::shared_ptr<QXSnippetsController> sharedController;

platform::Date now() { return platform::Clock::current().wallNow(); }

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

platform::Value mutableArrayOf(const platform::Value& v) {
    return v.isArray() ? v.deepMutableCopy() : platform::Value::array();
}
}  // namespace

QXSnippetsController::QXSnippetsController() = default;

std::shared_ptr<QXSnippetsController> QXSnippetsController::snippetsController() {
    std::lock_guard lock(sharedMutex);
    if (!sharedController) sharedController = std::make_shared<QXSnippetsController>();
    return sharedController;
}

std::shared_ptr<QXSnippetsController> QXSnippetsController::existingController() {
    std::lock_guard lock(sharedMutex);
    return sharedController;
}

void QXSnippetsController::resetSharedForTesting() {
    std::lock_guard lock(sharedMutex);
    sharedController.reset();
}

std::optional<std::filesystem::path> QXSnippetsController::resource(const std::string& name) const {
    if (resourceFolder_.empty()) return std::nullopt;
    auto path = resourceFolder_ / (name + ".quillex");
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    return path;
}

// ---- Settings ----

platform::Value QXSnippetsController::copySettingsFromMobileDevice() {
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
                settingsLastLoaded_ = now();
                return parsed->deepMutableCopy();
            }
            QXLog("Error creating settings dictionary from pasteboard");
        }
    }
    if (auto path = resource("Default")) {
        auto dict = QXDeeplyMutableDictionaryWithContentsOfFile(*path);
        if (dict.isDictionary()) {
            saveSettingsToMobileDeviceOnQuit(dict, false);
            settingsLastLoaded_ = now();
            return dict;
        }
    }
    settingsLastLoaded_ = now();
    return platform::Value::dictionary();
}

platform::Value QXSnippetsController::settings() { return settingsWithDefault({}); }

platform::Value QXSnippetsController::settingsWithDefault(const platform::Value& defaults) {
    readingSettings_ = true;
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

platform::Value QXSnippetsController::valueForSetting(const std::string& key) const {
    return settings_[key];
}

std::int64_t QXSnippetsController::integerForSetting(const std::string& key) const {
    return valueForSetting(key).intValue();
}

bool QXSnippetsController::boolForSetting(const std::string& key) const { return valueForSetting(key).boolValue(); }

void QXSnippetsController::setValueForSetting(platform::Value value, const std::string& key) {
    auto dict = settings().asMutableDictionary();
    if (dict) dict->setObjectForKey(std::move(value), key);
    if (!isWithinTransaction()) implicitTransactionSave();
}

void QXSnippetsController::singleValueTransactionForSettingNotify(platform::Value value, const std::string& key,
                                                                  bool notify) {
    beginSettingsTransaction();
    setValueForSetting(std::move(value), key);
    completeTransactionSaveAndNotify(notify);
}

// ---- Transactions ----

void QXSnippetsController::beginSettingsTransaction() {
    transactionLock_.lock();
    ++transactionLevel_;
}

void QXSnippetsController::completeTransactionSaveAndNotify(bool) {
    saveToImmediately(std::nullopt, true);
    lastTransactionTime_ = now();
    --transactionLevel_;
    transactionLock_.unlock();
}

void QXSnippetsController::completeTransactionNoSave() {
    --transactionLevel_;
    transactionLock_.unlock();
}

void QXSnippetsController::implicitTransactionSave() {
    beginSettingsTransaction();
    completeTransactionSaveAndNotify(false);
}

void QXSnippetsController::saveToImmediately(std::optional<platform::Value> target, bool immediately) {
    if (!target) {
        if (readingSettings_ || !settings_.isDictionary()) return;
        target = settings_;
    }
    auto dict = target->asMutableDictionary();
    if (!dict) return;
    std::vector<platform::Value> groups, snippets;
    for (const auto& g : snippetGroups_) {
        groups.push_back(g->plist());
        for (const auto& s : g->snippets()) snippets.push_back(s->plist());
    }
    dict->setObjectForKey(platform::Value::array(std::move(groups)), "groupsQX2");
    dict->setObjectForKey(platform::Value::array(std::move(snippets)), "snippetsQX2");
    if (immediately) saveSettingsToMobileDeviceOnQuit(*target, false);
}

// ---- Groups ----

void QXSnippetsController::applyDelimiterFlagsAndCursorCodes(QXSnippet& snippet) const {
    std::string text = snippet.plainText().value_or("");
    if (endsWith(text, "%-")) snippet.setShouldAbandonDelimiter(true);
    if (endsWith(text, "%+")) snippet.setShouldRetainDelimiter(true);
    if (text.find("%|") != std::string::npos) return;
    // Trailing cursor codes are recorded; the text keeps them as written.
    std::string rest = text;
    while (rest.size() >= 2 && rest[rest.size() - 2] == '%') {
        char code = rest.back();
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
        auto copy = entry.deepMutableCopy();
        tryToRemoveObjectForKey(*copy.asMutableDictionary(), "-");
        auto snippet = QXSnippet::initWithDictionaryFromImport(copy, false, defaultMode);
        if (!snippet) continue;
        applyDelimiterFlagsAndCursorCodes(*snippet);
        if (expansionMode == 2) snippet->setShouldAbandonDelimiter(true);
        bool valid = hasValidSnippetFor(snippet->abbreviation());
        snippet->setValid(valid);
        if (valid && canSelectWords) {
            for (char32_t c : toU16(snippet->abbreviation()))
                if (!qxIsLetter(c) && !qxIsDecimalDigit(c)) snippet->setHasUnwantedCharacters(true);
        }
        group->appendSnippetUnfiled(snippet);
    }
}

bool QXSnippetsController::load() {
    std::lock_guard lock(transactionLock_);
    snippetGroups_.clear();
    platform::Value dict = settings();
    auto mutableDict = dict.asMutableDictionary();

    if (mutableDict && dict["Snippets Imported"].isNull()) {
        std::int64_t expansionMode = integerForSetting("Expander Mode");
        bool canSelectWords = !boolForSetting("Always Select By Character");
        struct Legacy {
            const char* key;
            const char* name;
            const char* uuid;
            bool readOnly;
        };
        for (const Legacy& legacy : {Legacy{"Snippets", "Quillex Snippets", kQXQuillexSnippetsGroupUUID, false},
                                     Legacy{"Remote Snippets", "Additional Snippets", kQXAdditionalSnippetsGroupUUID, true}}) {
            const auto& entries = dict[legacy.key];
            if (!entries.isArray() || entries.count() == 0) continue;
            auto group = QXSnippetGroup::create();
            group->setName(QXLocalizedString(legacy.name));
            group->setUuidString(legacy.uuid);
            group->setStore(shared_from_this());
            snippetGroups_.push_back(group);
            importSnippetsToGroupReadOnlyExpansionModeCanSelectWords(entries, group, legacy.readOnly, expansionMode,
                                                                     canSelectWords);
        }
        mutableDict->setObjectForKey(now(), "Snippets Imported");
        // The imported groups join the groups the settings already hold
        // rather than replacing them.
        platform::Value groups = mutableArrayOf(dict["groupsQX2"]);
        platform::Value snippets = mutableArrayOf(dict["snippetsQX2"]);
        implicitTransactionSave();
        if (auto saved = dict["groupsQX2"].asArray())
            for (const auto& g : *saved) groups.asMutableArray()->addObject(g);
        if (auto saved = dict["snippetsQX2"].asArray())
            for (const auto& s : *saved) snippets.asMutableArray()->addObject(s);
        mutableDict->setObjectForKey(groups, "groupsQX2");
        mutableDict->setObjectForKey(snippets, "snippetsQX2");
        snippetGroups_.clear();
    }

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
        byUUID[snippet->uuidString()] = snippet;
    }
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
    snippetGroups_ = std::move(groups);
    for (const auto& g : snippetGroups_) g->setStore(shared_from_this());
}

void QXSnippetsController::addGroup(const QXSnippetGroupPtr& group) {
    if (!group) return;
    group->setStore(shared_from_this());
    snippetGroups_.push_back(group);
}

std::vector<QXSnippetPtr> QXSnippetsController::allSnippets() const {
    std::vector<QXSnippetPtr> all;
    for (const auto& g : snippetGroups_) all.insert(all.end(), g->snippets().begin(), g->snippets().end());
    return all;
}

QXSnippetPtr QXSnippetsController::snippetByUUID(const std::string& uuid) const {
    QXSnippetPtr found;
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
    if (it != snippetGroups_.end()) snippetGroups_.erase(it);
}

void QXSnippetsController::deleteGroup(const QXSnippetGroupPtr& group) {
    if (!group) return;
    removeGroupWithUUID(group->uuidString());
    implicitTransactionSave();
}

void QXSnippetsController::removeSnippetWithUUID(const std::string& uuid) {
    auto snippet = snippetByUUID(uuid);
    if (!snippet) return;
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
    currentFilter_ = std::move(filter);
    for (const auto& g : snippetGroups_) g->setFilter(currentFilter_);
}

// ---- Lookup ----

std::vector<QXSnippetPtr> QXSnippetsController::snippetsForAbbreviation(const std::string& text) const {
    std::u16string units = toU16(text);
    if (units.empty()) return {};
    // No key is longer than the longest filed abbreviation.
    std::size_t longestKey = 0;
    for (const auto& g : snippetGroups_) longestKey = std::max(longestKey, g->longestKeyLength());
    if (longestKey == 0) return {};
    auto keys = platform::utf8SuffixesOfUtf16(units, longestKey);
    auto lowercaseKeys = platform::utf8SuffixesOfUtf16(qxLowercase(units), longestKey);
    std::vector<QXSnippetPtr> matches;
    for (const auto& g : snippetGroups_)
        if (auto s = g->snippetForAbbreviationKeysLowercaseKeys(units, keys, lowercaseKeys)) matches.push_back(s);
    if (matches.empty()) return {};
    std::size_t longest = 0;
    for (const auto& s : matches) longest = std::max(longest, toU16(s->abbreviation()).size());
    std::erase_if(matches, [&](const auto& s) { return toU16(s->abbreviation()).size() < longest; });
    return matches;
}

bool QXSnippetsController::hasValidSnippetFor(const std::string& abbreviation) const {
    std::u16string units = toU16(abbreviation);
    if (units.size() < 2) return false;
    for (std::size_t i = 0; i < units.size(); ++i)
        if (QXIsWhitespaceNewlineEnter(codePointAt(units, i))) return false;
    return !snippetsForAbbreviation(abbreviation).empty();
}

void QXSnippetsController::appWillTerminate() { saveSettingsToMobileDeviceOnQuit(settings_, true); }

}  // namespace zr
