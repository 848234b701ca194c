// ProfileFolder against a temporary Documents folder: listing, trackpad.plist and its "_mac"
// rule, pictures with their "@2x" twins, the launch macro, saving, deleting and renaming
// (conflicts, unsafe names, a failed move), and what the sync engine and the settings hear.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "core/LocalChangeReporter.h"
#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "remote/MacroString.h"
#include "ui/CGContext.h"
#include "ui/UIImage.h"

namespace zr {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Runs ProfileFolder against real files: each test builds profile folders in a temporary home,
// makes a call, then compares the disk, the settings and the recorded sync reports with what the
// call should leave behind. The fixture installs a recording reporter as the process-wide
// listener, so an empty call list shows that a save or a failed rename told nobody. Setup files
// are written through the platform layer rather than through ProfileFolder, which keeps them out
// of that record. Tests of refused or failed calls recheck neighbouring files too, because a
// partial change counts as a failure. The launch macro tests need no folder and compare strings
// only.
void writePng(const fs::path& path, int pixels) {
    auto c = ui::CGContext::createBitmapPixels(pixels, pixels);
    c->setRGBFillColor(1, 0, 0, 1);
    c->fillRect(ui::CGRectMake(0, 0, pixels, pixels));
    auto data = ui::UIImagePNGRepresentation(*c->makeUIImage());
    // ASSERT_TRUE returns from this helper alone, which is why it must be void; after a failed
    // write the calling test still goes on.
    ASSERT_TRUE(platform::writeFileAtomically(path, std::span<const std::uint8_t>(data.data(), data.size())).ok());
}

class ProfileFolderTest : public testing::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        setLocalChangeReporter(reporter);
        settings = SettingsManager::create(docs(), conn);
        conn->host = "imac.local";
        settings->setHostName(std::string("imac.local"));
    }
    // The reporter is global, so it has to be taken out again or the next test's writes would land
    // in this fixture's list.
    void TearDown() override { setLocalChangeReporter({}); }

    fs::path apps() const { return documents() / "Apps"; }
    fs::path cache() const { return documents() / "Cache"; }
    // Builds both halves of a profile: the folder under Apps with its trackpad.plist, and a
    // rendered-button folder of the same name under Cache. Delete and rename must treat the two
    // together, so tests look at both.
    void makeProfile(const std::string& name, Value trackpad = Value::dictionary()) {
        ASSERT_TRUE(platform::createDirectory(apps() / name).ok());
        ASSERT_TRUE(platform::writePropertyListFile(trackpad, apps() / name / "trackpad.plist").ok());
        ASSERT_TRUE(platform::createDirectory(cache() / name / "Keys_b").ok());
        // An empty file is enough, since tests only ask whether it still exists.
        ASSERT_TRUE(platform::writeFileAtomically(cache() / name / "Keys_b" / "done", std::string_view()).ok());
    }

    std::shared_ptr<testing::RecordingReporter> reporter = std::make_shared<testing::RecordingReporter>();
    std::shared_ptr<testing::FakeConnection> conn = std::make_shared<testing::FakeConnection>();
    std::shared_ptr<SettingsManager> settings;
    platform::NotificationCenter center;
    // Takes the home folder, not Documents: ProfileFolder appends "Documents/Apps" itself. The
    // base class's temporary folder is constructed before this member, so its path is ready here.
    ProfileFolder folder{tmp.path()};
};

TEST_F(ProfileFolderTest, ListsEveryEntrySortedCaseInsensitively) {
    // Has to come before the first makeProfile, which creates Apps. A missing folder gives an
    // empty list, not an error.
    EXPECT_TRUE(folder.profileNames().empty()) << "no Apps folder yet";
    for (const char* name : {"word", "Excel", "apple TV", "Zoom"}) makeProfile(name);
    ASSERT_TRUE(platform::writeFileAtomically(apps() / "notes.txt", std::string_view("stray")).ok());
    // A plain byte sort would put "Excel" and "Zoom" ahead of "apple TV". The stray text file is
    // listed as well: entries are not filtered by being folders.
    EXPECT_EQ(folder.profileNames(), (std::vector<std::string>{"apple TV", "Excel", "notes.txt", "word", "Zoom"}));
    EXPECT_EQ(folder.profileRoot(), tmp.path() / "Documents" / "Apps");
}

