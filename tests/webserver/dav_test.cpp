// WebDAV over a real socket: PROPFIND listings, PUT in memory and via a temporary file,
// MKCOL/DELETE/MOVE/COPY/LOCK codes, and the safety table (nothing outside the root).
#include <cstdlib>
#include <iostream>

#include "logging/AbstractLogger.h"
#include "logging/Log.h"
#include "platform/Files.h"
#include "webserver/DAVConnection.h"
#include "webserver/DAVResponse.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

using test::bodyOf;
using test::headerOf;
using test::RawClient;
using test::statusOf;
namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string. Comparing with non-empty text therefore
// also proves that the file exists, but comparing with an empty one does not.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh tree and its own server on a real port. The file outside.txt lies beside
// the document root, not in it, so a request that climbs out of the root would show as a change to
// it or as its text OUT in a reply.
class DAVTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("root/a.txt", "AAA");
        dir_.write("root/f/b <&>?+.txt", "B");
        dir_.write("root/f/g/deep.txt", "D");
        dir_.write("outside.txt", "OUT");
        // Body files go to the home's own temporary folder.
        previousHome_ = platform::AppHome::current();
        // The current home is process-wide state: it is saved above and replaced before the server
        // starts, so body files never land in another test's folder. TearDown puts it back only
        // once the server has stopped.
        platform::AppHome home(dir_.path() / "home");
        ASSERT_TRUE(home.create().ok());
        platform::AppHome::setCurrent(home);
        root_ = (dir_.path() / "root").string();
        server_ = HTTPServer::create(platform::ServicePublisher::inProcess());
        server_->setDocumentRoot(root_);
        server_->setConnectionClass<DAVConnection>();
        ASSERT_TRUE(server_->start());
        port_ = server_->listeningPort();
    }
    void TearDown() override {
        server_->stop();
        platform::AppHome::setCurrent(previousHome_);
    }

    // AppHome is given a path here only because the member needs a value before SetUp stores the
    // real one.
    platform::AppHome previousHome_{"/nonexistent"};

    // Sends one request on a connection of its own and returns the reply, so no case depends on
    // the connection state left by another. The headers argument must hold whole lines, each with
    // its own CRLF, as they are pasted in unchanged.
    std::string send(const std::string& method, const std::string& uri, const std::string& headers = "",
                     const std::string& body = "", bool withHost = true) {
        RawClient c(port_);
        std::string req = method + " " + uri + " HTTP/1.1\r\n";
        if (withHost) req += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
        req += headers;
        // PUT and LOCK state a length even for an empty body, giving "Content-Length: 0". Other
        // methods without a body send no length at all.
        if (!body.empty() || method == "PUT" || method == "LOCK")
            req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        req += "\r\n" + body;
        c.send(req);
        return c.readReply();
    }
    // The URL names the same host and port as the Host line of send(), which is what makes it a
    // destination on this server. The path is not escaped here: callers pass it as it should
    // appear on the wire.
    std::string dest(const std::string& path) {
        return "Destination: http://127.0.0.1:" + std::to_string(port_) + path + "\r\n";
    }
    // Temporary body files this connection class made and did not remove.
    static std::size_t tempFiles() {
        // With the error code, a folder that was never made counts as zero files instead of
        // throwing, and a failed step ends the count.
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = fs::directory_iterator(DAVConnection::spoolFolder(), ec); !ec && it != fs::directory_iterator();
             it.increment(ec))
            ++n;
        return n;
    }

    test::TempDir dir_;
    std::string root_;
    std::shared_ptr<HTTPServer> server_;
    std::uint16_t port_ = 0;
};

TEST_F(DAVTest, PropfindDepthZeroAndOneWithEscapedHrefs) {
    const std::string props =
        "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:getcontentlength/>"
        "</D:prop></D:propfind>";
    auto r = send("PROPFIND", "/a.txt", "Depth: 0\r\n", props);
    EXPECT_EQ(statusOf(r), 207);
    EXPECT_EQ(headerOf(r, "Content-Type"), "application/xml; charset=\"utf-8\"");
    // The whole body is compared, so this also fixes the order of the properties, the empty
    // resourcetype of a file and the line breaks around the item. The length 3 is that of "AAA".
    EXPECT_EQ(bodyOf(r),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:multistatus xmlns:D=\"DAV:\">\n"
              "<D:response><D:href>/a.txt</D:href><D:propstat><D:prop><D:resourcetype/>"
              "<D:getcontentlength>3</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
              "</D:propstat></D:response>\n</D:multistatus>");

    r = send("PROPFIND", "/f", "Depth: 1\r\n", props);
    EXPECT_EQ(statusOf(r), 207);
    const std::string body = bodyOf(r);
    // The closing prop tag directly after resourcetype shows that a folder gets no
    // getcontentlength, although the request asked for one.
    EXPECT_NE(body.find("<D:href>/f</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>"
                        "</D:prop>"),
              std::string::npos)
        << body;
    // Every special character of the name is percent-encoded: the space as %20, < as %3C, & as
    // %26, > as %3E, ? as %3F and + as %2B. The href thus needs no XML escapes, and the question
    // mark can't be taken for the start of a query.
    EXPECT_NE(body.find("<D:href>/f/b%20%3C%26%3E%3F%2B.txt</D:href>"), std::string::npos) << body;
    EXPECT_NE(body.find("<D:href>/f/g</D:href>"), std::string::npos) << body;
    EXPECT_EQ(body.find("deep.txt"), std::string::npos) << "depth 1 lists direct children only";

    // All four properties without a body.
    r = send("PROPFIND", "/a.txt", "Depth: 0\r\n");
    EXPECT_NE(bodyOf(r).find("<D:getlastmodified>"), std::string::npos);
}

