// The cloud screens' rules as tables: the folder field, the first sync after a sign-in, the
// status strip's texts and the messages of a refused sign-in or account creation.
#include <gtest/gtest.h>

#include "cloud/CloudRequest.h"
#include "cloud/PlainJson.h"
#include "platform/URLConnection.h"
#include "screens/CloudScreenRules.h"

namespace zr::testing {
namespace {

using platform::Value;
using Kind = CloudFolderEdit::Kind;

// Text is brought to one form before it is judged: a missing leading slash is added and one
// trailing slash dropped, so "Profiles", "/Profiles" and "Profiles/" all give "/Profiles". Only
// then does the comparison with the current folder decide between Move and Unchanged. Dots refuse
// a path only when "." or ".." is a whole component, which is why "..hidden" is still a legal
// folder name.
TEST(CloudScreenRules, FolderFieldText) {
    const struct Row {
        const char* typed;
        Kind kind;
        // Checked for refusals too: a refused edit must come back with an empty path, while an
        // unchanged one still carries the folder with its slash.
        const char* path;
    } rows[] = {
        {"Profiles", Kind::Move, "/Profiles"},
        {"/Profiles", Kind::Move, "/Profiles"},
        {"Profiles/", Kind::Move, "/Profiles"},
        {"Work/Profiles", Kind::Move, "/Work/Profiles"},
        {"ZorvoRemote", Kind::Unchanged, "/ZorvoRemote"},
        {"/ZorvoRemote", Kind::Unchanged, "/ZorvoRemote"},
        // The account's root would be mirrored into the profile folder.
        {"", Kind::Refused, ""},
        {"/", Kind::Refused, ""},
        {"//", Kind::Refused, ""},
        {"..", Kind::Refused, ""},
        {"/../Other", Kind::Refused, ""},
        {"/a/../b", Kind::Refused, ""},
        {"/a/./b", Kind::Refused, ""},
        {"/a//b", Kind::Refused, ""},
        {"..hidden", Kind::Move, "/..hidden"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("typed \"") + row.typed + "\"");
        // The second argument is the folder in use; the two Unchanged rows depend on it being
        // "/ZorvoRemote".
        const auto edit = cloudFolderFromFieldText(row.typed, "/ZorvoRemote");
        EXPECT_EQ(edit.kind, row.kind);
        EXPECT_EQ(edit.path, row.path);
    }
    // The length is given because a plain C string would end at the NUL and arrive as just "a".
    // For the same reason this case cannot be a row of the table, whose typed text is a const
    // char*.
    EXPECT_EQ(cloudFolderFromFieldText(std::string("a\0b", 3), "/x").kind, Kind::Refused);
}

// The parse result is dereferenced unchecked, so the literal passed in has to be valid JSON.
CloudMetadata metadata(const char* json) { return CloudMetadata(*JSONValue(json)); }

// A live folder on the service is downloaded; a deleted one or a 404 means there is nothing to
// fetch, so the local profiles go up. Other failures must stay errors: taking a 401 or a lost
// connection for a missing folder would start an upload on a false premise. A plain file at the
// path starts neither direction.
TEST(CloudScreenRules, FirstSyncAfterSignIn) {
    const auto refused = platform::Error(platform::kURLErrorDomain, platform::kURLErrorCannotConnectToHost);
    const struct Row {
        const char* name;
        // Each row sets either the folder or the error. The loop dereferences the error whenever
        // the folder is empty, so a row with neither would be invalid.
        std::optional<CloudMetadata> folder;
        // The domain counts as much as the code: 404 means a missing folder only in
        // kCloudErrorDomain.
        std::optional<platform::Error> error;
        InitialSync expected;
    } rows[] = {
        {"folder", metadata(R"({"path": "/ZorvoRemote", "is_dir": true})"), {}, InitialSync::Download},
        {"deleted folder",
         metadata(R"({"path": "/ZorvoRemote", "is_dir": true, "is_deleted": true})"),
         {},
         InitialSync::Upload},
        {"file", metadata(R"({"path": "/ZorvoRemote", "is_dir": false, "bytes": 3})"), {}, InitialSync::Nothing},
        {"404", {}, platform::Error(kCloudErrorDomain, 404), InitialSync::Upload},
        {"401", {}, platform::Error(kCloudErrorDomain, 401), InitialSync::Error},
        {"500", {}, platform::Error(kCloudErrorDomain, 500), InitialSync::Error},
        {"connection refused", {}, refused, InitialSync::Error},
        {"404 of another domain", {}, platform::Error(platform::kPOSIXErrorDomain, 404), InitialSync::Error},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.folder ? initialSyncForMetadata(*row.folder) : initialSyncForError(*row.error), row.expected);
    }
}

// The notification's name picks the wording and its user info fills it in. A count that is zero,
// negative or absent reads as finished. Percentages are cut, not rounded: 8493465 of 67108864
// bytes is 12.66 %, shown as 12%. Sizes use steps of 1024, so 716800 bytes is 700.0 KB, and a
// total of -1 drops the percentage for "so far".
TEST(CloudScreenRules, StripTextOfEachNotification) {
    const struct Row {
        const char* name;
        Value userInfo;
        // An empty optional stands for a notification that has no strip text, which is different
        // from an empty text.
        std::optional<std::string> text;
    } rows[] = {
        {"SkyfoldFileUploaded", Value::dictionary({{"filesRemaining", 3}}), "Uploading: 3 files remaining."},
        {"SkyfoldFileUploaded", Value::dictionary({{"filesRemaining", 1}}), "Uploading: 1 files remaining."},
        {"SkyfoldFileUploaded", Value::dictionary({{"filesRemaining", 0}}), "Uploading: Finished!"},
        {"SkyfoldFileDownloaded", Value::dictionary({{"filesRemaining", 12}}), "Downloading: 12 files remaining."},
        {"SkyfoldFileDownloaded", Value::dictionary({{"filesRemaining", -1}}), "Downloading: Finished!"},
        {"SkyfoldFileDownloaded", Value(), "Downloading: Finished!"},
        {"SkyfoldMetadataUpdated", Value::dictionary({{"path", "/ZorvoRemote/Keynote"}}), "Scanning: Keynote"},
        {"SkyfoldMetadataUpdated", Value::dictionary({{"path", "/ZorvoRemote"}}), "Scanning: ZorvoRemote"},
        // A file on its way: its name and how far it has come, from its first byte to its last.
        {"SkyfoldFileDownloading",
         Value::dictionary({{"path", "/Web Browser/film.plist"}, {"bytes", 0}, {"total", 67108864}}),
         "Downloading: film.plist, 0% (0 bytes of 64.0 MB)"},
        {"SkyfoldFileDownloading",
         Value::dictionary({{"path", "/Web Browser/film.plist"}, {"bytes", 8493465}, {"total", 67108864}}),
         "Downloading: film.plist, 12% (8.1 MB of 64.0 MB)"},
        {"SkyfoldFileDownloading",
         Value::dictionary({{"path", "/Web Browser/film.plist"}, {"bytes", 67108864}, {"total", 67108864}}),
         "Downloading: film.plist, 100% (64.0 MB of 64.0 MB)"},
        {"SkyfoldFileDownloading", Value::dictionary({{"path", "/top.txt"}, {"bytes", 716800}, {"total", -1}}),
         "Downloading: top.txt, 700.0 KB so far"},
        {"SkyfoldFolderMoved", Value::dictionary({{"oldPath", "/ZorvoRemote"}, {"newPath", "/Profiles"}}),
         "Moved /ZorvoRemote to /Profiles."},
        {"ConnectCompleted", Value(), std::nullopt},
    };
    for (const auto& row : rows) {
        // Several rows share a name, so the count is added to tell them apart in a failure.
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.userInfo["filesRemaining"].intValue()));
        EXPECT_EQ(skyfoldStripMessage(row.name, row.userInfo), row.text);
    }
}

