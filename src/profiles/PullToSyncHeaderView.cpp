/*
 * Builds a pull-down header from two labels, an arrow and a spinner, and changes them on request.
 * initWithFrame() creates the view and then runs build(), which has to come before the setters
 * because they use the parts without a null check. setCurrentDate(), setDate() and setMessage()
 * share one detail line, so the latest call wins. The arrow's rotation changes together with
 * isFlipped_, while the spinner's own animating state tells toggleActivityView() which way to go.
 */
#include "profiles/PullToSyncHeaderView.h"

#include <numbers>

#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/DateFormat.h"
#include "ui/UIImage.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using ui::CGRectMake;
using ui::UIColor;

namespace {

// Indexed by the Status values, so the order must stay release (0), pull (1), syncing (2).
constexpr const char* kStatusTexts[] = {"Release to sync...", "Pull down to sync...", "Syncing..."};
constexpr const char* kCurrentDatePattern = "d-MMM-yy @ h:mma";
constexpr const char* kLastSyncPattern = "MMM-d @ h:mma";
constexpr const char* kArrowPicture = "refresh-arrow-white.png";
const UIColor kTextColor = UIColor::colorWithWhiteAlpha(0.9, 1.0);
const UIColor kShadowColor = UIColor::colorWithWhiteAlpha(0.1, 1.0);

std::shared_ptr<ui::UILabel> headerLabel(ui::CGRect frame, ui::UIFont font) {
    auto label = ui::UIView::create<ui::UILabel>(frame);
    label->setFont(font);
    label->setTextColor(kTextColor);
    label->setShadowColor(kShadowColor);
    label->setShadowOffset(ui::CGSizeMake(0, 1));
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(ui::UITextAlignment::Center);
    return label;
}

// Turns about the z axis, that is, within the plane of the screen.
ui::CATransform3D arrowTurn(double angle) { return ui::CATransform3DMakeRotation(angle, 0, 0, 1); }

}  // namespace

std::shared_ptr<PullToSyncHeaderView> PullToSyncHeaderView::initWithFrame(ui::CGRect frame) {
    auto header = create<PullToSyncHeaderView>(frame);
    header->build();
    return header;
}

PullToSyncHeaderView::PullToSyncHeaderView(ui::CGRect frame) : UIView(frame) {}

void PullToSyncHeaderView::build() {
    // Positions count up from the bottom edge, so extra height only adds empty space above. With a
    // height of 100 the status line starts at 50, the detail line at 68 and the arrow at 40.
    const ui::CGFloat h = bounds().size.height;
    detailLabel_ = headerLabel(CGRectMake(0, h - 32, 320, 20), ui::UIFont::systemFontOfSize(14));
    // A file on its way is named with how far it has come: a long name shrinks the line, and is
    // cut in its middle before the progress at its end would be.
    detailLabel_->setAdjustsFontSizeToFitWidth(true);
    detailLabel_->setMinimumFontSize(11);
    detailLabel_->setLineBreakMode(ui::UILineBreakMode::MiddleTruncation);
    addSubview(detailLabel_);
    statusLabel_ = headerLabel(CGRectMake(0, h - 50, 320, 20), ui::UIFont::boldSystemFontOfSize(15));
    addSubview(statusLabel_);
    arrowImage_ = create<ui::UIImageView>(CGRectMake(32, h - 60, 30, 55));
    arrowImage_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    arrowImage_->setImage(ui::UIImage::imageNamed(kArrowPicture));
    // Half a turn is the resting position that belongs to isFlipped_ == false; flipImageAnimated()
    // returns to the same angle.
    arrowImage_->layer().transform = arrowTurn(std::numbers::pi);
    addSubview(arrowImage_);
    activityView_ = create<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::Gray);
    activityView_->setFrame(CGRectMake(32, h - 43, 20, 20));
    // The spinner hides itself when stopped, so toggleActivityView() only has to show or hide the
    // arrow.
    activityView_->setHidesWhenStopped(true);
    addSubview(activityView_);
    setStatus(kStatusPull);
}

void PullToSyncHeaderView::drawRect(ui::CGRect) {}

void PullToSyncHeaderView::flipImageAnimated(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    ui::UIViewAnimation::beginAnimationsContext("flipImage");
    ui::UIViewAnimation::setAnimationDuration(animated ? kFlipDuration : 0.0);
    // Reads isFlipped_ before it is inverted: false turns the arrow to a full turn, true brings it
    // back to half a turn. Without animation the same path runs with a duration of zero.
    arrowImage_->layer().transform = arrowTurn(isFlipped_ ? std::numbers::pi : 2 * std::numbers::pi);
    isFlipped_ = !isFlipped_;
    ui::UIViewAnimation::commitAnimations();
}

// Both date setters pass through here and so share the zone and the short day halves: five past
// three in the afternoon ends in "3:05p".
std::string PullToSyncHeaderView::formatted(platform::Date date, const char* pattern) const {
    platform::DateFormatOptions options;
    options.timeZone = timeZone_;
    options.amSymbol = "a";
    options.pmSymbol = "p";
    return platform::formatDate(date, pattern, options);
}

void PullToSyncHeaderView::setCurrentDate() {
    ZR_DCHECK_MAIN_THREAD();
    // The time is the clock's at the moment of this call. Only the finished text is kept, so a
    // later setTimeZone() does not rewrite it.
    detailLabel_->setText("Synced: " + formatted(platform::Clock::current().wallNow(), kCurrentDatePattern));
}

void PullToSyncHeaderView::setDate(const std::optional<platform::Date>& date) {
    ZR_DCHECK_MAIN_THREAD();
    detailLabel_->setText("Last Sync: " + (date ? formatted(*date, kLastSyncPattern) : std::string("<Unknown>")));
}

void PullToSyncHeaderView::setMessage(const std::string& message) {
    ZR_DCHECK_MAIN_THREAD();
    detailLabel_->setText(message);
}

void PullToSyncHeaderView::setStatus(int status) {
    ZR_DCHECK_MAIN_THREAD();
    // Guards the array access below, which has entries for 0 to 2 only.
    if (status < kStatusRelease || status > kStatusSyncing) return;
    statusLabel_->setText(kStatusTexts[status]);
}

void PullToSyncHeaderView::toggleActivityView() {
    ZR_DCHECK_MAIN_THREAD();
    // Stopping leaves the status line at "Syncing...", so the caller has to set the next status
    // itself.
    if (activityView_->isAnimating()) {
        activityView_->stopAnimating();
        arrowImage_->setHidden(false);
        return;
    }
    activityView_->startAnimating();
    arrowImage_->setHidden(true);
    setStatus(kStatusSyncing);
}

}  // namespace zr
