// The upload server against a hostile client of our own (tests/peers/hostile_upload_client.py),
// in another process so that what it holds is not counted here: this process's descriptors,
// resident memory and CPU time before, during and after each abuse, and whether an ordinary
// client is still answered meanwhile and afterwards.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "common/ProcessFootprint.h"
#include "common/PythonPeer.h"
#include "common/RunawayBound.h"
#include "json/JsonSerializer.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "webserver/MyDAVConnection.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

// Under a sanitizer resident memory says little (freed blocks are kept in quarantine, shadow
// memory grows with use), and the address sanitizer's own checks open descriptors (a pipe to
// probe memory), which at the descriptor limit they cannot.
constexpr bool kSanitized = testing::kAddressSanitized || testing::kThreadSanitized;
using testing::kAddressSanitized;

using test::eventually;
using test::RawClient;
using test::statusOf;
using testing::FootprintWatch;
using testing::kRunawaySeconds;
using testing::openDescriptorsNow;
using testing::PythonPeer;
using testing::processorSeconds;

class HostileUploadClient : public ::testing::Test {
protected:
    void SetUp() override {
        previousHome_ = platform::AppHome::current();
        platform::AppHome home(dir_.path() / "home");
        ASSERT_TRUE(home.create().ok());
        platform::AppHome::setCurrent(home);
        apps_ = home.documents() / "Apps";
        std::filesystem::create_directories(apps_);
        dir_.write("home/Documents/Apps/big.bin", test::patternBytes(20 << 20));
        // Started before any test lowers this process's descriptor limit, which it would inherit.
        peer_ = std::make_unique<PythonPeer>("hostile_upload_client.py", std::vector<std::string>{});
        ASSERT_TRUE(peer_->hello()["ready"].boolValue()) << peer_->logPath();
    }
    void TearDown() override {
        peer_.reset();
        if (server_) server_->stop();
        platform::AppHome::setCurrent(previousHome_);
    }
    void start(HTTPLimits limits) {
        if (server_) server_->stop();
        server_ = HTTPServer::create(platform::ServicePublisher::inProcess());
        server_->setConnectionClass<MyDAVConnection>();
        server_->setDocumentRoot(apps_.string());
        server_->setLimits(limits);
        ASSERT_TRUE(server_->start());
        port_ = server_->listeningPort();
    }
    /// One command to the peer, aimed at this server; its answer.
    platform::Value command(std::initializer_list<std::pair<std::string, platform::Value>> items) {
        auto cmd = platform::Value::dictionary(items);
        cmd.asMutableDictionary()->setObjectForKey(platform::Value(static_cast<std::int64_t>(port_)), "port");
        return peer_->command(cmd, 2 * kRunawaySeconds);
    }
    /// Seconds an ordinary client waits for the upload page.
    /// Seconds until the page came, or 1e9 if it did not come (pageServed: whether it came).
    double pageRoundTrip() {
        const auto started = std::chrono::steady_clock::now();
        RawClient c(port_);
        c.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        const int status = statusOf(c.readReply());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return status == 200 ? seconds : 1e9;
    }
    bool pageServed() { return pageRoundTrip() < 1e9; }

    test::TempDir dir_;
    platform::AppHome previousHome_{"/nonexistent"};
    std::filesystem::path apps_;
    std::unique_ptr<PythonPeer> peer_;
    std::shared_ptr<HTTPServer> server_;
    std::uint16_t port_ = 0;
};

// A request naming a hundred thousand ranges, sent again and again, costs the one queue all
// connections share so little that the page is still answered at once.
TEST_F(HostileUploadClient, ManyRangesLeaveOtherClientsAnswered) {
    start({});
    FootprintWatch footprint;
    const auto request = platform::Value::dictionary({{"op", platform::Value("ranges")},
                                                      {"port", platform::Value(static_cast<std::int64_t>(port_))},
                                                      {"path", platform::Value("/big.bin")},
                                                      {"pieces", platform::Value(std::int64_t{100000})},
                                                      {"size", platform::Value(std::int64_t{200000})},
                                                      {"seconds", platform::Value(std::int64_t{2})}});
    ASSERT_TRUE(peer_->sendLine(*JSONString(request)));
    std::vector<double> rounds;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < end) {
        rounds.push_back(pageRoundTrip());
        footprint.sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto done = peer_->readJson(30);
    std::sort(rounds.begin(), rounds.end());
    const double slowest = rounds.back(), median = rounds[rounds.size() / 2];
    std::cout << "ranges: " << done["requests"].intValue() << " requests of " << done["bytes"].intValue()
              << " bytes, slowest " << done["slowest"].doubleValue() << " s; page median " << median * 1e3
              << " ms, slowest " << slowest * 1e3 << " ms over " << rounds.size() << "; resident +"
              << footprint.residentGrowth() << " MiB\n";
    EXPECT_GT(done["statuses"]["200"].intValue(), 0) << "the whole file is the answer";
    EXPECT_EQ(done["statuses"].count(), 1u);
    EXPECT_LT(slowest, 1.0) << "the page waited behind the ranges";
    if (!kSanitized) {
        EXPECT_LT(footprint.residentGrowth(), 64);
    }
}

