// Response objects and response sending: pacing under the queue ceiling, the range table,
// multipart ranges, HEAD, empty files, chunked framing, asynchronous and dynamic files.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "common/RunawayBound.h"
#include "webserver/OpenFileCache.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

using test::bodyOf;
using test::headerOf;
using test::RawClient;
using test::statusOf;

// Records every read the connection makes and the queued body bytes at that moment.
struct ReadLog {
    // Held wherever the two vectors are touched: in the logging override, in SetUp and in the
    // pacing test that compares them.
    std::mutex mutex;
    std::vector<std::size_t> pieces;
    // Runs parallel to `pieces`: entry i is the queue size seen during read i, so both must be
    // pushed under the same lock.
    std::vector<std::uint32_t> queuedAtRead;
};
// Global because the responses are created inside the server, out of the test's reach; SetUp
// empties it so that one test's reads do not show up in the next.
ReadLog gReads;

// Takes only the path and the length from `inner` and does its own reading through the base class,
// so offset and end state are kept here and `inner` may go away after construction.
class LoggingFileResponse : public HTTPFileResponse {
public:
    /// `queued` tells the bytes the connection has queued on its socket.
    LoggingFileResponse(std::shared_ptr<HTTPFileResponse> inner, std::function<std::uint32_t()> queued)
        : HTTPFileResponse(inner->filePath(), inner->contentLength(), {}), queued_(std::move(queued)) {}
    HTTPResponseData readDataOfLength(std::uint32_t length) override {
        // The read comes first and the queue is measured before the piece is handed back, so the
        // logged number cannot include the piece just read. A null piece is logged as 0 bytes.
        auto data = HTTPFileResponse::readDataOfLength(length);
        std::lock_guard lock(gReads.mutex);
        gReads.pieces.push_back(data ? data->size() : 0);
        gReads.queuedAtRead.push_back(queued_());
        return data;
    }

private:
    std::function<std::uint32_t()> queued_;
};

// A chunked response of fixed bytes, done after its only piece.
class ChunkedDataResponse : public HTTPDataResponse {
public:
    using HTTPDataResponse::HTTPDataResponse;
    // This answer alone switches the reply to chunked framing: Transfer-Encoding replaces
    // Content-Length, and a Range header no longer has an effect, as ChunkedBytesExact checks.
    bool isChunked() override { return true; }
};

