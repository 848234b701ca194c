// The snippet importers, with small fixture files of our own in each format
// the store reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "SnippetsTestSupport.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "snippets/QXText.h"

using namespace zr;
using namespace zr::snippets_testing;
using platform::Value;

namespace {

// Feeds small text and property list files to the shared snippets controller and checks the groups
// it makes of them. writeText() and writePlist() put the fixtures into a folder under the
// temporary home, an importer reads them into the store, and the result is read back through
// contents(), which flattens a group to one string per snippet, and expansionOf(), which goes
// through the abbreviation lookup. The store is fetched after the base fixture has reset the
// shared controller, so each test starts with a new one. Groups pile up in it within a test, which
// is why many checks look at the last group.
class ImportersTest : public SnippetsTest {
protected:
    // logged() sees just what reaches the sink that the base fixture installed, so logging has to
    // be on before an importer runs.
    void SetUp() override { QXLogging::logger()->setLoggingEnabled(true); }
    std::filesystem::path dir() { return home.path() / "imports"; }
    // Writing a name again replaces the file, which the test of group sources relies on to change
    // a group's content under the same path.
    std::filesystem::path writeText(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(dir());
        auto path = dir() / name;
        EXPECT_TRUE(platform::writeFileAtomically(path, text));
        return path;
    }
    // The name's extension is free of the content, so a test can pair a valid property list with a
    // name that the store does not accept.
    std::filesystem::path writePlist(const std::string& name, const Value& value) {
        std::filesystem::create_directories(dir());
        auto path = dir() / name;
        EXPECT_TRUE(platform::writePropertyListFile(value, path));
        return path;
    }
    // "abbreviation=expansion/mode" of every snippet of the group, in order.
    std::vector<std::string> contents(const QXSnippetGroupPtr& group) {
        std::vector<std::string> out;
        // A snippet without plain text reads as an empty expansion. The mode is the one stored
        // with the snippet, so a default passed to an importer can be told from a mode given by
        // the file.
        for (const auto& s : group->snippets())
            out.push_back(s->abbreviation() + "=" + s->plainText().value_or("") + "/" +
                          std::to_string(s->storedAbbreviationMode()));
        return out;
    }
    std::string expansionOf(const std::string& typed) {
        auto matches = store->snippetsForAbbreviation(typed);
        return matches.empty() ? "<none>" : matches.front()->plainText().value_or("");
    }
    // Compares whole lines; part of a message does not match.
    bool logged(const std::string& line) { return std::find(logLines.begin(), logLines.end(), line) != logLines.end(); }

