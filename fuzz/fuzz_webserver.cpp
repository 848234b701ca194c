// Fuzz target of the web server's request parsing: the bytes are fed as the connection feeds
// them (line by line up to CR LF), and a complete header's "Range" value, query and target go
// through the range parser, the query parser and the path mapping. A mapped path must stay
// below the document root.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "webserver/HTTPConnection.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_webserver: %s\n", what);
    std::abort();
}

class Probe : public zr::HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;
    using HTTPConnection::filePathForURIAllowDirectory;
    using HTTPConnection::parseParams;
    using HTTPConnection::parseRangeRequestWithContentLength;
    // No index files: path mapping stays a pure string operation for nonexistent roots.
    std::vector<std::string> directoryIndexFileNames() override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string root = "/nonexistent-zr-fuzz/www";
    static auto config = std::make_shared<zr::HTTPConfig>(std::weak_ptr<zr::HTTPServer>(), root);
    static Probe probe(nullptr, config);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto message = zr::HTTPMessage::initEmptyRequest();
    std::size_t lines = 0;
    while (!input.empty() && !message.isHeaderComplete() && lines++ < 100) {
        const auto end = input.find("\r\n");
        const auto line = input.substr(0, end == std::string_view::npos ? input.size() : end + 2);
        input.remove_prefix(line.size());
        if (!message.appendData(line)) return 0;
    }
    if (!message.isHeaderComplete()) return 0;
    if (message.method().empty() || message.url().empty()) fail("complete header without request line");
    (void)message.messageData();
    if (const auto range = message.headerField("Range")) {
        (void)probe.parseRangeRequestWithContentLength(*range, input.size());
        (void)probe.parseRangeRequestWithContentLength(*range, 0);
    }
    const auto& url = message.url();
    if (const auto q = url.find('?'); q != std::string::npos) (void)probe.parseParams(url.substr(q + 1));
    if (const auto path = probe.filePathForURIAllowDirectory(url, true)) {
        if (*path != root && path->compare(0, root.size() + 1, root + "/") != 0) fail("path left the document root");
    }
    return 0;
}
