// The REST client against the stand-in service: every call of its table on
// the wire (checked by the stand-in's signature rules and cross-checked with
// python3-oauthlib), the upload bytes, reply routing and the records made
// from the stand-in's JSON.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "cloud/CloudRequest.h"
#include "cloud/CloudRestClient.h"
#include "cloud/CloudSession.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "platform/SecureStore.h"
#include "platform/UserDefaults.h"
#include "cloud_test_util.h"
#include "common/SkyfoldPeer.h"
#include "common/RunawayBound.h"

using namespace zr;
using zr::platform::Value;
namespace fs = std::filesystem;

namespace {

using test::readFile;
using test::writeFile;

// Records every callback as one line of text.
class Recorder : public CloudRestClientDelegate {
public:
    // The lines stand in order of arrival. Tests compare the whole list, so an extra or misplaced
    // callback fails them as well as a missing one.
    std::vector<std::string> calls;
    std::optional<CloudMetadata> metadata;
    std::optional<CloudAccountInfo> accountInfo;
    std::optional<Error> lastError;
    // When set, restClientLoadedFile turns the callback down, which leads the client to call the
    // variant that also passes the content type.
    bool wantsContentTypeVariant = false;
    // Progress is kept apart from calls because its number depends on how the body is cut into
    // pieces. It would otherwise upset the counts that waitForCalls relies on.
    std::vector<float> uploadProgress;

    void add(std::string s) { calls.push_back(std::move(s)); }
    // The error is kept whole for later checks, while the line holds just its code: a missing
    // upload source is recorded as "uploadFailed 1001".
    void fail(const char* what, const Error& e) {
        lastError = e;
        add(std::string(what) + " " + std::to_string(e.code));
    }

    void restClientDidLogin(CloudRestClient&) override { add("didLogin"); }
    void restClientLoginFailedWithError(CloudRestClient&, const Error& e) override { fail("loginFailed", e); }
    void restClientLoadedMetadata(CloudRestClient&, const CloudMetadata& m) override {
        // The record is copied because the reference is only handed in for the callback, and tests
        // read it after the loop has returned.
        metadata = m;
        add("loadedMetadata " + m.path());
    }
    void restClientMetadataUnchangedAtPath(CloudRestClient&, const std::string& p) override {
        add("metadataUnchanged " + p);
    }
    void restClientLoadMetadataFailedWithError(CloudRestClient&, const Error& e) override {
        fail("loadMetadataFailed", e);
    }
    void restClientLoadedAccountInfo(CloudRestClient&, const CloudAccountInfo& i) override {
        accountInfo = i;
        add("loadedAccountInfo");
    }
    void restClientLoadAccountInfoFailedWithError(CloudRestClient&, const Error& e) override {
        fail("loadAccountInfoFailed", e);
    }
    bool restClientLoadedFile(CloudRestClient&, const std::string& dest) override {
        // Nothing is recorded when the callback is turned down, so a download still leaves a
        // single line, written by the other variant.
        if (wantsContentTypeVariant) return false;
        add("loadedFile " + dest);
        return true;
    }
    bool restClientLoadedFileContentType(CloudRestClient&, const std::string& dest, const std::string& type) override {
        add("loadedFileContentType " + dest + " " + type);
        return true;
    }
    void restClientLoadFileFailedWithError(CloudRestClient&, const Error& e) override { fail("loadFileFailed", e); }
    void restClientLoadedThumbnail(CloudRestClient&, const std::string& dest) override { add("loadedThumbnail " + dest); }
    void restClientLoadThumbnailFailedWithError(CloudRestClient&, const Error& e) override {
        fail("loadThumbnailFailed", e);
    }
    bool restClientUploadedFileFrom(CloudRestClient&, const std::string& dest, const std::string& src) override {
        add("uploadedFileFrom " + dest + " " + src);
        return true;
    }
    void restClientUploadFileFailedWithError(CloudRestClient&, const Error& e) override { fail("uploadFailed", e); }
    bool restClientUploadProgressForFileFrom(CloudRestClient&, float progress, const std::string&,
                                             const std::string&) override {
        // The paths are ignored, so a test that uploads more than once has to clear this list in
        // between.
        uploadProgress.push_back(progress);
        return true;
    }
    void restClientCreatedFolder(CloudRestClient&, const CloudMetadata& m) override { add("createdFolder " + m.path()); }
    void restClientCreateFolderFailedWithError(CloudRestClient&, const Error& e) override {
        fail("createFolderFailed", e);
    }
    void restClientDeletedPath(CloudRestClient&, const std::string& p) override { add("deletedPath " + p); }
    void restClientDeletePathFailedWithError(CloudRestClient&, const Error& e) override { fail("deleteFailed", e); }
    void restClientCopiedPathToPath(CloudRestClient&, const std::string& a, const std::string& b) override {
        add("copied " + a + " " + b);
    }
    void restClientCopyPathFailedWithError(CloudRestClient&, const Error& e) override { fail("copyFailed", e); }
    void restClientMovedPathToPath(CloudRestClient&, const std::string& a, const std::string& b) override {
        add("moved " + a + " " + b);
    }
    void restClientMovePathFailedWithError(CloudRestClient&, const Error& e) override { fail("moveFailed", e); }
    void restClientCreatedAccount(CloudRestClient&) override { add("createdAccount"); }
    void restClientCreateAccountFailedWithError(CloudRestClient&, const Error& e) override {
        fail("createAccountFailed", e);
    }
};

// Counts authorization failures separately from the recorder, so a test can tell whether the
// session heard of a 401 in addition to the client's delegate.
class SessionWatcher : public CloudSessionDelegate {
public:
    int failures = 0;
    void sessionDidReceiveAuthorizationFailure(CloudSession&) override { ++failures; }
};

// Each test gets a signed-in session, a client on it and the two listeners. The fixture holds its
// own shared pointers to the listeners, so they can still be read after a test has destroyed the
// client.
class CloudRestClientTest : public zr::testing::SkyfoldSuite {
protected:
    static void SetUpTestSuite() { startPeer("ann@example.test"); }