    std::shared_ptr<QXSnippetsController> store = QXSnippetsController::snippetsController();
};

TEST_F(ImportersTest, TextFilesTakeLinesOfExactlyTwoFields) {
    auto path = writeText("Mine.txt",
                          "btw\tby the way\n"
                          " sig ,Regards, Ann\n"  // a comma in the expansion: three fields, skipped
                          "addr , 1 Main St\r\n"  // comma-separated, abbreviation trimmed
                          "tab\tone, two\n"       // a tab decides: the comma belongs to the expansion
                          "three\ta\tb\n"         // three fields: skipped
                          "no separator here\n"
                          "\t only an expansion\n"  // no abbreviation: skipped
                          "last,line");
    // Lines of a text file carry no mode of their own, so the 1 passed here ends up on each
    // snippet. The group takes its name from the file without the extension.
    ASSERT_TRUE(store->appendSnippetsFromTextFileDefaultAbbreviationModeLocalCopy(path, 1, false));
    ASSERT_EQ(store->snippetGroups().size(), 1u);
    auto group = store->snippetGroups()[0];
    EXPECT_EQ(group->name(), "Mine");
    // Four of the eight lines survive. The space before "1 Main St" stays, since just the
    // abbreviation is trimmed, while the carriage return at the end of that line is gone. The last
    // line counts although no newline ends it.
    EXPECT_EQ(contents(group),
              (std::vector<std::string>{"btw=by the way/1", "addr= 1 Main St/1", "tab=one, two/1", "last=line/1"}));
    // Typed in capitals but stored in lower case: mode 1 finds it all the same.
    EXPECT_EQ(expansionOf("BTW"), "by the way") << "imported snippets are filed for lookup";
    EXPECT_FALSE(store->appendSnippetsFromTextFileDefaultAbbreviationModeLocalCopy(dir() / "missing.txt", 0, false));
}

// Gives each dictionary layout to the same importer, which has to tell them apart by their keys.
// The default mode is 2 and yields to a mode in the entry: "lg" gets 2, "lm" keeps its 1, and the
// Shorthander words match, ignore and apply become 0, 1 and 2. Entries that cannot be used are
// dropped without failing the import, such as a string among the snippets, an entry without an
// expansion, or the number 5 in the correction list.
TEST_F(ImportersTest, DictionaryFormats) {
    struct Case {
        const char* name;
        Value dictionary;
        std::string groupName;
        std::vector<std::string> expected;
        // Empty means that the case does not check the log. The Shorthander case counts two
        // errors: the unknown case word "shout" and the entry with no abbreviation.
        std::string logLine = {};
    } cases[] = {
        {"group file",
         Value::dictionary({{"snippetsQX2", Value::array({Value::dictionary({{"abbreviation", "gf"},
                                                                             {"plainText", "group file"},
                                                                             {"abbreviationMode", 2},
                                                                             {"uuidString", "FIXED"}}),
                                                          Value("not a snippet")})},
                            {"groupInfo", Value::dictionary({{"groupName", "Exported"}, {"expandAfterMode", 1}})}}),
         "Exported",
         {"gf=group file/2"}},
        {"legacy list",
         Value::dictionary(
             {{"Snippets",
               Value::array({Value::dictionary({{"Abbreviation", "lg"}, {"Plain Text", "legacy"}, {"UUID", "OLD"}}),
                             Value::dictionary({{"Abbreviation", "lm"}, {"Plain Text", "moded"}, {"Mode", 1}})})}}),
         "legacy list",
         {"lg=legacy/2", "lm=moded/1"}},
        {"Shorthander",
         Value::dictionary(
             {{"Abbreviations",
               Value::array(
                   {Value::dictionary({{"abbreviation", "dt"},
                                       {"expansion", "{YYYY}-{MM}-{DD} {h24}:{m}:{s} {W} {a}"},
                                       {"case", "match"}}),
                    Value::dictionary({{"abbreviation", "ig"}, {"expansion", "{NN} {N} {M}/{D}"}, {"case", "ignore"}}),
                    Value::dictionary({{"abbreviation", "ap"}, {"expansion", "{YY} {WW} {h12}"}, {"case", "apply"}}),
                    Value::dictionary({{"abbreviation", "bad"}, {"expansion", "x"}, {"case", "shout"}}),
                    Value::dictionary({{"expansion", "no abbreviation"}})})}}),
         "Shorthander",
         {"dt=%Y-%m-%d %H:%M:%S %a %p/0", "ig=%B %b %1m/%1d/1", "ap=%y %A %I/2"},
         "[Quillex] 2 error(s) while importing Shorthander data"},
        {"entries",
         Value::dictionary({{"entries", Value::array({Value::dictionary({{"abbreviation", "e1"}, {"expansion", "one"}}),
                                                      Value::dictionary({{"abbr", "e2"}, {"exp", "two"}}),
                                                      Value::dictionary({{"abbr", "e3"}})})}}),
         "entries",
         {"e1=one/2", "e2=two/2"}},
        {"correction list",
         Value::dictionary({{"typos", Value::dictionary({{"teh", "the"}})},
                            {"custom", Value::dictionary({{"omw", "on my way"}, {"num", 5}})}}),
         "correction list",
         {"teh=the/2", "omw=on my way/2"}},
    };
    for (const auto& c : cases) {
        // A new controller for each case, so that its group is the only one and stands at index 0.
        // The local store pointer must be fetched again after the reset, or it would go on naming
        // the old controller.
        QXSnippetsController::resetSharedForTesting();
        store = QXSnippetsController::snippetsController();
        logLines.clear();
        // The case's name is passed as the name for the group and is used where the dictionary
        // brings none. The group file has its own, "Exported", which wins.
        ASSERT_TRUE(
            store->appendSnippetsFromDictionaryDefaultAbbreviationModeLocalCopyWithName(c.dictionary, 2, false, c.name))
            << c.name;
        ASSERT_EQ(store->snippetGroups().size(), 1u) << c.name;
        auto group = store->snippetGroups()[0];
        EXPECT_EQ(group->name(), c.groupName) << c.name;
        EXPECT_EQ(contents(group), c.expected) << c.name;
        for (const auto& s : group->snippets()) {
            EXPECT_NE(s->uuidString(), "FIXED") << c.name << ": an imported group file gets new identities";
            EXPECT_NE(s->uuidString(), "OLD") << c.name;
        }
        if (!c.logLine.empty()) {
            EXPECT_TRUE(logged(c.logLine)) << c.name;
        }
    }
    // After the loop the shared controller is the one made for the last case, so both lines look
    // at the correction list: two snippets and, with no groupInfo in its dictionary, an
    // expandAfterMode of 0.
    EXPECT_EQ(store->snippetGroups()[0]->snippets().size(), 2u);
    EXPECT_EQ(QXSnippetsController::snippetsController()->snippetGroups()[0]->expandAfterMode(), 0u);
}

TEST_F(ImportersTest, EntriesDateStylesBecomeDateMacros) {
    // The expected patterns come from the same function for the same styles, so the test does not
    // depend on how a locale writes its dates.
    auto pattern = toU8(qxDatePatternForStyle(QXDateStyle::Short, QXDateStyle::None, {}));
    auto timePattern = toU8(qxDatePatternForStyle(QXDateStyle::None, QXDateStyle::Long, {}));
    ASSERT_FALSE(pattern.empty());
    ASSERT_TRUE(store->appendSnippetsFromDictionaryDefaultAbbreviationModeLocalCopyWithName(
        Value::dictionary({{"entries", Value::array({Value::dictionary(
                                           {{"abbr", "td"}, {"exp", "on {date:short} at {time:long}"}})})}}),
        0, false, "dates"));
    // The date and the time both turn into a %date: macro and differ just in the pattern inside:
    // "{date:short}" becomes "%date:", the short pattern and a closing "%".
    EXPECT_EQ(contents(store->snippetGroups()[0]),
              (std::vector<std::string>{"td=on %date:" + pattern + "% at %date:" + timePattern + "%/0"}));
}

TEST_F(ImportersTest, TypeKeeperClippings) {
    // The text literal is split before "end" because a hex escape takes in all hex digits that
    // follow, and the "e" would become part of the last byte. The other two items, one without
    // text and one that is no dictionary, are there to be skipped.
    auto path = writePlist(
        "Clips.typekeeper",
        Value::dictionary({{"Clippings", Value::array({Value::dictionary({{"Abbreviation", " cb "},
                                                                          {"Plain Text",
                                                                           "Copied: \xE2\x8C\x98\xE2\x96\xB6"
                                                                           "end\xE2\x8F\x8E"}}),
                                                       Value::dictionary({{"Abbreviation", "nt"}}), Value("junk")})}}));
    ASSERT_TRUE(store->appendSnippetsFromTypeKeeperFileDefaultAbbreviationModeLocalCopy(path, 1, true));
    auto group = store->snippetGroups().back();
    EXPECT_EQ(group->name(), "Clips");
    // The abbreviation has lost its spaces. The symbols in the text have become %clipboard, a tab
    // and, at the end, a carriage return.
    EXPECT_EQ(contents(group), (std::vector<std::string>{"cb=Copied: %clipboard\tend\r/1"}));
}

// The extension decides which reader gets the file, without regard to case, as "a.TXT" shows. The
// same clippings import as "k.typekeeper" and are turned down as "l.unknown". An accepted
// extension is not enough either: "m.plist" cannot be parsed, and "n.plist" parses but has no key
// that names a known layout.
TEST_F(ImportersTest, FilesArePickedByName) {
    Value dictionary = Value::dictionary({{"typos", Value::dictionary({{"teh", "the"}})}});
    Value clippings = Value::dictionary(
        {{"Clippings", Value::array({Value::dictionary({{"Abbreviation", "tk"}, {"Plain Text", "type keeper"}})})}});
    struct Case {
        std::filesystem::path path;
        bool imported;
        std::string firstSnippet;
    } cases[] = {
        {writeText("a.TXT", "t1\ttext"), true, "t1=text/0"},
        {writeText("b.csv", "t2,comma"), true, "t2=comma/0"},
        {writeText("c.tsv", "t3\ttab"), true, "t3=tab/0"},
        {writeText("d.text", "t4\tx"), true, "t4=x/0"},
        {writeText("e.rtf", "t5\tx"), true, "t5=x/0"},
        {writePlist("f.plist", dictionary), true, "teh=the/0"},
        {writePlist("g.quillex", dictionary), true, "teh=the/0"},
        {writePlist("h.shorthand", dictionary), true, "teh=the/0"},
        {writePlist("i.nlang", dictionary), true, "teh=the/0"},
        {writePlist("j.myxml", dictionary), true, "teh=the/0"},
        {writePlist("k.typekeeper", clippings), true, "tk=type keeper/0"},
        {writePlist("l.unknown", clippings), false, ""},
        {writeText("m.plist", "this is not a property list"), false, ""},
        {writePlist("n.plist", Value::dictionary({{"other", 1}})), false, ""},
    };
    for (const auto& c : cases) {
        // The groups of earlier rows stay in the store, so each row is judged by the change in the
        // count: one more after an import, none after a refusal.
        std::size_t before = store->snippetGroups().size();
        EXPECT_EQ(store->appendSnippetsFromFileDefaultAbbreviationModeLocalCopy(c.path, 0, true), c.imported)
            << c.path.filename();
        if (!c.imported) {
            EXPECT_EQ(store->snippetGroups().size(), before) << c.path.filename();
            continue;
        }
        ASSERT_EQ(store->snippetGroups().size(), before + 1) << c.path.filename();
        auto group = store->snippetGroups().back();
        EXPECT_EQ(group->name(), c.path.stem().string());
        ASSERT_FALSE(group->snippets().empty()) << c.path.filename();
        EXPECT_EQ(contents(group)[0], c.firstSnippet) << c.path.filename();
    }
    EXPECT_TRUE(logged("[Quillex] <" + (dir() / "m.plist").string() + "> is not a valid settings dictionary"));
    // The file type "TEXT" reads any name as text.
    auto untyped = writeText("notes", "nt\tnote");
    // The name "notes" has no extension to go by, so the type passed last is what selects the text
    // reader.
    EXPECT_TRUE(store->appendSnippetsFromFileDefaultAbbreviationModeLocalCopy(untyped, 0, true, "TEXT"));
    EXPECT_EQ(contents(store->snippetGroups().back()), (std::vector<std::string>{"nt=note/0"}));

    // One file that imports is enough for true, even after one that failed; the next line gets
    // false because neither of its files can be read in.
    EXPECT_TRUE(store->importSnippetsFromFilesDefaultAbbreviationMode({dir() / "l.unknown", dir() / "a.TXT"}, 0));
    EXPECT_FALSE(store->importSnippetsFromFilesDefaultAbbreviationMode({dir() / "l.unknown", dir() / "absent.txt"}, 0));
}

TEST_F(ImportersTest, AddGroupFromFileAndDownloadSetSourceAndReplace) {
    // addGroupFromFileLocalCopy takes no mode, so the importer falls back on this setting; the
    // "/1" checked below comes from here.
    store->setValueForSetting(Value(1), "Default Abbreviation Mode");
    auto path = writeText("Team.txt", "tm\tteam one");
    ASSERT_TRUE(store->addGroupFromFileLocalCopy(path, true));
    auto first = store->snippetGroups().back();
    EXPECT_EQ(first->source(), "file://" + std::filesystem::absolute(path).string());
    // A group from a file has source type 2, one from a download type 3.
    EXPECT_EQ(first->sourceType(), 2u);
    EXPECT_TRUE(first->writable());
    // Exact equality holds because the base fixture runs on a virtual clock that does not move by
    // itself.
    EXPECT_EQ(first->lastUpdate(), platform::Clock::current().wallNow());
    EXPECT_EQ(contents(first), (std::vector<std::string>{"tm=team one/1"})) << "\"Default Abbreviation Mode\"";

    // Stands behind the first group so that a replacement in place can be told from a removal
    // followed by an append, which would leave this one at index 0.
    auto other = QXSnippetGroup::create();
    store->addGroup(other);
    // The same path gives the same source, and that is how the group to replace is found.
    writeText("Team.txt", "tm\tteam two");
    ASSERT_TRUE(store->addGroupFromFileLocalCopyReplace(path, true, true));
    ASSERT_EQ(store->snippetGroups().size(), 2u) << "the group of that source is replaced in place";
    EXPECT_EQ(contents(store->snippetGroups()[0]), (std::vector<std::string>{"tm=team two/1"}));
    EXPECT_EQ(store->snippetGroups()[1], other);
    // The lookup has to follow the replacement as well: "tm" must no longer lead to "team one".
    EXPECT_EQ(expansionOf("tm"), "team two");

    // A download: the request's URL is the source; replacing takes over identity and frequency.
    auto downloaded = writeText("dl.txt", "dl\tdownloaded");
    ASSERT_TRUE(store->addGroupFromDownloadAt("https://example.invalid/team.txt", downloaded));
    auto fetched = store->snippetGroups().back();
    // Sets a frequency that the downloaded file knows nothing of, so that finding it on the
    // replacement shows it was carried over from the old group.
    fetched->setUpdateFrequency(86400);
    EXPECT_EQ(fetched->source(), "https://example.invalid/team.txt");
    EXPECT_EQ(fetched->sourceType(), 3u);
    EXPECT_FALSE(std::filesystem::exists(downloaded)) << "the downloaded file is removed";
    // A different file name with the same URL: the group is matched by where it was fetched from,
    // not by the file it arrived in.
    auto again = writeText("dl2.txt", "dl\tdownloaded again");
    ASSERT_TRUE(store->addGroupFromDownloadAtReplace("https://example.invalid/team.txt", again, true));
    ASSERT_EQ(store->snippetGroups().size(), 3u);
    auto replaced = store->snippetGroups()[2];
    // The group is a new object that takes the old one's identifier, so a pointer kept from
    // before, such as fetched, still names the replaced group.
    EXPECT_NE(replaced, fetched);
    EXPECT_EQ(replaced->uuidString(), fetched->uuidString());
    EXPECT_EQ(replaced->updateFrequency(), 86400u);
    EXPECT_EQ(expansionOf("dl"), "downloaded again");
    auto broken = writeText("broken.unknown", "x");
    // The extension is not one the store imports, so no group comes of it, and the downloaded file
    // is removed all the same.
    EXPECT_FALSE(store->addGroupFromDownloadAtReplace("https://example.invalid/x", broken, true));
    EXPECT_FALSE(std::filesystem::exists(broken));
}

TEST_F(ImportersTest, GroupFromPlistAndFromData) {
    auto source = QXSnippetGroup::create();
    source->setName("Shared");
    // Set to false so that the check for a writable group below shows that the import sets this
    // itself rather than copying it from the source.
    source->setWritable(false);
    auto a = QXSnippet::create();
    a->setAbbreviation("sh");
    a->setPlainText("shared%>");
    source->insertSnippets({a});
    auto plist = source->plistWithSnippets();
    auto group = store->addGroupFromPlist(plist);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name(), "Shared");
    EXPECT_TRUE(group->writable());
    ASSERT_EQ(group->snippets().size(), 1u);
    // The snippet keeps its identifier here, unlike those in the dictionary imports above, which
    // get new ones.
    EXPECT_EQ(group->snippets()[0]->uuidString(), a->uuidString());
    // The "%>" in the text is noted as a cursor code, listed without its percent sign, while the
    // plain text keeps it, as the next line shows.
    EXPECT_EQ(group->snippets()[0]->cursor(), (std::vector<std::string>{">"})) << "cursor codes treated as on load";
    EXPECT_EQ(expansionOf("sh"), "shared%>");

