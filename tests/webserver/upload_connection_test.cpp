// The upload connection on loopback: the page's exact bytes for GET, HEAD and POST, WebDAV for
// every other path (cadaver lists and fetches from the document root), and the request bodies
// that must store nothing: no file, a POST elsewhere, a body cut off halfway.
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/LocalChangeReporter.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "webserver/MyDAVConnection.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

// The page as a browser receives it, for the published name "Zorvo <Dev> & Co".
std::string expectedPage(const std::string& resultRow) {
    return "<html>\n\t<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\" />\n"
           "\t\t<title>Zorvo &lt;Dev&gt; &amp; Co</title>\n"
           "\t\t<style>html {background-color:#eeeeee} body { background-color:#FFFFFF; "
           "font-family:Tahoma,Arial,Helvetica,sans-serif; font-size:18x; margin-left:15%; margin-right:15%; "
           "border:3px groove #006600; padding:15px; }</style>\n"
           "\t</head>\n\n<body>\n"
           "\t<h1>Connected to Zorvo &lt;Dev&gt; &amp; Co</h1>\n"
           "\tCompress the contents of your profile into a single zip file and upload the zip.<br />\n"
           "\tMake sure to only compress the include of the profile and not the profile folder.<br />\n"
           "\t<br />\n"
           "\t<form action=\"\" method=\"post\" enctype=\"multipart/form-data\" name=\"form1\" id=\"form1\">\n"
           "\t\t<label>Upload Profile:&nbsp;<input type=\"file\" name=\"file\" id=\"file\" /></label>\n"
           "\t\t<label><input type=\"submit\" name=\"button\" id=\"button\" value=\"Submit\" /></label>\n"
           "\t</form>\n"
           "\t<br />\n" +
           resultRow + "</body>\n</html>\n";
}

std::string formBody(const std::string& fileName, const std::string& content) {
    return "--B0und\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
           "\"\r\nContent-Type: application/zip\r\n\r\n" + content +
           "\r\n--B0und\r\nContent-Disposition: form-data; name=\"button\"\r\n\r\nSubmit\r\n--B0und--\r\n";
}

std::string post(const std::string& path, const std::string& body, std::size_t declared) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=B0und\r\nContent-Length: " +
           std::to_string(declared) + "\r\n\r\n" + body;
}

// What the sync engine hears of WebDAV writes below `root`. The reports reach the main thread
// by its run loop, whenever that next runs: those of an earlier test's server (litmus's writes,
// say) may come only while this test runs it, and are none of its own.
class ModifiedFiles final : public LocalChangeReporter {
public:
    explicit ModifiedFiles(fs::path root) : root_(std::move(root)) {}
    void localFileModified(const std::string& path) override {
        if (isBelow(path, root_)) modified.push_back(path);
    }
    void localFilesModified(const std::vector<std::string>&) override {}
    void localFileModifiedPush(const std::string&, bool) override {}
    void localFolderAdded(const std::string&) override {}
    void localFolderDeleted(const std::string&) override {}
    void localFolderMovedToPath(const std::string&, const std::string&) override {}
    void resume() override {}
    std::vector<std::string> modified;

private:
    static bool isBelow(const fs::path& path, const fs::path& root) {
        const auto relative = path.lexically_normal().lexically_relative(root.lexically_normal());
        return !relative.empty() && *relative.begin() != "..";
    }
    fs::path root_;
};

