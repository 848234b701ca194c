// The keyboard screen's pages: which one shows (the field and history, "Arrows", "F-keys"),
// the landscape key row, the pin, the layout after a rotation, and swiping between the pages.
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "trackpad/KeyboardViewController.h"
#include "trackpad/KeyboardWindow.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

namespace {
constexpr double kPageWidth = 320;
constexpr double kLandscapeWidth = 480;
constexpr double kPageAnimation = 0.3;
constexpr double kSwipeAnimation = 0.2;
// Half of kPageWidth, so a slow drag has to pass the middle before the page switches.
constexpr double kSwitchDistance = 160;
constexpr double kSwitchSpeed = 300;

// Runs changes, then done. Without animation both run before this returns. With it, done runs
// later whether or not the animation finished, so a done step must itself check that it still
// applies.
void animate(double duration, bool animated, std::function<void()> changes, std::function<void()> done) {
    if (!animated) {
        changes();
        done();
        return;
    }
    UIViewAnimation::animateWithDurationAnimationsCompletion(duration, std::move(changes),
                                                             [done = std::move(done)](bool) { done(); });
}
}  // namespace

// --- pages ---

void KeyboardViewController::selectTab(int tab) {
    if (!titleButtons_) return;
    // The button whose tag equals tab is selected and the others are cleared. With tab 0, the
    // buttons tagged 1 and 2 are both off, which marks the field as showing.
    for (const auto& v : titleButtons_->subviews())
        if (auto b = std::dynamic_pointer_cast<UIButton>(v)) b->setSelected(b->tag() == tab);
}

void KeyboardViewController::setPageX(const std::shared_ptr<UIView>& v, double x) {
    CGRect f = v->frame();
    f.origin.x = x;
    v->setFrame(f);
}

void KeyboardViewController::setFieldAndTableX(double x, double alpha) {
    for (const std::shared_ptr<UIView>& v :
         {std::shared_ptr<UIView>(o_.textField), std::shared_ptr<UIView>(o_.tableView)}) {
        setPageX(v, x);
        v->setAlpha(alpha);
    }
}

// Index 0 is the field and table, 1 is Arrows, 2 and 3 are F-keys, with isSpecial_ set first for
// 3; anything else falls back to 0. The views move from where the last change left them, so their
// resting x matters: 0 in place, -320 for page 1 aside, 320 for page 2 aside.
void KeyboardViewController::showExtrasAnimated(int index, bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    int tab = index;
    if (index == 3) {
        tab = 2;
        isSpecial_ = true;
        toggleSpecialKeys();
    }
    if (tab < 0 || tab > 2) tab = 0;
    selectTab(tab);
    // Set before the animation starts, because the end step compares it with tab to see whether
    // this change is still the latest.
    page_ = static_cast<Page>(tab);
    auto page1 = o_.extraView, page2 = o_.fkeysView;
    animate(
        kPageAnimation, animated,
        [=, this] {
            // Read before anything moves: x 0 means the field is still in place. Both pages can
            // then rest at x 0 with page 2 on top, so the unwanted one is hidden at once.
            const bool fromText = o_.textField->frame().origin.x == 0;
            if (tab == 0) {
                o_.textField->setHidden(false);
                o_.tableView->setHidden(false);
                setFieldAndTableX(0, 1);
                return;
            }
            o_.textField->setAlpha(1);
            o_.tableView->setAlpha(1);
            if (tab == 1) {
                page1->setHidden(false);
                if (fromText) page2->setHidden(true);
                // Coming from F-keys, page 1 goes from -320 to 0 while page 2 goes from 0 to 320.
                // Coming from the field, page 1 is normally at 0 already and stays there.
                if (page1->frame().origin.x < 0) setPageX(page1, 0);
                if (page2->frame().origin.x == 0) setPageX(page2, kPageWidth);
            } else {
                if (fromText) page1->setHidden(true);
                page2->setHidden(false);
                if (page1->frame().origin.x == 0) setPageX(page1, -kPageWidth);
                if (page2->frame().origin.x > 0) setPageX(page2, 0);
            }
            setFieldAndTableX(kPageWidth, 1);
        },
        [=, this] {
            // Another page was chosen while this change moved: its own end tidies up.
            if (page_ != static_cast<Page>(tab)) return;
            // With the field back, both pages return to x 0 unseen, so the next one opens in place
            // instead of sliding in.
            if (tab == 0) {
                page1->setHidden(true);
                page2->setHidden(true);
                setPageX(page1, 0);
                setPageX(page2, 0);
                return;
            }
            (tab == 1 ? page2 : page1)->setHidden(true);
            o_.textField->setHidden(true);
            o_.tableView->setHidden(true);
        });
}

void KeyboardViewController::toggleExtras(UIButton& titleButton) {
    ZR_DCHECK_MAIN_THREAD();
    // A second tap on a selected title turns it off, which gives index 0 and brings the field
    // back. Tapping the other title gives its tag, and selectTab() clears the first.
    titleButton.setSelected(!titleButton.isSelected());
    const int index = titleButton.isSelected() ? static_cast<int>(titleButton.tag()) : 0;
    showExtrasAnimated(index, true);
    setSetting("KeyboardPortraitIndex", platform::Value(index));
}

void KeyboardViewController::toggleWideExtras() {
    ZR_DCHECK_MAIN_THREAD();
    if (isPortrait()) return;
    auto& toggle = *o_.wideToggleButton;
    toggle.setSelected(!toggle.isSelected());
    const bool selected = toggle.isSelected();
    animate(
        kPageAnimation, true,
        [this, selected] {
            // A rotation with the row on leaves the table at alpha 0, and it has to be visible to
            // slide.
            o_.tableView->setAlpha(1);
            if (selected) {
                o_.wideExtraView->setHidden(false);
                setPageX(o_.tableView, kLandscapeWidth);
            } else {
                o_.tableView->setHidden(false);
                setPageX(o_.tableView, 0);
            }
        },
        [this, selected] {
            if (selected) {
                o_.wideExtraView->setHidden(false);
                o_.tableView->setHidden(true);
            } else {
                o_.wideExtraView->setHidden(true);
            }
        });
}