    auto xml = platform::dataFromPropertyList(Value::dictionary({{"typos", Value::dictionary({{"adn", "and"}})}}),
                                              platform::PropertyListFormat::XML);
    ASSERT_TRUE(xml);
    EXPECT_TRUE(store->addGroupFromDataWithName(*xml, "From data"));
    EXPECT_EQ(store->snippetGroups().back()->name(), "From data");
    std::string junk = "<plist>";
    // The importer takes raw bytes, hence the view of the string as unsigned bytes; it copies
    // nothing, so junk has to outlive the call. The opening tag alone is no complete property
    // list.
    EXPECT_FALSE(store->addGroupFromDataWithName(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()), "junk"));
    // Data has no path, so the name passed in stands where the message for a file shows its path.
    EXPECT_TRUE(logged("[Quillex] <junk> is not a valid settings dictionary"));
}

TEST_F(ImportersTest, GroupsProxyAndSettingsURLs) {
    // Read from the current app home and not written out, because the base fixture puts that home
    // into a temporary folder.
    auto documents = platform::AppHome::current().documents().string();
    EXPECT_EQ(store->groupsProxyURL(), "file://" + documents + "/Groups.proxy");
    EXPECT_EQ(store->settingsURL(), "file://" + documents + "/Settings.quillex");
}

}  // namespace