// Bodies that stop, replies nobody reads, and a crowd past the connection limit: each is
// closed or refused, and what they held comes back.
TEST_F(HostileUploadClient, StalledBodiesUnreadRepliesAndTheCapHold) {
    HTTPLimits limits;
    limits.idleTimeout = 1;  // the default is 30 s; the rule is the same
    limits.maximumConnections = 1000;
    start(limits);
    FootprintWatch footprint;
    EXPECT_EQ(
        command({{"op", platform::Value("stall")}, {"count", platform::Value(std::int64_t{200})}})["opened"].intValue(),
        200);
    EXPECT_EQ(command({{"op", platform::Value("unread")},
                       {"count", platform::Value(std::int64_t{100})},
                       {"path", platform::Value("/big.bin")}})["opened"]
                  .intValue(),
              100);
    ASSERT_TRUE(eventually(
        [&] {
            footprint.sample();
            return server_->numberOfHTTPConnections() == 300;
        },
        kRunawaySeconds));
    footprint.sample();
    const int during = openDescriptorsNow();
    for (const auto& end : test::serverEnds(port_)) EXPECT_TRUE(test::limitSendBuffer(end, 64 << 10));
    // Each connection comes to its stall: the server has read each body as far as it came, and
    // has filled each socket nobody reads.
    EXPECT_TRUE(eventually(
        [&] {
            footprint.sample();
            const auto ends = test::serverEnds(port_);
            return std::all_of(ends.begin(), ends.end(),
                               [](const test::ServerEnd& e) { return e.unread == 0 && (e.unsent == 0 || !e.writable); });
        },
        kRunawaySeconds))
        << "the server neither read what came nor filled the sockets";
    // Then two idle periods without progress end every one of them.
    EXPECT_TRUE(eventually(
        [&] {
            footprint.sample();
            return server_->numberOfHTTPConnections() == 0;
        },
        kRunawaySeconds))
        << "held past two idle periods";
    for (const auto& end : test::serverEnds(port_)) {
        ADD_FAILURE() << "held: " << end.unread << " bytes unread, " << end.unsent << " unsent, "
                      << (end.writable ? "writable" : "full");
    }
    const auto closed = command({{"op", platform::Value("closed")}});
    EXPECT_EQ(closed["closed"].intValue(), 300);
    command({{"op", platform::Value("release")}});
    EXPECT_TRUE(eventually([&] { return openDescriptorsNow() <= footprint.descriptorsAtStart + 2; }));
    std::cout << "stalled and unread: descriptors " << footprint.descriptorsAtStart << " -> " << during << " -> "
              << openDescriptorsNow() << ", resident +" << footprint.residentGrowth() << " MiB\n";
    if (!kSanitized) {
        EXPECT_LT(footprint.residentGrowth(), 128);
    }

    limits.idleTimeout = 30;
    limits.maximumConnections = 64;
    start(limits);
    FootprintWatch crowd;
    // Every one beyond the limit is answered 503, however long a busy machine takes to.
    const auto idle = command({{"op", platform::Value("idle")},
                               {"count", platform::Value(std::int64_t{300})},
                               {"refusals", platform::Value(std::int64_t{300 - 64})},
                               {"seconds", platform::Value(kRunawaySeconds)}});
    crowd.sample();
    EXPECT_EQ(idle["opened"].intValue(), 300);
    EXPECT_EQ(idle["refused"].intValue(), 300 - 64);
    // Those that gave their place up linger a bounded while after their answer (so that a
    // client still sending gets it), counted among the connections the server holds till then;
    // then the server holds exactly the cap, and the exact count of refusals above shows that
    // no more gave way than had to.
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 64u; }, kRunawaySeconds))
        << server_->numberOfHTTPConnections();
    // The refused ones do not stay: once answered, each is closed.
    EXPECT_TRUE(eventually([&] {
        crowd.sample();
        return openDescriptorsNow() < crowd.descriptorsAtStart + 64 + 32;
    }, kRunawaySeconds))
        << openDescriptorsNow() << " descriptors from " << crowd.descriptorsAtStart;
    command({{"op", platform::Value("release")}});
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 0; }));
    EXPECT_TRUE(pageServed());
    std::cout << "crowd of 300 at a limit of 64: " << idle["refused"].intValue() << " refused, descriptors peak "
              << crowd.descriptorsPeak << " from " << crowd.descriptorsAtStart << "\n";
}

// Out of descriptors the server waits (no CPU spent on accepting that fails) and serves
// again once connections close.
TEST_F(HostileUploadClient, AtTheDescriptorLimitTheServerIdlesAndServesAgain) {
    if (kAddressSanitized) GTEST_SKIP() << "the address sanitizer's checks need descriptors of their own";
    HTTPLimits limits;
    limits.maximumConnections = 100000;  // the descriptor limit binds first
    start(limits);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};

    command({{"op", platform::Value("idle")}, {"count", platform::Value(std::int64_t{400})}});
    // Listing /proc/self/fd needs a descriptor too: count the connections instead.
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() >= 200; }))
        << server_->numberOfHTTPConnections();
    // The processor is measured once the server has taken all it can and holds still (a slow
    // tree may still be accepting the last of the crowd), so that what is left is the cost of
    // waiting at the limit.
    std::size_t last = 0;
    int still = 0;
    EXPECT_TRUE(eventually(
        [&] {
            const std::size_t now = server_->numberOfHTTPConnections();
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 40;  // unchanged for 40 looks, 5 ms apart
        },
        kRunawaySeconds));
    // Judged by the accept calls made, not the processor time: a listener that spins at the
    // limit calls thousands of times a second however slow the machine, one that waits about
    // once (its retry), and a machine busy with other work only lowers either count.
    const double cpuBefore = processorSeconds();
    const std::uint64_t refusedBefore = QueueSocket::acceptsRefusedAtDescriptorLimit();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t refused = QueueSocket::acceptsRefusedAtDescriptorLimit() - refusedBefore;
    const double cpu = processorSeconds() - cpuBefore;
    const std::size_t held = server_->numberOfHTTPConnections();
    std::cout << "at 256 descriptors: " << held << " connections, " << refused << " accepts refused and " << cpu
              << " s of CPU in 1 s\n";
    EXPECT_LT(refused, 20u) << "accepting spins at the descriptor limit";
    command({{"op", platform::Value("release")}});
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 0; }, kRunawaySeconds))
        << server_->numberOfHTTPConnections() << " connections never closed";
    EXPECT_TRUE(pageServed()) << "not serving again after the crowd left";
}

// A LOCK announcing 50 MiB is answered from its length: nothing of it is read or kept.
TEST_F(HostileUploadClient, ALongLockIsRefusedUnread) {
    start({});
    FootprintWatch footprint;
    const auto lock = command({{"op", platform::Value("lock")}, {"mib", platform::Value(std::int64_t{50})}});
    footprint.sample();
    std::cout << "50 MiB LOCK: " << lock["status"].intValue() << " after " << lock["sent"].intValue()
              << " bytes sent, resident +" << footprint.residentGrowth() << " MiB\n";
    EXPECT_EQ(lock["status"].intValue(), 413);
    EXPECT_LT(lock["sent"].intValue(), 50 << 20);
    if (!kSanitized) {
        EXPECT_LT(footprint.residentGrowth(), 16);
    }
    EXPECT_TRUE(pageServed());
}

