// The request against the stand-in service on loopback (TLS with a CA made
// at test time). One stand-in serves the whole suite.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "cloud/CloudRequest.h"
#include "cloud/OAuthCredentialStore.h"
#include "cloud/OAuthSigning.h"
#include "platform/RunLoop.h"
#include "cloud_test_util.h"
#include "common/SkyfoldPeer.h"
#include "common/RunawayBound.h"

using namespace zr;
using zr::platform::Value;
namespace fs = std::filesystem;

namespace {

using test::readFile;
using test::writeFile;

// The tests share one signed-in account, held in static strings, while the local folder and the
// application's home are made anew for each test. The service's account folder is not emptied
// between tests, so files written by an earlier test can still be there.
class CloudRequestTest : public zr::testing::SkyfoldSuite {
protected:
    static void SetUpTestSuite() {
        // A fatal failure inside startPeer only returns from startPeer. The macro makes this
        // function return as well, before peer_ is used below.
        ASSERT_NO_FATAL_FAILURE(startPeer("ann@example.test"));
        const auto account = peer_->tokenFor("ann@example.test");
        token_ = account.token;
        secret_ = account.secret;
        accountDir_ = account.dir.string();
    }

    // Faults and loading settings outlive the test that set them. Both are put back here, so a
    // fault left unused or a shortened timeout cannot reach the next test.
    void SetUp() override {
        peer_->useForLoading();
        peer_->command(Value::dictionary({{"cmd", "clear_injections"}}));
        local_ = test::freshTestDir("zr-cloud-request");
        home_ = std::make_unique<test::ScopedAppHome>("zr-cloud-request-home");
    }
    // The loading settings belong to the whole process, so they go back to their defaults rather
    // than being left for code that runs after this suite.
    void TearDown() override {
        platform::URLLoadingSettings::setCurrent({});
        home_.reset();
        fs::remove_all(local_);
    }

    // The store turns the five credentials into the OAuth parameters and the signing key, and the
    // request is then signed with that key. It reads token_ and secret_ at the time of the call,
    // so it works only after SetUpTestSuite has filled them.
    static platform::URLRequest signedGet(const std::string& url) {
        OAuthCredentialConcreteStore store({{kOAuthCredentialConsumerKey, zr::testing::SkyfoldPeer::kConsumerKey},
                                            {kOAuthCredentialConsumerSecret, zr::testing::SkyfoldPeer::kConsumerSecret},
                                            {kOAuthSignatureMethod, "HMAC-SHA1"},
                                            {kOAuthCredentialAccessToken, token_},
                                            {kOAuthCredentialAccessTokenSecret, secret_}});
        OAuthURLRequest r(url, store.oauthParameters());
        return r.urlRequestSignedWithSecretUsingMethod(store.signingKey(), store.signatureMethod());
    }
    // The path must start with a slash and is inserted as it stands, without escaping:
    // "/Apps/notes.txt" gives "/0/files/skyfold/Apps/notes.txt" on the content host.
    static std::string fileURL(const std::string& path) {
        return "https://" + peer_->contentHost() + "/0/files/skyfold" + path;
    }
    // A refused fault is reported without ending the test, because EXPECT does not return. The
    // checks that follow then run against an unaltered reply.
    void inject(const Value& fault) { EXPECT_TRUE(peer_->inject(fault)); }
    // Runs the loop until the request has called its handler.
    static bool runUntilDone(const bool& done, double seconds = zr::testing::kRunawaySeconds) {
        // The flag is taken by reference and read again on each check, so the caller's handler can
        // set it while the loop runs. The result tells a finished request from one that ran into
        // the time bound, which is why callers assert on it.
        return platform::RunLoop::current().runUntil([&] { return done; }, seconds);
    }
    // Temporary download files left (they are written outside the destination's folder).
    static int leftovers() {
        // With the error code passed in, a folder that does not exist yet is reported through ec
        // instead of an exception. A folder that cannot be opened counts as holding no files.
        std::error_code ec;
        const fs::directory_iterator files(CloudRequest::downloadFolder(), ec);
        return ec ? 0 : static_cast<int>(std::distance(fs::begin(files), fs::end(files)));
    }

    // These are static because SetUpTestSuite is static and runs once, before a fixture object
    // exists.
    static std::string token_, secret_, accountDir_;
    fs::path local_;
    std::unique_ptr<test::ScopedAppHome> home_;
};

std::string CloudRequestTest::token_, CloudRequestTest::secret_, CloudRequestTest::accountDir_;

}  // namespace

