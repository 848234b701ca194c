/*
 * Checks snippets and groups as a model: how abbreviations are filed and found, when typed text
 * may expand, what text and label a snippet yields, and how records are read and written. A group
 * keeps two dictionaries, one for exact case and one for lower-cased keys, and adding, deleting,
 * renaming or changing the mode of a member has to keep both in step with the member list. Typed
 * text is matched through match(), which hands the group the endings of that text. One test
 * applies random changes and compares dictionaries and members after each step, while the others
 * pin single rules with fixed examples.
 */
#include <gtest/gtest.h>

#include <random>

#include "SnippetsTestSupport.h"
#include "platform/Utf16.h"
#include "snippets/QXSnippetGroup.h"
#include "snippets/QXText.h"

using namespace zr;
using namespace zr::snippets_testing;

namespace {

class ModelTest : public SnippetsTest {
protected:
    // What the group answers for typed text, as the store asks it.
    QXSnippetPtr match(const QXSnippetGroup& group, const std::string& typed) {
        // Both key lists hold endings of the typed text, in its own case and lower-cased, so "x
        // Ab" can find a snippet filed as "Ab" or "ab".
        auto units = toU16(typed);
        auto keys = platform::utf8SuffixesOfUtf16(units, units.size());
        auto lower = platform::utf8SuffixesOfUtf16(qxLowercase(units), units.size());
        return group.snippetForAbbreviationKeysLowercaseKeys(units, keys, lower);
    }
};

// Every entry belongs to a member filed under that key in the dictionary
// of its mode, and every member with an abbreviation has its key present.
void expectDictionariesConsistent(const QXSnippetGroup& group, const std::string& context) {
    // Compares pointers, so another snippet with the same abbreviation does not pass for the
    // member.
    auto member = [&](const QXSnippetPtr& s) {
        return std::find(group.snippets().begin(), group.snippets().end(), s) != group.snippets().end();
    };
    for (const auto& [key, s] : group.sensitiveAbbrevs()) {
        EXPECT_TRUE(member(s)) << context << ": stale entry " << key;
        EXPECT_EQ(s->abbreviationMode(), 0) << context;
        EXPECT_EQ(key, s->abbreviation()) << context;
    }
    // The keys are lowered with the fixed "root" locale, so they do not change with the user's
    // language. Modes 1 and above share this dictionary.
    for (const auto& [key, s] : group.agnosticAbbrevs()) {
        EXPECT_TRUE(member(s)) << context << ": stale entry " << key;
        EXPECT_GE(s->abbreviationMode(), 1) << context;
        EXPECT_EQ(key, qxLowercase(s->abbreviation(), "root")) << context;
    }
    // The other direction. Only the presence of the key is checked, not whose entry it is, because
    // members with equal keys share one entry.
    for (const auto& s : group.snippets()) {
        // A member without an abbreviation has no key to look for.
        if (s->abbreviation().empty()) continue;
        const auto& map = s->abbreviationMode() < 1 ? group.sensitiveAbbrevs() : group.agnosticAbbrevs();
        EXPECT_TRUE(map.count(QXSnippetGroup::keyFor(s->abbreviation(), s->abbreviationMode())))
            << context << ": unfiled " << s->abbreviation();
    }
}

TEST_F(ModelTest, DictionariesStayRightUnderRandomChanges) {
    // The fixed seed repeats the same sequence on each run, so a failing round and step can be
    // reproduced.
    std::mt19937 random(1234);
    // "ab", "Ab" and "AB" are three keys when case counts and one when it does not, which forces
    // collisions. The empty string makes members that must not be missed, and the last two test
    // letters outside ASCII.
    const std::vector<std::string> abbreviations = {"ab", "Ab", "AB", "xyz", "q", "", "straße", "ÄÖ"};
    for (int round = 0; round < 20; ++round) {
        auto group = QXSnippetGroup::create();
        for (int step = 0; step < 60; ++step) {
            auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
            std::string context = "round " + std::to_string(round) + " step " + std::to_string(step);
            const auto& members = group->snippets();
            // The other operations need a member to work on. With an empty group, pick(0) would
            // also divide by zero, so the step adds a snippet.
            std::size_t op = members.empty() ? 0 : pick(6);
            context += " op " + std::to_string(op);
            switch (op) {
                case 0:
                    group->addSnippet(
                        snippet(abbreviations[pick(abbreviations.size())], "t", static_cast<int>(pick(3))));
                    break;
                case 1:
                    // Two snippets in one call may draw the same key, which a single add cannot
                    // test.
                    group->insertSnippets(
                        {snippet(abbreviations[pick(abbreviations.size())], "t", static_cast<int>(pick(3))),
                         snippet(abbreviations[pick(abbreviations.size())], "t", static_cast<int>(pick(3)))});
                    break;
                case 2: group->deleteSnippet(members[pick(members.size())]); break;
                case 3:
                    // Renames through the snippet itself, while operation 5 renames through the
                    // group. The dictionaries have to follow on both routes.
                    members[pick(members.size())]->setAbbreviation(abbreviations[pick(abbreviations.size())]);
                    break;
                // A change between 0 and a higher mode moves the snippet to the other dictionary
                // under a key of another form.
                case 4: members[pick(members.size())]->setAbbreviationMode(static_cast<int>(pick(3))); break;
                case 5:
                    group->changeSnippetAbbreviationTo(members[pick(members.size())],
                                                       abbreviations[pick(abbreviations.size())]);
                    break;
            }
            expectDictionariesConsistent(*group, context);
            // A failed EXPECT does not end the test, and one wrong entry would be reported again
            // at each later step. Stopping here leaves the step that caused it as the last one
            // reported.
            if (HasFailure()) return;
        }
    }
}

// Both snippets want the key "sig", which holds one entry. Deleting must clear the entry only if
// it belongs to the deleted snippet, and must then hand the key to a remaining member. Adding
// "first" again makes it the winner, so its second deletion tests that handover.
TEST_F(ModelTest, DeletingOneSnippetKeepsAnotherWithTheSameKeyMatching) {
    auto group = QXSnippetGroup::create();
    auto first = snippet("sig", "first");
    auto second = snippet("sig", "second");
    group->addSnippet(first);
    group->addSnippet(second);
    EXPECT_EQ(match(*group, "sig"), second) << "the later filing wins";
    group->deleteSnippet(first);
    EXPECT_EQ(match(*group, "sig"), second) << "deleting the loser leaves the winner filed";
    group->addSnippet(first);
    group->deleteSnippet(first);
    EXPECT_EQ(match(*group, "sig"), second) << "the other snippet takes its key back";
}

TEST_F(ModelTest, InsertingSeveralSnippetsFilesEveryOne) {
    auto group = QXSnippetGroup::create();
    auto a = snippet("aa", "A"), b = snippet("bb", "B", 1), c = snippet("cc", "C");
    group->insertSnippets({a, b, c});
    EXPECT_EQ(match(*group, "aa"), a);
    // "bb" has mode 1, so capitals find it. The batch mixes modes to fill both dictionaries in one
    // call.
    EXPECT_EQ(match(*group, "BB"), b);
    EXPECT_EQ(match(*group, "cc"), c);
    // The last of the batch is checked for its link back to the group, by pointer and by UUID.
    EXPECT_EQ(c->group(), group);
    EXPECT_EQ(c->groupUUIDString(), group->uuidString());
    group->removeSnippets({a, c});
    EXPECT_FALSE(match(*group, "aa"));
    EXPECT_FALSE(match(*group, "cc"));
}

TEST_F(ModelTest, CaseInsensitiveDictionaryIsAskedFirst) {
    auto group = QXSnippetGroup::create();
    auto sensitive = snippet("Ab", "sensitive", 0);
    auto agnostic = snippet("ab", "agnostic", 1);
    group->addSnippet(sensitive);
    group->addSnippet(agnostic);
    EXPECT_EQ(match(*group, "ab"), agnostic);
    // "Ab" fits the case-sensitive snippet exactly, yet the case-insensitive one still wins. An
    // exact match gets no preference.
    EXPECT_EQ(match(*group, "Ab"), agnostic);
    EXPECT_EQ(match(*group, "x Ab"), agnostic);

    // With global ignore case a mode 0 snippet answers mode 1 and is filed as such.
    auto only = QXSnippetGroup::create();
    // This switch is static and shared by all snippets, so it is turned off again before the test
    // ends and cannot affect later tests.
    QXSnippet::setGlobalAbbreviationModeIgnoresCase(true);
    auto s = snippet("Hi", "hello", 0);
    EXPECT_EQ(s->abbreviationMode(), 1);
    only->addSnippet(s);
    QXSnippet::setGlobalAbbreviationModeIgnoresCase(false);
    EXPECT_EQ(s->abbreviationMode(), 0);
    // The snippet reports mode 0 again, but it was filed while the switch was on. Turning the
    // switch off does not refile it, so capitals still find it.
    EXPECT_EQ(match(*only, "HI"), s);
}

TEST_F(ModelTest, ExpandAfterRules) {
    // The character before the abbreviation decides. Modes 0 and 1 refuse a letter or a digit
    // there, and "é" counts as a letter. Line breaks, control characters and "-" let the snippet
    // expand, as does having nothing in front. Mode 2 accepts letters and digits too. Mode 7 still
    // refuses a letter. In "\x03sig" the escape ends before "s", which is not a hex digit.
    struct Row {
        unsigned mode;
        std::string typed;
        bool expands;
    } rows[] = {
        {0, "sig", true},   {0, "a sig", true}, {0, "asig", false}, {0, "a\nsig", true}, {0, "\x03sig", true},
        {0, "1sig", false}, {1, "asig", false}, {1, "1sig", false}, {1, "-sig", true},   {1, "sig", true},
        {1, "ésig", false}, {2, "asig", true},  {2, "1sig", true},  {7, "asig", false},  {7, "\tsig", true},
    };
    for (const auto& row : rows) {
        auto group = QXSnippetGroup::create();
        group->setExpandAfterMode(row.mode);
        auto s = snippet("sig", "text");
        group->addSnippet(s);
        // The typed text includes the abbreviation itself, so the method has to step back over
        // "sig" to reach the deciding character.
        EXPECT_EQ(group->expandAfterSucceedsWithinForSnippet(toU16(row.typed), *s), row.expands)
            << "mode " << row.mode << " typed '" << row.typed << "'";
    }
}

// The trailing "%+" and "%-" are instructions and must not show up in the text. With
// simplifications on, outer white space is trimmed and the line break becomes a space, which is
// also how the default label is made. A title code replaces that label, and text of white space
// alone gets a fixed one.
TEST_F(ModelTest, ExpansionTextAndLabels) {
    auto s = snippet("x", "keep going%+");
    EXPECT_EQ(s->plainSnippetReplacementWithSimplifications(false), "keep going");
    s->setPlainText("stop%-");
    EXPECT_EQ(s->plainSnippetReplacementWithSimplifications(false), "stop");
    s->setPlainText("\t line one\nline two \r");
    EXPECT_EQ(s->plainSnippetReplacementWithSimplifications(true), "line one line two");
    EXPECT_EQ(s->defaultLabel(), "line one line two");
    s->setPlainText("%title:Greeting%Hello");
    EXPECT_EQ(s->defaultLabel(), "Greeting");
    s->setPlainText(" \n");
    EXPECT_EQ(s->defaultLabel(), "(White Space)");

    // The record has no type, only flags. The stored type becomes 2 while the accessor answers 0,
    // so code that needs the real type must read the stored one.
    auto script = QXSnippet::fromPlist(platform::Value::dictionary({{"plainText", "echo hi"}, {"flags", 1}}));
    ASSERT_TRUE(script);
    EXPECT_EQ(script->storedSnippetType(), 2u);
    EXPECT_EQ(script->snippetType(), 0u);
    EXPECT_EQ(script->plainSnippetReplacementWithSimplifications(false), "(Script)");
    // The three bytes are U+FFFC, the object replacement character that marks an embedded object
    // in text. On its own it has nothing to show, so a placeholder is used.
    auto rich = QXSnippet::fromPlist(
        platform::Value::dictionary({{"richText", platform::Data{1}}, {"plainText", "\xEF\xBF\xBC"}}));
    EXPECT_EQ(rich->plainSnippetReplacementWithSimplifications(false), "(Picture)");
}

TEST_F(ModelTest, RecordsAreTypeCheckedAndRoundTrip) {
    // Each field has the wrong type or range. Reading must fall back field by field and still
    // produce a snippet: text becomes empty or unset, the mode 0, and the negative flags 0.
    auto s = QXSnippet::fromPlist(platform::Value::dictionary({{"abbreviation", 42},
                                                               {"plainText", platform::Value::array()},
                                                               {"abbreviationMode", "two"},
                                                               {"uuidString", platform::Data{1}},
                                                               {"flags", -5},
                                                               {"useCount", "many"},
                                                               {"creationDate", "yesterday"}}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->abbreviation(), "");
    EXPECT_FALSE(s->plainText());
    EXPECT_EQ(s->storedAbbreviationMode(), 0);
    // A UUID written with its hyphens has 36 characters.
    EXPECT_EQ(s->uuidString().size(), 36u) << "a fresh UUID replaces a non-string one";
    EXPECT_EQ(s->flags(), 0u);
    EXPECT_FALSE(QXSnippet::fromPlist(platform::Value("not a dictionary")));

    auto original = snippet("brb", "be right back", 2);
    original->setLabel("away");
    // Saved and read back, the snippet must still equal the original. A plain copy does too, but a
    // mutable copy counts as a different snippet.
    auto back = QXSnippet::fromPlist(original->plist());
    EXPECT_EQ(back->abbreviation(), "brb");
    EXPECT_EQ(back->plainText(), "be right back");
    EXPECT_EQ(back->storedAbbreviationMode(), 2);
    EXPECT_EQ(back->label(), "away");
    EXPECT_TRUE(back->isEqual(*original));
    EXPECT_FALSE(original->mutableCopy()->isEqual(*original));
    EXPECT_TRUE(original->copy()->isEqual(*original));

    // The length 9 is given because a plain literal would end at the zero character and leave
    // "thank" (5 + 1 + 3 = 9).
    auto legacy = QXSnippet::initWithDictionaryFromImport(
        platform::Value::dictionary(
            {{"Abbreviation", "ty"}, {"Plain Text", std::string("thank\0you", 9)}, {"UUID", "LEGACY-1"}}),
        false, 1);
    EXPECT_EQ(legacy->plainText(), "thankyou") << "zero characters removed";
    EXPECT_EQ(legacy->storedAbbreviationMode(), 1) << "the default mode";
    EXPECT_EQ(legacy->uuidString(), "LEGACY-1");
    EXPECT_FALSE(legacy->modificationDate());
    // With true as the second argument the import gives the snippet a new UUID in place of the one
    // in the record.
    EXPECT_NE(QXSnippet::initWithDictionaryFromImport(platform::Value::dictionary({{"UUID", "LEGACY-1"}}), true)
                  ->uuidString(),
              "LEGACY-1");
}

TEST_F(ModelTest, GroupCopyAndExport) {
    auto group = QXSnippetGroup::create();
    group->setName("Work");
    group->setExpandAfterMode(1);
    group->addSnippet(snippet("sig", "Regards"));
    // The copy gets new UUIDs for itself and its snippets, so both groups can exist side by side.
    auto copy = group->mutableCopy();
    EXPECT_EQ(copy->name(), "Work copy");
    EXPECT_NE(copy->uuidString(), group->uuidString());
    ASSERT_EQ(copy->snippets().size(), 1u);
    EXPECT_NE(copy->snippets()[0]->uuidString(), group->snippets()[0]->uuidString());
    // The copy needs its own dictionaries: a lookup in it must return its own snippet, not the
    // original's.
    EXPECT_EQ(match(*copy, "sig"), copy->snippets()[0]);

    ASSERT_TRUE(group->exportTo(home / "Work.quillex"));
    // Read back from disk as a plain property list, so the key names in the file are checked and
    // not just that export and import agree.
    auto file = platform::readPropertyListFile(home / "Work.quillex");
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["groupInfo"]["groupName"].stringValue(), "Work");
    EXPECT_EQ((*file)["groupInfo"]["expandAfterMode"].intValue(), 1);
    EXPECT_EQ((*file)["snippetsQX2"][0]["abbreviation"].stringValue(), "sig");

    group->addSnippet(snippet("café", "Café au lait"));
    // "CAFE" has neither the case nor the accent of "café", and "sig" must stay hidden.
    group->setFilter("CAFE");
    ASSERT_EQ(group->filteredSnippets().size(), 1u) << "case and diacritics are ignored";
    EXPECT_EQ(group->filteredSnippets()[0]->abbreviation(), "café");
}

}  // namespace
