// Peers that hold the server's resources without using them: bodies that stop arriving,
// replies nobody reads, and more connections than the server serves at once.
#include <deque>
#include <future>
#include <thread>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "webserver/DAVConnection.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

using test::eventually;
using test::RawClient;
using test::statusOf;


class AbuseTest : public ::testing::Test {
protected:
    void start(HTTPLimits limits) {
        server_ = HTTPServer::create(platform::ServicePublisher::inProcess());
        server_->setDocumentRoot((dir_.path() / "www").string());
        server_->setConnectionClass<DAVConnection>();
        server_->setLimits(limits);
        ASSERT_TRUE(server_->start());
        port_ = server_->listeningPort();
    }
    /// A server of `places` connections at once, with a small file to ask for (kGetHello).
    void startWithPlaces(std::size_t places) {
        dir_.write("www/hello.txt", "hello");
        HTTPLimits limits;
        limits.maximumConnections = places;
        start(limits);
    }
    static constexpr const char* kGetHello = "GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n";
    void TearDown() override {
        if (server_) server_->stop();
    }
    // Waits until the server has read all that `clients` sent, or has answered them without
    // reading on, then lets the connections' work on it run (sockets and connections share the
    // one queue).
    void settle(const std::vector<const RawClient*>& clients) {
        for (const RawClient* c : clients) {
            EXPECT_TRUE(eventually(
                [&] {
                    const auto end = test::serverEndOf(*c, port_);
                    return (end && end->unread == 0) || c->waiting() > 0;
                }))
                << "the server neither read nor answered what its client sent";
        }
        for (int i = 0; i < 3; ++i) server_->config()->queue()->sync([] {});
    }

    test::TempDir dir_;
    std::shared_ptr<HTTPServer> server_;
    std::uint16_t port_ = 0;
};

// A body that stops arriving and a reply that is not read end the connection once a whole
// idle period passes without progress; a body that keeps arriving, however slowly, does not.
TEST_F(AbuseTest, NoProgressAfterTheHeadEndsTheConnection) {
    platform::ScopedVirtualClock clock;
    dir_.write("www/big.bin", test::patternBytes(32 << 20));
    start({});
    const std::string putHead = "PUT /slow.bin HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
    RawClient stalled(port_), unread(port_, 4096), trickling(port_);
    // The reader takes a few kilobytes and the server's socket 64 KiB (limitSendBuffer).
    ASSERT_TRUE(eventually([&] { return test::limitServerSendBuffer(unread, port_, 64 << 10); }));
    stalled.send(putHead + "ab");
    unread.send("GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    trickling.send(putHead);
    // Before the clock moves: the server waits for the bodies, and waits to write the reply
    // into a socket that is full.
    settle({&stalled, &unread, &trickling});
    EXPECT_TRUE(eventually(
        [&] {
            const auto end = test::serverEndOf(unread, port_);
            return end && end->unsent > 0 && !end->writable;
        }))
        << "the server never filled the socket of the reply nobody reads";
    settle({&unread});
    const std::string piece(1000, 't');
    for (int step = 0; step < 6; ++step) {  // 6 x 20 s: more than two idle periods
        trickling.send(piece);
        settle({&trickling});
        clock->advance(20);
    }
    settle({});
    EXPECT_TRUE(stalled.closes()) << "a body that stopped holds its connection";
    EXPECT_TRUE(unread.closes()) << "a reply nobody reads holds its connection";
    trickling.send(std::string(100000 - 6 * piece.size(), 't'));
    EXPECT_EQ(statusOf(trickling.readReply()), 201) << "a slow body was cut";
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 1; }));
}