// An upload larger than the room is refused from its announced length while the client is
// still sending it. The reply reaches the client every time, as a browser across a network
// needs it to: the server ends its side and reads and drops what still comes for a bounded
// while before it closes, where closing at once over the unread body would answer with a
// reset. A flood of such uploads whose clients never close holds the server's descriptors
// only that while, and only so many at once.
TEST_F(HostileUploadClient, RefusedUploadsAlwaysGetTheirReplyAndHoldNothing) {
    HTTPLimits limits;
    limits.uploadBytes = 8 << 20;
    start(limits);
    const auto big = dir_.path() / "fifty.bin";
    std::ofstream(big, std::ios::binary).put('x');
    std::filesystem::resize_file(big, 50 << 20);
    const auto code = dir_.path() / "code";
    const std::string curl = "curl -s -o /dev/null -w '%{http_code}' -T '" + big.string() + "' http://127.0.0.1:" +
                             std::to_string(port_) + "/up.bin > '" + code.string() + "'";
    const auto status = [&] {
        std::string got;
        std::getline(std::ifstream(code), got);
        return got;
    };
    for (int i = 0; i < 8; ++i) {
        (void)std::system(curl.c_str());  // curl may also report the send it could not finish
        EXPECT_EQ(status(), "507") << "upload " << i;
    }
    // The largest legitimate upload still fits.
    std::filesystem::resize_file(big, limits.uploadBytes - 1);
    ASSERT_EQ(std::system(curl.c_str()), 0);
    EXPECT_EQ(status(), "201");

    FootprintWatch footprint;
    const auto flood = command({{"op", platform::Value("flood")},
                                {"count", platform::Value(std::int64_t{200})},
                                {"mib", platform::Value(std::int64_t{50})}});
    footprint.sample();
    EXPECT_EQ(flood["opened"].intValue(), 200);
    EXPECT_EQ(flood["statuses"]["0"].intValue(), 0) << "a refused client lost its reply";
    EXPECT_LE(QueueSocket::lingeringCount(), QueueSocket::kMaxLingering);
    // Every client still holds its connection; the server has let go of all of them.
    EXPECT_TRUE(eventually(
        [&] {
            footprint.sample();
            return openDescriptorsNow() <= footprint.descriptorsAtStart + 2;
        },
        kRunawaySeconds))
        << openDescriptorsNow() << " descriptors from " << footprint.descriptorsAtStart;
    std::cout << "flood of 200 refused LOCKs: " << JSONString(flood["statuses"]).value_or("") << ", descriptors peak "
              << footprint.descriptorsPeak << " from " << footprint.descriptorsAtStart << "\n";
    command({{"op", platform::Value("release")}});
    EXPECT_TRUE(pageServed());
}

// A PUT that announces the whole room and then sends a byte every 25 s, never idle for a whole
// period, holds what it sent and one window ahead, not the room: meanwhile the page's form
// upload is stored and a folder made, and beside it the slowest legitimate upload, a body
// that comes a piece every 25 s, is stored whole.
TEST_F(HostileUploadClient, ATricklerAnnouncingTheWholeRoomLeavesItToOthers) {
    platform::ScopedVirtualClock clock;
    HTTPLimits limits;
    limits.uploadBytes = 8 << 20;
    start(limits);
    // Before the clock moves, the server has read all that every client sent (the slow body's
    // piece, the trickler's byte): what came counts as progress only once it is taken.
    const auto settle = [&] {
        EXPECT_TRUE(eventually(
            [&] {
                for (const auto& end : test::serverEnds(port_)) {
                    if (end.unread > 0) return false;
                }
                return true;
            },
            30))
            << "the server did not take what its clients sent";
        for (int i = 0; i < 3; ++i) server_->config()->queue()->sync([] {});
    };
    FootprintWatch footprint;
    EXPECT_EQ(command({{"op", platform::Value("trickle")},
                       {"length", platform::Value(static_cast<std::int64_t>(limits.uploadBytes))}})["opened"]
                  .intValue(),
              1);
    ASSERT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 1; }));

    const std::string slowBody = test::patternBytes(4 << 20);
    const std::size_t pieces = 8;
    auto slow = std::make_unique<RawClient>(port_);
    slow->send("PUT /slow.bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(slowBody.size()) +
              "\r\n\r\n");
    const std::string zip = test::patternBytes(2 << 20);
    const std::string form = "--B0und\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Mine.zip\"\r\n"
                             "Content-Type: application/zip\r\n\r\n" +
                             zip + "\r\n--B0und--\r\n";
    for (std::size_t step = 0; step < pieces; ++step) {
        slow->send(slowBody.substr(step * slowBody.size() / pieces, slowBody.size() / pieces));
        command({{"op", platform::Value("drip")}});
        settle();
        clock->advance(25);
        footprint.sample();
        if (step == pieces / 2) {
            RawClient browser(port_);
            browser.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B0und\r\n"
                         "Content-Length: " +
                         std::to_string(form.size()) + "\r\n\r\n" + form);
            const std::string page = browser.readReply();
            EXPECT_EQ(statusOf(page), 200);
            EXPECT_NE(page.find("\tUpload Completed.\n"), std::string::npos) << page.substr(0, 200);
            RawClient folder(port_);
            folder.send("MKCOL /Made HTTP/1.1\r\nHost: x\r\n\r\n");
            EXPECT_EQ(statusOf(folder.readReply()), 201);
        }
    }
    EXPECT_EQ(statusOf(slow->readReply()), 201) << "the slow upload was refused or cut";
    slow.reset();
    const auto contentOf = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(contentOf(apps_ / "slow.bin") == slowBody);
    EXPECT_TRUE(contentOf(MyDAVConnection::uploadsFolder() / "Mine.zip") == zip);
    EXPECT_TRUE(std::filesystem::is_directory(apps_ / "Made"));
    EXPECT_LT(footprint.descriptorsPeak, footprint.descriptorsAtStart + 16);
    command({{"op", platform::Value("release")}});
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 0; }));
}

// A crowd comes from an address of its own; the browser beside it from 127.0.0.1.
constexpr const char* kCrowdAddress = "127.0.0.9";
// The most connections a storm holds that the server has neither answered nor closed yet.
constexpr std::int64_t kStormOutstanding = 96;

// A browser's requests, made by curl as a browser makes them: the status of each.
std::vector<int> curlStatuses(std::uint16_t port, const std::vector<std::string>& paths) {
    std::vector<int> statuses;
    for (const auto& path : paths) {
        const std::string cmd = "curl -s -o /dev/null -w '%{http_code}' --max-time " +
                                std::to_string(static_cast<int>(kRunawaySeconds)) +
                                " http://127.0.0.1:" + std::to_string(port) + path;
        std::FILE* out = ::popen(cmd.c_str(), "r");
        char code[8] = {};
        if (out) {
            (void)std::fread(code, 1, sizeof code - 1, out);
            ::pclose(out);
        }
        statuses.push_back(std::atoi(code));
    }
    return statuses;
}