    void SetUp() override {
        peer_->useForLoading();
        // The reset comes before the account's token is fetched, so the session is signed in
        // against the state the test will run with.
        peer_->command(Value::dictionary({{"cmd", "reset"}}));
        home_ = std::make_unique<test::ScopedAppHome>("zr-cloud-rest");
        root_ = home_->root();
        const auto account = peer_->tokenFor("ann@example.test");
        session_ = peer_->signIn(account);
        accountDir_ = account.dir.string();
        watcher_ = std::make_shared<SessionWatcher>();
        session_->setDelegate(watcher_);
        client_ = CloudRestClient::initWithSession(session_);
        recorder_ = std::make_shared<Recorder>();
        client_->setDelegate(recorder_);
        // The log is cleared as the last step, so what log() returns later belongs to the test and
        // not to its preparation.
        peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
    }
    void TearDown() override {
        // The client goes first, while the loading settings and the application's home it was used
        // with are still in place.
        client_.reset();
        platform::URLLoadingSettings::setCurrent({});
        home_.reset();
        fs::remove_all(accountDir_);
        // The account is shared by the whole suite, so its folder is left empty but present. The
        // test that checks the consumed quota depends on finding no other files there.
        fs::create_directories(accountDir_);
    }

    // Runs the loop until `n` callbacks have arrived (and a little more, to
    // catch any extra callback).
    void waitForCalls(std::size_t n) {
        // The count covers everything since calls was last cleared, so a second wait in the same
        // test asks for 2. A failing ASSERT returns only from this helper, so callers check the
        // size themselves before they index into the list.
        ASSERT_TRUE(platform::RunLoop::current().runUntil([&] { return recorder_->calls.size() >= n; }, zr::testing::kRunawaySeconds))
            << "callbacks so far: " << recorder_->calls.size();
        platform::RunLoop::current().runUntil([] { return false; }, 0.05);
    }
    // The log is fetched anew on each call and holds one entry for each logged request. Callers
    // keep the result in a variable when they need several fields of the same state.
    Value log() { return peer_->command(Value::dictionary({{"cmd", "log"}}))["log"]; }
    void inject(std::initializer_list<std::pair<std::string, Value>> fault) {
        EXPECT_TRUE(peer_->inject(Value::dictionary(fault)));
    }

    std::unique_ptr<test::ScopedAppHome> home_;
    fs::path root_;
    std::string accountDir_;
    std::shared_ptr<CloudSession> session_;
    std::shared_ptr<SessionWatcher> watcher_;
    std::shared_ptr<CloudRestClient> client_;
    std::shared_ptr<Recorder> recorder_;
};


}  // namespace

TEST_F(CloudRestClientTest, EscapePath) {
    // Slashes stay, because they separate the folders of the path. The tilde is escaped here
    // although RFC 3986 lets it stand unescaped.
    EXPECT_EQ(CloudRestClient::escapePath("/Apps/My Profile/a~b#c.plist"), "/Apps/My%20Profile/a%7Eb%23c.plist");
    EXPECT_EQ(CloudRestClient::escapePath(":?=,!$&'()*+;[]@#~"), "%3A%3F%3D%2C%21%24%26%27%28%29%2A%2B%3B%5B%5D%40%23%7E");
    // A character outside ASCII is escaped byte by byte in UTF-8, so é becomes two escapes. A
    // percent sign is escaped too, which means that a path already escaped would be escaped a
    // second time.
    EXPECT_EQ(CloudRestClient::escapePath("/caf\xC3\xA9/%"), "/caf%C3%A9/%25");
}