TEST_F(ProfileFolderTest, TrackpadConfigReadsLenientlyAndAppliesTheMacRule) {
    makeProfile("P", Value::dictionary({{"appname", "Impress"},
                                        {"initial_action", "[F5]"},
                                        {"auto_pause", "b"},
                                        {"auto_pause_mac", "[CMD+b]"},
                                        {"use_vnc_keys", true},
                                        {"initial_tab", 2},
                                        {"buttons", 7}}));  // wrong type: no tabs
    TrackpadConfig c = folder.trackpadConfig("P");
    EXPECT_EQ(c.appname, "Impress");
    EXPECT_TRUE(c.useVncKeys);
    EXPECT_EQ(c.initialTab, 2);
    // A wrongly typed value costs only its own field; the name, flag and tab number beside it are
    // still read.
    EXPECT_TRUE(c.buttons.empty());
    struct Row {
        const char* key;
        bool mac;
        // nullopt means that neither key is in the file, which differs from a key holding an empty
        // string.
        std::optional<std::string> want;
    } rows[] = {
        {"initial_action", true, "[F5]"},  // no "_mac": the plain key on a Mac too
        {"initial_action", false, "[F5]"}, {"auto_pause", true, "[CMD+b]"},
        {"auto_pause", false, "b"},        {"auto_resume", true, std::nullopt},
    };
    // For a Mac the "_mac" key wins if present, otherwise the plain key serves: "auto_pause" gives
    // "[CMD+b]" with mac true and "b" with mac false. "auto_resume" has neither key and gives
    // nullopt.
    for (const Row& r : rows) EXPECT_EQ(c.actionForKey(r.key, r.mac), r.want) << r.key << " mac " << r.mac;

    // A missing, a corrupt and a wrongly typed file all read as an empty configuration.
    ASSERT_TRUE(platform::createDirectory(apps() / "Empty").ok());
    makeProfile("Corrupt");
    ASSERT_TRUE(platform::writeFileAtomically(apps() / "Corrupt" / "trackpad.plist", std::string_view("<plist")).ok());
    // Unlike the cut-off file above, this one parses; only its root is an array where a dictionary
    // is needed.
    makeProfile("Array", Value::array({"x"}));
    // "Empty" has a folder but no file, "Missing" has no folder, and "../Cache" leads out of Apps.
    // Reading has no error result, so callers see an empty dictionary in each case.
    for (const char* name : {"Empty", "Corrupt", "Array", "Missing", "../Cache"}) {
        EXPECT_EQ(folder.trackpadDictionary(name), Value::dictionary()) << name;
        EXPECT_TRUE(folder.trackpadConfig(name).appname.empty()) << name;
    }
}

TEST_F(ProfileFolderTest, SavesTrackpadConfigOnlyWhenItChangedAndQueuesTheSync) {
    makeProfile("P", Value::dictionary({{"appname", "A"}}));
    // Equal content is detected before writing, so nothing is written or queued and an untouched
    // screen can save without causing a sync.
    auto same = folder.saveTrackpadConfig("P", Value::dictionary({{"appname", "A"}}));
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(*same, platform::WriteOutcome::Unchanged);
    EXPECT_TRUE(reporter->calls.empty());

    auto changed = folder.saveTrackpadConfig("P", Value::dictionary({{"appname", "B"}}));
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(*changed, platform::WriteOutcome::Written);
    EXPECT_EQ(folder.trackpadConfig("P").appname, "B");
    // The list is not cleared between the two saves, so a single entry also confirms that the
    // unchanged one added nothing.
    EXPECT_EQ(reporter->calls, (std::vector<std::string>{"queue " + (apps() / "P" / "trackpad.plist").string()}));

    EXPECT_FALSE(folder.saveTrackpadConfig("../x", Value::dictionary()).ok());
    // The root of trackpad.plist must be a dictionary; an array is refused even under a valid
    // profile name.
    EXPECT_FALSE(folder.saveTrackpadConfig("P", Value::array()).ok());
    // "../x" seen from Apps would be Documents/x, so that is where a folder would appear if the
    // name were followed.
    EXPECT_FALSE(platform::fileExists(documents() / "x"));
}

