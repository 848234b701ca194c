// Apple Remote Desktop authentication: the credentials block and the key agreement's
// numbers in memory, then the whole exchange against the scripted ARD peer (which is first
// checked against libvncclient, so that it is known right before it judges our client).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "ConnectionFixture.h"
#include "MemoryStream.h"
#include "common/PythonPeer.h"
#include "remote/RfbArdSecurity.h"
#include "remote/RfbHandshake.h"
#include "json/JsonSerializer.h"

namespace zr {
namespace {

using rfb::ArdSecurity;
using testing::MemoryStream;
using testing::PythonPeer;

// Checks the login from both ends against expected fields that fieldHex builds as hex text,
// without using the client's own block code. The memory tests call ArdSecurity directly or run
// doHandshake over a MemoryStream. The others start ard_server.py with the login it should accept,
// let the probe program or the fixture's VncConnection log in, and then read the peer's JSON
// report. Connection tests wait for the fixture's notification before they look at any state,
// because the outcome arrives through the main run loop.
std::string hexOf(const std::uint8_t* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // High four bits first, so 0xC3 becomes "c3".
        out += d[p[i] >> 4];
        out += d[p[i] & 15];
    }
    return out;
}

/// A field as the block must hold it: the bytes, then zeros, 64 in all.
std::string fieldHex(const std::string& text) {
    // Cut first, then pad: 70 characters lose their last 6 and leave no room for a zero, while
    // "pw" becomes 7077 followed by 62 zero bytes. The result always has 128 hex digits.
    std::string f = text.substr(0, 64);
    f.resize(64, '\0');
    return hexOf(reinterpret_cast<const std::uint8_t*>(f.data()), 64);
}

TEST(ArdSecurity, CredentialsBlockFields) {
    const std::string seventy(70, 'u');
    struct Row {
        const char* what;
        std::optional<std::string> user, password;
        std::string userField, passwordField;
    };
    // The lengths sit on both sides of the field size, where a terminator no longer fits. Length
    // counts in bytes, not characters: the UTF-8 row has three characters but five bytes.
    const Row rows[] = {
        {"70 characters: the first 64 bytes, no terminator", seventy, "pw", fieldHex(seventy), fieldHex("pw")},
        {"64 characters exactly", std::string(64, 'x'), "", fieldHex(std::string(64, 'x')), fieldHex("")},
        {"nil copies nothing", std::nullopt, std::nullopt, fieldHex(""), fieldHex("")},
        {"UTF-8 bytes", "\xC3\xA9t\xC3\xA9", "p", fieldHex("\xC3\xA9t\xC3\xA9"), fieldHex("p")},
    };
    for (const Row& r : rows) {
        const auto block = ArdSecurity::credentialsBlock(r.user, r.password);
        EXPECT_EQ(hexOf(block.data(), 64), r.userField) << r.what;
        // The password field starts right after the 64 bytes of the user field, so a user name
        // that ran over would show up here.
        EXPECT_EQ(hexOf(block.data() + 64, 64), r.passwordField) << r.what;
    }
}

TEST(ArdSecurity, ShortNumbersAreWrittenWithLeadingZeros) {
    // With generator 2 and private key 5 the public key is 32: 127 zero bytes, then 0x20.
    std::vector<std::uint8_t> prime(128, 0xFF);
    // Numbers are big-endian, so the value goes in the last byte. The modulus is far larger than
    // 2^5 or 3^5, so neither result is reduced and both can be checked by hand.
    std::vector<std::uint8_t> server(128, 0);
    server.back() = 3;
    std::vector<std::uint8_t> priv(128, 0);
    priv.back() = 5;
    std::vector<std::uint8_t> pub, secret;
    ASSERT_TRUE(ArdSecurity::agree(2, prime, server, priv, &pub, &secret));
    ASSERT_EQ(pub.size(), 128u);
    EXPECT_EQ(std::count(pub.begin(), pub.end() - 1, 0), 127);
    EXPECT_EQ(pub.back(), 32);
    ASSERT_EQ(secret.size(), 128u);
    EXPECT_EQ(secret.back(), 243);  // 3^5
    EXPECT_FALSE(ArdSecurity::agree(2, std::vector<std::uint8_t>(128, 0), server, priv, &pub, &secret))
        << "a zero prime has no group";
}

TEST(ArdSecurity, RefusesKeyLengthZeroAndShortInput) {
    const rfb::Credentials credentials{"u", "p"};
    struct Row {
        const char* what;
        testing::Bytes input;
    };
    // Each input offers one security type, 30, then gives generator 2 as two bytes and the key
    // length as two more. The lengths are 0, 65535, and 4 with only two bytes of the prime
    // following.
    const Row rows[] = {
        {"key length 0", {1, 30, 0, 2, 0, 0}},
        {"key length above the limit", {1, 30, 0, 2, 0xFF, 0xFF}},
        {"prime cut short", {1, 30, 0, 2, 0, 4, 1, 2}},
    };
    for (const Row& r : rows) {
        MemoryStream s(r.input);
        EXPECT_EQ(rfb::doHandshake(s, "RFB 003.008\n", credentials, "p").result, rfb::HandshakeResult::ArdRefused) << r.what;
        // Nothing was sent after the chosen type: no credentials go out on a refused exchange.
        EXPECT_EQ(s.output().size(), 13u) << r.what;
    }
}

/// libvncclient against the ARD peer: exit status of the probe.
int probe(const PythonPeer& peer, const std::string& user, const std::string& password) {
    const std::string command = std::string(ZR_ARD_PROBE) + " 127.0.0.1 " + peer.port() + " '" + user + "' '" +
                                password + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code itself. A probe that did not exit
    // normally gives -1, which cannot be mistaken for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ArdPeer, IsRightAboutLibvncclient) {
    {
        PythonPeer peer("ard_server.py", {"--user", "alice", "--password", "secret", "--types", "30"});
        ASSERT_NE(peer.port(), "0");
        EXPECT_EQ(probe(peer, "alice", "secret"), 0);
        const Value r = peer.readJson();
        EXPECT_TRUE(r["ok"].boolValue()) << *JSONString(r);
    }
    {
        PythonPeer peer("ard_server.py", {"--user", "alice", "--password", "secret", "--types", "30"});
        // Any nonzero status passes here, so the peer's own report is checked too.
        EXPECT_NE(probe(peer, "alice", "wrong"), 0);
        EXPECT_FALSE(peer.readJson()["ok"].boolValue());
    }
}

TEST_F(VncConnectionTest, ArdLoginAgainstThePeer) {
    const std::string user(70, 'a');
    // The 70-character name makes the field longer than it can hold, so the report below also
    // proves the cut to 64 bytes over a real connection.
    PythonPeer peer("ard_server.py", {"--user", user, "--password", "s3cret"});
    conn->setUsername(user);
    conn->setPassword("s3cret");
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(waitFor("ConnectionSuccess"));
    EXPECT_TRUE(conn->isMac());
    EXPECT_FALSE(conn->isZorvoVNC());
    EXPECT_EQ(conn->maxScreenX(), 800);
    conn->disconnect();
    const Value report = peer.readJson();
    EXPECT_TRUE(report["ok"].boolValue());
    EXPECT_EQ(report["chosen"].intValue(), 30);
    EXPECT_EQ(report["client_version"].stringValue(), "RFB 003.008\n");
    // The key is sent at the full length of the prime, whatever its numeric value.
    EXPECT_EQ(report["public_key_length"].intValue(), 128);
    // The whole block, zeros after the terminator included.
    EXPECT_EQ(report["user_field"].stringValue(), fieldHex(user));
    EXPECT_EQ(report["password_field"].stringValue(), fieldHex("s3cret"));
    // ClientInit is a single byte, and 1 asks for a shared session.
    EXPECT_EQ(report["client_init"].stringValue(), "01");
}

TEST_F(VncConnectionTest, ArdRefusalIsReportedAsArd) {
    PythonPeer peer("ard_server.py", {"--user", "alice", "--password", "secret"});
    conn->setUsername("alice");
    conn->setPassword("wrong");
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(waitFor("ConnectionFailure"));
    // Index 0 also requires that no other observed notification, such as ConnectionSuccess, came
    // before the failure.
    EXPECT_EQ(notes[0].second["error"].stringValue(), "ARD");
    EXPECT_FALSE(peer.readJson()["ok"].boolValue());
    EXPECT_FALSE(conn->isConnected());
}

TEST_F(VncConnectionTest, ArdKeyLengthZeroFromThePeerIsRefused) {
    PythonPeer peer("ard_server.py", {"--user", "alice", "--password", "secret", "--key-length-zero"});
    conn->setUsername("alice");
    conn->setPassword("secret");
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(waitFor("ConnectionFailure"));
    EXPECT_EQ(notes[0].second["error"].stringValue(), "ARD");
    // An empty "after" is what shows that the client stopped; the "ARD" error alone would not tell
    // whether it had sent something first.
    EXPECT_EQ(peer.readJson()["after"].stringValue(), "") << "no credentials after a key length of 0";
}

}  // namespace
}  // namespace zr
