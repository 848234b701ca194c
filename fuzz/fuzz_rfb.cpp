// Fuzz target of what an RFB server sends: the handshake after the version line, and the
// server-message stream. The first byte chooses the protocol version, the credentials and
// the pixel size; the rest is the server's bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "remote/MemoryStream.h"
#include "remote/RfbHandshake.h"
#include "remote/RfbReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const versions[] = {"RFB 003.003\n", "RFB 003.007\n", "RFB 003.008\n", "RFB 003.889\n"};
    const std::uint8_t choice = data[0];
    std::vector<std::uint8_t> bytes(data + 1, data + size);

    zr::testing::MemoryStream handshakeStream(bytes);
    zr::rfb::Credentials credentials;
    if (choice & 4) credentials.username = "user";
    if (choice & 8) credentials.password = "password";
    zr::rfb::doHandshake(handshakeStream, versions[choice & 3], credentials, "password");

    struct Ignore : zr::rfb::ServerMessageHandler {
    } handler;
    zr::testing::MemoryStream messageStream(bytes);
    static const std::uint8_t pixelSizes[] = {8, 16, 32, 0};
    zr::rfb::ServerMessageReader reader(messageStream, pixelSizes[(choice >> 4) & 3]);
    zr::rfb::ReadResult result;
    while ((result = reader.readMessage(handler)) == zr::rfb::ReadResult::Message) {
    }
    if (result == zr::rfb::ReadResult::Unframed) reader.discardRest();
    return 0;
}
