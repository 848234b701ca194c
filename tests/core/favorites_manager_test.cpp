/*
 * These tests drive the macro list of a profile from loading through editing to saving, and
 * compare the outcome with the files in a temporary home. A list comes from a profile name, from
 * the settings store, from a file path or from gestures already in memory. Edits stay in memory
 * and mark the list as modified until save() succeeds. Much of the checking is about what must not
 * happen: no needless write, no file for a list without a path, and no edits lost when a write
 * fails.
 */
#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "core/FavoritesManager.h"
#include "core/SettingsManager.h"

namespace zr {
namespace {

using platform::Value;

class FavoritesManagerTest : public testing::HomeTest {
protected:
    std::filesystem::path macros(const std::string& profile) { return documents() / "Apps" / profile / "macros.plist"; }
    // Writes the list directly, without FavoritesManager, so the loading tests don't depend on its
    // saving. Calling it again for the same profile replaces the list.
    void makeProfile(const std::string& profile, const Value& list) {
        std::filesystem::create_directories(documents() / "Apps" / profile);
        ASSERT_TRUE(platform::writePropertyListFile(list, macros(profile)).ok());
    }
    // All entries share one action, so the title alone tells them apart in comparisons.
    static Value macro(const char* title) { return Value::dictionary({{"text", title}, {"action", "[CMD+c]"}}); }
};

TEST_F(FavoritesManagerTest, ProfileWithoutMacrosGivesEmptyListAndWritesNothing) {
    std::filesystem::create_directories(documents() / "Apps" / "Keynote");
    auto list = FavoritesManager::forProfile(docs(), "Keynote");
    EXPECT_EQ(list.count(), 0u);
    // The path is known although the file doesn't exist yet, so a later edit would have somewhere
    // to be saved.
    EXPECT_EQ(list.favePath(), macros("Keynote").string());
    // Saving an unmodified list counts as success and must not leave an empty file behind.
    EXPECT_TRUE(list.save().ok());
    EXPECT_FALSE(platform::fileExists(macros("Keynote")));
}

TEST_F(FavoritesManagerTest, AddAndSaveWritesInOrderOnce) {
    makeProfile("Keynote", Value::array({macro("Copy")}));
    auto list = FavoritesManager::forProfile(docs(), "Keynote");
    ASSERT_EQ(list.count(), 1u);
    EXPECT_EQ(list.objectAtIndex(0), macro("Copy"));
    list.addObject(macro("Paste"));
    // Inserting after the append shows that both ends work: Copy becomes Copy, Paste and then Cut,
    // Copy, Paste.
    list.insertObjectAtIndex(macro("Cut"), 0);
    EXPECT_TRUE(list.isModified());
    ASSERT_TRUE(list.save().ok());
    EXPECT_FALSE(list.isModified());
    EXPECT_EQ(readPlist(macros("Keynote")), Value::array({macro("Cut"), macro("Copy"), macro("Paste")}));

    // Sets the file's date far into the past; had the second save rewritten the unchanged list,
    // the date would have moved on.
    const platform::Date old = platform::Date::fromUnix(1000000000);
    ASSERT_TRUE(platform::setModificationDate(macros("Keynote"), old).ok());
    ASSERT_TRUE(list.save().ok());
    EXPECT_EQ(platform::fileInfo(macros("Keynote"))->modificationDate, old);

    // The current profile of the settings store names the same list.
    auto settings = SettingsManager::create(docs(), nullptr);
    settings->setValueForSetting("Keynote", "Profile");
    EXPECT_EQ(FavoritesManager::init(*settings).count(), 3u);

    // Edits through initMacros: on the same file; out of range changes nothing.
    auto again = FavoritesManager::initMacros(macros("Keynote").string());
    // With three entries, index 3 is the first one out of range for removing and replacing.
    // Inserting may also use 3, to append, so 4 is the first index it refuses.
    EXPECT_FALSE(again.removeObjectAtIndex(3));
    EXPECT_FALSE(again.replaceObjectAtIndexWithObject(3, macro("x")));
    EXPECT_FALSE(again.insertObjectAtIndex(macro("x"), 4));
    EXPECT_FALSE(again.isModified());
    EXPECT_TRUE(again.objectAtIndex(3).isNull());
    // Takes Copy out of Cut, Copy, Paste; replacing index 0 then leaves Undo, Paste.
    EXPECT_TRUE(again.removeObjectAtIndex(1));
    EXPECT_TRUE(again.replaceObjectAtIndexWithObject(0, macro("Undo")));
    ASSERT_TRUE(again.save().ok());
    EXPECT_EQ(readPlist(macros("Keynote")), Value::array({macro("Undo"), macro("Paste")}));
}

TEST_F(FavoritesManagerTest, GestureListNeverWrites) {
    auto list = FavoritesManager::initGestures({macro("Swipe")});
    list.addObject(macro("Pinch"));
    EXPECT_TRUE(list.save().ok());
    // The list has no file, yet save() still succeeds and clears the modified mark.
    EXPECT_FALSE(list.isModified());
    EXPECT_EQ(list.count(), 2u);
    EXPECT_TRUE(allFiles().empty());
}

TEST_F(FavoritesManagerTest, FailedWriteKeepsListModified) {
    makeProfile("Keynote", Value::array({macro("Copy")}));
    auto list = FavoritesManager::forProfile(docs(), "Keynote");
    list.addObject(macro("Paste"));
    // With the folder gone the write has nowhere to go. The list must stay modified, or the retry
    // below would skip writing and lose Paste.
    std::filesystem::remove_all(documents() / "Apps" / "Keynote");  // the profile vanished meanwhile
    EXPECT_FALSE(list.save().ok());
    EXPECT_TRUE(list.isModified());
    std::filesystem::create_directories(documents() / "Apps" / "Keynote");
    ASSERT_TRUE(list.save().ok());
    EXPECT_EQ(readPlist(macros("Keynote")), Value::array({macro("Copy"), macro("Paste")}));
}

// The profile name is a setting; a missing one or one that is not a plain
// folder name gives a list that is never read from or written to a file.
TEST_F(FavoritesManagerTest, UnusableProfileNamesGiveUnsavedList) {
    // From the Apps folder, the name ".." would lead to exactly this file. If the name were
    // followed, the list would hold one entry instead of none.
    ASSERT_TRUE(platform::writePropertyListFile(Value::array({macro("Secret")}), documents() / "macros.plist").ok());
    for (const std::optional<std::string>& name :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(".."),
          std::optional<std::string>("../.."), std::optional<std::string>("a/b")}) {
        auto list = FavoritesManager::forProfile(docs(), name);
        EXPECT_EQ(list.count(), 0u) << name.value_or("(none)");
        EXPECT_EQ(list.favePath(), std::nullopt);
        list.addObject(macro("x"));
        EXPECT_TRUE(list.save().ok());
    }
    // Each list was changed and saved, so any file written outside a proper profile would appear
    // here.
    EXPECT_EQ(allFiles(), std::vector<std::string>{"Documents/macros.plist"});
}

TEST_F(FavoritesManagerTest, UnreadableFileGivesEmptyList) {
    std::filesystem::create_directories(documents() / "Apps" / "P");
    // Cut off in the middle, so the file can't be parsed at all.
    ASSERT_TRUE(platform::writeFileAtomically(macros("P"), std::string_view("<plist><array><dict>")).ok());
    EXPECT_EQ(FavoritesManager::forProfile(docs(), "P").count(), 0u);
    // This one parses, but its top level is a dictionary rather than a list, and that also has to
    // give an empty list.
    makeProfile("Q", Value::dictionary({{"text", "not a list"}}));
    EXPECT_EQ(FavoritesManager::forProfile(docs(), "Q").count(), 0u);
}

}  // namespace
}  // namespace zr