TEST_F(ProfileFolderTest, LoadImageTakesTheTwinOnlyAtScaleTwo) {
    ASSERT_TRUE(platform::createDirectory(apps() / "P").ok());
    writePng(apps() / "P" / "icon.png", 10);
    // Twice the pixels of the plain picture, so the width alone tells which file was loaded.
    writePng(apps() / "P" / "icon@2x.png", 20);
    writePng(apps() / "P" / "solo.png", 10);
    ASSERT_TRUE(platform::writeFileAtomically(apps() / "P" / "broken.png", std::string_view("png?")).ok());
    writePng(apps() / "P" / "broken-twin.png", 10);
    // Here the plain picture is good and the twin is damaged. At scale 2 the result is no picture:
    // the twin is chosen because it exists, and there is no second try with the plain file.
    ASSERT_TRUE(platform::writeFileAtomically(apps() / "P" / "broken-twin@2x.png", std::string_view("png?")).ok());
    struct Row {
        const char* file;
        double scale;
        int pixels;  // 0: no picture
        double pictureScale;
    } rows[] = {
        {"icon.png", 2.0, 20, 2.0}, {"icon.png", 1.0, 10, 1.0}, {"icon.png", 3.0, 10, 1.0},
        {"solo.png", 2.0, 10, 1.0}, {"broken.png", 1.0, 0, 0},  {"broken-twin.png", 2.0, 0, 0},
        {"missing.png", 2.0, 0, 0},
    };
    // Only a scale of exactly 2 looks for the twin: "icon.png" at 3.0 gives the 10-pixel file at
    // scale 1. Where no twin exists, as with "solo.png", scale 2 also falls back to the plain file
    // at scale 1.
    for (const Row& r : rows) {
        auto image = loadImage((apps() / "P" / r.file).string(), r.scale);
        if (r.pixels == 0) {
            EXPECT_EQ(image, nullptr) << r.file;
            continue;
        }
        ASSERT_NE(image, nullptr) << r.file << " at " << r.scale;
        EXPECT_EQ(image->pixelWidth(), r.pixels) << r.file << " at " << r.scale;
        // The picture carries the scale of the file used, not the one asked for; 20 pixels at
        // scale 2 and 10 at scale 1 both cover 10 points.
        EXPECT_EQ(image->scale(), r.pictureScale) << r.file << " at " << r.scale;
    }
    // The model can override the screen's scale: this iPad gets 1.0 although 2.0 is passed in. An
    // unknown scale, nullopt, counts as 1.0.
    EXPECT_EQ(pictureScaleForDevice("iPad2,1", 2.0), 1.0);
    EXPECT_EQ(pictureScaleForDevice("iPhone3,1", 2.0), 2.0);
    EXPECT_EQ(pictureScaleForDevice("iPhone1,2", std::nullopt), 1.0);
}

