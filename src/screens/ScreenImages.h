// Pictures the screens of this library draw themselves.
// Main thread only.
#pragma once

#include <memory>

#include "ui/UIImage.h"

namespace zr {

/// The Wake-on-LAN button of a saved computer ("profile-launch.png", pressed:
/// "profile-launch-press.png"), drawn: a round blue button with a power sign.
std::shared_ptr<ui::UIImage> wakeOnLanButtonImage(bool pressed);

}  // namespace zr
