// LoopSocket's TLS start against openssl s_server / s_client and between two LoopSockets,
// with a test CA made when the suite starts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "loop_test_util.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using namespace loop_testing;
using platform::Value;
using platform::RunLoop;

// Runs LoopSocket's TLS start over real loopback connections, as client and as server. The suite
// makes its certificates once in a temporary directory that the tests share through `dir`, while
// each test gets its own recorder. A test queues startTLS among ordinary reads and writes, drives
// the current run loop until the recorder shows the awaited event, then checks the order of the
// recorded events. That order is the main evidence that requests queued behind the TLS marker
// waited for the handshake.
class LoopTlsTest : public ::testing::Test {
protected:
    static inline std::string dir;

    static void SetUpTestSuite() {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char tmpl[] = "/tmp/loop-tls-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // The steps are joined with &&, so the first failing command gives the whole script a
        // non-zero status. ca.pem signs server.pem, whose alternative names cover localhost and
        // both loopback addresses. other.pem is self-signed for the same localhost name, so
        // trusting it fails on the issuer and not on the name.
        std::string script = "cd " + dir + " && " +
            "openssl req -x509 " + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Loop Test CA' && " +
            "openssl req " + ec + " -keyout server.key -out server.csr -subj '/CN=localhost' && " +
            "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\\n' > ext.cnf && " +
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile ext.cnf && " +
            "openssl req -x509 " + ec + " -keyout other.key -out other.pem -days 2 -subj '/CN=localhost'";
        // The parentheses make a subshell, so the redirection silences every command in the chain
        // and not just the last.
        ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0) << "making the test CA failed";
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + dir).c_str()); }
    // The tests run on one thread and so share its run loop; clearing it keeps what one test left
    // there from reaching the next.
    void TearDown() override { RunLoop::current().removeAllForTesting(); }

    static std::string path(const char* name) { return dir + "/" + name; }
    static Value clientSettings(const char* trust = "ca.pem") {
        return Value::dictionary({{"kCFStreamSSLTrustedCertificatesFile", Value(path(trust))}});
    }
    // The certificate array holds the certificate first and its private key second.
    static Value serverSettings() {
        return Value::dictionary({{"kCFStreamSSLIsServer", Value(true)},
                                  {"kCFStreamSSLCertificates",
                                   Value::array({Value(path("server.pem")), Value(path("server.key"))})}});
    }
    /// openssl s_server answering each line reversed, on a free loopback port.
    std::unique_ptr<Process> startServer(std::uint16_t& port) {
        // The caller must keep the returned Process, because its destructor stops the server.
        // freePort has already released the port, so openssl can bind it.
        port = freePort();
        auto p = std::make_unique<Process>(std::vector<std::string>{
            "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", path("server.pem"),
            "-key", path("server.key"), "-rev", "-quiet"});
        // The probe is a real TCP connection that is closed at once, so the server sees it before
        // the test's own. EXPECT is used because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(waitForTcpPort("127.0.0.1", port));
        return p;
    }
    std::shared_ptr<TcpRecorder> rec = std::make_shared<TcpRecorder>();
};

TEST_F(LoopTlsTest, ClientAgainstOpensslServerSecuresBeforeTheQueuedRequests) {
    std::uint16_t port;
    auto server = startServer(port);
    auto s = LoopSocket::create(rec);
    // The connection is only started here; TLS, the write and the read are all queued before the
    // loop runs.
    ASSERT_TRUE(s->connectToHostOnPortWithTimeoutError("localhost", port, 5));
    s->startTLS(clientSettings());
    s->writeDataWithTimeoutTag(bytes("hello\n"), 5, 1);
    s->readDataToDataWithTimeoutTag(LoopSocket::LFData(), 5, 2);
    // Stopping on a disconnect too lets a failed handshake show up at once in the checks below,
    // instead of using up the whole wait.
    ASSERT_TRUE(runUntil([&] { return rec->has("read 2") || rec->has("disconnect"); }));
    ASSERT_EQ(rec->reads.size(), 1u) << ::testing::PrintToString(rec->events);
    EXPECT_EQ(rec->reads[0].second, "olleh\n");
    EXPECT_TRUE(s->getStreamPair()->isSecure());
    // connect, then secure, and only then the write and the read queued behind the marker.
    auto at = [&](const std::string& e) { return std::find(rec->events.begin(), rec->events.end(), e) - rec->events.begin(); };
    // An event that was never recorded gets the index events.size(), so a missing "secure" fails
    // the comparisons that follow.
    EXPECT_LT(at("connect 127.0.0.1") , at("secure"));
    EXPECT_LT(at("secure"), at("wrote 1"));
    EXPECT_LT(at("secure"), at("read 2"));
}