// The rows run in order on one account and build on each other: copy makes b.txt, move turns it
// into c.txt, delete removes that, and the account created for bob is the one that logs in at the
// end. Moving or dropping a row can break the rows after it.
TEST_F(CloudRestClientTest, CallTableOnTheWire) {
    writeFile(fs::path(accountDir_) / "Apps/My Profile/x~#.txt", "x");
    writeFile(fs::path(accountDir_) / "Apps/a.txt", "a");
    struct Row {
        const char* name;
        std::function<void()> call;
        const char* method;
        const char* scheme;
        bool contentHost;
        const char* path;
        const char* parameters;  // the call's own parameters as sent, sorted; the OAuth ones are left out
        // A null pointer means that just the number of callbacks is checked and not the text,
        // which for the two rows that use it contains a destination path known only at run time.
        const char* callback;
    };
    // The download and the thumbnail both write here, into a folder the test does not create.
    const std::string dest = (root_ / "dl/x.txt").string();
    const std::vector<Row> rows = {
        {"metadata", [&] { client_->loadMetadata("/Apps"); }, "GET", "http", false, "/0/metadata/skyfold/Apps", "",
         "loadedMetadata /Apps"},
        {"metadata escaped", [&] { client_->loadMetadata("/Apps/My Profile/x~#.txt"); }, "GET", "http", false,
         "/0/metadata/skyfold/Apps/My%20Profile/x%7E%23.txt", "", "loadedMetadata /Apps/My Profile/x~#.txt"},
        {"metadata with hash", [&] { client_->loadMetadataWithHash("/Apps", "h1"); }, "GET", "http", false,
         "/0/metadata/skyfold/Apps", "hash=h1", "loadedMetadata /Apps"},
        {"download", [&] { client_->loadFileIntoPath("/Apps/a.txt", dest); }, "GET", "https", true,
         "/0/files/skyfold/Apps/a.txt", "", nullptr},
        {"thumbnail", [&] { client_->loadThumbnailOfSizeIntoPath("/Apps/a.txt", "small", dest); }, "GET", "http", true,
         "/0/thumbnails/skyfold/Apps/a.txt", "size=small", nullptr},
        {"create folder", [&] { client_->createFolder("/New Folder"); }, "POST", "http", false,
         "/0/fileops/create_folder", "path=%2FNew%20Folder&root=skyfold", "createdFolder /New Folder"},
        {"copy", [&] { client_->copyFromToPath("/Apps/a.txt", "/Apps/b.txt"); }, "POST", "http", false,
         "/0/fileops/copy", "from_path=%2FApps%2Fa.txt&root=skyfold&to_path=%2FApps%2Fb.txt",
         "copied /Apps/a.txt /Apps/b.txt"},
        {"move", [&] { client_->moveFromToPath("/Apps/b.txt", "/Apps/c.txt"); }, "POST", "http", false,
         "/0/fileops/move", "from_path=%2FApps%2Fb.txt&root=skyfold&to_path=%2FApps%2Fc.txt",
         "moved /Apps/b.txt /Apps/c.txt"},
        {"delete", [&] { client_->deletePath("/Apps/c.txt"); }, "POST", "http", false, "/0/fileops/delete",
         "path=%2FApps%2Fc.txt&root=skyfold", "deletedPath /Apps/c.txt"},
        {"account info", [&] { client_->loadAccountInfo(); }, "GET", "http", false, "/0/account/info", "",
         "loadedAccountInfo"},
        {"create account", [&] { client_->createAccountPasswordFirstNameLastName("bob@example.test", "p w", "Bob", "B"); },
         "POST", "https", false, "/0/account",
         "email=bob%40example.test&first_name=Bob&last_name=B&password=p%20w", "createdAccount"},
        {"login", [&] { client_->loginWithEmailPassword("bob@example.test", "p w"); }, "GET", "https", false, "/0/token",
         "email=bob%40example.test&password=p%20w", "didLogin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Callbacks and log are cleared for each row, so an index of 0 always means the row's own
        // call.
        recorder_->calls.clear();
        peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
        row.call();
        waitForCalls(1);
        // Fatal, because the next check reads the first element. waitForCalls has already run the
        // loop a little longer, so a second callback would be counted here as well.
        ASSERT_EQ(recorder_->calls.size(), 1u);
        if (row.callback) {
            EXPECT_EQ(recorder_->calls[0], row.callback);
        }
        const Value entries = log();
        // Exactly one request may have gone out; a retry or an additional request would fail here.
        ASSERT_EQ(entries.count(), 1u);
        const Value& e = entries[0];
        EXPECT_EQ(e["method"].stringValue(), row.method);
        EXPECT_EQ(e["scheme"].stringValue(), row.scheme);
        EXPECT_EQ(e["host"].stringValue(), row.contentHost ? peer_->contentHost() : peer_->apiHost());
        EXPECT_EQ(e["path"].stringValue(), row.path);
        EXPECT_EQ(e["status"].intValue(), 200);
        // The service's base string is printed on failure, because a refused signature usually
        // means that the two sides built different base strings.
        EXPECT_TRUE(e["signature_ok"].boolValue()) << e["base_string"].stringValue();
        EXPECT_TRUE(e["oauthlib_ok"].boolValue());
        // Parameters: in the query for GET, in a form body for POST; the signature last.
        const std::string carried = e["method"].stringValue() == "GET" ? e["query"].stringValue() : e["body"].stringValue();
        std::string own;
        for (const auto& p : URLRequestParameter::parametersFromString(carried)) {
            // The OAuth parameters hold a nonce and a timestamp that change with each request, so
            // they cannot be compared with a fixed text.
            if (p.name().rfind("oauth_", 0) == 0) continue;
            // The parameters were decoded by the parser and are encoded again here, so
            // "path=%2FNew%20Folder" comes out in the same form as in the table.
            own += (own.empty() ? "" : "&") + p.URLEncodedParameterString();
        }
        EXPECT_EQ(own, row.parameters);
        EXPECT_NE(carried.rfind("&oauth_signature="), std::string::npos);
        // The first and the last match are the same, so the signature is carried once. The equals
        // sign keeps oauth_signature_method from matching.
        EXPECT_EQ(carried.find("oauth_signature="), carried.rfind("oauth_signature="));
        // In sorted order oauth_signature would stand before oauth_version. Finding it after that
        // name shows that it was added once the others had been sorted.
        EXPECT_GT(carried.rfind("&oauth_signature="), carried.rfind("oauth_version="));
        if (e["method"].stringValue() == "POST") {
            EXPECT_EQ(e["content_type"].stringValue(), "application/x-www-form-urlencoded");
            // The length must count the bytes of the encoded form, including the signature added
            // at its end.
            EXPECT_EQ(e["content_length"].stringValue(), std::to_string(carried.size()));
            // For a POST the signed parameters must not be repeated in the URL.
            EXPECT_EQ(e["query"].stringValue(), "");
        }
    }
    EXPECT_EQ(readFile(dest), "a");  // the thumbnail replaced the download
    // The login replaced the session's token by the new account's.
    EXPECT_TRUE(session_->isLinked());
    // The client keeps no finished request, whichever call it came from.
    EXPECT_EQ(client_->requestCount(), 0u);
}

TEST_F(CloudRestClientTest, UploadBytesOnTheWire) {
    const fs::path source = root_ / "src/a;b.txt";
    // The content holds what could upset a multipart body: line ends, a line that starts with two
    // hyphens, and a zero byte.
    static constexpr char kContent[] = "line1\r\n--not-a-boundary\r\n\0tail";
    // The length is passed along because a string built from the pointer alone would stop at the
    // zero byte, after 25 bytes. The 1 taken off is the terminator of the literal.
    writeFile(source, std::string(kContent, sizeof kContent - 1));
    // The semicolon and the trailing slash test two adjustments: the name goes out as a-b.txt, and
    // the URL ends in /Folder without the slash.
    client_->uploadFileToPathFromPath("a;b.txt", "/Folder/", source.string());
    waitForCalls(1);
    ASSERT_EQ(recorder_->calls.size(), 1u);
    // The callback reports the name the caller passed, with its semicolon, and not the one used on
    // the wire.
    EXPECT_EQ(recorder_->calls[0], "uploadedFileFrom /Folder/a;b.txt " + source.string());
    const Value e = log()[0];
    EXPECT_EQ(e["method"], Value("POST"));
    EXPECT_EQ(e["scheme"], Value("https"));
    EXPECT_EQ(e["host"].stringValue(), peer_->contentHost());
    EXPECT_EQ(e["path"], Value("/0/files/skyfold/Folder"));
    EXPECT_TRUE(e["signature_ok"].boolValue()) << e["base_string"].stringValue();
    EXPECT_TRUE(e["oauthlib_ok"].boolValue());
    // The query: the sorted OAuth parameters without "file", then the signature.
    const auto query = URLRequestParameter::parametersFromString(e["query"].stringValue());
    std::vector<std::string> names;
    for (const auto& p : query) names.push_back(p.name());
    // The name "file" is missing from the query although the signature covers it, so the service
    // has to take it from the multipart body to check the signature.
    EXPECT_EQ(names, (std::vector<std::string>{"oauth_consumer_key", "oauth_nonce", "oauth_signature_method",
                                               "oauth_timestamp", "oauth_token", "oauth_version", "oauth_signature"}));
    // The signature covered "file" with the wire name.
    EXPECT_NE(e["base_string"].stringValue().find("file%3Da-b.txt"), std::string::npos);
    // The body, byte for byte.
    const std::string type = e["content_type"].stringValue();
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type.rfind(prefix, 0), 0u);
    const std::string boundary = type.substr(prefix.size());
    EXPECT_EQ(boundary.size(), 36u);
    // The boundary is read from the request itself, since it is not known beforehand. The file's
    // bytes stand unescaped between the blank line after the part's headers and the closing
    // boundary, which ends in two more hyphens.
    const std::string expected = "--" + boundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"file\"; filename=\"a-b.txt\"\r\n" +
                                 "Content-Type: application/octet-stream\r\n\r\n" + readFile(source) + "\r\n--" +
                                 boundary + "--\r\n";
    EXPECT_EQ(e["body"].stringValue(), expected);
    EXPECT_EQ(e["content_length"].stringValue(), std::to_string(expected.size()));
    // The service stores the file under the wire name, zero byte and line ends included.
    EXPECT_EQ(readFile(fs::path(accountDir_) / "Folder/a-b.txt"), readFile(source));
    ASSERT_FALSE(recorder_->uploadProgress.empty());
    EXPECT_FLOAT_EQ(recorder_->uploadProgress.back(), 1.0f);
    // The body file is gone once the request has ended.
    EXPECT_TRUE(fs::is_empty(platform::AppHome::current().tmp()));
}

