// Zip extraction of arbitrary bytes: must never crash, and never write
// anything outside the target folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "zip/ZipWrapper.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The process id keeps fuzzing processes that run side by side out of each other's folder.
    static const fs::path base = fs::temp_directory_path() / ("zr-fuzz-zip-" + std::to_string(::getpid()));
    // The same folder serves each input, so leftovers of an aborted run go first.
    fs::remove_all(base);
    fs::create_directories(base / "out");
    {
        // The temporary stream closes at the end of this statement, so the archive is complete
        // before it is opened.
        std::ofstream(base / "in.zip", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                               static_cast<std::streamsize>(size));
    }
    {
        zr::ZipWrapper w;
        if (w.unzipOpenFile(base / "in.zip")) w.unzipFileToOverWrite(base / "out", true);
    }
    // An entry named "../x" would land here.
    for (const auto& e : fs::directory_iterator(base))
        if (e.path().filename() != "out" && e.path().filename() != "in.zip") std::abort();
    fs::remove_all(base);
    return 0;
}