// The same download runs twice: into a folder chain that does not exist yet, and over a file that
// already holds "x". Both must end with the same content and no temporary file.
TEST_F(CloudRequestTest, DownloadReplacesFileAndCreatesFolders) {
    writeFile(fs::path(accountDir_) / "Apps/notes.txt", "cloud text");
    const fs::path destination = local_ / "new/deeper/notes.txt";
    writeFile(local_ / "old.txt", "x");
    for (const fs::path& dest : {destination, local_ / "old.txt"}) {
        bool done = false;
        int progressCalls = 0;
        auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/notes.txt")),
                                                                        [&](CloudRequest&) { done = true; });
        r->setResultFilename(dest.string());
        r->setDownloadProgressSelector([&](CloudRequest& req) {
            ++progressCalls;
            // The ten bytes are expected in a single piece, so the one progress call already sees
            // 10 of 10, which is 1.0.
            EXPECT_FLOAT_EQ(req.downloadProgress(), 1.0f);
        });
        ASSERT_TRUE(runUntilDone(done));
        // The message after << is evaluated only when the check fails, so the absent error is not
        // dereferenced on success.
        EXPECT_FALSE(r->error()) << r->error()->localizedDescription();
        EXPECT_EQ(r->statusCode(), 200);
        EXPECT_EQ(readFile(dest), "cloud text");
        EXPECT_TRUE(r->resultData().empty());  // streamed to the file, not kept
        // "cloud text" is 10 bytes long.
        EXPECT_EQ(r->bytesDownloaded(), 10);
        EXPECT_EQ(progressCalls, 1);
        // The header is looked up by a lower-case name. A missing header becomes an empty string,
        // so the check fails with size 0 instead of reading an absent value.
        EXPECT_EQ(r->response()->valueForHTTPHeaderField("etag").value_or("").size(), 34u);
        EXPECT_EQ(leftovers(), 0);
    }
}

// The error joins two sources: "error" comes from the service's reply, and "path" comes from the
// user info the test gave the request. The error's code is the HTTP status.
TEST_F(CloudRequestTest, NotFoundWritesNoFileAndCarriesServerError) {
    bool done = false;
    auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/missing.txt")),
                                                                    [&](CloudRequest&) { done = true; });
    r->setResultFilename((local_ / "missing.txt").string());
    // This is set before the loop runs, so it is in place when the failure is built.
    r->setUserInfo(Value::dictionary({{"path", "/Apps/missing.txt"}, {"root", "skyfold"}}));
    ASSERT_TRUE(runUntilDone(done));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->domain, kCloudErrorDomain);
    EXPECT_EQ(r->error()->code, 404);
    EXPECT_EQ(r->error()->userInfo["error"], Value("File not found"));
    EXPECT_EQ(r->error()->userInfo["path"], Value("/Apps/missing.txt"));
    // The error body must not end up under the destination name, although the request was told to
    // store its reply there.
    EXPECT_FALSE(fs::exists(local_ / "missing.txt"));
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(CloudRequestTest, ErrorBodiesThatAreNotJsonBecomeErrorMessage) {
    // The body is plain text, so there is no JSON object to take an "error" entry from. The whole
    // text is expected under "errorMessage" instead, and the status still becomes the code.
    inject(Value::dictionary({{"prefix", "/0/files/skyfold/Apps/plain"}, {"status", 507}, {"body", "disk full"}}));
    bool done = false;
    auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/plain")),
                                                                    [&](CloudRequest&) { done = true; });
    ASSERT_TRUE(runUntilDone(done));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 507);
    EXPECT_EQ(r->error()->userInfo["errorMessage"], Value("disk full"));
}

