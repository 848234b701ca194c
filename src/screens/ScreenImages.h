// Pictures of this library's screens that the bundle may lack.
// Main thread only.
#pragma once

#include <memory>

#include "ui/UIImage.h"

namespace zr {

/// The Wake-on-LAN button of a saved computer: the bundle's "profile-launch.png" (pressed:
/// "profile-launch-press.png"), or where the bundle has none a drawn round blue button
/// with a power sign.
std::shared_ptr<ui::UIImage> wakeOnLanButtonImage(bool pressed);

}  // namespace zr
