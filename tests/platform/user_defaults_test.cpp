/*
 * Exercises the layers of UserDefaults: registered fallbacks, values set over them in memory, and
 * the property list that synchronize writes. Each test works in its own temporary folder, giving
 * either a home plus a domain name or a plain file path. What was saved is then read back through
 * a second object or straight from the file, so a value that lived only in memory would show up as
 * missing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TempDir.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

using namespace zr::platform;
using zr::testing::TempDir;

TEST(UserDefaults, RegisteredValuesAreFallbacksAndAreNotSaved) {
    TempDir tmp;
    AppHome home(tmp / "home");
    UserDefaults d(home, "ZorvoRemote");
    // Registered values form a layer below the set ones: a lookup reaches them only when the key
    // has no value of its own.
    d.registerDefaults(Value::dictionary({{"sensitivity", 1.5}, {"isMac", true}, {"name", "x"}}));
    EXPECT_EQ(d.doubleForKey("sensitivity"), 1.5);
    EXPECT_TRUE(d.boolForKey("isMac"));

    d.setObjectForKey(false, "isMac");
    d.setObjectForKey("5900", "port");
    EXPECT_FALSE(d.boolForKey("isMac"));
    // The stored object stays the string "5900"; the integer getter converts it on reading.
    EXPECT_EQ(d.integerForKey("port"), 5900);
    EXPECT_EQ(d.stringForKey("port"), "5900");
    EXPECT_EQ(d.stringForKey("sensitivity"), std::nullopt);  // a number is not a string
    EXPECT_TRUE(d.objectForKey("missing").isNull());

    d.removeObjectForKey("isMac");
    EXPECT_TRUE(d.boolForKey("isMac")) << "back to the registered value";
    d.setObjectForKey("tmp", "name");
    d.setObjectForKey(Value(), "name");  // null removes
    EXPECT_EQ(d.stringForKey("name"), "x");

    ASSERT_TRUE(d.synchronize());
    const auto file = home.preferences() / "ZorvoRemote.plist";
    EXPECT_EQ(d.filePath(), file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Owner read and write only, since the file can hold credentials such as the token saved
    // further down.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto saved = readPropertyListFile(file);
    ASSERT_TRUE(saved);
    // Only "port" is left: "sensitivity" was merely registered, and the values set for "isMac" and
    // "name" were removed again.
    EXPECT_EQ(*saved, Value::dictionary({{"port", "5900"}}));

    // Another object on the same domain reads what was saved, and sees later
    // saved changes at its next synchronize.
    UserDefaults other(home, "ZorvoRemote");
    EXPECT_EQ(other.integerForKey("port"), 5900);
    d.setObjectForKey(Value::dictionary({{"kOAuthCredentialAccessToken", "tok"}}), "kCloudSavedCredentialsKey");
    // The order matters: d has to write the file before the other object's synchronize can pick
    // the change up.
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(other.synchronize());
    EXPECT_EQ(other.objectForKey("kCloudSavedCredentialsKey")["kOAuthCredentialAccessToken"].stringValue(), "tok");
}

TEST(UserDefaults, ValuesAreCopiedInAndOut) {
    TempDir tmp;
    UserDefaults d(tmp / "prefs.plist");
    Value list = Value::array({1, 2});
    d.setObjectForKey(list, "list");
    // Changes the caller's array after it was stored; a shared array would now count 3. The second
    // half does the same to an array handed out by the getter.
    std::dynamic_pointer_cast<VectorArray>(list.asMutableArray())->items().emplace_back(3);
    EXPECT_EQ(d.objectForKey("list").count(), 2u);
    std::dynamic_pointer_cast<VectorArray>(d.objectForKey("list").asMutableArray())->items().emplace_back(4);
    EXPECT_EQ(d.objectForKey("list").count(), 2u);

    // Not a property list: refused, reported, nothing pending.
    auto withNull = std::make_shared<VectorArray>();
    withNull->addObject(Value());
    d.setObjectForKey(withNull, "bad");
    EXPECT_TRUE(d.objectForKey("bad").isNull());
    ASSERT_TRUE(d.lastError());
    EXPECT_EQ(d.lastError()->code, kPropertyListWriteInvalidError);
    // Succeeds because the refused value never became a pending change.
    EXPECT_TRUE(d.synchronize());
}

TEST(UserDefaults, DamagedFileIsKeptAsideAndUnsafeDomainsWriteNothing) {
    TempDir tmp;
    const auto file = tmp / "prefs.plist";
    // Cut off after the first key, so it cannot be parsed as a property list.
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("<plist><dict><key>a</key>")));
    {
        UserDefaults d(file);
        ASSERT_TRUE(d.lastError());
        EXPECT_EQ(d.lastError()->code, kPropertyListReadCorruptError);
        d.setObjectForKey(1, "a");
        ASSERT_TRUE(d.synchronize());
    }
    // The unreadable bytes survive under a second name, while the original path now holds the new
    // dictionary.
    EXPECT_EQ(stringFromData(*readFile(tmp / "prefs.plist.damaged")), "<plist><dict><key>a</key>");
    EXPECT_EQ(*readPropertyListFile(file), Value::dictionary({{"a", 1}}));

    AppHome home(tmp / "home");
    // Each name would leave the preferences folder or give no usable file name, so saving must
    // fail while memory keeps working.
    for (const char* domain : {"../escape", "a/b", "", ".."}) {
        UserDefaults d(home, domain);
        d.setObjectForKey(1, "k");
        EXPECT_EQ(d.integerForKey("k"), 1) << domain;  // still works in memory
        EXPECT_FALSE(d.synchronize()) << domain;
        ASSERT_TRUE(d.lastError()) << domain;
    }
    EXPECT_FALSE(fileExists(tmp / "escape.plist"));
    EXPECT_FALSE(fileExists(home.root()));
}

TEST(UserDefaults, StandardDefaultsFollowTheCurrentHome) {
    TempDir tmp;
    // The home is set before the reset, so that the shared object created next takes its path from
    // it.
    AppHome::setCurrent(AppHome(tmp / "home"));
    UserDefaults::resetStandardUserDefaults();
    auto d = UserDefaults::standardUserDefaults();
    EXPECT_EQ(d, UserDefaults::standardUserDefaults());
    d->setObjectForKey("v", "k");
    UserDefaults::resetStandardUserDefaults();  // saves
    EXPECT_TRUE(fileExists(tmp / "home/Library/Preferences/ZorvoRemote.plist"));
    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey("k"), "v");
    UserDefaults::resetStandardUserDefaults();
}