TEST_F(CloudRequestTest, ChunkedReplyWithoutLengthDeliversBody) {
    std::string big(100000, 'a');
    // Every seventh byte gets a letter that depends on its index: 7 gives 'h', 14 gives 'o', 28
    // gives 'c'. Comparing the content can thus notice pieces joined in the wrong order, which a
    // body of one repeated letter could not.
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    writeFile(fs::path(accountDir_) / "Apps/chunked.bin", big);
    inject(Value::dictionary({{"prefix", "/0/files/skyfold/Apps/chunked.bin"}, {"chunked", true}}));
    bool done = false;
    // Starting at 0 means that the -1 checked below can only have come from the progress handler.
    float lastProgress = 0;
    auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/chunked.bin")),
                                                                    [&](CloudRequest&) { done = true; });
    r->setDownloadProgressSelector([&](CloudRequest& req) { lastProgress = req.downloadProgress(); });
    ASSERT_TRUE(runUntilDone(done));
    EXPECT_FALSE(r->error());
    // No result filename was set, so the whole body is kept in memory. The size is compared first
    // because it gives a short message when bytes are missing.
    EXPECT_EQ(r->resultData().size(), big.size());
    EXPECT_EQ(platform::stringFromData(r->resultData()), big);
    EXPECT_EQ(lastProgress, -1.0f);  // no length: progress unknown
}

// A download that does not announce its length is looked at as it grows: with the disk's free
// space inside the reserve it fails after its first piece, saying how far it got, and leaves
// nothing; with room, the same download arrives whole.
TEST_F(CloudRequestTest, DownloadOfUnannouncedLengthKeepsTheDiskReserve) {
    // The body has to be larger than the first piece, otherwise the download would be complete
    // before it could be seen to end early.
    const std::string body(100000, 'u');
    writeFile(fs::path(accountDir_) / "Apps/unannounced.bin", body);
    // The pass without room comes first. It checks that no file stands at the destination, and the
    // pass with room leaves one there.
    for (const bool room : {false, true}) {
        SCOPED_TRACE(room ? "room" : "no room");
        // A disk of the test's own: nothing to spare beside the reserve, or a gibibyte.
        const test::ScopedDownloadRoom disk(room ? 1ull << 30 : 0);
        // The count of 1 uses the fault up within its own pass, so it is injected again for the
        // next one.
        inject(Value::dictionary({{"prefix", "/0/files/skyfold/Apps/unannounced.bin"}, {"chunked", true}, {"count", 1}}));
        bool done = false;
        auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/unannounced.bin")),
                                                                        [&](CloudRequest&) { done = true; });
        r->setResultFilename((local_ / "unannounced.bin").string());
        ASSERT_TRUE(runUntilDone(done));
        EXPECT_EQ(leftovers(), 0);
        if (room) {
            EXPECT_FALSE(r->error());
            EXPECT_EQ(readFile(local_ / "unannounced.bin"), body);
            continue;
        }
        // The remaining checks look into the error, so the test must stop here if there is none.
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, kCloudErrorNoRoom);
        const std::string why = r->error()->localizedDescription();
        // A search from the end that may start no later than position 0 finds the text only at the
        // very beginning, so a result of 0 means the message starts with it.
        EXPECT_EQ(why.rfind("There is not enough room on this device: it has grown past ", 0), 0u) << why;
        EXPECT_NE(why.find(", and only 0 bytes can be written while keeping "), std::string::npos) << why;
        EXPECT_LT(r->bytesDownloaded(), static_cast<std::int64_t>(body.size())) << "it ended early";
        EXPECT_FALSE(fs::exists(local_ / "unannounced.bin"));
    }
}

TEST_F(CloudRequestTest, CancelStopsEveryCallbackAndRemovesTempFile) {
    writeFile(fs::path(accountDir_) / "Apps/slow.bin", std::string(20000, 's'));
    // The slow pace keeps the reply under way after its first piece, so there is still something
    // to cancel.
    inject(Value::dictionary({{"prefix", "/0/files/skyfold/Apps/slow.bin"}, {"slow", 0.05}}));
    int calls = 0;
    auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/slow.bin")),
                                                                    [&](CloudRequest&) { ++calls; });
    r->setResultFilename((local_ / "slow.bin").string());
    bool gotData = false;
    r->setDownloadProgressSelector([&](CloudRequest&) { gotData = true; });
    // Waiting for the first progress call makes sure the temporary file exists. Without that,
    // finding no leftovers after the cancel would prove nothing.
    ASSERT_TRUE(platform::RunLoop::current().runUntil([&] { return gotData; }, zr::testing::kRunawaySeconds));
    EXPECT_EQ(leftovers(), 1);
    r->cancel();
    // The loop does not run between these two lines, so the file must be removed within cancel()
    // itself and not by a later callback.
    EXPECT_EQ(leftovers(), 0);
    // Data still under way never reaches the request's handlers.
    platform::RunLoop::current().runUntil([] { return false; }, 0.5);
    // The condition above never holds, so the loop ran for its full half second. A cancelled
    // request must not report its end either, neither as a success nor as a failure.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(fs::exists(local_ / "slow.bin"));
}

