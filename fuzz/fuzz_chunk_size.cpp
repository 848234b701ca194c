// Fuzz target of the chunked body's size-line parser: any bytes give either nothing or the
// value of the leading hexadecimal digits, checked against strtoull on those digits alone.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "webserver/HTTPUtilities.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_chunk_size: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = zr::parseChunkSizeLine(std::span<const std::uint8_t>(data, size));
    std::size_t digits = 0;
    while (digits < size && std::isxdigit(data[digits])) ++digits;
    std::size_t zeros = 0;
    while (zeros < digits && data[zeros] == '0') ++zeros;
    if (digits == 0 || digits - zeros > 16) {
        if (parsed) fail("a size from a line without one, or beyond 64 bits");
        return 0;
    }
    if (!parsed) fail("no size from leading hexadecimal digits");
    const std::string text(reinterpret_cast<const char*>(data), digits);
    if (*parsed != std::strtoull(text.c_str(), nullptr, 16)) fail("the size differs from strtoull's");
    return 0;
}
