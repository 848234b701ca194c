#include "platform/SecureStore.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <shared_mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/SharedDefault.h"

namespace zr::platform {

namespace fs = std::filesystem;

namespace {

// Every store of the process shares one lock, as two store objects may name
// one folder. Adding and reading share it (an add creates its file with one
// atomic exclusive step, so two adds of one identity cannot both succeed);
// updating and deleting, which read and then change, hold it alone.
std::shared_mutex& storeMutex() {
    static std::shared_mutex m;
    return m;
}

constexpr const char* kItemExtension = ".item";

// The keychain's own short attribute names, used as the file's keys.
constexpr const char* kClassKey = "class";
constexpr const char* kServiceKey = "svce";
constexpr const char* kAccountKey = "acct";
constexpr const char* kSecurityDomainKey = "sdmn";
constexpr const char* kServerKey = "srvr";
constexpr const char* kAuthenticationTypeKey = "atyp";
constexpr const char* kTypeKey = "type";
constexpr const char* kDataKey = "v_Data";

const char* classTag(SecureItemClass c) { return c == SecureItemClass::GenericPassword ? "genp" : "inet"; }

// The attributes a class may carry; a query or item using another is a parameter error.
bool attributesFitClass(const SecureItemAttributes& a) {
    if (a.itemClass == SecureItemClass::GenericPassword)
        return !a.securityDomain && !a.server && !a.authenticationType;
    return !a.service;
}

// The identity of an item, with unset attributes counted as empty; each field
// length-prefixed so that no two identities encode alike.
std::string identityKey(const SecureItemAttributes& a) {
    std::string key = classTag(a.itemClass);
    auto field = [&](const std::optional<std::string>& s) {
        const std::string v = s.value_or("");
        key += '\n' + std::to_string(v.size()) + ':' + v;
    };
    if (a.itemClass == SecureItemClass::GenericPassword) {
        field(a.service);
        field(a.account);
    } else {
        field(a.securityDomain);
        field(a.server);
        field(a.account);
        field(a.authenticationType);
    }
    return key;
}

std::string fileNameFor(const SecureItemAttributes& a) { return hexString(sha1(identityKey(a))) + kItemExtension; }

bool matches(const SecureItemAttributes& query, const SecureItemAttributes& item) {
    auto same = [](const auto& q, const auto& v) { return !q || q == v; };
    return query.itemClass == item.itemClass && same(query.service, item.service) &&
           same(query.account, item.account) && same(query.securityDomain, item.securityDomain) &&
           same(query.server, item.server) && same(query.authenticationType, item.authenticationType) &&
           same(query.itemType, item.itemType);
}

Value encode(const SecureItem& item) {
    auto d = std::make_shared<MapDictionary>();
    const auto& a = item.attributes;
    d->setObjectForKey(classTag(a.itemClass), kClassKey);
    auto put = [&](const std::optional<std::string>& s, const char* key) {
        if (s) d->setObjectForKey(*s, key);
    };
    put(a.service, kServiceKey);
    put(a.account, kAccountKey);
    put(a.securityDomain, kSecurityDomainKey);
    put(a.server, kServerKey);
    put(a.authenticationType, kAuthenticationTypeKey);
    if (a.itemType) d->setObjectForKey(static_cast<std::int64_t>(*a.itemType), kTypeKey);
    d->setObjectForKey(item.data, kDataKey);
    return Value(std::move(d));
}

std::optional<SecureItem> decode(const Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    SecureItem item;
    auto& a = item.attributes;
    const std::string cls = v[kClassKey].stringValue();
    if (cls == "genp")
        a.itemClass = SecureItemClass::GenericPassword;
    else if (cls == "inet")
        a.itemClass = SecureItemClass::InternetPassword;
    else
        return std::nullopt;
    auto get = [&](std::optional<std::string>& out, const char* key) {
        if (auto s = v[key].asString()) out = std::string(*s);
    };
    get(a.service, kServiceKey);
    get(a.account, kAccountKey);
    get(a.securityDomain, kSecurityDomainKey);
    get(a.server, kServerKey);
    get(a.authenticationType, kAuthenticationTypeKey);
    if (auto t = v[kTypeKey].asInteger()) a.itemType = static_cast<std::uint32_t>(*t);
    const Data* data = v[kDataKey].asData();
    if (!data || !attributesFitClass(a)) return std::nullopt;
    item.data = *data;
    return item;
}

struct StoredItem {
    std::string fileName;
    std::string identity;
    SecureItem item;
};

class Folder {
public:
    explicit Folder(const fs::path& dir) : dir_(dir) {}