TEST_F(CloudRequestTest, CutReplyFailsWithConnectionErrorAndNoFile) {
    writeFile(fs::path(accountDir_) / "Apps/cut.bin", std::string(50000, 'c'));
    // The reply breaks off at 3000, far short of the 50000 bytes of the file, so what has arrived
    // cannot pass for a whole download.
    inject(Value::dictionary({{"prefix", "/0/files/skyfold/Apps/cut.bin"}, {"cut_after", 3000}, {"slow", 0.01}}));
    bool done = false;
    auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/cut.bin")),
                                                                    [&](CloudRequest&) { done = true; });
    r->setResultFilename((local_ / "cut.bin").string());
    r->setUserInfo(Value::dictionary({{"path", "/Apps/cut.bin"}}));
    ASSERT_TRUE(runUntilDone(done));
    ASSERT_TRUE(r->error());
    // A lost connection is reported in the URL loading domain, not in the cloud domain used for
    // HTTP statuses. The request's user info is still attached to it.
    EXPECT_EQ(r->error()->domain, platform::kURLErrorDomain);
    EXPECT_EQ(r->error()->code, platform::kURLErrorNetworkConnectionLost);
    EXPECT_EQ(r->error()->userInfo["path"], Value("/Apps/cut.bin"));
    // The count is expected to be 0 after a lost connection, whatever arrived before the cut.
    EXPECT_EQ(r->bytesDownloaded(), 0);
    EXPECT_FALSE(fs::exists(local_ / "cut.bin"));
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(CloudRequestTest, IdleReplyTimesOut) {
    // The limit of 1 is shorter than the reply's delay of 3, so the timeout comes first. The next
    // SetUp calls useForLoading() without an argument and so ends this setting.
    peer_->useForLoading(1);
    inject(Value::dictionary({{"prefix", "/0/files/skyfold/Apps/stall"}, {"delay", 3}}));
    bool done = false;
    auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/stall")),
                                                                    [&](CloudRequest&) { done = true; });
    ASSERT_TRUE(runUntilDone(done));
    ASSERT_TRUE(r->error());
    // The test writes no file at this path, so a reply that won the race would show up as a 404
    // rather than as a timeout.
    EXPECT_EQ(r->error()->code, platform::kURLErrorTimedOut);
}

// A download announcing more than any profile file may hold is refused at its head: no byte
// is stored, and the error says which bound it passed.
TEST_F(CloudRequestTest, DownloadAnnouncingMoreThanItsBoundIsRefusedAtItsHead) {
    // The announced length is one byte over the bound, 67108865 against 67108864 (64 MiB), which
    // is the smallest length that must be refused. The body has no end of its own, so the request
    // has to end the transfer.
    inject(Value::dictionary({{"prefix", "/0/files/skyfold/Apps/huge"},
                              {"endless", "flood"},
                              {"announce", CloudRequest::kMaxDownloadLength + 1}}));
    bool done = false;
    auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/huge")),
                                                                    [&](CloudRequest&) { done = true; });
    r->setResultFilename((local_ / "huge").string());
    ASSERT_TRUE(runUntilDone(done));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->domain, kCloudErrorDomain);
    EXPECT_EQ(r->error()->code, kCloudErrorReplyTooLong);
    EXPECT_NE(r->error()->localizedDescription().find("longer than 67108864 bytes"), std::string::npos)
        << r->error()->localizedDescription();
    // A count of 0 shows that the announced length alone decided, before a piece of the body was
    // counted.
    EXPECT_EQ(r->bytesDownloaded(), 0);
    EXPECT_FALSE(fs::exists(local_ / "huge"));
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(CloudRequestTest, UntrustedCertificateIsRefused) {
    platform::URLLoadingSettings::setCurrent({});  // the test CA is not trusted now
    bool done = false;
    auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/notes.txt")),
                                                                    [&](CloudRequest&) { done = true; });
    ASSERT_TRUE(runUntilDone(done));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->domain, platform::kURLErrorDomain);
    // Certificate checking is part of the TLS handshake, which comes before the HTTP request. It
    // therefore does not matter whether notes.txt exists in the account.
    EXPECT_EQ(r->error()->code, platform::kURLErrorServerCertificateUntrusted);
}

