// Single-line text fields.
//
// Delegate calls, in the platform's order: becoming first responder asks
// `textFieldShouldBeginEditing`, then (after the previous first responder
// has ended its editing) calls `textFieldDidBeginEditing`; resigning asks
// `textFieldShouldEndEditing` and calls `textFieldDidEndEditing`; every user
// edit asks `textFieldShouldChangeCharactersInRangeReplacementString` first
// and applies only on YES (then sends editing-changed and posts
// UITextFieldTextDidChangeNotification); Return asks `textFieldShouldReturn`
// only (on YES, a field with editing-did-end-on-exit actions sends them and
// resigns). Setting the text in code calls nothing. The editing simulator is
// described in UITextInput.h.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/ControlDrawing.h"
#include "ui/UIControl.h"
#include "ui/UIFont.h"
#include "ui/UIImageView.h"
#include "ui/UITextInput.h"

namespace zr::ui {

class UITextField;

inline constexpr const char* UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField& textField) {
        (void)textField;
        return true;
    }
    virtual void textFieldDidBeginEditing(UITextField& textField) { (void)textField; }
    virtual bool textFieldShouldEndEditing(UITextField& textField) {
        (void)textField;
        return true;
    }
    virtual void textFieldDidEndEditing(UITextField& textField) { (void)textField; }
    virtual bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField& textField, platform::Range range,
                                                                         const std::string& string) {
        (void)textField, (void)range, (void)string;
        return true;
    }
    virtual bool textFieldShouldClear(UITextField& textField) {
        (void)textField;
        return true;
    }
    virtual bool textFieldShouldReturn(UITextField& textField) {
        (void)textField;
        return true;
    }
};

enum class UITextBorderStyle { None = 0, Line, Bezel, RoundedRect };
enum class UITextFieldViewMode { Never = 0, WhileEditing, UnlessEditing, Always };

class UITextField : public UIControl, public TextEditingSimulator {
public:
    explicit UITextField(CGRect frame = CGRectZero);

    using TextEditingSimulator::text;
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) {
        placeholder_ = std::move(p);
        setNeedsDisplay();
    }
    const UIFont& font() const { return font_; }
    void setFont(UIFont f) {
        font_ = std::move(f);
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
    UITextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(UITextBorderStyle s) {
        borderStyle_ = s;
        setNeedsDisplay();
    }
    UITextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(UITextFieldViewMode m) {
        clearButtonMode_ = m;
        setNeedsDisplay();
    }
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool c) { clearsOnBeginEditing_ = c; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    void setAdjustsFontSizeToFitWidth(bool a) {
        adjustsFontSizeToFitWidth_ = a;
        setNeedsDisplay();
    }
    CGFloat minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(CGFloat s) {
        minimumFontSize_ = s;
        setNeedsDisplay();
    }
    /// A view at the field's left edge (the platform's left view), shown as `leftViewMode` says;
    /// while it shows, the text starts after it.
    const UIViewPtr& leftView() const { return leftView_; }
    void setLeftView(UIViewPtr view);
    UITextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(UITextFieldViewMode m);
    /// Where the left view goes: at the left edge, its own size, centred vertically.
    CGRect leftViewRectForBounds(CGRect bounds) const;
    const UIImagePtr& background() const { return background_; }
    void setBackground(UIImagePtr i) {
        background_ = std::move(i);
        setNeedsDisplay();
    }

    const std::weak_ptr<UITextFieldDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UITextFieldDelegate> d) { delegate_ = std::move(d); }

    bool isEditing() const { return editing_; }

    bool canBecomeFirstResponder() const override { return isEnabled() && !isHidden(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isTextInput() const override { return true; }
    // The border, then the text (bullets when secure) or the placeholder, and while editing the
    // caret at the insertion point. Not being edited, a text wider than the field is cut with
    // "…"; being edited, it is never cut but moved along to show the caret and the text around it.
    void drawRect(CGRect rect) override;
    /// Its text (none while secure: bullets name nothing), or the placeholder while empty; being
    /// edited, what shows of a text wider than the field.
    std::vector<ShownText> shownTexts() const override;
    // Where the text is drawn (the bounds less the border's padding, the left view and the clear
    // button).
    CGRect textRectForBounds(CGRect bounds) const;
    void layoutSubviews() override;

    bool pressReturn() override;
    // The clear button: asks `textFieldShouldClear`, then empties the field
    // without offering the change to shouldChange, as the platform does.
    bool pressClearButton();

    // A tap on the field makes it first responder.
    void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    bool acceptsUserInput() const override { return editing_; }
    bool isSingleLine() const override { return true; }
    bool shouldChange(platform::Range range, const std::string& replacement) override;
    void didChange() override;
    void textStorageDidChange() override { followCaret(); }
    // The caret moves, and the text with it where it is wider than the field.
    void didChangeSelection() override { followCaret(); }

private:
    /// The text as drawn: the placeholder while empty, bullets while secure.
    std::string shownLine() const;
    UIFont shownFont(const std::string& shown) const;
    /// The line being edited, moved along to show its caret (and where it was moved kept).
    look::EditedLine editedLine(const std::string& shown, const UIFont& font) const;
    /// After the text or the caret changed: the line follows the caret.
    void followCaret();
    std::shared_ptr<UITextFieldDelegate> lockDelegate() const { return delegate_.lock(); }
    /// Whether a part shown in `mode` shows now (`needsText`: the clear button's WhileEditing
    /// also needs a text to clear).
    bool showsInMode(UITextFieldViewMode mode, bool needsText) const;

    std::string placeholder_;
    UIFont font_ = UIFont::systemFontOfSize(12);
    UIColor textColor_ = UIColor::blackColor();
    UITextAlignment alignment_ = UITextAlignment::Left;
    UITextBorderStyle borderStyle_ = UITextBorderStyle::None;
    UITextFieldViewMode clearButtonMode_ = UITextFieldViewMode::Never;
    bool clearsOnBeginEditing_ = false;
    bool adjustsFontSizeToFitWidth_ = false;
    CGFloat minimumFontSize_ = 0;
    UIImagePtr background_;
    UIViewPtr leftView_;
    UITextFieldViewMode leftViewMode_ = UITextFieldViewMode::Never;
    std::weak_ptr<UITextFieldDelegate> delegate_;
    bool editing_ = false;
    /// How far the line being edited is moved left (kept from one caret move to the next).
    mutable CGFloat editScroll_ = 0;
};

}  // namespace zr::ui