// On a slow uplink a large upload goes on for as long as its body keeps going out: the
// stand-in reads the body slowly in real time, and the request's clock moves 10 s for every
// piece of body seen going out (pieces of tens of kilobytes, well above the rate floor). Its reply stays bounded:
// one that trickles a byte at a time, under the floor, ends a rate window after the body went
// out.
TEST_F(CloudRestClientTest, SlowUploadGoesOnWhileItsBodyMovesButATrickledReplyEnds) {
    platform::ScopedVirtualClock clock;
    auto& loop = platform::RunLoop::current();
    const fs::path source = root_ / "src/big.bin";
    // 4 << 20 is 4194304 bytes, enough for the body to go out in many pieces.
    writeFile(source, std::string(4 << 20, 'x'));
    // The passes differ in the reply alone: both have their body read slowly, and only the second
    // gets a reply that trickles.
    for (const bool trickled : {false, true}) {
        SCOPED_TRACE(trickled ? "trickled reply" : "usual reply");
        recorder_->calls.clear();
        recorder_->uploadProgress.clear();
        peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
        if (trickled) {
            inject({{"prefix", "/0/files/skyfold/Up"},
                    {"read_slow", 0.02},
                    {"endless", "trickle"},
                    {"slow", 0.2},
                    {"count", 1}});
        } else {
            inject({{"prefix", "/0/files/skyfold/Up"}, {"read_slow", 0.02}, {"count", 1}});
        }
        const auto started = clock->now();
        client_->uploadFileToPathFromPath("big.bin", "/Up", source.string());
        // The loop ends when the body is reported as fully sent, or at once when a callback
        // arrives, which at this stage would be an early failure.
        while (recorder_->calls.empty() &&
               (recorder_->uploadProgress.empty() || recorder_->uploadProgress.back() < 1.0f)) {
            // The number is taken before the loop runs, so the wait ends with the next progress
            // report and not with one already counted. The clock therefore moves only after the
            // body has moved.
            const std::size_t seen = recorder_->uploadProgress.size();
            // A final callback ends the wait too, so a failed upload shows up straight away
            // instead of waiting for progress that will not come.
            ASSERT_TRUE(loop.runUntil(
                [&] { return recorder_->uploadProgress.size() > seen || !recorder_->calls.empty(); }, zr::testing::kRunawaySeconds));
            loop.advance(10);
        }
        std::printf("[ slow upload ] the body went out over %.0f s of the request's clock\n",
                    platform::secondsFromNanos(clock->now() - started));
        if (!trickled) {
            waitForCalls(1);
            EXPECT_EQ(recorder_->calls, std::vector<std::string>{"uploadedFileFrom /Up/big.bin " + source.string()});
            EXPECT_EQ(fs::file_size(fs::path(accountDir_) / "Up/big.bin"), fs::file_size(source));
            continue;
        }
        // The first callback is read for the message only if the check fails, which is when the
        // list has an element.
        ASSERT_TRUE(recorder_->calls.empty()) << "cut while sending: " << recorder_->calls[0];
        // The body has left this side, yet the stand-in may still be reading it from the socket:
        // the reply trickles in, a byte at a time, once it has taken the whole body. Until then
        // the request is still sending; and a body read after this test would land in the next
        // test's log.
        ASSERT_TRUE(loop.runUntil([&] { return log().count() > 0; }, 30)) << "the stand-in never took the body";
        // For this large body the log holds a note of its length in place of the bytes, so the
        // note is compared with the length the request announced.
        EXPECT_EQ(log()[0]["body"].stringValue(), "<" + log()[0]["content_length"].stringValue() + " bytes>");
        // This gives the trickling bytes time to arrive. The request must stay open through it, so
        // the end seen below is due to the clock being moved.
        loop.runUntil([] { return false; }, 0.5);
        EXPECT_TRUE(recorder_->calls.empty());
        // The callback is checked right after this without running the loop again, so advancing
        // the clock has to deliver the timeout itself.
        loop.advance(CloudRequest::kRateWindow);
        EXPECT_EQ(recorder_->calls, std::vector<std::string>{"uploadFailed " + std::to_string(platform::kURLErrorTimedOut)});
    }
}

