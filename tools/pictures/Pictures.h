// The table of every picture of the application's bundle: its path inside the bundle, its
// size in points and the painter that draws it. Each picture is written at scale 1 and, as
// "<name>@2x.png", at scale 2, from the same painter, so the two always match.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/CGContext.h"

namespace zr::pictures {

struct Picture {
    std::string path;  // relative to the bundle, e.g. "Images/TabIcons/play.png"
    double width = 0;  // points
    double height = 0;
    std::function<void(ui::CGContext&)> paint;
};

/// Every picture, in a stable order.
const std::vector<Picture>& allPictures();

}  // namespace zr::pictures