// A folder's listing is made as the client reads it. Entries removed while it is under way are
// left out, never listed without their properties; every entry still there is listed, and the
// listing ends as a whole document.
TEST_F(DAVTest, EntriesRemovedWhileAFolderIsListedAreLeftOut) {
    // There must be far more entries than the small socket buffers can hold, or the whole listing
    // would be sent before the first file is removed.
    const int entries = 3000;
    auto name = [](int i) {
        char n[16];
        std::snprintf(n, sizeof n, "n%04d.txt", i);
        return std::string(n);
    };
    for (int i = 0; i < entries; ++i) dir_.write("root/many/" + name(i), "x");
    RawClient c(port_, 4096);
    // Small buffers at both ends: the listing stalls early, on a socket nobody reads yet.
    ASSERT_TRUE(test::eventually([&] { return test::limitServerSendBuffer(c, port_, 8192); }));
    c.send("PROPFIND /many HTTP/1.1\r\nHost: x\r\nDepth: 1\r\n\r\n");
    // Unsent bytes on a socket that takes no more mean that the server is stuck in the middle of
    // its reply. Only then does the removal below fall within the listing; without this wait it
    // could come before or after it.
    ASSERT_TRUE(test::eventually([&] {
        const auto end = test::serverEndOf(c, port_);
        return end && end->unsent > 0 && !end->writable;
    }));
    // The even numbers go and the odd ones stay, so 1500 removed names lie evenly between 1500
    // kept ones, and every stretch of the listing has both.
    for (int i = 0; i < entries; i += 2) fs::remove(fs::path(root_) / "many" / name(i));

    const std::string reply = c.readReply();
    EXPECT_EQ(statusOf(reply), 207);
    const std::string body = bodyOf(reply);
    // The min keeps the start of the excerpt from wrapping below zero when the body is shorter
    // than 200 bytes.
    EXPECT_TRUE(body.ends_with("</D:response>\n</D:multistatus>")) << body.substr(body.size() - std::min<std::size_t>(body.size(), 200));
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (auto at = body.find(what); at != std::string::npos; at = body.find(what, at + 1)) ++n;
        return n;
    };
    // The folder itself and one item per file listed, each file with its length.
    EXPECT_EQ(count("<D:response>"), count("</D:response>"));
    // Each file holds one byte and so has a length of 1, while the folder has none, hence the one
    // added. An item listed without its properties would make the right side larger.
    EXPECT_EQ(count("<D:getcontentlength>1</D:getcontentlength>") + 1, count("<D:response>"));
    int removedListed = 0;
    for (int i = 0; i < entries; ++i) {
        const bool listed = body.find("<D:href>/many/" + name(i) + "</D:href>") != std::string::npos;
        // A kept file must be listed. A removed one is only counted, since its item may have been
        // on its way before the file was gone.
        if (i % 2) EXPECT_TRUE(listed) << name(i);
        else removedListed += listed;
    }
    // The bound is loose because the number already sent depends on the system's buffers. It fails
    // only if all 1500 removed names appear, which would mean that the removal had no effect on
    // the listing.
    EXPECT_LT(removedListed, entries / 2) << "the removed entries were listed all the same";
    std::cout << removedListed << " of " << entries / 2 << " removed entries sent before their removal\n";
}