TEST_F(LoopTlsTest, ClientsVerifyTheServerByDefault) {
    std::uint16_t port;
    auto server = startServer(port);
    // Each row breaks verification in one way against the same server. The last one trusts the
    // right CA, so only the explicit peer name can make it fail.
    struct Row {
        const char* name;
        Value settings;
    } rows[] = {
        {"no settings: the system's trust store does not know the test CA", Value()},
        {"trusting another certificate", clientSettings("other.pem")},
        {"a peer name the certificate does not carry",
         Value::dictionary({{"kCFStreamSSLTrustedCertificatesFile", Value(path("ca.pem"))},
                            {"kCFStreamSSLPeerName", Value("wrong.example")}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = std::make_shared<TcpRecorder>();
        auto s = LoopSocket::create(r);
        ASSERT_TRUE(s->connectToHostOnPortError("localhost", port));
        s->startTLS(row.settings);
        // Queued behind the TLS marker, this write must never be reported as done when
        // verification fails.
        s->writeDataWithTimeoutTag(bytes("secret\n"), 5, 1);
        ASSERT_TRUE(runUntil([&] { return r->has("disconnect"); }));
        EXPECT_FALSE(r->has("secure"));
        EXPECT_FALSE(r->has("wrote 1"));
        ASSERT_TRUE(r->lastError);
        EXPECT_EQ(r->lastError->domain, kStreamErrorDomainSSL);
        EXPECT_NE(r->lastError->code, 0);
    }
}

TEST_F(LoopTlsTest, ServerAgainstOpensslClient) {
    auto listener = LoopSocket::create(rec);
    ASSERT_TRUE(listener->acceptOnInterfacePortError("localhost", 0));
    struct Server : TcpRecorder {
        Value settings;
        // An accepted socket reports its connection to the listener's delegate. Starting TLS here,
        // before queuing the read, puts that read behind the marker, so "ping" arrives decrypted.
        void onSocketDidConnectToHostPort(LoopSocket& s, const std::string& h, std::uint16_t p) override {
            TcpRecorder::onSocketDidConnectToHostPort(s, h, p);
            s.startTLS(settings);
            s.readDataToDataWithTimeoutTag(LoopSocket::LFData(), 5, 1);
        }
    };
    auto server = std::make_shared<Server>();
    server->settings = serverSettings();
    server->onRead = [](LoopSocket& s, const LoopReadData& d, long) {
        // The write is queued before the close is requested, so the reply still goes out first.
        s.writeDataWithTimeoutTag(bytes("pong " + d.string()), 5, 2);
        s.disconnectAfterWriting();
    };
    listener->setDelegate(server);
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the client opens it as its input.
        std::ofstream(path("client.in")) << "ping\n";
    }
    // With -quiet, s_client does not quit when its input ends, so it stays to receive the reply.
    // -verify_return_error makes a failed verification end the handshake, which gives the exit
    // status checked below its meaning.
    Process client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(listener->localPort()),
                    "-CAfile", path("ca.pem"), "-verify_return_error", "-verify_hostname", "localhost", "-quiet"},
                   true, path("client.in"), path("client.out"));
    ASSERT_TRUE(runUntil([&] { return server->has("disconnect"); }, testing::kRunawaySeconds));
    // The client must have exited before its output file is read, or the reply might not be
    // written there yet.
    EXPECT_EQ(client.wait(), 0);
    std::stringstream out;
    out << std::ifstream(path("client.out")).rdbuf();
    EXPECT_EQ(out.str(), "pong ping\n");
    EXPECT_TRUE(server->has("secure"));
    EXPECT_EQ(server->reads.at(0).second, "ping\n");
}