// When every place is taken, a new connection is served in the place of the one that has
// done least for its current request: an idle one first, one kept alive after a reply (closed)
// before one that never sent a byte (answered 503), then the slowest of those whose request is
// arriving. A body arriving steadily keeps its place.
TEST_F(AbuseTest, AFullServerMakesRoomByEndingTheIdlestConnection) {
    platform::ScopedVirtualClock clock;
    startWithPlaces(4);
    const std::string get = kGetHello;
    const std::string putHead = "PUT /up.bin HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
    const std::string body = test::patternBytes(100000);
    // Each opened a virtual second after the one before, once the server holds it.
    std::size_t held = 0;
    auto open = [&](const std::string& bytes) {
        auto c = std::make_unique<RawClient>(port_);
        c->send(bytes);
        EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == held + 1; }));
        ++held;
        settle({c.get()});
        clock->advance(1);
        return c;
    };
    auto never = open("");
    auto keptAlive = open(get);
    EXPECT_EQ(statusOf(keptAlive->readReply()), 200);
    auto steady = open(putHead + body.substr(0, 50000));
    auto trickling = open(putHead + "ab");
    clock->advance(5);
    // A newcomer whose request is served, kept open.
    auto served = [&] {
        auto c = std::make_unique<RawClient>(port_);
        c->send(get);
        EXPECT_EQ(statusOf(c->readReply()), 200);
        settle({c.get()});
        clock->advance(1);
        return c;
    };
    auto first = served();
    EXPECT_EQ(keptAlive->readUntilClosed(), "") << "a kept-alive connection is closed without a reply";
    EXPECT_TRUE(keptAlive->closedWithin(0));
    // Its client may be sending its next request just then: what it sends is dropped, not
    // answered with a reset, and it sees the end of the stream (whence it sends the request
    // again on a new connection) however much of it went.
    EXPECT_TRUE(keptAlive->send(putHead + body.substr(0, 50000)));
    EXPECT_TRUE(eventually([&] {
        const auto end = test::serverEndOf(*keptAlive, port_);
        return !end || end->unread == 0;
    }));
    EXPECT_TRUE(keptAlive->send(body.substr(50000)) && !keptAlive->wasReset())
        << "the server reset a client sending its next request";
    // Once the newcomer served first is busy too, the one that never sent a byte goes.
    first->send(putHead + body.substr(0, 40000));
    settle({first.get()});
    auto second = served();
    EXPECT_EQ(statusOf(never->readReply()), 503) << "then the one that never had a reply";
    EXPECT_TRUE(never->closes());
    // No place is idle now: the slowest body gives its place up.
    second->send(putHead + body.substr(0, 40000));
    settle({second.get()});
    served();
    EXPECT_EQ(statusOf(trickling->readReply()), 503) << "the slowest body";
    EXPECT_TRUE(trickling->closes());
    steady->send(body.substr(50000));
    EXPECT_EQ(statusOf(steady->readReply()), 201);
    EXPECT_LE(server_->numberOfHTTPConnections(), 4u);
}

// Connections that have sent nothing make room first once no request can still be on its way,
// and each is told why and closed at once (its server end goes while its client holds on):
// with nothing to linger for, a storm of them never fills the ending places, and a browser
// coming after any number of them is served. A kept-alive connection idle between requests
// gives way before them, and one silent for less than a request may take keeps its place.
TEST_F(AbuseTest, ConnectionsThatSendNothingMakeRoomAtOnce) {
    platform::ScopedVirtualClock clock;
    constexpr std::size_t kPlaces = 3;
    startWithPlaces(kPlaces);
    const std::string get = kGetHello;
    std::size_t held = 0;
    auto open = [&](const std::string& bytes, double advance) {
        auto c = std::make_unique<RawClient>(port_);
        c->send(bytes);
        if (held < kPlaces) {
            EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == held + 1; }));
            ++held;
        }
        settle({c.get()});
        clock->advance(advance);
        return c;
    };
    auto toldWhyAndGone = [&](RawClient& c) {
        const std::string reply = c.readReply();
        EXPECT_EQ(statusOf(reply), 503);
        EXPECT_NE(test::bodyOf(reply).find("had sent no request"), std::string::npos) << reply;
        EXPECT_TRUE(eventually([&] { return !test::serverEndOf(c, port_); })) << "it lingers, with nothing to wait for";
    };
    auto keptAlive = open(get, 0);
    EXPECT_EQ(statusOf(keptAlive->readReply()), 200);
    clock->advance(1);
    auto oldSilent = open("", 1);
    auto newSilent = open("", 0);
    auto first = open("", 0);
    EXPECT_EQ(keptAlive->readUntilClosed(), "") << "a kept-alive connection is closed without a reply";
    EXPECT_TRUE(keptAlive->closedWithin(0));
    clock->advance(HTTPConnection::kSilentGraceSeconds - 1);
    auto second = open("", 0);
    toldWhyAndGone(*oldSilent);
    EXPECT_TRUE(newSilent->readFor(0.1).empty()) << "silent for less than the grace, it keeps its place";
    // A storm: newcomers that send nothing, each past the time a request takes before the
    // next. Every one is displaced in turn, the one silent longest first, and the browser
    // after them all is served.
    std::deque<std::unique_ptr<RawClient>> live;
    live.push_back(std::move(newSilent));
    live.push_back(std::move(first));
    live.push_back(std::move(second));
    for (std::size_t i = 0; i < 4 * kPlaces; ++i) {
        clock->advance(HTTPConnection::kSilentGraceSeconds);
        live.push_back(open("", 0));
        toldWhyAndGone(*live.front());
        live.pop_front();
    }
    RawClient browser(port_);
    browser.send(get);
    EXPECT_EQ(statusOf(browser.readReply()), 200);
    EXPECT_LE(server_->numberOfHTTPConnections(), kPlaces + 1);
}