// A listing's length is known only at its end: a client of HTTP/1.1 gets it in chunks, one of
// HTTP/1.0, which knows none, gets it whole up to the end of the connection.
TEST_F(DAVTest, AListingReachesClientsOfEitherVersionWhole) {
    // The third case asks to keep an HTTP/1.0 connection open. That can't be granted here: closing
    // is the only thing that tells such a client where the listing ends.
    const struct {
        const char* version;
        const char* headers;
        bool chunked;
    } cases[] = {
        {"HTTP/1.1", "", true},
        {"HTTP/1.0", "", false},
        {"HTTP/1.0", "Connection: keep-alive\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.headers);
        RawClient client(port_);
        client.send(std::string("PROPFIND /f ") + c.version + "\r\nHost: x\r\nDepth: 1\r\n" + c.headers + "\r\n");
        // The reader must suit the framing: a chunked reply shows its own end, while the other is
        // complete only when the connection closes.
        const std::string reply = c.chunked ? client.readReply() : client.readUntilClosed();
        EXPECT_EQ(statusOf(reply), 207);
        EXPECT_EQ(headerOf(reply, "Transfer-Encoding").has_value(), c.chunked);
        EXPECT_EQ(headerOf(reply, "Content-Length"), std::nullopt);
        if (!c.chunked) {
            EXPECT_EQ(headerOf(reply, "Connection"), "close");
            // With a wait of zero the connection must already be closed, as readUntilClosed() has
            // just read to its end.
            EXPECT_TRUE(client.closedWithin(0));
        }
        const std::string body = bodyOf(reply);
        EXPECT_TRUE(body.starts_with("<?xml")) << body;
        EXPECT_TRUE(body.ends_with("</D:response>\n</D:multistatus>")) << body;
        EXPECT_NE(body.find("<D:href>/f/g</D:href>"), std::string::npos) << body;
    }
}

// No Depth means every level: a folder is refused so, naming the precondition a client
// answers by asking level by level; a file, which has no levels below it, is answered alone.
TEST_F(DAVTest, PropfindOfEveryLevel) {
    const std::string finite = "<D:propfind-finite-depth/>";
    // The file and the folder get the same headers, so the difference between 207 and 403 comes
    // from the resource alone. A depth of 2 is no value the server takes: it gets 404, even for a
    // folder that exists.
    const struct {
        const char* uri;
        const char* headers;
        int status;
    } cases[] = {
        {"/f", "", 403},
        {"/f", "Depth: infinity\r\n", 403},
        {"/", "", 403},
        {"/a.txt", "", 207},
        {"/a.txt", "Depth: infinity\r\n", 207},
        {"/missing", "", 404},
        {"/f", "Depth: 2\r\n", 404},
    };
    for (const auto& c : cases) {
        const auto r = send("PROPFIND", c.uri, c.headers);
        EXPECT_EQ(statusOf(r), c.status) << c.uri << " " << c.headers;
        // Comparing the two truth values checks both directions: the precondition is named in each
        // 403 and in no other reply.
        EXPECT_EQ(bodyOf(r).find(finite) != std::string::npos, c.status == 403) << bodyOf(r);
    }
    const std::string file = bodyOf(send("PROPFIND", "/a.txt"));
    EXPECT_NE(file.find("<D:href>/a.txt</D:href>"), std::string::npos) << file;
    // The first and the last match are the same position only if there is exactly one item.
    EXPECT_EQ(file.find("<D:response>"), file.rfind("<D:response>")) << "one item: " << file;
}

// A body is taken as spelled: a document type (with the entities and default attributes it
// could declare), nesting and namespaces beyond what any request needs are refused with 400,
// before the parser could expand, fetch or compare anything. Garbage is answered like no
// body.
TEST_F(DAVTest, XmlBodiesAreTakenAsSpelled) {
    const std::string dav = " xmlns:D=\"DAV:\"";
    const std::string props = "<D:prop><D:getcontentlength/></D:prop>";
    // These tags are never closed. A body that merely fails to parse would be answered like a
    // missing one, with 207 for PROPFIND and 403 for LOCK, so the 400 expected below shows that
    // the limit was what refused it.
    std::string deep, namespaces;
    for (int i = 0; i < 40; ++i) deep += "<D:x>";
    // Every round declares two prefixes under names of their own, which makes 80 declarations in
    // scope at the innermost element.
    for (int i = 0; i < 40; ++i)
        namespaces += "<D:x xmlns:a" + std::to_string(i) + "=\"urn:a\" xmlns:b" + std::to_string(i) + "=\"urn:b\">";
    // Each case is a prolog, which goes before the root element, and content, which goes inside
    // it. The same pair can therefore be put into both a PROPFIND and a LOCK body.
    const struct {
        const char* what;
        std::string prolog, inside;
    } refused[] = {
        {"entities and a file",
         "<!DOCTYPE D:propfind [<!ENTITY x SYSTEM \"file://" + dir_.path().string() +
             "/outside.txt\"><!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>",
         "<D:prop><D:getcontentlength/><D:&x;/>&b;</D:prop>"},
        {"default attributes", "<!DOCTYPE D:propfind [<!ATTLIST a b0 CDATA \"\" b1 CDATA \"\">]>", "<a/><a/>"},
        {"an entity spelling a tag", "<!DOCTYPE D:propfind [<!ENTITY t \"&#60;a/&#62;\">]>", "&t;&t;"},
        {"an external document type",
         "<!DOCTYPE D:propfind SYSTEM \"file://" + dir_.path().string() + "/outside.txt\">", props},
        {"deep nesting", "", deep},
        {"many namespaces", "", namespaces},
    };
    for (const auto& c : refused) {
        const std::string propfind =
            "<?xml version=\"1.0\"?>" + c.prolog + "<D:propfind" + dav + ">" + c.inside + "</D:propfind>";
        const std::string lock =
            "<?xml version=\"1.0\"?>" + c.prolog + "<D:lockinfo" + dav + ">" + c.inside +
            "<D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>";
        // Both methods that read XML here must refuse the body, so neither can take a way around
        // the check that the other one uses.
        auto r = send("PROPFIND", "/a.txt", "Depth: 0\r\n", propfind);
        EXPECT_EQ(statusOf(r), 400) << c.what;
        // OUT is the content of the file the entity names. Finding it in the reply would mean that
        // the parser had fetched that file.
        EXPECT_EQ(bodyOf(r).find("OUT"), std::string::npos) << c.what;
        EXPECT_EQ(statusOf(send("LOCK", "/a.txt", "Depth: 0\r\n", lock)), 400) << c.what;
    }
    // Character references and the predefined entities are text, as spelled.
    const std::string owner = "<?xml version=\"1.0\"?><D:lockinfo" + dav +
                              "><D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype>"
                              "<D:owner><D:href>&#60;a/&#62; &amp; me</D:href></D:owner></D:lockinfo>";
    // The owner text is parsed and then written again: &#60;a/&#62; becomes the characters <a/>
    // and returns as &lt;a/&gt;. It must not come back as a real element, nor with its escapes
    // doubled.
    auto r = send("LOCK", "/a.txt", "Depth: 0\r\n", owner);
    EXPECT_EQ(statusOf(r), 200);
    EXPECT_NE(bodyOf(r).find("<D:owner><D:href>&lt;a/&gt; &amp; me</D:href></D:owner>"), std::string::npos)
        << bodyOf(r);
    // The tag is never finished, so there is no property list to read, and the reply holds the
    // properties given when no body is sent.
    r = send("PROPFIND", "/a.txt", "Depth: 0\r\n", "<not xml");
    EXPECT_EQ(statusOf(r), 207);
    EXPECT_NE(bodyOf(r).find("getlastmodified"), std::string::npos);
}

TEST_F(DAVTest, PutInMemoryAndThroughATemporaryFile) {
    // The count before the uploads is the baseline, so the check at the end speaks only of files
    // these requests left behind.
    const std::size_t before = tempFiles();
    // The sizes cover an empty body, exactly 1 MiB, one byte more, and a body well past that. Both
    // ways of taking a body must store the same bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{1048576}, std::size_t{1048577}, std::size_t{3000000}}) {
        SCOPED_TRACE(size);
        const std::string bytes = test::patternBytes(size);
        const std::string name = "/put-" + std::to_string(size) + ".bin";
        EXPECT_EQ(statusOf(send("PUT", name, "", bytes)), 201);
        // The comparison is made inside EXPECT_TRUE so that a failure doesn't print megabytes of
        // binary data.
        EXPECT_TRUE(slurp(root_ + name) == bytes);
        // The same PUT again finds the file in place and answers 200 rather than 201, so a client
        // can tell replacing from creating.
        EXPECT_EQ(statusOf(send("PUT", name, "", bytes)), 200);
    }
    // A partial PUT is refused as a whole. If the range were ignored, the two bytes would replace
    // the complete file, which the next line rules out.
    EXPECT_EQ(statusOf(send("PUT", "/a.txt", "Content-Range: bytes 0-1/3\r\n", "xy")), 400);
    EXPECT_EQ(slurp(root_ + "/a.txt"), "AAA");
    EXPECT_EQ(tempFiles(), before);
}

