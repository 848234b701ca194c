// The layout "GestureViewController": the pad screen's layout (PadScreenLayout) with the gesture
// pad's surface and hints, and a slider from 0 to 1.
#include "pads/GestureViewController.h"
#include "pads/PadScreenLayout.h"
#include "pads/PadsLayouts.h"
#include "platform/Check.h"

namespace zr {

using namespace ui;

namespace {

/// The surface's own hints, hidden by the first touch.
constexpr std::array<const char*, 3> kGestureHints = {
    "Swipe, tap or pinch to run this mode's actions.",
    "Tap the title to name the gestures.",
    "Swipe the buttons below to change modes.",
};

}  // namespace

UIViewPtr buildGestureLayout(UIViewController& owner) {
    auto* screen = dynamic_cast<GestureViewController*>(&owner);
    ZR_CHECK(screen != nullptr);
    GestureViewController::Outlets o;
    o.gestureView = GesturePadView::create(kPadSurfaceFrame);
    auto views = buildPadScreenLayout(o.gestureView, kGestureHints, 1);
    o.footerView = std::move(views.footerView);
    o.volumeSlider = std::move(views.volumeSlider);
    screen->setOutlets(std::move(o));
    return views.root;
}

}  // namespace zr
