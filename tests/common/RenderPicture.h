// Writes a view's picture for a person to look at (screen and editor render tests).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/RenderFolder.h"
#include "ui/UIView.h"
#include "ui/ViewRendering.h"

namespace zr::testing {

/// `view`, laid out, as `name`.png at scale 2 in renderFolder(`folder`); a failure when no
/// picture was written.
inline void writePicture(ui::UIView& view, const std::string& folder, const std::string& name) {
    view.layoutIfNeeded();
    const auto path = renderFolder(folder) / (name + ".png");
    ASSERT_TRUE(ui::saveViewToPNGFile(view, path.string(), 2.0).ok()) << path;
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
}

}  // namespace zr::testing
