// TrackpadButtonDetailViewController: the editor of one footer tab of a profile (its title, its
// command, the command's Mac variant and its icon), opened by the profile editor either with the
// tab's record, which it changes in place, or with none, for a new tab that it hands back in
// kTrackpadButtonAddedNotification.
//
// The screen edits a working copy of the four keys ("text", "action", "action_mac", "image",
// each a string, "" when unset). There is no save button: the copy is committed when the screen
// goes away (the back button, or Return in the last field), and not when it only gives way to
// the icon picker. A tab is valid with a title and at least one command; an invalid one is
// dropped (new) or left as it was (existing), without a message. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/Value.h"
#include "trackpad/ButtonDetailEditor.h"

namespace zr {

class TrackpadButtonDetailViewController : public ButtonDetailEditor {
public:
    /// The working copy's keys, in row order.
    static constexpr const char* kKeys[] = {"text", "action", "action_mac", "image"};

    explicit TrackpadButtonDetailViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);

    // --- what the profile editor sets before pushing ---
    void setCurrentProfile(std::string profile) { currentProfile_ = std::move(profile); }
    /// The record edited in place; null for a new tab.
    const std::shared_ptr<platform::MutableDictionary>& button() const { return button_; }
    void setButton(std::shared_ptr<platform::MutableDictionary> button) { button_ = std::move(button); }

    /// The working copy (for tests and the picker's return).
    const std::map<std::string, std::string>& fields() const { return fields_; }
    bool viewBeingDismissed() const { return !pickerOpen(); }

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    /// A quit keeps what its way back would keep.
    void applicationWillQuit() override;

    // --- the fields ---
    bool textFieldShouldReturn(ui::UITextField& field) override;
    void textFieldDidEndEditing(ui::UITextField& field) override;

private:
    std::string textOfRow(long row) override;
    bool takeIcon(const std::string& path) override;
    /// Commits the working copy (the screen goes away for good, or the application quits) or
    /// only keeps the typed text (it gives way to the picker).
    void commit(bool quitting);

    std::shared_ptr<platform::MutableDictionary> button_;
    std::map<std::string, std::string> fields_;
    bool committed_ = false;
};

}  // namespace zr
