// Basic and Digest authentication: the header parser, a connection that protects a path,
// replay of a nonce count, cnonce before nonce, foreign realm; curl and Python's urllib as peers.
#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "webserver/HTTPAuthenticationRequest.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

using test::headerOf;
using test::RawClient;
using test::statusOf;

// Setting up a server takes a connection class, not an object, so the scheme has to be a
// compile-time choice: each value of the flag gives the fixture below its own class, with
// everything but the scheme the same.
template <bool Digest>
class ProtectedConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: "/secret/file.txt" and "/secrets" are protected, "/open.txt" and "/x/secret" are not.
    bool isPasswordProtected(const std::string& path) override { return path.rfind("/secret", 0) == 0; }
    bool useDigestAccessAuthentication() override { return Digest; }
    std::string realm() override { return "zr-test"; }
    // The colon inside the password matters for Basic, where user and password travel as one
    // "user:password" text: only a split at the first colon gives back "pa:ss word". An unknown
    // user yields no value, which must end in 401 just like a wrong password.
    std::optional<std::string> passwordForUser(const std::string& user) override {
        if (user == "alice") return "pa:ss word";
        return std::nullopt;
    }
};

// Goes through the real message parser instead of setting a field; the empty line completes the
// head.
HTTPMessage withAuthorization(const std::string& value) {
    auto m = HTTPMessage::initEmptyRequest();
    std::string head = "GET / HTTP/1.1\r\nAuthorization: " + value + "\r\n\r\n";
    m.appendData(Data(head.begin(), head.end()));
    return m;
}

TEST(HTTPAuthenticationRequest, ParsesParametersByExactName) {
    // The order and the values are chosen to trip simple searches: a substring search for nonce=
    // would stop inside cnonce= and give "CN", a split at commas would cut the realm, and the user
    // name holds an escaped quote that must come back as a plain one.
    const HTTPAuthenticationRequest r(withAuthorization(
        "Digest cnonce=\"CN\", username=\"a\\\"b\", realm=\"r, with comma\", nonce=\"N\", uri=\"/x?y=1\", "
        "qop=auth, nc=00000001, response=\"R\""));
    EXPECT_TRUE(r.isDigest());
    EXPECT_EQ(r.nonce(), "N");
    EXPECT_EQ(r.cnonce(), "CN");
    EXPECT_EQ(r.username(), "a\"b");
    EXPECT_EQ(r.realm(), "r, with comma");
    EXPECT_EQ(r.uri(), "/x?y=1");
    EXPECT_EQ(r.qop(), "auth");
    EXPECT_EQ(r.nc(), "00000001");
    EXPECT_EQ(r.response(), "R");
    // The scheme name is matched in any case, and the blanks around the credentials are dropped.
    const HTTPAuthenticationRequest b(withAuthorization("basic  YTpi  "));
    EXPECT_TRUE(b.isBasic());
    EXPECT_EQ(b.base64Credentials(), "YTpi");
    // A value whose closing quote is missing counts as absent; the rest of the line is not taken
    // for it.
    EXPECT_FALSE(HTTPAuthenticationRequest(withAuthorization("Digest nonce=\"unterminated")).nonce());
    EXPECT_EQ(HTTPAuthenticationRequest::quotedSubHeaderFieldValueFromHeaderFieldValue("nonce", "Digest cnonce=\"c\", nonce=\"n\""), "n");
    EXPECT_EQ(HTTPAuthenticationRequest::nonquotedSubHeaderFieldValueFromHeaderFieldValue("nc", "Digest nc=01, x=\"y\""), "01");
}

template <bool Digest>
class AuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("secret/file.txt", "SECRET");
        dir_.write("open.txt", "OPEN");
        server_ = HTTPServer::create(platform::ServicePublisher::inProcess());
        server_->setDocumentRoot(dir_.path().string());
        // The class and the root are set before start(), and the port is known only after it, so
        // it is read last.
        server_->setConnectionClass<ProtectedConnection<Digest>>();
        ASSERT_TRUE(server_->start());
        port_ = server_->listeningPort();
    }
    void TearDown() override { server_->stop(); }
    // Returns "code:body", for example "200:OPEN". The body goes to one file through -o and the
    // status, printed by -w, to another through the shell. The arguments are pasted into the
    // command as they are, so callers must quote blanks themselves. A 401 still counts as success
    // for curl, so a nonzero exit means the transfer itself failed.
    std::string curl(const std::string& args) {
        const auto out = dir_.path() / "out";
        const std::string cmd = "curl -s -o '" + out.string() + "' -w '%{http_code}' " + args + " > '" +
                                (dir_.path() / "code").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(dir_.path() / "code");
        std::string code;
        in >> code;
        std::ifstream body(out);
        return code + ":" + std::string(std::istreambuf_iterator<char>(body), {});
    }
    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    test::TempDir dir_;
    std::shared_ptr<HTTPServer> server_;
    std::uint16_t port_ = 0;
};

using BasicAuthTest = AuthTest<false>;
using DigestAuthTest = AuthTest<true>;