TEST_F(LoopTlsTest, ClearTextBeforeTheMarkerAndEncryptedAfterItBetweenTwoLoopSockets) {
    auto listener = LoopSocket::create(rec);
    ASSERT_TRUE(listener->acceptOnInterfacePortError("127.0.0.1", 0));
    auto server = std::make_shared<TcpRecorder>();
    server->onRead = [](LoopSocket& s, const LoopReadData&, long tag) {
        // Tag 1 is the clear-text line; TLS starts from inside its callback, so read 2 falls
        // behind the marker. Tag 2 is the decrypted line and triggers the reply.
        if (tag == 1) {
            s.startTLS(serverSettings());
            s.readDataToDataWithTimeoutTag(LoopSocket::LFData(), 5, 2);
        } else {
            s.writeDataWithTimeoutTag(bytes("reply\n"), 5, 3);
        }
    };
    struct Accepting : TcpRecorder {
        std::shared_ptr<TcpRecorder> server;
        // Hands each accepted socket over to `server`, which records its later events. The
        // accepting recorder still holds the socket in `accepted`, which keeps it alive.
        void onSocketDidConnectToHostPort(LoopSocket& s, const std::string&, std::uint16_t) override {
            s.setDelegate(server);
        }
    };
    auto accepting = std::make_shared<Accepting>();
    accepting->server = server;
    listener->setDelegate(accepting);

    auto client = std::make_shared<TcpRecorder>();
    auto c = LoopSocket::create(client);
    ASSERT_TRUE(c->connectToHostOnPortError("127.0.0.1", listener->localPort()));
    c->writeDataWithTimeoutTag(bytes("clear\n"), 5, 1);
    c->startTLS(Value::dictionary({{"kCFStreamSSLTrustedCertificatesFile", Value(path("ca.pem"))}}));
    c->writeDataWithTimeoutTag(bytes("secret\n"), 5, 2);
    c->readDataToDataWithTimeoutTag(LoopSocket::LFData(), 5, 3);
    // The server reads only once the client's handshake has begun, so that its first
    // (pre-buffering) read takes the clear text and the start of the ClientHello together.
    ASSERT_TRUE(runUntil([&] { return (c->flags() & LoopSocket::kStartingWriteTLS) && !accepting->accepted.empty(); }));
    // The flag shows that the client's write side has reached the marker; these passes give the
    // ClientHello time to leave before the server first reads.
    spin(5);
    accepting->accepted[0]->readDataToDataWithTimeoutTag(LoopSocket::LFData(), 5, 1);
    bool sawMarkerCurrent = false;
    ASSERT_TRUE(runUntil([&] {
        // The nines are sentinels: finding zeros afterwards proves that the call filled in all
        // three values. While the marker is the current read, progress is NaN and read 3 is still
        // counted as queued. The last matching sample decides the result.
        long tag = 9;
        std::uint64_t done = 9, total = 9;
        if (!client->has("secure") && c->isConnected() &&
            std::isnan(c->progressOfReadReturningTagBytesDoneTotal(&tag, &done, &total)) && c->description().find("has queued 1 reads") != std::string::npos)
            sawMarkerCurrent = tag == 0 && done == 0 && total == 0;
        return client->has("read 3") || client->has("disconnect");
    }));
    EXPECT_TRUE(sawMarkerCurrent) << ::testing::PrintToString(client->events) << ::testing::PrintToString(server->events);
    ASSERT_EQ(server->reads.size(), 2u) << ::testing::PrintToString(client->events) << ::testing::PrintToString(server->events);
    EXPECT_EQ(server->reads.at(0).second, "clear\n");
    EXPECT_EQ(server->reads.at(1).second, "secret\n");
    EXPECT_EQ(client->reads.at(0).second, "reply\n");
    auto at = [](const TcpRecorder& r, const std::string& e) {
        return std::find(r.events.begin(), r.events.end(), e) - r.events.begin();
    };
    EXPECT_LT(at(*client, "wrote 1"), at(*client, "secure"));
    EXPECT_LT(at(*client, "secure"), at(*client, "wrote 2"));
    EXPECT_LT(at(*server, "read 1"), at(*server, "secure"));
    EXPECT_LT(at(*server, "secure"), at(*server, "read 2"));
}

TEST_F(LoopTlsTest, ClosingWhileTheMarkerWaitsDropsIt) {
    RawListener raw;
    auto s = LoopSocket::create(rec);
    ASSERT_TRUE(s->connectToHostOnPortError("127.0.0.1", raw.port()));
    // accept keeps the run loop turning while it waits, so the client's own connect can finish
    // meanwhile.
    RawPeer peer = raw.accept();
    s->startTLS(clientSettings());
    s->readDataToDataWithTimeoutTag(LoopSocket::LFData(), 5, 1);
    ASSERT_TRUE(runUntil([&] { return s->flags() & LoopSocket::kStartingReadTLS; }));
    long tag = 9;
    EXPECT_TRUE(std::isnan(s->progressOfReadReturningTagBytesDoneTotal(&tag, nullptr, nullptr)));
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(peer.receive(1).empty(), false);  // the ClientHello went out; the peer never answers
    s->disconnect();
    // Further passes would bring out any late callback; "disconnect" must still be the last event
    // after them.
    spin();
    EXPECT_FALSE(rec->has("secure"));
    EXPECT_EQ(rec->events.back(), "disconnect");
    // Only the pre-buffering flag remains, so closing has also cleared the flags of the unfinished
    // TLS start.
    EXPECT_EQ(s->flags(), LoopSocket::kPreBuffer);
}

TEST_F(LoopTlsTest, UnusableSettingsCloseWithTheGeneralError) {
    RawListener raw;
    auto s = LoopSocket::create(rec);
    ASSERT_TRUE(s->connectToHostOnPortError("127.0.0.1", raw.port()));
    RawPeer peer = raw.accept();
    s->startTLS(Value::dictionary({{"kCFStreamSSLIsServer", Value(true)}}));  // a server needs a certificate
    ASSERT_TRUE(runUntil([&] { return rec->has("disconnect"); }));
    // Unusable settings are reported in the socket's own error domain, unlike a failed
    // verification, which carries the SSL stream domain.
    EXPECT_TRUE(rec->has("willDisconnect LoopSocketErrorDomain -1"));
    EXPECT_EQ(rec->lastError->localizedDescription(), "General CFSocket error");
}

}  // namespace
}  // namespace zr