TEST_F(ProfileFolderTest, ProfileIconFallsBackToNoIconOnlyWhenAllIconsShow) {
    ASSERT_TRUE(platform::createDirectory(apps() / "WithIcon").ok());
    writePng(apps() / "WithIcon" / "icon.png", 8);
    ASSERT_TRUE(platform::createDirectory(apps() / "Plain").ok());
    writePng(apps() / "Plain" / "no_icon.png", 6);
    EXPECT_EQ(folder.profileIcon("WithIcon", false, 1.0)->pixelWidth(), 8);
    // The placeholder picture is in the folder, but without the flag it is ignored and the caller
    // must handle null.
    EXPECT_EQ(folder.profileIcon("Plain", false, 1.0), nullptr);
    EXPECT_EQ(folder.profileIcon("Plain", true, 1.0)->pixelWidth(), 6);
    EXPECT_EQ(folder.profileIcon("Gone", true, 1.0), nullptr) << "a favourite without a folder has no icon";
}

TEST(LaunchMacro, FillsLauncherAndProgramAndKeepsTheNameOneTypedStep) {
    struct Row {
        const char* chord;
        const char* app;
        const char* want;
    } rows[] = {
        {"CMD+SPACE", "Safari", "[CMD+SPACE,PAUSE:0.5];;Safari;;[PAUSE:0.5,RETURN]"},
        {"WIN", "notepad", "[WIN,PAUSE:0.5];;notepad;;[PAUSE:0.5,RETURN]"},
        {"WIN", "", ""},
        {"WIN", "a;;[CMD+q]", "[WIN,PAUSE:0.5];;a ;[CMD+q];;[PAUSE:0.5,RETURN]"},
        {"WIN", "two\r\nlines", "[WIN,PAUSE:0.5];;two  lines;;[PAUSE:0.5,RETURN]"},
        {"WIN", "[ALT+F4]", "[WIN,PAUSE:0.5];;[ALT+F4] ;;[PAUSE:0.5,RETURN]"},
    };
    // ";;" separates steps, so a semicolon followed by another becomes a space: "a;;[CMD+q]" turns
    // into "a ;[CMD+q]" and stays text. CR and LF become one space each. A fully bracketed name
    // gets a trailing space so that it is typed, not pressed as keys. An empty name gives an empty
    // macro.
    for (const Row& r : rows) EXPECT_EQ(launchMacro(r.chord, r.app), r.want) << r.app;
}

TEST(LaunchMacro, AnyProgramNameRunsAsLauncherTypedNameAndReturn) {
    // What the interpreter makes of the macro: always three steps, the name typed in the
    // middle, and the Return last, whatever semicolons the name holds.
    struct Row {
        const char* app;
        const char* typed;
    } rows[] = {
        {"Foo;", "Foo; "}, {";", "; "},       {"a;;;", "a  ; "},    {"x;;", "x ; "},        {";Foo", ";Foo"},
        {"a;b", "a;b"},    {"[x];", "[x]; "}, {"a;;;;b", "a   ;b"}, {"line\n;", "line ; "},
    };
    for (const Row& r : rows) {
        // For "a;;;" the first two semicolons become spaces, the last stays, and a space is added
        // so it cannot merge with the separator: "a  ; ". A leading semicolon needs no change,
        // because in ";;;Foo" the first two are taken as the separator and ";Foo" is left.
        const auto steps = MacroString::splitSteps(launchMacro("WIN", r.app));
        EXPECT_EQ(steps, (std::vector<std::string>{"[WIN,PAUSE:0.5]", r.typed, "[PAUSE:0.5,RETURN]"})) << r.app;
    }
}

