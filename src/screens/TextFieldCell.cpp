#include "screens/TextFieldCell.h"

#include <algorithm>

#include "platform/Check.h"
#include "ui/UIFont.h"

namespace zr {

namespace {
constexpr ui::CGFloat kTextFieldFontSize = 16;
constexpr ui::CGFloat kTextFieldInset = 10;
/// Between a caption and a value beside it.
constexpr ui::CGFloat kCaptionGap = 6;
/// The least of the field a long caption leaves to the value.
constexpr ui::CGFloat kLeastValueShare = 0.4;
const ui::UIColor kFieldTextColor{0, 59.0 / 255, 136.0 / 255, 1};
}  // namespace

std::shared_ptr<TextFieldCell> TextFieldCell::dequeueOrCreate(ui::UITableView& table) {
    if (auto cell = std::dynamic_pointer_cast<TextFieldCell>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return cell;
    return std::make_shared<TextFieldCell>(ui::UITableViewCellStyle::Default, kReuseIdentifier);
}

TextFieldCell::TextFieldCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    caption_ = std::make_shared<ui::UILabel>();
    caption_->setFont(ui::UIFont::boldSystemFontOfSize(kTextFieldFontSize));
    caption_->setBackgroundColor(ui::UIColor::clearColor());
    field_ = std::make_shared<ui::UITextField>();
    field_->setFont(ui::UIFont::systemFontOfSize(kTextFieldFontSize));
    field_->setTextColor(kFieldTextColor);
    field_->setContentVerticalAlignment(ui::UIControlContentVerticalAlignment::Center);
    field_->setAutocorrectionType(ui::UITextAutocorrectionType::No);
    field_->setAutocapitalizationType(ui::UITextAutocapitalizationType::None);
    field_->setKeyboardAppearance(ui::UIKeyboardAppearance::Alert);
    field_->setReturnKeyType(ui::UIReturnKeyType::Done);
}

// The parts join the content view on first use (it exists only once the cell is shared);
// any use of them may change what the layout depends on, so the next pass lays them out.
void TextFieldCell::build() {
    if (caption_->superview()) return;
    contentView()->addSubview(caption_);
    contentView()->addSubview(field_);
}

std::shared_ptr<ui::UILabel> TextFieldCell::textLabel() {
    build();
    setNeedsLayout();
    return caption_;
}

std::shared_ptr<ui::UITextField> TextFieldCell::textField() {
    build();
    setNeedsLayout();
    return field_;
}

void TextFieldCell::setLabelRatio(float ratio) {
    labelRatio_ = ratio;
    setNeedsLayout();
}

void TextFieldCell::layoutSubviews() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewCell::layoutSubviews();
    build();
    const ui::CGRect b = contentView()->bounds();
    const ui::CGFloat textWidth = ui::sizeWithFont(caption_->text(), caption_->font()).width;
    caption_->setFrame(ui::CGRectMake(b.origin.x + kTextFieldInset, b.origin.y + 1, textWidth, b.size.height - 3));
    const ui::CGRect field = ui::CGRectMake(b.size.width * labelRatio_, b.origin.y + 1,
                                            b.size.width * (1 - labelRatio_) - kTextFieldInset, b.size.height - 3);
    field_->setFrame(field);
    // A caption that runs under the field keeps the value off it: the field's text starts after
    // the caption (a spacer as the field's left view), so a long value is cut, not drawn over it.
    const ui::CGFloat under = b.origin.x + kTextFieldInset + textWidth + kCaptionGap - field.origin.x;
    if (textWidth > 0 && under > 0) {
        if (!spacer_) {
            spacer_ = std::make_shared<ui::UIView>();
            spacer_->setUserInteractionEnabled(false);  // a tap there is the field's
        }
        spacer_->setFrame(ui::CGRectMake(0, 0, std::min(under, field.size.width * (1 - kLeastValueShare)), 1));
        field_->setLeftView(spacer_);
        field_->setLeftViewMode(ui::UITextFieldViewMode::Always);
    } else if (field_->leftView() == spacer_) {
        field_->setLeftView(nullptr);
    }
}

}  // namespace zr