// A quote, a carriage return, a line feed or a backslash in the name could end the filename field
// or start a header of its own. Each is replaced by a hyphen before it goes into the body.
TEST_F(CloudRestClientTest, UploadNamesCannotBreakTheFraming) {
    const fs::path source = root_ / "plain.txt";
    writeFile(source, "content");
    client_->uploadFileToPathFromPath("evil\"\r\nX-Injected: 1\r\n\r\n\\x.txt", "/", source.string());
    waitForCalls(1);
    ASSERT_EQ(recorder_->calls.size(), 1u);
    // The callback still gets the name as passed in. The folder "/" and the name are joined with a
    // single slash.
    EXPECT_EQ(recorder_->calls[0].rfind("uploadedFileFrom /evil\"", 0), 0u) << recorder_->calls[0];
    // The quote and the first line end give three hyphens, and the two line ends with the
    // backslash give five. The colon and the space stay, as they do no harm inside the quotes.
    EXPECT_EQ(readFile(fs::path(accountDir_) / "evil---X-Injected: 1-----x.txt"), "content");
}

TEST_F(CloudRestClientTest, MissingUploadSourceSendsNothing) {
    client_->uploadFileToPathFromPath("x.txt", "/Folder", (root_ / "gone.txt").string());
    // The loop has not run yet, so the failure must come from within the upload call. A caller has
    // to expect its delegate to be called before the call returns.
    ASSERT_EQ(recorder_->calls.size(), 1u);  // at once, without a request
    EXPECT_EQ(recorder_->calls[0], "uploadFailed 1001");
    EXPECT_EQ(recorder_->lastError->domain, kCloudErrorDomain);
    EXPECT_EQ(recorder_->lastError->userInfo["sourcePath"], Value((root_ / "gone.txt").string()));
    // Gives a request sent by mistake the time to reach the service, so that the empty log means
    // something.
    platform::RunLoop::current().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(log().count(), 0u);
    EXPECT_EQ(client_->requestCount(), 0u);
}