    // Creates the folder owner-only, and tightens it when it was made looser.
    OSStatus ensure() const {
        if (!isDirectory(dir_)) {
            if (!createDirectory(dir_.parent_path())) return errSecIO;
            if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) return errSecIO;
        }
        struct stat st;
        if (::stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return errSecIO;
        if ((st.st_mode & 07777) != 0700 && ::chmod(dir_.c_str(), 0700) != 0) return errSecIO;
        return errSecSuccess;
    }

    // Every readable item; damaged files are left alone and not matched.
    OSStatus loadAll(std::vector<StoredItem>& out) const {
        out.clear();
        if (!fileExists(dir_)) return errSecSuccess;
        auto listing = listDirectory(dir_);
        if (!listing) return errSecIO;
        for (const auto& info : *listing) {
            const std::string name = info.path.string();
            if (info.isDirectory || !name.ends_with(kItemExtension)) continue;
            auto item = read(name);
            if (!item) continue;
            out.push_back({name, identityKey(item->attributes), std::move(*item)});
        }
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.identity < b.identity; });
        return errSecSuccess;
    }

    std::optional<SecureItem> read(const std::string& fileName) const {
        auto v = readPropertyListFile(dir_ / fileName);
        if (!v) return std::nullopt;
        return decode(*v);
    }

    // Creates the item's file; errSecDuplicateItem when one exists already.
    OSStatus create(const std::string& fileName, const SecureItem& item) const {
        auto bytes = dataFromPropertyList(encode(item));
        if (!bytes) return errSecParam;
        Status s = createFileAtomically(dir_ / fileName, *bytes, 0600);
        if (s) return errSecSuccess;
        return s.error().code == EEXIST ? errSecDuplicateItem : errSecIO;
    }

    OSStatus write(const std::string& fileName, const SecureItem& item) const {
        auto bytes = dataFromPropertyList(encode(item));
        if (!bytes) return errSecParam;  // e.g. an attribute string holding NUL
        return writeFileAtomically(dir_ / fileName, *bytes, 0600) ? errSecSuccess : errSecIO;
    }

    OSStatus remove(const std::string& fileName) const {
        return ::unlink((dir_ / fileName).c_str()) == 0 || errno == ENOENT ? errSecSuccess : errSecIO;
    }

    bool exists(const std::string& fileName) const { return fileExists(dir_ / fileName); }

private:
    fs::path dir_;
};

SharedDefault<SecureStore>& defaultStoreSlot() {
    static SharedDefault<SecureStore> store;
    return store;
}

}  // namespace

SecureItemAttributes genericPassword(std::optional<std::string> service, std::optional<std::string> account) {
    SecureItemAttributes a;
    a.itemClass = SecureItemClass::GenericPassword;
    a.service = std::move(service);
    a.account = std::move(account);
    return a;
}

SecureStore::SecureStore(fs::path directory) : directory_(std::move(directory)) {}

std::shared_ptr<SecureStore> SecureStore::defaultStore() {
    return defaultStoreSlot().get(
        [] { return std::make_shared<SecureStore>(AppHome::current().library() / "Keychains"); });
}

void SecureStore::setDefaultStore(std::shared_ptr<SecureStore> store) { defaultStoreSlot().set(std::move(store)); }

OSStatus SecureStore::add(const SecureItem& item) {
    if (!attributesFitClass(item.attributes)) return errSecParam;
    std::shared_lock lock(storeMutex());
    Folder folder(directory_);
    if (OSStatus s = folder.ensure(); s != errSecSuccess) return s;
    const std::string name = fileNameFor(item.attributes);
    OSStatus s = folder.create(name, item);
    // A damaged file under this identity is reported, never overwritten.
    if (s == errSecDuplicateItem && !folder.read(name)) return errSecDecode;
    return s;
}

