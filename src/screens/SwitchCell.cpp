#include "screens/SwitchCell.h"

#include "platform/Check.h"

namespace zr {

namespace {
constexpr ui::CGFloat kSwitchFontSize = 16;
constexpr ui::CGFloat kSwitchInset = 10;
}  // namespace

std::shared_ptr<SwitchCell> SwitchCell::dequeueOrCreate(ui::UITableView& table) {
    if (auto cell = std::dynamic_pointer_cast<SwitchCell>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return cell;
    return std::make_shared<SwitchCell>(ui::UITableViewCellStyle::Default, kReuseIdentifier);
}

SwitchCell::SwitchCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    caption_ = std::make_shared<ui::UILabel>();
    caption_->setFont(ui::UIFont::boldSystemFontOfSize(kSwitchFontSize));
    caption_->setBackgroundColor(ui::UIColor::clearColor());
    control_ = std::make_shared<ui::UISwitch>();
}

// The parts join the content view on first use (it exists only once the cell is shared);
// any use of them may change what the layout depends on, so the next pass lays them out.
void SwitchCell::build() {
    if (caption_->superview()) return;
    contentView()->addSubview(caption_);
    contentView()->addSubview(control_);
}

std::shared_ptr<ui::UILabel> SwitchCell::cellLabel() {
    build();
    setNeedsLayout();
    return caption_;
}

std::shared_ptr<ui::UISwitch> SwitchCell::cellSwitch() {
    build();
    setNeedsLayout();
    return control_;
}

void SwitchCell::setValueChangedAction(platform::Target target, std::string selector, ui::UIControl::Action action) {
    ZR_DCHECK_MAIN_THREAD();
    control_->removeTargetActionForControlEvents({}, "", ui::UIControlEventValueChanged);
    control_->addTargetActionForControlEvents(std::move(target), std::move(selector), std::move(action),
                                              ui::UIControlEventValueChanged);
}

void SwitchCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    build();
    const ui::CGRect b = contentView()->bounds();
    caption_->setFrame(
        ui::CGRectMake(b.origin.x + kSwitchInset, b.origin.y + 2, b.size.width * 0.7 - kSwitchInset, b.size.height - 4));
    // The switch keeps its own size, at the right edge and centred in the row's height.
    const ui::CGSize s = control_->bounds().size;
    control_->setFrame(
        ui::CGRectMake(b.size.width - s.width - kSwitchInset, (b.size.height - s.height) / 2, s.width, s.height));
}

}  // namespace zr
