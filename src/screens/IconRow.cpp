/*
 * Builds a pooled table cell that shows the chosen picture's name or a grey placeholder, and hands
 * the profile and folder to the icon picker before pushing it from the editor.
 */
#include "screens/IconRow.h"

#include "platform/Check.h"
#include "screens/ScreenPresentation.h"
#include "ui/StaticTable.h"
#include "ui/UIColor.h"

namespace zr {

namespace {
constexpr const char* kIconRowCell = "IconCell";
constexpr const char* kIconRowNone = "Optional";
/// The blue of the text-field cells' fields, for the picture's name.
constexpr ui::UIColor kIconRowNameColor = ui::UIColor::colorWithRedGreenBlueAlpha(0, 59.0 / 255, 136.0 / 255, 1);
}  // namespace

ui::UITableViewCellPtr iconRowCell(ui::UITableView& table, const std::string& caption, const std::string& icon) {
    ZR_DCHECK_MAIN_THREAD();
    auto cell = ui::dequeueOrCreateCell(table, kIconRowCell, ui::UITableViewCellStyle::Value1);
    cell->textLabel()->setText(caption);
    // Text and colour are both set on each call because a pooled cell may still show an earlier
    // choice: a blue "star.png" would otherwise stay after the picture was cleared.
    cell->detailTextLabel()->setText(icon.empty() ? kIconRowNone : icon);
    cell->detailTextLabel()->setTextColor(icon.empty() ? ui::UIColor::lightGrayColor() : kIconRowNameColor);
    cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

bool pushIconPicker(ui::UIViewController& editor, const std::string& profile, const std::string& folder,
                    const std::function<void()>& willPush) {
    ZR_DCHECK_MAIN_THREAD();
    auto nav = editor.navigationController();
    auto picker = screenNamed("IconPickerViewController");
    if (!picker || !nav) return false;
    auto presentation = presentationOf<IconPickerPresentation>(picker);
    presentation->setCurrentProfile(profile);
    presentation->setIconFolder(folder);
    // Calling an empty std::function throws, so this test lets a caller with nothing to do pass
    // one.
    if (willPush) willPush();
    editor.setTitle("Back");
    nav->pushViewControllerAnimated(picker, true);
    return true;
}

}  // namespace zr
