// Activity indicators: a spinner that is hidden while stopped (when
// `hidesWhenStopped`), sized by its style.
#pragma once

#include "ui/UIView.h"

namespace zr::ui {

enum class UIActivityIndicatorViewStyle { WhiteLarge = 0, White, Gray };

class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);

    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle s);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The offered size is ignored and the style alone decides, which is why the constructor and
    // the style setter can pass an empty one.
    CGSize sizeThatFits(CGSize) const override;
    void drawRect(CGRect rect) override;

private:
    UIActivityIndicatorViewStyle style_;
    // True at first, which agrees with the constructor hiding the new, stopped view.
    bool hidesWhenStopped_ = true;
    // setHidesWhenStopped reads this to tell whether it may change the visibility now.
    bool animating_ = false;
};

}  // namespace zr::ui
