// Profile download from a loopback web server on port 80, and the import of the drop folder:
// clashes, Replace and Save As, several archives, damaged and hostile archives, a question
// left unanswered by going to the background.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "AppFixture.h"
#include "common/PythonPeer.h"
#include "core/LocalChangeReporter.h"
#include "platform/Clock.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using platform::RunLoop;
using platform::Value;

// Each test lets profile archives reach the Uploads folder, either through the delegate's
// downloadProfile or by makeZip followed by a posted "ArchiveAdded", and turns the main run loop
// until the import has gone through. The outcome is then read from the outside: the alerts shown,
// the files under Apps, what is left in Uploads, the paths this reporter collected and the number
// of "ProfileAdded" notices. Where a name clashes, the import stops at the overwrite alert, and
// the test answers it by tapping a button before it checks the rest. The fixture launches the app
// and closes its first screen before it starts to record.
class RecordingReporter final : public LocalChangeReporter {
public:
    // The callbacks with empty bodies leave no trace, so a test can judge only added folders and
    // pushed modifications.
    void localFileModified(const std::string&) override {}
    void localFilesModified(const std::vector<std::string>&) override {}
    void localFileModifiedPush(const std::string& path, bool) override { modified.push_back(path); }
    void localFolderAdded(const std::string& path) override { added.push_back(path); }
    void localFolderDeleted(const std::string&) override {}
    void localFolderMovedToPath(const std::string&, const std::string&) override {}
    void resume() override {}
    std::vector<std::string> added;
    std::vector<std::string> modified;
};

/// A zip archive with the given entries (name, content), written by Python's zipfile so that
/// hostile names go in as they are.
void makeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Builds a Python list literal: one entry marker/a gives [('marker','a'),], whose trailing
    // comma Python accepts, and no entries give []. Names and contents are not escaped, so they
    // must hold no single quote, backslash or line break.
    std::string list = "[";
    for (const auto& [name, content] : entries) list += "('" + name + "','" + content + "'),";
    list += "]";
    // The archive path travels as argv[1] and not inside the script text, so it needs quoting only
    // for the shell. Mode 'w' starts a new archive even if one stands at that path.
    const std::string script =
        "import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n"
        "  for n,c in " +
        list + ": z.writestr(n,c)\n";
    // For an archive in Uploads the script briefly lies in the drop folder as Foo.zip.py. It is
    // removed again before the test announces anything, or the import would meet a file that is no
    // archive.
    const std::string scriptPath = path.string() + ".py";
    ASSERT_TRUE(platform::writeFileAtomically(scriptPath, script).ok());
    commandOutput("/usr/bin/python3 '" + scriptPath + "' '" + path.string() + "'");
    std::filesystem::remove(scriptPath);
    // The command's output is not looked at, so a Python failure shows up here. A fatal assertion
    // leaves only this helper: the calling test records the failure and runs on.
    ASSERT_TRUE(platform::fileExists(path)) << path;
}

// A file that cannot be read gives "(missing)", which differs from the empty string of an empty
// file and reads clearly in a failed comparison.
std::string readText(const std::filesystem::path& path) {
    auto data = platform::readFile(path);
    return data.ok() ? std::string(data->begin(), data->end()) : std::string("(missing)");
}

class ImportTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        launch();
        // The launch brings up a list presentation of its own. It is awaited for at most 2 seconds
        // and closed without animation, so that each test starts from the main screen.
        RunLoop::main().runUntil([] { return !listPresentations().empty(); }, 2);
        delegate->navigationController()->dismissModalViewControllerAnimated(false);
        // Reporter and observer are installed after the launch, so whatever the launch itself
        // reports or posts is not counted.
        setLocalChangeReporter(reporter);
        // The block captures the fixture, so the observer must be gone before the fixture is;
        // TearDown removes it by the same token.
        platform::NotificationCenter::defaultCenter().addObserver(
            token, "ProfileAdded", {}, [this](const platform::Notification&) { ++profileAdded; });
        ASSERT_TRUE(platform::createDirectory(uploads()).ok());
    }
    void TearDown() override {
        // Undone before the base class tears the app down, so that nothing posted or reported
        // during that reaches this fixture's counters.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        setLocalChangeReporter({});
        AppTest::TearDown();
    }
    std::filesystem::path uploads() const { return documents() / "Uploads"; }
    std::filesystem::path apps() const { return documents() / "Apps"; }
    // Puts an installed profile in place whose only file is "marker". Its text later tells whether
    // the old or the new profile stands there.
    void profile(const std::string& name, const std::string& marker) {
        ASSERT_TRUE(platform::createDirectory(apps() / name).ok());
        ASSERT_TRUE(platform::writeFileAtomically(apps() / name / "marker", marker).ok());
    }
    /// The upload server's announcement: from its own thread.
    void archiveAdded() {
        // The join makes sure the notice has been posted before the loop runs. The condition is
        // never true, so the loop runs its full 0.05 s and work handed to the main thread gets
        // done.
        std::thread([] { platform::NotificationCenter::defaultCenter().postNotificationName("ArchiveAdded"); }).join();
        RunLoop::main().runUntil([] { return false; }, 0.05);
    }
    // A folder that cannot be listed gives the same empty result as an empty folder. The tests
    // compare the entries with bare file names and in name order.
    std::vector<std::string> uploadsLeft() const {
        std::vector<std::string> out;
        auto list = platform::listDirectory(uploads());
        if (list.ok()) {
            for (const auto& item : *list) out.push_back(item.path.string());
        }
        return out;
    }

    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    // Only the identity of this object matters, as the key under which the observer is added and
    // removed; the 0 is never read.
    std::shared_ptr<int> token = std::make_shared<int>(0);
    int profileAdded = 0;
};

TEST_F(ImportTest, DownloadFromALinkSavesTheArchiveAndImportsIt) {
    const auto served = world->folder.path() / "served";
    ASSERT_TRUE(platform::createDirectory(served / "p").ok());
    // The space in the name tests both sides of the link: the request must keep %20 as it stands,
    // while the imported folder must be called "My Profile". The icons entry shows that subfolders
    // are unpacked too.
    makeZip(served / "p" / "My Profile.zip", {{"trackpad.plist", "tp"}, {"icons/a.png", "png"}});
    PythonPeer server("profile_server.py", {"--root", served.string()});
    // The server's first message names the loopback address it could bind, and an empty host means
    // it found none. It has to be read before the request message further down.
    const std::string host = server.hello()["host"].stringValue();
    ASSERT_FALSE(host.empty()) << "no loopback address free on port 80";

    ASSERT_TRUE(delegate->downloadProfile("zorvoremote://" + host + "/p/My%20Profile.zip?x"));
    // Checked before this test turns the loop again, so the alert has to be up by the time
    // downloadProfile returns.
    ASSERT_TRUE(delegate->loadingAlert());
    EXPECT_EQ(delegate->loadingAlert()->title(), "Downloading...");
    EXPECT_EQ(server.readJson()["request"].stringValue(), "/p/My%20Profile.zip") << "no query, plain HTTP";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->profileAlert() != nullptr; }, kRunawaySeconds));
    EXPECT_EQ(alerts(), std::vector<std::string>{"Success!|Successfully added My Profile to your list of profiles."});
    EXPECT_EQ(readText(apps() / "My Profile" / "icons" / "a.png"), "png");
    EXPECT_EQ(reporter->added, std::vector<std::string>{(apps() / "My Profile").string()});
    EXPECT_EQ(profileAdded, 1);
    // The archive must be gone from Uploads after a successful import, or the next announcement
    // would import it a second time.
    EXPECT_EQ(uploadsLeft(), std::vector<std::string>{});
    EXPECT_FALSE(delegate->loadingAlert());

    // An error page is no archive.
    ui::UIAlertPanel::resetForTesting();
    // The call returns true even though the file does not exist: true means that the link was
    // accepted and the download begun. The failure follows later through the general alert.
    ASSERT_TRUE(delegate->downloadProfile("zorvoremote://" + host + "/p/Missing.zip"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->generalAlert() != nullptr; }, kRunawaySeconds));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Download Error"});
    EXPECT_EQ(uploadsLeft(), std::vector<std::string>{});
    EXPECT_FALSE(platform::fileExists(apps() / "Missing"));

    // Two downloads at once: one "Downloading..." alert, gone when both ended; both imported.
    ui::UIAlertPanel::resetForTesting();
    makeZip(served / "p" / "A.zip", {{"marker", "a"}});
    makeZip(served / "p" / "B.zip", {{"marker", "b"}});
    ASSERT_TRUE(delegate->downloadProfile("zorvoremote://" + host + "/p/A.zip"));
    ASSERT_TRUE(delegate->downloadProfile("zorvoremote://" + host + "/p/B.zip"));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Downloading..."});
    // Waits for both folders and not for an alert, because the two downloads may end in either
    // order.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return platform::fileExists(apps() / "A") && platform::fileExists(apps() / "B"); }, kRunawaySeconds));
    // Gives the loop another 0.1 s after the folders appear, so that the end of the second
    // download can take the alert down.
    RunLoop::main().runUntil([] { return false; }, 0.1);
    for (const auto& t : alertTitles()) EXPECT_NE(t, "Downloading...");
    EXPECT_EQ(readText(apps() / "B" / "marker"), "b");
}

