/*
 * Checks that rewrites through SecureConnectionRecords and plain adds through SecureDataManager
 * work on the same stored records. The fixture gives each test its own home and its own secure
 * item store, installed as the global default before the test body runs. One test follows a single
 * record through a read, a callback and a replacement; the other runs both ways of writing on four
 * threads and counts the ids that remain.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CoreFixture.h"
#include "core/SecureConnectionRecords.h"
#include "core/SecureDataManager.h"
#include "platform/SecureStore.h"

namespace zr {
namespace {

using Record = ConnectionRecords::Record;

class SecureConnectionRecordsTest : public testing::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        platform::SecureStore::setDefaultStore(std::make_shared<platform::SecureStore>(keychain.path() / "items"));
    }
    // The default store is global, while keychain is deleted with the fixture after this call, so
    // the default must not keep pointing into that folder.
    void TearDown() override { platform::SecureStore::setDefaultStore(nullptr); }
    // Builds a new manager on each call, so checks don't depend on the state of the object that
    // did the writing.
    SecureDataManager store() { return SecureDataManager(docs(), kConnectionsStore); }

    testing::TempDir keychain;
};

TEST_F(SecureConnectionRecordsTest, RewriteReadsTheAskedFieldsAndReplacesTheRecord) {
    ASSERT_TRUE(store().addEntryWithId({{"hostname", "imac.local"}, {"port", "5901"}, {"domain", "local."}}, "imac.local").ok());
    ASSERT_TRUE(store().addEntryWithId({{"hostname", "pc"}}, "pc").ok());
    SecureConnectionRecords records(docs());
    EXPECT_EQ(records.getValueForKeyWithEntryId("port", "imac.local"), "5901");
    EXPECT_EQ(records.getValueForKeyWithEntryId("mac", "imac.local"), std::nullopt);

    Record seen;
    // The braced list names the fields handed to the callback, and the record it returns becomes
    // the whole new entry. A field the callback neither reads nor returns is lost.
    ASSERT_TRUE(records
                    .rewriteEntryWithId("imac.local", {"port", "service"},
                                        [&](const Record& current) {
                                            seen = current;
                                            return Record{{"hostname", "imac.local"}, {"port", current.at("port")},
                                                          {"mac", "00:11:22:aa:bb:cc"}};
                                        })
                    .ok());
    // "hostname" and "domain" were stored but not asked for, and "service" was asked for but not
    // stored. None of them appears, not even as an empty value.
    EXPECT_EQ(seen, (Record{{"port", "5901"}}));
    EXPECT_EQ(records.getValueForKeyWithEntryId("mac", "imac.local"), "00:11:22:aa:bb:cc");
    EXPECT_EQ(records.getValueForKeyWithEntryId("domain", "imac.local"), std::nullopt) << "the whole record is replaced";
    // Removed and added again: the id moves to the end, once.
    EXPECT_EQ(store().entries(), (std::vector<std::string>{"pc", "imac.local"}));
}

TEST_F(SecureConnectionRecordsTest, RewritesFromSeveralThreadsLoseNothing) {
    // The connection's queue rewrites while the screens save other computers.
    SecureConnectionRecords records(docs());
    std::vector<std::thread> threads;
    // Each thread copies t because the loop goes on changing it. The captured records object is
    // shared by the odd threads and outlives them through the joins below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string id = "host" + std::to_string(t) + "-" + std::to_string(i);
                // Threads 1 and 3 rewrite ids that don't exist yet, so a rewrite must also create
                // the entry and list its id.
                if (t % 2)
                    records.rewriteEntryWithId(id, {"port"}, [&](const Record&) { return Record{{"mac", id}}; });
                else
                    SecureDataManager(docs(), kConnectionsStore).addEntryWithId({{"hostname", id}}, id);
            }
        });
    for (auto& thread : threads) thread.join();
    // Four threads with five distinct ids each make 20. A writer that saved a stale id list would
    // drop another's ids and lower the count.
    EXPECT_EQ(store().count(), 20u);
    EXPECT_EQ(records.getValueForKeyWithEntryId("mac", "host1-4"), "host1-4");
}

}  // namespace
}  // namespace zr
