/*
 * Exercises a SecureStore kept in a temporary folder by adding, finding, updating and deleting
 * items and comparing the OSStatus of each step. Queries and items are built by the small helpers
 * below, and stored values are read back through copyMatching, so a check covers both the status
 * and the data. Within a test the steps depend on each other: later expectations count on what
 * earlier adds, renames and deletes left behind. The last two tests look past the interface, at
 * file modes and damaged files on disk and at two threads adding to one store.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "TempDir.h"
#include "platform/Files.h"
#include "platform/SecureStore.h"

using namespace zr::platform;
using zr::testing::TempDir;

namespace {

SecureItem generic(const std::string& service, const std::string& account, const std::string& value) {
    return {genericPassword(service, account), dataFromString(value)};
}

// Folds lookup and failure into one string, so a single EXPECT_EQ shows either the stored value or
// the status. A missing item gives "status -25300", the number behind errSecItemNotFound.
std::string valueOf(SecureStore& store, const std::string& service, const std::string& account) {
    SecureItem found;
    OSStatus s = store.copyMatching(genericPassword(service, account), &found);
    return s == errSecSuccess ? stringFromData(found.data) : "status " + std::to_string(s);
}

mode_t storeModeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits but keeps setuid, setgid and sticky along with the
    // permissions. A directory with st_mode 040700 gives 0700, so files and folders compare the
    // same way.
    return st.st_mode & 07777;
}

}  // namespace

TEST(SecureStore, AddFindUpdateDelete) {
    TempDir tmp;
    SecureStore store(tmp / "Keychains");

    // Nothing has been stored yet, and both calls must answer "not found" and not some file error.
    // Without a result pointer copyMatching reports only whether an item matches.
    EXPECT_EQ(store.copyMatching(genericPassword("Connections_imac.local", "password")), errSecItemNotFound);
    EXPECT_EQ(store.deleteItems(genericPassword("Connections_imac.local")), errSecItemNotFound);

    ASSERT_EQ(store.add(generic("Connections_imac.local", "password", "s3cret")), errSecSuccess);
    ASSERT_EQ(store.add(generic("Connections_imac.local", "username", "ann")), errSecSuccess);
    ASSERT_EQ(store.add(generic("Logins_imac.local", "password", "other")), errSecSuccess);
    // Service and account together identify a generic password. The same account under the other
    // service was accepted above, while this pair exists already, so the add is refused and
    // "s3cret" must survive.
    EXPECT_EQ(store.add(generic("Connections_imac.local", "password", "again")), errSecDuplicateItem);

    EXPECT_EQ(valueOf(store, "Connections_imac.local", "password"), "s3cret");
    EXPECT_EQ(valueOf(store, "Logins_imac.local", "password"), "other");
    EXPECT_EQ(valueOf(store, "Connections_imac.local", "port"), "status -25300");

    // All items of one service, in identity order.
    std::vector<SecureItem> all;
    ASSERT_EQ(store.copyAllMatching(genericPassword("Connections_imac.local"), &all), errSecSuccess);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].attributes.account, "password");
    EXPECT_EQ(all[1].attributes.account, "username");

    const Data newValue = dataFromString("n3w");
    // Empty attributes leave the identity alone and only the data changes. The renames further
    // down do the reverse: they pass no data, and the value "ann" has to move along with the new
    // account.
    ASSERT_EQ(store.update(genericPassword("Connections_imac.local", "password"), {}, &newValue), errSecSuccess);
    EXPECT_EQ(valueOf(store, "Connections_imac.local", "password"), "n3w");
    EXPECT_EQ(store.update(genericPassword("nobody"), {}, &newValue), errSecItemNotFound);

    // Renaming an item onto another's identity is refused and changes nothing.
    EXPECT_EQ(store.update(genericPassword("Connections_imac.local", "username"),
                           genericPassword(std::nullopt, "password")),
              errSecDuplicateItem);
    EXPECT_EQ(valueOf(store, "Connections_imac.local", "username"), "ann");
    ASSERT_EQ(store.update(genericPassword("Connections_imac.local", "username"),
                           genericPassword(std::nullopt, "user")),
              errSecSuccess);
    EXPECT_EQ(valueOf(store, "Connections_imac.local", "user"), "ann");
    EXPECT_EQ(store.copyMatching(genericPassword("Connections_imac.local", "username")), errSecItemNotFound);

    // Deleting by service removes that record only.
    ASSERT_EQ(store.deleteItems(genericPassword("Connections_imac.local")), errSecSuccess);
    // The service alone is the query here, so this proves that both remaining accounts, "password"
    // and "user", went with the one delete.
    EXPECT_EQ(store.copyMatching(genericPassword("Connections_imac.local")), errSecItemNotFound);
    EXPECT_EQ(valueOf(store, "Logins_imac.local", "password"), "other");

    // A second store object on the same folder sees the same items.
    SecureStore again(tmp / "Keychains");
    // The value can only have come from the folder, since this object took part in none of the
    // adds.
    EXPECT_EQ(valueOf(again, "Logins_imac.local", "password"), "other");
}

TEST(SecureStore, InternetPasswordsMatchOnTheAttributesGiven) {
    TempDir tmp;
    SecureStore store(tmp / "Keychains");
    SecureItemAttributes token;
    token.itemClass = SecureItemClass::InternetPassword;
    token.account = "kOAuthCredentialAccessToken";
    token.itemType = 1868658036;  // 'oaut'
    ASSERT_EQ(store.add({token, dataFromString("tok")}), errSecSuccess);

    // Differs from token only in server and security domain. That is enough for a second identity,
    // so the add succeeds where an exact repeat would be a duplicate.
    SecureItemAttributes withServer = token;
    withServer.server = "api.example.test";
    withServer.securityDomain = "api.example.test";
    ASSERT_EQ(store.add({withServer, dataFromString("tok2")}), errSecSuccess);  // another identity

    // Attributes left unset do not restrict the match, so this query finds the item without a
    // server as well as the one with it.
    SecureItemAttributes byAccount;
    byAccount.itemClass = SecureItemClass::InternetPassword;
    byAccount.account = "kOAuthCredentialAccessToken";
    std::vector<SecureItem> found;
    ASSERT_EQ(store.copyAllMatching(byAccount, &found), errSecSuccess);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].attributes.itemType, 1868658036u);

    // Classes are separate, and attributes of the other class are parameter errors.
    EXPECT_EQ(store.copyMatching(genericPassword(std::nullopt, "kOAuthCredentialAccessToken")), errSecItemNotFound);
    SecureItemAttributes bad = genericPassword("svc");
    bad.server = "x";
    EXPECT_EQ(store.add({bad, {}}), errSecParam);
    EXPECT_EQ(store.copyMatching(bad), errSecParam);

    // The full attributes matter here: a delete by token would fit both items, because token says
    // nothing about a server.
    ASSERT_EQ(store.deleteItems(withServer), errSecSuccess);
    ASSERT_EQ(store.copyAllMatching(byAccount, &found), errSecSuccess);
    // The vector still held two items from the earlier call, so a size of 1 also shows that
    // copyAllMatching replaces the contents and does not append.
    EXPECT_EQ(found.size(), 1u);
}

TEST(SecureStore, PrivateFolderAndFiles) {
    TempDir tmp;
    auto dir = tmp / "Keychains";
    ASSERT_TRUE(createDirectory(dir, 0755));  // made too open by someone else: tightened
    SecureStore store(dir);
    ASSERT_EQ(store.add(generic("svc", "password", "hunter2")), errSecSuccess);
    EXPECT_EQ(storeModeOf(dir), 0700u);
    auto listing = listDirectory(dir);
    ASSERT_TRUE(listing);
    // One item must leave exactly one entry in the folder. The checks below take that entry as the
    // item's file.
    ASSERT_EQ(listing->size(), 1u);
    const std::string name = (*listing)[0].path.string();
    EXPECT_EQ(storeModeOf(dir / name), 0600u);
    EXPECT_EQ(name.find("svc"), std::string::npos) << "file names do not reveal the service";

    // A damaged item file is neither matched nor overwritten.
    ASSERT_TRUE(writeFileAtomically(dir / name, std::string_view("damaged"), 0600));
    EXPECT_EQ(store.copyMatching(genericPassword("svc", "password")), errSecItemNotFound);
    // The add fails with errSecDecode instead of treating the unreadable file as absent and
    // writing over it. The read below confirms that the bytes stayed as they were.
    EXPECT_EQ(store.add(generic("svc", "password", "new")), errSecDecode);
    EXPECT_EQ(stringFromData(*readFile(dir / name)), "damaged");
}

TEST(SecureStore, TwoThreadsAddingLoseNothing) {
    TempDir tmp(/*inMemory=*/true);  // 2000 synced files: the disk's sync speed is not what this tests
    SecureStore store(tmp / "Keychains");
    constexpr int kPerThread = 1000;
    auto addMany = [&](int thread) {
        // Odd numbers go to "shared" and even ones to a service of the thread's own. Each thread
        // thus adds 500 items to "shared", which makes the 1000 expected at the end.
        for (int i = 0; i < kPerThread; ++i) {
            // Both threads also share one service, so their items interleave in one record.
            std::string service = i % 2 ? "shared" : "thread" + std::to_string(thread);
            std::string account = "t" + std::to_string(thread) + "-" + std::to_string(i);
            EXPECT_EQ(store.add(generic(service, account, account + "-value")), errSecSuccess) << account;
        }
    };
    std::thread a(addMany, 0), b(addMany, 1);
    a.join();
    b.join();

    std::vector<SecureItem> all;
    // No service and no account are given, so the query returns every generic password in the
    // store.
    ASSERT_EQ(store.copyAllMatching(genericPassword(std::nullopt), &all), errSecSuccess);
    ASSERT_EQ(all.size(), 2u * kPerThread);
    std::set<std::string> accounts;
    for (const auto& item : all) {
        // Each value was derived from its account, as in "t0-1" with "t0-1-value", so a value
        // stored under the wrong account shows up here. The set then proves that the 2000 items
        // are all distinct.
        EXPECT_EQ(stringFromData(item.data), *item.attributes.account + "-value");
        accounts.insert(*item.attributes.account);
    }
    EXPECT_EQ(accounts.size(), 2u * kPerThread);
    std::vector<SecureItem> shared;
    ASSERT_EQ(store.copyAllMatching(genericPassword("shared"), &shared), errSecSuccess);
    EXPECT_EQ(shared.size(), static_cast<std::size_t>(kPerThread));
}