TEST_F(ImportTest, LinksThatNameNoFileAreRefused) {
    // The links fail for different reasons: a foreign scheme, an empty path, the names .. and . as
    // they are, and names that turn bad only when decoded. %2E%2E becomes .. and a%2Fb.zip becomes
    // a/b.zip, so the check has to look at the decoded name.
    for (const char* link :
         {"http://127.0.0.1/p/a.zip", "zorvoremote://127.0.0.1/", "zorvoremote://127.0.0.1/p/..",
          "zorvoremote://127.0.0.1/p/.", "zorvoremote://127.0.0.1/p/%2E%2E", "zorvoremote://127.0.0.1/p/a%2Fb.zip"}) {
        SCOPED_TRACE(link);
        ui::UIAlertPanel::resetForTesting();
        // A refusal is immediate: false is returned and the alert is already there, with no turn
        // of the loop in between.
        EXPECT_FALSE(delegate->downloadProfile(link));
        EXPECT_EQ(alerts(), std::vector<std::string>{"Download Error|The URL was not a valid profile link."});
    }
    EXPECT_EQ(uploadsLeft(), std::vector<std::string>{});
}

TEST_F(ImportTest, DownloadThatFailsShowsTheLoadersErrorAndWritesNothing) {
    // Nobody listens on port 80 of this loopback address (the profile server takes lower ones).
    ASSERT_TRUE(delegate->downloadProfile("zorvoremote://127.0.0.250/p/Foo.zip"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->generalAlert() != nullptr; }, kRunawaySeconds));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Download Error"});
    // The wording comes from the loader and may differ between systems, so the test asks only that
    // there is some text.
    EXPECT_FALSE(delegate->generalAlert()->message().empty());
    EXPECT_FALSE(delegate->loadingAlert());
    EXPECT_EQ(uploadsLeft(), std::vector<std::string>{});
}

TEST_F(ImportTest, DownloadTimesOutAfterTenSecondsWithoutASignOfLife) {
    PythonPeer server("profile_server.py", {"--root", world->folder.path().string()});
    const std::string host = server.hello()["host"].stringValue();
    ASSERT_FALSE(host.empty()) << "no loopback address free on port 80";
    // The clock is replaced only after the server has started and answered in real time. From here
    // on the time-out moves with advance() and the test waits no real ten seconds.
    platform::ScopedVirtualClock clock;
    ASSERT_TRUE(delegate->downloadProfile("zorvoremote://" + host + "/stall/Foo.zip"));
    // Reading the request first proves that it has reached the server, so the time that passes
    // next is spent waiting for an answer and not for the connection.
    EXPECT_EQ(server.readJson()["request"].stringValue(), "/stall/Foo.zip");
    // The two steps enclose the limit: at 9.9 s nothing may have failed yet, and at 9.9 + 0.2 =
    // 10.1 s the error must be shown.
    RunLoop::main().advance(9.9);
    EXPECT_FALSE(delegate->generalAlert());
    EXPECT_TRUE(delegate->loadingAlert());
    RunLoop::main().advance(0.2);
    EXPECT_EQ(alerts(), std::vector<std::string>{"Download Error|The request timed out."});
    EXPECT_FALSE(delegate->loadingAlert());
    EXPECT_EQ(uploadsLeft(), std::vector<std::string>{});
}

