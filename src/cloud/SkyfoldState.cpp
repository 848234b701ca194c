/*
 * Maps absolute local and cloud paths to relative ones and back, and carries the sync engine's
 * state to and from a property list. Saving goes from write() through toValue() to the file;
 * loading goes from read() through fromValue(), which checks the stored values one by one and
 * leaves out a bad entry instead of rejecting the whole state. The same path check,
 * isValidRelativePath(), guards both the path conversions and the entries loaded from disk. A key
 * added to toValue() needs its counterpart in fromValue(), or it is lost at the next load.
 */
#include "cloud/SkyfoldState.h"

#include <cerrno>

#include "cloud/CloudRestClient.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"

namespace zr {

using platform::Value;

namespace {

// Stops at one character so that "/" survives: "/Apps//" becomes "/Apps", and "//" becomes "/".
std::string_view withoutTrailingSlashes(std::string_view s) {
    while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
    return s;
}

}  // namespace

// --- CloudItemRecord ---

CloudItemRecord CloudItemRecord::fromMetadata(const CloudMetadata& metadata) {
    return CloudItemRecord{metadata.lastModifiedDate(), metadata.revision(), metadata.isDirectory()};
}

Value CloudItemRecord::toValue() const {
    auto d = std::make_shared<platform::MapDictionary>();
    if (modifiedDate) d->setObjectForKey(Value(*modifiedDate), "modifiedDate");
    d->setObjectForKey(Value(revision), "revision");
    d->setObjectForKey(Value(isDirectory), "isDirectory");
    return Value(d);
}

std::optional<CloudItemRecord> CloudItemRecord::fromValue(const Value& value) {
    if (!value.isDictionary()) return std::nullopt;
    const auto revision = value["revision"].asInteger();
    // The revision is the one key a record cannot do without. The date may be missing, since
    // toValue() leaves it out when it is unknown.
    if (!revision) return std::nullopt;
    CloudItemRecord r;
    r.revision = *revision;
    r.modifiedDate = value["modifiedDate"].asDate();
    r.isDirectory = value["isDirectory"].boolValue();
    return r;
}

// The kind of item is not compared: equal date and revision are enough. An unset date equals only
// another unset date.
bool CloudItemRecord::matches(const CloudMetadata& metadata) const {
    return modifiedDate == metadata.lastModifiedDate() && revision == metadata.revision();
}

// --- Paths ---

bool isValidRelativePath(std::string_view relative) {
    if (relative.empty()) return true;
    if (relative.front() != '/') return false;
    return platform::isSafeName(relative.substr(1), platform::NameKind::RelativePath);
}

bool isValidCloudBasePath(std::string_view path) {
    // The length test rules out the empty path and the root "/"; the test of the last character
    // rules out "/Apps/", so an accepted folder has a single spelling as far as trailing slashes
    // go.
    return path.size() >= 2 && path.front() == '/' && path.back() != '/' && isValidRelativePath(path);
}

// Compares byte for byte, so letter case matters here, unlike in relativeCloudPath(). With base
// "/docs/Apps/" and path "/docs/Apps/Mail/a.plist" the base is trimmed to "/docs/Apps" and the
// rest is "/Mail/a.plist".
std::optional<std::string> relativeLocalPath(std::string_view base, std::string_view path) {
    base = withoutTrailingSlashes(base);
    path = withoutTrailingSlashes(path);
    if (base.empty() || path.size() < base.size() || path.substr(0, base.size()) != base) return std::nullopt;
    std::string_view rest = path.substr(base.size());
    // Cutting the base "/" off "/etc" would leave "etc", without the leading slash a relative path
    // needs, so the whole path is taken instead.
    if (base == "/") {
        if (rest.empty()) return std::string();
        rest = path;  // every absolute path lies below "/"
    }
    if (!rest.empty() && rest.front() != '/') return std::nullopt;  // "<base>Old/x"
    if (!isValidRelativePath(rest)) return std::nullopt;
    return std::string(rest);
}

// Only the base part is compared by normalized key; the remainder keeps the spelling of the given
// path. With base "/Apps", "/APPS/Mail" gives "/Mail".
std::optional<std::string> relativeCloudPath(std::string_view base, std::string_view path) {
    base = withoutTrailingSlashes(base);
    if (base == "/") base = "";
    if (path.size() < base.size()) return std::nullopt;
    if (!isEqualToSkyfoldPath(path.substr(0, base.size()), base)) return std::nullopt;
    std::string_view rest = path.substr(base.size());
    if (rest == "/" && base.empty()) rest = "";  // the account's root itself
    // This also turns away siblings that share the prefix: for base "/Apps", "/AppsOld/x" leaves
    // "Old/x", which does not begin with a slash.
    if (!isValidRelativePath(rest)) return std::nullopt;
    return std::string(rest);
}

std::string joinRelativePath(std::string_view base, std::string_view relative) {
    std::string out(withoutTrailingSlashes(base));
    if (relative.empty()) return out;
    // The relative path brings its own slash, so joining "/" and "/Mail" must give "/Mail" and not
    // "//Mail".
    if (out == "/") out.clear();
    out += relative;
    return out;
}

// Only the last component goes through wireFileName(): "/Mail/a.plist" keeps "/Mail/" and has
// "a.plist" converted. A path without a slash is returned unchanged.
std::string wireRelativePath(std::string_view relative) {
    const auto slash = relative.rfind('/');
    if (slash == std::string_view::npos) return std::string(relative);
    return std::string(relative.substr(0, slash + 1)) +
           CloudRestClient::wireFileName(std::string(relative.substr(slash + 1)));
}

// --- State file ---

Value SkyfoldState::toValue() const {
    auto d = std::make_shared<platform::MapDictionary>();
    if (cloudBasePath) d->setObjectForKey(Value(*cloudBasePath), "cloudBasePath");
    const auto strings = [](const std::vector<std::string>& items) {
        std::vector<Value> values;
        values.reserve(items.size());
        for (const auto& s : items) values.emplace_back(s);
        return Value::array(std::move(values));
    };
    // Both queues and lastMetadata are written even when empty; the other keys appear only when
    // they are set or hold something. The arrays keep the order of the queues.
    d->setObjectForKey(strings(localToCloudChanges), "localToCloudChanges");
    d->setObjectForKey(strings(cloudToLocalChanges), "cloudToLocalChanges");
    const auto recordTable = [](const CloudItemRecords& table) {
        auto records = std::make_shared<platform::MapDictionary>();
        for (const auto& [path, record] : table) records->setObjectForKey(record.toValue(), path);
        return Value(records);
    };
    d->setObjectForKey(recordTable(lastMetadata), "lastMetadata");
    if (!refusedDownloads.empty()) d->setObjectForKey(recordTable(refusedDownloads), "refusedDownloads");
    if (!deferredDownloads.empty()) d->setObjectForKey(recordTable(deferredDownloads), "deferredDownloads");
    if (lastSyncTime) d->setObjectForKey(Value(*lastSyncTime), "lastSyncTime");
    if (!setAside.empty()) d->setObjectForKey(strings(setAside), "setAside");
    if (initialSyncPending) d->setObjectForKey(Value(true), "initialSyncPending");
    if (pendingBaseMove) {
        auto move = std::make_shared<platform::MapDictionary>();
        move->setObjectForKey(Value(pendingBaseMove->from), "from");
        move->setObjectForKey(Value(pendingBaseMove->to), "to");
        // The follow-up folder is stored with the move it waits for, so it is still known after a
        // restart.
        if (pendingBaseMove->then) move->setObjectForKey(Value(*pendingBaseMove->then), "then");
        d->setObjectForKey(Value(move), "pendingBaseMove");
    }
    if (!pendingFolderMoves.empty()) {
        std::vector<Value> moves;
        for (const auto& m : pendingFolderMoves) moves.push_back(Value::dictionary({{"from", m.from}, {"to", m.to}}));
        d->setObjectForKey(Value::array(std::move(moves)), "pendingFolderMoves");
    }
    return Value(d);
}

SkyfoldState SkyfoldState::fromValue(const Value& value) {
    SkyfoldState s;
    if (auto base = value["cloudBasePath"].asString()) s.cloudBasePath = std::string(*base);
    // Entries are appended in file order and duplicates are kept. The empty path passes the check,
    // so the base folder itself can stand in a queue.
    const auto paths = [](const Value& array, std::vector<std::string>& out) {
        if (auto a = array.asArray())
            for (const auto& item : *a)
                if (const auto p = item.asString(); p && isValidRelativePath(std::string(*p))) out.emplace_back(*p);
    };
    paths(value["localToCloudChanges"], s.localToCloudChanges);
    paths(value["cloudToLocalChanges"], s.cloudToLocalChanges);
    paths(value["setAside"], s.setAside);
    // An entry needs both a valid path as its key and a readable record; failing either, only that
    // entry is left out.
    const auto records = [](const Value& table, CloudItemRecords& out) {
        if (auto d = table.asDictionary())
            d->forEach([&](const std::string& path, const Value& v) {
                if (!isValidRelativePath(path)) return;
                if (auto r = CloudItemRecord::fromValue(v)) out[path] = *r;
            });
    };
    records(value["lastMetadata"], s.lastMetadata);
    records(value["refusedDownloads"], s.refusedDownloads);
    records(value["deferredDownloads"], s.deferredDownloads);
    s.lastSyncTime = value["lastSyncTime"].asDate();
    s.initialSyncPending = value["initialSyncPending"].boolValue();
    // A move whose folders are not ones the engine could have asked for is dropped, never made.
    if (const Value& move = value["pendingBaseMove"]; move.isDictionary()) {
        const auto from = move["from"].asString();
        const auto to = move["to"].asString();
        // Both ends must be valid or the move is dropped whole. An invalid "then" costs only the
        // follow-up, and the move itself stays.
        if (from && to && isValidCloudBasePath(*from) && isValidCloudBasePath(*to)) {
            s.pendingBaseMove = PendingBaseMove{std::string(*from), std::string(*to), std::nullopt};
            if (const auto then = move["then"].asString(); then && isValidCloudBasePath(*then))
                s.pendingBaseMove->then = std::string(*then);
        }
    }
    if (auto a = value["pendingFolderMoves"].asArray())
        for (const auto& item : *a) {
            const auto from = item["from"].asString();
            const auto to = item["to"].asString();
            // Emptiness is tested separately because isValidRelativePath() accepts the empty path,
            // which is the base folder and not a profile folder that could have been renamed.
            if (!from || !to || from->empty() || to->empty() || !isValidRelativePath(*from) ||
                !isValidRelativePath(*to))
                continue;
            s.pendingFolderMoves.push_back({std::string(*from), std::string(*to)});
        }
    return s;
}

platform::Result<SkyfoldState> SkyfoldState::read(const std::filesystem::path& file) {
    if (!platform::fileExists(file)) return SkyfoldState{};
    auto plist = platform::readPropertyListFile(file);
    if (!plist) return plist.error();
    // Reported as an error, because an empty state returned here would look to the caller just
    // like a missing file.
    if (!plist->isDictionary())
        return platform::Error::withDescription(platform::kPOSIXErrorDomain, EINVAL,
                                                "The sync state " + file.string() + " is not a dictionary.");
    return fromValue(*plist);
}

platform::Result<std::filesystem::path> SkyfoldState::setAsideUnreadable(const std::filesystem::path& file) {
    std::filesystem::path target = file.string() + ".unreadable";
    // Counts up until a name is free, so earlier files set aside keep their place. The first has
    // no number and the second ends in "-2".
    for (int n = 2; platform::fileExists(target); ++n) target = file.string() + ".unreadable-" + std::to_string(n);
    if (auto moved = platform::moveItem(file, target); !moved) return moved.error();
    return target;
}

platform::Status SkyfoldState::write(const std::filesystem::path& file) const {
    std::error_code ec;
    // The error code keeps this call from throwing and is not looked at; the result of the write
    // below decides what the caller is told.
    std::filesystem::create_directories(file.parent_path(), ec);
    auto written = platform::writePropertyListFile(toValue(), file);
    if (!written) return written.error();
    return {};
}

}  // namespace zr