// Connections accepted while the connection queue is busy wait there for their start, and a
// newcomer's turn to make room can come while one accepted after it is listed but has not
// started: its age counted from its accept (so that it looks silent longer than those that
// started meanwhile), and, a moment after its accept, not yet the socket's delegate (its answer
// would be written with nobody told, and the connection held until its head's deadline). Room
// is made among the started ones: two of one address hold the places, and the third, of another
// address, takes the place of the first of them (its address holds more); the fourth, of that
// other address, would leave it holding the most and is refused. Each is answered, and the count
// comes down to the places. (Of one address no more wait than there are places: the next is
// refused as it comes, AStormIsRefusedAsItComes.)
TEST_F(AbuseTest, RoomIsMadeAmongConnectionsThatHaveStarted) {
    platform::ScopedVirtualClock clock;
    constexpr std::size_t kPlaces = 2;
    startWithPlaces(kPlaces);
    std::promise<void> release;
    server_->config()->queue()->async([gate = release.get_future().share()] { gate.wait(); });
    std::vector<std::unique_ptr<RawClient>> clients;
    const char* sources[] = {"127.0.0.20", "127.0.0.20", "127.0.0.21", "127.0.0.21"};
    for (std::size_t i = 0; i < 2 * kPlaces; ++i) {
        clients.push_back(std::make_unique<RawClient>(port_, 0, sources[i]));
        EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == i + 1; }));
    }
    clock->advance(2 * HTTPConnection::kSilentGraceSeconds);
    release.set_value();
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == kPlaces; }))
        << server_->numberOfHTTPConnections() << " held: one that gave way was never answered";
    // Each that gave way had its answer written before it closed.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (i == 0 || i == 3) {
            EXPECT_EQ(statusOf(clients[i]->readReply()), 503) << "client " << i;
        } else {
            EXPECT_EQ(clients[i]->waiting(), 0) << "client " << i << " gave way";
        }
    }
}

// A storm of connects from one address while the connection queue is busy: once as many wait
// for their place as there are places, more of that address are refused as they come, answered
// at once and closed, holding nothing; a newcomer of another address is still taken, and placed
// once the queue comes to it.
TEST_F(AbuseTest, AStormIsRefusedAsItComes) {
    platform::ScopedVirtualClock clock;
    constexpr std::size_t kPlaces = 4;
    startWithPlaces(kPlaces);
    std::promise<void> release;
    server_->config()->queue()->async([gate = release.get_future().share()] { gate.wait(); });
    std::vector<std::unique_ptr<RawClient>> storm;
    for (std::size_t i = 0; i < kPlaces; ++i) {
        storm.push_back(std::make_unique<RawClient>(port_, 0, "127.0.0.30"));
        EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == i + 1; }));
    }
    for (std::size_t i = 0; i < 3 * kPlaces; ++i) {
        RawClient refused(port_, 0, "127.0.0.30");
        const std::string reply = refused.readReply();
        EXPECT_EQ(statusOf(reply), 503) << reply;
        EXPECT_NE(test::bodyOf(reply).find("holds more than its share of those"), std::string::npos)
            << reply;
        EXPECT_TRUE(refused.closedWithin(test::kRunawaySeconds));
    }
    EXPECT_EQ(server_->numberOfHTTPConnections(), kPlaces);
    EXPECT_EQ(server_->numberRefusedAtAccept(), 3 * kPlaces);
    RawClient person(port_, 0, "127.0.0.2");
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == kPlaces + 1; }));
    release.set_value();
    person.send(kGetHello);
    EXPECT_EQ(statusOf(person.readReply()), 200);
}

