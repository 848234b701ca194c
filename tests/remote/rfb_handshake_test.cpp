// The RFB handshake on a scripted stream: versions, security type choice, results, ServerInit.
#include <gtest/gtest.h>

#include <random>

#include "MemoryStream.h"
#include "remote/Des.h"
#include "remote/RfbHandshake.h"

namespace zr::rfb {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::concat;
using testing::MemoryStream;
using testing::serverInit;

// The SecurityResult is a four-byte number in which 0 means success.
const Bytes kOk{0, 0, 0, 0};

// The answer never exceeds 3.8: versions 3.6 to 3.8 are echoed, 3.5 falls back to 3.3, and higher
// or unreadable versions are answered with 3.8.
TEST(RfbHandshake, ClientVersionAnswersServerVersion) {
    const std::pair<const char*, const char*> rows[] = {
        {"RFB 003.003\n", "RFB 003.003\n"}, {"RFB 003.005\n", "RFB 003.003\n"}, {"RFB 003.006\n", "RFB 003.006\n"},
        {"RFB 003.007\n", "RFB 003.007\n"}, {"RFB 003.008\n", "RFB 003.008\n"}, {"RFB 003.889\n", "RFB 003.008\n"},
        {"RFB 004.001\n", "RFB 003.008\n"}, {"RFB garbage", "RFB 003.008\n"},
    };
    for (const auto& [server, client] : rows) EXPECT_EQ(clientVersionFor(server), client) << server;
}

// A result of 0 means that nothing on the list fits. Without credentials {1, 2} gives 2, so a
// server that can ask for a password is preferred to an open login. With a password alone {1} is
// refused, not joined without protection. With user and password {1, 30} gives 30, while {2} gives
// 0.
TEST(RfbHandshake, SecurityTypeChoiceByCredentials) {
    struct Row {
        Bytes list;
        std::optional<std::string> user, pass;
        std::uint8_t chosen;
        bool zorvo, mac;
    };
    // A missing value is not the same as an empty one: the row with type 81 passes an empty
    // password, the others leave it out.
    const std::optional<std::string> none;
    const Row rows[] = {
        {{1, 2}, none, none, 2, false, false},
        {{1}, none, none, 1, false, false},
        {{1, 30}, "u", "p", 30, false, false},
        {{2}, "u", "p", 0, false, false},
        {{1}, none, "p", 0, false, false},
        {{1, 2, 80}, none, "p", 2, false, false},
        {{81, 2}, none, "", 81, true, true},
        {{80}, none, none, 80, true, false},
        {{30, 2}, none, "p", 2, false, false},
        {{30, 2}, none, none, 30, false, false},
        {{2, 1}, "u", none, 1, false, false},
        {{16, 19}, none, none, 0, false, false},
    };
    for (const Row& r : rows) {
        // Declared inside the loop so that a true left by one row cannot satisfy the next.
        bool zorvo = false, mac = false;
        const std::uint8_t t = chooseSecurityType(r.list, Credentials{r.user, r.pass}, &zorvo, &mac);
        // The cast makes the type print as a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(t, r.chosen) << "list starting " << int(r.list[0]);
        EXPECT_EQ(zorvo, r.zorvo);
        EXPECT_EQ(mac, r.mac);
    }
}

TEST(RfbHandshake, NoneOn38ReadsSecurityResultAndServerInit) {
    // The first {1, 1} is a list of one security type, type 1 (None). Version 3.8 sends a
    // SecurityResult even after None, so kOk must stand before ServerInit.
    MemoryStream s(concat({{1, 1}, kOk, serverInit(1440, 900, "my desktop")}));
    const auto out = doHandshake(s, "RFB 003.008\n", {}, "");
    EXPECT_EQ(out.result, HandshakeResult::Success);
    EXPECT_EQ(out.width, 1440);
    EXPECT_EQ(out.height, 900);
    EXPECT_EQ(out.bitsPerPixel, 32);
    EXPECT_EQ(out.desktopName, "my desktop");
    EXPECT_FALSE(out.isMac);
    // Client version, the chosen type, ClientInit (shared).
    EXPECT_EQ(s.output(), concat({bytesOf("RFB 003.008\n"), {1}, {1}}));
    // Nothing may be left over, since the next reader of the stream would take the remaining bytes
    // for the start of a server message.
    EXPECT_EQ(s.unread(), 0u);
}

TEST(RfbHandshake, NoneOn37And33HasNoSecurityResult) {
    MemoryStream s37(concat({{1, 1}, serverInit(800, 600)}));
    EXPECT_EQ(doHandshake(s37, "RFB 003.007\n", {}, "").result, HandshakeResult::Success);
    // A 3.3 server decides the type itself and sends it as a four-byte number instead of a list.
    MemoryStream s33(concat({{0, 0, 0, 1}, serverInit(800, 600)}));
    EXPECT_EQ(doHandshake(s33, "RFB 003.003\n", {}, "").result, HandshakeResult::Success);
    // The single 1 after the version is ClientInit.
    EXPECT_EQ(s33.output(), concat({bytesOf("RFB 003.003\n"), {1}}));  // no type byte on 3.3
}

TEST(RfbHandshake, VncChallengeResponseAndResults) {
    Bytes challenge(16);
    // The bytes run from 0xA0 to 0xAF, all different, so a swapped or repeated half of the
    // challenge would change the response.
    for (int i = 0; i < 16; ++i) challenge[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
    struct Row {
        Bytes result;
        HandshakeResult expected;
    };
    // Any result but 0 is a refusal. In {1, 0, 0, 0} the last byte is 0, so a reader that looked
    // at that byte alone would take it for success.
    const Row rows[] = {{kOk, HandshakeResult::Success}, {{0, 0, 0, 1}, HandshakeResult::PasswordRejected},
                        {{0, 0, 0, 2}, HandshakeResult::PasswordRejected}, {{1, 0, 0, 0}, HandshakeResult::PasswordRejected}};
    for (const Row& r : rows) {
        MemoryStream s(concat({{1, 2}, challenge, r.result, serverInit(10, 10)}));
        const auto out = doHandshake(s, "RFB 003.008\n", Credentials{std::nullopt, "longpassword"}, "longpassword");
        EXPECT_EQ(out.result, r.expected);
        // Only the first eight characters form the key.
        const std::uint8_t key[8] = {'l', 'o', 'n', 'g', 'p', 'a', 's', 's'};
        const auto response = vncEncryptChallenge(challenge.data(), key);
        const Bytes expectedOut = concat({bytesOf("RFB 003.008\n"), {2}, Bytes(response.begin(), response.end())});
        // Stops here if the output is too short, because the slice below would otherwise run past
        // its end.
        ASSERT_GE(s.output().size(), expectedOut.size());
        // Compares the first 29 bytes only: 12 of version, 1 of type and 16 of response. After a
        // success ClientInit follows them.
        EXPECT_EQ(Bytes(s.output().begin(), s.output().begin() + static_cast<long>(expectedOut.size())), expectedOut);
    }
}

TEST(RfbHandshake, NoPasswordGivesZeroKey) {
    EXPECT_EQ(VncAuthSecurity::keyFromPassword(""), (std::array<std::uint8_t, 8>{}));
    // Short passwords are filled up with zero bytes: "ab" gives 'a', 'b' and six zeros.
    EXPECT_EQ(VncAuthSecurity::keyFromPassword("ab"), (std::array<std::uint8_t, 8>{'a', 'b'}));
}

// Letters beyond ASCII are key bytes of the NeXTSTEP character set, not of Latin-1.
TEST(RfbHandshake, PasswordKeyBytesUseTheNeXTSTEPCharacterSet) {
    using Key = std::array<std::uint8_t, 8>;
    // The password comes in as UTF-8, but the key counts characters: the two bytes of é become the
    // single byte 0xDD. The limit of eight applies after that conversion, so "pässwörter" is cut
    // after the first t. Array places not listed are zero.
    const std::pair<const char*, Key> rows[] = {
        {"\xC3\xA9", {0xDD}},                                             // é
        {"\xC3\xBC\xC3\x9F", {0xF6, 0xFB}},                                 // ü ß
        {"\xC3\x85\xC3\x98\xC3\xA6", {0x86, 0xE9, 0xF1}},                     // Å Ø æ
        {"\xC2\xA0\xC3\xBF\xC5\x81\xEF\xAC\x81", {0x80, 0xFD, 0xE8, 0xAE}},    // no-break space ÿ Ł ﬁ
        {"p\xC3\xA4ssw\xC3\xB6rter", {'p', 0xD9, 's', 's', 'w', 0xF0, 'r', 't'}},  // only eight
        {"\xE2\x82\xAC", {0xAC}},  // the euro sign is not in the set: low 8 bits of its unit
    };
    for (const auto& [password, key] : rows) EXPECT_EQ(VncAuthSecurity::keyFromPassword(password), key) << password;
    EXPECT_EQ(nextStepByte(u'\u00FE'), std::optional<std::uint8_t>(0xFC));
    // A character outside the set has no byte here. Falling back to the low 8 bits, as for the
    // euro sign (0x20AC gives 0xAC), is left to keyFromPassword.
    EXPECT_EQ(nextStepByte(u'\u0100'), std::nullopt);

    // The key the server sees is that of the NeXTSTEP bytes.
    Bytes challenge(16, 0x5A);
    MemoryStream s(concat({{1, 2}, challenge, kOk, serverInit(10, 10)}));
    ASSERT_EQ(doHandshake(s, "RFB 003.008\n", Credentials{std::nullopt, "\xC3\xA9t\xC3\xA9"}, "\xC3\xA9t\xC3\xA9").result,
              HandshakeResult::Success);
    const std::uint8_t key[8] = {0xDD, 't', 0xDD};
    const auto response = vncEncryptChallenge(challenge.data(), key);
    // The response starts after 12 bytes of version and 1 of type, and is 16 bytes long, hence 13
    // to 29.
    EXPECT_EQ(Bytes(s.output().begin() + 13, s.output().begin() + 29), Bytes(response.begin(), response.end()));
}

TEST(RfbHandshake, Failures) {
    struct Row {
        const char* what;
        std::string version;
        Bytes input;
        Credentials credentials;
    };
    // The type 0, 0, 1, 1 is the number 257; cut down to one byte it would pass for type 1. The
    // last row claims a name of 0xFFFFFFFF bytes, which must fail and not be waited for or
    // allocated. The "closed" rows end the stream in the middle of a field.
    const Row rows[] = {
        {"nothing acceptable: byte 0 sent", "RFB 003.008\n", {1, 2}, Credentials{"u", "p"}},
        {"empty list", "RFB 003.008\n", {0}, {}},
        {"3.3 server refuses (type 0)", "RFB 003.003\n", {0, 0, 0, 0, 0, 0, 0, 5, 'n', 'o', 'p', 'e', '!'}, {}},
        {"3.3 unknown type", "RFB 003.003\n", {0, 0, 0, 16}, {}},
        {"3.3 type beyond a byte", "RFB 003.003\n", {0, 0, 1, 1}, {}},
        {"closed after version", "RFB 003.008\n", {}, {}},
        {"closed in the list", "RFB 003.008\n", {3, 1}, {}},
        {"closed in the challenge", "RFB 003.008\n", {1, 2, 1, 2, 3}, {}},
        {"closed in ServerInit", "RFB 003.008\n", concat({{1, 1}, kOk, {0, 10, 0}}), {}},
        {"desktop name absurdly long", "RFB 003.008\n",
         concat({{1, 1}, kOk, {0, 1, 0, 1, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}),
         {}},
    };
    for (const Row& r : rows) {
        MemoryStream s(r.input);
        EXPECT_EQ(doHandshake(s, r.version, r.credentials, "").result, HandshakeResult::Failure) << r.what;
    }
    // A nonzero result counts as a rejected password even after type None, and even when the
    // stream ends before a reason text.
    MemoryStream refused({1, 1, 0, 0, 0, 1});
    EXPECT_EQ(doHandshake(refused, "RFB 003.008\n", {}, "").result, HandshakeResult::PasswordRejected);
    MemoryStream noSend({1, 1});
    // With sends failing, the client cannot deliver its version, although the server's bytes are
    // there to be read.
    noSend.setFailSends(true);
    EXPECT_EQ(doHandshake(noSend, "RFB 003.008\n", {}, "").result, HandshakeResult::Failure);
}

TEST(RfbHandshake, LongDesktopNameIsReadWholeAndKeptShort) {
    const std::string name(5000, 'n');
    MemoryStream s(concat({{1, 1}, kOk, serverInit(640, 480, name)}));
    const auto out = doHandshake(s, "RFB 003.008\n", {}, "");
    EXPECT_EQ(out.result, HandshakeResult::Success);
    EXPECT_EQ(out.desktopName.size(), kMaxKeptNameLength);
    // The part of the name beyond the kept length must still be read off the stream, or it would
    // be mistaken for messages.
    EXPECT_EQ(s.unread(), 0u);
}

TEST(RfbHandshake, Mac889AndZorvoSetEncodings) {
    MemoryStream mac(concat({{1, 1}, kOk, serverInit(10, 10)}));
    const auto m = doHandshake(mac, "RFB 003.889\n", {}, "");
    // The Mac is recognised by the server's 003.889, even though the client answers with 003.008.
    EXPECT_TRUE(m.isMac);
    EXPECT_EQ(m.clientVersion, "RFB 003.008\n");

    // Type 80 runs like VNC authentication: a challenge of 16 bytes, then the result.
    MemoryStream zorvo(concat({{1, 80}, Bytes(16, 7), kOk, serverInit(10, 10)}));
    const auto z = doHandshake(zorvo, "RFB 003.008\n", {}, "");
    EXPECT_EQ(z.result, HandshakeResult::Success);
    EXPECT_TRUE(z.isZorvoVNC);
    EXPECT_FALSE(z.isMac);
    // Nine bytes are 1 of ClientInit and 8 of SetEncodings: message type 2, padding, a count of 1,
    // and 0xFFFFFF21, which is -223, the DesktopSize encoding. With type None the output ends at
    // ClientInit.
    const Bytes tail(zorvo.output().end() - 9, zorvo.output().end());
    EXPECT_EQ(tail, (Bytes{1, 2, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0x21}));  // ClientInit, SetEncodings
}

TEST(RfbHandshake, RandomServerBytesNeverCrash) {
    // The fixed seed makes the same inputs come up again, so a failing round can be repeated.
    std::mt19937 rng(6);
    std::uniform_int_distribution<int> len(0, 80), byte(0, 255);
    const char* versions[] = {"RFB 003.003\n", "RFB 003.007\n", "RFB 003.008\n"};
    for (int i = 0; i < 3000; ++i) {
        Bytes input(static_cast<std::size_t>(len(rng)));
        for (auto& b : input) b = static_cast<std::uint8_t>(byte(rng));
        if (i % 2 && input.size() > 2) input[0] = 1, input[1] = static_cast<std::uint8_t>(i % 3 ? 1 : 2);
        MemoryStream s(input);
        const HandshakeResult r = doHandshake(s, versions[i % 3], Credentials{std::nullopt, std::string(i % 4 ? "pw" : "")}, "pw").result;
        // Random bytes may lead to any of the three results; what counts is that the handshake
        // returns at all.
        EXPECT_TRUE(r == HandshakeResult::Success || r == HandshakeResult::Failure || r == HandshakeResult::PasswordRejected);
    }
}

}  // namespace
}  // namespace zr::rfb
