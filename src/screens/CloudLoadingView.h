// The "working" cover of the cloud screens on the phone: a rounded, half-transparent black box in
// the middle of the window with a large white spinner (or a picture) and a title under it. It
// covers the key window but takes no touches itself; the screen that shows it stops taking
// touches while it works. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "ui/UIActivityIndicatorView.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"
#include "ui/UIView.h"

namespace zr {

class CloudLoadingView : public ui::UIView {
public:
    /// The box's side and corner radius, how far it sits below the centre in portrait, and how
    /// long the fade of an animated dismissal takes.
    static constexpr ui::CGFloat kBoxSide = 160;
    static constexpr ui::CGFloat kCornerRadius = 6;
    static constexpr ui::CGFloat kPortraitDrop = 18;
    static constexpr double kFadeSeconds = 0.8;

    /// A view of the key window's frame with the spinner, an empty picture and `title`.
    static std::shared_ptr<CloudLoadingView> initWithTitle(const std::string& title);
    CloudLoadingView();

    void drawRect(ui::CGRect rect) override;
    void layoutSubviews() override;

    /// Shows `image` in the box instead of the spinner.
    void setImage(std::shared_ptr<ui::UIImage> image);
    /// Turns the box for the interface orientation (a value of UIInterfaceOrientation; 0 until set).
    void setOrientation(int orientation);
    int orientation() const { return orientation_; }
    /// Starts the spinner (when no picture is set) and covers the key window.
    void show();
    void finishDismiss();
    /// Animated: fades out over kFadeSeconds, then finishDismiss.
    void dismissAnimated(bool animated);
    /// The box: kBoxSide square centred in the view (offsets floored), kPortraitDrop lower in
    /// portrait and upside down.
    ui::CGRect beveledBoxFrame() const;

    const std::shared_ptr<ui::UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::UIActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
    const std::shared_ptr<ui::UIImageView>& imageView() const { return imageView_; }

private:
    int orientation_ = 0;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UIActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::UIImageView> imageView_;
};

}  // namespace zr