// Picks the response class from the first path segment, so that one server and one document root
// can exercise every kind of response. Other paths get the ordinary handling of the base class.
class SendingConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;
    std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method,
                                                           const std::string& path) override {
        // "/async/x", "/dynamic/x", "/logged/x" serve the file "x" of the root in that manner.
        const auto slash = path.find('/', 1);
        // Searching from index 1 skips the leading slash: for "/async/big.bin" the second slash is
        // at 6 and "/big.bin" is looked up. Each prefixed branch below also needs `file` to be
        // set; otherwise the full path goes to the base class.
        const auto file = filePathForURI(slash == std::string::npos ? path : path.substr(slash));
        if (path == "/chunked")
            return std::make_shared<ChunkedDataResponse>(Data{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
        if (path == "/redirect") return std::make_shared<HTTPRedirectResponse>("/elsewhere");
        if (path.starts_with("/async/") && file)
            return HTTPAsyncFileResponse::initWithFilePathForConnection(*file, weak_from_this());
        // "%%" encloses a key on both sides. EMPTY maps to an empty text, which differs from a key
        // that is not in the dictionary at all: page.html uses both.
        if (path.starts_with("/dynamic/") && file)
            return HTTPDynamicFileResponse::initWithFilePathForConnectionSeparatorReplacementDictionary(
                *file, weak_from_this(), "%%", {{"NAME", "World"}, {"EMPTY", ""}});
        if (path.starts_with("/logged/") && file) {
            // Goes through the factory rather than a constructor because the factory reports an
            // unusable file as null, which is passed on as "no response".
            auto inner = HTTPFileResponse::initWithFilePathForConnection(*file, weak_from_this());
            if (!inner) return nullptr;
            // The lambda holds a plain pointer to the connection and asks for the queue size at
            // each read, so the response must not be read once the connection is gone.
            return std::make_shared<LoggingFileResponse>(inner, [this] { return writeQueueSize(); });
        }
        return HTTPConnection::httpResponseForMethodURI(method, path);
    }
};

// Each test gets its own folder, files and running server, so a test may change or delete files
// without disturbing the others.
class SendingTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard lock(gReads.mutex);
            gReads.pieces.clear();
            gReads.queuedAtRead.clear();
        }
        thousand_ = test::patternBytes(1000);
        // Longer than two pieces of 131072 bytes, so a paced reply needs a third, shorter read.
        big_ = test::patternBytes(300000);
        dir_.write("www/k.bin", thousand_);
        dir_.write("www/big.bin", big_);
        dir_.write("www/empty.bin", "");
        dir_.write("www/page.html", "Hello %%NAME%%! %%UNKNOWN%% %%EMPTY%%end");
        server_ = HTTPServer::create(platform::ServicePublisher::inProcess());
        server_->setDocumentRoot((dir_.path() / "www").string());
        // Must come before start(), so that the first connection accepted is already a
        // SendingConnection.
        server_->setConnectionClass<SendingConnection>();
        ASSERT_TRUE(server_->start());
        // No port is configured above, so it can only be asked for once the server is listening.
        port_ = server_->listeningPort();
    }
    void TearDown() override { server_->stop(); }

    // `extra` must consist of complete header lines, each ending in CRLF, because the last CRLF
    // added here closes the head. Every call opens a new connection, and the flag to readReply
    // says that a HEAD reply has no body to wait for.
    std::string get(const std::string& target, const std::string& extra = "", const char* method = "GET") {
        RawClient c(port_);
        c.send(std::string(method) + " " + target + " HTTP/1.1\r\n" + extra + "\r\n");
        return c.readReply(std::string(method) == "HEAD");
    }
    /// A chunked reply on a kept-alive connection: read up to its last chunk (which must come),
    /// then for a short window for any byte too many.
    std::string rawExchange(const std::string& request) {
        RawClient c(port_);
        c.send(request);
        const std::string all = c.readUntil([](const std::string& s) { return s.ends_with("\r\n0\r\n\r\n"); });
        // Late bytes are appended rather than dropped, so a caller comparing the whole body
        // notices anything sent after the last chunk.
        return all + c.readFor(0.2);
    }

    // Declared before server_, so it is destroyed after it: members go in reverse order, and the
    // folder outlives the server object.
    test::TempDir dir_;
    std::string thousand_, big_;
    std::shared_ptr<HTTPServer> server_;
    std::uint16_t port_ = 0;
};

TEST_F(SendingTest, LargeFilePacedByCompletedWrites) {
    const auto reply = get("/logged/big.bin");
    EXPECT_EQ(statusOf(reply), 200);
    EXPECT_EQ(headerOf(reply, "Content-Length"), "300000");
    EXPECT_TRUE(bodyOf(reply) == big_);
    std::lock_guard lock(gReads.mutex);
    // 2 * 131072 + 37856 = 300000: two full pieces and the rest.
    EXPECT_EQ(gReads.pieces, (std::vector<std::size_t>{131072, 131072, 37856}));
    // Each further read happens only once the earlier piece left the queue.
    for (auto q : gReads.queuedAtRead) EXPECT_EQ(q, 0u);
}

