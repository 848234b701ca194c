/*
 * Exercises a store that keeps each entry in two places: its id in an ordered property list under
 * the documents folder, its fields in the secure store. Adding and removing must keep both in
 * step, so the tests check the list on disk as well as values read back through the manager, often
 * through a newly opened one. They also cover sorting, separation of stores by name, two writers
 * at once, and lists or names that cannot be used.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "CoreFixture.h"
#include "core/SecureDataManager.h"
#include "platform/SecureStore.h"

namespace zr {
namespace {

using platform::Value;
using Record = SecureDataManager::Record;

class SecureDataManagerTest : public testing::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // The secure items live apart from the home, so that every file in the
        // home can be searched for secrets.
        platform::SecureStore::setDefaultStore(std::make_shared<platform::SecureStore>(keychain.path() / "items"));
    }
    // Clears the global default before the fixture's keychain folder is deleted, so no later test
    // inherits a store rooted there.
    void TearDown() override { platform::SecureStore::setDefaultStore(nullptr); }

    SecureDataManager open(const std::string& name = kConnectionsStore) { return SecureDataManager(docs(), name); }
    // Reads the list straight from disk, bypassing the manager, so a test can tell a saved change
    // from one held only in memory.
    Value idList(const std::string& name = kConnectionsStore) { return readPlist(documents() / (name + ".plist")); }

    testing::TempDir keychain;
};

TEST_F(SecureDataManagerTest, NewStoreIsEmpty) {
    auto store = open();
    EXPECT_EQ(store.count(), 0u);
    EXPECT_TRUE(store.entries().empty());
    EXPECT_TRUE(store.sortedEntries().empty());
    // A missing list file counts as an empty store, not as a load error; unreadable content is
    // treated differently, as the bad list test shows.
    EXPECT_FALSE(store.loadError());
    EXPECT_EQ(store.filePath(), (documents() / "Connections.plist").string());
    EXPECT_EQ(store.getValueForKeyWithEntryId("password", "imac.local"), std::nullopt);
}

TEST_F(SecureDataManagerTest, AddReplaceReadAndReopen) {
    auto store = open();
    ASSERT_TRUE(store.addEntryWithId({{"hostname", "imac.local"}, {"port", "5900"}, {"password", "one"}}, "imac.local").ok());
    ASSERT_TRUE(store.addEntryWithId({{"hostname", "pc"}, {"username", "anna"}}, "pc").ok());
    // The same id again replaces the whole record: "port" is gone.
    ASSERT_TRUE(store.addEntryWithId({{"hostname", "imac.local"}, {"password", "two"}, {"mac", ""}}, "imac.local").ok());
    // Replacing an entry keeps its place: "imac.local" stays first although it was written last.
    EXPECT_EQ(store.entries(), (std::vector<std::string>{"imac.local", "pc"}));
    EXPECT_EQ(idList(), Value::array({"imac.local", "pc"}));

    auto reopened = open();
    EXPECT_EQ(reopened.count(), 2u);
    EXPECT_EQ(reopened.idAtIndex(1), "pc");
    // With two ids, index 2 is one past the end and gives an empty string rather than an error.
    EXPECT_EQ(reopened.idAtIndex(2), "");
    EXPECT_EQ(reopened.getValueForKeyWithEntryId("password", "imac.local"), "two");
    // An empty value that was stored comes back as an empty string, while a field that was never
    // stored, or was replaced away, gives nullopt. Callers can tell the two apart.
    EXPECT_EQ(reopened.getValueForKeyWithEntryId("mac", "imac.local"), "");
    EXPECT_EQ(reopened.getValueForKeyWithEntryId("port", "imac.local"), std::nullopt);
    EXPECT_EQ(reopened.getValueForKeyWithEntryId("username", "pc"), "anna");
    EXPECT_EQ(reopened.getKeychainValueForKeyWithEntryId("username", "imac.local"), std::nullopt);
}

TEST_F(SecureDataManagerTest, RemoveById_AndByIndex) {
    auto store = open();
    store.setEntryIds({"a", "b", "a", "c"});  // an id list with a repeated id, as an old file may hold
    ASSERT_TRUE(store.save().ok());
    // setEntryIds supplies only ids, so fields are stored separately here for "a" and "c"; "b"
    // stays in the list without any.
    ASSERT_TRUE(store.addKeychainEntryWithId({{"password", "pa"}}, "a").ok());
    ASSERT_TRUE(store.addKeychainEntryWithId({{"password", "pc"}}, "c").ok());

    ASSERT_TRUE(store.removeEntryWithId("a").ok());  // every occurrence and its fields
    EXPECT_EQ(store.entries(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(store.getValueForKeyWithEntryId("password", "a"), std::nullopt);

    // The index refers to the list as it is now, {"b", "c"}, so 1 means "c". Its fields must go
    // along with its id.
    ASSERT_TRUE(store.removeEntryAtIndex(1).ok());
    EXPECT_EQ(store.entries(), std::vector<std::string>{"b"});
    EXPECT_EQ(store.getValueForKeyWithEntryId("password", "c"), std::nullopt);
    // One id is left, so index 5 is out of range: the call reports failure and the saved list
    // still holds "b".
    EXPECT_FALSE(store.removeEntryAtIndex(5).ok());
    EXPECT_EQ(idList(), Value::array({"b"}));
}

TEST_F(SecureDataManagerTest, RemovingUnknownIdStillWritesList) {
    auto store = open();
    ASSERT_TRUE(store.addEntryWithId({{"password", "keep"}}, "a").ok());
    // Deletes the list behind the open store's back. Removing an id that isn't there must still
    // succeed and write the file again, without touching the fields of "a".
    std::filesystem::remove(documents() / "Connections.plist");
    ASSERT_TRUE(store.removeEntryWithId("zzz").ok());
    EXPECT_TRUE(platform::fileExists(documents() / "Connections.plist"));
    EXPECT_EQ(store.getValueForKeyWithEntryId("password", "a"), "keep");
}

TEST_F(SecureDataManagerTest, SortedEntriesIgnoreCase) {
    auto store = open();
    // An entry without fields is valid and still gets its id listed.
    for (const char* id : {"b", "A", "c", "Émile", "eve", "a"}) ASSERT_TRUE(store.addEntryWithId({}, id).ok());
    // "A" and "a" compare equal without case and come out in the order they were added, which is
    // also their byte order. "Émile" lands after "eve", so the accented letter is not sorted as a
    // plain "e".
    EXPECT_EQ(store.sortedEntries(), (std::vector<std::string>{"A", "a", "b", "c", "eve", "Émile"}));
    // Sorting leaves the stored order alone, and "A" and "a" remain two separate ids.
    EXPECT_EQ(store.entries(), (std::vector<std::string>{"b", "A", "c", "Émile", "eve", "a"}));
}

TEST_F(SecureDataManagerTest, StoresOfOneIdAreIndependent) {
    auto connections = open(kConnectionsStore);
    auto logins = open(kLoginsStore);
    ASSERT_TRUE(connections.addEntryWithId({{"password", "vnc"}}, "work").ok());
    ASSERT_TRUE(logins.addEntryWithId({{"username", "anna"}, {"password", "login"}}, "work").ok());
    // Both stores hold the id "work", so a removal that went by id alone would also wipe the
    // login.
    ASSERT_TRUE(connections.removeEntryWithId("work").ok());
    EXPECT_EQ(logins.getValueForKeyWithEntryId("password", "work"), "login");
    EXPECT_EQ(open(kLoginsStore).entries(), std::vector<std::string>{"work"});
    // The store name is part of the service name, joined to the id by an underscore, which keeps
    // equal ids of different stores apart.
    EXPECT_EQ(SecureDataManager::serviceForEntry("Connections", "imac.local"), "Connections_imac.local");
}

// The fields live only in the secure store: no file of the home holds a password.
TEST_F(SecureDataManagerTest, NoPasswordInAnyFileOfTheHome) {
    const std::string secret = "s3cret-Pa55word";
    auto connections = open(kConnectionsStore);
    auto logins = open(kLoginsStore);
    ASSERT_TRUE(connections.addEntryWithId({{"hostname", "imac.local"}, {"password", secret}}, "imac.local").ok());
    ASSERT_TRUE(logins.addEntryWithId({{"username", "anna"}, {"password", secret}}, "Mail").ok());
    const auto files = allFiles();
    // The exact list of files is checked first, so a newly introduced file fails here instead of
    // passing unnoticed.
    EXPECT_EQ(files, (std::vector<std::string>{"Documents/Connections.plist", "Documents/Logins.plist"}));
    for (const std::string& file : files) {
        std::ifstream in(tmp.path() / file, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content.find(secret), std::string::npos) << file;
        // The user name must stay out of the files too: only ids belong in the lists, not any
        // field.
        EXPECT_EQ(content.find("anna"), std::string::npos) << file;
    }
    // Proves the password really was stored; without this, the searches above would also pass if
    // nothing had been saved.
    EXPECT_EQ(open(kLoginsStore).getValueForKeyWithEntryId("password", "Mail"), secret);
}

// Two store objects of one name on two threads (the screens and the
// connection's queue): every id each of them adds survives.
TEST_F(SecureDataManagerTest, ConcurrentWritersLoseNothing) {
    constexpr int kPerThread = 25;
    // Both objects are open before either writes, as when the screen and the
    // connection each hold one.
    SecureDataManager first(docs(), kConnectionsStore), second(docs(), kConnectionsStore);
    // The prefix keeps the ids of the two threads apart, a0 to a24 and b0 to b24. A failed ASSERT
    // leaves only this lambda, so the thread ends early and the joins still run.
    auto writer = [&](SecureDataManager* store, const std::string& prefix) {
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_TRUE(store->addEntryWithId({{"mac", prefix}}, prefix + std::to_string(i)).ok());
    };
    std::thread a(writer, &first, "a"), b(writer, &second, "b");
    a.join();
    b.join();
    auto store = open();
    // Two times 25 ids makes 50. Both objects opened on an empty list, so an add that saved only
    // the ids its own object knew would erase the other's.
    EXPECT_EQ(store.count(), 2u * kPerThread);
    EXPECT_EQ(store.getValueForKeyWithEntryId("mac", "b24"), "b");
}

TEST_F(SecureDataManagerTest, BadIdListsAndStoreNames) {
    // The first text is cut off before its closing tags; the second is complete but holds a string
    // where an array is expected. Both give an empty store with a load error.
    for (const std::string content : {"<plist><array><string>a</string>", "<plist><string>x</string></plist>"}) {
        ASSERT_TRUE(platform::writeFileAtomically(documents() / "Logins.plist", content).ok());
        auto store = open(kLoginsStore);
        EXPECT_EQ(store.count(), 0u) << content;
        EXPECT_TRUE(store.loadError()) << content;
    }
    // Entries that are not strings are skipped.
    ASSERT_TRUE(platform::writePropertyListFile(Value::array({"a", 3, "b"}), documents() / "Logins.plist").ok());
    EXPECT_EQ(open(kLoginsStore).entries(), (std::vector<std::string>{"a", "b"}));

    // The store name becomes a file name, so a separator would lead to another folder:
    // "../Connections" would put the list beside the documents folder. Such names, and the empty
    // one, set the load error and make writes fail.
    for (const char* name : {"../Connections", "", "a/b"}) {
        SecureDataManager store(docs(), name);
        EXPECT_TRUE(store.loadError()) << name;
        EXPECT_FALSE(store.save().ok()) << name;
        EXPECT_FALSE(store.addEntryWithId({{"password", "x"}}, "id").ok()) << name;
    }
    // Logins.plist was written by the test itself, so the refused names left no file anywhere in
    // the home.
    EXPECT_EQ(allFiles(), std::vector<std::string>{"Documents/Logins.plist"});
}

}  // namespace
}  // namespace zr
