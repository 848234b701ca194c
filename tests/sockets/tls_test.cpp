// startTLS against real peers on loopback: `openssl s_server`, `openssl s_client`, curl, and
// another QueueSocket, with a certificate authority made when the suite starts.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "socket_test_util.h"
#include "common/RunawayBound.h"

// Drives QueueSocket through the switch from clear text to TLS, as client and as server, and
// checks which bytes, events and errors come out. The suite setup writes a CA and a localhost
// certificate into one temporary directory, and SSL_CERT_FILE decides whether a client trusts
// them. Socket calls queue work, and the results come back as events in a TestDelegate, so a test
// blocks in waitFor with a running count before it checks anything. For an external server the
// order is fixed: pick a free port, spawn the program, probe until it listens, then connect.
// TlsServer covers the opposite role, with its own delegate to keep server events apart from
// client events.
extern char** environ;

namespace zr::testing {
namespace {

using platform::DispatchQueue;
using platform::Value;
namespace fs = std::filesystem;

// A started program, stopped (SIGTERM, then reaped) when the object goes.
class Process {
public:
    // Runs args[0], found through PATH, with this process's environment and so with the
    // SSL_CERT_FILE of the moment. Standard error is discarded. A failed spawn is not reported
    // here but leaves started() false.
    Process(const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null",
            const std::string& stdoutFile = "/dev/null") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        // The pointers borrow the strings in args, which outlive the spawn call. posix_spawnp
        // wants non-const pointers and a null pointer at the end.
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // posix_spawnp returns an error number rather than -1. The pid is reset on failure because
        // its value is then unspecified, and stop() and wait() take a positive pid for a live
        // child.
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() { stop(); }
    void stop() {
        // Makes stop() harmless after wait() has reaped the child or after a failed spawn. Without
        // it, kill would get pid -1, which signals every process this one may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    /// Waits for the program to end by itself, which it must (bounded only against a runaway);
    /// returns its exit status or -1.
    int wait(double seconds = kRunawaySeconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            int status;
            // With WNOHANG the call returns 0 while the child still runs, so the loop looks again
            // every 5 ms until the deadline.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child is reaped and its number may be reused, so the destructor must not
                // signal it any more.
                pid_ = -1;
                // A program ended by a signal gives -1, the same as a timeout.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(5000);
        }
        // After a timeout pid_ is still set, so the destructor will terminate the program.
        return -1;
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// The listener binds to port 0, so the kernel picks the number. It is closed on return so that a
// spawned server can bind the port, which means nothing reserves it from then on.
std::uint16_t freePort() {
    RawListener l;
    return l.port();
}

// Probes with a real connection, closed at once. The server counts that connection, which is why
// startServer allows for two. False means the deadline passed without a successful connect.
bool waitUntilListening(std::uint16_t port, double seconds = kRunawaySeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = rawConnect(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

// Gives an empty string if the file cannot be opened, so a missing output file shows up as a text
// mismatch in the caller.
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TlsTest : public ::testing::Test {
protected:
    // Shared by the tests of the suite. The process id in its name keeps test processes that run
    // at the same time apart.
    static inline fs::path dir;

    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("zr-tls-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string d = dir.string();
        // The commands are joined with && so that the first failure ends the script with a
        // non-zero status. -nodes leaves the keys without a passphrase, so nothing prompts. The
        // subjectAltName goes in at signing through ext.cnf, and its localhost entry is what
        // clientSettings() and the curl URL are matched against.
        const std::string script =
            "cd " + d + " && "
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=ZR-Test-CA -keyout ca.key -out ca.pem "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr && "
            "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext.cnf && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
            "-extfile ext.cnf -out server.pem";
        ASSERT_EQ(std::system((script + " >/dev/null 2>&1").c_str()), 0) << "openssl could not make the test CA";
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // Set anew before each test, because some tests point the variable at /dev/null to take the
    // trust away.
    void SetUp() override { ::setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1); }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    static Value serverSettings() {
        // The certificate array holds file paths in a fixed order, first the certificate and then
        // its private key.
        return Value::dictionary({
            {kCFStreamSSLIsServer, Value(true)},
            {kCFStreamSSLCertificates, Value::array({Value((dir / "server.pem").string()),
                                                     Value((dir / "server.key").string())})},
            {kCFStreamSSLLevel, Value(kCFStreamSocketSecurityLevelNegotiatedSSL)},
        });
    }
    static Value clientSettings(const std::string& peerName = "localhost") {
        return Value::dictionary({{kCFStreamSSLPeerName, Value(peerName)}});
    }

    // Googletest builds a new fixture for each test, so event counts start at zero every time.
    std::shared_ptr<TestDelegate> delegate = std::make_shared<TestDelegate>();
    std::shared_ptr<DispatchQueue> delegateQueue = DispatchQueue::create("test.delegate");

    // Does not wait for the connection, so callers can queue startTLS, reads and writes at once or
    // wait for "connect" first. EXPECT is used because ASSERT cannot appear in a function that
    // returns a value.
    std::shared_ptr<QueueSocket> connectTo(std::uint16_t port) {
        auto sock = QueueSocket::create(delegate, delegateQueue);
        EXPECT_TRUE(sock->connectToHostOnPort("127.0.0.1", port));
        return sock;
    }

    // A line-reversing TLS server for two connections: the readiness probe, then the test's.
    Process startServer(std::uint16_t port) {
        // Returned as a temporary, so it is built directly in the caller's variable. A copy would
        // hold the same pid, and its destructor would stop the server.
        return Process({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                        (dir / "server.pem").string(), "-key", (dir / "server.key").string(), "-rev", "-naccept",
                        "2"});
    }
};

TEST_F(TlsTest, ClientAgainstOpensslServer) {
    const std::uint16_t port = freePort();
    Process server = startServer(port);
    ASSERT_TRUE(waitUntilListening(port));
    auto sock = connectTo(port);
    delegate->waitFor("connect");
    EXPECT_FALSE(sock->isSecure());
    sock->startTLS(clientSettings());
    sock->startTLS(clientSettings());  // a second start is ignored
    // Requests queued after startTLS wait for the handshake and travel encrypted.
    sock->writeDataWithTimeoutTag(bytes("hello tls\n"), 5, 1);
    sock->readDataToDataWithTimeoutTag(QueueSocket::LFData(), 5, 2);
    delegate->waitFor("secure");
    EXPECT_TRUE(sock->isSecure());
    Event line = delegate->waitFor("read");
    // The server reverses the characters before the newline and keeps the newline last, so the
    // delimiter read still finds its end.
    EXPECT_EQ(text(line.data), "slt olleh\n");
    EXPECT_EQ(delegate->waitFor("write").tag, 1);
    // By length as well.
    sock->writeDataWithTimeoutTag(bytes("abcdef\n"), 5, 3);
    // Seven bytes are the six letters plus the newline.
    sock->readDataToLengthWithTimeoutTag(7, 5, 4);
    EXPECT_EQ(text(delegate->waitFor("read", 2).data), "fedcba\n");
    // Still one event after two startTLS calls, which shows that the second did not start another
    // handshake.
    EXPECT_EQ(delegate->count("secure"), 1u);
    sock->disconnect();
    EXPECT_FALSE(delegate->waitFor("disconnect").error);
}

TEST_F(TlsTest, VerificationFailuresAreReportedAndNeverSecure) {
    struct Row {
        const char* name;
        bool trustCA;
        std::string peerName;
    };
    // Each row breaks one condition: the first has the right name but no trusted CA, the second
    // the trusted CA but a name the certificate lacks.
    const Row rows[] = {
        {"unknown authority", false, "localhost"},
        {"wrong peer name", true, "elsewhere.test"},
    };
    // The delegate is shared by the rows, so the first row waits for disconnect 1 and the second
    // for disconnect 2.
    std::size_t n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (!r.trustCA) ::setenv("SSL_CERT_FILE", "/dev/null", 1);
        else ::setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
        const std::uint16_t port = freePort();
        Process server = startServer(port);
        ASSERT_TRUE(waitUntilListening(port));
        auto sock = connectTo(port);
        sock->startTLS(clientSettings(r.peerName));
        // Left pending so that data delivered in spite of the failed verification would show up as
        // a "read" event.
        sock->readDataWithTimeoutTag(-1, 1);
        Event e = delegate->waitFor("disconnect", ++n);
        ASSERT_TRUE(e.error);
        EXPECT_EQ(e.error->domain, kCFStreamErrorDomainSSL);
        EXPECT_NE(e.error->code, 0);
        EXPECT_FALSE(e.error->localizedDescription().empty());
        EXPECT_EQ(delegate->count("secure"), 0u);
        EXPECT_EQ(delegate->count("read"), 0u);
    }
}

TEST_F(TlsTest, VerificationOffAcceptsAnyCertificate) {
    ::setenv("SSL_CERT_FILE", "/dev/null", 1);
    const std::uint16_t port = freePort();
    Process server = startServer(port);
    ASSERT_TRUE(waitUntilListening(port));
    auto sock = connectTo(port);
    // No CA is trusted and no peer name is given, so the exchange can succeed only because chain
    // validation is off.
    sock->startTLS(Value::dictionary({{kCFStreamSSLValidatesCertificateChain, Value(false)}}));
    sock->writeDataWithTimeoutTag(bytes("xy\n"), 5, 1);
    sock->readDataToDataWithTimeoutTag(QueueSocket::LFData(), 5, 2);
    EXPECT_EQ(text(delegate->waitFor("read").data), "yx\n");
    sock->disconnect();
}

// A QueueSocket server that speaks TLS and answers one line (or one HTTP request).
struct TlsServer {
    std::shared_ptr<TestDelegate> delegate = std::make_shared<TestDelegate>();
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("tls.server");
    // Declared after delegate and queue because members are initialized in declaration order and
    // this one uses both.
    std::shared_ptr<QueueSocket> listener = QueueSocket::create(delegate, queue);
    std::uint16_t port = 0;
    TlsServer() {
        // Port 0 lets the kernel choose, and localPort() then tells which port it chose.
        EXPECT_TRUE(listener->acceptOnInterfacePort(std::string("127.0.0.1"), 0));
        port = listener->localPort();
    }
    ~TlsServer() {
        for (auto& c : delegate->accepted()) c->disconnect();
        listener->disconnect();
    }
    // Counts from 1. TestDelegate stores the accepted socket before it records the event, so once
    // waitFor returns the n-th "accept" the socket is in the list. After a timeout the result is
    // nullptr, which callers assert against.
    std::shared_ptr<QueueSocket> nextClient(std::size_t n = 1) {
        delegate->waitFor("accept", n);
        auto all = delegate->accepted();
        return all.size() >= n ? all[n - 1] : nullptr;
    }
};

TEST_F(TlsTest, ServerAgainstOpensslClient) {
    TlsServer server;
    const fs::path in = dir / "client-in.txt", out = dir / "client-out.txt";
    // The temporary stream is destroyed at the end of this statement, so the line is flushed to
    // disk before the client is spawned to read it.
    std::ofstream(in) << "ping\n";
    // The input file ends right after "ping", and -quiet keeps s_client connected past that end so
    // that it can still receive the answer. -verify_return_error makes a bad certificate end the
    // handshake instead of being only printed.
    Process client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(server.port), "-CAfile",
                    (dir / "ca.pem").string(), "-verify_return_error", "-servername", "localhost", "-quiet"},
                   in.string(), out.string());
    auto sock = server.nextClient();
    ASSERT_TRUE(sock);
    sock->startTLS(serverSettings());
    sock->readDataToDataWithTimeoutTag(QueueSocket::LFData(), 10, 1);
    EXPECT_EQ(text(server.delegate->waitFor("read").data), "ping\n");
    EXPECT_TRUE(sock->isSecure());
    sock->writeDataWithTimeoutTag(bytes("pong\n"), 10, 2);
    sock->disconnectAfterWriting();
    EXPECT_FALSE(server.delegate->waitFor("disconnect").error);
    // The client ends once the server closes the connection, and its output file is complete only
    // then.
    client.wait();
    EXPECT_EQ(readFile(out), "pong\n");
}

TEST_F(TlsTest, ServerAgainstCurl) {
    TlsServer server;
    const fs::path out = dir / "curl-out.txt";
    Process curl({"curl", "-s", "--max-time", std::to_string(static_cast<int>(kRunawaySeconds)), "--cacert",
                  (dir / "ca.pem").string(), "https://localhost:" + std::to_string(server.port) + "/hello"},
                 "/dev/null", out.string());
    auto sock = server.nextClient();
    ASSERT_TRUE(sock);
    sock->startTLS(serverSettings());
    sock->readDataToDataWithTimeoutMaxLengthTag(bytes("\r\n\r\n"), 10, 8190, 1);
    Event request = server.delegate->waitFor("read");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(text(request.data).rfind("GET /hello HTTP/1.1\r\n", 0), 0u) << text(request.data);
    // Content-Length 6 counts the five letters of "world" and the newline.
    sock->writeDataWithTimeoutTag(bytes("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nworld\n"),
                                  10, 2);
    sock->disconnectAfterWriting();
    EXPECT_EQ(curl.wait(), 0);
    EXPECT_EQ(readFile(out), "world\n");
}

TEST_F(TlsTest, ClearTextBeforeStartTlsStaysInOrder) {
    TlsServer server;
    auto client = connectTo(server.port);
    auto peer = server.nextClient();
    ASSERT_TRUE(peer);
    // A clear-text exchange, then both switch; everything queued keeps its order. The client
    // waits for the server's go-ahead, as such protocols do.
    client->writeDataWithTimeoutTag(bytes("STARTTLS\n"), 5, 1);
    // These calls return at once and build the client's queue: clear write, clear read, switch,
    // then an encrypted write and read.
    client->readDataToDataWithTimeoutTag(QueueSocket::LFData(), 5, 2);
    client->startTLS(clientSettings("localhost"));
    client->writeDataWithTimeoutTag(bytes("secret\n"), 5, 3);
    client->readDataToDataWithTimeoutTag(QueueSocket::LFData(), 5, 4);

    // The server answers only once it has read the request: reads and writes are queued
    // apart, so a go-ahead queued at once could reach the client first, and the client's
    // handshake would then arrive while the request is still being read (bytes read ahead
    // of a switch end the connection, as they must).
    peer->readDataToDataWithTimeoutTag(QueueSocket::LFData(), 5, 10);
    EXPECT_EQ(text(server.delegate->waitFor("read", 1).data), "STARTTLS\n");
    peer->writeDataWithTimeoutTag(bytes("GO\n"), 5, 11);
    // Queued behind "GO", which must leave in clear text because the client reads it before its
    // own switch.
    peer->startTLS(serverSettings());
    peer->readDataToDataWithTimeoutTag(QueueSocket::LFData(), 5, 12);
    EXPECT_EQ(text(delegate->waitFor("read", 1).data), "GO\n");
    Event secret = server.delegate->waitFor("read", 2);
    EXPECT_EQ(server.delegate->count("disconnect"), 0u);
    EXPECT_EQ(text(secret.data), "secret\n");
    EXPECT_EQ(secret.tag, 12);
    EXPECT_TRUE(peer->isSecure());
    peer->writeDataWithTimeoutTag(bytes("reply\n"), 5, 13);
    Event reply = delegate->waitFor("read", 2);
    EXPECT_EQ(text(reply.data), "reply\n");
    EXPECT_EQ(reply.tag, 4);
    EXPECT_TRUE(client->isSecure());
    // Counts the client's event alone, since the server reports to its own delegate.
    EXPECT_EQ(delegate->count("secure"), 1u);
    client->disconnect();
}

TEST_F(TlsTest, HandshakeBehindALengthReadReachesTheSecureSession) {
    TlsServer server;
    auto client = connectTo(server.port);
    auto peer = server.nextClient();
    ASSERT_TRUE(peer);
    // The client switches without waiting for a go-ahead: its hello follows the request in
    // the same receive queue. The server's length read takes what follows its eight bytes
    // along (to learn the queue is empty without asking for a count): those bytes are the
    // hello, and the secure session must get them.
    client->writeDataWithTimeoutTag(bytes("STARTTLS"), 5, 1);
    client->startTLS(clientSettings("localhost"));
    client->writeDataWithTimeoutTag(bytes("secret\n"), 5, 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kRunawaySeconds);
    // The wait ends when FIONREAD reports more than the eight bytes of "STARTTLS", so at least one
    // byte of the hello has arrived. Queueing the length read earlier could let it finish before
    // the hello came, and the case would go untested.
    int queued = 0;
    while (queued <= 8 && std::chrono::steady_clock::now() < deadline) {
        // The block fills a local variable by reference and the loop tests it right afterwards, so
        // this relies on performBlock returning after the block has run.
        peer->performBlock([&] { ::ioctl(peer->socketFD(), FIONREAD, &queued); });
        if (queued <= 8) ::usleep(1000);
    }
    ASSERT_GT(queued, 8) << "the client's hello did not come";
    peer->readDataToLengthWithTimeoutTag(8, 5, 10);
    EXPECT_EQ(text(server.delegate->waitFor("read", 1).data), "STARTTLS");
    peer->startTLS(serverSettings());
    peer->readDataToDataWithTimeoutTag(QueueSocket::LFData(), 5, 11);
    Event secret = server.delegate->waitFor("read", 2);
    EXPECT_EQ(server.delegate->count("disconnect"), 0u);
    EXPECT_EQ(text(secret.data), "secret\n");
    EXPECT_TRUE(peer->isSecure());
    client->disconnect();
}

TEST_F(TlsTest, ReadAheadAtTheSwitchClosesTheSocket) {
    RawListener listener;
    auto sock = connectTo(listener.port());
    const int peer = listener.accept();
    sock->readDataToDataWithTimeoutTag(QueueSocket::LFData(), 5, 1);
    // Sent in one call so that the read that looks for the newline can pick up "EXTRA" too. The
    // delegate gets "line\n", and the five bytes left over are what makes the later switch fail.
    sendAll(peer, "line\nEXTRA");
    EXPECT_EQ(text(delegate->waitFor("read").data), "line\n");
    sock->startTLS(clientSettings());
    Event e = delegate->waitFor("disconnect");
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->code, QueueSocketOtherError);
    EXPECT_EQ(e.error->localizedDescription(), "Invalid TLS transition. Handshake has already been read from socket.");
    ::close(peer);
}

TEST_F(TlsTest, PeerCloseDuringHandshake) {
    RawListener listener;
    auto sock = connectTo(listener.port());
    const int peer = listener.accept();
    delegate->waitFor("connect");
    sock->startTLS(clientSettings());
    sock->readDataWithTimeoutTag(-1, 1);
    // Take the client's hello, then hang up.
    char buf[512];
    pollfd p{peer, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    // Any part of the hello will do, since it proves that the handshake had begun before the
    // close.
    EXPECT_GT(::recv(peer, buf, sizeof buf, 0), 0);
    ::close(peer);
    Event e = delegate->waitFor("disconnect");
    EXPECT_TRUE(e.error) << "a handshake cut short is a failure, not a requested close";
    EXPECT_EQ(delegate->count("secure"), 0u);
    EXPECT_FALSE(sock->isSecure());
}

TEST_F(TlsTest, StartTlsBeforeConnectingIsIgnored) {
    auto sock = QueueSocket::create(delegate, delegateQueue);
    sock->startTLS(Value());
    RawListener listener;
    ASSERT_TRUE(sock->connectToHostOnPort("127.0.0.1", listener.port()));
    const int peer = listener.accept();
    sock->writeDataWithTimeoutTag(bytes("plain"), 5, 1);
    // If the early startTLS had been kept, the first five bytes here would belong to a TLS
    // handshake record instead of the text.
    EXPECT_EQ(recvExactly(peer, 5), "plain") << "no TLS start was queued";
    sock->disconnect();
    ::close(peer);
}

}  // namespace
}  // namespace zr::testing