// Sixty-four peers that trickle a body, send a request now and then, or sit idle and
// reconnect whenever they are cut take every place the server has, and keep at it: a
// browser's requests are still served, each newcomer in the place of the peer that did
// least, while the crowd goes on and descriptors stay bounded.
TEST_F(HostileUploadClient, ASlowCrowdLeavesTheBrowserServed) {
    start({});
    dir_.write("home/Documents/Apps/hello.txt", "hello");
    PythonPeer crowd("hostile_crowd_client.py", {});
    ASSERT_TRUE(crowd.hello()["ready"].boolValue()) << crowd.logPath();
    const auto port = platform::Value(static_cast<std::int64_t>(port_));
    for (const char* mode : {"trickle", "keepalive", "idle"}) {
        SCOPED_TRACE(mode);
        FootprintWatch footprint;
        ASSERT_TRUE(
            crowd
                .command(platform::Value::dictionary({{"op", platform::Value("crowd")},
                                                      {"port", port},
                                                      {"mode", platform::Value(mode)},
                                                      {"source", platform::Value(kCrowdAddress)},
                                                      {"count", platform::Value(std::int64_t{64})},
                                                      {"interval", platform::Value(1.0)},
                                                      {"seconds", platform::Value(std::int64_t{90})}}))["started"]
                .boolValue());
        ASSERT_TRUE(eventually(
            [&] {
                footprint.sample();
                return crowd.command(platform::Value::dictionary({{"op", platform::Value("state")}}))["held"]
                           .intValue() == 64;
            },
            kRunawaySeconds));
        const auto statuses = curlStatuses(port_, {"/", "/hello.txt", "/", "/hello.txt", "/"});
        footprint.sample();
        const auto during = crowd.command(platform::Value::dictionary({{"op", platform::Value("state")}}));
        EXPECT_TRUE(during["running"].boolValue()) << "the crowd went on meanwhile";
        const auto done = crowd.command(platform::Value::dictionary({{"op", platform::Value("stop")}}), 70);
        for (int status : statuses) EXPECT_EQ(status, 200);
        EXPECT_LT(footprint.descriptorsPeak, footprint.descriptorsAtStart + 64 + 32);
        std::cout << mode << ": " << done["connections"].intValue() << " crowd connections, " << done["cut"].intValue()
                  << " cut; descriptors peak " << footprint.descriptorsPeak << " from " << footprint.descriptorsAtStart
                  << "\n";
        EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 0; }));
    }
}

// Ninety connections a second from one address that send nothing and are held open take
// every place, over and over. Each one displaced is told why and closed at once (it has no
// request to lose), so none holds an ending place for long, and a browser on another address
// beside them is served: page requests on a kept-alive connection, form uploads and a slow
// download, none refused. So is it beside a storm of requests begun and never finished, whose
// displaced connections linger after their answer: past as many ending as served, the one
// ending longest stops lingering. Each storm is sized by its connections, stopped once the
// browser is done, and holds no more than 96 at once that the server has not answered yet,
// so a slow machine makes it slower and longer, never larger.
TEST_F(HostileUploadClient, AStormOfConnectsLeavesTheBrowserServed) {
    start({});
    dir_.write("home/Documents/Apps/hello.txt", "hello");
    dir_.write("home/Documents/Apps/slow.bin", test::patternBytes(1 << 20));
    dir_.write("Profile.zip", test::patternBytes(200 << 10));
    PythonPeer storm("hostile_crowd_client.py", {}), download("hostile_crowd_client.py", {});
    ASSERT_TRUE(storm.hello()["ready"].boolValue()) << storm.logPath();
    ASSERT_TRUE(download.hello()["ready"].boolValue()) << download.logPath();
    const auto port = platform::Value(static_cast<std::int64_t>(port_));
    const auto op = [](const char* name) { return platform::Value::dictionary({{"op", platform::Value(name)}}); };
    const struct {
        const char* name;
        const char* send;
        const char* why;
    } storms[] = {
        {"silent", "", "had sent no request"},
        {"a request begun", "GET / HT", "had done least for its request"},
    };
    for (const auto& kind : storms) {
        SCOPED_TRACE(kind.name);
        FootprintWatch footprint;
        ASSERT_TRUE(
            download
                .command(platform::Value::dictionary({{"op", platform::Value("downloads")},
                                                      {"port", port},
                                                      {"source", platform::Value("127.0.0.2")},
                                                      {"path", platform::Value("/slow.bin")},
                                                      {"count", platform::Value(std::int64_t{1})},
                                                      {"rate", platform::Value(std::int64_t{256 << 10})},
                                                      {"seconds", platform::Value(std::int64_t{60})}}))["started"]
                .boolValue());
        ASSERT_TRUE(
            storm
                .command(platform::Value::dictionary({{"op", platform::Value("storm")},
                                                      {"port", port},
                                                      {"source", platform::Value("127.0.0.9")},
                                                      {"rate", platform::Value(std::int64_t{90})},
                                                      {"send", platform::Value(kind.send)},
                                                      {"count", platform::Value(std::int64_t{3000})},
                                                      {"outstanding", platform::Value(kStormOutstanding)},
                                                      {"seconds", platform::Value(std::int64_t{300})}}))["started"]
                .boolValue());
        // The places are all taken and newcomers displace the storm's own.
        ASSERT_TRUE(eventually(
            [&] {
                footprint.sample();
                return storm.command(op("state"))["held"].intValue() >= 96;
            },
            kRunawaySeconds))
            << *JSONString(storm.command(op("state"))) << " " << storm.logPath();
        // The browser: pages and form uploads, each series on a kept-alive connection, paced as a
        // person clicks; curl, as a browser, sends a request again when its idle kept-alive
        // connection turns out closed.
        const std::string url = "http://127.0.0.1:" + std::to_string(port_);
        std::string pages, uploads;
        for (int i = 0; i < 20; ++i) pages += " " + url + "/ " + url + "/hello.txt";
        for (int i = 0; i < 20; ++i) uploads += " " + url + "/";
        const auto out = dir_.path() / (std::string("browser-") + (kind.send[0] ? "begun" : "silent"));
        const std::string curl = "curl -s --interface 127.0.0.2 --max-time " +
                                 std::to_string(static_cast<int>(kRunawaySeconds)) +
                                 " -w '%{stderr}%{http_code} %{exitcode} %{errormsg}\\n' ";
        const std::string browser = "(" + curl + "--rate 20/s" + pages + " >/dev/null 2>'" + out.string() +
                                    ".pages' & " + curl + "--rate 10/s -F file=@'" +
                                    (dir_.path() / "Profile.zip").string() + "'" + uploads + " >'" + out.string() +
                                    ".html' 2>'" + out.string() + ".uploads'; wait)";
        const auto stormBefore = storm.command(op("state"))["connections"].intValue();
        ASSERT_EQ(std::system(browser.c_str()), 0);
        footprint.sample();
        // The storm went on meanwhile: a second of it at least came while the browser was served
        // (all of it may have come by the end, when the machine is slower than the storm's pace).
        EXPECT_GE(storm.command(op("state"))["connections"].intValue(), stormBefore + 90) << "the storm stopped";
        const auto done = storm.command(op("stop"), 70);
        ASSERT_TRUE(eventually([&] { return !download.command(op("state"))["running"].boolValue(); }, 60));
        const auto downloaded = download.command(op("stop"));

        const auto contentOf = [](const std::filesystem::path& file) {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const auto refusals = [&](const std::string& codes, std::size_t expected) {
            std::size_t lines = 0, refused = 0;
            std::istringstream in(codes);
            for (std::string line; std::getline(in, line); ++lines) refused += line.substr(0, line.find(' ')) != "200";
            EXPECT_EQ(lines, expected) << codes;
            return refused + (expected > lines ? expected - lines : 0);
        };
        const std::string html = contentOf(out.string() + ".html");
        std::size_t completed = 0;
        for (auto at = html.find("Upload Completed."); at != std::string::npos;
             at = html.find("Upload Completed.", at + 1))
            ++completed;
        const std::string pageCodes = contentOf(out.string() + ".pages");
        const std::string uploadCodes = contentOf(out.string() + ".uploads");
        const std::size_t pagesRefused = refusals(pageCodes, 40);
        const std::size_t uploadsRefused = refusals(uploadCodes, 20);
        std::cout << "storm of " << done["connections"].intValue() << " " << kind.name
                  << " connects at 90 a second: " << done["statuses"]["503"].intValue() << " told 503, "
                  << done["silent"].intValue() << " closed unanswered; browser: " << pagesRefused
                  << " of 40 requests and " << uploadsRefused << " of 20 form uploads refused, " << completed
                  << " uploads completed; slow download " << downloaded["whole"].intValue() << " whole, "
                  << downloaded["cut"].intValue() << " cut; descriptors peak " << footprint.descriptorsPeak << " from "
                  << footprint.descriptorsAtStart << "\n";
        EXPECT_EQ(pagesRefused, 0u) << pageCodes;
        EXPECT_EQ(uploadsRefused, 0u) << uploadCodes;
        EXPECT_EQ(completed, 20u);
        EXPECT_EQ(downloaded["whole"].intValue(), 1) << "the slow download was cut";
        EXPECT_GT(done["statuses"]["503"].intValue(), 0);
        EXPECT_NE(done["why"].stringValue().find(kind.why), std::string::npos) << done["why"].stringValue();
        // Bounded by what the storm may hold unanswered, those ending after their answer and those
        // lingering (at most as many as the places each), and a few closes under way, which a
        // busy machine finishes later; not by the thousands of connections the storm made.
        EXPECT_LT(footprint.descriptorsPeak, footprint.descriptorsAtStart + kStormOutstanding + 2 * 64 + 32);
        EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 0; }));
    }
}

