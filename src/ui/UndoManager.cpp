#include "ui/UndoManager.h"

#include "ui/UIResponder.h"

namespace zr::ui {

void UndoManager::registerUndo(Action action) {
    if (!isUndoRegistrationEnabled() || !action) return;
    std::vector<Entry>* target = undoing_ ? &redoStack_ : &undoStack_;
    if (!undoing_ && !redoing_) redoStack_.clear();
    target->push_back(Entry{std::move(action), {}});
    lastTarget_ = target;
}

void UndoManager::setActionName(std::string name) {
    if (lastTarget_ && !lastTarget_->empty()) lastTarget_->back().name = std::move(name);
}

bool UndoManager::undo() {
    if (undoStack_.empty() || undoing_ || redoing_) return false;
    Entry e = std::move(undoStack_.back());
    undoStack_.pop_back();
    undoing_ = true;
    lastTarget_ = nullptr;
    e.action();
    undoing_ = false;
    return true;
}

bool UndoManager::redo() {
    if (redoStack_.empty() || undoing_ || redoing_) return false;
    Entry e = std::move(redoStack_.back());
    redoStack_.pop_back();
    redoing_ = true;
    lastTarget_ = nullptr;
    e.action();
    redoing_ = false;
    return true;
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
    lastTarget_ = nullptr;
}

// The responder chain shares one undo manager: a responder asks its next
// responder, and the end of the chain keeps one of its own.
std::shared_ptr<UndoManager> UIResponder::undoManager() const {
    if (auto next = nextResponder()) return next->undoManager();
    if (!undoManager_) undoManager_ = std::make_shared<UndoManager>();
    return undoManager_;
}

}  // namespace zr::ui