TEST_F(CloudRestClientTest, UnchangedFolderAndAuthorizationFailures) {
    writeFile(fs::path(accountDir_) / "Apps/a.txt", "a");
    client_->loadMetadata("/Apps");
    waitForCalls(1);
    ASSERT_TRUE(recorder_->metadata);
    // The hash is copied out before the next load, because the recorder's metadata is replaced
    // whenever a listing arrives.
    const std::string hash = recorder_->metadata->hash();
    recorder_->calls.clear();
    // A matching hash leads to the "unchanged" callback with just the path. The outdated hash "h1"
    // in the call table brings the full listing instead.
    client_->loadMetadataWithHash("/Apps", hash);
    waitForCalls(1);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"metadataUnchanged /Apps"}));

    // 401 on an ordinary call: the session's delegate hears of it, and the failure callback runs.
    recorder_->calls.clear();
    peer_->command(Value::dictionary({{"cmd", "revoke"}}));
    client_->loadAccountInfo();
    waitForCalls(1);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"loadAccountInfoFailed 401"}));
    EXPECT_EQ(watcher_->failures, 1);
    EXPECT_EQ(recorder_->lastError->userInfo["error"], Value("invalid access token"));
    // The call for account information takes no path, yet its error still names the root.
    EXPECT_EQ(recorder_->lastError->userInfo["root"], Value("skyfold"));
    EXPECT_TRUE(session_->isLinked());  // a 401 does not unlink

    // 401 on login: only the failure callback.
    recorder_->calls.clear();
    client_->loginWithEmailPassword("ann@example.test", "wrong");
    waitForCalls(1);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"loginFailed 401"}));
    // The count is still 1: a wrong password says nothing about the stored token, so the session's
    // delegate is not told.
    EXPECT_EQ(watcher_->failures, 1);
}