// When only transfers under way hold the places, a newcomer is refused and told why; the
// bodies arriving are not cut for it, and are stored whole. Once one has ended, the next
// newcomer is served.
TEST_F(AbuseTest, TransfersUnderWayKeepTheirPlacesAndTheNewcomerIsToldWhy) {
    platform::ScopedVirtualClock clock;
    startWithPlaces(2);
    const std::string putHead = "PUT /up%d.bin HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
    const std::string body = test::patternBytes(100000);
    std::vector<std::unique_ptr<RawClient>> uploads;
    for (int i = 0; i < 2; ++i) {
        uploads.push_back(std::make_unique<RawClient>(port_));
        char head[128];
        std::snprintf(head, sizeof head, putHead.c_str(), i);
        uploads.back()->send(head + body.substr(0, 40000));
    }
    settle({uploads[0].get(), uploads[1].get()});
    clock->advance(1);
    EXPECT_EQ(server_->numberOfTransfersUnderWay(), 2u);
    RawClient newcomer(port_);
    const std::string reply = newcomer.readReply();
    EXPECT_EQ(statusOf(reply), 503);
    EXPECT_NE(test::bodyOf(reply).find("taken by transfers under way"), std::string::npos) << reply;
    for (auto& upload : uploads) {
        upload->send(body.substr(40000));
        EXPECT_EQ(statusOf(upload->readReply()), 201) << "a transfer under way was cut for a newcomer";
    }
    uploads.clear();
    RawClient later(port_);
    later.send(kGetHello);
    EXPECT_EQ(statusOf(later.readReply()), 200);
}

// Three hosts each holding two uploads under way fill six places. Divided among them and a
// fourth host that wants one, the places are a share and a half each (not two: shares rounded
// up would add up to more places than there are, and no host would be past its own), so a
// newcomer from the fourth is served in the place of an upload of a host holding the most,
// which is told that it gave its place to another address. The fourth host's second newcomer
// would leave it holding as many as any: it is refused, told that its address holds more than
// its share, and no other upload is cut for it. With as many hosts as places, one upload
// apiece, a newcomer from yet another host is refused, told so.
TEST_F(AbuseTest, SharesAddUpToThePlacesAndTheHostHoldingMostGivesWay) {
    platform::ScopedVirtualClock clock;
    startWithPlaces(6);
    const std::string body = test::patternBytes(100000);
    const auto putHead = [](const std::string& name) {
        return "PUT /" + name + ".bin HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
    };
    const char* hosts[] = {"127.0.0.10", "127.0.0.11", "127.0.0.12"};
    std::vector<std::unique_ptr<RawClient>> uploads;
    for (int i = 0; i < 6; ++i) {
        uploads.push_back(std::make_unique<RawClient>(port_, 0, hosts[i / 2]));
        uploads.back()->send(putHead("up" + std::to_string(i)) + body.substr(0, 40000));
        EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == std::size_t(i) + 1; }));
    }
    for (const auto& u : uploads) settle({u.get()});
    clock->advance(1);
    ASSERT_EQ(server_->numberOfTransfersUnderWay(), 6u);

    RawClient person(port_, 0, "127.0.0.2");
    person.send(putHead("person") + body.substr(0, 40000));
    int gaveWay = -1;
    EXPECT_TRUE(eventually([&] {
        for (std::size_t i = 0; i < uploads.size(); ++i)
            if (uploads[i]->waiting() > 0) gaveWay = static_cast<int>(i);
        return gaveWay >= 0;
    })) << "no upload gave its place to the fourth host";
    ASSERT_GE(gaveWay, 0);
    const std::string told = uploads[gaveWay]->readReply();
    EXPECT_EQ(statusOf(told), 503);
    EXPECT_NE(test::bodyOf(told).find("gave its place to another address"), std::string::npos) << told;
    settle({&person});
    clock->advance(1);

    RawClient second(port_, 0, "127.0.0.2");
    const std::string refused = second.readReply();
    EXPECT_EQ(statusOf(refused), 503);
    EXPECT_NE(test::bodyOf(refused).find("holds more than its share"), std::string::npos) << refused;
    person.send(body.substr(40000));
    EXPECT_EQ(statusOf(person.readReply()), 201);
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        if (static_cast<int>(i) == gaveWay) continue;
        uploads[i]->send(body.substr(40000));
        EXPECT_EQ(statusOf(uploads[i]->readReply()), 201) << "upload " << i << " was cut";
    }
    uploads.clear();

    // As many hosts as places, one upload each.
    server_->stop();
    startWithPlaces(3);
    for (int i = 0; i < 3; ++i) {
        uploads.push_back(std::make_unique<RawClient>(port_, 0, hosts[i]));
        uploads.back()->send(putHead("apiece" + std::to_string(i)) + body.substr(0, 40000));
        EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == std::size_t(i) + 1; }));
    }
    for (const auto& u : uploads) settle({u.get()});
    clock->advance(1);
    RawClient another(port_, 0, "127.0.0.2");
    const std::string apiece = another.readReply();
    EXPECT_EQ(statusOf(apiece), 503);
    EXPECT_NE(test::bodyOf(apiece).find("one apiece"), std::string::npos) << apiece;
    for (auto& u : uploads) {
        u->send(body.substr(40000));
        EXPECT_EQ(statusOf(u->readReply()), 201) << "an upload was cut for a host holding nothing more";
    }
}

