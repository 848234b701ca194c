// The buttons of the default presentation overlay, read from the overlay's own property list
// in the resources, so that the drawn layer and the file that cuts it up always agree.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zr::pictures {

struct OverlayButtonLayout {
    double x = 0, y = 0, width = 0, height = 0;
    std::string label;  // the button's "id"
    std::string glyph;  // the symbol drawn for that id
};

/// Where the resources are (set once by the tool's main before drawing).
void setResourcesDirectory(std::filesystem::path dir);

/// The buttons of resources/Apps/Presentation/Slides.plist; empty when it cannot be read.
const std::vector<OverlayButtonLayout>& presentationOverlay();

}  // namespace zr::pictures
