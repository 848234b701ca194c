// The macro lists' editing: Edit / Done, delete and move, the add row, taps that open the
// macro editor, and the macros it creates. Every change is written at once (saveMacros
// writes only what differs from the file).
#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "profiles/MacroEditViewController.h"
#include "profiles/MacrosViewController.h"

namespace zr {

using ui::NSIndexPath;

namespace {
constexpr double kMacrosEditingReloadAfterDelete = 0.3;
}  // namespace

void MacrosViewController::setEditButton(bool editing) {
    std::weak_ptr<MacrosViewController> weak = self();
    auto item = ui::UIBarButtonItem::withBarButtonSystemItem(editing ? ui::UIBarButtonSystemItem::Done
                                                                     : ui::UIBarButtonSystemItem::Edit);
    item->setTargetAction(me_, editing ? "stopEditing" : "startEditing", [weak, editing](ui::UIBarButtonItem&) {
        auto s = weak.lock();
        if (!s) return;
        if (editing)
            s->stopEditing();
        else
            s->startEditing();
    });
    navigationItem().setRightBarButtonItem(item);
}

// The editing mode is the screen's (its table takes it when it loads): a table loaded again
// after a memory warning under the editor is still editing, so the next tap edits, not runs.
void MacrosViewController::startEditing() {
    ZR_DCHECK_MAIN_THREAD();
    auto table = tableView();
    setEditingAnimated(true, true);
    setEditButton(true);
    if (auto cell = table->cellForRowAtIndexPath({0, static_cast<long>(macros_.size())})) styleCreateCell(*cell);
}

void MacrosViewController::stopEditing() {
    ZR_DCHECK_MAIN_THREAD();
    auto table = tableView();
    setEditingAnimated(false, true);
    setEditButton(false);
    if (auto cell = table->cellForRowAtIndexPath({0, static_cast<long>(macros_.size())})) styleCreateCell(*cell);
}

void MacrosViewController::tableViewDidSelectRowAtIndexPath(ui::UITableView& table, NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    const bool editing = table.isEditing();
    if (isMacRow(ip.row)) {
        if (editing) {
            pushEditor(macros_[ip.row]);
        } else {
            runMacroAtRow(ip.row);
            table.deselectRowAtIndexPathAnimated(ip, true);
        }
        return;
    }
    if (!editing) pushEditor(nullptr);
}

void MacrosViewController::pushEditor(std::shared_ptr<MacroRecord> macro) {
    auto nav = navigationController();
    if (!nav) return;
    const bool creating = !macro;
    auto editor = MacroEditViewController::create(std::move(macro));
    if (creating) {
        creator_ = editor;
    } else {
        // An edit goes into the record in place, on the way back or at a quit: written then,
        // for a quit gives the list no appearance to notice it at.
        std::weak_ptr<MacrosViewController> weak = self();
        editor->setCompletion([weak](MacroEditOutcome outcome, const MacroRecord&) {
            if (auto s = weak.lock(); s && outcome != MacroEditOutcome::Unchanged) s->saveMacros();
        });
    }
    nav->pushViewControllerAnimated(editor, true);
}

void MacrosViewController::handleMacroCreatedNotification(const platform::Object& sender,
                                                          const platform::Value& userInfo) {
    ZR_DCHECK_MAIN_THREAD();
    // Only the editor this list opened: another screen's editor (a pad's settings) creates for
    // that screen, and the notification reaches every open screen.
    auto creator = creator_.lock();
    if (!creator || sender.identity() != static_cast<const void*>(creator.get())) return;
    creator_.reset();
    auto record = std::make_shared<MacroRecord>();
    record->text = userInfo["text"].stringValue();
    record->action = userInfo["action"].stringValue();
    macros_.push_back(std::move(record));
    if (isViewLoaded()) tableView()->reloadData();
    macroAdded_ = true;
    saveMacros();
}

// --- delete and move ---

bool MacrosViewController::tableViewCanEditRowAtIndexPath(ui::UITableView&, NSIndexPath ip) { return isMacRow(ip.row); }

bool MacrosViewController::tableViewCanMoveRowAtIndexPath(ui::UITableView&, NSIndexPath ip) { return isMacRow(ip.row); }

ui::UITableViewCellEditingStyle MacrosViewController::tableViewEditingStyleForRowAtIndexPath(ui::UITableView&,
                                                                                             NSIndexPath ip) {
    return isMacRow(ip.row) ? ui::UITableViewCellEditingStyle::Delete : ui::UITableViewCellEditingStyle::None;
}

bool MacrosViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(ui::UITableView&, NSIndexPath) {
    return false;
}

void MacrosViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& table,
                                                                        ui::UITableViewCellEditingStyle style,
                                                                        NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    if (style != ui::UITableViewCellEditingStyle::Delete || !isMacRow(ip.row)) return;
    macros_.erase(macros_.begin() + ip.row);
    table.deleteRowsAtIndexPathsWithRowAnimation(
        {ip}, ip.row == 0 ? ui::UITableViewRowAnimation::Bottom : ui::UITableViewRowAnimation::Top);
    saveMacros();
    std::weak_ptr<MacrosViewController> weak = self();
    platform::RunLoop::main().performAfterDelay(me_, "reloadData", {}, kMacrosEditingReloadAfterDelete, [weak] {
        if (auto s = weak.lock(); s && s->isViewLoaded()) s->tableView()->reloadData();
    });
}

ui::NSIndexPath MacrosViewController::tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
    ui::UITableView&, NSIndexPath, NSIndexPath proposed) {
    // The add row stays last: a drop on it lands on the last macro row.
    const long last = static_cast<long>(macros_.size()) - 1;
    if (proposed.row > last) proposed.row = std::max(0L, last);
    return proposed;
}

void MacrosViewController::tableViewMoveRowAtIndexPathToIndexPath(ui::UITableView&, NSIndexPath from, NSIndexPath to) {
    ZR_DCHECK_MAIN_THREAD();
    if (!isMacRow(from.row) || from.row == to.row) return;
    auto record = macros_[from.row];
    macros_.erase(macros_.begin() + from.row);
    const long target = std::clamp(to.row, 0L, static_cast<long>(macros_.size()));
    macros_.insert(macros_.begin() + target, std::move(record));
    saveMacros();
}

}  // namespace zr
