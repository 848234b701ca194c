// Server start, stop and restart, port 0, the connection list, and service publication
// through the in-process registry.
#include <condition_variable>
#include <set>
#include <thread>

#include "platform/NotificationCenter.h"

#include "webserver_test_util.h"

namespace zr {
namespace {

using test::eventually;
using test::RawClient;


class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("www/hello.txt", "hello");
        publisher_ = platform::ServicePublisher::inProcess("testhost");
        server_ = HTTPServer::create(publisher_);
        server_->setDocumentRoot((dir_.path() / "www").string());
        // No connection ends by idling while a test waits (bounded only against a runaway) for
        // the close its own step causes.
        HTTPLimits limits;
        limits.idleTimeout = 10 * test::kRunawaySeconds;
        server_->setLimits(limits);
    }
    void TearDown() override { server_->stop(); }

    std::set<std::string> browsed() {
        std::lock_guard lock(mutex_);
        return names_;
    }
    std::shared_ptr<platform::ServiceBrowse> browse() {
        return publisher_->browse("_http._tcp.", "local.", [this](const std::string& name, bool added) {
            std::lock_guard lock(mutex_);
            if (added) names_.insert(name);
            else names_.erase(name);
        });
    }

    test::TempDir dir_;
    std::shared_ptr<platform::ServicePublisher> publisher_;
    std::shared_ptr<HTTPServer> server_;
    std::mutex mutex_;
    std::set<std::string> names_;
};

TEST_F(ServerTest, PortZeroStopAndRestart) {
    EXPECT_EQ(server_->listeningPort(), 0);
    ASSERT_TRUE(server_->start());
    EXPECT_TRUE(server_->isRunning());
    const auto port = server_->listeningPort();
    EXPECT_NE(port, 0);
    {
        RawClient c(port);
        c.send("GET /hello.txt HTTP/1.1\r\n\r\n");
        EXPECT_EQ(test::bodyOf(c.readReply()), "hello");
    }
    server_->stop();
    EXPECT_FALSE(server_->isRunning());
    EXPECT_EQ(server_->listeningPort(), 0);
    // The listening descriptors close in their sources' cancel handlers, which run on the
    // socket queue just after stop returns.
    EXPECT_TRUE(eventually([&] { return !RawClient(port).connected(); }));
    ASSERT_TRUE(server_->start());
    RawClient c(server_->listeningPort());
    c.send("GET /hello.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(test::bodyOf(c.readReply()), "hello");
}

TEST_F(ServerTest, PortTakenFailsWithError) {
    ASSERT_TRUE(server_->start());
    auto other = HTTPServer::create(publisher_);
    other->setPort(server_->listeningPort());
    other->setType("_http._tcp.");
    std::optional<platform::Error> error;
    EXPECT_FALSE(other->start(&error));
    EXPECT_TRUE(error.has_value());
    EXPECT_FALSE(other->isRunning());
    EXPECT_EQ(other->publishedName(), std::nullopt);
}

TEST_F(ServerTest, RootOfFileSystemRefused) {
    server_->setDocumentRoot("/");
    std::optional<platform::Error> error;
    EXPECT_FALSE(server_->start(&error));
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(server_->isRunning());
}

TEST_F(ServerTest, StopClosesConnectionsUnlessKept) {
    ASSERT_TRUE(server_->start());
    const auto port = server_->listeningPort();
    RawClient a(port), b(port);
    ASSERT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 2; }));
    server_->stop(true);
    EXPECT_EQ(server_->numberOfHTTPConnections(), 2u);
    a.send("GET /hello.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(test::bodyOf(a.readReply()), "hello");  // kept connections still serve
    ASSERT_TRUE(server_->start());
    server_->stop(false);
    EXPECT_EQ(server_->numberOfHTTPConnections(), 0u);
    EXPECT_TRUE(a.closes());
    EXPECT_TRUE(b.closes());
}

// Clients that hang up just as the server stops: the connections' death notices (on the
// connection queue) meet stop releasing the connections, whose sockets close on that same
// queue. Repeated, since each round hits the overlap only sometimes; a deadlock hangs here.
TEST_F(ServerTest, StopWhileClientsHangUp) {
    for (int round = 0; round < 100; ++round) {
        ASSERT_TRUE(server_->start());
        const auto port = server_->listeningPort();
        {
            std::vector<std::unique_ptr<RawClient>> clients;
            for (int i = 0; i < 4; ++i) clients.push_back(std::make_unique<RawClient>(port));
            for (auto& c : clients) c->send("GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n");
            for (auto& c : clients) ASSERT_EQ(test::bodyOf(c->readReply()), "hello") << "round " << round;
        }
        server_->stop();
    }
}

TEST_F(ServerTest, ClosedConnectionsLeaveTheList) {
    ASSERT_TRUE(server_->start());
    {
        RawClient c(server_->listeningPort());
        c.send("GET /hello.txt HTTP/1.0\r\n\r\n");  // answered, then closed by the server
        c.readReply();
        EXPECT_TRUE(c.closes());
    }
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 0; }));
    // A death notice from a connection of another server changes nothing here.
    RawClient keep(server_->listeningPort());
    ASSERT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 1; }));
    auto stranger = std::make_shared<HTTPConnection>(nullptr, nullptr);
    platform::NotificationCenter::defaultCenter().postNotificationName(HTTPConnectionDidDieNotification,
                                                                      platform::Object(stranger));
    EXPECT_EQ(server_->numberOfHTTPConnections(), 1u);
}

TEST_F(ServerTest, PublicationFollowsStartAndStop) {
    auto browser = browse();
    ASSERT_TRUE(server_->start());  // no type: nothing published
    EXPECT_EQ(server_->publishedName(), std::nullopt);
    server_->stop();

    server_->setType("_http._tcp.");  // a setter just before start is in force for it
    ASSERT_TRUE(server_->start());
    EXPECT_EQ(server_->publishedName(), "testhost");  // "" = the host's name
    ASSERT_TRUE(eventually([&] { return browsed() == std::set<std::string>{"testhost"}; }));
    std::optional<platform::ResolvedService> resolved;
    std::mutex m;
    std::condition_variable cv;
    publisher_->resolve("testhost", "_http._tcp.", "local.", [&](const auto& s) {
        std::lock_guard lock(m);
        resolved = s;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::duration<double>(test::kRunawaySeconds), [&] { return resolved.has_value(); });
    }
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->port, server_->listeningPort());

    server_->stop();
    EXPECT_EQ(server_->publishedName(), std::nullopt);
    ASSERT_TRUE(eventually([&] { return browsed().empty(); }));

    server_->setName("Upload");
    server_->setTXTRecordDictionary({{"path", "/"}});
    ASSERT_TRUE(server_->start());
    EXPECT_EQ(server_->publishedName(), "Upload");
    EXPECT_TRUE(eventually([&] { return browsed() == std::set<std::string>{"Upload"}; }));
}

}  // namespace
}  // namespace zr
