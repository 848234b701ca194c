// The layout "MainWindow" of the trackpad screen (the phone's main interface file) and the
// controller name "TrackpadViewController", registered so that the application delegate can
// make its root screen without knowing the class.
#pragma once

#include "ui/UIView.h"
#include "ui/UIViewController.h"

namespace zr {

/// Registers "MainWindow" and "TrackpadViewController"; called once by the application and by
/// test fixtures (never by a static initialiser). Repeating it is harmless.
void registerTrackpadScreenLayouts();

/// Builds the trackpad screen's view and hands the owner (a TrackpadViewController) its
/// outlets: background picture, surface with its scroll button, label, hidden field, toolbar.
ui::UIViewPtr buildTrackpadMainWindow(ui::UIViewController& owner);

}  // namespace zr
