// The controlled computer's X display, seen from the simulator: where its pointer is and
// a picture of its screen. Each call opens its own short connection to the display (the
// checks are rare and the display may come and go).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zr::sim {

struct DesktopPoint {
    int x = 0;
    int y = 0;
    bool operator==(const DesktopPoint&) const = default;
};

/// The pointer's position on the root window of `display` (":N"); nullopt when the
/// display cannot be opened.
std::optional<DesktopPoint> desktopPointer(const std::string& display);

/// The keysym an X keysym name stands for ("Return", "F5", "a", "0xff0d"); nullopt for none.
std::optional<unsigned long> desktopKeysym(const std::string& name);

/// Writes the whole screen of `display` as a PNG file; an error text, or "" when written.
std::string saveDesktopPicture(const std::string& display, const std::filesystem::path& path);

}  // namespace zr::sim