TEST_F(ProfileFolderTest, DeleteTellsTheSyncFirstThenRemovesFolderCacheAndFavourite) {
    makeProfile("Keynote");
    makeProfile("Other");
    settings->setRecentProfiles({"Other", "Keynote"});
    settings->setCurrentProfile(std::string("Keynote"));

    ASSERT_TRUE(folder.deleteProfile("Keynote", settings.get()).ok());
    EXPECT_EQ(reporter->calls, (std::vector<std::string>{"deleted " + (apps() / "Keynote").string()}));
    // The reporter notes whether the path was still there when it was told, which fixes the order:
    // report first, remove afterwards.
    EXPECT_EQ(reporter->existedWhenDeleted, (std::vector<bool>{true}));
    EXPECT_FALSE(platform::fileExists(apps() / "Keynote"));
    EXPECT_FALSE(platform::fileExists(cache() / "Keynote"));
    EXPECT_TRUE(platform::fileExists(apps() / "Other"));
    EXPECT_TRUE(platform::fileExists(cache() / "Other"));
    EXPECT_EQ(settings->recentProfiles(), (std::vector<std::string>{"Other"}));
    // The current profile is cleared, not passed on to the remaining favourite.
    EXPECT_EQ(settings->currentProfile(), std::nullopt);

    // Deleting a profile that is not the current one keeps "Profile"; removing a favourite
    // touches no file.
    settings->setCurrentProfile(std::string("Other"));
    makeProfile("Third");
    ASSERT_TRUE(folder.deleteProfile("Third", settings.get()).ok());
    EXPECT_EQ(settings->currentProfile(), "Other");
    removeFavorite(*settings, "Other");
    EXPECT_TRUE(settings->recentProfiles().empty());
    EXPECT_TRUE(platform::fileExists(apps() / "Other"));
}

TEST_F(ProfileFolderTest, UnsafeNamesAreRefusedBeforeAnythingIsTouched) {
    makeProfile("Keep");
    // Sits directly in Documents because deleting ".." would resolve to that folder, while "" and
    // "." would resolve to Apps itself.
    ASSERT_TRUE(platform::writeFileAtomically(documents() / "settings-keep", std::string_view("x")).ok());
    // Joining "/etc" to a path with the filesystem library replaces the left side entirely, so an
    // absolute name would escape Apps without any "..".
    for (const char* name : {"", ".", "..", "../Apps", "a/b", "/etc", "x/"}) {
        EXPECT_FALSE(folder.deleteProfile(name, settings.get()).ok()) << name;
        EXPECT_FALSE(folder.renameProfile("Keep", name, settings.get(), center).ok()) << name;
        // The old name is checked as strictly as the new one, since it chooses the folder that
        // would be moved.
        EXPECT_FALSE(folder.renameProfile(name, "New", settings.get(), center).ok()) << name;
        EXPECT_FALSE(folder.folderPath(name).ok()) << name;
    }
    // The length is given explicitly; built from the bare literal, the string would end at the NUL
    // and become the valid name "a".
    EXPECT_FALSE(folder.renameProfile("Keep", std::string("a\0b", 3), settings.get(), center).ok());
    // A hidden name is no new name, but a stray hidden entry listed as a profile can go.
    EXPECT_FALSE(folder.renameProfile("Keep", ".hidden", settings.get(), center).ok());
    ASSERT_TRUE(platform::writeFileAtomically(apps() / ".DS_Store", std::string_view("x")).ok());
    EXPECT_EQ(folder.profileNames(), (std::vector<std::string>{".DS_Store", "Keep"}));
    EXPECT_TRUE(folder.deleteProfile(".DS_Store", settings.get()).ok());
    EXPECT_FALSE(platform::fileExists(apps() / ".DS_Store"));
    // Drops the report of the deletion just made, so the check below concerns the refused rename
    // alone.
    reporter->calls.clear();
    EXPECT_EQ(folder.renameProfile("Keep", "a/b", settings.get(), center).error().code, kProfileErrorUnsafeName);
    EXPECT_TRUE(reporter->calls.empty());
    EXPECT_TRUE(platform::fileExists(apps() / "Keep" / "trackpad.plist"));
    EXPECT_TRUE(platform::fileExists(cache() / "Keep" / "Keys_b" / "done"));
    EXPECT_TRUE(platform::fileExists(documents() / "settings-keep"));
    EXPECT_FALSE(platform::fileExists(apps() / "New"));
}

