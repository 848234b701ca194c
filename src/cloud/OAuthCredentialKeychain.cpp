// The secure-store side of the credential store.
#include "cloud/OAuthCredentialStore.h"
#include "platform/URL.h"

namespace zr {

namespace {
// Gives nullopt for a missing URL, one that does not parse and one without a host alike, so
// keychainQuery never matches on an empty host string.
std::optional<std::string> hostOf(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    auto parsed = platform::URL::parse(*url);
    if (!parsed || parsed->host.empty()) return std::nullopt;
    return parsed->host;
}

// Builds text for exception messages from the attributes alone, so the stored secret never shows
// up there. Unset parts are skipped: with just server "h" and account "n" it gives "{class =
// internet password; server = h; account = n}".
std::string describe(const platform::SecureItemAttributes& a) {
    std::string s = "{class = internet password";
    if (a.securityDomain) s += "; security domain = " + *a.securityDomain;
    if (a.server) s += "; server = " + *a.server;
    if (a.account) s += "; account = " + *a.account;
    return s + "}";
}

[[noreturn]] void throwNotAvailable() {
    throw NamedException("Keychain Not Available", "Keychain Access Not Currently Available");
}
}  // namespace

platform::SecureItemAttributes OAuthCredentialConcreteStore::keychainQuery(std::string_view name) const {
    platform::SecureItemAttributes q;
    q.itemClass = platform::SecureItemClass::InternetPassword;
    // A missing host leaves that attribute out of the identification.
    q.securityDomain = hostOf(authenticationURL_);
    q.server = hostOf(baseURL_);
    q.account = std::string(name);
    return q;
}

void OAuthCredentialConcreteStore::addToKeychainUsingNameAndValue(std::string_view name, std::string_view value) {
    auto store = platform::SecureStore::defaultStore();
    if (!store) throwNotAvailable();
    platform::SecureItem item;
    item.attributes = keychainQuery(name);
    item.attributes.authenticationType = "dflt";
    item.attributes.itemType = kOAuthKeychainItemType;
    item.data = platform::dataFromString(value);
    // The attributes, not the returned value, tell whether an item exists, so an item whose data
    // does not convert to a string is still updated instead of added a second time.
    std::optional<platform::SecureItemAttributes> found;
    findValueFromKeychainUsingNameReturningItem(name, &found);
    platform::OSStatus status;
    if (found) {
        // The match uses a fresh query because item.attributes also holds the authentication type
        // and item type; matching on those could miss an item stored with other values.
        status = store->update(keychainQuery(name), item.attributes, &item.data);
    } else {
        status = store->add(item);
        // Reached when the lookup saw nothing but the store holds such an item after all, for
        // example one added in between or one that copyMatching failed to read.
        if (status == platform::errSecDuplicateItem)
            throw NamedException("Keychain duplicate item exception", "Item already exists for " + describe(item.attributes));
    }
    if (status == platform::errSecNotAvailable) throwNotAvailable();
}

std::optional<std::string> OAuthCredentialConcreteStore::findValueFromKeychainUsingName(std::string_view name) const {
    return findValueFromKeychainUsingNameReturningItem(name, nullptr);
}

std::optional<std::string> OAuthCredentialConcreteStore::findValueFromKeychainUsingNameReturningItem(
    std::string_view name, std::optional<platform::SecureItemAttributes>* item) const {
    // Cleared before anything can return early, so a caller's old attributes are never taken for a
    // match.
    if (item) item->reset();
    auto store = platform::SecureStore::defaultStore();
    // Reading treats an unavailable store as having no value, while adding and removing throw for
    // it.
    if (!store) return std::nullopt;
    platform::SecureItem found;
    if (store->copyMatching(keychainQuery(name), &found) != platform::errSecSuccess) return std::nullopt;
    if (item) *item = found.attributes;
    return platform::stringFromData(found.data);
}

void OAuthCredentialConcreteStore::removeValueFromKeychainUsingName(std::string_view name) {
    auto store = platform::SecureStore::defaultStore();
    if (!store) throwNotAvailable();
    // Kept in a variable because the parameter error below describes the same query that was
    // passed to the store.
    const auto query = keychainQuery(name);
    switch (store->deleteItems(query)) {
        // throwNotAvailable is [[noreturn]], so this case needs no break and cannot run on into
        // the next one.
        case platform::errSecNotAvailable: throwNotAvailable();
        case platform::errSecParam:
            throw NamedException("Keychain parameter error",
                                 "One or more parameters passed to the function were not valid from " + describe(query));
        case platform::errSecAllocate: throw NamedException("Keychain memory error", "Failed to allocate memory");
        default: break;  // success, item not found and anything else are not the caller's concern
    }
}

}  // namespace zr