// The service stopped accepting the stored token: the sign-in that replaces it carries only the
// application's key, so the refused token cannot refuse it too.
TEST_F(CloudRestClientTest, SignInReplacesATokenTheServiceRefuses) {
    peer_->command(Value::dictionary({{"cmd", "revoke_tokens"}}));
    // The refusal is shown first, so that the login below is known to start from a token that no
    // longer works.
    client_->loadAccountInfo();
    waitForCalls(1);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"loadAccountInfoFailed 401"}));
    recorder_->calls.clear();
    peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
    client_->loginWithEmailPassword("ann@example.test", "pw");
    waitForCalls(1);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"didLogin"}));
    const Value entries = log();
    ASSERT_EQ(entries.count(), 1u);
    // An absent token parameter proves that the old token was not sent along, and the signature
    // check below shows that the service accepts the request signed without it.
    EXPECT_EQ(entries[0]["query"].stringValue().find("oauth_token="), std::string::npos);
    EXPECT_TRUE(entries[0]["signature_ok"].boolValue()) << entries[0]["base_string"].stringValue();
    recorder_->calls.clear();
    // The same client is used on purpose: it must pick up the session's new token without being
    // built again.
    client_->loadAccountInfo();
    waitForCalls(1);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"loadedAccountInfo"}));
    // Still 1 from the first refusal, so neither the login nor the call after it was reported as
    // an authorization failure.
    EXPECT_EQ(watcher_->failures, 1);
}

TEST_F(CloudRestClientTest, InjectedStatusesReachTheFailureCallbacks) {
    // The fault names no count and is used up by one request: the next call under the same prefix
    // is expected to succeed.
    inject({{"prefix", "/0/fileops/create_folder"}, {"status", 507}});
    client_->createFolder("/Full");
    waitForCalls(1);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"createFolderFailed 507"}));
    EXPECT_EQ(recorder_->lastError->userInfo["path"], Value("/Full"));
    recorder_->calls.clear();
    client_->createFolder("/Twice");
    // The first call must have finished before the second is sent, because the test depends on the
    // service finding the folder already there and answering 403.
    waitForCalls(1);
    client_->createFolder("/Twice");
    waitForCalls(2);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"createdFolder /Twice", "createFolderFailed 403"}));
    // A reply of status 200 that is no JSON object is a failure, not a crash.
    recorder_->calls.clear();
    // The text breaks off inside an array, so it is neither valid JSON nor an object. The expected
    // code 3 is the client's own and not an HTTP status.
    inject({{"prefix", "/0/account/info"}, {"status", 200}, {"body", "[1,2"}});
    client_->loadAccountInfo();
    waitForCalls(1);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"loadAccountInfoFailed 3"}));
}

TEST_F(CloudRestClientTest, RecordsFromTheServiceReplies) {
    writeFile(fs::path(accountDir_) / "Apps/Profile/trackpad.plist", std::string(1234, 'p'));
    client_->loadMetadata("/Apps/Profile");
    waitForCalls(1);
    ASSERT_TRUE(recorder_->metadata);
    const CloudMetadata& m = *recorder_->metadata;
    EXPECT_TRUE(m.isDirectory());
    EXPECT_EQ(m.root(), "skyfold");
    EXPECT_FALSE(m.hash().empty());
    // The contents may be absent, so this is checked before they are dereferenced below.
    ASSERT_TRUE(m.contents());
    ASSERT_EQ(m.contents()->size(), 1u);
    const CloudMetadata& child = (*m.contents())[0];
    EXPECT_EQ(child.path(), "/Apps/Profile/trackpad.plist");
    EXPECT_EQ(child.totalBytes(), 1234);
    EXPECT_GT(child.revision(), 0);
    ASSERT_TRUE(child.lastModifiedDate());
    struct stat st {};
    ASSERT_EQ(::stat((fs::path(accountDir_) / "Apps/Profile/trackpad.plist").c_str(), &st), 0);
    // The date is compared with the file's own modification time and not with the current time, so
    // a slow run cannot fail it. Both sides hold whole seconds, which makes an exact comparison
    // possible.
    EXPECT_EQ(child.lastModifiedDate()->unixTime(), static_cast<double>(st.st_mtime));

    client_->loadAccountInfo();
    // The list was not cleared after the listing, so the second callback is the one waited for.
    waitForCalls(2);
    ASSERT_TRUE(recorder_->accountInfo);
    EXPECT_EQ(recorder_->accountInfo->country(), "CH");
    EXPECT_EQ(recorder_->accountInfo->userId(), "1");
    // This is 2 to the power of 31, one more than a signed 32-bit integer can hold, so the quota
    // has to be kept in a wider type.
    EXPECT_EQ(recorder_->accountInfo->quota().totalBytes(), 2147483648LL);
    // The plist written above is the one file in the account, because TearDown leaves the folder
    // empty after each test.
    EXPECT_EQ(recorder_->accountInfo->quota().normalConsumedBytes(), 1234);
}