// A desktop's two uploads under way and two hosts that each sent one byte of a request's head
// fill four places; the desktop holds more than its share. A newcomer in the first moments,
// when a head may still be on its way, is refused rather than an upload cut (told that
// requests have only just begun); once the heads have sent nothing for as long as a request
// takes to come, they are idle as silent connections are, and the one stalled longest gives
// its place to the next newcomer. Neither upload is cut.
TEST_F(AbuseTest, AHeadThatStallsMakesRoomBeforeAnyTransferIsCut) {
    platform::ScopedVirtualClock clock;
    startWithPlaces(4);
    const std::string body = test::patternBytes(100000);
    std::vector<std::unique_ptr<RawClient>> uploads;
    for (int i = 0; i < 2; ++i) {
        uploads.push_back(std::make_unique<RawClient>(port_, 0, "127.0.0.3"));
        uploads.back()->send("PUT /desk" + std::to_string(i) +
                             ".bin HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + body.substr(0, 30000));
        EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == std::size_t(i) + 1; }));
    }
    for (const auto& u : uploads) settle({u.get()});
    clock->advance(1);
    ASSERT_EQ(server_->numberOfTransfersUnderWay(), 2u);
    RawClient oldHead(port_, 0, "127.0.0.10");
    oldHead.send("G");
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 3; }));
    settle({&oldHead});
    clock->advance(0.1);
    RawClient newHead(port_, 0, "127.0.0.11");
    newHead.send("G");
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 4; }));
    settle({&newHead});

    RawClient early(port_, 0, "127.0.0.12");
    const std::string refused = early.readReply();
    EXPECT_EQ(statusOf(refused), 503);
    EXPECT_NE(test::bodyOf(refused).find("only just begun"), std::string::npos) << refused;

    for (auto& u : uploads) u->send(body.substr(30000, 30000));
    for (const auto& u : uploads) settle({u.get()});
    clock->advance(HTTPConnection::kSilentGraceSeconds);
    RawClient later(port_, 0, "127.0.0.13");
    later.send(kGetHello);
    EXPECT_EQ(statusOf(later.readReply()), 200);
    EXPECT_EQ(statusOf(oldHead.readReply()), 503) << "the head stalled longest gives way";
    EXPECT_TRUE(newHead.readFor(0.1).empty()) << "only one place was needed";
    for (auto& u : uploads) {
        u->send(body.substr(60000));
        EXPECT_EQ(statusOf(u->readReply()), 201) << "an upload under way was cut";
    }
}

