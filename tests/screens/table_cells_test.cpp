/*
 * Checks the text field, slider and switch table cells by building real cells, laying them out
 * without a table, and comparing frames, control settings and fired actions with expected values.
 * The tests get their cells from one helper that configures, sizes and lays out in that order, so
 * frames can be read as soon as it returns. Layout expectations are computed from the content
 * view's bounds rather than from the cell's size. The last two tests go past layout: one sends
 * control events directly, the other drives the slider with scripted touches.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "screens/SliderCell.h"
#include "screens/SwitchCell.h"
#include "screens/TextFieldCell.h"
#include "ui/TouchScript.h"
#include "ui/UIFont.h"

namespace zr {
namespace {

using ui::CGRect;
using ui::CGRectMake;

// Cell must offer a static kReuseIdentifier and a constructor taking a style and that identifier.
// Without a setUp argument the std::function is empty, tests false and is skipped.
template <class Cell>
std::shared_ptr<Cell> laidOut(ui::CGFloat width, ui::CGFloat height, const std::function<void(Cell&)>& setUp = {}) {
    auto cell = std::make_shared<Cell>(ui::UITableViewCellStyle::Default, Cell::kReuseIdentifier);
    // Captions and ratios must be set before the layout pass below, because it is the only one
    // requested here and the text field cell's caption width depends on its text.
    if (setUp) setUp(*cell);
    cell->setFrame(CGRectMake(0, 0, width, height));
    cell->layoutSubviews();
    return cell;
}

// The 0.01 tolerance absorbs rounding from float ratios such as 0.4f, which is not exactly 0.4.
// EXPECT rather than ASSERT lets one run report every wrong edge, and the what text tells which
// caller failed, since the reported line is in this helper.
void expectRect(CGRect actual, CGRect expected, const std::string& what) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 0.01) << what;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 0.01) << what;
    EXPECT_NEAR(actual.size.width, expected.size.width, 0.01) << what;
    EXPECT_NEAR(actual.size.height, expected.size.height, 0.01) << what;
}

TEST(TableCells, CreatedUnselectableWithTheirParts) {
    auto text = laidOut<TextFieldCell>(300, 44);
    EXPECT_EQ(text->reuseIdentifier(), "TextFieldCell");
    EXPECT_EQ(text->selectionStyle(), ui::UITableViewCellSelectionStyle::None);
    EXPECT_FLOAT_EQ(text->labelRatio(), 0.4f);
    EXPECT_EQ(text->textLabel()->font(), ui::UIFont::boldSystemFontOfSize(16));
    auto field = text->textField();
    EXPECT_EQ(field->font(), ui::UIFont::systemFontOfSize(16));
    // Colour components are fractions of 1. The 59.0 and 136.0 keep the division in floating
    // point; 59 / 255 would give 0.
    EXPECT_EQ(field->textColor(), (ui::UIColor{0, 59.0 / 255, 136.0 / 255, 1}));
    EXPECT_EQ(field->autocorrectionType(), ui::UITextAutocorrectionType::No);
    EXPECT_EQ(field->autocapitalizationType(), ui::UITextAutocapitalizationType::None);
    EXPECT_EQ(field->keyboardAppearance(), ui::UIKeyboardAppearance::Alert);
    EXPECT_EQ(field->returnKeyType(), ui::UIReturnKeyType::Done);
    EXPECT_EQ(field->superview(), text->contentView());
    EXPECT_EQ(laidOut<SliderCell>(300, 44)->reuseIdentifier(), "SliderCell");
    EXPECT_FALSE(laidOut<SliderCell>(300, 44)->cellSlider()->isContinuous());
    EXPECT_EQ(laidOut<SwitchCell>(300, 44)->selectionStyle(), ui::UITableViewCellSelectionStyle::None);
}

// With bounds of 300 x 44 at the origin and a ratio of 0.4, the field starts at x = 120 and is 300
// * 0.6 - 10 = 170 wide, leaving a margin of 10 on the right. Both views are 44 - 3 = 41 high.
TEST(TableCells, TextFieldCellLayout) {
    struct Case {
        const char* caption;
        float ratio;
        ui::CGFloat width, height;
    } cases[] = {{"Host", 0.4f, 300, 44}, {"", 0.42f, 300, 44}, {"A very long caption indeed", 0.3f, 280, 50}};
    for (const auto& c : cases) {
        auto cell = laidOut<TextFieldCell>(c.width, c.height, [&](TextFieldCell& cell) {
            cell.textLabel()->setText(c.caption);
            cell.setLabelRatio(c.ratio);
        });
        const CGRect b = cell->contentView()->bounds();
        // Measured with the same bold 16 point font that the first test expects on the label, so
        // changing the cell's font means changing both places.
        const ui::CGFloat textWidth = ui::sizeWithFont(c.caption, ui::UIFont::boldSystemFontOfSize(16)).width;
        expectRect(cell->textLabel()->frame(),
                   CGRectMake(b.origin.x + 10, b.origin.y + 1, textWidth, b.size.height - 3),
                   std::string("caption of '") + c.caption + "'");
        expectRect(
            cell->textField()->frame(),
            CGRectMake(b.size.width * c.ratio, b.origin.y + 1, b.size.width * (1 - c.ratio) - 10, b.size.height - 3),
            std::string("field of '") + c.caption + "'");
    }
    // An empty caption is 0 wide; a long one runs under the field, which does not move.
    auto empty = laidOut<TextFieldCell>(300, 44);
    // No text is ever set on this cell, unlike the "" case above, and the width must be exactly 0,
    // with no tolerance.
    EXPECT_EQ(empty->textLabel()->frame().size.width, 0);
}

TEST(TableCells, SliderAndSwitchLayout) {
    for (ui::CGFloat height : {44.0, 60.0, 30.0}) {
        auto slider = laidOut<SliderCell>(300, height, [](SliderCell& c) { c.cellLabel()->setText("Speed"); });
        CGRect b = slider->contentView()->bounds();
        // Caption and slider meet at the middle: for bounds 300 wide the caption covers 10 to 150
        // and the slider 150 to 290.
        expectRect(slider->cellLabel()->frame(),
                   CGRectMake(b.origin.x + 10, b.origin.y + 2, b.size.width * 0.5 - 10, b.size.height - 4),
                   "slider caption");
        expectRect(slider->cellSlider()->frame(),
                   CGRectMake(b.size.width * 0.5, b.origin.y + 2, b.size.width * 0.5 - 10, b.size.height - 4),
                   "slider");
        auto sw = laidOut<SwitchCell>(300, height, [](SwitchCell& c) { c.cellLabel()->setText("Auto-Connect"); });
        b = sw->contentView()->bounds();
        const ui::CGSize s = ui::UISwitch::kSize;
        expectRect(sw->cellLabel()->frame(),
                   CGRectMake(b.origin.x + 10, b.origin.y + 2, b.size.width * 0.7 - 10, b.size.height - 4),
                   "switch caption");
        // The switch keeps its fixed size and is centred vertically, so its y depends on the row
        // height and turns negative if the row is lower than the switch. The other frames here
        // stretch with the row instead.
        expectRect(sw->cellSwitch()->frame(),
                   CGRectMake(b.size.width - s.width - 10, (b.size.height - s.height) / 2, s.width, s.height),
                   "switch at height " + std::to_string(height));
    }
}

// Setting an action must replace the previous one even though the owner is the same and only the
// key differs, as happens when a reused cell is bound to another row.
TEST(TableCells, ReboundControlFiresOnlyItsNewRowsAction) {
    std::vector<std::string> fired;
    auto owner = std::make_shared<int>(0);
    auto sw = laidOut<SwitchCell>(300, 44);
    sw->setValueChangedAction(platform::Target(owner), "rowA",
                              [&](ui::UIControl&, ui::UIEvent*) { fired.push_back("A"); });
    sw->cellSwitch()->sendActionsForControlEvents(ui::UIControlEventValueChanged);
    sw->setValueChangedAction(platform::Target(owner), "rowB",
                              [&](ui::UIControl&, ui::UIEvent*) { fired.push_back("B"); });
    // Had the first action stayed attached, this second event would add another "A" and the list
    // would hold three entries.
    sw->cellSwitch()->sendActionsForControlEvents(ui::UIControlEventValueChanged);
    EXPECT_EQ(fired, (std::vector<std::string>{"A", "B"}));

    auto slider = laidOut<SliderCell>(300, 44);
    slider->setValueChangedAction(platform::Target(owner), "rowA",
                                  [&](ui::UIControl&, ui::UIEvent*) { fired.push_back("a"); });
    // Here both bindings come before any event, so the replaced action must never run at all. One
    // "b" after "A" and "B" makes three entries; a leftover "a" would make four.
    slider->setValueChangedAction(platform::Target(owner), "rowB",
                                  [&](ui::UIControl&, ui::UIEvent*) { fired.push_back("b"); });
    slider->cellSlider()->sendActionsForControlEvents(ui::UIControlEventValueChanged);
    EXPECT_EQ(fired.back(), "b");
    EXPECT_EQ(fired.size(), 3u);
}

TEST(TableCells, SliderReportsOnceWhenTheFingerLifts) {
    // Declared first so that virtual time is in force before the cell and the touch driver exist
    // and until both are destroyed.
    platform::ScopedVirtualClock clock;
    auto cell = laidOut<SliderCell>(320, 44);
    auto slider = cell->cellSlider();
    int changes = 0;
    auto owner = std::make_shared<int>(0);
    cell->setValueChangedAction(platform::Target(owner), "speed", [&](ui::UIControl&, ui::UIEvent*) { ++changes; });
    const ui::CGRect f = slider->bounds();
    const ui::CGFloat y = f.size.height / 2;
    ui::TouchDriver driver(slider);
    // The drag has to begin on the thumb, so its centre is worked out from the slider's own
    // geometry at its current value instead of a fixed coordinate.
    const ui::CGRect thumb =
        slider->thumbRectForBoundsTrackRectValue(f, slider->trackRectForBounds(f), slider->value());
    const ui::CGFloat x = thumb.origin.x + thumb.size.width / 2;
    driver.sendTouchSteps({{1, ui::UITouchPhase::Began, {x, y}, 0, 0}});
    driver.sendTouchSteps({{1, ui::UITouchPhase::Moved, {x + 20, y}, 0.1, 0}});
    driver.sendTouchSteps({{1, ui::UITouchPhase::Moved, {x + 40, y}, 0.2, 0}});
    // Must be checked before the Ended step: a count of 1 at the end alone would not show when the
    // action fired.
    EXPECT_EQ(changes, 0) << "nothing while the finger moves";
    driver.sendTouchSteps({{1, ui::UITouchPhase::Ended, {x + 60, y}, 0.3, 0}});
    EXPECT_EQ(changes, 1);
    EXPECT_GT(slider->value(), slider->minimumValue());
}

}  // namespace
}  // namespace zr