TEST_F(ImportTest, OversizedDownloadIsStoppedAndWritesNothing) {
    const auto served = world->folder.path() / "served";
    ASSERT_TRUE(platform::createDirectory(served).ok());
    {
        std::ofstream big(served / "Huge.zip", std::ios::binary);
        // Seeking to the last byte and writing one zero gives a file of 33 x 1,048,576 =
        // 34,603,008 bytes, one megabyte over the limit, without writing all of it. The enclosing
        // block closes the stream before the server starts.
        big.seekp((33 << 20) - 1);
        big.put('\0');
    }
    PythonPeer server("profile_server.py", {"--root", served.string()});
    const std::string host = server.hello()["host"].stringValue();
    ASSERT_FALSE(host.empty()) << "no loopback address free on port 80";
    ASSERT_TRUE(delegate->downloadProfile("zorvoremote://" + host + "/Huge.zip"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->generalAlert() != nullptr; }, kRunawaySeconds));
    EXPECT_EQ(alerts(), std::vector<std::string>{"Download Error|\u201CHuge.zip\u201D is larger than 32 MB and is no "
                                                 "profile; nothing was downloaded."});
    EXPECT_FALSE(delegate->loadingAlert());
    // Keeps the loop going a little after the error, so that a late write into Uploads would still
    // be caught.
    RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(uploadsLeft(), std::vector<std::string>{});
}

TEST_F(ImportTest, ArchiveIsKeptAfterADiskErrorAndImportedNextTime) {
    // The folder the archive is unpacked into cannot be made: a file stands where it goes.
    const auto staging = platform::AppHome::current().tmp();
    // With a plain file in place of the temporary folder, no directory can be made below it, which
    // stands in for a failing disk.
    ASSERT_TRUE(platform::removeItem(staging).ok());
    ASSERT_TRUE(platform::writeFileAtomically(staging, "in the way").ok());
    makeZip(uploads() / "Foo.zip", {{"marker", "new"}});
    makeZip(uploads() / "Goo.zip", {{"marker", "goo"}});
    archiveAdded();
    // Two archives are waiting but only one alert is expected, and both files must still be in
    // Uploads. A disk error says nothing about the archives, so they are not thrown away.
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Import Error"});
    EXPECT_NE(alerts()[0].find("the archive is kept"), std::string::npos) << alerts()[0];
    EXPECT_EQ(uploadsLeft(), (std::vector<std::string>{"Foo.zip", "Goo.zip"}));
    EXPECT_FALSE(platform::fileExists(apps() / "Foo"));
    EXPECT_EQ(profileAdded, 0);

    // The disk is fine again: the next announcement imports both.
    ASSERT_TRUE(platform::removeItem(staging).ok());
    ASSERT_TRUE(platform::createDirectory(staging).ok());
    // No file is added before this second notice: the import has to find what was left in the
    // folder by itself.
    archiveAdded();
    EXPECT_EQ(readText(apps() / "Foo" / "marker"), "new");
    EXPECT_EQ(readText(apps() / "Goo" / "marker"), "goo");
    EXPECT_EQ(uploadsLeft(), std::vector<std::string>{});
}