TEST_F(DAVTest, BadChunkEndsThePutAndRemovesItsTemporaryFile) {
    const std::size_t before = tempFiles();
    RawClient c(port_);
    // The first chunk is valid and delivers five bytes, so the upload is under way when ZZZ
    // arrives where a hexadecimal size must stand.
    c.send("PUT /chunked.bin HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nZZZ\r\n");
    c.readReply();
    EXPECT_TRUE(c.closes());
    // The client may see the connection close before the server has finished clearing up, so the
    // count is polled rather than read once.
    EXPECT_TRUE(test::eventually([&] { return tempFiles() == before; })) << tempFiles() << " temporary files";
    EXPECT_FALSE(fs::exists(root_ + "/chunked.bin"));
}

TEST_F(DAVTest, MethodCodes) {
    struct Case {
        const char* what;
        std::string method, uri, headers;
        int status;
    };
    // The cases run in order on one tree and build on each other: COPY makes c.txt, the two
    // refused moves must leave it there, and the last MOVE takes it to its new name. Moving or
    // removing a row can change the results of later ones.
    const Case cases[] = {
        {"OPTIONS class 1", "OPTIONS", "/", "", 200},
        {"MKCOL new", "MKCOL", "/new", "", 201},
        {"MKCOL exists", "MKCOL", "/f", "", 405},
        {"MKCOL missing parent", "MKCOL", "/x/y", "", 409},
        {"COPY depth 1 refused", "COPY", "/a.txt", "Depth: 1\r\n" + dest("/c.txt"), 404},
        {"COPY", "COPY", "/a.txt", "Depth: infinity\r\n" + dest("/c.txt"), 201},
        {"MOVE onto existing", "MOVE", "/c.txt", dest("/a.txt"), 404},
        {"MOVE into missing folder", "MOVE", "/c.txt", dest("/nope/c.txt"), 409},
        {"MOVE", "MOVE", "/c.txt", dest("/f/c%20moved.txt"), 201},
        {"LOCK without body refused", "LOCK", "/a.txt", "Depth: 0\r\n", 403},
        {"UNLOCK without token", "UNLOCK", "/a.txt", "", 400},
        {"UNLOCK", "UNLOCK", "/a.txt", "Lock-Token: <urn:uuid:x>\r\n", 204},
        {"DELETE missing", "DELETE", "/missing", "", 404},
        {"DELETE folder tree", "DELETE", "/f/g", "", 204},
    };
    // send() adds the length for LOCK, so the case without a body really sends "Content-Length: 0"
    // and still gets 403.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(statusOf(send(c.method, c.uri, c.headers)), c.status);
    }
    EXPECT_TRUE(fs::is_directory(root_ + "/new"));
    // The %20 in the destination was decoded to a space, and the content is that of a.txt, carried
    // through the copy and the move.
    EXPECT_EQ(slurp(root_ + "/f/c moved.txt"), "AAA");
    EXPECT_FALSE(fs::exists(root_ + "/f/g"));
    // The compliance classes depend on the client: this User-Agent is told that locking, class 2,
    // is supported.
    EXPECT_EQ(headerOf(send("OPTIONS", "/", "User-Agent: WebDAVFS/3.0\r\n"), "DAV"), "1, 2");
}