TEST_F(CloudRestClientTest, DownloadCallbackVariantsAndDuplicateLoads) {
    writeFile(fs::path(accountDir_) / "Apps/a.txt", "a");
    recorder_->wantsContentTypeVariant = true;
    const std::string dest = (root_ / "a.txt").string();
    client_->loadFileIntoPath("/Apps/a.txt", dest);
    waitForCalls(1);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"loadedFileContentType " + dest + " application/octet-stream"}));

    // Two loads of one path: each request gets its own callback.
    recorder_->wantsContentTypeVariant = false;
    recorder_->calls.clear();
    // Only one of the two requests is delayed, so the loads can finish in either order although
    // both are for the same path.
    inject({{"prefix", "/0/files/skyfold/Apps/a.txt"}, {"delay", 0.2}, {"count", 1}});
    client_->loadFileIntoPath("/Apps/a.txt", (root_ / "first.txt").string());
    client_->loadFileIntoPath("/Apps/a.txt", (root_ / "second.txt").string());
    waitForCalls(2);
    // The lines are sorted because the order of arrival is not fixed; the test is about each
    // destination being reported once.
    std::sort(recorder_->calls.begin(), recorder_->calls.end());
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"loadedFile " + (root_ / "first.txt").string(),
                                                          "loadedFile " + (root_ / "second.txt").string()}));
    EXPECT_EQ(client_->requestCount(), 0u);

    // A cancelled load says nothing.
    recorder_->calls.clear();
    inject({{"prefix", "/0/files/skyfold/Apps/a.txt"}, {"delay", 0.3}, {"count", 1}});
    client_->loadFileIntoPath("/Apps/a.txt", (root_ / "third.txt").string());
    // The load is cancelled by its path in the service, not by its destination.
    client_->cancelFileLoad("/Apps/a.txt");
    // The wait is twice the reply's delay, so a reply that was still being handled would have
    // shown up by then.
    platform::RunLoop::current().runUntil([] { return false; }, 0.6);
    EXPECT_TRUE(recorder_->calls.empty());
    EXPECT_FALSE(fs::exists(root_ / "third.txt"));
}

TEST_F(CloudRestClientTest, DestroyingTheClientSilencesItsRequests) {
    inject({{"prefix", "/0/account/info"}, {"delay", 0.2}});
    client_->loadAccountInfo();
    // This drops the client while the reply is still held back. The recorder lives on in the
    // fixture, so an empty list means that nothing was called, not that the listener was gone.
    client_.reset();
    // Longer than the delay of 0.2, so the reply's time has passed before the check.
    platform::RunLoop::current().runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(recorder_->calls.empty());
}

// Works on strings alone, so it uses no fixture and needs no service. Paths are compared by a
// normal form: lower case, with letters and combining accents composed.
TEST(SkyfoldPath, NormalizedForms) {
    struct Row { const char* in; const char* out; };
    // The root and the empty path share one form, the empty string, while other paths keep their
    // leading slash.
    const Row rows[] = {
        {"/", ""},
        {"/Foo", "/foo"},
        {"/Caf\xC3\x89", "/caf\xC3\xA9"},     // É composed, lower-cased
        {"/Cafe\xCC\x81", "/caf\xC3\xA9"},    // e + combining acute composes to é
        {"/\xC3\x84pfel/ZIP", "/\xC3\xA4pfel/zip"},
        {"", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(normalizedSkyfoldPath(r.in), r.out) << r.in;
    EXPECT_TRUE(isEqualToSkyfoldPath("/Foo", "/foo"));
    // The two sides differ in case and in how é is written: one byte pair against an e followed by
    // the combining accent. Both have to be normalized before they match.
    EXPECT_TRUE(isEqualToSkyfoldPath("/CAF\xC3\x89", "/cafe\xCC\x81"));
    // A trailing slash is dropped only for the root, so "/foo/" remains a different path from
    // "/foo".
    EXPECT_FALSE(isEqualToSkyfoldPath("/foo", "/foo/"));
    // The byte FF does not occur in valid UTF-8. Such a path cannot be normalized and comes back
    // unchanged instead of being emptied.
    EXPECT_EQ(normalizedSkyfoldPath("/\xFF"), "/\xFF");
}