TEST_F(ImportTest, ReplacingAProfileReportsWhatTheNewArchiveLacks) {
    profile("Foo", "old");
    ASSERT_TRUE(platform::writeFileAtomically(apps() / "Foo" / "extra.plist", "x").ok());
    ASSERT_TRUE(platform::createDirectory(apps() / "Foo" / "Pads").ok());
    ASSERT_TRUE(platform::writeFileAtomically(apps() / "Foo" / "Pads" / "p.plist", "p").ok());
    ASSERT_TRUE(platform::writeFileAtomically(apps() / "Foo" / "kept.plist", "k").ok());
    // The new archive has marker and kept.plist, the old profile also extra.plist and the folder
    // Pads. The difference is therefore extra.plist and Pads, while Pads/p.plist is covered by its
    // folder.
    makeZip(uploads() / "Foo.zip", {{"marker", "new"}, {"kept.plist", "k2"}});
    archiveAdded();
    ASSERT_TRUE(delegate->overwriteAlert());
    delegate->overwriteAlert()->tapButtonAtIndex(1);  // Replace
    EXPECT_EQ(readText(apps() / "Foo" / "kept.plist"), "k2");
    // The items only the old profile had are reported (a folder for all it held), then the folder.
    const std::set<std::string> gone(reporter->modified.begin(), reporter->modified.end());
    // Compared as sets, because the order of the reports does not matter here; the sets also hide
    // a path reported twice.
    EXPECT_EQ(gone, (std::set<std::string>{(apps() / "Foo" / "extra.plist").string(), (apps() / "Foo" / "Pads").string()}));
    EXPECT_EQ(reporter->added, std::vector<std::string>{(apps() / "Foo").string()});
}

TEST_F(ImportTest, ClashAsksWithTheFreeNameSaveAsAndReplace) {
    // With Foo and Foo 2 both taken, the first free name is Foo 3, which the question has to
    // offer.
    profile("Foo", "old");
    profile("Foo 2", "two");
    makeZip(uploads() / "Foo.zip", {{"marker", "new"}});
    archiveAdded();
    ASSERT_TRUE(delegate->overwriteAlert());
    EXPECT_EQ(alerts(), std::vector<std::string>{"Replace Existing Profile?|A profile named \u201C"
                                                 "Foo\u201D already exists. Would you "
                                                 "like to replace it or save the new profile as \u201C"
                                                 "Foo 3\u201D?"});
    delegate->overwriteAlert()->tapButtonAtIndex(0);  // Save As
    EXPECT_EQ(readText(apps() / "Foo 3" / "marker"), "new");
    EXPECT_EQ(readText(apps() / "Foo" / "marker"), "old");

    makeZip(uploads() / "Foo.zip", {{"marker", "newer"}});
    archiveAdded();
    ASSERT_TRUE(delegate->overwriteAlert());
    delegate->overwriteAlert()->tapButtonAtIndex(1);  // Replace
    EXPECT_EQ(readText(apps() / "Foo" / "marker"), "newer");
    // Foo, Foo 2 and Foo 3 exist by now, so Foo 4 is the name Save As would have used. Replace
    // must not create it.
    EXPECT_FALSE(platform::fileExists(apps() / "Foo 4"));
    EXPECT_EQ(uploadsLeft(), std::vector<std::string>{});
    EXPECT_EQ(profileAdded, 2);
}

TEST_F(ImportTest, EveryArchiveIsImportedInTurnAndLeftoversGo) {
    profile("B", "old");
    // The name sorts before the archives, so the stray file comes first and must not keep the
    // import from going on to them.
    ASSERT_TRUE(platform::writeFileAtomically(uploads() / "0-notes.txt", "x").ok());
    makeZip(uploads() / "A.zip", {{"marker", "a"}});
    makeZip(uploads() / "B.zip", {{"marker", "b"}});
    makeZip(uploads() / "C.zip", {{"marker", "c"}});
    archiveAdded();
    // The file that is no archive is named, not dropped silently.
    const auto shown = alerts();
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "Import Error|Only profile archives (.zip) can be imported. Not imported: \u201C"
                        "0-notes.txt\u201D."),
              shown.end());
    // A imported, B asks, C waits for the answer (not deleted, not replacing anything).
    EXPECT_EQ(readText(apps() / "A" / "marker"), "a");
    ASSERT_TRUE(delegate->overwriteAlert());
    EXPECT_EQ(uploadsLeft(), (std::vector<std::string>{"B.zip", "C.zip"}));
    // The answer alone sets the import going again: B is saved as B 2 and C follows, without
    // another "ArchiveAdded".
    delegate->overwriteAlert()->tapButtonAtIndex(0);
    EXPECT_EQ(readText(apps() / "B 2" / "marker"), "b");
    EXPECT_EQ(readText(apps() / "B" / "marker"), "old");
    EXPECT_EQ(readText(apps() / "C" / "marker"), "c");
    EXPECT_EQ(uploadsLeft(), std::vector<std::string>{});
    // One notice for each imported profile, A, B 2 and C; the text file brings none.
    EXPECT_EQ(profileAdded, 3);
}

