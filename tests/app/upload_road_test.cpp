// The upload road end to end: the application's own delegate on the main run loop, the upload
// screen pushed on its navigation controller, and the form posted from outside by curl and by
// headless Chromium. What arrives in Documents/Uploads must be exactly the archive sent, the
// delegate imports it on the main thread ("ProfileAdded"), and nothing lands outside the
// upload folder, whatever the name the client sends.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "AppFixture.h"
#include "UploadsFixture.h"
#include "common/ProcessFootprint.h"
#include "common/RealServers.h"
#include "common/RenderFolder.h"
#include "platform/Files.h"
#include "platform/Thread.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using platform::RunLoop;
namespace fs = std::filesystem;

// A profile file whose bytes look like the form's own structure.
const std::string kTrackpad = "<plist>\r\n--\r\n------WebKitFormBoundary\r\n\r\n--\r\n</plist>\r\n";

class UploadRoad : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        network.emplace(listedInterfaces({{"lo", "127.0.0.1"}, {"eth0", "192.0.2.40"}}),
                        platform::ServicePublisher::inProcess("zorvo-device"));
        registerUploadsLayout();
        launch();
        ASSERT_TRUE(RunLoop::main().runUntil([] { return !listPresentations().empty(); }, kRunawaySeconds));
        delegate->navigationController()->dismissModalViewControllerAnimated(false);
        screen = std::dynamic_pointer_cast<UploadsViewController>(
            ui::UIViewController::controllerNamed("UploadsViewController"));
        ASSERT_TRUE(screen);
        delegate->navigationController()->pushViewControllerAnimated(screen, false);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return labelPort(screen->displayInfo()->text()) != 0; }, kRunawaySeconds));
        port = labelPort(screen->displayInfo()->text());
        platform::NotificationCenter::defaultCenter().addObserver(token, "ProfileAdded", {},
                                                                  [this](const platform::Notification&) {
                                                                      EXPECT_TRUE(platform::Thread::isMainThread());
                                                                      ++profilesAdded;
                                                                  });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        screen.reset();
        AppTest::TearDown();
        network.reset();
    }

    fs::path uploads() const { return documents() / "Uploads"; }
    fs::path apps() const { return documents() / "Apps"; }
    /// A profile folder with a trackpad file and a picture, zipped at `zip`.
    fs::path makeProfileZip(const std::string& zipName, const std::string& marker) {
        const fs::path folder = sources.path / ("src-" + marker);
        writeBytes(folder / "trackpad.plist", kTrackpad + marker);
        std::string picture;
        for (int i = 0; i < 70000; ++i) picture += static_cast<char>((i * 131) % 256);
        writeBytes(folder / "images" / "icon.png", picture);
        const fs::path zip = sources.path / zipName;
        zipFolder(folder, zip);
        EXPECT_TRUE(fs::exists(zip)) << zip;
        return zip;
    }
    /// Every file of the home with the given extension, relative to the home.
    std::set<std::string> filesEndingIn(const std::string& extension) const {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(home))
            if (e.path().extension() == extension) out.insert(fs::relative(e.path(), home).string());
        return out;
    }
    std::set<std::string> itemsIn(const fs::path& folder) const {
        std::set<std::string> out;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
        return out;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    /// An archive built to unpack to far more than it weighs, made by Python:
    /// "zeros" one entry of 300 MB of zeros (about 300 KB), "dense" one of 30 MB (about 30 KB),
    /// "many" 10 001 empty entries.
    /// After a refused upload to "Bomb": nothing of it anywhere in the home, nothing imported,
    /// the profiles as they were.
    void expectNothingKept(const std::map<std::string, std::uintmax_t>& appsBefore, std::uintmax_t bytesBefore) {
        RunLoop::main().runUntil([] { return false; }, 0.5);
        EXPECT_EQ(profilesAdded, 0);
        EXPECT_EQ(filesBelow(documents() / "Apps"), appsBefore);
        EXPECT_LT(homeBytes(), bytesBefore + (1u << 20));
        EXPECT_EQ(filesBelow(documents() / "Uploads"), (std::map<std::string, std::uintmax_t>{}));
        EXPECT_EQ(bytesOf(apps() / "Bomb" / "trackpad.plist"), kTrackpad + "old");
    }
    fs::path makeBomb(const std::string& zipName, const std::string& kind) {
        const fs::path zip = sources.path / zipName;
        // The hostile catalogue's archive maker, as a module.
        commandOutput("cd '" + std::string(ZR_SOURCE_DIR) +
                      "/tests/peers' && /usr/bin/python3 -c \"import sys,zipfile,hostile_catalogue_server as h\n"
                      "kind=sys.argv[2]\n"
                      "if kind=='many':\n"
                      " with zipfile.ZipFile(sys.argv[1],'w') as z: [z.writestr('f%d' % i,'') for i in range(10001)]\n"
                      "else: open(sys.argv[1],'wb').write(h.zeros_zip('zeros.bin',(300 if kind=='zeros' else 30)<<20))"
                      "\" '" + zip.string() + "' " + kind);
        EXPECT_TRUE(fs::exists(zip)) << zip;
        return zip;
    }
    /// Runs the main loop until `count` profiles were added (the import is the main thread's).
    bool importsArrive(int count) {
        return RunLoop::main().runUntil([&] { return profilesAdded >= count; }, kRunawaySeconds) &&
               RunLoop::main().runUntil([&] { return itemsIn(uploads()).empty(); }, kRunawaySeconds);
    }

    std::optional<ScopedUploadNetwork> network;
    std::shared_ptr<UploadsViewController> screen;
    int port = 0;
    TempFolder sources;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    int profilesAdded = 0;
};

