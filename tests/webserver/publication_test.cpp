// Publication through the real Avahi daemon. The daemon runs inside a network namespace this
// test makes (loopback only, private daemon and bus configuration), so nothing is ever
// announced on a real interface; avahi-browse inside the namespace must see the server.
// Skipped, with the reason, where a namespace or the daemon cannot start.
#include <thread>

#include "common/AvahiNamespace.h"
#include "webserver_test_util.h"

// The D-Bus library takes its own connection locks in both orders around the client's
// teardown; that is its business and not a lock of ours.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libdbus-1.so\n"; }

namespace zr {
namespace {

class AvahiNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = avahi_.start("zrweb")) GTEST_SKIP() << *why;
    }
    void TearDown() override { avahi_.stop(); }
    std::string browse() { return avahi_.browse("_http._tcp"); }

    test::TempDir dir_;
    testing::AvahiNamespace avahi_;
};

TEST_F(AvahiNamespace, PublishedServiceSeenByBrowserAndWithdrawnOnStop) {
    dir_.write("www/hello.txt", "hello");
    auto server = HTTPServer::create(platform::ServicePublisher::avahi());
    server->setDocumentRoot((dir_.path() / "www").string());
    server->setType("_http._tcp.");
    server->setName("ZRUpload");
    ASSERT_TRUE(server->start());
    const auto port = std::to_string(server->listeningPort());
    std::string seen;
    test::eventually([&] {
        seen = browse();
        return seen.find(";ZRUpload;") != std::string::npos && seen.find(";" + port + ";") != std::string::npos;
    });
    EXPECT_NE(seen.find("=;lo;IPv4;ZRUpload;"), std::string::npos) << seen;
    EXPECT_NE(seen.find(";127.0.0.1;" + port + ";"), std::string::npos) << seen;
    EXPECT_EQ(server->publishedName(), "ZRUpload");
    server->stop();
    EXPECT_EQ(server->publishedName(), std::nullopt);
    test::eventually([&] { return browse().find(";ZRUpload;") == std::string::npos; });
    EXPECT_EQ(browse().find(";ZRUpload;"), std::string::npos);
}

TEST(AvahiWithoutDaemon, ReportsNotPublishedAndServerRuns) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zr-no-bus", 1);
    test::TempDir dir;
    auto server = HTTPServer::create(platform::ServicePublisher::avahi());
    server->setDocumentRoot(dir.path().string());
    server->setType("_http._tcp.");
    EXPECT_TRUE(server->start());
    EXPECT_NE(server->listeningPort(), 0);
    EXPECT_EQ(server->publishedName(), std::nullopt);
    server->stop();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace zr