TEST_F(SendingTest, RangeTable) {
    // A null `contentRange` means the header must be absent, and `from` and `length` cut the
    // expected body out of the 1000 bytes. A suffix counts from the end: -100 starts at 1000 - 100
    // = 900. The last valid position is 999, so 0-1000 and 1000- both fail. Every range that is
    // not accepted yields a plain 200 with the whole file, not an error status.
    const struct {
        const char* range;
        int status;
        const char* contentRange;
        std::size_t from, length;
    } cases[] = {
        {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
        {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=5", 206, "bytes 5-5/1000", 5, 1},
        {"BYTES = 10-19", 206, "bytes 10-19/1000", 10, 10},
        {"bytes=0-99,50-149", 200, nullptr, 0, 1000},
        {"bytes=0-1000", 200, nullptr, 0, 1000},
        {"bytes=-0", 200, nullptr, 0, 1000},
        {"bytes=1000-", 200, nullptr, 0, 1000},
        {"bytes=-1001", 200, nullptr, 0, 1000},
        {"bytes=20-10", 200, nullptr, 0, 1000},
        {"bytes=-", 200, nullptr, 0, 1000},
        {"bytes=--5", 200, nullptr, 0, 1000},
        {"items=0-99", 200, nullptr, 0, 1000},
        {"0-99", 200, nullptr, 0, 1000},
    };
    for (const auto& c : cases) {
        const auto reply = get("/k.bin", std::string("Range: ") + c.range + "\r\n");
        EXPECT_EQ(statusOf(reply), c.status) << c.range;
        EXPECT_EQ(headerOf(reply, "Content-Range"),
                  c.contentRange ? std::optional<std::string>(c.contentRange) : std::nullopt)
            << c.range;
        EXPECT_EQ(headerOf(reply, "Content-Length"), std::to_string(c.length)) << c.range;
        EXPECT_TRUE(bodyOf(reply) == thousand_.substr(c.from, c.length)) << c.range;
    }
}

TEST_F(SendingTest, MultipleRangesAsMultipartByteranges) {
    // The first list is in descending order and the second has a space after the comma; both must
    // give the same body, with the parts in ascending order.
    for (const char* range : {"bytes=200-299,0-99", "bytes=0-99, 200-299"}) {
        const auto reply = get("/k.bin", std::string("Range: ") + range + "\r\n");
        ASSERT_EQ(statusOf(reply), 206) << range;
        const auto type = headerOf(reply, "Content-Type");
        ASSERT_TRUE(type && type->starts_with("multipart/byteranges; boundary=")) << range;
        const std::string boundary = type->substr(type->find('=') + 1);
        const std::string expected = "\r\n--" + boundary + "\r\nContent-Range: bytes 0-99/1000\r\n\r\n" +
                                     thousand_.substr(0, 100) + "\r\n--" + boundary +
                                     "\r\nContent-Range: bytes 200-299/1000\r\n\r\n" + thousand_.substr(200, 100) +
                                     "\r\n--" + boundary + "--\r\n";
        EXPECT_TRUE(bodyOf(reply) == expected) << range;
        // The announced length covers delimiters and part heads too, not just the 200 file bytes.
        EXPECT_EQ(headerOf(reply, "Content-Length"), std::to_string(expected.size()));
    }
    // Touching ranges are accepted.
    EXPECT_EQ(statusOf(get("/k.bin", "Range: bytes=0-99,100-199\r\n")), 206);
}

// A Range header is a list the client chooses the length of: beyond a bounded count of pieces,
// or when the pieces' own heads would make the reply larger than the file, the whole file is
// the answer. Below both bounds the pieces are served.
TEST_F(SendingTest, ManyRangesAnsweredWithTheWholeFile) {
    // `count` pieces of `length` bytes, `stride` apart, given in reverse (the overlap check must
    // not depend on the client's order), over as many "Range" lines as the head allows.
    auto spaced = [](std::size_t count, std::size_t stride, std::size_t length, const std::string& extra = "") {
        std::vector<std::string> pieces;
        // Decrementing inside the condition lets the unsigned index run from count - 1 down to 0
        // without wrapping; a count of 0 gives no pieces.
        for (std::size_t i = count; i-- > 0;) {
            const auto from = std::to_string(i * stride);
            // A one-byte piece is written as its bare start, so spaced(20, 2, 1) yields
            // "38,36,...,2,0".
            pieces.push_back(length == 1 ? from : from + "-" + std::to_string(i * stride + length - 1));
        }
        // Appended last, far from the piece it collides with: 49000-49000 lies inside 49000-49999,
        // which is first in the list. Only a check on sorted ranges sees the two as neighbours.
        if (!extra.empty()) pieces.push_back(extra);
        std::string headers, line;
        for (const auto& piece : pieces) {
            if (line.size() + piece.size() > 8000) {
                // Only the first line carries "bytes="; the later ones continue the list, since
                // repeated header lines are joined with commas in HTTP. `headers` is still empty
                // exactly when the first line is written.
                headers += "Range: " + (headers.empty() ? "bytes=" : std::string()) + line + "\r\n";
                line.clear();
            }
            line += (line.empty() ? "" : ",") + piece;
        }
        return headers + "Range: " + (headers.empty() ? "bytes=" : std::string()) + line + "\r\n";
    };
    // The pieces must lie inside the file, or a 200 would come for the wrong reason. With one
    // piece too many the last ends at kMaxRanges * 1400 + 1000, which fits in 300000 bytes for
    // limits up to 213. The hundred thousand single bytes end at 199998.
    const struct {
        const char* name;
        std::string target, headers;
        int status;
    } cases[] = {
        {"as many pieces as allowed", "/big.bin", spaced(HTTPConnection::kMaxRanges, 1400, 1000), 206},
        {"one piece too many", "/big.bin", spaced(HTTPConnection::kMaxRanges + 1, 1400, 1000), 200},
        {"a hundred thousand pieces", "/big.bin", spaced(100000, 2, 1), 200},
        {"pieces smaller than their heads", "/k.bin", spaced(20, 2, 1), 200},
        {"overlap between neighbours only", "/big.bin", spaced(50, 1000, 1000, "49000-49000"), 200},
    };
    for (const auto& c : cases) {
        std::string reply;
        const double seconds = testing::secondsTaken(c.name, [&] {
            RawClient client(port_);
            client.send("GET " + c.target + " HTTP/1.1\r\n" + c.headers + "\r\n");
            reply = client.readReply(false, testing::kRunawaySeconds);
        });
        EXPECT_EQ(statusOf(reply), c.status) << c.name;
        const std::string& whole = c.target == "/k.bin" ? thousand_ : big_;
        if (c.status == 200)
            EXPECT_TRUE(bodyOf(reply) == whole) << c.name;
        else
            EXPECT_EQ(headerOf(reply, "Content-Range"), std::nullopt) << c.name;  // multipart
        // Comparing every pair of 100000 pieces would take about 5 billion steps and still give
        // the right status, so only the time shows it.
        EXPECT_LT(seconds, testing::kStepRunawaySeconds) << c.name;
    }
}

TEST_F(SendingTest, RangesOnlyForWholeResourceReplies) {
    // A range applies to a 200 reply only: the redirect keeps its 302 and its own headers instead
    // of turning into a 206.
    const auto reply = get("/redirect", "Range: bytes=0-0\r\n");
    EXPECT_EQ(statusOf(reply), 302);
    EXPECT_EQ(headerOf(reply, "Location"), "/elsewhere");
    EXPECT_EQ(headerOf(reply, "Content-Length"), "0");
    EXPECT_EQ(bodyOf(reply), "");
}

TEST_F(SendingTest, HeadAndEmptyFile) {
    const auto head = get("/k.bin", "", "HEAD");
    EXPECT_EQ(statusOf(head), 200);
    EXPECT_EQ(headerOf(head, "Content-Length"), "1000");
    RawClient c(port_);  // no body follows the head
    c.send("HEAD /k.bin HTTP/1.1\r\n\r\nGET /empty.bin HTTP/1.1\r\n\r\n");
    // Searching from index 5 skips the status line of the first reply, so a match is the start of
    // the second one.
    std::string all = c.readUntil(
        [](const std::string& s) { return s.find("HTTP/1.1", 5) != std::string::npos && s.ends_with("\r\n\r\n"); });
    all += c.readFor(0.2);  // a body byte too many would come now
    const auto second = all.find("HTTP/1.1", 5);
    ASSERT_NE(second, std::string::npos);
    // Any body sent for the HEAD request would stand between its blank line and the second status
    // line, and this would fail.
    EXPECT_TRUE(all.substr(0, second).ends_with("\r\n\r\n"));
    EXPECT_EQ(headerOf(all.substr(second), "Content-Length"), "0");
    EXPECT_TRUE(all.ends_with("\r\n\r\n"));
}

TEST_F(SendingTest, ChunkedBytesExact) {
    const auto all = rawExchange("GET /chunked HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n");
    EXPECT_EQ(headerOf(all, "Transfer-Encoding"), "chunked");
    EXPECT_EQ(headerOf(all, "Content-Length"), std::nullopt);
    // The chunk size is hexadecimal, so "a" announces ten bytes. All ten come although the request
    // asked for bytes 0-1.
    EXPECT_EQ(bodyOf(all), "a\r\n0123456789\r\n0\r\n\r\n");
}

TEST_F(SendingTest, AsynchronousFileWithRangeAndWhole) {
    const auto whole = get("/async/big.bin");
    EXPECT_EQ(statusOf(whole), 200);
    EXPECT_TRUE(bodyOf(whole) == big_);
    const auto part = get("/async/big.bin", "Range: bytes=150000-150099\r\n");
    EXPECT_EQ(statusOf(part), 206);
    EXPECT_TRUE(bodyOf(part) == big_.substr(150000, 100));
    // The open-ended 299998- covers the last two bytes of the 300000.
    const auto multi = get("/async/big.bin", "Range: bytes=0-1,299998-\r\n");
    EXPECT_EQ(statusOf(multi), 206);
    EXPECT_NE(bodyOf(multi).find(big_.substr(299998)), std::string::npos);
}

TEST_F(SendingTest, DynamicFileReplacesKnownKeys) {
    const auto all = rawExchange("GET /dynamic/page.html HTTP/1.1\r\n\r\n");
    EXPECT_EQ(headerOf(all, "Transfer-Encoding"), "chunked");
    // De-chunk.
    std::string body = bodyOf(all), out;
    // `pos` stands at the start of a size line. For "5\r\nHello\r\n", eol is 1, the data begins at
    // 3, and pos moves to 1 + 2 + 5 + 2 = 10, the next size line. The zero-sized chunk ends the
    // loop.
    std::size_t pos = 0;
    while (true) {
        const auto eol = body.find("\r\n", pos);
        ASSERT_NE(eol, std::string::npos) << body;
        const auto size = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
        if (size == 0) break;
        out += body.substr(eol + 2, size);
        pos = eol + 2 + size + 2;
    }
    // The unknown key keeps its separators, while EMPTY vanishes together with its own.
    EXPECT_EQ(out, "Hello World! %%UNKNOWN%% end");
    EXPECT_TRUE(all.ends_with("0\r\n\r\n"));
}

// Descriptors of files this process holds open under `dir` (the open-file cache's among them).
std::vector<std::string> openFilesUnder(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A descriptor can be closed between the listing and this call; the error code turns that
        // into a skipped entry instead of an exception.
        const auto target = std::filesystem::read_symlink(e.path(), ec).string();
        // The added slash keeps a sibling folder whose name merely begins the same from matching.
        // Linux appends " (deleted)" to the target of a removed file, so one still held open is
        // counted too.
        if (!ec && target.starts_with(dir.string() + "/")) out.push_back(target);
    }
    return out;
}

// A file asked for again is read through a kept descriptor, yet every reply is the file as
// it is now: changed in place, replaced under its name, or gone. Removed files are not held
// open, and the number kept stays small.
TEST_F(SendingTest, RepeatedFileRepliesFollowTheFile) {
    const auto www = dir_.path() / "www";
    EXPECT_EQ(bodyOf(get("/k.bin")), thousand_);
    EXPECT_EQ(bodyOf(get("/k.bin")), thousand_);
    // Two requests but a single entry: the second reply reused the first one's descriptor. This
    // works because the server runs inside the test process.
    EXPECT_EQ(openFilesUnder(www), std::vector<std::string>{(www / "k.bin").string()});

    const std::string changed(1000, 'x');  // same inode, same length
    dir_.write("www/k.bin", changed);
    EXPECT_EQ(bodyOf(get("/k.bin")), changed);

    dir_.write("www/k.new", "replaced");
    // The rename puts a different inode under the old name, so a descriptor kept for k.bin now
    // refers to the wrong file and must be given up.
    std::filesystem::rename(www / "k.new", www / "k.bin");
    const auto reply = get("/k.bin");
    EXPECT_EQ(headerOf(reply, "Content-Length"), "8");
    EXPECT_EQ(bodyOf(reply), "replaced");
    EXPECT_EQ(openFilesUnder(www).size(), 1u) << "the replaced file is no longer held";

    std::filesystem::remove(www / "k.bin");
    EXPECT_EQ(statusOf(get("/k.bin")), 404);

    // Two responses reading one kept descriptor at their own offsets.
    dir_.write("www/d/f.bin", "0123456789");
    dir_.write("www/df.bin", "abcdefghij");
    EXPECT_EQ(bodyOf(get("/d/f.bin")), "0123456789");
    EXPECT_EQ(bodyOf(get("/df.bin")), "abcdefghij");
    {
        struct stat st {};
        ASSERT_EQ(::stat((www / "d/f.bin").c_str(), &st), 0);
        HTTPFileResponse a((www / "d/f.bin").string(), st, {}), b((www / "d/f.bin").string(), st, {});
        b.setOffset(5);
        // The declarators are evaluated left to right: a reads "012", b reads "567" from offset 5,
        // then a goes on with "34". With a shared file position, a's second read would continue
        // after b's.
        const auto pa = a.readDataOfLength(3), pb = b.readDataOfLength(3), pa2 = a.readDataOfLength(2);
        ASSERT_TRUE(pa && pb && pa2);
        EXPECT_EQ(std::string(pa->begin(), pa->end()) + std::string(pb->begin(), pb->end()) +
                      std::string(pa2->begin(), pa2->end()),
                  "01256734");
    }

    // Forgetting a folder drops what is under it, not a neighbour sharing its name's start.
    open_file_cache::forget((www / "d").string());
    const auto left = openFilesUnder(www);
    EXPECT_EQ(std::count(left.begin(), left.end(), (www / "df.bin").string()), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), (www / "d/f.bin").string()), 0);

    // Sixty different files, each asked for once, would leave sixty descriptors without a limit;
    // the body check shows that dropping old ones does not harm later replies.
    for (int i = 0; i < 60; ++i) {
        dir_.write("www/many/" + std::to_string(i), std::to_string(i));
        EXPECT_EQ(bodyOf(get("/many/" + std::to_string(i))), std::to_string(i));
    }
    EXPECT_LE(openFilesUnder(www / "many").size(), 32u);
}