// Beside it: sixty-four downloads that take every place are not cut for idle newcomers
// beyond the one place the first of them needs; every later idle one gives way to the next.
TEST_F(HostileUploadClient, SteadyDownloadsKeepTheirPlacesFromIdleNewcomers) {
    start({});
    const std::string file = test::patternBytes(8 << 20);  // more than the socket buffers hold
    dir_.write("home/Documents/Apps/mid.bin", file);
    PythonPeer downloads("hostile_crowd_client.py", {});
    ASSERT_TRUE(downloads.hello()["ready"].boolValue()) << downloads.logPath();
    ASSERT_TRUE(downloads
                    .command(platform::Value::dictionary({{"op", platform::Value("downloads")},
                                                          {"port", platform::Value(static_cast<std::int64_t>(port_))},
                                                          {"path", platform::Value("/mid.bin")},
                                                          {"count", platform::Value(std::int64_t{64})},
                                                          {"rate", platform::Value(std::int64_t{2 << 20})},
                                                          {"seconds", platform::Value(std::int64_t{90})}}))["started"]
                    .boolValue());
    // Every download under way (its reply's head arrived) before the first newcomer.
    ASSERT_TRUE(eventually(
        [&] {
            return downloads.command(platform::Value::dictionary({{"op", platform::Value("state")}}))["statuses"]["200"]
                       .intValue() == 64;
        },
        30));
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<RawClient>(port_));
        // One newcomer at a time: the next comes once the server has taken this one in (or
        // already ended it).
        RawClient& newcomer = *idle.back();
        EXPECT_TRUE(eventually([&] { return test::serverEndOf(newcomer, port_) || newcomer.closedWithin(0); },
                               kRunawaySeconds));
    }
    ASSERT_TRUE(eventually(
        [&] {
            return !downloads.command(platform::Value::dictionary({{"op", platform::Value("state")}}))["running"]
                        .boolValue();
        },
        80));
    const auto done = downloads.command(platform::Value::dictionary({{"op", platform::Value("stop")}}));
    std::cout << "64 downloads and 20 idle newcomers: " << done["whole"].intValue() << " whole, "
              << done["cut"].intValue() << " cut\n";
    EXPECT_GE(done["whole"].intValue(), 63);
    EXPECT_LE(done["cut"].intValue(), 1);
}