TEST_F(DAVTest, LockRepliesCarryTheirToken) {
    const std::string lock =
        "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope>"
        "<D:locktype><D:write/></D:locktype><D:owner><D:href>me&amp;you</D:href></D:owner></D:lockinfo>";
    // The name doesn't exist yet. Locking it still answers 200 and, as the last check shows,
    // creates the file.
    auto r = send("LOCK", "/new.txt", "Depth: 0\r\nTimeout: Second-600\r\n", lock);
    EXPECT_EQ(statusOf(r), 200);
    const auto token = headerOf(r, "Lock-Token");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->rfind("<urn:uuid:", 0), 0u);
    // The header wraps the token in angle brackets and the body does not. Dropping the first and
    // last characters turns <urn:uuid:...> into the form the body must repeat.
    const std::string inner = token->substr(1, token->size() - 2);
    EXPECT_NE(bodyOf(r).find("<D:locktoken><D:href>" + inner + "</D:href></D:locktoken>"), std::string::npos);
    // The ampersand of the owner must be escaped again on the way out, or the reply would not be
    // well-formed XML.
    EXPECT_NE(bodyOf(r).find("<D:owner><D:href>me&amp;you</D:href></D:owner>"), std::string::npos);
    EXPECT_NE(bodyOf(r).find("<D:timeout>Second-600</D:timeout>"), std::string::npos);
    EXPECT_TRUE(fs::exists(root_ + "/new.txt"));
}