TEST_F(UploadRoad, CurlFormsTable) {
    const fs::path zip = makeProfileZip("Curl.zip", "curl");
    const std::string sha = sha256Of(zip);
    const std::string file = "-F 'file=@" + zip.string();
    const std::string submit = " -F button=Submit";
    const struct {
        const char* name;
        std::string form;                 // curl's form arguments
        std::vector<std::string> stored;  // names in Uploads when curl is done (the main loop has not run)
        std::string result;               // the page's result row
    } cases[] = {
        {"file and submit, as the form sends",
         file + ";filename=Mine.zip'" + submit,
         {"Mine.zip"},
         "Upload Completed."},
        {"the file part alone", file + ";filename=Alone.zip'", {"Alone.zip"}, "Upload Completed."},
        {"a Windows path", file + ";filename=C:\\Users\\me\\Win.zip'" + submit, {"Win.zip"}, "Upload Completed."},
        {"climbing out", file + ";filename=../../Climb.zip'" + submit, {"Climb.zip"}, "Upload Completed."},
        {"an absolute path", file + ";filename=/etc/Etc.zip'" + submit, {"Etc.zip"}, "Upload Completed."},
        {"a folder path", file + ";filename=a/Sub.zip'" + submit, {"Sub.zip"}, "Upload Completed."},
        {"the name \"..\"", file + ";filename=..'" + submit, {}, "Upload Error."},
        {"no file", submit, {}, "Upload Error."},
    };
    int imported = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // curl runs while the main loop waits: the archive is looked at before any import.
        const std::string page = commandOutput("curl -s " + c.form + " " + url());
        EXPECT_NE(page.find("\t" + c.result + "\n"), std::string::npos) << page;
        EXPECT_EQ(itemsIn(uploads()), std::set<std::string>(c.stored.begin(), c.stored.end()));
        for (const auto& name : c.stored) EXPECT_EQ(sha256Of(uploads() / name), sha) << name;
        imported += static_cast<int>(c.stored.size());
        ASSERT_TRUE(importsArrive(imported)) << profilesAdded << " of " << imported;
        for (const auto& name : c.stored) {
            const fs::path profile = apps() / name.substr(0, name.size() - 4);
            EXPECT_EQ(bytesOf(profile / "trackpad.plist"), kTrackpad + "curl") << profile;
            EXPECT_EQ(fs::file_size(profile / "images" / "icon.png"), 70000u);
        }
        // No archive anywhere in the home: none outside the upload folder, none left in it.
        EXPECT_EQ(filesEndingIn(".zip"), std::set<std::string>{});
        EXPECT_EQ(itemsIn(platform::AppHome::current().tmp() / "Uploads"), std::set<std::string>{});
        ui::UIAlertPanel::resetForTesting();
    }
    EXPECT_EQ(profilesAdded, imported);
}

