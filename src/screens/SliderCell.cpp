/*
 * Keeps a caption and a slider side by side in a table row. Both are made in the constructor but
 * join the content view only when an accessor or a layout pass first asks for them. The accessors
 * also request a layout, in which layoutSubviews gives each part half of the row. A reused cell
 * keeps the same two parts, so a screen sets their contents and the action again for each row.
 */
#include "screens/SliderCell.h"

#include "platform/Check.h"

namespace zr {

namespace {
constexpr ui::CGFloat kFontSize = 16;
constexpr ui::CGFloat kInset = 10;
}  // namespace

std::shared_ptr<SliderCell> SliderCell::dequeueOrCreate(ui::UITableView& table) {
    // The cast gives null for an empty queue and for a cell of another class alike, so both cases
    // fall through to a new cell.
    if (auto cell = std::dynamic_pointer_cast<SliderCell>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return cell;
    return std::make_shared<SliderCell>(ui::UITableViewCellStyle::Default, kReuseIdentifier);
}

SliderCell::SliderCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    caption_ = std::make_shared<ui::UILabel>();
    caption_->setFont(ui::UIFont::boldSystemFontOfSize(kFontSize));
    caption_->setBackgroundColor(ui::UIColor::clearColor());
    control_ = std::make_shared<ui::UISlider>();
    control_->setContinuous(false);
}

// The parts join the content view on first use (it exists only once the cell is shared);
// any use of them may change what the layout depends on, so the next pass lays them out.
void SliderCell::build() {
    if (caption_->superview()) return;
    contentView()->addSubview(caption_);
    contentView()->addSubview(control_);
}

std::shared_ptr<ui::UILabel> SliderCell::cellLabel() {
    build();
    setNeedsLayout();
    return caption_;
}

std::shared_ptr<ui::UISlider> SliderCell::cellSlider() {
    build();
    setNeedsLayout();
    return control_;
}

void SliderCell::setValueChangedAction(platform::Target target, std::string selector, ui::UIControl::Action action) {
    ZR_DCHECK_MAIN_THREAD();
    control_->removeTargetActionForControlEvents({}, "", ui::UIControlEventValueChanged);
    control_->addTargetActionForControlEvents(std::move(target), std::move(selector), std::move(action),
                                              ui::UIControlEventValueChanged);
}

void SliderCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    build();
    const ui::CGRect b = contentView()->bounds();
    // In bounds 320 wide and 44 high at origin 0, the caption gets x 10 and width 150, the slider
    // x 160 and width 150; both are 40 high.
    caption_->setFrame(
        ui::CGRectMake(b.origin.x + kInset, b.origin.y + 2, b.size.width * 0.5 - kInset, b.size.height - 4));
    control_->setFrame(
        ui::CGRectMake(b.size.width * 0.5, b.origin.y + 2, b.size.width * 0.5 - kInset, b.size.height - 4));
}

}  // namespace zr