// Bodies whose document type declares thousands of default attributes or an entity spelling
// a tag, and a megabyte of nested namespace declarations, held the queue every connection
// shares for minutes. Sent over and over, each is answered 400 at once, and the page is
// answered while they keep coming. Beside them, the largest PROPFIND and LOCK a client could
// send are answered.
TEST_F(HostileUploadClient, HostileDavBodiesAreRefusedWhileThePageIsServed) {
    start({});
    dir_.write("home/Documents/Apps/f.txt", "x");
    PythonPeer hostile("hostile_crowd_client.py", {});
    ASSERT_TRUE(hostile.hello()["ready"].boolValue()) << hostile.logPath();
    auto list = platform::Value::array({});
    for (const char* kind : {"defaults", "entities", "namespaces"})
        for (const char* method : {"PROPFIND", "LOCK"})
            list.asMutableArray()->addObject(
                platform::Value::dictionary({{"kind", platform::Value(kind)}, {"method", platform::Value(method)}}));
    FootprintWatch footprint;
    ASSERT_TRUE(hostile
                    .command(platform::Value::dictionary({{"op", platform::Value("bodies")},
                                                          {"port", platform::Value(static_cast<std::int64_t>(port_))},
                                                          {"bodies", list},
                                                          {"seconds", platform::Value(std::int64_t{60})}}))["started"]
                    .boolValue());
    auto state = [&] { return hostile.command(platform::Value::dictionary({{"op", platform::Value("state")}})); };
    ASSERT_TRUE(eventually([&] { return state()["answered"].intValue() >= 1; })) << "the first body held the queue";
    std::vector<double> rounds;
    for (int i = 0; i < 10; ++i) {
        rounds.push_back(pageRoundTrip());
        footprint.sample();
    }
    EXPECT_TRUE(state()["running"].boolValue()) << "the bodies kept coming meanwhile";
    ASSERT_TRUE(eventually([&] { return state()["answered"].intValue() >= 12; }));
    const auto done = hostile.command(platform::Value::dictionary({{"op", platform::Value("stop")}}), 70);
    std::sort(rounds.begin(), rounds.end());
    std::cout << "hostile bodies: " << done["answered"].intValue() << " answered, slowest "
              << done["slowest"].doubleValue() << " s; page slowest " << rounds.back() * 1e3 << " ms\n";
    EXPECT_LT(rounds.back(), 1e9) << "the page was not answered";
    EXPECT_EQ(done["statuses"].count(), 1u);
    EXPECT_GE(done["statuses"]["400"].intValue(), 12);
    if (!kSanitized) {
        EXPECT_LT(footprint.residentGrowth(), 64);
    }

    // The largest legitimate bodies: a megabyte naming properties in a few namespaces, and a
    // lock whose owner is a megabyte of text.
    std::string propfind =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind xmlns:D=\"DAV:\" "
        "xmlns:Z=\"urn:schemas-microsoft-com:\"><D:prop>";
    while (propfind.size() < (1 << 20) - 200)
        propfind += "<D:getcontentlength/><D:getlastmodified/><Z:Win32FileAttributes/><D:resourcetype/>";
    propfind += "</D:prop></D:propfind>";
    std::string lock =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
        "</D:lockscope><D:locktype><D:write/></D:locktype><D:owner><D:href>";
    lock += std::string((1 << 20) - 200 - lock.size(), 'o');
    lock += "</D:href></D:owner></D:lockinfo>";
    for (const auto& [method, body, status] : {std::tuple{"PROPFIND", propfind, 207}, std::tuple{"LOCK", lock, 200}}) {
        const auto started = std::chrono::steady_clock::now();
        RawClient c(port_);
        c.send(std::string(method) + " /f.txt HTTP/1.1\r\nHost: x\r\nDepth: 0\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body);
        const auto reply = c.readReply();
        std::cout << method << " of " << body.size()
                  << " bytes: " << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                  << " s\n";
        EXPECT_EQ(statusOf(reply), status) << method;
    }
}

}  // namespace
}  // namespace zr

