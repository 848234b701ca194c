#include "trackpad/TabBarView.h"

#include "platform/Check.h"

namespace zr {

std::shared_ptr<TabBarView> TabBarView::initWithFrame(ui::CGRect frame) {
    ZR_DCHECK_MAIN_THREAD();
    auto bar = std::make_shared<TabBarView>(frame);
    bar->build();
    return bar;
}

TabBarView::TabBarView(ui::CGRect frame) : MomentumScrollingView(frame) {}
TabBarView::~TabBarView() = default;

void TabBarView::build() {}
void TabBarView::clearTouches() {}
void TabBarView::handlePan(ui::UIPanGestureRecognizer&) {}
void TabBarView::handleLongPress(ui::UILongPressGestureRecognizer&) {}
void TabBarView::handleSwipeUp(ui::UISwipeGestureRecognizer&) {}
void TabBarView::hideVolumeSlider() {}
void TabBarView::showVolumeSlider() {}
void TabBarView::repeatVolume(ui::UISlider&) {}
void TabBarView::updateVolume(ui::UISlider&) {}
void TabBarView::returnVolume(ui::UISlider&) {}
void TabBarView::handleVolumeNotification(const platform::Notification&) {}
void TabBarView::wasHeld(float) {}
void TabBarView::startedScrolling() {}
void TabBarView::stoppedScrolling() {}
void TabBarView::scrollMouse(ui::CGPoint) {}
void TabBarView::doScrollingMomentum() {}
void TabBarView::removeDisc() {}
void TabBarView::scheduleHide() {}
void TabBarView::cancelHide() {}
void TabBarView::setRecognizersEnabled(bool) {}

}  // namespace zr
