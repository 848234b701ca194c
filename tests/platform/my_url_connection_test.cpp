// MyURLConnection's bookkeeping and callbacks, and the fire-and-forget request helper,
// against a loopback HTTP listener.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "common/HttpRecorder.h"
#include "common/Loopback.h"
#include "platform/Clock.h"
#include "platform/MyURLConnection.h"
#include "platform/RunLoop.h"
#include "common/RunawayBound.h"

namespace zr::platform {
namespace {

// One delegate serves several connections: it writes one line per callback, prefixed with the
// connection's index, while the body collects in the connection's own data. A finished download
// with index 0 reads "0 done file0 [ok]". The events list has no lock, so the tests count on
// callbacks arriving while they run the main run loop.
class Downloads : public MyURLConnectionDelegate {
public:
    std::vector<std::string> events;
    void connectionDidReceiveResponse(MyURLConnection& c, const URLResponse& r) override {
        events.push_back(std::to_string(c.index) + " status " + std::to_string(r.statusCode));
    }
    // Appends, because a body may come in several pieces; the finish callback then reads the
    // whole.
    void connectionDidReceiveData(MyURLConnection& c, const Data& d) override { c.data.insert(c.data.end(), d.begin(), d.end()); }
    void connectionDidFinishLoading(MyURLConnection& c) override {
        events.push_back(std::to_string(c.index) + " done " + c.filename + " [" +
                         std::string(c.data.begin(), c.data.end()) + "]");
    }
    long lastErrorCode = 0;
    void connectionDidFailWithError(MyURLConnection& c, const Error& e) override {
        lastErrorCode = e.code;
        events.push_back(std::to_string(c.index) + " failed");
    }
};

/// A loopback port nobody listens on.
int closedPort() {
    // The port number is read before the recorder is destroyed on return, which leaves the number
    // without a listener.
    zr::testing::HttpRecorder gone;
    return gone.port();
}

TEST(MyURLConnection, DelegateTellsDownloadsApart) {
    zr::testing::HttpRecorder http;
    ASSERT_GT(http.port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(http.port());
    auto delegate = std::make_shared<Downloads>();
    std::vector<std::shared_ptr<MyURLConnection>> downloads;
    const std::vector<std::string> paths = {"/ok", "/empty", "/missing"};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        URLRequest request;
        request.url = base + paths[i];
        auto c = MyURLConnection::connectionWithRequest(request, delegate);
        // Index and filename are set after the connection exists, yet the events expect them, so
        // no callback may come before the run loop runs below.
        c->index = static_cast<std::int64_t>(i);
        c->filename = "file" + std::to_string(i);
        downloads.push_back(c);
    }
    EXPECT_EQ(downloads[0]->url, base + "/ok");
    // Two events for each of three downloads. The 404 also counts as a response followed by a
    // finish, not as a failure.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->events.size() == 6; }, zr::testing::kRunawaySeconds));
    // Compared as a set because the downloads may finish in any order. With six events in and six
    // distinct ones expected, a duplicate would show up as a missing line.
    const std::set<std::string> got(delegate->events.begin(), delegate->events.end());
    EXPECT_EQ(got, (std::set<std::string>{"0 status 200", "0 done file0 [ok]", "1 status 200", "1 done file1 []",
                                          "2 status 404", "2 done file2 [nope]"}));
    EXPECT_TRUE(downloads[1]->data.empty());
}

TEST(MyURLConnection, CancelledDownloadCallsNothing) {
    zr::testing::HttpRecorder http;
    auto delegate = std::make_shared<Downloads>();
    URLRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(http.port()) + "/ok";
    auto c = MyURLConnection::connectionWithRequest(request, delegate);
    // Cancelled before the run loop has run, so no callback can have been delivered yet.
    c->cancel();
    // The result is not checked, since the cancelled request may or may not have reached the
    // server.
    http.waitForRequests(1, 1.0);
    // The condition never holds, so the loop runs for the full 0.2 seconds and a late callback
    // would be seen.
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_TRUE(delegate->events.empty());
}

TEST(MyURLConnection, TimeOutCountsFromTheLastSignOfLife) {
    // A server that takes the connection and never answers.
    std::uint16_t port = 0;
    const int silent = zr::testing::listenOnLoopback(4, &port);
    ASSERT_GE(silent, 0);
    ScopedVirtualClock clock;
    auto delegate = std::make_shared<Downloads>();
    URLRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/stall.zip";
    request.timeoutInterval = 10;
    auto c = MyURLConnection::connectionWithRequest(request, delegate);
    // The server stays silent, so the count runs from the start: 9.9 seconds is short of the limit
    // of 10, and the next 0.2 make it 10.1.
    RunLoop::main().advance(9.9);
    EXPECT_TRUE(delegate->events.empty());
    RunLoop::main().advance(0.2);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"0 failed"});
    EXPECT_EQ(delegate->lastErrorCode, kURLErrorTimedOut);
    // Nothing follows the reported time-out.
    RunLoop::main().advance(30);
    EXPECT_EQ(delegate->events.size(), 1u);
    ::close(silent);

    // Without a time-out of its own the request waits on.
    zr::testing::HttpRecorder http;
    URLRequest plain;
    plain.url = "http://127.0.0.1:" + std::to_string(http.port()) + "/ok";
    auto quick = MyURLConnection::connectionWithRequest(plain, delegate);
    // The delegate is reused and still holds the time-out event, so a status and a finish bring
    // the count to 3.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->events.size() == 3; }, zr::testing::kRunawaySeconds));
    EXPECT_EQ(delegate->events.back(), "0 done  [ok]");
}

TEST(SendAsynchronousRequest, OutcomesOnThreadsOfTheirOwn) {
    zr::testing::HttpRecorder http;
    const std::string base = "http://127.0.0.1:" + std::to_string(http.port());
    // Guards outcomes and threads, which the blocks fill from other threads while the test reads
    // them.
    std::mutex m;
    std::vector<std::string> outcomes;
    std::set<std::thread::id> threads;
    auto record = [&](std::string what) {
        std::lock_guard lock(m);
        outcomes.push_back(std::move(what));
        threads.insert(std::this_thread::get_id());
    };
    URLRequest missing;
    missing.url = base + "/missing";
    // An HTTP error status is still an answer, so a 404 goes to the success block; the failure
    // block is for requests that got no response.
    sendAsynchronousRequestSuccessBlockFailureBlock(
        missing,
        [&](const Data& body, const URLResponse& r) {
            record("success " + std::to_string(r.statusCode) + " " + std::string(body.begin(), body.end()));
        },
        [&](const Data&, const Error&) { record("failure 404"); });
    URLRequest refused;
    refused.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    sendAsynchronousRequestSuccessBlockFailureBlock(
        refused, [&](const Data&, const URLResponse&) { record("success refused"); },
        [&](const Data&, const Error& e) { record("failure " + e.domain); });
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            std::lock_guard lock(m);
            return outcomes.size() >= 2;
        },
        zr::testing::kRunawaySeconds));
    RunLoop::main().runUntil([] { return false; }, 0.1);  // no second call of either
    // Taken only after the wait above, so that a late callback could still record itself during
    // it.
    std::lock_guard lock(m);
    EXPECT_EQ(std::set<std::string>(outcomes.begin(), outcomes.end()),
              (std::set<std::string>{"success 404 nope", "failure " + std::string(kURLErrorDomain)}));
    // The set would hide a repeated outcome, so the number of calls is checked too.
    EXPECT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

}  // namespace
}  // namespace zr::platform