namespace zr {
namespace {

// Twenty listings of the root over 60 000 folders a peer made, their replies unread (half of
// them taking a byte each second, so that no idle period ends them): each is made only as far
// as its socket takes it, so a browser's page is served meanwhile and memory stays bounded
// however large the folder. Beside them, a listing of a folder of 2000 entries is read whole:
// every entry is in it, and it is XML.
TEST_F(HostileUploadClient, UnreadListingsOfAPeersFoldersHoldNeitherMemoryNorTheQueue) {
    HTTPLimits limits;
    limits.idleTimeout = 10 * kRunawaySeconds;  // no listing ends for want of progress while measured
    start(limits);
    // A peer makes such entries by MKCOL or by PUTs of nothing (each takes 4 KiB of the room,
    // which holds 131 000); what is tested here is what listing them costs, so they are made
    // on the disk directly: 60 000 requests over the network would cost CI more than the rest
    // of the test. Empty files list as folders do, a line apiece, and go at the end without
    // the block a removed folder gives back to the disk, which took a minute here.
    // The sanitizer trees walk the same paths over a sixth of the folder: the memory and thread
    // checks need no more, and there every entry costs many times what it costs here.
    const int peerEntries = kSanitized ? 10000 : 60000;
    for (int i = 0; i < peerEntries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "made by a peer %05d", i);
        const int fd = ::open((apps_ / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    std::set<std::string> wide = {"/wide"};
    std::filesystem::create_directory(apps_ / "wide");
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "entry " + std::to_string(i) + (i % 2 ? " <&>.txt" : "");
        if (i % 2)
            dir_.write("home/Documents/Apps/wide/" + name, std::string(static_cast<std::size_t>(i), 'w'));
        else
            std::filesystem::create_directory(apps_ / "wide" / name);
        wide.insert("/wide/" + name);
    }
    PythonPeer hostile("hostile_crowd_client.py", {});
    ASSERT_TRUE(hostile.hello()["ready"].boolValue()) << hostile.logPath();
    const auto port = platform::Value(static_cast<std::int64_t>(port_));
    auto state = [&] { return hostile.command(platform::Value::dictionary({{"op", platform::Value("state")}})); };

    const auto timed = [](auto&& act) {
        const auto started = std::chrono::steady_clock::now();
        act();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    const auto list = [&] {
        return hostile.command(platform::Value::dictionary(
                                   {{"op", platform::Value("list")}, {"port", port}, {"path", platform::Value("/wide/")}}),
                               2 * kRunawaySeconds);
    };
    std::vector<int> page;
    const double pageAlone = timed([&] { page = curlStatuses(port_, {"/"}); });
    EXPECT_EQ(page, std::vector<int>{200});
    const double listAlone = timed([&] { EXPECT_EQ(list()["status"].intValue(), 207); });

    FootprintWatch footprint;
    ASSERT_TRUE(hostile
                    .command(platform::Value::dictionary({{"op", platform::Value("listings")},
                                                          {"port", port},
                                                          {"path", platform::Value("/")},
                                                          {"count", platform::Value(std::int64_t{20})},
                                                          {"trickling", platform::Value(std::int64_t{10})},
                                                          {"interval", platform::Value(1.0)},
                                                          {"seconds", platform::Value(std::int64_t{120})}}))["started"]
                    .boolValue());
    // The browser comes once the server has read every listing's request.
    ASSERT_TRUE(eventually(
        [&] {
            const auto ends = test::serverEnds(port_);
            return ends.size() == 20 &&
                   std::all_of(ends.begin(), ends.end(), [](const test::ServerEnd& e) { return e.unread == 0; });
        },
        kRunawaySeconds));
    const double pageSeconds = timed([&] { page = curlStatuses(port_, {"/"}); });
    footprint.sample();
    platform::Value listing;
    const double listSeconds = timed([&] { listing = list(); });
    footprint.sample();
    // Every listing under way meanwhile: the server has filled each socket its reader leaves
    // unread, and holds no more for it.
    EXPECT_TRUE(eventually(
        [&] {
            footprint.sample();
            const auto ends = test::serverEnds(port_);
            return ends.size() == 20 && std::all_of(ends.begin(), ends.end(), [](const test::ServerEnd& e) {
                       return e.unsent > 0 && !e.writable;
                   });
        },
        2 * kRunawaySeconds))
        << "the listings were not all sent as far as their sockets take them";
    const double pageStalled = timed([&] { EXPECT_EQ(curlStatuses(port_, {"/"}), std::vector<int>{200}); });
    for (int i = 0; i < 10; ++i) footprint.sample();
    const auto during = state();

    EXPECT_EQ(page, std::vector<int>{200}) << "the browser's page";
    EXPECT_EQ(listing["status"].intValue(), 207) << listing["error"].stringValue();
    std::set<std::string> listed;
    for (std::size_t i = 0; i < listing["hrefs"].count(); ++i) listed.insert(listing["hrefs"][i].stringValue());
    EXPECT_EQ(listing["hrefs"].count(), wide.size()) << "each entry once";
    EXPECT_TRUE(listed == wide) << listed.size() << " of " << wide.size() << " entries listed";
    EXPECT_TRUE(during["running"].boolValue());
    EXPECT_EQ(during["held"].intValue(), 20) << "the listings were still in flight meanwhile";
    std::cout << "20 unread listings of " << peerEntries << " entries: page " << pageSeconds << " s as they start, "
              << pageStalled << " s once they wait on their readers, " << pageAlone
              << " s alone; whole listing of 2000 entries ("
              << listing["bytes"].intValue() << " bytes) " << listSeconds << " s, alone " << listAlone << " s; resident +"
              << footprint.residentGrowth() << " MiB, descriptors peak " << footprint.descriptorsPeak << " from "
              << footprint.descriptorsAtStart << "\n";
    if (!kSanitized) {
        EXPECT_LT(footprint.residentGrowth(), 64);
    }
    hostile.command(platform::Value::dictionary({{"op", platform::Value("stop")}}), 70);
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 0; }, kRunawaySeconds));
    EXPECT_TRUE(eventually([&] { return openDescriptorsNow() <= footprint.descriptorsAtStart + 2; }, kRunawaySeconds))
        << openDescriptorsNow() << " descriptors from " << footprint.descriptorsAtStart;
}

// A listing nobody reads ends as any reply does once an idle period passes without progress,
// and gives back what it held: its connection and the folder it was reading.
TEST_F(HostileUploadClient, UnreadListingsEndAtTheIdleDeadline) {
    HTTPLimits limits;
    limits.idleTimeout = 1;  // the default is 30 s; the rule is the same
    start(limits);
    for (int i = 0; i < 20000; ++i) dir_.write("home/Documents/Apps/many/" + std::to_string(i), "");
    PythonPeer hostile("hostile_crowd_client.py", {});
    ASSERT_TRUE(hostile.hello()["ready"].boolValue()) << hostile.logPath();
    FootprintWatch footprint;
    ASSERT_TRUE(hostile
                    .command(platform::Value::dictionary({{"op", platform::Value("listings")},
                                                          {"port", platform::Value(static_cast<std::int64_t>(port_))},
                                                          {"path", platform::Value("/many")},
                                                          {"count", platform::Value(std::int64_t{8})},
                                                          {"interval", platform::Value(0.1)},
                                                          {"seconds", platform::Value(kRunawaySeconds)}}))["started"]
                    .boolValue());
    ASSERT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 8; }, kRunawaySeconds));
    EXPECT_TRUE(eventually(
        [&] {
            footprint.sample();
            return server_->numberOfHTTPConnections() == 0;
        },
        kRunawaySeconds))
        << "an unread listing outlived the idle deadline";
    EXPECT_TRUE(eventually([&] { return openDescriptorsNow() <= footprint.descriptorsAtStart; }, kRunawaySeconds))
        << openDescriptorsNow() << " descriptors from " << footprint.descriptorsAtStart;
    EXPECT_GE(footprint.descriptorsPeak, footprint.descriptorsAtStart + 16) << "the listings were never under way";
    hostile.command(platform::Value::dictionary({{"op", platform::Value("stop")}}));
}

}  // namespace
}  // namespace zr

