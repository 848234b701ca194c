// The two navigation-bar buttons the pad screens share: on the left the way back to the
// trackpad (the header's back picture with the trackpad icon), on the right the settings
// button. The caller adds their actions. Main thread only.
#pragma once

#include <memory>

#include "ui/UIButton.h"

namespace zr {

/// 55 x 31, "header-back.png" with the trackpad icon; named "Trackpad" for scripts and tests.
std::shared_ptr<ui::UIButton> makePadBackButton();
/// 55 x 31, "header-button.png" with the settings icon; named "Settings".
std::shared_ptr<ui::UIButton> makePadSettingsButton();

}  // namespace zr
