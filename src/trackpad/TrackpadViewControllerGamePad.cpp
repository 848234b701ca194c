// The trackpad screen's own game pad presenter, for its "[GAMEPAD" footer tabs.

#include "platform/Check.h"
#include "screens/ScreenPresentation.h"
#include "trackpad/TrackpadViewController.h"
#include "ui/UIViewController.h"

namespace zr {

void TrackpadViewController::raiseGamePad(const std::optional<std::string>& padName) {
    ZR_DCHECK_MAIN_THREAD();
    if (appearCount_ <= 1) return;
    // A new pad each time: it reads its file once, when it loads.
    auto pad = screenNamed("GameViewController");
    if (!pad) return;
    if (padName) presentationOf<GamePadPresentation>(pad)->setFileName(*padName);
    pad->setModalTransitionStyle(ui::UIModalTransitionStyle::FlipHorizontal);
    auto nav = ui::UINavigationController::initWithRootViewController(pad);
    nav->setNavigationBarHidden(true);
    nav->setModalTransitionStyle(ui::UIModalTransitionStyle::FlipHorizontal);
    presentModalViewControllerAnimated(nav, true);
}

}  // namespace zr