TEST_F(DAVTest, SafetyTable) {
    struct Case {
        const char* what;
        std::string method, uri, headers;
        bool withHost;
        int status;
    };
    // Paths are judged after decoding and resolving: /f/.. is the root and gets the root's 403,
    // while %2e%2e is treated like two plain dots and gets 404. From /f, two steps up lead one
    // level above the root, so that destination is refused too.
    const Case cases[] = {
        {"DELETE root", "DELETE", "/", "", true, 403},
        {"DELETE root via dots", "DELETE", "/f/..", "", true, 403},
        {"DELETE outside", "DELETE", "/../outside.txt", "", true, 404},
        {"DELETE encoded outside", "DELETE", "/%2e%2e/outside.txt", "", true, 404},
        {"PUT onto folder", "PUT", "/f", "", true, 405},
        {"PUT onto root", "PUT", "/", "", true, 405},
        {"MOVE root", "MOVE", "/", dest("/moved"), true, 404},
        {"COPY root", "COPY", "/", dest("/copied"), true, 404},
        {"MOVE to dot-dot destination", "MOVE", "/a.txt", dest("/f/../../escaped.txt"), true, 404},
        {"MOVE to encoded dot-dot", "MOVE", "/a.txt", dest("/%2e%2e/escaped.txt"), true, 404},
        {"MOVE to NUL", "MOVE", "/a.txt", dest("/x%00y"), true, 404},
        {"MOVE onto root", "MOVE", "/a.txt", dest("/"), true, 404},
        {"MOVE into itself", "MOVE", "/f", dest("/f/g/f"), true, 403},
        {"MOVE without Host", "MOVE", "/a.txt", dest("/b.txt"), false, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(statusOf(send(c.method, c.uri, c.headers, "", c.withHost)), c.status);
    }
    // The codes alone don't prove that nothing happened, so the tree is checked after all cases:
    // the source of the refused moves, the file beside the root, the escaped name and the folder
    // that was to move into itself.
    EXPECT_EQ(slurp(root_ + "/a.txt"), "AAA");
    EXPECT_EQ(slurp(dir_.path() / "outside.txt"), "OUT");
    EXPECT_FALSE(fs::exists(dir_.path() / "escaped.txt"));
    EXPECT_TRUE(fs::is_directory(root_ + "/f/g"));
}

// A destination is a URL of this server (the request's Host) or a path; the Host value
// appearing somewhere inside another server's URL does not make it ours.
TEST(DAVDestination, ParsedAsAURLOfThisServer) {
    // The server root is /r in every case. A result has one of three forms: a path, another
    // server's URL, or neither, when the text can't be used at all. The last two are kept apart by
    // otherServer, though both lack a path.
    const struct {
        const char* destination;
        const char* host;
        std::optional<std::string> path;
        bool otherServer;
    } cases[] = {
        {"http://h:1/a%20b/./c", "h:1", "/r/a b/c", false},
        {"http://h:1/a/../b", "h:1", "/r/b", false},
        {"HTTP://H:1/b?x#y", "h:1", "/r/b", false},
        {"http://h/b", "h:80", "/r/b", false},
        {"https://h:443/b", "h", "/r/b", false},
        {"http://user@h:1/b", "h:1", "/r/b", false},
        {"/a/b", "h:1", "/r/a/b", false},
        {"http://h:1/../r2/x", "h:1", std::nullopt, false},
        {"http://h:1/a", "", std::nullopt, false},
        {"h:1/a", "h:1", std::nullopt, false},
        {"http://other/a", "h:1", std::nullopt, true},
        {"http://other/h:1/a", "h:1", std::nullopt, true},
        {"http://h:1.other/a", "h:1", std::nullopt, true},
        {"http://h:2/a", "h:1", std::nullopt, true},
        {"ftp://h:1/a", "h:1", std::nullopt, true},
    };
    for (const auto& c : cases) {
        const auto d = parseDAVDestination(c.destination, c.host, "/r");
        EXPECT_EQ(d.path, c.path) << c.destination;
        EXPECT_EQ(d.otherServer, c.otherServer) << c.destination;
    }
}

// XML bodies are refused beyond 1 MiB from their length alone: the reply comes although the
// body never does, and a body that arrives in chunks is cut as it passes the bound.
TEST_F(DAVTest, LongXmlBodiesRefusedBeforeTheyAreRead) {
    // The target is an existing file, for which MKCOL would otherwise fail on its own account. The
    // 413 shows that the size is judged before that.
    for (const char* method : {"LOCK", "PROPFIND", "MKCOL"}) {
        RawClient c(port_);
        c.send(std::string(method) +
               " /a.txt HTTP/1.1\r\nHost: x\r\nDepth: 0\r\nContent-Length: 52428800\r\n\r\n<?xml");
        EXPECT_EQ(statusOf(c.readReply()), 413) << method;
        EXPECT_TRUE(c.closes()) << method;
    }
    RawClient c(port_);
    // Without a Content-Length the server can't know the size beforehand and has to count what
    // arrives.
    c.send("LOCK /a.txt HTTP/1.1\r\nHost: x\r\nDepth: 0\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string piece = test::patternBytes(65536);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    // Sixteen pieces of 65536 bytes make exactly 1048576, the bound itself, so the seventeenth is
    // the one that passes it. No closing chunk is sent: the answer must not wait for the end of
    // the body.
    for (int i = 0; i < 17; ++i) c.send(size + piece + "\r\n");
    EXPECT_EQ(statusOf(c.readReply()), 413);
    EXPECT_EQ(tempFiles(), 0u);
    // Up to the bound the body is read and parsed.
    EXPECT_EQ(statusOf(send("PROPFIND", "/a.txt", "Depth: 0\r\n", std::string(1048576, ' '))), 207);
}

// A log line carries a short prefix of a peer's body, never the body.
TEST_F(DAVTest, LogLinesCarryOnlyAPrefixOfABody) {
    // Keeps only the longest length and one flag instead of the lines themselves. The mutex is
    // needed because log messages may arrive on another thread than the one that reads the
    // results.
    class LongestLine : public AbstractLogger {
    public:
        LongestLine() : AbstractLogger("test.longest") {}
        void logMessage(const std::shared_ptr<const LogMessage>& message) override {
            if (auto text = textForMessage(*message)) {
                std::lock_guard lock(mutex_);
                longest_ = std::max(longest_, text->size());
                sawInvalid_ = sawInvalid_ || text->find("Invalid DAV properties") != std::string::npos;
            }
        }
        std::mutex mutex_;
        std::size_t longest_ = 0;
        bool sawInvalid_ = false;
    };
    auto logger = std::make_shared<LongestLine>();
    Log::addLogger(logger);
    const std::string junk(1048576, 'x');
    // The same junk leads to different codes: LOCK can't do without a valid body and refuses with
    // 403, while PROPFIND falls back to its default properties.
    EXPECT_EQ(statusOf(send("LOCK", "/a.txt", "Depth: 0\r\n", junk)), 403);
    EXPECT_EQ(statusOf(send("PROPFIND", "/a.txt", "Depth: 0\r\n", junk)), 207);
    // This body is well-formed and within the size bound, but names a property of 100000
    // characters. It checks that a name taken from a parsed body is cut in the log as well.
    EXPECT_EQ(statusOf(send(
                  "PROPFIND", "/a.txt", "Depth: 0\r\n",
                  "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:" + std::string(100000, 'p') + "/></D:prop></D:propfind>")),
              207);
    // Flushing comes before removal, so that lines still queued reach the logger and are counted.
    Log::flushLog();
    Log::removeLogger(logger);
    std::lock_guard lock(logger->mutex_);
    // Without this check the limit below would also hold if nothing had been logged at all.
    EXPECT_TRUE(logger->sawInvalid_);
    EXPECT_LT(logger->longest_, 1000u);
}

// A PUT that waits for the go-ahead ("Expect: 100-continue") is told "100 Continue" when it
// will be taken, and then stored; one that will not be taken gets its final answer at once,
// without a body ever being sent, and nothing is stored. An expectation the server does not know
// is answered 417; an HTTP/1.0 client's expectation is ignored.
TEST_F(DAVTest, ExpectContinueIsAnsweredBeforeTheBody) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    const std::string body = test::patternBytes(3 * 1048576);
    // Builds only the head of a request. The length is passed separately from any body, so a case
    // can announce bytes that it never sends.
    const auto head = [&](const std::string& target, const std::string& extra, std::uint64_t length) {
        return "PUT " + target + " HTTP/1.1\r\n" + host + extra + "Content-Length: " + std::to_string(length) +
               "\r\nExpect: 100-continue\r\n\r\n";
    };
    {
        SCOPED_TRACE("taken");
        RawClient c(port_);
        c.send(head("/up.bin", "", body.size()));
        const auto interim = c.readReply(true, 60);
        ASSERT_EQ(statusOf(interim), 100) << interim;
        // The interim answer is compared as a whole: a status line and an empty line, with no
        // headers that a client could take for those of the final reply.
        EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
        c.send(body);
        EXPECT_EQ(statusOf(c.readReply(false, 60)), 201);
        EXPECT_TRUE(slurp(root_ + "/up.bin") == body);
        // The connection goes on: the next request on it is answered.
        c.send("GET /a.txt HTTP/1.1\r\n" + host + "\r\n");
        // This reply also shows that exactly the announced body was consumed. A byte too many or
        // too few would have spoilt the request that follows it.
        EXPECT_EQ(bodyOf(c.readReply(false, 60)), "AAA");
    }
    // The first case announces 4 GiB, which can be tested only because no body is needed. The
    // others announce 3 MiB and are refused for their target or their headers, so each has a code
    // of its own.
    const struct {
        const char* name;
        std::string target;
        std::string extra;
        std::uint64_t length;
        int status;
    } refused[] = {
        {"larger than any body the server takes", "/huge.bin", "", 4ull << 30, 413},
        {"into a folder that is not there", "/missing/x.bin", "", body.size(), 403},
        {"onto a folder", "/f", "", body.size(), 405},
        {"a byte range", "/range.bin", "Content-Range: bytes 0-9/100\r\n", body.size(), 400},
        {"outside the document root", "/../outside.txt", "", body.size(), 404},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        RawClient c(port_);
        c.send(head(r.target, r.extra, r.length));
        // No body is sent: the answer comes without it.
        EXPECT_EQ(statusOf(c.readReply(false, 60)), r.status);
        // Closing matters: the client has announced a body, and on an open connection the server
        // could not tell those bytes from a next request.
        EXPECT_TRUE(c.closedWithin(60)) << "the connection ends after the answer";
        // The refusal comes before any temporary file is made for the body.
        EXPECT_EQ(tempFiles(), 0u);
    }
    EXPECT_FALSE(fs::exists(root_ + "/huge.bin"));
    EXPECT_FALSE(fs::exists(root_ + "/missing"));
    EXPECT_FALSE(fs::exists(root_ + "/range.bin"));
    EXPECT_EQ(slurp(dir_.path() / "outside.txt"), "OUT");
    {
        SCOPED_TRACE("an expectation the server does not know");
        RawClient c(port_);
        c.send("PUT /odd.bin HTTP/1.1\r\n" + host + "Content-Length: 3\r\nExpect: 200-ok\r\n\r\n");
        // The three announced bytes are not sent either, so this answer too must come from the
        // head alone.
        EXPECT_EQ(statusOf(c.readReply(false, 60)), 417);
        EXPECT_TRUE(c.closedWithin(60));
        EXPECT_FALSE(fs::exists(root_ + "/odd.bin"));
    }
    {
        SCOPED_TRACE("HTTP/1.0: the expectation is ignored, the body read");
        RawClient c(port_);
        c.send("PUT /old.bin HTTP/1.0\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
        // The short silence is the check: a 100 sent here would be read by such a client as its
        // final answer. The body follows only afterwards, which shows that the server was waiting
        // for it.
        EXPECT_EQ(c.readFor(0.3), "") << "no interim answer to an HTTP/1.0 client";
        c.send("old");
        EXPECT_EQ(statusOf(c.readReply(false, 60)), 201);
        EXPECT_EQ(slurp(root_ + "/old.bin"), "old");
    }
    {
        SCOPED_TRACE("the body sent with the head: no interim answer is needed");
        RawClient c(port_);
        // Head and body leave in one send, so the body may already have arrived when the server
        // judges the expectation. The first status read must then be the final 201.
        c.send(head("/eager.bin", "", 5) + "eager");
        EXPECT_EQ(statusOf(c.readReply(false, 60)), 201);
        EXPECT_EQ(slurp(root_ + "/eager.bin"), "eager");
    }
}

// curl waits for "100 Continue" before a large body (up to its --expect100-timeout, here a
// minute, so that a server that never answered would show): its trace shows the interim answer,
// and the 3 MB file is stored. Without the header it sends at once, as before.
TEST_F(DAVTest, CurlPutWithItsDefaultExpectGetsTheGoAhead) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    const fs::path big = dir_.path() / "three.bin";
    std::ofstream(big, std::ios::binary) << test::patternBytes(3 * 1048576);
    for (const bool expect : {true, false}) {
        SCOPED_TRACE(expect ? "with curl's Expect" : "without it");
        const fs::path trace = dir_.path() / "trace";
        const std::string name = expect ? "/with.bin" : "/without.bin";
        // An empty "Expect:" header makes curl leave its own out. The -w text goes to the code
        // file as status, space and seconds, and the trace goes to standard error, so the two
        // don't mix.
        const std::string cmd =
            "curl -s -v --expect100-timeout 60 --max-time 300 -o /dev/null -w '%{http_code} %{time_total}' " +
            std::string(expect ? "" : "-H 'Expect:' ") + "-T '" + big.string() + "' " + base + name + " > '" +
            (dir_.path() / "code").string() + "' 2> '" + trace.string() + "'";
        // Without -f, curl also exits with 0 when the server answers with an error. This line
        // therefore catches failed transfers only, and the status is checked on its own below.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(trace);
        const std::string code = slurp(dir_.path() / "code");
        // For output such as "201 0.05", the first four characters are the status with its space,
        // and the time begins at the fifth.
        EXPECT_EQ(code.substr(0, 4), "201 ") << slurp(trace);
        // A figure for the notes, not a check: what the wait for the go-ahead cost.
        std::printf("[ curl PUT 3 MB %s Expect ] %s s\n", expect ? "with" : "without", code.substr(4).c_str());
        const std::string t = slurp(trace);
        // In the trace, > marks what curl sent and < what it received. Comparing with expect also
        // makes sure that neither line appears in the round without the header.
        EXPECT_EQ(t.find("> Expect: 100-continue") != std::string::npos, expect) << t;
        EXPECT_EQ(t.find("< HTTP/1.1 100 Continue") != std::string::npos, expect) << t;
        EXPECT_TRUE(slurp(root_ + name) == slurp(big));
    }
}

TEST_F(DAVTest, CurlRoundTrip) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    const fs::path big = dir_.path() / "big.bin";
    // The size is 2 MiB and three bytes, so it is past 1 MiB and no multiple of a round block
    // size; a lost last piece would show.
    std::ofstream(big, std::ios::binary) << test::patternBytes(2 * 1048576 + 3);
    // Discards the body and returns just the status code. A curl that fails to run is reported
    // with its command line, but the test goes on.
    auto run = [&](const std::string& args) {
        const std::string cmd =
            "curl -s -o /dev/null -w '%{http_code}' " + args + " > '" + (dir_.path() / "code").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return slurp(dir_.path() / "code");
    };
    EXPECT_EQ(run("-T '" + big.string() + "' " + base + "/up.bin"), "201");
    EXPECT_TRUE(slurp(root_ + "/up.bin") == slurp(big));
    EXPECT_EQ(run("-X MKCOL " + base + "/col"), "201");
    // The copy has to come before the move, which takes up.bin away. Both give a full URL as the
    // destination, built from the same base as the request.
    EXPECT_EQ(run("-X COPY -H 'Destination: " + base + "/col/up.bin' " + base + "/up.bin"), "201");
    EXPECT_EQ(run("-X MOVE -H 'Destination: " + base + "/moved.bin' " + base + "/up.bin"), "201");
    EXPECT_EQ(run("-X PROPFIND -H 'Depth: 1' " + base + "/col"), "207");
    const std::string get = "curl -s -o '" + (dir_.path() / "got").string() + "' " + base + "/moved.bin";
    EXPECT_EQ(std::system(get.c_str()), 0);
    // The file is compared after upload, move and download, so a byte changed at any of these
    // steps shows here.
    EXPECT_TRUE(slurp(dir_.path() / "got") == slurp(big));
}

}  // namespace
}  // namespace zr

