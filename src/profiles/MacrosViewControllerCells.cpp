// The macro lists' cells: a macro row (its title, and under the Mac rule its macro, cut to what
// fits in a glance) with its long press, the add row, and the rows' background.
#include "platform/Utf16.h"
#include "profiles/MacrosViewController.h"
#include "ui/UIGestureRecognizer.h"

namespace zr {

using ui::NSIndexPath;
using ui::UITableViewCell;
using ui::UITableViewCellStyle;

namespace {

constexpr const char* kMacroCell = "MacroCell";
constexpr const char* kCreateCell = "CreateCell";
constexpr ui::UIColor kCellBackground = ui::UIColor::colorWithWhiteAlpha(0.75, 1);
constexpr ui::UIColor kTextShadow = ui::UIColor::colorWithWhiteAlpha(0.9, 1);
constexpr ui::CGSize kTextShadowOffset{0, 1};
constexpr ui::UIColor kBlue{0.22, 0.33, 0.53, 1};
constexpr double kMacrosCellsLongPressDuration = 0.7;

/// A macro row: the title takes the width it needs (a title is what the user looks for), the
/// detail what is left beside it.
class MacroCell : public UITableViewCell {
public:
    MacroCell() : UITableViewCell(UITableViewCellStyle::Value1, kMacroCell) {}
    void layoutSubviews() override {
        // The base layout runs first: the left edge of its title and the right edge of its detail
        // bound the room divided below.
        UITableViewCell::layoutSubviews();
        auto title = textLabel();
        auto detail = detailTextLabel();
        const ui::CGRect t = title->frame(), d = detail->frame();
        const ui::CGFloat left = t.origin.x, right = d.origin.x + d.size.width;
        // With left 10 and right 290, a title that fits in 100 keeps 100, and the detail gets 172
        // from 118 on. A title wanting 400 is held to 220 and leaves the detail 52, as the gap
        // comes out of the 60 reserved.
        const ui::CGFloat width =
            std::min(title->sizeThatFits({right - left, t.size.height}).width, right - left - kMinimumDetailWidth);
        title->setFrame(ui::CGRectMake(left, t.origin.y, std::max<ui::CGFloat>(0, width), t.size.height));
        const ui::CGFloat detailLeft = left + width + kGap;
        detail->setFrame(
            ui::CGRectMake(detailLeft, d.origin.y, std::max<ui::CGFloat>(0, right - detailLeft), d.size.height));
    }

private:
    static constexpr ui::CGFloat kMinimumDetailWidth = 60;
    static constexpr ui::CGFloat kGap = 8;
};

void shadowed(ui::UILabel& label) {
    label.setShadowColor(kTextShadow);
    label.setShadowOffset(kTextShadowOffset);
}

}  // namespace

std::string MacrosViewController::detailText(const MacroRecord& macro, bool isMac) {
    const std::string& action = macro.actionFor(isMac);
    const std::u16string units = platform::utf8ToUtf16(action);
    // The start of each character, by what a person sees as one.
    std::vector<std::size_t> starts;
    // Stops after 31 starts at the latest: one past the limit is enough to know the text is too
    // long, so a long macro is not walked to its end.
    for (std::size_t i = 0; i < units.size() && starts.size() <= kDetailCharacters;) {
        starts.push_back(i);
        const platform::Range r = platform::rangeOfComposedCharacterSequenceAtIndex(units, i);
        // Moves on by at least one unit even for an empty range, so the loop ends.
        i = std::max(r.end(), i + 1);
    }
    if (starts.size() <= kDetailCharacters) return action;
    // A text of 30 characters was returned whole; one of 31 is cut where its 30th starts, so 29
    // and the dots remain.
    return platform::utf16ToUtf8(std::u16string_view(units).substr(0, starts[kDetailCharacters - 1])) + "...";
}

long MacrosViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long) {
    // The add row's index equals the number of macros, which is how isMacRow tells it apart; an
    // empty list still shows it.
    return static_cast<long>(macros_.size()) + 1;
}

std::optional<ui::CGFloat> MacrosViewController::tableViewHeightForRowAtIndexPath(ui::UITableView&, NSIndexPath) {
    return kRowHeight;
}

ui::UITableViewCellPtr MacrosViewController::tableViewCellForRowAtIndexPath(ui::UITableView& table, NSIndexPath ip) {
    if (!isMacRow(ip.row)) {
        auto cell = table.dequeueReusableCellWithIdentifier(kCreateCell);
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCreateCell);
            cell->textLabel()->setTextAlignment(ui::UITextAlignment::Center);
            cell->textLabel()->setFont(ui::UIFont::boldSystemFontOfSize(17));
            shadowed(*cell->textLabel());
            cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
        }
        // Set on each pass, as a reused cell may carry the title of the other list or the look of
        // the other editing mode.
        cell->textLabel()->setText(showGlobalMacros_ ? "Add Global Macro..." : "Add App Macro...");
        styleCreateCell(*cell);
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier(kMacroCell);
    if (!cell) {
        cell = std::make_shared<MacroCell>();
        cell->textLabel()->setFont(ui::UIFont::boldSystemFontOfSize(17));
        cell->textLabel()->setTextColor(ui::UIColor::blackColor());
        shadowed(*cell->textLabel());
        cell->detailTextLabel()->setFont(ui::UIFont::systemFontOfSize(11));
        cell->detailTextLabel()->setTextColor(kBlue);
        // Added once per cell made, not per reuse, so a press runs the macro once. The handler
        // holds the controller weakly: the cell belongs to its table and must not keep it alive.
        auto press = std::make_shared<ui::UILongPressGestureRecognizer>();
        press->setMinimumPressDuration(kMacrosCellsLongPressDuration);
        std::weak_ptr<MacrosViewController> weak = self();
        press->addTargetAction(me_, "handleLongPress:", [weak](ui::UIGestureRecognizer& r) {
            if (auto s = weak.lock()) s->handleLongPress(r);
        });
        cell->contentView()->addGestureRecognizer(press);
    }
    const MacroRecord& macro = *macros_[ip.row];
    cell->textLabel()->setText(macro.text);
    // Without a connection connectionIsMac is false, and the non-Mac action is shown.
    cell->detailTextLabel()->setText(detailText(macro, connectionIsMac()));
    // handleLongPress takes the row as the tag less 1, so a tag of 0 gives row -1, which isMacRow
    // refuses. A reused cell needs its new tag, or a press would run another row's macro.
    cell->contentView()->setTag(ip.row + 1);
    return cell;
}

// A tap on the add row does nothing while editing, so it is greyed and shows no selection. Before
// the view is loaded the row counts as not editing.
void MacrosViewController::styleCreateCell(UITableViewCell& cell) const {
    const bool editing = isViewLoaded() && const_cast<MacrosViewController*>(this)->tableView()->isEditing();
    cell.textLabel()->setTextColor(editing ? ui::UIColor::darkGrayColor() : kBlue);
    cell.setSelectionStyle(editing ? ui::UITableViewCellSelectionStyle::None : ui::UITableViewCellSelectionStyle::Blue);
}

void MacrosViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView&, UITableViewCell& cell,
                                                                     NSIndexPath) {
    cell.setBackgroundColor(kCellBackground);
}

}  // namespace zr