// The error's domain is looked at first: both URL loading codes give the same connection sentence.
// Otherwise the text comes from the "error" entry, either directly or from a dictionary's field. A
// value that is not text, such as the 3 under "email", is not printed but leads to the caller's
// fallback.
TEST(CloudScreenRules, MessageOfARefusal) {
    // The service's answers as the client makes them: the JSON error object merged into the
    // error's user info, keys in the order the service wrote them.
    const auto answer = [](long code, const char* json) {
        // The parsed object becomes the whole user info, so "error" sits at its top level.
        return platform::Error(kCloudErrorDomain, code, *JSONValue(json));
    };
    const struct Row {
        const char* name;
        platform::Error error;
        // "UNKNOWN" is the fallback handed in by the loop, so a row expecting it shows that no
        // usable text was found. The fallback is a parameter because the sign-in and the account
        // creation word their unknown error differently.
        const char* expected;
    } rows[] = {
        {"no connection", platform::Error(platform::kURLErrorDomain, platform::kURLErrorCannotConnectToHost),
         "There was an error connecting to Skyfold."},
        {"untrusted certificate",
         platform::Error(platform::kURLErrorDomain, platform::kURLErrorServerCertificateUntrusted),
         "There was an error connecting to Skyfold."},
        {"text", answer(401, R"({"error": "Invalid email or password."})"), "Invalid email or password."},
        {"dictionary", answer(400, R"({"error": {"password": "is too short", "email": "is taken"}})"), "is taken"},
        {"dictionary without text", answer(400, R"({"error": {"email": 3}})"), "UNKNOWN"},
        {"empty dictionary", answer(400, R"({"error": {}})"), "UNKNOWN"},
        {"other", answer(500, R"({"errorMessage": "<html>"})"), "UNKNOWN"},
        {"no user info", platform::Error(kCloudErrorDomain, 500), "UNKNOWN"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cloudErrorMessage(row.error, "UNKNOWN"), row.expected);
    }
    // Either order of the service's keys gives the same text.
    EXPECT_EQ(cloudErrorMessage(answer(400, R"({"error": {"email": "is taken", "password": "is too short"}})"), "?"),
              "is taken");
}

}  // namespace
}  // namespace zr::testing
