// The layout "GameViewController" (landscape: the pads' container with the thumbstick on the
// left and the trackpad with its four zone pictures and captions on the right, and the close
// button) and the registration of the game pad screen's names.
#pragma once

#include "ui/UIView.h"

namespace zr {

namespace ui {
class UIViewController;
}  // namespace ui

/// Builds the game pad screen's views and hands them to its GameViewController.
ui::UIViewPtr buildGameViewController(ui::UIViewController& owner);

/// Registers the layout and the controller under "GameViewController".
void registerGamePadLayouts();

}  // namespace zr