// What the server stores is bounded: a PUT announced beyond the bound is answered before its
// body is read, a chunked one as it passes the bound, a COPY that would double a file past it
// is refused, and replacing a file counts only the difference. A disk without room beyond
// its reserve takes nothing.
TEST_F(AbuseTest, WritesBeyondTheStorageBoundAre507) {
    HTTPLimits limits;
    limits.uploadBytes = 1536 << 10;
    start(limits);
    const auto root = dir_.path() / "www";
    std::filesystem::create_directories(root);
    auto put = [&](const std::string& path, const std::string& body) {
        RawClient c(port_);
        c.send("PUT " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body);
        return statusOf(c.readReply());
    };
    auto send = [&](const std::string& request) {
        RawClient c(port_);
        c.send(request);
        return statusOf(c.readReply());
    };
    const std::string mebibyte = test::patternBytes(1 << 20);
    // Copies that are refused store nothing, and count as nothing: twenty of the root (100 KiB)
    // would otherwise count for twice the bound.
    EXPECT_EQ(put("/tiny.bin", test::patternBytes(100 << 10)), 201);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(send("COPY / HTTP/1.1\r\nHost: x\r\nDestination: http://x/copy\r\n\r\n") / 100, 4);
    EXPECT_EQ(put("/a.bin", mebibyte), 201);
    EXPECT_EQ(put("/a.bin", mebibyte), 200) << "a replacement counts only what it adds";
    EXPECT_EQ(send("COPY /a.bin HTTP/1.1\r\nHost: x\r\nDestination: http://x/b.bin\r\n\r\n"), 507);
    EXPECT_FALSE(std::filesystem::exists(root / "b.bin"));
    {
        RawClient announced(port_);
        announced.send("PUT /c.bin HTTP/1.1\r\nHost: x\r\nContent-Length: 614400\r\n\r\n");
        EXPECT_EQ(statusOf(announced.readReply()), 507) << "answered from its announced length";
        EXPECT_TRUE(announced.closes());
    }
    {
        RawClient chunked(port_);
        chunked.send("PUT /d.bin HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (int i = 0; i < 10; ++i) chunked.send("10000\r\n" + std::string(65536, 'c') + "\r\n");
        EXPECT_EQ(statusOf(chunked.readReply()), 507);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "c.bin"));
    EXPECT_FALSE(std::filesystem::exists(root / "d.bin"));
    {
        // A folder is not replaced by a PUT: what it holds is no room for the body.
        RawClient folder(port_);
        folder.send("PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n");
        EXPECT_EQ(statusOf(folder.readReply()), 507);
    }
    EXPECT_EQ(put("/small.txt", "fits"), 201);
    server_->stop();

    limits.uploadBytes = 1ull << 40;
    limits.freeSpaceReserve = UINT64_MAX;  // no disk has room beyond it
    start(limits);
    EXPECT_EQ(put("/e.txt", "x"), 507);
    EXPECT_EQ(send("MKCOL /folder HTTP/1.1\r\nHost: x\r\n\r\n"), 507);
    EXPECT_FALSE(std::filesystem::exists(root / "e.txt"));
    EXPECT_FALSE(std::filesystem::exists(root / "folder"));
}

// A request body whose tags hold tens of thousands of attributes is refused before the XML
// parser sees it: the parser compares an element's attributes pairwise, which held the
// connection queue every client shares for a minute. A lock asked for in a few namespaces
// still works.
TEST_F(AbuseTest, DavBodiesWithHugeTagsAreRefusedUnread) {
    start({});
    dir_.write("www/f.txt", "x");
    const auto lock = [&](const std::string& attributes) {
        const std::string body = "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\" xmlns:Z=\"urn:z\" "
                                 "xmlns:Y=\"urn:y\"" +
                                 attributes +
                                 "><D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype>"
                                 "</D:lockinfo>";
        RawClient c(port_);
        c.send("LOCK /f.txt HTTP/1.1\r\nHost: x\r\nDepth: 0\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body);
        return statusOf(c.readReply());  // 0: no reply
    };
    std::string many;
    for (int i = 0; i < 80000; ++i) many += " a" + std::to_string(i) + "=\"\"";
    EXPECT_EQ(lock(many) / 100, 4);
    EXPECT_EQ(lock(""), 200);
}

// Bodies still arriving count against the bound: uploads that each fit alone but not
// together are taken only as far as they fit, and the room a body held comes back when it
// ends, whether it was stored or its peer hung up.
TEST_F(AbuseTest, ConcurrentUploadsShareTheStorageBound) {
    HTTPLimits limits;
    limits.uploadBytes = 1 << 20;
    start(limits);
    const auto root = dir_.path() / "www";
    std::filesystem::create_directories(root);
    const std::string body = test::patternBytes(300000);  // three fit in the bound, four do not
    auto head = [](const std::string& path, std::size_t length) {
        return "PUT " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<RawClient>(port_));
        clients.back()->send(head("/up" + std::to_string(i) + ".bin", body.size()) + body.substr(0, 1000));
    }
    std::vector<const RawClient*> all;
    for (const auto& c : clients) all.push_back(c.get());
    settle(all);  // every head has been judged before any body ends
    int stored = 0, refused = 0;
    for (auto& c : clients) {
        c->send(body.substr(1000));
        const int status = statusOf(c->readReply());
        stored += status == 201;
        refused += status == 507;
    }
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(refused, 2);
    EXPECT_LE(platform::diskUsage(root), limits.uploadBytes);

    {
        RawClient gone(port_);  // holds the rest of the room, then hangs up mid-body
        gone.send(head("/gone.bin", 100000) + "abc");
        settle({&gone});
    }
    const std::string rest = test::patternBytes(100000);
    EXPECT_TRUE(eventually([&] {
        RawClient c(port_);
        c.send(head("/rest.bin", rest.size()) + rest);
        return statusOf(c.readReply()) == 201;
    })) << "the room of a body that ended was not given back";
}

}  // namespace
}  // namespace zr
