// Web sockets of the 75 and 76 handshake drafts, handed over by a connection that serves an
// echo web socket at "/service", driven by a scripted Python client on loopback: exact
// handshake bytes (the 76 MD5 answer of a worked key pair), echo, the close byte, the frame
// cap, text that is not UTF-8, a path without a web socket and the server's stop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "webserver/WebSocket.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

class EchoWebSocket : public WebSocket {
public:
    using WebSocket::WebSocket;

protected:
    void didReceiveMessage(const std::string& msg) override {
        sendMessage(msg);
        WebSocket::didReceiveMessage(msg);
    }
};

// What the delegate of the web sockets heard, in order (they run on their own queues).
class Recorder : public WebSocketDelegate {
public:
    void webSocketDidOpen(WebSocket&) override { add("open"); }
    void webSocketDidReceiveMessage(WebSocket&, const std::string& msg) override { add("message " + msg); }
    void webSocketDidClose(WebSocket&) override { add("close"); }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    void add(std::string e) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
    }
    std::mutex mutex_;
    std::vector<std::string> events_;
};

class WebSocketConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;
    /// The recorder of the web sockets opened from now on. Each test starts its own, so that an
    /// earlier test's web socket still closing (on its own queue) reports to that test's
    /// recorder, never to this one's.
    static std::shared_ptr<Recorder> startRecording() {
        std::lock_guard lock(recorderMutex_);
        recorder_ = std::make_shared<Recorder>();
        return recorder_;
    }
    std::shared_ptr<WebSocket> webSocketForURI(const std::string& path) override {
        if (path.substr(0, path.find('?')) != "/service") return nullptr;
        auto webSocket = WebSocket::create<EchoWebSocket>(*request(), socket());
        std::lock_guard lock(recorderMutex_);
        webSocket->setDelegate(recorder_);
        return webSocket;
    }

private:
    static inline std::mutex recorderMutex_;
    static inline std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// The client's SEND pieces: a text frame, and one of `count` repeated bytes.
std::string frame(std::string_view text) { return "+00" + hex(text) + "ff"; }
std::string repeated(char byte, std::size_t count) {
    return "+" + hex(std::string(1, byte)) + "*" + std::to_string(count);
}

// The client's report: "name=value" lines up to "done"; values of repeated names in order.
using Report = std::multimap<std::string, std::string>;

class DraftClient {
public:
    DraftClient(std::uint16_t port, const std::string& version, const std::string& path, const std::string& sendHex,
                int frames, const std::string& mode = "") {
        const std::string cmd = "/usr/bin/python3 '" + std::string(ZR_SOURCE_DIR) +
                                "/tests/peers/websocket_draft_client.py' " + std::to_string(port) + " " + version +
                                " '" + path + "' '" + sendHex + "' " + std::to_string(frames) + " " + mode;
        pipe_.reset(::popen(cmd.c_str(), "r"));
    }
    Report next() {
        Report report;
        std::string text;
        for (int c; pipe_ && (c = std::fgetc(pipe_.get())) != EOF;) {
            if (c != '\n') {
                text += static_cast<char>(c);
                continue;
            }
            if (text == "done") break;
            const auto eq = text.find('=');
            if (eq != std::string::npos) report.emplace(text.substr(0, eq), text.substr(eq + 1));
            text.clear();
        }
        return report;
    }
    static std::string one(const Report& r, const std::string& name) {
        const auto it = r.find(name);
        return it == r.end() ? "<none>" : it->second;
    }
    /// The values of `name`; a long one shortened to its length and first bytes, so that a
    /// failure stays readable.
    static std::vector<std::string> all(const Report& r, const std::string& name) {
        std::vector<std::string> out;
        for (auto [a, b] = r.equal_range(name); a != b; ++a) out.push_back(shortened(unhex(a->second)));
        return out;
    }
    static std::string shortened(const std::string& s) {
        return s.size() <= 64 ? s : std::to_string(s.size()) + " bytes: " + s.substr(0, 16) + "...";
    }

private:
    struct Closer {
        void operator()(FILE* f) const { ::pclose(f); }
    };
    std::unique_ptr<FILE, Closer> pipe_;
};

// The same over TLS, with the certificate and key (PEM) a test made.
class SecureWebSocketConnection : public WebSocketConnection {
public:
    using WebSocketConnection::WebSocketConnection;
    static inline std::string pem;
    bool isSecureServer() override { return true; }
    platform::Value sslIdentityAndCertificates() override {
        return platform::Value::array({platform::Value(Data(pem.begin(), pem.end()))});
    }
};

class WebSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder_ = WebSocketConnection::startRecording();
        server_ = HTTPServer::create(platform::ServicePublisher::inProcess());
        server_->setDocumentRoot(dir_.path().string());
        server_->setConnectionClass<WebSocketConnection>();
        ASSERT_TRUE(server_->start());
        port_ = server_->listeningPort();
    }
    void TearDown() override { server_->stop(); }
    /// Whether the server's web sockets all end, which they must (bounded only against a runaway).
    bool webSocketsDrain() {
        return test::eventually([&] { return server_->numberOfWebSocketConnections() == 0; });
    }

    test::TempDir dir_;
    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<HTTPServer> server_;
    std::uint16_t port_ = 0;
};

TEST(WebSocketKey, ValueOfKey) {
    using Bytes = std::array<std::uint8_t, 4>;
    const struct {
        const char* key;
        Bytes value;
    } cases[] = {
        {"1 2 4", Bytes{{0x00, 0x00, 0x00, 0x3E}}},      // 124 / 2
        {"x1y 2 z3 ", Bytes{{0x00, 0x00, 0x00, 0x29}}},  // 123 / 3, other characters ignored
        {" ", Bytes{{0, 0, 0, 0}}},                      // no digits: 0
        {"4294967295 ", Bytes{{0xFF, 0xFF, 0xFF, 0xFF}}},
        {"123", Bytes{{0, 0, 0, 0}}},                 // no space: 0, no division by zero
        {"1 2 3", Bytes{{0x00, 0x00, 0x00, 0x3D}}},   // 123 / 2 = 61, the quotient
        {"4294967297 ", Bytes{{0x00, 0x00, 0x00, 0x01}}},  // low 32 bits
        {"99999999999999999999 ", Bytes{{0xFF, 0xFF, 0xFF, 0xFF}}},  // saturates at 2^63-1
    };
    for (const auto& c : cases) EXPECT_EQ(WebSocket::processKey(c.key), c.value) << '"' << c.key << '"';
}

TEST(WebSocketKey, RecognisesUpgradeRequests) {
    const struct {
        const char* head;
        bool upgrade;
        bool version76;
    } cases[] = {
        {"Upgrade: websocket\r\nConnection: UPGRADE\r\n", true, false},
        {"Upgrade: WebSocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key1: 1 \r\nSec-WebSocket-Key2: 2 \r\n", true, true},
        {"Upgrade: WebSocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key1: 1 \r\n", true, false},
        {"Upgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n", false, false},
        {"Connection: Upgrade\r\n", false, false},
    };
    for (const auto& c : cases) {
        auto m = HTTPMessage::initEmptyRequest();
        ASSERT_TRUE(m.appendData("GET / HTTP/1.1\r\n" + std::string(c.head) + "\r\n"));
        EXPECT_EQ(WebSocket::isWebSocketRequest(m), c.upgrade) << c.head;
        EXPECT_EQ(WebSocket::isVersion76Request(m), c.version76) << c.head;
    }
}

TEST_F(WebSocketTest, HandshakeBytes) {
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    const std::string reply75 =
        "HTTP/1.1 101 Web Socket Protocol Handshake\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n"
        "WebSocket-Origin: http://example.com\r\nWebSocket-Location: ws://" + host + "/service?a=b\r\n\r\n";
    const std::string reply76 =
        "HTTP/1.1 101 Web Socket Protocol Handshake\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Origin: http://example.com\r\nSec-WebSocket-Location: ws://" + host + "/service\r\n\r\n"
        "8jKS'y:G*Co,Wxa-";
    const struct {
        const char* version;
        const char* path;
        std::string reply;
    } cases[] = {{"75", "/service?a=b", reply75}, {"76", "/service", reply76}};
    for (const auto& c : cases) {
        DraftClient client(port_, c.version, c.path, frame("") + "+ff", 1);
        const auto r = client.next();
        // A 76 handshake is answered only once its 8 body bytes are in.
        if (std::string(c.version) == "76") {
            EXPECT_EQ(DraftClient::one(r, "early"), "");
        }
        EXPECT_EQ(unhex(DraftClient::one(r, "reply")), c.reply) << c.version;
        EXPECT_EQ(DraftClient::all(r, "frame"), std::vector<std::string>{""}) << c.version;
        EXPECT_EQ(DraftClient::one(r, "closed"), "1") << c.version;
    }
    EXPECT_TRUE(webSocketsDrain());
}

