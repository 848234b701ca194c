// Buttons: per-state title, title colour, title shadow colour, image and
// background image; edge insets; and the platform's image-and-title layout.
//
// Per-state values: the value set for the exact current state, else (for
// highlighted+selected) the selected one, else the normal one.
//
// Layout (what the screens' inset arithmetic is written against): the
// content rectangle is the bounds less `contentEdgeInsets`. The image (at
// its size, no larger than the content) and the title (measured in the
// title label's font, no wider than what the image leaves) sit side by side,
// image first, as one group aligned in the content rectangle by the content
// alignments (centred by default); each is vertically aligned on its own.
// A title label given more than one line (numberOfLines 0 or above 1) wraps
// to the width left beside the image, up to that many lines. The sizes are
// worked out in the room each rectangle's own insets leave, so an image inset
// that leaves no room beside the image centres the image alone.
// Each rectangle is then moved by half the difference of its opposite edge
// insets, i.e. centred in the content rectangle shrunk (or grown, for
// negative insets) by those insets: a title inset of (h, -w, 0, 0) moves the
// title left by w/2 and down by h/2.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "ui/UIControl.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"

namespace zr::ui {

enum class UIButtonType { Custom = 0, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class UIButton : public UIControl {
public:
    explicit UIButton(CGRect frame = CGRectZero, UIButtonType type = UIButtonType::Custom);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);

    UIButtonType buttonType() const { return type_; }

    void setTitleForState(std::optional<std::string> title, unsigned state);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColorForState(std::optional<UIColor> color, unsigned state);
    std::optional<UIColor> titleColorForState(unsigned state) const;
    void setTitleShadowColorForState(std::optional<UIColor> color, unsigned state);
    std::optional<UIColor> titleShadowColorForState(unsigned state) const;
    void setImageForState(UIImagePtr image, unsigned state);
    UIImagePtr imageForState(unsigned state) const;
    void setBackgroundImageForState(UIImagePtr image, unsigned state);
    UIImagePtr backgroundImageForState(unsigned state) const;

    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    std::optional<UIColor> currentTitleColor() const { return titleColorForState(state()); }
    std::optional<UIColor> currentTitleShadowColor() const { return titleShadowColorForState(state()); }
    UIImagePtr currentImage() const { return imageForState(state()); }
    UIImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }

    UIEdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(UIEdgeInsets i) { contentInsets_ = i; setNeedsLayout(); }
    UIEdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(UIEdgeInsets i) { titleInsets_ = i; setNeedsLayout(); }
    UIEdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(UIEdgeInsets i) { imageInsets_ = i; setNeedsLayout(); }

    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsImageWhenHighlighted_ = a; setNeedsDisplay(); }
    bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
    /// A disabled button without a picture set for that state shows its picture faded (default).
    void setAdjustsImageWhenDisabled(bool a) { adjustsImageWhenDisabled_ = a; setNeedsLayout(); }
    bool reversesTitleShadowWhenHighlighted() const { return reversesTitleShadow_; }
    void setReversesTitleShadowWhenHighlighted(bool r) { reversesTitleShadow_ = r; setNeedsDisplay(); }
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; setNeedsDisplay(); }

    virtual CGRect contentRectForBounds(CGRect bounds) const;
    virtual CGRect titleRectForContentRect(CGRect contentRect) const;
    virtual CGRect imageRectForContentRect(CGRect contentRect) const;

    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;
    /// Its current title (where the title label stands) instead of the label's.
    std::vector<ShownText> shownTexts() const override;
    bool reportsTextsOfSubview(const UIView& subview) const override { return &subview == titleLabel_.get(); }
    void setEnabled(bool e) override;
    bool preventsRecognitionBy(const UIGestureRecognizer& recognizer) const override {
        return isSingleTapRecognizer(recognizer);
    }
    void setSelected(bool s) override;
    void setHighlighted(bool h) override;

private:
    template <class V>
    static std::optional<V> lookup(const std::map<unsigned, V>& m, unsigned state);
    // Image and title rectangles before they are moved by `insets` (those of the one asked for).
    void pairRects(CGRect content, UIEdgeInsets insets, CGRect& image, CGRect& title) const;
    // The title's size: one line, or wrapped to `width` and the label's line count, no taller
    // than `height` (0: no limit).
    CGSize titleSize(CGFloat width, CGFloat height) const;

    UIButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, UIColor> titleColors_;
    std::map<unsigned, UIColor> titleShadowColors_;
    std::map<unsigned, UIImagePtr> images_;
    std::map<unsigned, UIImagePtr> backgroundImages_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UIEdgeInsets contentInsets_{};
    UIEdgeInsets titleInsets_{};
    UIEdgeInsets imageInsets_{};
    bool adjustsImageWhenHighlighted_ = true;
    bool adjustsImageWhenDisabled_ = true;
    bool reversesTitleShadow_ = false;
    bool showsTouch_ = false;
};

}  // namespace zr::ui