// A device with more profiles than uploads may add in all (530 MiB of them) still takes
// uploads: what was there before is the person's, not what the uploads added. A small file
// PUT by curl and a profile sent through the page are both stored.
TEST_F(UploadRoad, ManyProfilesOnTheDeviceStillTakeUploads) {
    for (int i = 0; i < 53; ++i) {
        // Each profile's picture takes its room on the disk: allocated, never written.
        const fs::path picture = apps() / ("Big " + std::to_string(i)) / "images" / "photo.png";
        fs::create_directories(picture.parent_path());
        const int fd = ::open(picture.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const int allocated = ::posix_fallocate(fd, 0, 10 << 20);
        ::close(fd);
        if (allocated != 0) GTEST_SKIP() << "this disk cannot allocate without writing";
    }
    ASSERT_GE(platform::diskUsage(apps()), 530ull << 20);
    const fs::path small = sources.path / "notes.txt";
    writeBytes(small, std::string(400, 'n'));
    EXPECT_EQ(commandOutput("curl -s -o /dev/null -w '%{http_code}' -T '" + small.string() + "' " + url() +
                            "Big%200/notes.txt"),
              "201");
    EXPECT_EQ(bytesOf(apps() / "Big 0" / "notes.txt"), std::string(400, 'n'));
    const fs::path zip = makeProfileZip("Many.zip", "many");
    const std::string page = commandOutput("curl -s -F 'file=@" + zip.string() + "' -F button=Submit " + url());
    EXPECT_NE(page.find("\tUpload Completed.\n"), std::string::npos) << page;
    ASSERT_TRUE(importsArrive(1));
    EXPECT_EQ(bytesOf(apps() / "Many" / "trackpad.plist"), kTrackpad + "many");
}

TEST_F(UploadRoad, TwoParallelUploadsBothArriveWhole) {
    const fs::path first = makeProfileZip("First.zip", "first");
    const fs::path second = makeProfileZip("Second.zip", "second");
    // Slowed so that both bodies are on their way at once.
    commandOutput("curl -s --limit-rate 200k -F 'file=@" + first.string() + "' -F button=Submit " + url() +
                  " >/dev/null & curl -s --limit-rate 200k -F 'file=@" + second.string() + "' -F button=Submit " +
                  url() + " >/dev/null & wait");
    EXPECT_EQ(itemsIn(uploads()), (std::set<std::string>{"First.zip", "Second.zip"}));
    EXPECT_EQ(sha256Of(uploads() / "First.zip"), sha256Of(first));
    EXPECT_EQ(sha256Of(uploads() / "Second.zip"), sha256Of(second));
    ASSERT_TRUE(importsArrive(2));
    EXPECT_EQ(bytesOf(apps() / "First" / "trackpad.plist"), kTrackpad + "first");
    EXPECT_EQ(bytesOf(apps() / "Second" / "trackpad.plist"), kTrackpad + "second");
}

TEST_F(UploadRoad, AnUploadCutHalfwayLeavesNothingAndImportsNothing) {
    const fs::path zip = makeProfileZip("Cut.zip", "cut");
    // About a third of the archive goes out before curl gives up.
    const std::string out = commandOutput("curl -s --limit-rate 100k -m 0.5 -F 'file=@" + zip.string() +
                                          "' -F button=Submit " + url() + "; echo \" curl=$?\"");
    EXPECT_NE(out.find("curl=28"), std::string::npos) << "curl was not cut off: " << out;
    const fs::path partial = platform::AppHome::current().tmp() / "Uploads";
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return itemsIn(partial).empty(); }, kRunawaySeconds)) << "partial file kept";
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(itemsIn(uploads()), std::set<std::string>{});
    EXPECT_EQ(profilesAdded, 0);
    EXPECT_FALSE(fs::exists(apps() / "Cut"));
}

