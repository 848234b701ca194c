// The layout "BoxeeViewController": the pad screen's layout (PadScreenLayout) with a picture
// view under it that the screen leaves empty, the remote's surface and hints, and a slider that
// reads the media centre's volume numbers, 0 to 100.
#include "pads/BoxeeViewController.h"
#include "pads/PadScreenLayout.h"
#include "platform/Check.h"

namespace zr {

using namespace ui;

namespace {

constexpr float kBoxeeVolumeMax = 100;

constexpr std::array<const char*, 3> kBoxeeHints = {
    "Swipe to move, tap to choose.",
    "The pad follows the media centre:",
    "menus, videos and music.",
};

}  // namespace

UIViewPtr buildBoxeeLayout(UIViewController& owner) {
    auto* screen = dynamic_cast<BoxeeViewController*>(&owner);
    ZR_CHECK(screen != nullptr);
    BoxeeViewController::Outlets o;
    o.imageView = std::make_shared<UIImageView>(nullptr);
    o.gestureView = BoxeeGesturePadView::create(kPadSurfaceFrame);
    auto views = buildPadScreenLayout(o.gestureView, kBoxeeHints, kBoxeeVolumeMax, o.imageView);
    o.footerView = std::move(views.footerView);
    o.volumeSlider = std::move(views.volumeSlider);
    screen->setOutlets(std::move(o));
    return views.root;
}

}  // namespace zr