TEST_F(ImportTest, DamagedOrHostileArchivesChangeNothing) {
    // An existing Foo sends every row through Replace, the path on which a bad archive could cost
    // the user the old profile.
    profile("Foo", "old");
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Row rows[] = {
        {"garbage", [](const auto& p) { ASSERT_TRUE(platform::writeFileAtomically(p, "not a zip at all").ok()); }},
        {"truncated",
         [](const auto& p) {
             makeZip(p, {{"marker", std::string(4000, 'x')}});
             // A zip archive keeps its directory at the end, so half the file still begins like an
             // archive but has lost its list of entries.
             std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
         }},
        {"zip-slip",
         [](const auto& p) {
             // The first entry is harmless and would overwrite marker if entries were applied one
             // by one. That marker stays "old" shows that one bad entry rejects the whole archive.
             makeZip(p, {{"marker", "evil"}, {"../../escaped", "evil"}});
         }},
        {"absolute",
         [](const auto& p) {
             makeZip(p, {{"/tmp/zr-absolute-entry", "evil"}});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui::UIAlertPanel::resetForTesting();
        row.make(uploads() / "Foo.zip");
        archiveAdded();
        // The question comes even for garbage, so the archive's content is judged only after the
        // answer.
        ASSERT_TRUE(delegate->overwriteAlert());
        delegate->overwriteAlert()->tapButtonAtIndex(1);  // Replace
        EXPECT_EQ(alertTitles(), std::vector<std::string>{"Import Error"});
        EXPECT_EQ(readText(apps() / "Foo" / "marker"), "old");
        // A damaged archive is removed, unlike one that met a disk error, since trying it again
        // would not help.
        EXPECT_EQ(uploadsLeft(), std::vector<std::string>{});
    }
    // Seen from Apps/Foo, ../../escaped would land in the documents folder; the home folder is
    // checked as well.
    EXPECT_FALSE(platform::fileExists(documents() / "escaped"));
    EXPECT_FALSE(platform::fileExists(home / "escaped"));
    EXPECT_FALSE(platform::fileExists("/tmp/zr-absolute-entry"));
    EXPECT_EQ(profileAdded, 0);
    EXPECT_TRUE(reporter->added.empty());
}

TEST_F(ImportTest, QuestionLeftByGoingToTheBackgroundReplacesNothingAndComesBack) {
    profile("Foo", "old");
    makeZip(uploads() / "Foo.zip", {{"marker", "new"}});
    archiveAdded();
    ASSERT_TRUE(delegate->overwriteAlert());
    // Going to the background closes the alert without choosing a button: neither the replacement
    // nor a copy named Foo 2 may appear, and the archive has to stay for later.
    app().simulateEnterBackground();
    EXPECT_FALSE(delegate->overwriteAlert());
    EXPECT_EQ(readText(apps() / "Foo" / "marker"), "old");
    EXPECT_FALSE(platform::fileExists(apps() / "Foo 2"));
    EXPECT_EQ(uploadsLeft(), std::vector<std::string>{"Foo.zip"});
    app().simulateEnterForeground();
    // No new "ArchiveAdded" is posted; the return to the foreground is enough to bring the
    // question back.
    ASSERT_TRUE(delegate->overwriteAlert()) << "asked again";
    delegate->overwriteAlert()->tapButtonAtIndex(0);
    EXPECT_EQ(readText(apps() / "Foo 2" / "marker"), "new");
}

}  // namespace
}  // namespace zr::testing