// Archives that unpack to hundreds of megabytes, a body over the size bound, and a file a
// byte over it, sent as the form sends them: the page says "Upload Error." and why, with the
// sizes where a size is why (told apart however close); nothing is stored or imported, the
// profile of that name stays as it was, and the app holds no more descriptors or memory than
// before.
TEST_F(UploadRoad, ZipBombsAndOversizedBodiesGetTheErrorPage) {
    writeBytes(apps() / "Bomb" / "trackpad.plist", kTrackpad + "old");
    const fs::path huge = sources.path / "Huge.zip";
    commandOutput("truncate -s 70M '" + huge.string() + "'");
    const fs::path byteOver = sources.path / "ByteOver.zip";
    commandOutput("truncate -s " + std::to_string((64 << 20) + 1) + " '" + byteOver.string() + "'");
    const struct {
        const char* name;
        fs::path file;
        const char* status;
        const char* why;
    } cases[] = {
        {"300 MB of zeros in 300 KB", makeBomb("Zeros.zip", "zeros"), "200",
         "\tNot stored: the archive is refused because its entry \u201Czeros.bin\u201D unpacks to more than 64 MB."},
        {"30 MB of zeros in 30 KB", makeBomb("Dense.zip", "dense"), "200",
         "\tNot stored: the archive is refused because it unpacks to more than 100 times its own size."},
        {"10 001 entries", makeBomb("Many.zip", "many"), "200",
         "\tNot stored: the archive is refused because it holds more than 10000 entries."},
        {"a body over the size bound", huge, "413",
         "\tToo large for the upload form: the upload takes 70.0 MB, and a file sent through the form may take at "
         "most 64.0 MB.<br />\n"},
        {"a file a byte over the size bound", byteOver, "200",
         "bytes), and a file sent through the form may take at most 64.0 MB (67108864 bytes).<br />\n"},
    };
    const auto appsBefore = filesBelow(documents() / "Apps");
    const auto bytesBefore = homeBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptors = openDescriptorsNow();
        const double resident = residentMiB();
        const std::string page = commandOutput("curl -s -w '\\n%{http_code}' -F 'file=@" + c.file.string() +
                                               ";filename=Bomb.zip' -F button=Submit " + url());
        EXPECT_NE(page.find("Compress the contents of your profile"), std::string::npos) << page;
        EXPECT_NE(page.find(std::string("\tUpload Error.\n") + (c.why[0] == '\t' ? c.why : "")), std::string::npos)
            << page;
        EXPECT_NE(page.find(c.why), std::string::npos) << page;
        EXPECT_EQ(page.substr(page.rfind('\n') + 1), c.status) << page;
        expectNothingKept(appsBefore, bytesBefore);
        EXPECT_LE(openDescriptorsNow(), descriptors + 2);
        EXPECT_LT(residentMiB(), resident + 64 + kSanitizerResidentMiB);
    }
}

// A person choosing a zip bomb, or a file over the form's bound, in a real browser sees the
// error page and why (the bound refused from the body's length while the browser is still
// sending it).
TEST_F(UploadRoad, ARealBrowserSendingAZipBombGetsTheErrorPage) {
    writeBytes(apps() / "Bomb" / "trackpad.plist", kTrackpad + "old");
    const fs::path huge = sources.path / "Huge.zip";
    commandOutput("truncate -s 70M '" + huge.string() + "'");
    const struct {
        const char* name;
        fs::path file;
        const char* why;
    } cases[] = {
        {"chromium-bomb", makeBomb("Bomb.zip", "zeros"), "Upload Error. Not stored: the archive is refused because"},
        {"chromium-too-large", huge,
         "Upload Error. Too large for the upload form: the upload takes 70.0 MB, and a file sent through the form "
         "may take at most 64.0 MB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto appsBefore = filesBelow(documents() / "Apps");
        const auto bytesBefore = homeBytes();
        const auto shots = renderFolder("zr-uploads") / c.name;
        const std::string said = commandOutput("timeout 90 /usr/bin/python3 " + std::string(ZR_SOURCE_DIR) +
                                               "/tests/peers/chromium_upload.py " + url() + " '" + c.file.string() +
                                               "' '" + shots.string() + "' 2>&1");
        ASSERT_EQ(said.find("\"error\""), std::string::npos) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_EQ(said.find("Upload Completed."), std::string::npos) << said;
        expectNothingKept(appsBefore, bytesBefore);
    }
}

TEST_F(UploadRoad, ARealBrowserSubmitsTheForm) {
    const fs::path zip = makeProfileZip("Browser Profile.zip", "chromium");
    const auto shots = renderFolder("zr-uploads") / "chromium";
    const std::string said =
        commandOutput("timeout 90 /usr/bin/python3 " + std::string(ZR_SOURCE_DIR) + "/tests/peers/chromium_upload.py " +
                      url() + " '" + zip.string() + "' '" + shots.string() + "' 2>&1");
    ASSERT_EQ(said.find("\"error\""), std::string::npos) << said;
    EXPECT_NE(said.find("Compress the contents of your profile"), std::string::npos) << said;
    EXPECT_NE(said.find("Upload Completed."), std::string::npos) << said;
    EXPECT_EQ(said.find("Upload Error."), std::string::npos) << said;
    ASSERT_TRUE(importsArrive(1));
    EXPECT_EQ(bytesOf(apps() / "Browser Profile" / "trackpad.plist"), kTrackpad + "chromium");
    EXPECT_TRUE(fs::exists(shots / "result.png"));
}

}  // namespace
}  // namespace zr::testing
