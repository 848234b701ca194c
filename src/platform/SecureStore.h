// The secure item store: the stand-in for the platform's keychain
// (SecItemAdd, SecItemCopyMatching, SecItemUpdate, SecItemDelete) for
// generic-password and internet-password items.
//
// An item is a set of attributes and a value (bytes). Items are identified as
// the keychain identifies them:
//   generic password:  (service, account)
//   internet password: (securityDomain, server, account, authenticationType)
// where an attribute left unset counts as empty. A query matches every item of
// its class whose attributes equal each attribute the query sets; unset
// attributes match anything.
//
// Storage: one file per item (an XML property list named by a digest of the
// item's identity, so no name from the caller reaches the file system) in a
// private folder (mode 0700), files mode 0600, each written atomically. The
// values are not encrypted at rest: the folder's owner-only mode is the
// protection. All operations of all stores in one process are serialised, so
// concurrent callers are safe. Nothing here logs, and no error text carries an
// item's value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace zr::platform {

/// Result codes as the platform's Security framework returns them.
using OSStatus = std::int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecUnimplemented = -4;
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAllocate = -108;
inline constexpr OSStatus errSecNotAvailable = -25291;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecDecode = -26275;

enum class SecureItemClass {
    GenericPassword,   ///< kSecClassGenericPassword
    InternetPassword,  ///< kSecClassInternetPassword
};

/// The attributes of an item, or of a query (unset = not part of the query).
/// `service` belongs to generic passwords; `securityDomain`, `server` and
/// `authenticationType` to internet passwords; `account` and `itemType` to both.
struct SecureItemAttributes {
    SecureItemClass itemClass = SecureItemClass::GenericPassword;
    std::optional<std::string> service;             ///< kSecAttrService
    std::optional<std::string> account;             ///< kSecAttrAccount
    std::optional<std::string> securityDomain;      ///< kSecAttrSecurityDomain
    std::optional<std::string> server;              ///< kSecAttrServer
    std::optional<std::string> authenticationType;  ///< kSecAttrAuthenticationType
    std::optional<std::uint32_t> itemType;          ///< kSecAttrType (a four-character code)

    friend bool operator==(const SecureItemAttributes&, const SecureItemAttributes&) = default;
};

struct SecureItem {
    SecureItemAttributes attributes;
    Data data;  ///< kSecValueData
};

/// Attributes (or a query) of a generic password: class, service and account.
SecureItemAttributes genericPassword(std::optional<std::string> service, std::optional<std::string> account = {});

class SecureStore {
public:
    /// A store kept in `directory` (created 0700 on first write).
    explicit SecureStore(std::filesystem::path directory);

    /// The process-wide store (what the keychain is to an app): until set, the
    /// folder Library/Keychains of AppHome::current() at the time of first use.
    static std::shared_ptr<SecureStore> defaultStore();
    static void setDefaultStore(std::shared_ptr<SecureStore> store);

    const std::filesystem::path& directory() const { return directory_; }

    /// SecItemAdd: errSecDuplicateItem when an item with the same identity exists.
    OSStatus add(const SecureItem& item);

    /// SecItemCopyMatching with a match limit of one: the first matching item
    /// (in identity order) into `*result` when `result` is given.
    OSStatus copyMatching(const SecureItemAttributes& query, SecureItem* result = nullptr);

    /// SecItemCopyMatching with a match limit of all: every matching item, in
    /// identity order; errSecItemNotFound when none matches.
    OSStatus copyAllMatching(const SecureItemAttributes& query, std::vector<SecureItem>* results = nullptr);

    /// SecItemUpdate: sets the attributes that `changes` sets (its class is
    /// ignored) and, when `newData` is given, the value, on every matching item.
    /// errSecItemNotFound when none matches; errSecDuplicateItem (and no change
    /// at all) when an item would take another's identity.
    OSStatus update(const SecureItemAttributes& query, const SecureItemAttributes& changes,
                    const Data* newData = nullptr);

    /// SecItemDelete: removes every matching item; errSecItemNotFound when none.
    OSStatus deleteItems(const SecureItemAttributes& query);

private:
    std::filesystem::path directory_;
};

}  // namespace zr::platform
