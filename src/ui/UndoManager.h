// The undo manager (the platform's NSUndoManager): a stack of undo actions
// and a stack of redo actions, each action a closure with a name.
//
// Registering while an undo runs puts the action on the redo stack; while a
// redo runs, on the undo stack; otherwise on the undo stack, and the redo
// stack is dropped (a new change ends the redo history). Registration can be
// switched off and on again; the switches nest (each disable needs its
// enable). Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zr::ui {

class UndoManager {
public:
    using Action = std::function<void()>;

    // registerUndoWithTarget:selector:object: (the closure holds target and arguments).
    void registerUndo(Action action);
    // The name of the action registered last (on the stack it went to).
    void setActionName(std::string name);

    void disableUndoRegistration() { ++disabled_; }
    void enableUndoRegistration() {
        if (disabled_ > 0) --disabled_;
    }
    bool isUndoRegistrationEnabled() const { return disabled_ == 0; }

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }
    std::string undoActionName() const { return undoStack_.empty() ? std::string() : undoStack_.back().name; }
    std::string redoActionName() const { return redoStack_.empty() ? std::string() : redoStack_.back().name; }
    std::size_t undoCount() const { return undoStack_.size(); }

    // Each runs the top action of its stack; false when there is none.
    bool undo();
    bool redo();
    void removeAllActions();

private:
    struct Entry {
        Action action;
        std::string name;
    };
    bool runTop(std::vector<Entry>& stack, bool& running);

    std::vector<Entry> undoStack_;
    std::vector<Entry> redoStack_;
    std::vector<Entry>* lastTarget_ = nullptr;
    int disabled_ = 0;
    bool undoing_ = false;
    bool redoing_ = false;
};

}  // namespace zr::ui
