/*
 * Exercises the helpers that the snippets code rests on: UUID strings, the log switch, typed
 * dictionary access, deep copies and the bubble sound. Log lines and played sounds are observed
 * through recorders supplied by the fixture, so nothing has to be heard or read from a console.
 * The log and sound tests also follow state that outlives one object, namely a stored preference
 * and a file on disk.
 */
#include <gtest/gtest.h>

#include <regex>

#include "SnippetsTestSupport.h"
#include "platform/NotificationCenter.h"
#include "snippets/QXDictionaryExtensions.h"
#include "snippets/SnippetUUID.h"

using namespace zr;
using namespace zr::snippets_testing;

namespace {

class SupportTest : public SnippetsTest {};

TEST_F(SupportTest, UUIDsAreFreshUpperCaseStandardForm) {
    std::string a = SnippetUUID::createUUIDString(), b = SnippetUUID::createUUIDString();
    EXPECT_NE(a, b);
    // The 4 that opens the third block is the version of a random UUID, and 8, 9, A or B at the
    // start of the fourth is its variant. Lower-case digits fail the match.
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    // The text is taken as it stands: "X" is not in UUID form, yet it makes an equal value.
    EXPECT_EQ(SnippetUUID::uuidWithString("X"), SnippetUUID("X"));
    EXPECT_TRUE(SnippetUUID().uuidString().empty());
}

TEST_F(SupportTest, LogIsOffByDefaultAndDoublesPercentSigns) {
    QXLog("quiet");
    EXPECT_TRUE(logLines.empty());
    QXLogging::logger()->setLoggingEnabled(true);
    QXLog("50% done");
    ASSERT_EQ(logLines.size(), 1u);
    // A doubled percent sign comes out as a single one when the line passes through a printf-style
    // format.
    EXPECT_EQ(logLines[0], "50%% done");
    // The switch is kept in the preferences and read again on the next start.
    QXLogging::resetForTesting();
    EXPECT_TRUE(QXLogEnabled());
    // The chatty level has a switch of its own, which turning on ordinary logging leaves off.
    EXPECT_FALSE(QXLogEnabledChatty());
}

TEST_F(SupportTest, DictionaryHelpers) {
    auto dict = platform::Value::dictionary({{"n", 70000}, {"b", "YES"}, {"inner", platform::Value::dictionary({{"k", 1}})}});
    // 70000 does not fit 16 bits and wraps to 70000 - 65536 = 4464 instead of being clamped to
    // 65535.
    EXPECT_EQ(unsignedShortForKey(dict, "n"), static_cast<std::uint16_t>(70000));
    EXPECT_EQ(integerForKey(dict, "missing"), 0);
    // The string "YES" is read as true, so a flag need not be stored as a boolean.
    EXPECT_TRUE(boolForKey(dict, "b"));

    auto copy = QXNSDictionaryDeeplyMutableCopy(dict);
    copy["inner"].asMutableDictionary()->setObjectForKey(2, "k");
    EXPECT_EQ(dict["inner"]["k"].intValue(), 1) << "the copy is independent at every level";
    EXPECT_TRUE(QXNSDictionaryDeeplyMutableCopy(platform::Value::array()).isNull());

    // This is a reference into copy, so the removals below act on the copy and the counts are the
    // copy's.
    auto& mutableCopy = *copy.asMutableDictionary();
    std::size_t before = mutableCopy.count();
    tryToRemoveObjectForKey(mutableCopy, "absent");
    EXPECT_EQ(mutableCopy.count(), before);
    tryToRemoveObjectForKey(mutableCopy, "n");
    EXPECT_EQ(mutableCopy.count(), before - 1);

    std::string junk = "not a property list";
    EXPECT_TRUE(QXDeeplyMutableDictionaryWithData(
                    std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()))
                    .isNull());
    EXPECT_TRUE(QXDeeplyMutableDictionaryWithContentsOfFile(home / "missing.plist").isNull());
}

TEST_F(SupportTest, TheSoundIsOurOwnAiffWrittenPrivatelyAndRemovedAtTermination) {
    EXPECT_EQ(kBubbleSoundAIFFSize, 89518u);
    std::vector<std::uint8_t> bytes(kBubbleSoundAIFF, kBubbleSoundAIFF + kBubbleSoundAIFFSize);
    auto pcm = ui::AlsaSystemSoundService::readAiff(bytes);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->channels, 2u);
    EXPECT_EQ(pcm->rate, 44100u);
    // 22366 frames of 2 channels make 44732 samples. At two bytes a sample that is 89464 bytes,
    // which leaves 54 of the 89518 for the AIFF headers.
    EXPECT_EQ(pcm->samples.size(), 22366u * 2);
    EXPECT_NE(*std::max_element(pcm->samples.begin(), pcm->samples.end()), 0) << "not silence";

    auto soundObject = QXBubbleSound::bubbleSound();
    ASSERT_TRUE(soundObject->isRegistered());
    auto path = soundObject->bubbleSoundURL();
    EXPECT_EQ(sound->fileOf(soundObject->bubbleSoundID()), path);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the name
    // starts with this prefix.
    EXPECT_EQ(path.filename().string().rfind("com.quillex.app.", 0), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 89518u);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none)
        << "made by mkstemp: private to the user";
    soundObject->bloop();
    EXPECT_EQ(sound->played(), std::vector<ui::SystemSoundID>{soundObject->bubbleSoundID()});

    // path is a copy, so it stays usable for the check below after the test has given up its
    // reference to the sound object.
    soundObject.reset();
    platform::NotificationCenter::defaultCenter().postNotificationName("UIApplicationWillTerminateNotification");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(sound->registeredCount(), 0u);
}

}  // namespace