TEST_F(CloudRequestTest, TwoConcurrentDownloadsGiveTwoFiles) {
    // The two files differ in both letter and length, so data that strayed from one request into
    // the other would show in the comparison.
    writeFile(fs::path(accountDir_) / "Apps/one.txt", std::string(30000, '1'));
    writeFile(fs::path(accountDir_) / "Apps/two.txt", std::string(40000, '2'));
    // One fault serves both requests: the prefix matches both paths and the count allows two uses.
    // The slowed replies give the transfers time to overlap.
    inject(Value::dictionary({{"prefix", "/0/files/skyfold/Apps/"}, {"slow", 0.005}, {"count", 2}}));
    // A counter is used because both handlers report here and the loop must run until the second
    // of them has.
    int done = 0;
    auto a = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/one.txt")),
                                                                    [&](CloudRequest&) { ++done; });
    auto b = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/two.txt")),
                                                                    [&](CloudRequest&) { ++done; });
    a->setResultFilename((local_ / "one.txt").string());
    b->setResultFilename((local_ / "two.txt").string());
    ASSERT_TRUE(platform::RunLoop::current().runUntil([&] { return done == 2; }, zr::testing::kRunawaySeconds));
    EXPECT_FALSE(a->error());
    EXPECT_FALSE(b->error());
    EXPECT_EQ(readFile(local_ / "one.txt"), std::string(30000, '1'));
    EXPECT_EQ(readFile(local_ / "two.txt"), std::string(40000, '2'));
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(CloudRequestTest, WriteFailureReports1002AndRemovesTempFile) {
    writeFile(fs::path(accountDir_) / "Apps/large.bin", std::string(200000, 'L'));
    // The old content lets the test tell a destination left alone from one that was truncated or
    // partly overwritten.
    writeFile(local_ / "large.bin", "previous");
    // Files of this process may not grow past 4 KiB while the download runs.
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the size limit fails with EFBIG. By default the signal
    // would end the whole test process.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, because a process may raise that again up to its hard limit
    // without privileges. The file of 200000 bytes is sure to run into 4096.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    bool done = false;
    auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/large.bin")),
                                                                    [&](CloudRequest&) { done = true; });
    r->setResultFilename((local_ / "large.bin").string());
    r->setUserInfo(Value::dictionary({{"destinationPath", (local_ / "large.bin").string()}}));
    // The result is kept rather than asserted on the spot. A failing ASSERT returns from the test,
    // and the process would then keep the 4 KiB limit for the tests that follow.
    const bool finished = runUntilDone(done);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->domain, kCloudErrorDomain);
    EXPECT_EQ(r->error()->code, kCloudErrorWriteFailed);
    EXPECT_EQ(r->error()->userInfo["destinationPath"], Value((local_ / "large.bin").string()));
    EXPECT_EQ(readFile(local_ / "large.bin"), "previous");  // the old file is untouched
    EXPECT_EQ(leftovers(), 0);
}

// Starts and stops must balance however a request ends. One request here runs to its end, and the
// other is cancelled before the loop has run.
TEST_F(CloudRequestTest, NetworkRequestDelegateSeesStartAndStop) {
    struct Counter : CloudNetworkRequestDelegate {
        int started = 0, stopped = 0;
        void networkRequestStarted() override { ++started; }
        void networkRequestStopped() override { ++stopped; }
    };
    auto counter = std::make_shared<Counter>();
    // The delegate is set on the class, not on one request, so it hears of both requests below.
    CloudRequest::setNetworkRequestDelegate(counter);
    bool done = false;
    auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/none")),
                                                                    [&](CloudRequest&) { done = true; });
    auto cancelled = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(fileURL("/Apps/none")), {});
    cancelled->cancel();
    // The second cancel must not report another stop, otherwise the count below would be 3 instead
    // of 2.
    cancelled->cancel();
    ASSERT_TRUE(runUntilDone(done));
    // The delegate is removed before the checks, so requests of later tests no longer report to
    // this counter.
    CloudRequest::setNetworkRequestDelegate({});
    EXPECT_EQ(counter->started, 2);
    EXPECT_EQ(counter->stopped, 2);
}