class UploadConnection : public ::testing::Test {
protected:
    void SetUp() override {
        previousHome_ = platform::AppHome::current();
        platform::AppHome home(dir_.path() / "home");
        ASSERT_TRUE(home.create().ok());
        platform::AppHome::setCurrent(home);
        apps_ = home.documents() / "Apps";
        fs::create_directories(apps_);
        dir_.write("home/Documents/Apps/Finder/trackpad.plist", "<plist>finder</plist>");
        server_ = HTTPServer::create(platform::ServicePublisher::inProcess());
        // Only this test's server: an earlier test's upload may be reported late.
        platform::NotificationCenter::defaultCenter().addObserver(
            target_, kArchiveAddedNotification, platform::Object(server_),
            [this](const platform::Notification&) { ++archivesAdded_; });
        server_->setConnectionClass<MyDAVConnection>();
        server_->setDocumentRoot(apps_.string());
        server_->setType("_http._tcp.");
        server_->setName("Zorvo <Dev> & Co");
        ASSERT_TRUE(server_->start());
    }
    void TearDown() override {
        server_->stop();
        platform::NotificationCenter::defaultCenter().removeObserver(target_);
        platform::AppHome::setCurrent(previousHome_);
    }
    std::string request(const std::string& bytes, bool headOnly = false) {
        test::RawClient client(server_->listeningPort());
        client.send(bytes);
        return client.readReply(headOnly);
    }
    std::vector<std::string> itemsIn(const fs::path& folder) const {
        std::vector<std::string> out;
        if (fs::exists(folder))
            for (const auto& e : fs::recursive_directory_iterator(folder)) out.push_back(e.path().filename().string());
        return out;
    }
    fs::path uploads() const { return platform::AppHome::current().documents() / "Uploads"; }
    fs::path partial() const { return platform::AppHome::current().tmp() / "Uploads"; }

    test::TempDir dir_;
    platform::AppHome previousHome_{""};
    fs::path apps_;
    std::shared_ptr<HTTPServer> server_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
    platform::Target target_{token_};
    std::atomic<int> archivesAdded_{0};
};

