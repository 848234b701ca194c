// Fuzz target of the web socket's frame reader: the bytes arrive as the socket delivers them
// to an open web socket (one frame-type byte, then the text up to 0xFF within the frame cap),
// and the first line goes through the handshake key parser. Every message handed on must be
// UTF-8 without 0xFF, and a closed web socket must hand on nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Utf8.h"
#include "webserver/WebSocket.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_websocket: %s\n", what);
    std::abort();
}

class Probe : public zr::WebSocket {
public:
    using WebSocket::WebSocket;
    bool closed = false;
    void open() { didOpen(); }

protected:
    void didReceiveMessage(const std::string& msg) override {
        if (closed) fail("message after close");
        if (!zr::platform::isValidUtf8(msg) || msg.find('\xff') != std::string::npos) fail("bad message handed on");
    }
    void didClose() override {
        if (closed) fail("closed twice");
        closed = true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)zr::WebSocket::processKey(input.substr(0, input.find('\n')));

    auto socket = zr::QueueSocket::create();
    auto request = zr::HTTPMessage::initEmptyRequest();
    auto ws = zr::WebSocket::create<Probe>(request, socket);
    ws->open();
    std::size_t at = 0;
    while (at < size && !ws->closed) {
        ws->socketDidReadDataWithTag(socket, zr::platform::Data(data + at, data + at + 1),
                                     zr::WebSocket::TAG_PAYLOAD_PREFIX);
        ++at;
        if (ws->closed) break;
        const std::size_t limit = std::min(size - at, zr::WebSocket::kMaxFrameLength + 1);
        const auto end = input.substr(at, limit).find('\xff');
        if (end == std::string_view::npos) break;  // the socket would wait, or close at the cap
        ws->socketDidReadDataWithTag(socket, zr::platform::Data(data + at, data + at + end + 1),
                                     zr::WebSocket::TAG_MSG_PLUS_SUFFIX);
        at += end + 1;
    }
    return 0;
}