namespace zr {
namespace {

TEST_F(DAVTest, CadaverScript) {
    if (std::system("command -v cadaver >/dev/null") != 0) GTEST_SKIP() << "cadaver is not installed";
    dir_.write("local.txt", "from cadaver");
    const fs::path script = dir_.path() / "script";
    // The script is ordered so that each command relies on the one before it: ls runs while col
    // still exists, and x.txt is removed before its folder. The final quit ends the session.
    std::ofstream(script) << "mkcol col\nput local.txt col/x.txt\ncopy col/x.txt y.txt\nmove y.txt z.txt\n"
                             "get z.txt got.txt\nls\nrm col/x.txt\nrmcol col\nquit\n";
    const std::string cmd = "cd '" + dir_.path().string() + "' && HOME='" + dir_.path().string() +
                            "' timeout 30 cadaver http://127.0.0.1:" + std::to_string(port_) + "/ < '" +
                            script.string() + "' > '" + (dir_.path() / "cadaver.out").string() + "' 2>&1";
    (void)std::system(cmd.c_str());
    const std::string out = slurp(dir_.path() / "cadaver.out");
    // The exit status of cadaver is not used. The files on both sides tell whether the commands
    // worked, and its output is attached to explain a failure.
    EXPECT_EQ(slurp(root_ + "/z.txt"), "from cadaver") << out;
    EXPECT_EQ(slurp(dir_.path() / "got.txt"), "from cadaver") << out;
    // The name y.txt lived only from the copy to the move, and col is gone because rmcol followed
    // the listing.
    EXPECT_FALSE(fs::exists(root_ + "/y.txt")) << out;
    EXPECT_FALSE(fs::exists(root_ + "/col")) << out;
    // Its listing of the root, which arrives in pieces, names the folder and the files.
    EXPECT_NE(out.find("Coll:   col "), std::string::npos) << out;
    // The space after each name belongs to the match: it shows that the name ended there and was
    // not cut or run into other text.
    EXPECT_NE(out.find("z.txt "), std::string::npos) << out;
    EXPECT_NE(out.find("a.txt "), std::string::npos) << out;
}

}  // namespace
}  // namespace zr
