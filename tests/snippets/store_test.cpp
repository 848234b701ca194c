/*
 * Feeds property lists to the shared snippets controller through the fixture's publishing helpers,
 * loads them, and reads the outcome back through the controller's own queries. Lookups go by typed
 * text, groups and snippets go by UUID, and the saved form is read from settings(). Because the
 * controller is shared, a test that tries several inputs in turn has to reset it before publishing
 * the next one. The later tests change the loaded store and check that the settings dictionary
 * follows.
 */
#include <gtest/gtest.h>

#include "SnippetsTestSupport.h"

using namespace zr;
using namespace zr::snippets_testing;

namespace {

class StoreTest : public SnippetsTest {
protected:
    std::string firstMatch(QXSnippetsController& store, const std::string& typed) {
        auto matches = store.snippetsForAbbreviation(typed);
        return matches.empty() ? "<none>" : matches.front()->plainText().value_or("");
    }
};

TEST_F(StoreTest, EmptyPasteboardGivesAnEmptyStore) {
    auto store = QXSnippetsController::snippetsController();
    EXPECT_FALSE(store->load());
    EXPECT_TRUE(store->snippetGroups().empty());
    EXPECT_TRUE(store->snippetsForAbbreviation("anything").empty());
    EXPECT_TRUE(store->valueForSetting("ExpandImmediately").isNull());
    EXPECT_TRUE(store->valueForSetting("PlaySound").isNull());
    // The load counts as an attempt even though it returned false, so the time is set.
    EXPECT_TRUE(store->settingsLastLoaded());
}

TEST_F(StoreTest, MalformedPasteboardsGiveAnEmptyStoreOrSkipBadEntries) {
    // groups is the number of groups expected once text has been loaded. In the "one good group"
    // row, fields of the wrong type (a string for expandAfterMode, data for abbreviationMode, an
    // integer among the UUIDs) must not cost the entry around them. The legacy row expects 1
    // although its list holds no usable snippet.
    struct Row {
        const char* name;
        std::string text;
        std::size_t groups;
    } rows[] = {
        {"not a property list", "this is not XML <at all", 0},
        {"root is an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>", 0},
        {"groups is a string",
         "<plist version=\"1.0\"><dict><key>groupsQX2</key><string>oops</string><key>snippetsQX2</key><array/></dict></plist>", 0},
        {"entries are not dictionaries",
         "<plist version=\"1.0\"><dict><key>groupsQX2</key><array><integer>1</integer><string>g</string></array>"
         "<key>snippetsQX2</key><array><true/><array/></array></dict></plist>", 0},
        {"one good group among bad entries",
         "<plist version=\"1.0\"><dict><key>groupsQX2</key><array><string>bad</string>"
         "<dict><key>name</key><string>Good</string><key>snippetUUIDs</key><array><string>U1</string><integer>7</integer></array>"
         "<key>expandAfterMode</key><string>two</string></dict></array>"
         "<key>snippetsQX2</key><array><string>bad</string>"
         "<dict><key>abbreviation</key><string>ok</string><key>plainText</key><string>fine</string>"
         "<key>uuidString</key><string>U1</string><key>abbreviationMode</key><data>AAAA</data></dict></array></dict></plist>", 1},
        {"truncated XML", "<plist version=\"1.0\"><dict><key>groupsQX2</key><array><dict>", 0},
        {"legacy list of strings", "<plist version=\"1.0\"><dict><key>Snippets</key><array><string>x</string></array></dict></plist>", 1},
    };
    for (const auto& row : rows) {
        // Starting from a fresh controller keeps groups loaded by the previous row out of this
        // row's count.
        QXSnippetsController::resetSharedForTesting();
        publishText(row.text);
        auto store = loadedStore();
        EXPECT_EQ(store->snippetGroups().size(), row.groups) << row.name;
        // Even when the root was an array or the text could not be parsed, settings() has to stay
        // a dictionary, so that it can still be indexed by key.
        EXPECT_TRUE(store->settings().isDictionary()) << row.name;
        // Two rows expect one group. The name tells the row with a real snippet from the legacy
        // row, which has nothing to look up.
        if (row.groups == 1 && store->snippetGroups()[0]->name() == "Good") {
            EXPECT_EQ(firstMatch(*store, "ok"), "fine") << row.name;
        }
    }
    // Text beyond the size bound is refused unread.
    QXSnippetsController::resetSharedForTesting();
    // One byte past the bound is the shortest text that counts as too long.
    publishText(std::string(QXSnippetsController::kMaxSettingsBytes + 1, ' '));
    EXPECT_TRUE(loadedStore()->snippetGroups().empty());
}

TEST_F(StoreTest, LongestMatchAcrossGroupsTiesToTheEarlierGroup) {
    publish(settingsWith({{"First", {{"abc", "three"}, {"xx", "first xx"}}},
                          {"Second", {{"ababc", "five"}, {"xx", "second xx"}}}}));
    auto store = loadedStore();
    ASSERT_EQ(store->snippetGroups().size(), 2u);
    // The typed text is compared at its end, so "ababc" ends with both "abc" (3 characters) and
    // "ababc" (5). The longer one wins from the second group.
    EXPECT_EQ(firstMatch(*store, "ababc"), "five") << "longer wins wherever its group stands";
    EXPECT_EQ(firstMatch(*store, "zz abc"), "three");
    EXPECT_EQ(firstMatch(*store, "xx"), "first xx") << "equal lengths: the earlier group";
    // The losing candidate is not dropped: both "xx" snippets are listed, the winner first.
    EXPECT_EQ(store->snippetsForAbbreviation("xx").size(), 2u);
    EXPECT_TRUE(store->snippetsForAbbreviation("").empty());
    EXPECT_TRUE(store->hasValidSnippetFor("abc"));
    // The beginning of an abbreviation is no match, nor is text that differs from it in the
    // middle.
    EXPECT_FALSE(store->hasValidSnippetFor("a"));
    EXPECT_FALSE(store->hasValidSnippetFor("a c"));
}

TEST_F(StoreTest, SnippetListedByTwoGroupsBelongsToTheFirst) {
    // The snippet gets the fixed UUID "SHARED" so that group B can name it as well.
    auto settings = settingsWith({{"A", {{"one", "1", 0, "SHARED"}}}, {"B", {}}});
    // Group B lists the same UUID.
    auto groups = settings["groupsQX2"].asMutableArray();
    auto b = groups->objectAtIndex(1).deepMutableCopy();
    // "MISSING" belongs to no snippet and has to be passed over. With "SHARED" already filed under
    // A, nothing is left for B.
    b.asMutableDictionary()->setObjectForKey(platform::Value::array({"SHARED", "MISSING"}), "snippetUUIDs");
    // The edit was made in a deep copy, so it reaches the settings only when that copy is put back
    // at index 1.
    groups->replaceObjectAtIndexWithObject(1, b);
    publish(settings);
    auto store = loadedStore();
    ASSERT_EQ(store->snippetGroups().size(), 2u);
    EXPECT_EQ(store->snippetGroups()[0]->snippets().size(), 1u);
    EXPECT_TRUE(store->snippetGroups()[1]->snippets().empty());
    EXPECT_EQ(store->snippetByUUID("SHARED")->group(), store->snippetGroups()[0]);
}

TEST_F(StoreTest, LegacySnippetsAreImportedOnceIntoFixedGroups) {
    // Builds an entry with the legacy key names. The extra "-" key checks that an unknown key does
    // not stop the import.
    auto legacy = [](const char* abbreviation, const char* text) {
        return platform::Value::dictionary({{"Abbreviation", abbreviation}, {"Plain Text", text}, {"-", "junk"}});
    };
    auto settings = settingsWith({{"Existing", {{"ex", "existing"}}}},
                                 {{"Snippets", platform::Value::array({legacy("ty", "thank you"), "not a dict"})},
                                  {"Remote Snippets", platform::Value::array({legacy("omw", "on my way")})},
                                  {"Default Abbreviation Mode", 1}});
    publish(settings);
    auto store = loadedStore();
    auto quillex = store->groupByUUID(kQXQuillexSnippetsGroupUUID);
    auto additional = store->groupByUUID(kQXAdditionalSnippetsGroupUUID);
    ASSERT_TRUE(quillex);
    ASSERT_TRUE(additional);
    EXPECT_EQ(quillex->name(), "Quillex Snippets");
    EXPECT_EQ(additional->name(), "Additional Snippets");
    // The stored abbreviation is "ty", so finding it by "TY" shows that mode 1 ignores case and
    // that the import applied it.
    EXPECT_EQ(firstMatch(*store, "TY"), "thank you") << "imported with the default mode 1";
    EXPECT_EQ(firstMatch(*store, "omw"), "on my way");
    EXPECT_EQ(firstMatch(*store, "ex"), "existing") << "the groups already there are kept";

    auto saved = store->settings();
    EXPECT_TRUE(saved["Snippets Imported"].isDate());
    // Three groups are the existing one plus the two fixed ones. Three snippets are "ex", "ty" and
    // "omw", since the plain string in the legacy list is dropped.
    EXPECT_EQ(saved["groupsQX2"].count(), 3u);
    EXPECT_EQ(saved["snippetsQX2"].count(), 3u);
    // A second load does not import again.
    store->load();
    EXPECT_EQ(store->snippetGroups().size(), 3u);
}

TEST_F(StoreTest, RemovalByUUIDUnfilesAndTransactionsSaveIntoTheSettings) {
    publish(settingsWith({{"G", {{"gone", "bye", 0, "DEL"}, {"kept", "stay"}}}}));
    auto store = loadedStore();
    store->removeSnippetWithUUID("DEL");
    EXPECT_EQ(firstMatch(*store, "gone"), "<none>") << "a removed snippet no longer expands";
    EXPECT_EQ(store->totalNumberOfSnippets(), 1u);

    store->beginSettingsTransaction();
    EXPECT_TRUE(store->isWithinTransaction());
    store->setBoolForSetting(false, "PlaySound");
    store->completeTransactionSaveAndNotify(false);
    EXPECT_FALSE(store->isWithinTransaction());
    EXPECT_TRUE(store->recentTransactionTimestamp());
    // "DEL" was removed before the transaction began, and after its completion the saved list
    // holds just the kept snippet.
    EXPECT_EQ(store->settings()["snippetsQX2"].count(), 1u);
    EXPECT_FALSE(store->valueForSetting("PlaySound").boolValue(true));

    auto group = store->snippetGroups()[0];
    // The snippet is filled in before it joins the group, so the addSnippet call is what brings a
    // complete entry into the settings.
    auto added = QXSnippet::create();
    added->setAbbreviation("new");
    added->setPlainText("fresh");
    group->addSnippet(added);
    EXPECT_EQ(store->settings()["snippetsQX2"].count(), 2u) << "a change outside a transaction saves at once";
    group->deleteSnippet(added);
    // Deleting through the group saves at once too, taking the count from 2 back to 1.
    EXPECT_EQ(store->settings()["snippetsQX2"].count(), 1u);
}

}  // namespace
