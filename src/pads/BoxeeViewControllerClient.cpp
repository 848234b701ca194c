// What the media-centre client reports to the remote: the three title lines over the bar, the
// volume slider, the artwork, the mode, the keyboard and the client's alerts.
#include "core/SettingsManager.h"
#include "pads/BoxeeViewController.h"
#include "platform/Check.h"
#include "screens/AppServices.h"
#include "ui/UIFont.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

namespace {

// Three lines of 12 points take 36 of the title view's 39 points in height, and 180 is its full
// width.
constexpr double kTitleLineWidth = 180;
constexpr double kTitleLineHeight = 12;
constexpr double kBoxeeClientTitleFontSize = 11;

}  // namespace

// --- title ---

std::shared_ptr<UILabel> BoxeeViewController::makeTitleLabel(int line, const std::string& text, double alpha) const {
    auto label =
        UIView::create<UILabel>(CGRectMake(0, kTitleLineHeight * (line - 1), kTitleLineWidth, kTitleLineHeight));
    label->setText(text);
    label->setTextAlignment(UITextAlignment::Center);
    label->setFont(UIFont::boldSystemFontOfSize(kBoxeeClientTitleFontSize));
    label->setTextColor(line == 2 ? UIColor::whiteColor() : UIColor::lightGrayColor());
    label->setShadowColor(UIColor::blackColor());
    label->setShadowOffset({0, -1});
    // A long title keeps the 11 point size, so all three lines look alike whatever their text.
    label->setAdjustsFontSizeToFitWidth(false);
    label->setBackgroundColor(UIColor::clearColor());
    // The tag is how updateTitle and titleLines find the label again; 1 to 3 mark the current
    // lines, and 0 marks one that is fading out.
    label->setTag(line);
    label->setAlpha(alpha);
    return label;
}

// During a fade this already gives the new texts, because the outgoing labels have lost their
// tags.
std::array<std::string, 3> BoxeeViewController::titleLines() const {
    std::array<std::string, 3> lines;
    if (!titleView_) return lines;
    for (int line = 1; line <= 3; ++line) {
        if (auto label = std::dynamic_pointer_cast<UILabel>(titleView_->viewWithTag(line)))
            lines[static_cast<std::size_t>(line - 1)] = label->text();
    }
    return lines;
}

// Compares the wanted lines with the labels shown and, if one differs, cross-fades all three to a
// new set. Before viewDidLoad has made the title view it does nothing.
void BoxeeViewController::updateTitle() {
    ZR_DCHECK_MAIN_THREAD();
    if (!titleView_) return;
    auto settings = AppServices::sharedSettings();
    const std::string profile = settings ? settings->currentProfile().value_or(std::string()) : std::string();
    const MediaCentreTitleLines lines = mediaCentreTitleLines(client_ ? client_->currentInfo() : nullptr, profile);
    std::array<std::shared_ptr<UILabel>, 3> shown;
    bool changed = false;
    for (int line = 1; line <= 3; ++line) {
        const auto i = static_cast<std::size_t>(line - 1);
        shown[i] = std::dynamic_pointer_cast<UILabel>(titleView_->viewWithTag(line));
        // A missing label does not count as a change, so viewDidLoad has to put the first three,
        // empty, labels in place.
        if (shown[i] && shown[i]->text() != lines[i]) changed = true;
    }
    if (!changed) return;
    std::array<std::shared_ptr<UILabel>, 3> fresh;
    for (int line = 1; line <= 3; ++line) {
        const auto i = static_cast<std::size_t>(line - 1);
        fresh[i] = makeTitleLabel(line, lines[i], 0);
        // The new labels go under the old first line, transparent until the animation starts.
        if (shown[0]) {
            titleView_->insertSubviewBelowSubview(fresh[i], shown[0]);
        } else {
            titleView_->insertSubviewAtIndex(fresh[i], 0);
        }
    }
    // The shown labels leave at once by tag, so a rebuild during the fade finds the new ones.
    for (const auto& label : shown)
        if (label) label->setTag(0);
    // The blocks hold the labels and not the screen, so a fade may outlast it. If a second change
    // comes mid-fade, the half-shown labels become its outgoing set, and each completion removes
    // just the set it captured.
    UIViewAnimation::animateWithDurationDelayOptionsAnimationsCompletion(
        kTitleFade, 0, UIViewAnimationOptionAllowUserInteraction,
        [shown, fresh] {
            for (const auto& l : shown)
                if (l) l->setAlpha(0);
            for (const auto& l : fresh) l->setAlpha(1);
        },
        [shown](bool) {
            for (const auto& l : shown)
                if (l) l->removeFromSuperview();
        });
}

// --- MediaCentreClientDelegate ---

double BoxeeViewController::mediaCentreSliderValue() { return volumeSlider_ ? volumeSlider_->value() : 0.0; }

// The slider runs on the media centre's own scale, so a reading of 45 is set as 45 without
// conversion.
void BoxeeViewController::mediaCentreVolumeRead(float volume) {
    if (volumeSlider_) volumeSlider_->setValueAnimated(volume, true);
}

// False also when there is no surface or it has no artwork view; the order of the tests keeps a
// null from being followed.
bool BoxeeViewController::mediaCentreArtworkHoldsImage() {
    return gestureView_ && gestureView_->artwork() && gestureView_->artwork()->image() != nullptr;
}

void BoxeeViewController::mediaCentreHideLabels() {
    if (gestureView_) gestureView_->hideLabels();
}

void BoxeeViewController::mediaCentreNowPlayingChanged() { updateTitle(); }

void BoxeeViewController::mediaCentreSetWallpaper(std::shared_ptr<UIImage> image) {
    if (gestureView_) gestureView_->setWallpaper(std::move(image));
}

void BoxeeViewController::mediaCentreApplyMode(int mode) { updateGestures(mode); }

void BoxeeViewController::mediaCentreRaiseKeyboard() {
    if (auto services = AppServices::shared()) services->raiseKeyboardSingleEntry(0, true);
}

// A disabled slider takes no touches, so dragging no longer reaches updateVolume; a volume read
// later still moves the thumb.
void BoxeeViewController::mediaCentreAuthenticationRequired() {
    if (volumeSlider_) volumeSlider_->setEnabled(false);
}

// self() requires the screen to be owned by a shared_ptr, as it is once the layout's owner is made
// that way.
void BoxeeViewController::mediaCentreShowAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<UIAlertView>(title, message, std::static_pointer_cast<UIAlertViewDelegate>(self()),
                                               std::string("OK"), std::vector<std::string>{});
    alert->show();
}

std::string BoxeeViewController::mediaCentreScreenTitle() { return title(); }

}  // namespace zr
