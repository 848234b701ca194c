// Snippet self-observation, the desktop synchronisation records, and the
// groups' filtered views (replacement, sort order, last-update text).
#include <gtest/gtest.h>

#include <functional>

#include "SnippetsTestSupport.h"
#include "snippets/QXSnippetGroup.h"
#include "snippets/QXText.h"

using namespace zr;
using namespace zr::snippets_testing;

namespace {

class ModelSyncTest : public SnippetsTest {
protected:
    // Reduces a list to its abbreviations in order, so that one comparison checks both membership
    // and position.
    std::vector<std::string> abbreviations(const std::vector<QXSnippetPtr>& list) {
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(s->abbreviation());
        return out;
    }
    // One minute after the fixed instant, so it cannot be confused with a date taken at that
    // instant.
    platform::Date later() { return platform::Date::fromUnix(kFixedUnix + 60); }
};

// Each setter runs once without and once with observation. The unobserved run shows that the date
// is stamped by the observation and not by the setter itself.
TEST_F(ModelSyncTest, ObservingSnippetStampsEveryWatchedChange) {
    struct Case {
        const char* field;
        std::function<void(QXSnippet&)> change;
    } cases[] = {
        {"abbreviation", [](QXSnippet& s) { s.setAbbreviation("new"); }},
        {"plainText", [](QXSnippet& s) { s.setPlainText("other"); }},
        {"richText",
         [](QXSnippet& s) {
             s.setRichText(platform::Data{1, 2});
         }},
        {"label", [](QXSnippet& s) { s.setLabel("L"); }},
        {"abbreviationMode", [](QXSnippet& s) { s.setAbbreviationMode(1); }},
        {"extraInfo",
         [](QXSnippet& s) {
             s.setExtraInfo(platform::Value::dictionary({{"k", 1}}));
         }},
        {"flags", [](QXSnippet& s) { s.setFlags(1); }},
    };
    for (const auto& c : cases) {
        for (bool observing : {false, true}) {
            auto s = snippet("abc", "text");
            auto before = s->modificationDate();
            if (observing) s->observe();
            // Time has to pass between creation and change. Without it a new stamp would equal the
            // old one and the two runs could not be told apart.
            clock->advance(60);
            c.change(*s);
            EXPECT_EQ(s->modificationDate(), observing ? std::optional(platform::Clock::current().wallNow()) : before)
                << c.field << (observing ? " observed" : " not observed");
        }
    }
    // Ending observation must stop the stamping, so the date read before the change has to survive
    // it.
    auto s = snippet("abc", "text");
    s->observe();
    s->doneObserving();
    auto before = s->modificationDate();
    clock->advance(60);
    s->setPlainText("x");
    EXPECT_EQ(s->modificationDate(), before) << "observation ended";
}

TEST_F(ModelSyncTest, SnippetSyncRecordRoundTripsAndUpdatesThroughTheStore) {
    auto store = QXSnippetsController::snippetsController();
    auto home = QXSnippetGroup::create();
    auto other = QXSnippetGroup::create();
    store->addGroup(home);
    store->addGroup(other);
    // Flags, stored type, use count and last use are all given values that are not defaults, so
    // the record below shows which of them are carried and which are left out.
    auto s = snippet("btw", "by the way", 1);
    s->setFlags(1);
    s->setSnippetType(2);
    s->setUseCount(7);
    s->setLastUsed(later());
    home->insertSnippets({s});

    auto record = s->syncRecord();
    EXPECT_EQ(record[kQXSyncEntityNameKey].stringValue(), "com.quillex.Quillex.Snippet");
    EXPECT_EQ(record["abbreviation"].stringValue(), "btw");
    EXPECT_EQ(record["snippetType"].intValue(), 2) << "the stored type, not the accessor's 0";
    ASSERT_TRUE(record["group"].isArray());
    // The group travels as an array holding its UUID, not as a plain string, which is why the
    // update further down also wraps the UUID in an array.
    EXPECT_EQ(record["group"][0].stringValue(), home->uuidString());
    EXPECT_TRUE(record["useCount"].isNull()) << "statistics are not synced";
    EXPECT_TRUE(record["lastUsed"].isNull());

    // Building from the record must restore the identity and the modification date as well as the
    // text. With a new UUID or a new date the copy would no longer stand for the same snippet.
    auto copy = QXSnippet::initWithSyncRecord(record);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->uuidString(), s->uuidString());
    EXPECT_EQ(copy->plainText(), "by the way");
    EXPECT_EQ(copy->storedAbbreviationMode(), 1);
    EXPECT_EQ(copy->storedSnippetType(), 2u);
    EXPECT_EQ(copy->modificationDate(), s->modificationDate());
    EXPECT_FALSE(copy->group()) << "the group is resolved only on update";