namespace zr {
namespace {

// A crowd from one address in each shape that used to win the room, beside a person: the
// crowd's address holds the most places, so it gives them up, and a transfer under way is
// never ended for a newcomer. Each storm is sized by its connections, holds no more than 96
// at once that the server has not answered yet (a slow machine makes it slower and longer,
// not larger) and is stopped once the person is done; the verdict is what the person
// got: a PUT of a few MB at a LAN's pace stored, a download read at 50 KB/s whole, and the page
// asked each second meanwhile served every time.
struct Crowd {
    const char* name;
    /// What each of the storm's connections sends, and how many of them come a second.
    const char* send;
    std::int64_t rate;
    /// 63 downloads from the crowd's address that go flat out, then trickle, before the storm.
    bool surge;
    /// The person's address: another host, or the crowd's own (fairness then by activity).
    const char* personAddress;
    /// The person's upload goes through the page's form, not by PUT.
    bool form = false;
};

void PrintTo(const Crowd& crowd, std::ostream* out) { *out << crowd.name; }

class CrowdBesideAPerson : public HostileUploadClient, public ::testing::WithParamInterface<Crowd> {};

TEST_P(CrowdBesideAPerson, ThePersonsTransfersCompleteAndThePageIsServed) {
    const Crowd& shape = GetParam();
    start({});
    const std::string download = test::patternBytes(256 << 10);  // beyond what the sockets hold
    dir_.write("home/Documents/Apps/download.bin", download);
    PythonPeer storm("hostile_crowd_client.py", {}), surge("hostile_crowd_client.py", {}),
        person("hostile_crowd_client.py", {});
    for (auto* peer : {&storm, &surge, &person}) ASSERT_TRUE(peer->hello()["ready"].boolValue()) << peer->logPath();
    const auto port = platform::Value(static_cast<std::int64_t>(port_));
    const auto op = [](const char* name) { return platform::Value::dictionary({{"op", platform::Value(name)}}); };
    const auto crowdAddress = platform::Value(kCrowdAddress);

    if (shape.surge) {
        ASSERT_TRUE(surge
                        .command(platform::Value::dictionary({{"op", platform::Value("downloads")},
                                                              {"port", port},
                                                              {"source", crowdAddress},
                                                              {"path", platform::Value("/big.bin")},
                                                              {"count", platform::Value(std::int64_t{63})},
                                                              {"fast", platform::Value(2.0)},
                                                              {"fast_rate", platform::Value(std::int64_t{1 << 20})},
                                                              {"rate", platform::Value(std::int64_t{64})},
                                                              {"seconds", platform::Value(std::int64_t{300})}}))["started"]
                        .boolValue());
        // Every download under way, then slowed to a trickle, and seen so by the server.
        ASSERT_TRUE(eventually(
            [&] {
                const auto s = surge.command(op("state"));
                return s["statuses"]["200"].intValue() == 63 && s["trickling"].boolValue();
            },
            kRunawaySeconds))
            << *JSONString(surge.command(op("state")));
        ASSERT_TRUE(eventually([&] { return server_->numberOfTransfersUnderWay() == 0; }, kRunawaySeconds))
            << "a trickle still counts as a transfer under way: " << server_->numberOfTransfersUnderWay();
    }
    ASSERT_TRUE(storm
                    .command(platform::Value::dictionary({{"op", platform::Value("storm")},
                                                          {"port", port},
                                                          {"source", crowdAddress},
                                                          {"rate", platform::Value(shape.rate)},
                                                          {"send", platform::Value(shape.send)},
                                                          {"count", platform::Value(std::int64_t{4000})},
                                                          {"outstanding", platform::Value(std::int64_t{96})},
                                                          {"seconds", platform::Value(std::int64_t{300})}}))["started"]
                    .boolValue());
    // Every place taken (the surge holds most of them) before the person comes.
    const std::int64_t taking = shape.surge ? 8 : 64;
    ASSERT_TRUE(eventually([&] { return storm.command(op("state"))["held"].intValue() >= taking; }, kRunawaySeconds))
        << *JSONString(storm.command(op("state")));
    const std::string putPath = std::string("/person-") + (shape.surge ? "s" : "") + std::to_string(shape.rate) +
                                (shape.form ? ".zip" : ".bin");
    ASSERT_TRUE(person
                    .command(platform::Value::dictionary(
                        {{"op", platform::Value("person")},
                         {"port", port},
                         {"source", platform::Value(shape.personAddress)},
                         {"put", platform::Value(putPath)},
                         {"form", platform::Value(shape.form)},
                         {"put_bytes", platform::Value(std::int64_t{3 << 20})},
                         {"put_rate", platform::Value(std::int64_t{2 << 20})},
                         {"download", platform::Value("/download.bin")},
                         {"download_rate", platform::Value(std::int64_t{50 << 10})},
                         {"page_every", platform::Value(1.0)},
                         {"seconds", platform::Value(std::int64_t{200})}}))["started"]
                    .boolValue());
    ASSERT_TRUE(eventually([&] { return !person.command(op("state"))["running"].boolValue(); }, 200))
        << *JSONString(person.command(op("state")));
    const auto got = person.command(op("stop"));
    const auto stormDone = storm.command(op("stop"), 70);
    const auto surgeDone = surge.command(op("stop"), 70);

    std::cout << shape.name << " (" << stormDone["connections"].intValue() << " crowd connections at "
              << shape.rate << " a second, "
              << stormDone["statuses"]["503"].intValue() << " told 503"
              << (shape.surge ? ", " + std::to_string(surgeDone["cut"].intValue()) + " of 63 trickling downloads cut"
                              : std::string())
              << "): person's 3 MB " << (shape.form ? "form upload " : "PUT ") << got["put_status"].intValue() << " in " << got["put_seconds"].doubleValue()
              << " s, download " << got["download_bytes"].intValue() << " of " << download.size() << " bytes in "
              << got["download_seconds"].doubleValue() << " s, page " << got["pages_served"].intValue() << " of "
              << got["pages"].intValue() << " (slowest " << got["page_slowest"].doubleValue() << " s)\n";
    EXPECT_FALSE(got["error"].isString()) << "the person's peer failed: " << got["error"].stringValue();
    EXPECT_EQ(got["put_status"].intValue(), shape.form ? 200 : 201) << got["put_error"].stringValue();
    if (shape.form) EXPECT_TRUE(got["form_completed"].boolValue()) << "the page did not say the upload completed";
    EXPECT_EQ(got["download_status"].intValue(), 200);
    EXPECT_TRUE(got["download_whole"].boolValue())
        << got["download_bytes"].intValue() << " bytes; " << got["download_error"].stringValue();
    EXPECT_GE(got["pages"].intValue(), 2);
    EXPECT_EQ(got["pages_served"].intValue(), got["pages"].intValue()) << *JSONString(got["page_statuses"]);
    const auto stored = (shape.form ? MyDAVConnection::uploadsFolder() : apps_) / putPath.substr(1);
    EXPECT_EQ(std::filesystem::exists(stored) ? std::filesystem::file_size(stored) : 0, std::uintmax_t{3 << 20});
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 0; }, kRunawaySeconds));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CrowdBesideAPerson,
    ::testing::Values(Crowd{"silent connects", "", 150, false, "127.0.0.2"},
                      Crowd{"silent connects, the upload through the page's form", "", 150, false, "127.0.0.2",
                            true},
                      Crowd{"one byte then silence", "G", 100, false, "127.0.0.2"},
                      Crowd{"GET / once then idle", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 150, false, "127.0.0.2"},
                      Crowd{"downloads that surge then trickle", "", 10, true, "127.0.0.2"},
                      Crowd{"downloads that surge then trickle, the person on their address", "", 10, true,
                            kCrowdAddress}),
    [](const ::testing::TestParamInfo<Crowd>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace zr