TEST_F(BasicAuthTest, CurlBasic) {
    EXPECT_EQ(curl(url("/open.txt")), "200:OPEN");
    EXPECT_EQ(curl(url("/secret/file.txt")), "401:");
    EXPECT_EQ(curl("--basic -u 'alice:pa:ss word' " + url("/secret/file.txt")), "200:SECRET");
    EXPECT_EQ(curl("--basic -u 'alice:wrong' " + url("/secret/file.txt")), "401:");
    // The password is alice's, so only the unknown user name can cause this refusal.
    EXPECT_EQ(curl("--basic -u 'bob:pa:ss word' " + url("/secret/file.txt")), "401:");
    RawClient c(port_);
    c.send("GET /secret/file.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(headerOf(c.readReply(), "WWW-Authenticate"), "Basic realm=\"zr-test\"");
}

TEST_F(DigestAuthTest, CurlAndPythonDigest) {
    EXPECT_EQ(curl(url("/secret/file.txt")), "401:");
    // With --digest curl first asks without credentials and then answers the challenge; the
    // printed status is that of the last reply. The query is part of the uri that gets hashed, so
    // the server has to hash it too.
    EXPECT_EQ(curl("--digest -u 'alice:pa:ss word' " + url("/secret/file.txt?q=1")), "200:SECRET");
    EXPECT_EQ(curl("--digest -u 'alice:nope' " + url("/secret/file.txt")), "401:");
    // The script sits in double quotes for the shell and therefore uses single quotes itself. A
    // failed assert makes Python exit with a nonzero status, which the check below sees.
    const std::string py =
        "/usr/bin/python3 -c \"import urllib.request as u; m = u.HTTPPasswordMgrWithDefaultRealm(); "
        "m.add_password(None, '" + url("/") + "', 'alice', 'pa:ss word'); "
        "o = u.build_opener(u.HTTPDigestAuthHandler(m)); "
        "assert o.open('" + url("/secret/file.txt") + "').read() == b'SECRET'\"";
    EXPECT_EQ(std::system(py.c_str()), 0);
}

// Digest feeds the hex text of the inner hashes, not their raw bytes, into the outer one.
std::string md5hex(const std::string& s) { return platform::hexString(platform::md5(s)); }

// The nonce of a fresh challenge, and a client's answer to it ("cnonce" first or last).
std::string challengeNonce(RawClient& c) {
    c.send("GET /secret/file.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto challenge = headerOf(c.readReply(), "WWW-Authenticate").value_or("");
    const auto at = challenge.find("nonce=\"");
    // An empty result leaves the failure to the caller, which asserts on it.
    if (at == std::string::npos) return "";
    // The search text is 7 characters long: found at 20 with the value "ab", the value starts at
    // 27, the closing quote is at 29, and the length is 29 - 20 - 7 = 2.
    return challenge.substr(at + 7, challenge.find('"', at + 7) - at - 7);
}

// Computes the answer for qop=auth with the fixed cnonce "abc" and returns the status of the
// reply. The realm goes into both the hash and the header, so an answer for a foreign realm is
// still consistent in itself.
int digestAnswer(RawClient& c, const std::string& nonce, const std::string& nc, const std::string& realm = "zr-test",
                 bool cnonceFirst = false) {
    const std::string uri = "/secret/file.txt";
    const std::string ha1 = md5hex("alice:" + realm + ":pa:ss word");
    const std::string ha2 = md5hex("GET:" + uri);
    const std::string response = md5hex(ha1 + ":" + nonce + ":" + nc + ":abc:auth:" + ha2);
    std::string params = "username=\"alice\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" + uri +
                         "\", qop=auth, nc=" + nc + ", response=\"" + response + "\"";
    // Only the position in the header changes; the hash does not depend on it.
    params = cnonceFirst ? "cnonce=\"abc\", " + params : params + ", cnonce=\"abc\"";
    c.send("GET " + uri + " HTTP/1.1\r\nHost: x\r\nAuthorization: Digest " + params + "\r\n\r\n");
    return statusOf(c.readReply());
}

TEST_F(DigestAuthTest, ReplayForeignRealmAndParameterOrder) {
    // All four answers share one connection and one nonce, and their order matters: count 1 is
    // used up by the first, so its repeat fails while 2 passes. Count 3 would be fresh, so the
    // last refusal is due to the realm.
    RawClient c(port_);
    const std::string nonce = challengeNonce(c);
    ASSERT_FALSE(nonce.empty());
    EXPECT_EQ(digestAnswer(c, nonce, "00000001", "zr-test", true), 200);  // cnonce listed before nonce
    EXPECT_EQ(digestAnswer(c, nonce, "00000001"), 401);                   // replayed count
    EXPECT_EQ(digestAnswer(c, nonce, "00000002"), 200);
    EXPECT_EQ(digestAnswer(c, nonce, "00000003", "other-realm"), 401);
}

TEST_F(DigestAuthTest, NonceExpiresAfterFiveMinutes) {
    // In place before the challenge, so that the age of the nonce is measured on this clock alone.
    platform::ScopedVirtualClock clock;
    RawClient first(port_);
    const std::string nonce = challengeNonce(first);
    ASSERT_FALSE(nonce.empty());
    // A new connection takes a nonce only from the list of recent ones.
    clock->advance(299);
    RawClient early(port_);
    EXPECT_EQ(digestAnswer(early, nonce, "00000001"), 200);
    // 299 + 1 = 300 seconds, exactly the limit, which already counts as expired.
    clock->advance(1);
    RawClient late(port_);
    EXPECT_EQ(digestAnswer(late, nonce, "00000001"), 401);
}

}  // namespace
}  // namespace zr
