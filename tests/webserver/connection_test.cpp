// The connection over a real socket: header limits, bodies and chunked framing, methods and
// versions, confinement to the document root, query parameters.
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

#include "webserver_test_util.h"

namespace zr {
namespace {

using test::RawClient;
using test::statusOf;
using test::headerOf;
using test::bodyOf;

// What the body hooks saw, for the connection subclass below.
struct BodyRecord {
    // The hooks run on the server's queue while the tests read from their own thread, so each
    // access to the fields below takes this lock.
    std::mutex mutex;
    // One entry for each announced body, in order; a chunked body is entered as UINT64_MAX.
    std::vector<std::uint64_t> prepared;
    std::string body;
    int finished = 0;
};
// Global because the server creates the connections itself and a test has no access to the object
// that ran the hooks. It outlives each test, so the fixture clears it first, and a loop that
// compares bodies clears it for each case.
BodyRecord gRecord;

// Accepts POST anywhere and answers with the number of body bytes it received.
class RecordingConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;
    // Methods other than POST keep the base class's rule, which is what lets the tests below see
    // 405 for PUT and DELETE.
    bool supportsMethodAtPath(const std::string& method, const std::string& path) override {
        return method == "POST" || HTTPConnection::supportsMethodAtPath(method, path);
    }
    void prepareForBodyWithSize(std::uint64_t size) override {
        std::lock_guard lock(gRecord.mutex);
        gRecord.prepared.push_back(size);
    }
    // Appends, since one body can arrive in several calls.
    void processBodyData(const Data& data) override {
        std::lock_guard lock(gRecord.mutex);
        gRecord.body.append(data.begin(), data.end());
    }
    void finishBody() override {
        std::lock_guard lock(gRecord.mutex);
        ++gRecord.finished;
    }
    // The count is sent as decimal text, so a body of 4 bytes is answered with "4". It covers
    // everything recorded since the last clearing, not just this request: two POSTs without a
    // clearing in between would add up.
    std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method, const std::string& path) override {
        if (method == "POST") {
            std::lock_guard lock(gRecord.mutex);
            const std::string n = std::to_string(gRecord.body.size());
            return std::make_shared<HTTPDataResponse>(Data(n.begin(), n.end()));
        }
        return HTTPConnection::httpResponseForMethodURI(method, path);
    }
};

class ConnectionTest : public ::testing::Test {
protected:
    // No deadline of the server passes by itself: a close a test waits for (bounded only against
    // a runaway) is the one its request causes, never an idle deadline passing meanwhile.
    platform::ScopedVirtualClock clock_;
    void SetUp() override {
        {
            std::lock_guard lock(gRecord.mutex);
            gRecord.prepared.clear();
            gRecord.body.clear();
            gRecord.finished = 0;
        }
        dir_.write("www/hello.txt", "hello");
        dir_.write("www/docs/index.htm", "<p>index.htm</p>");
        dir_.write("www/empty/placeholder.bin", "x");
        dir_.write("www/a b.txt", "blank");
        // This file and the next lie beside the root "www", not in it. The name "www2" begins with
        // the root's own name, so a check that merely compares the start of the path text would
        // let it through.
        dir_.write("secret.txt", "SECRET");
        dir_.write("www2/leak.txt", "LEAK");
        server_ = HTTPServer::create(platform::ServicePublisher::inProcess());
        server_->setDocumentRoot((dir_.path() / "www").string());
        // A test may set another class later, as some below do before they open their first
        // client.
        server_->setConnectionClass<RecordingConnection>();
        ASSERT_TRUE(server_->start());
        port_ = server_->listeningPort();
        ASSERT_NE(port_, 0);
    }
    void TearDown() override { server_->stop(); }

    // Uses a new connection for each request, so a close caused by one request cannot disturb the
    // next.
    std::string roundTrip(const std::string& request) {
        RawClient c(port_);
        c.send(request);
        return c.readReply();
    }

    test::TempDir dir_;
    std::shared_ptr<HTTPServer> server_;
    std::uint16_t port_ = 0;
};

