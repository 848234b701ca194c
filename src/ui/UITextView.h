// Multi-line text views (scroll views of their text: a text longer than the view scrolls, and
// while it is edited the view follows the caret). Editable views become first responder (asking
// `textViewShouldBeginEditing`, then `textViewDidBeginEditing`); every user
// edit asks `textViewShouldChangeTextInRangeReplacementText` first, applies
// only on YES and then calls `textViewDidChange`; Return types "\n". Setting
// the text or the selection in code calls nothing.
#pragma once

#include <memory>
#include <string>

#include "ui/UIFont.h"
#include "ui/UITextInput.h"
#include "ui/UIScrollView.h"

namespace zr::ui {

class UITextView;

class UITextViewDelegate {
public:
    virtual ~UITextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(UITextView& textView) { (void)textView; return true; }
    virtual void textViewDidBeginEditing(UITextView& textView) { (void)textView; }
    virtual bool textViewShouldEndEditing(UITextView& textView) { (void)textView; return true; }
    virtual void textViewDidEndEditing(UITextView& textView) { (void)textView; }
    virtual bool textViewShouldChangeTextInRangeReplacementText(UITextView& textView, platform::Range range,
                                                                const std::string& text) {
        (void)textView, (void)range, (void)text;
        return true;
    }
    virtual void textViewDidChange(UITextView& textView) { (void)textView; }
    virtual void textViewDidChangeSelection(UITextView& textView) { (void)textView; }
};

class UITextView : public UIScrollView, public TextEditingSimulator {
public:
    explicit UITextView(CGRect frame = CGRectZero);

    using TextEditingSimulator::text;
    void setText(std::string text);
    const UIFont& font() const { return font_; }
    void setFont(UIFont f) {
        font_ = std::move(f);
        updateContentSize();
        setNeedsDisplay();
    }
    const UIColor& textColor() const { return textColor_; }
    void setTextColor(UIColor c) {
        textColor_ = c;
        setNeedsDisplay();
    }
    UITextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(UITextAlignment a) {
        alignment_ = a;
        setNeedsDisplay();
    }
    bool isEditable() const { return editable_; }
    // Making a view that is being edited read-only ends its editing.
    void setEditable(bool e);
    const std::weak_ptr<UITextViewDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UITextViewDelegate> d) { delegate_ = std::move(d); }
    bool isEditing() const { return editing_; }

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isTextInput() const override { return true; }
    bool pressReturn() override { return userEdit(selectedRange(), "\n"); }

    void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    // The text, wrapped by words inside the view's margins, from the top, and while editing the
    // caret at the insertion point (UITextViewDrawing.cpp).
    void drawRect(CGRect rect) override;
    // What shows of its text (the lines from the first to the last inside the view), over
    // where it shows.
    std::vector<ShownText> shownTexts() const override;
    // Scrolls as little as needed to show the line of the insertion point at the end of `range`.
    void scrollRangeToVisible(platform::Range range);
    // Where the caret stands, in content coordinates.
    CGRect caretRect() const;
    void layoutSubviews() override;
    static constexpr CGFloat kTextInset = 8;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    bool acceptsUserInput() const override { return editing_; }
    bool isSingleLine() const override { return false; }
    bool shouldChange(platform::Range range, const std::string& replacement) override;
    void didChange() override;
    void textStorageDidChange() override;
    void didChangeSelection() override;

private:
    // The content is the text, wrapped inside the margins, with the margins around it.
    void updateContentSize();
    UIFont font_ = UIFont::systemFontOfSize(12);
    UIColor textColor_ = UIColor::blackColor();
    UITextAlignment alignment_ = UITextAlignment::Left;
    bool editable_ = true;
    bool editing_ = false;
    std::weak_ptr<UITextViewDelegate> delegate_;
};

}  // namespace zr::ui
