#include "screens/ProgressAlert.h"

#include <algorithm>

#include "platform/Check.h"
#include "ui/Metrics.h"
#include "ui/UIActivityIndicatorView.h"

namespace zr {

namespace {
// What an alert without buttons keeps below its text.
constexpr ui::CGFloat kBottomPadding = 6;
}  // namespace

std::shared_ptr<ui::UIAlertView> showProgressAlert(const std::string& title,
                                                   std::weak_ptr<ui::UIAlertViewDelegate> delegate) {
    ZR_DCHECK_MAIN_THREAD();
    auto alert =
        std::make_shared<ui::UIAlertView>(title, "", std::move(delegate), std::nullopt, std::vector<std::string>{});
    auto indicator = std::make_shared<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::WhiteLarge);
    indicator->startAnimating();
    alert->addSubview(indicator);
    alert->show();
    // Placed once the alert has its shown size: centred on the platform's 320-point screen
    // and 20 points above the bottom by half its own height. The alert is first made taller
    // by that much, keeping its centre, so that the indicator sits under the title (our
    // alerts are only as tall as their text and buttons).
    const ui::CGSize size = indicator->frame().size;
    ui::CGRect frame = alert->frame();
    const ui::CGFloat grow = 1.5 * size.height + 20 - kBottomPadding;
    frame.origin.y = std::max<ui::CGFloat>(0, frame.origin.y - grow / 2);
    frame.size.height += grow;
    alert->setFrame(frame);
    indicator->setFrame(ui::CGRectMake(ui::metrics::kPhoneScreen.width / 2 - size.width,
                                       frame.size.height - 1.5 * size.height - 20, size.width, size.height));
    return alert;
}

void dismissProgressAlert(std::shared_ptr<ui::UIAlertView>& alert) {
    ZR_DCHECK_MAIN_THREAD();
    if (!alert) return;
    auto dismissed = std::move(alert);
    alert.reset();
    dismissed->dismissWithClickedButtonIndexAnimated(-1, true);
}

}  // namespace zr