OSStatus SecureStore::copyMatching(const SecureItemAttributes& query, SecureItem* result) {
    std::vector<SecureItem> all;
    OSStatus s = copyAllMatching(query, &all);
    if (s == errSecSuccess && result) *result = std::move(all.front());
    return s;
}

OSStatus SecureStore::copyAllMatching(const SecureItemAttributes& query, std::vector<SecureItem>* results) {
    if (!attributesFitClass(query)) return errSecParam;
    std::shared_lock lock(storeMutex());
    std::vector<StoredItem> items;
    if (OSStatus s = Folder(directory_).loadAll(items); s != errSecSuccess) return s;
    std::vector<SecureItem> found;
    for (auto& st : items)
        if (matches(query, st.item.attributes)) found.push_back(std::move(st.item));
    if (found.empty()) return errSecItemNotFound;
    if (results) *results = std::move(found);
    return errSecSuccess;
}

OSStatus SecureStore::update(const SecureItemAttributes& query, const SecureItemAttributes& changes,
                             const Data* newData) {
    SecureItemAttributes applied = changes;
    applied.itemClass = query.itemClass;
    if (!attributesFitClass(query) || !attributesFitClass(applied)) return errSecParam;
    std::unique_lock lock(storeMutex());
    Folder folder(directory_);
    std::vector<StoredItem> items;
    if (OSStatus s = folder.loadAll(items); s != errSecSuccess) return s;

    struct Change {
        const StoredItem* from;
        SecureItem to;
        std::string toName;
    };
    std::vector<Change> plan;
    for (const auto& st : items) {
        if (!matches(query, st.item.attributes)) continue;
        SecureItem next = st.item;
        auto set = [](auto& field, const auto& change) {
            if (change) field = change;
        };
        set(next.attributes.service, changes.service);
        set(next.attributes.account, changes.account);
        set(next.attributes.securityDomain, changes.securityDomain);
        set(next.attributes.server, changes.server);
        set(next.attributes.authenticationType, changes.authenticationType);
        set(next.attributes.itemType, changes.itemType);
        if (newData) next.data = *newData;
        std::string name = fileNameFor(next.attributes);
        plan.push_back({&st, std::move(next), std::move(name)});
    }
    if (plan.empty()) return errSecItemNotFound;

    // Refuse the whole update when an item would take an identity that another
    // item keeps, or that two updated items would share.
    std::vector<std::string> leaving, arriving;
    for (const auto& c : plan) {
        if (c.toName != c.from->fileName) leaving.push_back(c.from->fileName);
        arriving.push_back(c.toName);
    }
    std::sort(arriving.begin(), arriving.end());
    if (std::adjacent_find(arriving.begin(), arriving.end()) != arriving.end()) return errSecDuplicateItem;
    for (const auto& c : plan) {
        if (c.toName == c.from->fileName) continue;
        bool vacated = std::find(leaving.begin(), leaving.end(), c.toName) != leaving.end();
        if (folder.exists(c.toName) && !vacated) return errSecDuplicateItem;
    }

    // Write every new file first, then remove the files whose identity moved away.
    for (const auto& c : plan)
        if (OSStatus s = folder.write(c.toName, c.to); s != errSecSuccess) return s;
    for (const auto& name : leaving)
        if (!std::binary_search(arriving.begin(), arriving.end(), name))
            if (OSStatus s = folder.remove(name); s != errSecSuccess) return s;
    return errSecSuccess;
}

OSStatus SecureStore::deleteItems(const SecureItemAttributes& query) {
    if (!attributesFitClass(query)) return errSecParam;
    std::unique_lock lock(storeMutex());
    Folder folder(directory_);
    std::vector<StoredItem> items;
    if (OSStatus s = folder.loadAll(items); s != errSecSuccess) return s;
    bool any = false;
    for (const auto& st : items) {
        if (!matches(query, st.item.attributes)) continue;
        any = true;
        if (OSStatus s = folder.remove(st.fileName); s != errSecSuccess) return s;
    }
    return any ? errSecSuccess : errSecItemNotFound;
}

}  // namespace zr::platform