TEST(HTTPResponseTest, DataResponsePiecesAndFileOffsets) {
    // Ten bytes asked for in fours come as 4, 4 and 2: the last piece is cut to what is left, and
    // isDone turns true without a further empty read.
    HTTPDataResponse r(Data{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    std::vector<std::size_t> sizes;
    while (!r.isDone()) sizes.push_back(r.readDataOfLength(4)->size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 2}));

    test::TempDir dir;
    dir.write("f.bin", "0123456789");
    EXPECT_EQ(HTTPFileResponse::initWithFilePathForConnection((dir.path() / "missing").string(), {}), nullptr);
    EXPECT_EQ(HTTPFileResponse::initWithFilePathForConnection("", {}), nullptr);
    auto f = HTTPFileResponse::initWithFilePathForConnection((dir.path() / "f.bin").string(), {});
    ASSERT_NE(f, nullptr);
    // Four bytes remain after offset 6, so asking for 100 gives just those and finishes the
    // response.
    f->setOffset(6);
    const auto piece = f->readDataOfLength(100);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(std::string(piece->begin(), piece->end()), "6789");
    EXPECT_TRUE(f->isDone());
}

TEST(HTTPResponseTest, FileThatShrinksEndsInAbort) {
    test::TempDir dir;
    dir.write("f.bin", "0123456789");
    auto f = HTTPFileResponse::initWithFilePathForConnection((dir.path() / "f.bin").string(), {});
    // Has to happen after the response was created, which fixed the length at 10. Only three bytes
    // are left now, and the read gives null rather than a short piece that would fall below the
    // length already promised.
    dir.write("f.bin", "012");
    EXPECT_EQ(f->readDataOfLength(100), nullptr);
    EXPECT_EQ(f->readDataOfLength(100), nullptr);  // aborted once, stays aborted
}

}  // namespace
}  // namespace zr