TEST_F(ProfileFolderTest, RenameMovesTheFolderTellsTheSyncPostsAndProfileFollows) {
    makeProfile("Old", Value::dictionary({{"appname", "App"}}));
    settings->setRecentProfiles({"Old", "Other"});
    settings->setCurrentProfile(std::string("Old"));
    std::vector<Value> posted;
    auto id = center.addObserver({}, kProfileRenamedNotification, {},
                                 [&](const platform::Notification& n) { posted.push_back(n.userInfo); });

    // A leftover cache for "New" without a profile of that name is no conflict; only entries under
    // Apps count. It must go, or the renamed profile would show buttons rendered for another one.
    ASSERT_TRUE(platform::createDirectory(cache() / "New" / "stale").ok());
    ASSERT_TRUE(folder.renameProfile("Old", "New", settings.get(), center).ok());
    EXPECT_FALSE(platform::fileExists(cache() / "New"));
    EXPECT_FALSE(platform::fileExists(apps() / "Old"));
    EXPECT_EQ(folder.trackpadConfig("New").appname, "App");
    EXPECT_FALSE(platform::fileExists(cache() / "Old")) << "the old name's rendered buttons must not outlive it";
    // One move, not a deletion plus a new folder, and nothing is reported for the caches.
    EXPECT_EQ(reporter->calls,
              (std::vector<std::string>{"moved " + (apps() / "Old").string() + " -> " + (apps() / "New").string()}));
    // Read straight after the call, so the notification has to be delivered before renameProfile
    // returns.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], Value::dictionary({{"oldName", "Old"}, {"newName", "New"}}));
    EXPECT_EQ(settings->currentProfile(), "New");
    // The new name takes the old one's place in the order, and "Other" stays although it has no
    // folder.
    EXPECT_EQ(settings->recentProfiles(), (std::vector<std::string>{"New", "Other"}));
    // The observer holds a reference to a local of this test, while the center belongs to the
    // fixture and outlives it.
    center.removeObserverId(id);
}

TEST_F(ProfileFolderTest, RenameOntoAnExistingNameOrAFailedMoveChangesNothing) {
    makeProfile("A", Value::dictionary({{"appname", "a"}}));
    makeProfile("B", Value::dictionary({{"appname", "b"}}));
    settings->setCurrentProfile(std::string("A"));
    int posts = 0;
    auto id = center.addObserver({}, kProfileRenamedNotification, {}, [&](const platform::Notification&) { ++posts; });

    auto conflict = folder.renameProfile("A", "B", settings.get(), center);
    ASSERT_FALSE(conflict.ok());
    EXPECT_EQ(conflict.error().code, kProfileErrorNameConflict);
    EXPECT_EQ(conflict.error().localizedDescription(),
              "There is already a profile with that name. Please pick a different name.");

    // A name the file system cannot hold makes the move itself fail.
    auto failed = folder.renameProfile("A", std::string(300, 'x'), settings.get(), center);
    ASSERT_FALSE(failed.ok());
    // 300 characters pass the name check but exceed the 255 that common file systems allow for one
    // name, so the error comes from the move and has its own code.
    EXPECT_EQ(failed.error().code, kProfileErrorMoveFailed);

    auto missing = folder.renameProfile("Nope", "C", settings.get(), center);
    EXPECT_EQ(missing.error().code, kProfileErrorNoSuchProfile);

    EXPECT_EQ(folder.trackpadConfig("A").appname, "a");
    EXPECT_EQ(folder.trackpadConfig("B").appname, "b");
    // A successful rename discards this cache, so its survival shows that nothing is cleared until
    // the move has worked.
    EXPECT_TRUE(platform::fileExists(cache() / "A" / "Keys_b" / "done"));
    // Deletion reports before it acts, but a rename may report only once the folder has moved;
    // otherwise the failed move would have left an entry here.
    EXPECT_TRUE(reporter->calls.empty());
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(settings->currentProfile(), "A");
    center.removeObserverId(id);
}

}  // namespace
}  // namespace zr
