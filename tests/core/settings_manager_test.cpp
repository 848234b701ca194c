/*
 * Runs SettingsManager against real property-list files in a home folder, with a fake connection
 * and a fake environment that record what the store asks of them. Tests open a store, drive it
 * through setValueForSetting and posted connect or reconnect notifications, then check lookups,
 * the recorded calls and the files after a save. Global values go to settings.plist and are
 * guarded by settingsChanged(); profile, overlay and button swap belong to the connected computer
 * and go to a file named after its host. Connecting to another host saves the old host's settings
 * and loads the new ones, so the order of connects, changes and saves matters throughout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CoreFixture.h"
#include "core/HostSettings.h"
#include "core/SettingsManager.h"

namespace zr {
namespace {

using platform::Value;
using testing::FakeConnection;
using testing::FakeEnvironment;
using testing::fixturePath;

// Stores opened by a test share one notification center, connection and environment, so a store
// still alive also receives notifications meant for a later one.
class SettingsManagerTest : public testing::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // Registered before a test opens a store, so no post can be missed. This observer stays
        // registered for the whole test and therefore counts in center.observerCount().
        center.addObserver({}, kProfileAddedNotification, {}, [this](const platform::Notification&) { ++profileAddedPosts; });
    }
    // A second call reads the same Documents folder again, which is how tests check what survives
    // a restart.
    std::shared_ptr<SettingsManager> open() { return SettingsManager::create(docs(), conn, env, center); }
    void installFixture(const std::string& name, const std::string& as = "settings.plist") {
        std::filesystem::copy_file(fixturePath(name), documents() / as);
    }
    /// Connects the store to `host` the way the application does after a connection.
    void connectTo(SettingsManager& store, const std::string& host) {
        (void)store;
        // The host has to be set before the post: the notification carries no host name, so the
        // connection is where the store can learn it.
        conn->host = host;
        center.postNotificationName(kConnectCompletedNotification);
    }
    // Leaves conn->host as it is, so a test that has not connected before must set the host
    // itself.
    void reconnect() { center.postNotificationName(kReconnectCompletedNotification); }

    platform::NotificationCenter center;
    int profileAddedPosts = 0;

    // The fakes append to vectors, so expectations compare the whole history since the start of
    // the test, not just the latest call.
    std::shared_ptr<FakeConnection> conn = std::make_shared<FakeConnection>();
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
};

// What a lookup answers: with no file the defaults are in force; with a file
// the device wrote, its values, else the fallback, else nil.
TEST_F(SettingsManagerTest, LookupsWithoutFileAndWithDeviceFiles) {
    // Value() in a column means that the lookup must answer null. PinKeyboard shows the difference
    // between the two columns: true from the defaults without a file, false from the fallback when
    // a file exists but lacks the key.
    struct Row {
        const char* key;
        Value noFile;
        Value deviceFile;
    };
    const std::vector<Row> rows = {
        {"PinKeyboard", true, false},             // default YES, fallback NO
        {"TrackingSpeed", 2.5, Value()},          // default, no fallback
        {"ScrollingSpeed", 5.0, 4.5},             // the file's value
        {"ShowScrollButton", true, true},         // fallback
        {"FourUp", "[WIN+d]", "[WIN+d]"},
        {"FourDownMac", "[F9]", "[F9]"},
        {"WinLaunch", "WIN", Value()},
        {"PointerUpdateInterval", 200.0, 100.0},
        {"SwapMouse23", false, false},
        {"ConnectCount", 0, 12},
        {"ReviewStatus", "", "never"},
        {"AutoConnectDelay", 0.0, 0.0},
        {"KeyboardPortraitIndex", Value(), Value()},
        {"ThreeTapMac", Value(), Value()},
        {"Profile", Value(), Value()},
        {"overlayIndex", Value(), Value()},
    };
    // Opening a store must neither mark a change nor write the defaults to disk. This store keeps
    // answering for the noFile column while the device stores are opened elsewhere.
    auto fresh = open();
    EXPECT_FALSE(fresh->settingsChanged());
    EXPECT_FALSE(platform::fileExists(documents() / "settings.plist"));
    // Both files must give the same answers, row by row.
    for (const char* fixture : {"settings-device.plist", "settings-device-binary.plist"}) {
        // A home of its own keeps the device file out of the folder that the store without a file
        // uses.
        testing::TempDir other;
        ASSERT_TRUE(platform::AppHome(other.path()).create().ok());
        std::filesystem::copy_file(fixturePath(fixture), other.path() / "Documents" / "settings.plist");
        auto device = SettingsManager::create((other.path() / "Documents").string(), conn, env, center);
        for (const Row& row : rows) {
            EXPECT_EQ(fresh->getValueForSetting(row.key), row.noFile) << "no file: " << row.key;
            EXPECT_EQ(device->getValueForSetting(row.key), row.deviceFile) << fixture << ": " << row.key;
        }
        // The date and the stored address in the phone's socket-address layout
        // (length, family, port 5900, 192.168.1.20) come through unchanged.
        EXPECT_EQ(device->getValueForSetting("TerminateTime").asDate(),
                  platform::Date::fromUnix(1796073245));  // 2026-11-30T21:14:05Z
        // The first byte, 0x10, is 16, the size of the whole structure. The port is stored high
        // byte first: 0x17 0x0c is 23 * 256 + 12 = 5900.
        const platform::Data address = {0x10, 0x02, 0x17, 0x0c, 0xc0, 0xa8, 0x01, 0x14, 0, 0, 0, 0, 0, 0, 0, 0};
        const Value last = device->getValueForSetting("LastConnection");
        // Stops the test here if the type is wrong, because the next check dereferences asData().
        ASSERT_TRUE(last["address"].isData()) << fixture;
        EXPECT_EQ(*last["address"].asData(), address);
        EXPECT_EQ(last["hostname"], Value("imac.local"));
    }
}

TEST_F(SettingsManagerTest, DeviceFileRoundTripKeepsDateAndData) {
    installFixture("settings-device.plist");
    // Read before the store opens, so the comparison starts from the file as installed.
    const Value before = readPlist(documents() / "settings.plist");
    auto store = open();
    store->setValueForSetting(true, "PinKeyboard");
    ASSERT_TRUE(store->saveSettings().ok());
    const Value after = readPlist(documents() / "settings.plist");
    // The expected tree differs from the installed one in a single key. Comparing whole trees also
    // catches a save that drops or converts entries the store has no use for.
    auto expected = before.deepMutableCopy();
    expected.asMutableDictionary()->setObjectForKey(true, "PinKeyboard");
    EXPECT_EQ(after, expected);
    // Equality alone would still hold if both readings had lost the types, so the types are
    // checked as well.
    EXPECT_TRUE(after["TerminateTime"].isDate());
    EXPECT_TRUE(after["LastConnection"]["address"].isData());
}

// The settings that act at once are applied when the store starts and when they change.
TEST_F(SettingsManagerTest, AppliesSettingsAtStartAndOnChange) {
    installFixture("settings-device.plist");  // StayAwake, SendUnicode on; 100 pointer messages a second
    // The content is no picture. The test looks at the path handed to the environment, so it is
    // enough that a file with this name exists.
    std::filesystem::copy_file(fixturePath("settings-device.plist"), documents() / "background.png");
    auto store = open();
    // One entry in each list: starting the store applies a setting once, not once per lookup or
    // twice during loading.
    EXPECT_EQ(env->idleTimerDisabled, std::vector<bool>{true});
    EXPECT_EQ(env->proximity, std::vector<bool>{false});
    EXPECT_EQ(conn->sendUnicode, std::vector<bool>{true});
    ASSERT_EQ(conn->pointerIntervals.size(), 1u);
    // The setting is a rate and the connection takes an interval: 1 / 100 messages a second gives
    // 0.01 seconds.
    EXPECT_DOUBLE_EQ(conn->pointerIntervals[0], 0.01);
    ASSERT_EQ(env->imagesLoaded.size(), 1u);
    EXPECT_EQ(env->imagesLoaded[0], std::make_pair((documents() / "background.png").string(), 2.0));

    store->setValueForSetting(false, "StayAwake");
    store->setValueForSetting(true, "ProximitySensor");
    store->setValueForSetting(false, "SendUnicode");
    // 1 / 50 gives 0.02 seconds, which is appended after the 0.01 from the start.
    store->setValueForSetting(50.0, "PointerUpdateInterval");
    EXPECT_EQ(env->idleTimerDisabled, (std::vector<bool>{true, false}));
    EXPECT_EQ(env->proximity, (std::vector<bool>{false, true}));
    EXPECT_EQ(conn->sendUnicode, (std::vector<bool>{true, false}));
    EXPECT_EQ(conn->pointerIntervals, (std::vector<double>{0.01, 0.02}));

    // A rate of zero or below would give an endless or negative interval: not applied.
    for (const Value& bad : {Value(0.0), Value(-5.0), Value("fast")}) {
        store->setValueForSetting(bad, "PointerUpdateInterval");
        // The two intervals are the ones from the start and from the rate of 50. Text in place of
        // a number must add none either.
        EXPECT_EQ(conn->pointerIntervals.size(), 2u) << bad.description();
    }
}

TEST_F(SettingsManagerTest, ChangedFlagFollowsRealChanges) {
    auto store = open();
    store->setValueForSetting(2.5, "TrackingSpeed");  // the value it has
    EXPECT_FALSE(store->settingsChanged());
    store->setValueForSetting(Value(), "KeyboardPortraitIndex");  // absent, stays absent
    EXPECT_FALSE(store->settingsChanged());
    // Setting null removes the entry. TrackingSpeed has no fallback, so the lookup then answers
    // null instead of the default 2.5.
    store->setValueForSetting(Value(), "TrackingSpeed");
    EXPECT_TRUE(store->settingsChanged());
    EXPECT_TRUE(store->getValueForSetting("TrackingSpeed").isNull());

    ASSERT_TRUE(store->saveSettings().ok());
    EXPECT_FALSE(store->settingsChanged());
    // The mask keeps just the permission bits for owner, group and others. The file must be
    // readable and writable by its owner and by nobody else.
    EXPECT_EQ(std::filesystem::status(documents() / "settings.plist").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const Value saved = readPlist(documents() / "settings.plist");
    // The save writes the defaults still in force along with the changes, so the removed key is
    // absent while the untouched PinKeyboard is present.
    EXPECT_FALSE(saved.asDictionary()->contains("TrackingSpeed"));
    EXPECT_EQ(saved["PinKeyboard"], Value(true));

    // A reopened store reads what was saved.
    EXPECT_TRUE(open()->getValueForSetting("TrackingSpeed").isNull());
}

TEST_F(SettingsManagerTest, FailedWriteKeepsChangesMarked) {
    auto store = open();
    store->setValueForSetting(true, "DragLock");
    // A folder where the file should be makes the write fail.
    std::filesystem::create_directory(documents() / "settings.plist");
    // If a failed save cleared the flag, the next save would see nothing to do and the change to
    // DragLock would be lost.
    EXPECT_FALSE(store->saveSettings().ok());
    EXPECT_TRUE(store->settingsChanged());
    // This throws if the folder is not empty, so it also shows that the failed write left nothing
    // inside.
    std::filesystem::remove(documents() / "settings.plist");
    EXPECT_TRUE(store->saveSettings().ok());
    EXPECT_FALSE(store->settingsChanged());
    EXPECT_EQ(readPlist(documents() / "settings.plist")["DragLock"], Value(true));
}

// An unreadable file is no first start: the store answers the fallbacks, not the defaults.
TEST_F(SettingsManagerTest, CorruptFileIsKeptAsideAndFallbacksApply) {
    // Three ways to be unusable: text cut off in the middle of a key, an empty file, and a
    // complete property list whose root is an array instead of a dictionary.
    for (const std::string content : {"<?xml version=\"1.0\"?><plist><dict><key>Pin", "",
                                      "<plist version=\"1.0\"><array><true/></array></plist>"}) {
        // A new home for each content, because a round leaves both a settings file and a backup
        // behind.
        testing::TempDir home;
        ASSERT_TRUE(platform::AppHome(home.path()).create().ok());
        const auto docsDir = home.path() / "Documents";
        ASSERT_TRUE(platform::writeFileAtomically(docsDir / "settings.plist", content).ok());
        auto store = SettingsManager::create(docsDir.string(), conn, env, center);
        EXPECT_EQ(store->getValueForSetting("PinKeyboard"), Value(false)) << content;     // fallback, not default
        EXPECT_EQ(store->getValueForSetting("ShowScrollButton"), Value(true)) << content;
        EXPECT_EQ(store->getValueForSetting("TrackingSpeed"), Value()) << content;         // no fallback
        EXPECT_EQ(store->getValueForSetting("FourUpMac"), Value("[F11]")) << content;
        // Falling back must not count as a change, or the next save would write a file the user
        // never asked for.
        EXPECT_FALSE(store->settingsChanged()) << content;
        auto backup = platform::readFile(docsDir / "settings.plist.corrupt");
        ASSERT_TRUE(backup.ok()) << content;
        // The backup must hold the original bytes, including the case of an empty file.
        EXPECT_EQ(platform::stringFromData(*backup), content);
        // The next save writes a good file and leaves the backup alone.
        store->setValueForSetting(true, "DragLock");
        ASSERT_TRUE(store->saveSettings().ok());
        EXPECT_TRUE(platform::fileExists(docsDir / "settings.plist.corrupt"));
        EXPECT_EQ(readPlist(docsDir / "settings.plist")["DragLock"], Value(true));
    }
}

TEST_F(SettingsManagerTest, CorruptHostFileIsKeptAside) {
    const auto path = documents() / "imac.local-settings.plist";
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("<plist><dict><key>favorites")).ok());
    auto store = open();
    // Chosen before any computer is connected. Loading the host must clear it even though the
    // host's file cannot be read.
    store->setValueForSetting("Keynote", "Profile");
    connectTo(*store, "imac.local");
    EXPECT_EQ(store->currentProfile(), std::nullopt);
    EXPECT_TRUE(store->recentProfiles().empty());
    EXPECT_TRUE(platform::fileExists(documents() / "imac.local-settings.plist.corrupt"));
    // Nothing was changed since the load, yet the save must put a readable dictionary back under
    // the original name.
    ASSERT_TRUE(store->saveHostSettings().ok());
    EXPECT_TRUE(readPlist(path).isDictionary());
}

// Per-computer settings: the button swap of computer A stays in A's file.
TEST_F(SettingsManagerTest, SwapMouse23StaysWithItsComputer) {
    auto store = open();
    connectTo(*store, "a.local");
    store->setValueForSetting(true, "SwapMouse23");
    // The swap reaches the connection at once, but it is stored with the computer, so the flag for
    // global changes stays clear.
    EXPECT_EQ(conn->swapMouse23, std::vector<bool>{true});
    EXPECT_FALSE(store->settingsChanged());
    EXPECT_EQ(store->getValueForSetting("SwapMouse23"), Value(true));

    connectTo(*store, "b.local");  // saves A, loads B (no file)
    // With no file for b.local the lookup answers the fallback. The true set for a.local must not
    // carry over.
    EXPECT_EQ(store->getValueForSetting("SwapMouse23"), Value(false));
    EXPECT_EQ(readPlist(documents() / "a.local-settings.plist")["settings"]["SwapMouse23"], Value(true));
    // One call covers both kinds of settings: b.local's file is written, while settings.plist is
    // not created because no global value has changed.
    ASSERT_TRUE(store->saveSettings().ok());
    EXPECT_FALSE(platform::fileExists(documents() / "settings.plist"));
    EXPECT_TRUE(readPlist(documents() / "b.local-settings.plist")["settings"].asDictionary()->empty());

    connectTo(*store, "a.local");
    EXPECT_EQ(store->getValueForSetting("SwapMouse23"), Value(true));
    // Connecting to b.local added no entry. The first true came from the change, the second from
    // loading a.local's file again.
    EXPECT_EQ(conn->swapMouse23, (std::vector<bool>{true, true}));
    // Null removes the computer's own value, and the lookup returns to the fallback false.
    store->setValueForSetting(Value(), "SwapMouse23");
    EXPECT_EQ(store->getValueForSetting("SwapMouse23"), Value(false));
}

TEST_F(SettingsManagerTest, LoadsDeviceWrittenHostFile) {
    // The second argument is needed: without it the file would be installed as settings.plist, and
    // the host's settings would not be found.
    installFixture("imac.local-settings.plist", "imac.local-settings.plist");
    // Set before the store opens and connects, since the environment is consulted while the host's
    // settings are being applied.
    env->multitasking = false;
    auto store = open();
    connectTo(*store, "imac.local");
    EXPECT_EQ(store->hostName(), "imac.local");
    EXPECT_EQ(store->recentProfiles(), (std::vector<std::string>{"Keynote", "iTunes"}));
    EXPECT_EQ(store->currentProfile(), "Keynote");
    EXPECT_EQ(store->overlayIndex(), Value(2));
    EXPECT_EQ(conn->swapMouse23, std::vector<bool>{true});
    ASSERT_EQ(env->pushes.size(), 1u);
    EXPECT_EQ(env->pushes[0], std::make_pair(PadScreen::Boxee, true));  // animated without multitasking
    EXPECT_EQ(profileAddedPosts, 1);
    EXPECT_EQ(env->popsToRoot, 1);
    // The profile is sent after the load, so the connection gets the name stored in the file
    // rather than an empty one.
    EXPECT_EQ(conn->profilesSent, std::vector<std::string>{"Keynote"});  // ConnectLaunch
}

TEST_F(SettingsManagerTest, HostFileWrittenOnlyWhenChanged) {
    installFixture("imac.local-settings.plist", "imac.local-settings.plist");
    const auto path = documents() / "imac.local-settings.plist";
    auto store = open();
    // The open pad is part of what gets saved. The fixture was written with this pad open, so any
    // other value would make the content differ and the file would be rewritten.
    env->openPad = PadScreen::Boxee;
    connectTo(*store, "imac.local");
    // A date far in the past makes a rewrite visible, because writing the file would set the
    // current time.
    const platform::Date old = platform::Date::fromUnix(1000000000);
    ASSERT_TRUE(platform::setModificationDate(path, old).ok());
    ASSERT_TRUE(store->saveHostSettings().ok());
    EXPECT_EQ(platform::fileInfo(path)->modificationDate, old);  // same content, file untouched

    env->openPad = PadScreen::Gesture;
    // Two differences at once: the pad now open is saved under "gesture", and the new profile
    // becomes "latest" and goes to the end of the favorites.
    store->setValueForSetting("Safari", "Profile");
    ASSERT_TRUE(store->saveSettings().ok());
    const Value saved = readPlist(path);
    EXPECT_EQ(saved["gesture"], Value("yes"));
    EXPECT_EQ(saved["latest"], Value("Safari"));
    // The fixture's overlay index 2 belonged to Keynote. Keeping it would apply Keynote's overlay
    // to Safari.
    EXPECT_FALSE(saved.asDictionary()->contains("overlay"));  // a new profile starts without overlay
    EXPECT_EQ(saved["favorites"], Value::array({"Keynote", "iTunes", "Safari"}));
}

TEST_F(SettingsManagerTest, ProfileFavoritesAndOverlay) {
    auto store = open();
    // Without a computer the profile is held as the current one, but there is no favorites list to
    // add it to.
    store->setValueForSetting("Keynote", "Profile");
    EXPECT_TRUE(store->recentProfiles().empty());  // no computer yet
    EXPECT_EQ(store->getValueForSetting("Profile"), Value("Keynote"));

    connectTo(*store, "imac.local");  // no file: profile forgotten
    EXPECT_TRUE(store->getValueForSetting("Profile").isNull());
    store->setValueForSetting("Keynote", "Profile");
    store->setValueForSetting(3, "overlayIndex");
    store->setValueForSetting("Keynote", "Profile");  // the active profile again: overlay kept
    EXPECT_EQ(store->getValueForSetting("overlayIndex"), Value(3));
    // An empty name must not become a favorite. After Keynote twice, this one and Safari, the list
    // holds two names.
    store->setValueForSetting("", "Profile");
    store->setValueForSetting("Safari", "Profile");
    EXPECT_TRUE(store->getValueForSetting("overlayIndex").isNull());
    EXPECT_EQ(store->recentProfiles(), (std::vector<std::string>{"Keynote", "Safari"}));
    store->setValueForSetting(Value(), "Profile");
    EXPECT_TRUE(store->currentProfile() == std::nullopt);
    EXPECT_FALSE(store->settingsChanged());  // none of these are global settings
}

TEST_F(SettingsManagerTest, ConnectAndReconnect) {
    auto store = open();
    // Loading imac.local, which has no file, forgets this choice. That is why the first entry in
    // profilesSent below is empty.
    store->setValueForSetting("Keynote", "Profile");
    connectTo(*store, "imac.local");
    EXPECT_EQ(profileAddedPosts, 1);
    // Set again after the load, so that the next connect has a name to launch. Neither this nor
    // the second connect posts another added notification.
    store->setValueForSetting("Keynote", "Profile");
    // The same computer again: nothing reloaded, only the profile launched.
    connectTo(*store, "imac.local");
    EXPECT_EQ(profileAddedPosts, 1);
    EXPECT_EQ(store->recentProfiles(), std::vector<std::string>{"Keynote"});
    reconnect();
    // In order: the first connect with no profile, the second connect to the same host, and the
    // reconnect.
    EXPECT_EQ(conn->profilesSent, (std::vector<std::string>{"", "Keynote", "Keynote"}));

    // With launching turned off, neither a reconnect nor a connect sends a profile, so the count
    // stays at three.
    store->setValueForSetting(false, "ConnectLaunch");
    reconnect();
    connectTo(*store, "imac.local");
    EXPECT_EQ(conn->profilesSent.size(), 3u);

    // This has to be the last reference. If the center kept the store alive, its observers would
    // remain. The one left is the fixture's own from SetUp.
    store.reset();  // stops observing
    EXPECT_EQ(center.observerCount(), 1u);
}

// A connection restored after a fresh start is reported only as a reconnect:
// the computer's settings are loaded then, so its favourites are in force and
// later changes are saved.
TEST_F(SettingsManagerTest, ReconnectAfterFreshStartLoadsHostSettings) {
    installFixture("imac.local-settings.plist", "imac.local-settings.plist");
    auto store = open();
    // Set directly instead of through connectTo, so that no connect notification is posted and the
    // reconnect is the first event the store sees.
    conn->host = "imac.local";
    reconnect();
    EXPECT_EQ(store->hostName(), "imac.local");
    EXPECT_EQ(store->currentProfile(), "Keynote");
    EXPECT_EQ(conn->profilesSent, std::vector<std::string>{"Keynote"});
}

TEST_F(SettingsManagerTest, DeleteSettingsForHost) {
    auto store = open();
    // Leaves a file for a computer that is no longer the connected one by the time of the
    // deletion.
    connectTo(*store, "b.local");
    ASSERT_TRUE(store->saveHostSettings().ok());
    connectTo(*store, "a.local");
    store->setValueForSetting("Keynote", "Profile");
    store->setValueForSetting(true, "SwapMouse23");
    ASSERT_TRUE(store->saveHostSettings().ok());
    // The connects above may already have popped, so later checks count from here.
    const int pops = env->popsToRoot;

    store->deleteSettingsForHost("b.local");  // another computer: only its file goes
    EXPECT_FALSE(platform::fileExists(documents() / "b.local-settings.plist"));
    EXPECT_EQ(store->hostName(), "a.local");
    EXPECT_EQ(env->popsToRoot, pops);

    // No host means nothing to delete. This call and the next together add a single pop, the one
    // for a.local.
    store->deleteSettingsForHost(std::nullopt);
    // Deleting the connected computer's settings also clears them in memory. Otherwise the next
    // save would bring the deleted file back.
    store->deleteSettingsForHost("a.local");
    EXPECT_FALSE(platform::fileExists(documents() / "a.local-settings.plist"));
    EXPECT_EQ(store->hostName(), std::nullopt);
    EXPECT_EQ(store->currentProfile(), std::nullopt);
    EXPECT_TRUE(store->recentProfiles().empty());
    EXPECT_EQ(store->getValueForSetting("SwapMouse23"), Value(false));
    EXPECT_EQ(env->popsToRoot, pops + 1);
}

TEST_F(SettingsManagerTest, LastProfileRestoredWithoutMultitasking) {
    auto seed = open();
    seed->setValueForSetting("Keynote", "lastProfile");
    seed->setValueForSetting(1, "lastOverlay");
    ASSERT_TRUE(seed->saveSettings().ok());
    // With multitasking on, the stored profile is not restored, although the file holds it.
    EXPECT_EQ(open()->currentProfile(), std::nullopt);
    // Must come before open(), because the profile is restored while the store is being created.
    env->multitasking = false;
    auto store = open();
    EXPECT_EQ(store->currentProfile(), "Keynote");
    EXPECT_EQ(store->overlayIndex(), Value(1));
}

// Host names come from the user and from discovered services: whatever the
// name, the file is one plain file in Documents.
TEST_F(SettingsManagerTest, HostFileNamesStayInDocuments) {
    struct Row {
        std::string host;
        std::string file;  // empty: refused
    };
    // Slashes become colons, so "../../etc/passwd" turns into one file name, and the suffix makes
    // ".." an ordinary name. The last host is built with an explicit length of 3, since the
    // literal would otherwise end at its zero byte.
    const std::vector<Row> rows = {
        {"imac.local", "imac.local-settings.plist"},
        {"Anna's MacBook", "Anna's MacBook-settings.plist"},
        {"fe80::1", "fe80::1-settings.plist"},
        {"../../etc/passwd", "..:..:etc:passwd-settings.plist"},
        {"/tmp/x", ":tmp:x-settings.plist"},
        {"..", "..-settings.plist"},
        {"", "-settings.plist"},
        {std::string("a\0b", 3), ""},
    };
    for (const Row& row : rows) {
        auto name = HostSettings::fileNameForHost(row.host);
        if (row.file.empty()) {
            EXPECT_FALSE(name.ok()) << row.host;
        } else {
            ASSERT_TRUE(name.ok()) << row.host;
            EXPECT_EQ(*name, row.file);
        }
    }

    auto store = open();
    // Runs the same names through the store. The result of the save is ignored because it has to
    // fail for the refused name; the file list below shows the outcome.
    for (const Row& row : rows) {
        connectTo(*store, row.host);
        store->setValueForSetting("Keynote", "Profile");
        (void)store->saveHostSettings();
    }
    std::vector<std::string> expected;
    for (const Row& row : rows)
        if (!row.file.empty()) expected.push_back("Documents/" + row.file);
    // Sorted to match the order of allFiles(). The list has no settings.plist, since choosing a
    // profile changes no global setting.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(allFiles(), expected);
    // Deletion must map a host to the same file name as saving does, or files would be left over.
    // The refused name must pass without harm.
    for (const Row& row : rows) store->deleteSettingsForHost(row.host);
    EXPECT_TRUE(allFiles().empty());
}

// Reads from the incoming-call thread while the main thread changes settings.
TEST_F(SettingsManagerTest, ConcurrentReadsWhileWriting) {
    auto store = open();
    connectTo(*store, "imac.local");
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            // The values read are ignored, since they depend on timing. The three keys cover a
            // global setting, the profile and a per-computer setting, which the main thread
            // changes in the same way.
            while (!done) {
                (void)store->getValueForSetting("AutoPause");
                (void)store->getValueForSetting("Profile");
                (void)store->getValueForSetting("SwapMouse23");
            }
        });
    for (int i = 0; i < 2000; ++i) {
        store->setValueForSetting(i % 2 == 0, "AutoPause");
        store->setValueForSetting("P" + std::to_string(i % 7), "Profile");
        store->setValueForSetting(i % 3 == 0, "SwapMouse23");
    }
    // Has to be set before the joins, or the readers would never leave their loops.
    done = true;
    for (auto& t : readers) t.join();
    // i % 7 gives P0 to P6, so 2000 changes must leave seven favorites and no duplicates.
    EXPECT_EQ(store->recentProfiles().size(), 7u);
}

}  // namespace
}  // namespace zr