// A reply paced just above the rate floor, 1100 bytes each second of the request's clock: a
// reply kept in memory (a metadata listing) ends at its deadline, with a third of its 400 KB in,
// while a download of the same size at the same pace runs past that deadline and arrives whole.
TEST_F(CloudRequestTest, AReplyInMemoryEndsAtItsDeadlineAFileAtTheSamePaceFinishes) {
    // At this pace the 400017 bytes of the file need 364 pieces, so the transfer runs well past
    // the deadline of 300 seconds.
    constexpr std::int64_t kPerSecond = 1100;
    const std::string padding(400'000, 'p');
    // The last 17 bytes use another letter, so the comparison at the end also shows that the tail
    // of the file arrived.
    writeFile(fs::path(accountDir_) / "Apps/paced.bin", padding + std::string(17, 'q'));
    const struct {
        const char* what;
        std::string url;
        const char* destination;  // "" for a reply kept in memory
        Value fault;
    } rows[] = {
        {"a listing kept in memory", "https://" + peer_->apiHost() + "/0/metadata/skyfold/Apps", "",
         Value::dictionary({{"prefix", "/0/metadata/skyfold/Apps"},
                            {"status", 200},
                            {"body", Value::dictionary({{"padding", padding}})},
                            {"paced", kPerSecond},
                            {"count", 1}})},
        {"a file's download", fileURL("/Apps/paced.bin"), "paced.bin",
         Value::dictionary({{"prefix", "/0/files/skyfold/Apps/paced.bin"}, {"paced", kPerSecond}, {"count", 1}})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a clock of its own, made before the request so that the request's start
        // already falls on it.
        platform::ScopedVirtualClock clock;
        auto& loop = platform::RunLoop::current();
        inject(row.fault);
        bool done = false;
        const auto started = clock->now();
        auto r = CloudRequest::initWithURLRequestAndInformTargetSelector(signedGet(row.url),
                                                                        [&](CloudRequest&) { done = true; });
        // An empty destination leaves the reply in memory, and that choice is what makes the two
        // rows end differently.
        if (*row.destination) r->setResultFilename((local_ / row.destination).string());
        // One piece a second, each seen arriving before the clock moves on.
        for (std::int64_t expected = kPerSecond; !done; expected += kPerSecond) {
            peer_->command(Value::dictionary({{"cmd", "release"}, {"pieces", 1}}));
            // The last piece of the file holds only 717 bytes, so the total stays below the
            // expected 400400. There the wait ends through done and not through the byte count.
            ASSERT_TRUE(loop.runUntil([&] { return done || r->bytesDownloaded() >= expected; }, zr::testing::kRunawaySeconds))
                << "at " << r->bytesDownloaded() << " bytes";
            // Once the request has ended the clock stays put, so the time measured below has no
            // extra second in it.
            if (!done) loop.advance(1);
        }
        const double took = platform::secondsFromNanos(clock->now() - started);
        std::printf("[ paced at 1.1 KB/s ] %s: ended after %.0f s of the request's clock, %lld bytes in, %s\n",
                    row.what, took, static_cast<long long>(r->bytesDownloaded()),
                    r->error() ? r->error()->localizedDescription().c_str() : "whole");
        if (*row.destination) {
            EXPECT_FALSE(r->error()) << r->error()->localizedDescription();
            // The first piece arrives at second 0 and the 364th after 363 steps, which is past the
            // deadline.
            EXPECT_GT(took, CloudRequest::kReplyDeadline);
            EXPECT_EQ(readFile(local_ / row.destination), padding + std::string(17, 'q'));
        } else {
            ASSERT_TRUE(r->error());
            EXPECT_EQ(r->error()->code, platform::kURLErrorTimedOut);
            EXPECT_EQ(r->error()->localizedDescription(), "The reply did not arrive whole within 300 seconds.");
            // The clock moves in whole seconds, so the end can be compared exactly. One piece
            // comes in each of the 300 seconds, about 330000 bytes, fewer than the 400000 of
            // padding alone.
            EXPECT_EQ(took, CloudRequest::kReplyDeadline);
            EXPECT_LT(r->bytesDownloaded(), static_cast<std::int64_t>(padding.size()));
        }
        EXPECT_EQ(leftovers(), 0);
        // A reply cut short lets its stand-in thread go.
        peer_->command(Value::dictionary({{"cmd", "clear_injections"}}));
    }
}