void KeyboardViewController::togglePin() {
    ZR_DCHECK_MAIN_THREAD();
    // This is the state before the tap, so singleEntry_ becomes the opposite of the new pin: false
    // here gives singleEntry_ false, a selected button and a stored true.
    const bool pinned = pinButton_->isSelected();
    singleEntry_ = pinned;
    pinButton_->setSelected(!pinned);
    setSetting("PinKeyboard", platform::Value(!pinned));
}

void KeyboardViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation /*from*/) {
    layoutKeyboardWindow(*this, keyboardShown_);
    o_.tableView->setHidden(false);
    o_.textField->setHidden(false);
    if (isPortrait()) {
        o_.wideExtraView->setHidden(true);
        o_.wideToggleButton->setHidden(true);
        // The title buttons carry the portrait page through a stay in landscape, where page_ is
        // set to Text. With neither selected, tag stays 0 and the field shows.
        int tag = 0;
        for (int t = 1; t <= 2; ++t)
            if (auto b = titleButton(t); b && b->isSelected()) tag = t;
        page_ = static_cast<Page>(tag);
        o_.extraView->setHidden(tag != 1);
        o_.fkeysView->setHidden(tag != 2);
        if (tag == 1) setPageX(o_.extraView, 0);
        if (tag == 2) setPageX(o_.fkeysView, 0);
        // The field and table were unhidden above, so on a key page x 320 and alpha 0 keep them
        // out of sight.
        setFieldAndTableX(tag == 0 ? 0 : kPageWidth, tag == 0 ? 1 : 0);
        return;
    }
    // The landscape row stands beside the field: typing goes to the field.
    page_ = Page::Text;
    setPageX(o_.textField, 0);
    o_.textField->setAlpha(1);
    const bool wide = o_.wideToggleButton->isSelected();
    CGRect t = o_.tableView->frame();
    t.origin = CGPointMake(wide ? kLandscapeWidth : 0, 40);
    o_.tableView->setFrame(t);
    o_.tableView->setAlpha(wide ? 0 : 1);
    o_.wideExtraView->setHidden(!wide);
    o_.wideToggleButton->setHidden(false);
}

// --- swiping between the pages ---

void KeyboardViewController::handlePan(UIPanGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    auto panned = recognizer.view();
    auto page1 = o_.extraView, page2 = o_.fkeysView;
    const bool onPage1 = panned == page1;
    // The fingers' time: a busy machine does not make a flick slow.
    const double now = recognizer.lastTouchTime();
    switch (recognizer.state()) {
        case UIGestureRecognizerState::Began:
            panStartTime_ = now;
            page1->setHidden(false);
            page2->setHidden(false);
            break;
        case UIGestureRecognizerState::Changed: {
            double d = recognizer.translationInView(panned.get()).x;
            // No page lies beyond: the edge follows the finger at half speed.
            if ((onPage1 && d > 0) || (!onPage1 && d < 0)) d /= 2;
            // The pages move as one strip, 320 apart. From page 1, a drag of -100 gives -100 and
            // 220; a drag of 100 is halved and gives 50 and 370.
            setPageX(page1, onPage1 ? d : d - kPageWidth);
            setPageX(page2, onPage1 ? d + kPageWidth : d);
            break;
        }
        case UIGestureRecognizerState::Ended: {
            const double translation = recognizer.translationInView(panned.get()).x;
            const double x = panned->frame().origin.x;
            // Start minus end is negative, so speed has the opposite sign to the movement. Page 2
            // moved 60 to the right in 0.1 gives 60 / -0.1 = -600, which is below -300 and
            // switches to page 1 although 60 is short of 160.
            const double t = panStartTime_ - now;
            // A pan that began and ended at one instant has no speed: it counts as slow.
            const double speed = t < 0 ? x / t : 0;
            // The value to store if the pan springs back; 3 means the same here as in
            // showExtrasAnimated().
            int index = onPage1 ? 1 : 2 + (isSpecial_ ? 1 : 0);
            if (!onPage1 && (translation > kSwitchDistance || speed < -kSwitchSpeed)) {
                index = 1;
                page_ = Page::Arrows;
                animate(
                    kSwipeAnimation, true,
                    [=, this] {
                        setPageX(page1, 0);
                        setPageX(page2, kPageWidth);
                    },
                    [=, this] {
                        page2->setHidden(true);
                        selectTab(1);
                    });
            } else if (onPage1 && (translation < -kSwitchDistance || speed > kSwitchSpeed)) {
                index = isSpecial_ ? 3 : 2;
                page_ = Page::FKeys;
                animate(
                    kSwipeAnimation, true,
                    [=, this] {
                        setPageX(page1, -kPageWidth);
                        setPageX(page2, 0);
                    },
                    [=, this] {
                        page1->setHidden(true);
                        selectTab(2);
                    });
            } else {
                // The dragged page returns to 0 and its neighbour to its own side, where it is
                // hidden again.
                animate(
                    kSwipeAnimation, true,
                    [=, this] {
                        setPageX(panned, 0);
                        if (onPage1)
                            setPageX(page2, kPageWidth);
                        else
                            setPageX(page1, -kPageWidth);
                    },
                    [=] { (onPage1 ? page2 : page1)->setHidden(true); });
            }
            setSetting("KeyboardPortraitIndex", platform::Value(index));
            break;
        }
        default: break;
    }
}

}  // namespace zr