    // An update renames the abbreviation: the group's lookup follows.
    auto update = platform::Value::dictionary({{kQXSyncEntityNameKey, kQXSnippetEntityName},
                                               {"abbreviation", "fyi"},
                                               {"abbreviationMode", "not a number"},
                                               {"group", platform::Value::array({other->uuidString()})}});
    // The dictionary names only some fields. The store is passed along so that the group's UUID
    // can be looked up. One bad value must not stop the others: the mode is skipped while the
    // abbreviation and the group are still taken.
    s->updateFromDictionary(update, store.get());
    EXPECT_EQ(s->abbreviation(), "fyi");
    EXPECT_EQ(s->storedAbbreviationMode(), 1) << "a value of the wrong type is skipped";
    EXPECT_EQ(s->groupUUIDString(), other->uuidString());
    // Mode 1 snippets are filed in the case-insensitive dictionary. The new key has to appear and
    // the old one has to go, or typing "btw" would still find a snippet now called "fyi".
    EXPECT_EQ(home->agnosticAbbrevs().count("fyi"), 1u);
    EXPECT_EQ(home->agnosticAbbrevs().count("btw"), 0u);
    // Input that is not a dictionary gives no snippet at all, unlike a dictionary with bad values.
    EXPECT_FALSE(QXSnippet::initWithSyncRecord(platform::Value("not a record")));
}

TEST_F(ModelSyncTest, GroupSyncRecordAndDoesSync) {
    auto store = QXSnippetsController::snippetsController();
    auto group = QXSnippetGroup::create();
    group->setName("Work");
    store->addGroup(group);
    auto a = snippet("aa", "A"), b = snippet("bb", "B");
    group->addSnippet(a);
    group->addSnippet(b);

    auto record = group->syncRecord();
    EXPECT_EQ(record[kQXSyncEntityNameKey].stringValue(), "com.quillex.Quillex.SnippetGroup");
    EXPECT_EQ(record["name"].stringValue(), "Work");
    EXPECT_EQ(record["uuidString"].stringValue(), group->uuidString());
    // Asserted, not just expected, because the next check reads index 1.
    ASSERT_EQ(record["snippets"].count(), 2u) << "the group's current snippets";
    EXPECT_EQ(record["snippets"][1].stringValue(), b->uuidString());

    auto copy = QXSnippetGroup::initWithSyncRecord(record);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "Work");
    EXPECT_EQ(copy->uuidString(), group->uuidString());
    EXPECT_TRUE(copy->snippetUUIDs().empty()) << "\"snippets\" is not taken on creation";
    // An update does take the list that creation ignored. The UUIDs are kept as given, even though
    // no snippets "u1" and "u2" exist here.
    copy->updateFromDictionary(platform::Value::dictionary(
        {{"name", "Home"}, {"snippets", platform::Value::array({"u1", "u2"})}, {"writable", "yes"}}));
    EXPECT_EQ(copy->name(), "Home");
    EXPECT_EQ(copy->snippetUUIDs(), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_TRUE(copy->writable());

    // A group syncs only when the setting is true and the group has no source URL. An unset
    // setting counts as off, and a URL wins over a setting that is on.
    struct Case {
        bool url;
        platform::Value mobileMeSync;
        bool syncs;
    } cases[] = {{false, true, true}, {false, false, false}, {false, {}, false}, {true, true, false}};
    for (const auto& c : cases) {
        auto g = QXSnippetGroup::create();
        store->addGroup(g);
        if (c.url) g->setSource("https://example.invalid/snippets.plist");
        store->setValueForSetting(c.mobileMeSync, "MobileMeSync");
        EXPECT_EQ(g->doesSync(), c.syncs) << "url " << c.url << " setting " << c.mobileMeSync.boolValue();
    }
}