TEST_F(WebSocketTest, LocationUnderTlsIsWss) {
    const auto dir = dir_.path().string();
    const std::string cmd = "cd '" + dir + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                            "-nodes -days 2 -subj /CN=localhost -keyout key.pem -out cert.pem 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream cert(dir + "/cert.pem"), key(dir + "/key.pem");
    SecureWebSocketConnection::pem = std::string(std::istreambuf_iterator<char>(cert), {}) +
                                     std::string(std::istreambuf_iterator<char>(key), {});
    server_->stop();
    server_->setConnectionClass<SecureWebSocketConnection>();
    ASSERT_TRUE(server_->start());
    port_ = server_->listeningPort();
    DraftClient client(port_, "75", "/service", frame("secret") + "+ff", 1, "tls");
    const auto r = client.next();
    EXPECT_EQ(test::headerOf(unhex(DraftClient::one(r, "reply")), "WebSocket-Location"),
              "wss://127.0.0.1:" + std::to_string(port_) + "/service");
    EXPECT_EQ(DraftClient::all(r, "frame"), std::vector<std::string>{"secret"});
}

TEST_F(WebSocketTest, FramesAndClosing) {
    const std::size_t cap = WebSocket::kMaxFrameLength;
    const std::string nonAscii = "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80";
    // The client sends nothing after the byte that ends the web socket: bytes left unread
    // when the server closes turn the close into a reset, which may discard echoes on their
    // way to the client.
    const struct {
        const char* name;
        std::string send;
        std::vector<std::string> echoed;
    } cases[] = {
        {"echo then close byte", frame("one") + frame(nonAscii) + frame("") + "+ff", {"one", nonAscii, ""}},
        {"frame at the cap", "+00" + repeated('x', cap) + "+ff+ff", {DraftClient::shortened(std::string(cap, 'x'))}},
        {"frame over the cap", "+00" + repeated('x', cap + 1) + "+ff", {}},
        {"unterminated frame", "+00" + repeated('x', 4 * cap), {}},
        {"text not UTF-8", frame("ok") + frame("\xc3\x28"), {"ok"}},
        {"0xFF inside a sequence", "+00c3ff", {}},
        {"high-bit frame type", frame("a") + "+80", {"a"}},
    };
    for (const auto& c : cases) {
        DraftClient client(port_, "75", "/service", c.send, static_cast<int>(c.echoed.size()));
        const auto r = client.next();
        ASSERT_EQ(test::statusOf(unhex(DraftClient::one(r, "reply"))), 101) << c.name;
        EXPECT_EQ(DraftClient::all(r, "frame"), c.echoed) << c.name;
        EXPECT_EQ(DraftClient::one(r, "closed"), "1") << c.name;
    }
    EXPECT_TRUE(webSocketsDrain());
}

TEST_F(WebSocketTest, PathWithoutWebSocketIsNotFound) {
    {
        // A path without a web socket.
        DraftClient client(port_, "75", "/other", "", 0, "open");
        EXPECT_EQ(test::statusOf(unhex(DraftClient::one(client.next(), "reply"))), 404);
    }
    EXPECT_TRUE(webSocketsDrain());
}

TEST_F(WebSocketTest, ServerStopClosesOpenWebSockets) {
    DraftClient client(port_, "75", "/service", frame("still here"), 1, "hold");
    const auto open = client.next();
    EXPECT_EQ(DraftClient::all(open, "frame"), std::vector<std::string>{"still here"});
    ASSERT_EQ(DraftClient::one(open, "closed"), "0");
    EXPECT_EQ(server_->numberOfWebSocketConnections(), 1u);
    server_->stop();
    EXPECT_EQ(DraftClient::one(client.next(), "closed"), "1");
    EXPECT_EQ(server_->numberOfWebSocketConnections(), 0u);
    // The delegate hears the close once, although both the stop and the socket's end close.
    EXPECT_TRUE(test::eventually([&] { return recorder_->events().size() >= 3; }));
    EXPECT_EQ(recorder_->events(), (std::vector<std::string>{"open", "message still here", "close"}));
}

}  // namespace
}  // namespace zr
