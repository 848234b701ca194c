#include "trackpad/CircularScrollingView.h"

#include "platform/Check.h"

namespace zr {

std::shared_ptr<CircularScrollingView> CircularScrollingView::initWithFrame(ui::CGRect frame) {
    ZR_DCHECK_MAIN_THREAD();
    return std::make_shared<CircularScrollingView>(frame);
}

std::shared_ptr<CircularScrollingView> CircularScrollingView::fromLayout(ui::CGRect frame) {
    auto view = initWithFrame(frame);
    view->awakeFromNib();
    return view;
}

CircularScrollingView::CircularScrollingView(ui::CGRect frame) : MomentumScrollingView(frame) {}
CircularScrollingView::~CircularScrollingView() = default;

void CircularScrollingView::awakeFromNib() {}
void CircularScrollingView::highlightButton() {}
void CircularScrollingView::unhighlightButton() {}
void CircularScrollingView::clearTouches() {}
void CircularScrollingView::showDisc() {}
void CircularScrollingView::scrollMouse(ui::CGPoint) {}
void CircularScrollingView::doScrollingMomentum() {}
void CircularScrollingView::touchesBeganWithEvent(const ui::UITouchSet&, ui::UIEvent*) {}
void CircularScrollingView::touchesMovedWithEvent(const ui::UITouchSet&, ui::UIEvent*) {}
void CircularScrollingView::touchesEndedWithEvent(const ui::UITouchSet&, ui::UIEvent*) {}
void CircularScrollingView::touchesCancelledWithEvent(const ui::UITouchSet&, ui::UIEvent*) {}
void CircularScrollingView::removeDisc() {}
void CircularScrollingView::fadeInDisc() {}

}  // namespace zr