// Giving the filtered view a new list swaps out the members that pass the filter and leaves the
// hidden ones alone. With filter "ap" only "ap" is replaced: "br" and "av" stay, and "apr" goes to
// the end. Without this rule, editing a filtered list would delete the snippets the user cannot
// see.
TEST_F(ModelSyncTest, SetFilteredSnippetsReplacesOnlyWhatPassesTheFilter) {
    auto store = QXSnippetsController::snippetsController();
    auto group = QXSnippetGroup::create();
    store->addGroup(group);
    auto apple = snippet("ap", "apple"), bread = snippet("br", "bread"), avocado = snippet("av", "avocado");
    group->insertSnippets({apple, bread, avocado});
    group->setFilter("ap");
    ASSERT_EQ(abbreviations(group->filteredSnippets()), (std::vector<std::string>{"ap"}));

    auto apricot = snippet("apr", "apricot");
    group->setFilteredSnippets({apricot});
    EXPECT_EQ(abbreviations(group->snippets()), (std::vector<std::string>{"br", "av", "apr"}))
        << "the others keep their places, the given ones follow";
    // The new snippet shows up because "apr" passes the filter too.
    EXPECT_EQ(abbreviations(group->filteredSnippets()), (std::vector<std::string>{"apr"}));
    EXPECT_EQ(apricot->group(), group);
    EXPECT_EQ(group->sensitiveAbbrevs().count("ap"), 0u) << "the replaced snippet no longer expands";
    EXPECT_EQ(group->sensitiveAbbrevs().count("apr"), 1u);

    // With the filter cleared, all three members count as visible, so the list given replaces them
    // all. "br" survives because it is in that list.
    group->setFilter("");
    group->setFilteredSnippets({bread});
    EXPECT_EQ(abbreviations(group->snippets()), (std::vector<std::string>{"br"})) << "no filter: every snippet passes";
}

TEST_F(ModelSyncTest, FilteredViewFollowsTheStoresSortDescriptors) {
    auto store = QXSnippetsController::snippetsController();
    auto group = QXSnippetGroup::create();
    store->addGroup(group);
    auto b = snippet("bb", "x"), a = snippet("Ab", "y"), c = snippet("ac", "z");
    b->setUseCount(3);
    a->setUseCount(5);
    c->setUseCount(3);
    // Inserted in an order that matches none of the sorted results, so a sort that did nothing
    // would be noticed.
    group->insertSnippets({b, a, c});
    struct Case {
        const char* name;
        std::vector<QXSortDescriptor> descriptors;
        std::vector<std::string> expected;
    } cases[] = {
        {"none: the group's order", {}, {"bb", "Ab", "ac"}},
        {"abbreviation, case sensitive", {{"abbreviation", true, false}}, {"Ab", "ac", "bb"}},
        {"abbreviation, ignoring case, descending", {{"abbreviation", false, true}}, {"bb", "ac", "Ab"}},
        {"use count, then abbreviation", {{"useCount", false}, {"abbreviation", true}}, {"Ab", "ac", "bb"}},
        {"unknown key keeps the order", {{"colour", true}}, {"bb", "Ab", "ac"}},
    };
    for (const auto& k : cases) {
        // The descriptors belong to the store, and the group is not touched between cases. Its
        // filtered view has to pick up the new order by itself, and the empty and unknown cases
        // have to fall back to the group's own order, not to the last sort.
        store->setSortDescriptors(k.descriptors);
        EXPECT_EQ(abbreviations(group->filteredSnippets()), k.expected) << k.name;
    }
}

TEST_F(ModelSyncTest, LastUpdateInfo) {
    auto group = QXSnippetGroup::create();
    group->setLastUpdate(platform::Date::fromUnix(kFixedUnix));
    // Formatted with the default environment, as the expected text of lastUpdateInfo(), so that
    // check does not depend on the machine's locale. The exact wording is checked apart, with the
    // locale and zone fixed.
    std::string when =
        toU8(qxFormatDateStyle(platform::Date::fromUnix(kFixedUnix), QXDateStyle::Medium, QXDateStyle::Short, {}));
    // Guards the next comparison: if formatting gave an empty string, both sides could agree
    // without showing a date.
    EXPECT_NE(when.find("2026"), std::string::npos) << when;
    EXPECT_EQ(group->lastUpdateInfo(), "Last updated: " + when);
    EXPECT_EQ(qxFormatDateStyle(platform::Date::fromUnix(kFixedUnix), QXDateStyle::Medium, QXDateStyle::Short,
                                {"en_US", "UTC"}),
              u"Mar 14, 2026, 3:09\u202fPM");
    EXPECT_EQ(QXSnippet().lastUpdateInfo(), "");
}

}  // namespace
