// The profile list's rows: one cell per profile with its name, icon and launch button, and
// the row menu kept with the profile it was opened on when a reload hands its cell to another row.
#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "profiles/AppProfilesViewController.h"
#include "ui/UIButton.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UIImage.h"

namespace zr {

using ui::NSIndexPath;
using ui::UIColor;

namespace {

// Twice UIKit's usual half second, so a slow tap does not start editing.
constexpr double kLongPressDuration = 1.0;
constexpr const char* kCellIdentifier = "ProfileCell";
const UIColor kRowBackground = UIColor::colorWithWhiteAlpha(0.75, 1.0);

}  // namespace

// --- rows ---

long AppProfilesViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long) {
    // The count and the cells both come from rowSource, so the table's rows follow whichever list
    // is showing.
    return static_cast<long>(rowSource().size());
}

std::optional<ui::CGFloat> AppProfilesViewController::tableViewHeightForRowAtIndexPath(ui::UITableView&, NSIndexPath) {
    return kRowHeight;
}

ui::UITableViewCellPtr AppProfilesViewController::tableViewCellForRowAtIndexPath(ui::UITableView& t, NSIndexPath ip) {
    auto cell = t.dequeueReusableCellWithIdentifier(kCellIdentifier);
    // The recognisers are attached only when a cell is made. A reused cell still has its own, and
    // adding them again would handle one gesture several times.
    if (!cell) {
        cell = ui::UIView::create<ui::UITableViewCell>(ui::UITableViewCellStyle::Default, kCellIdentifier);
        std::weak_ptr<AppProfilesViewController> weak = self();
        // The cell owns its recognisers and they own these closures, so a strong pointer to the
        // cell would form a cycle and keep it alive for good.
        std::weak_ptr<ui::UITableViewCell> weakCell = cell;
        auto hold = ui::UIGestureRecognizer::create<ui::UILongPressGestureRecognizer>();
        hold->setMinimumPressDuration(kLongPressDuration);
        hold->addTargetAction(me_, "handleLongPress", [weak](ui::UIGestureRecognizer& r) {
            // The recogniser also reports its changes and its end: one press, one edit.
            auto s = weak.lock();
            if (s && r.state() == ui::UIGestureRecognizerState::Began) s->handleLongPress();
        });
        cell->addGestureRecognizer(hold);
        auto swipe = ui::UIGestureRecognizer::create<ui::UISwipeGestureRecognizer>();
        // Either direction opens the menu, so one recogniser serves both.
        swipe->setDirection(ui::UISwipeGestureRecognizerDirectionLeft | ui::UISwipeGestureRecognizerDirectionRight);
        swipe->addTargetAction(me_, "handleCellSwipe", [weak, weakCell](ui::UIGestureRecognizer&) {
            auto s = weak.lock();
            auto c = weakCell.lock();
            if (s && c) s->handleCellSwipe(c);
        });
        cell->addGestureRecognizer(swipe);
    }
    const auto names = rowSource();
    // The favourites are read from the settings on each call and may have become shorter since the
    // table counted its rows. The cell is then returned without being bound.
    if (ip.row >= 0 && ip.row < static_cast<long>(names.size())) configureCell(*cell, ip.row, names[ip.row]);
    return cell;
}

// Cells are reused, so each property that depends on the profile or the mode is set on every path,
// including those that only clear what an earlier row left behind.
void AppProfilesViewController::configureCell(ui::UITableViewCell& cell, long row, const std::string& profile) {
    auto label = cell.textLabel();
    label->setText(profile);
    label->setFont(ui::UIFont::boldSystemFontOfSize(17));
    label->setShadowColor(UIColor::whiteColor());
    label->setShadowOffset(ui::CGSizeMake(0, 0.5));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(14);
    const ProfileFolder folder = ProfileFolder::current();
    auto icon = folder.profileIcon(profile, settingOn("ShowAllIcons"), scale_);
    cell.imageView()->setImage(icon);
    // A row without an icon is indented one level, so its name does not start hard against the
    // edge.
    cell.setIndentationLevel(icon ? 0 : 1);
    cell.setTag(row);
    // Must match what startModifying and handleLongPress give the visible cells, so that rows
    // scrolled in during editing look the same.
    cell.setEditingAccessoryType(isModifying_ ? ui::UITableViewCellAccessoryType::DisclosureIndicator
                                              : ui::UITableViewCellAccessoryType::None);
    cell.setAccessoryType(ui::UITableViewCellAccessoryType::None);
    // A launch button appears only when the setting is on and the profile's trackpad configuration
    // names an application.
    if (!settingOn("AppLaunch") || folder.trackpadConfig(profile).appname.empty()) {
        // Removes the launch button an earlier profile may have left on this cell.
        cell.setAccessoryView(nullptr);
        keepMenuWithItsProfile(cell, profile);
        return;
    }
    auto launch = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    launch->setFrame(ui::CGRectMake(270, 0, 50, 60));
    launch->setImageForState(ui::UIImage::imageNamed("profile-launch.png"), ui::UIControlStateNormal);
    launch->setImageForState(ui::UIImage::imageNamed("profile-launch-click.png"), ui::UIControlStateHighlighted);
    launch->setAccessibilityLabel("Launch " + profile);
    launch->setTag(row);
    std::weak_ptr<AppProfilesViewController> weak = self();
    // The button belongs to the cell, so its closure keeps only a weak pointer to it.
    std::weak_ptr<ui::UITableViewCell> weakCell = std::static_pointer_cast<ui::UITableViewCell>(cell.sharedView());
    launch->addTargetActionForControlEvents(
        me_, "powerButtonUp",
        [weak, weakCell](ui::UIControl& sender, ui::UIEvent*) {
            auto s = weak.lock();
            if (!s) return;
            // The row the cell shows now: the tag dates from the cell's last binding.
            auto c = weakCell.lock();
            auto ip = c ? s->tableView()->indexPathForCell(*c) : std::nullopt;
            // The tag is used only when the cell is gone or the table no longer has a row for it;
            // powerButtonUp checks the range in either case.
            s->powerButtonUp(ip ? ip->row : sender.tag());
        },
        ui::UIControlEventTouchUpInside);
    cell.setAccessoryView(launch);
    // Has to follow setAccessoryView, because it hides the accessory the cell has at that moment.
    // Called earlier, it would leave the new launch button showing over the open menu.
    keepMenuWithItsProfile(cell, profile);
}

void AppProfilesViewController::keepMenuWithItsProfile(ui::UITableViewCell& cell, const std::string& profile) {
    // Concerns only the cell that holds the open menu; the others return here.
    if (!menuView_ || menuView_->superview().get() != &cell) return;
    // A reload handed the menu's cell to another row: the menu does not follow it there.
    if (profile != menuProfile_) {
        // removeMenu also shows the cell's accessory again, which the new row needs.
        removeMenu(menuView_);
        return;
    }
    // The menu stays with its profile, but the binding has just put in a new, visible launch
    // button that must be hidden beneath it again.
    if (const auto& accessory = cell.accessoryView()) accessory->setHidden(true);
}

void AppProfilesViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView&, ui::UITableViewCell& c,
                                                                          NSIndexPath) {
    // Set just before display because the table applies its own background to a cell after the
    // data source returns it.
    c.setBackgroundColor(kRowBackground);
}

}  // namespace zr