TEST_F(UploadConnection, PageBytesForGetHeadAndPost) {
    const std::string get = request("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(test::statusOf(get), 200);
    EXPECT_EQ(test::bodyOf(get), expectedPage(""));
    EXPECT_EQ(test::headerOf(get, "Content-Length"), std::to_string(expectedPage("").size()));

    const std::string head = request("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true);
    EXPECT_EQ(test::statusOf(head), 200);
    EXPECT_EQ(test::headerOf(head, "Content-Length"), std::to_string(expectedPage("").size()));
    EXPECT_EQ(test::bodyOf(head), "");

    const std::string body = formBody("Mine.zip", "PK\x03\x04zip");
    const std::string posted = request(post("/", body, body.size()));
    EXPECT_EQ(test::statusOf(posted), 200);
    EXPECT_EQ(test::bodyOf(posted), expectedPage("\tUpload Completed.\n"));
    std::ifstream stored(uploads() / "Mine.zip", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "PK\x03\x04zip");
    EXPECT_EQ(archivesAdded_.load(), 1);
}

// The page shows the published name, which the server's queue holds, while that queue also
// accepts the next connections: browsers asking at once must all get their page (a connection
// started by waiting on the connections' queue deadlocked with a page being made there).
TEST_F(UploadConnection, PagesAskedWhileOtherBrowsersConnectAllArrive) {
    std::atomic<int> pages{0};
    std::vector<std::thread> browsers;
    for (int b = 0; b < 8; ++b)
        browsers.emplace_back([&] {
            for (int i = 0; i < 40; ++i)
                if (test::bodyOf(request("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) == expectedPage("")) ++pages;
        });
    for (auto& t : browsers) t.join();
    EXPECT_EQ(pages.load(), 8 * 40);
}

TEST_F(UploadConnection, OtherPathsAreWebDAVOverTheDocumentRoot) {
    ASSERT_EQ(std::system("command -v cadaver >/dev/null"), 0) << "cadaver is not installed (scripts/install-deps)";
    const fs::path work = dir_.path() / "cadaver";
    fs::create_directories(work);
    std::ofstream(work / "notes.txt") << "from the desktop";
    std::ofstream(work / "script") << "ls /Finder/\nget /Finder/trackpad.plist fetched.plist\n"
                                      "put notes.txt /Finder/notes.txt\nquit\n";
    auto reporter = std::make_shared<ModifiedFiles>(apps_);
    setLocalChangeReporter(reporter);
    const std::string cmd = "cd '" + work.string() + "' && HOME='" + work.string() +
                            "' timeout " + std::to_string(static_cast<int>(2 * test::kRunawaySeconds)) +
                            " cadaver http://127.0.0.1:" + std::to_string(server_->listeningPort()) +
                            "/ < script > out 2>&1";
    (void)std::system(cmd.c_str());
    std::ifstream out(work / "out");
    const std::string said(std::istreambuf_iterator<char>(out), {});
    EXPECT_NE(said.find("trackpad.plist"), std::string::npos) << said;
    std::ifstream fetched(work / "fetched.plist");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(fetched), {}), "<plist>finder</plist>") << said;
    // A write through WebDAV still reaches the sync engine (on the main thread).
    EXPECT_EQ(test::bodyOf(request("GET /Finder/notes.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), "from the desktop");
    EXPECT_TRUE(
        platform::RunLoop::main().runUntil([&] { return !reporter->modified.empty(); }, test::kRunawaySeconds));
    EXPECT_EQ(reporter->modified, std::vector<std::string>{(apps_ / "Finder" / "notes.txt").string()});
    setLocalChangeReporter({});
    // The page is not served from the root's files, and the root's files are not the page.
    EXPECT_EQ(test::bodyOf(request("GET /Finder/trackpad.plist HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")),
              "<plist>finder</plist>");
}

TEST_F(UploadConnection, BodiesThatStoreNothing) {
    const std::string whole = formBody("p.zip", std::string(200000, 'z'));
    const struct {
        const char* name;
        std::string request;
        int status;
        std::string result;  // the page's result row; "-" when no page comes back
    } cases[] = {
        {"no file chosen", post("/", formBody("", ""), formBody("", "").size()), 200,
         "\tUpload Error.\n\tNot stored: no file was chosen.<br />\n"},
        {"no multipart type", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\na=b", 200,
         "\tUpload Error.\n\tNot stored: the request is no multipart form.<br />\n"},
        {"refused name, told escaped", post("/", formBody("<b>/..", "x"), formBody("<b>/..", "x").size()), 200,
         "\tUpload Error.\n\tNot stored: the file name &quot;&lt;b&gt;/..&quot; is refused.<br />\n"},
        {"empty body", post("/", "", 0), 200, ""},
        {"POST elsewhere", post("/Finder/", whole, whole.size()), 405, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = request(c.request);
        EXPECT_EQ(test::statusOf(reply), c.status);
        if (c.result != "-") {
            EXPECT_EQ(test::bodyOf(reply), expectedPage(c.result));
        }
        EXPECT_EQ(itemsIn(uploads()), std::vector<std::string>{});
        EXPECT_EQ(itemsIn(partial()), std::vector<std::string>{});
        EXPECT_EQ(archivesAdded_.load(), 0);
    }
}

TEST_F(UploadConnection, AnUploadCutHalfwayLeavesNothingBehind) {
    const std::string body = formBody("cut.zip", std::string(300000, 'c'));
    {
        test::RawClient client(server_->listeningPort());
        client.send(post("/", body.substr(0, body.size() / 2), body.size()));
        // The file is on its way, under its temporary name only.
        EXPECT_TRUE(test::eventually([&] { return !itemsIn(partial()).empty(); }));
        EXPECT_EQ(itemsIn(partial()).size(), 1u);
        EXPECT_EQ(itemsIn(uploads()), std::vector<std::string>{});
    }
    EXPECT_TRUE(test::eventually([&] { return itemsIn(partial()).empty(); }));
    EXPECT_EQ(itemsIn(partial()), std::vector<std::string>{});
    EXPECT_EQ(itemsIn(uploads()), std::vector<std::string>{});
    EXPECT_EQ(archivesAdded_.load(), 0);
    // The server goes on serving.
    EXPECT_EQ(test::statusOf(request("GET / HTTP/1.1\r\nHost: h\r\n\r\n")), 200);
}

}  // namespace
}  // namespace zr