TEST_F(ConnectionTest, ServesFileWithDateAndAcceptRanges) {
    const auto reply = roundTrip("GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(statusOf(reply), 200);
    EXPECT_EQ(headerOf(reply, "Content-Length"), "5");
    EXPECT_EQ(headerOf(reply, "Accept-Ranges"), "bytes");
    const auto date = headerOf(reply, "Date");
    ASSERT_TRUE(date);
    // 25 characters of date and time plus the four of " GMT", which is why the next check cuts at
    // 25.
    EXPECT_EQ(date->size(), 29u) << *date;  // "Sat, 05 Dec 2026 18:53:12 GMT"
    EXPECT_EQ(date->substr(25), " GMT");
    EXPECT_EQ(bodyOf(reply), "hello");
}

TEST_F(ConnectionTest, HeaderLineLimits) {
    // The request line counts as well: 99 header lines make the permitted 100 lines, and 100 make
    // 101, one too many.
    auto request = [](int headerLines) {
        std::string r = "GET /hello.txt HTTP/1.1\r\n";
        for (int i = 0; i < headerLines; ++i) r += "X-" + std::to_string(i) + ": v\r\n";
        return r + "\r\n";
    };
    {
        RawClient c(port_);  // 100 lines before the empty one, the request line included
        c.send(request(99));
        EXPECT_EQ(statusOf(c.readReply()), 200);
    }
    {
        RawClient c(port_);
        c.send(request(100));
        // No error reply is sent here: the connection just ends, so nothing at all has been read
        // when the close arrives.
        EXPECT_EQ(c.readUntilClosed(), "");
        EXPECT_TRUE(c.closedWithin(0));
    }
    {
        RawClient c(port_);
        // 5 + 8191 = 8196 bytes without a line end. The server must give up on the unfinished line
        // instead of collecting it without limit.
        c.send("GET /" + std::string(8191, 'a'));
        EXPECT_EQ(c.readUntilClosed(), "");
        EXPECT_TRUE(c.closedWithin(0));
    }
}

TEST_F(ConnectionTest, BodiesAndChunkedFraming) {
    const struct {
        const char* name;
        std::string request;
        int status;
        // Whether the connection must end after the reply. It does after each 400, since the start
        // of the next request can no longer be found reliably.
        bool closes;
        std::string received;  // body bytes the hooks saw
    } cases[] = {
        {"declared length", "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", 200, false, "abcde"},
        {"chunked, any case, extension", "POST /x HTTP/1.1\r\nTransfer-Encoding: ChUnKeD\r\n\r\n"
         "1a;x=y\r\nabcdefghijklmnopqrstuvwxyz\r\n3\r\n123\r\n0\r\nFoot: er\r\n\r\n", 200, false,
         "abcdefghijklmnopqrstuvwxyz123"},
        {"no length", "POST /x HTTP/1.1\r\n\r\n", 400, true, ""},
        {"negative length is not chunked", "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, true, ""},
        {"length with trailing text", "POST /x HTTP/1.1\r\nContent-Length: 5x\r\n\r\nabcde", 400, true, ""},
        {"GET with zero length", "GET /hello.txt HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 200, false, ""},
        {"GET with a body", "GET /hello.txt HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", 400, true, ""},
        {"size line without hex", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400, true, ""},
        {"missing chunk CR LF", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY", 400, true, "ab"},
        {"oversized chunk size", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffffffffffff\r\n", 400,
         true, ""},
    };
    // In the chunked case 1a is hexadecimal for 26, so the letters and then 3 digits arrive; the
    // ";x=y" extension and the "Foot" trailer must not show up in the body. Where the CR LF after
    // a chunk is missing, "ab" has already reached the hooks by the time the error is noticed.
    for (const auto& c : cases) {
        {
            // The inner block frees the lock before the request is sent. Held any longer, it would
            // block the hooks and the reply would never come.
            std::lock_guard lock(gRecord.mutex);
            gRecord.body.clear();
            gRecord.prepared.clear();
        }
        RawClient client(port_);
        client.send(c.request);
        const auto reply = client.readReply();
        EXPECT_EQ(statusOf(reply), c.status) << c.name << "\n" << reply;
        if (c.status == 400) {
            EXPECT_EQ(headerOf(reply, "Connection"), "close") << c.name;
        }
        // An expected close is waited for; staying open can only be observed for a while, here 0.2
        // seconds.
        EXPECT_EQ(c.closes ? client.closes() : client.closedWithin(0.2), c.closes) << c.name;
        std::lock_guard lock(gRecord.mutex);
        EXPECT_EQ(gRecord.body, c.received) << c.name;
    }
}

TEST_F(ConnectionTest, ChunkedBodyAnnouncedAsUnknownLength) {
    RawClient c(port_);
    c.send("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n");
    const auto reply = c.readReply();
    // The reply body is the count of bytes received, not the bytes themselves.
    EXPECT_EQ(bodyOf(reply), "4");
    std::lock_guard lock(gRecord.mutex);
    // Exactly one announcement, with the largest value in place of a length that is not known
    // beforehand. The zero chunk then ends the body, and finishBody() has run once.
    EXPECT_EQ(gRecord.prepared, std::vector<std::uint64_t>{UINT64_MAX});
    EXPECT_EQ(gRecord.finished, 1);
}

TEST_F(ConnectionTest, MethodsVersionsAndKeepAlive) {
    {
        RawClient c(port_);  // refused before any body byte is read
        c.send("DELETE /hello.txt HTTP/1.1\r\n\r\n");
        const auto reply = c.readReply();
        EXPECT_EQ(statusOf(reply), 405);
        EXPECT_EQ(headerOf(reply, "Connection"), "close");
        EXPECT_TRUE(c.closes());
    }
    {
        RawClient c(port_);
        c.send("PUT /hello.txt HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
        EXPECT_EQ(statusOf(c.readReply()), 405);
        EXPECT_TRUE(c.closes());
        std::lock_guard lock(gRecord.mutex);
        // No body hook ran: the method is refused before the three bytes sent along with it are
        // announced. The DELETE above carried no body, so the record is still as SetUp left it.
        EXPECT_TRUE(gRecord.prepared.empty());
    }
    {
        RawClient c(port_);  // 505 keeps the connection
        c.send("GET /hello.txt HTTP/2.0\r\n\r\n");
        EXPECT_EQ(statusOf(c.readReply()), 505);
        // A second request on the same socket shows that the connection is still usable, not
        // merely open.
        c.send("GET /hello.txt HTTP/1.1\r\n\r\n");
        EXPECT_EQ(bodyOf(c.readReply()), "hello");
    }
    {
        RawClient c(port_);
        // HTTP/1.0 closes after the reply unless the client asks for keep-alive, as the next block
        // does; for HTTP/1.1 it is the other way round.
        c.send("GET /hello.txt HTTP/1.0\r\n\r\n");
        EXPECT_EQ(statusOf(c.readReply()), 200);
        EXPECT_TRUE(c.closes());
    }
    {
        RawClient c(port_);
        c.send("GET /hello.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        EXPECT_EQ(statusOf(c.readReply()), 200);
        EXPECT_FALSE(c.closedWithin(0.2));
    }
    {
        RawClient c(port_);  // pipelined, then closed on request
        // Both requests go out in one piece, so the server must keep what follows the first head
        // and answer in order. The close applies only after the second reply, and its value is
        // matched in any case.
        c.send("GET /hello.txt HTTP/1.1\r\n\r\nGET /hello.txt HTTP/1.1\r\nConnection: CLOSE\r\n\r\n");
        EXPECT_EQ(bodyOf(c.readReply()), "hello");
        EXPECT_EQ(bodyOf(c.readReply()), "hello");
        EXPECT_TRUE(c.closes());
    }
    {
        RawClient c(port_);
        // Without a version the request line is malformed, which gives 400 and not the 505 of an
        // unknown version.
        c.send("GET /hello.txt\r\n\r\n");
        EXPECT_EQ(statusOf(c.readReply()), 400);
        EXPECT_TRUE(c.closes());
    }
}

// Paths that leave the root get the same 404 and empty body as missing files, so the reply does
// not reveal that something exists there. Escapes are decoded before the check, or "%2e%2e" would
// slip past it. A ".." as such is allowed: "/docs/../hello.txt" ends inside the root and is
// served.
TEST_F(ConnectionTest, ConfinementToTheDocumentRoot) {
    const struct {
        const char* target;
        int status;
        const char* body;
    } cases[] = {
        {"/../secret.txt", 404, ""},
        {"/a/../../secret.txt", 404, ""},
        {"/%2e%2e/secret.txt", 404, ""},
        {"/%2E%2E%2Fsecret.txt", 404, ""},
        {"/..%2f..%2fsecret.txt", 404, ""},
        {"/../www2/leak.txt", 404, ""},
        {"//etc/passwd", 404, ""},
        {"/hello.txt%00.png", 404, ""},
        {"/%zz", 404, ""},
        {"/docs/../hello.txt", 200, "hello"},
        {"/a%20b.txt", 200, "blank"},
        {"/hello.txt?q=1", 200, "hello"},
        {"/docs/", 200, "<p>index.htm</p>"},
        {"/docs", 200, "<p>index.htm</p>"},
        {"/empty/", 404, ""},
        {"/", 404, ""},
        {"/hello-link", 200, "hello"},  // a link to a file inside the root
        {"/empty-link", 404, ""},       // a link to a folder without an index
    };
    // A relative link target is resolved from the folder that holds the link, so this one means
    // www/hello.txt.
    std::filesystem::create_symlink("hello.txt", dir_.path() / "www/hello-link");
    std::filesystem::create_directory_symlink("empty", dir_.path() / "www/empty-link");
    for (const auto& c : cases) {
        const auto reply = roundTrip(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(statusOf(reply), c.status) << c.target;
        EXPECT_EQ(bodyOf(reply), c.body) << c.target;
    }
}

// Takes bodies of at most 10 bytes.
class SmallBodyConnection : public RecordingConnection {
public:
    using RecordingConnection::RecordingConnection;
    // The bound is inclusive: 10 bytes are taken, 11 give 413.
    std::uint64_t maximumRequestBodyLength() override { return 10; }
};

TEST_F(ConnectionTest, RequestBodiesAreBounded) {
    // The server is already running; the class applies to the clients opened below.
    server_->setConnectionClass<SmallBodyConnection>();
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"declared at the bound", "POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789", 200},
        {"declared over the bound", "POST /x HTTP/1.1\r\nContent-Length: 11\r\n\r\n01234567890", 413},
        {"chunked over the bound", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n"
                                   "6\r\n012345\r\n0\r\n\r\n", 413},
    };
    // In the chunked case each chunk of 6 fits by itself, but 6 + 6 = 12 exceeds 10, so the bound
    // has to be applied to the running total.
    for (const auto& c : cases) {
        RawClient client(port_);
        client.send(c.request);
        EXPECT_EQ(statusOf(client.readReply()), c.status) << c.name;
        // A refused body ends the connection, while the accepted one must leave it open.
        EXPECT_EQ(c.status == 413 ? client.closes() : client.closedWithin(0.1), c.status == 413) << c.name;
    }
}

// Below "/locked" every request needs credentials (and none are known).
class LockedConnection : public RecordingConnection {
public:
    using RecordingConnection::RecordingConnection;
    bool isPasswordProtected(const std::string& path) override { return path.rfind("/locked", 0) == 0; }
};

// "Expect: 100-continue": a body that will be taken is asked for with "100 Continue" (chunked
// too); a request refused whatever its body is answered at once and its connection ends; a
// request without a body needs no go-ahead.
TEST_F(ConnectionTest, ExpectContinue) {
    server_->setConnectionClass<LockedConnection>();
    {
        SCOPED_TRACE("chunked");
        RawClient c(port_);
        c.send("POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nExpect: 100-Continue\r\n\r\n");
        // The chunks are sent only after this interim reply has been read; the final reply then
        // follows on the same connection. The header value is written with a capital C to show
        // that case does not matter.
        EXPECT_EQ(statusOf(c.readReply(true, 60)), 100);
        c.send("3\r\nabc\r\n0\r\n\r\n");
        const auto reply = c.readReply(false, 60);
        EXPECT_EQ(statusOf(reply), 200);
        EXPECT_EQ(bodyOf(reply), "3");
    }
    {
        SCOPED_TRACE("credentials missing");
        RawClient c(port_);
        // Announces 100 bytes but sends none, so a server that waited for the body before checking
        // credentials would not answer. The connection has to end, because whatever came next
        // could be either that body or a new request.
        c.send("POST /locked/x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\nExpect: 100-continue\r\n\r\n");
        const auto reply = c.readReply(false, 60);
        EXPECT_EQ(statusOf(reply), 401);
        EXPECT_TRUE(headerOf(reply, "WWW-Authenticate"));
        EXPECT_EQ(headerOf(reply, "Connection"), "close");
        EXPECT_TRUE(c.closedWithin(60));
    }
    {
        SCOPED_TRACE("no body");
        RawClient c(port_);
        c.send("GET /hello.txt HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n\r\n");
        // The first reply must already be the final one: a stray 100 would be read here and fail
        // the check.
        const auto reply = c.readReply(false, 60);
        EXPECT_EQ(statusOf(reply), 200);
        EXPECT_EQ(bodyOf(reply), "hello");
    }
    std::lock_guard lock(gRecord.mutex);
    EXPECT_EQ(gRecord.body, "abc") << "only the body that was taken reached the hooks";
}

// A request head must be complete within kHeaderTimeout of the start of waiting for it: a
// peer that trickles header lines, or idles on a kept-alive connection, is closed however
// often it sends a line.
TEST(HTTPConnectionHeadTest, HeadMustArriveWithinItsDeadline) {
    // Declared before the server, so it is destroyed after it and the server never runs on another
    // clock during the test.
    platform::ScopedVirtualClock clock;
    test::TempDir dir;
    dir.write("www/hello.txt", "hello");
    auto server = HTTPServer::create(platform::ServicePublisher::inProcess());
    server->setDocumentRoot((dir.path() / "www").string());
    ASSERT_TRUE(server->start());
    const auto queue = server->config()->queue();  // connections and their sockets run there
    // Each sync returns once the work queued before it has run. Several rounds also cover work
    // that queues further work in turn.
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) queue->sync([] {});
    };
    // Moving the clock before the server has set its timer would start the deadline from the later
    // time and the close would not come. A finite next deadline shows that the timer is set.
    auto waitForHeadTimer = [&] {
        ASSERT_TRUE(test::eventually([&] { return clock->nextDeadline() != platform::kForever; }));
    };
    const std::string request = "GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n";
    {
        RawClient c(server->listeningPort());
        c.send("GET /hello.txt HTTP/1.1\r\n");
        waitForHeadTimer();
        // 20 + 10.5 = 30.5 seconds since the wait began, just past the limit of 30. If the line
        // sent in between restarted the deadline, it would run until 50 and the connection would
        // still be open.
        clock->advance(20);
        c.send("Host: x\r\n");
        settle();
        clock->advance(10.5);
        EXPECT_TRUE(c.closes()) << "a head trickled over 30 s is still awaited";
    }
    {
        RawClient c(server->listeningPort());
        c.send(request);
        EXPECT_EQ(statusOf(c.readReply()), 200);
        // The reply can reach the client before the server has begun to wait for the next head, so
        // the queue is drained before the clock moves.
        settle();
        clock->advance(29);
        c.send(request);
        EXPECT_EQ(statusOf(c.readReply()), 200) << "closed before its idle deadline";
        settle();
        // Counted from the second reply: the request after 29 seconds ended the first wait and a
        // full new one began, so the connection lives 59.5 seconds in total.
        clock->advance(30.5);
        EXPECT_TRUE(c.closes()) << "an idle kept-alive connection stays open";
    }
    server->stop();
}

// The hooks the tables below exercise, reachable from a test.
class HookConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;
    using HTTPConnection::dateAsString;
    using HTTPConnection::filePathForURI;
    using HTTPConnection::filePathForURIAllowDirectory;
    using HTTPConnection::parseParams;
};

TEST(HTTPConnectionDateTest, EachSecondFormatsAsItself) {
    // Formatting a date needs neither a socket nor a configuration, so both are null.
    HookConnection connection(nullptr, nullptr);
    const double y2k = 946684800;  // 2000-01-01 00:00:00 UTC
    const struct {
        double seconds;
        const char* text;
    } rows[] = {
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
        {y2k, "Sat, 01 Jan 2000 00:00:00 GMT"},
        {y2k + 0.9, "Sat, 01 Jan 2000 00:00:00 GMT"},
        {y2k + 1, "Sat, 01 Jan 2000 00:00:01 GMT"},
        {y2k - 1, "Fri, 31 Dec 1999 23:59:59 GMT"},
        {y2k + 1, "Sat, 01 Jan 2000 00:00:01 GMT"},
    };
    // One connection formats all the rows in order, so text kept from an earlier call would show
    // up as a wrong row: the times step forward by one second, back past the new year and forward
    // again. Fractions are cut off, so y2k + 0.9 still shows second 00.
    for (const auto& row : rows) EXPECT_EQ(connection.dateAsString(platform::Date::fromUnix(row.seconds)), row.text) << row.seconds;
}

TEST(HTTPConnectionParamsTest, QueryTable) {
    HookConnection connection(nullptr, nullptr);
    // The later "a" wins. "b" has no equals sign and "=3" no name, so both are dropped. "%zz" is
    // not a valid escape, so "c" stays, but without a value. A plus sign is kept as it is and not
    // turned into a blank.
    const auto params = connection.parseParams("a=1&b&=3&c=%zz&d=x%20y&e=p+q&a=2");
    const HTTPConnection::Params expected{{"a", "2"}, {"c", std::nullopt}, {"d", "x y"}, {"e", "p+q"}};
    EXPECT_EQ(params, expected);
}

TEST(HTTPConnectionPathTest, RootOfFileSystemIsRefused) {
    // With "/" as the root each absolute path would count as inside it, so such a root must give
    // no path at all, even for a file that exists.
    HookConnection connection(nullptr, std::make_shared<HTTPConfig>(std::weak_ptr<HTTPServer>(), std::string("/")));
    EXPECT_EQ(connection.filePathForURIAllowDirectory("/etc/passwd", false), std::nullopt);
    // With no document root configured there is nothing to resolve against, and the result is
    // again empty.
    HookConnection none(nullptr, std::make_shared<HTTPConfig>(std::weak_ptr<HTTPServer>(), std::nullopt));
    EXPECT_EQ(none.filePathForURI("/x"), std::nullopt);
}

}  // namespace
}  // namespace zr
