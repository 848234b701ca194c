// Where screen tests write their pictures for a person to look at.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zr::testing {

/// $ZR_RENDER_DIR when set, else `fallback` in the temporary folder; made when missing.
inline std::filesystem::path renderFolder(const std::string& fallback) {
    const char* env = std::getenv("ZR_RENDER_DIR");
    auto dir = env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path() / fallback;
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace zr::testing
