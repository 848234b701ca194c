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

// Runs the top action of `stack`, with `running` set meanwhile (so that what
// the action registers goes to the other stack).
bool UndoManager::runTop(std::vector<Entry>& stack, bool& running) {
    if (stack.empty() || undoing_ || redoing_) return false;
    Entry e = std::move(stack.back());
    stack.pop_back();
    running = true;
    lastTarget_ = nullptr;
    e.action();
    running = false;
    return true;
}

bool UndoManager::undo() { return runTop(undoStack_, undoing_); }
bool UndoManager::redo() { return runTop(redoStack_, redoing_); }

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
