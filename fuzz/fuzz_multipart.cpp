// Fuzz target of the upload form's body reader. An input is one piece-size byte, a Content-Type
// line (up to the first "\n") and the body. The body goes through the reader in pieces whose
// sizes follow from the first byte; a file the reader keeps is moved into a destination folder.
// Nothing may be written anywhere but the partial and destination folders, nothing may be left
// in the partial folder once the reader is gone, the stored name must be a single safe
// component, and no file descriptor may stay open.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Files.h"
#include "webserver/MultipartUploadReader.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_multipart: %s\n", what);
    std::abort();
}

struct Folders {
    fs::path root, partial, destination;
    Folders() {
        char tmpl[] = "/tmp/zr-fuzz-multipart-XXXXXX";
        if (!::mkdtemp(tmpl)) fail("no temporary folder");
        root = tmpl;
        partial = root / "partial";
        destination = root / "destination";
        fs::create_directories(partial);
        fs::create_directories(destination);
    }
};

const Folders& folders() {
    static const Folders f;
    return f;
}

std::size_t entries(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Folders& f = folders();
    const int descriptorsBefore = openDescriptors();
    std::uint32_t state = data[0] * 2654435761u + 1;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t newline = rest.find('\n');
    const std::string_view contentType = rest.substr(0, newline);
    const std::string_view body = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    {
        const auto boundary = zr::MultipartUploadReader::boundaryFromContentType(contentType);
        auto owned = boundary ? std::make_unique<zr::MultipartUploadReader>(*boundary, f.partial, 1 << 20)
                              : std::make_unique<zr::MultipartUploadReader>();
        zr::MultipartUploadReader& reader = *owned;
        for (std::size_t at = 0; at < body.size();) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            const std::size_t piece = std::min<std::size_t>(body.size() - at, 1 + state % (data[0] % 64 + 1));
            reader.processBodyData({reinterpret_cast<const std::uint8_t*>(body.data()) + at, piece});
            at += piece;
        }
        if (entries(f.partial) > 1) fail("more than one partial file");
        if (reader.finishBody()) {
            if (!reader.fileName() || !zr::platform::isSafeName(*reader.fileName())) fail("an unsafe stored name");
            auto moved = reader.moveInto(f.destination);
            if (!moved) fail("a complete file could not be moved");
            if (moved->parent_path() != f.destination) fail("a file outside the destination");
            fs::remove(*moved);
        }
        if (entries(f.partial) != 0) fail("a partial file left after finishBody");
    }
    if (entries(f.partial) != 0 || entries(f.destination) != 0) fail("a file left behind");
    if (entries(f.root) != 2) fail("something written beside the two folders");
    if (openDescriptors() != descriptorsBefore) fail("a file descriptor left open");
    return 0;
}
