#include "trackpad/TrackpadButtonDetailViewController.h"

#include "platform/Check.h"
#include "platform/NotificationNames.h"

namespace zr {

namespace {
constexpr const char* kTabEditorIconFolder = "TabIcons";
}  // namespace

TrackpadButtonDetailViewController::TrackpadButtonDetailViewController(ui::UITableViewStyle style)
    : ButtonDetailEditor(style, kTabEditorIconFolder, ui::UIReturnKeyType::Next) {
    for (const char* key : kKeys) fields_[key] = "";
}

// --- life cycle ---

void TrackpadButtonDetailViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    ButtonDetailEditor::viewDidLoad();
    // The record's values are taken once: a view loaded again after a memory warning (while
    // the icon picker covered the screen) shows what was typed, not the record.
    if (button_ && isFirstViewLoad()) {
        // A value of another type than text counts as unset: the screen writes strings only.
        for (const char* key : kKeys)
            if (const platform::Value* v = button_->find(key); v && v->isString()) fields_[key] = v->stringValue();
    }
}

void TrackpadButtonDetailViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    commit(false);
    ButtonDetailEditor::viewWillDisappear(animated);
}

// A quit is the way back, also with the icon picker over the screen: the tab is what was typed.
void TrackpadButtonDetailViewController::applicationWillQuit() { commit(true); }

void TrackpadButtonDetailViewController::commit(bool quitting) {
    if (committed_) return;
    // Kept on every disappearance, so that the text survives the reload on the picker's return.
    for (long row = kTitleRow; row <= kMacRow; ++row)
        if (auto field = fieldOfRow(row)) fields_[kKeys[row]] = field->text();
    // Giving way to the picker commits nothing yet.
    if (pickerOpen() && !quitting) return;
    // After the quit's commit nothing is committed again (a new tab is added once).
    if (quitting) committed_ = true;

    const bool valid = !fields_["text"].empty() && (!fields_["action"].empty() || !fields_["action_mac"].empty());
    if (!valid) return;
    auto& center = platform::NotificationCenter::defaultCenter();
    if (!button_) {
        auto record = std::make_shared<platform::MapDictionary>();
        for (const char* key : kKeys) record->setObjectForKey(platform::Value(fields_[key]), key);
        center.postNotificationName(kTrackpadButtonAddedNotification, {}, platform::Value(record));
        return;
    }
    for (const char* key : kKeys) {
        const platform::Value* old = button_->find(key);
        const bool differs = !old || !old->asString() || *old->asString() != fields_[key];
        if (differs) button_->setObjectForKey(platform::Value(fields_[key]), key);
    }
    // Also when nothing changed: the profile editor saves and redraws on it.
    center.postNotificationName(kTrackpadButtonUpdatedNotification);
}

std::string TrackpadButtonDetailViewController::textOfRow(long row) {
    return row >= 0 && row <= kIconRow ? fields_[kKeys[row]] : std::string();
}

bool TrackpadButtonDetailViewController::takeIcon(const std::string& path) {
    fields_["image"] = path;
    return true;
}

// --- the fields ---

bool TrackpadButtonDetailViewController::textFieldShouldReturn(ui::UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    if (field.tag() >= kMacRow) fields_["action_mac"] = field.text();
    return ButtonDetailEditor::textFieldShouldReturn(field);
}

void TrackpadButtonDetailViewController::textFieldDidEndEditing(ui::UITextField& field) {
    const long row = field.tag();
    if (row >= 0 && row <= kMacRow) fields_[kKeys[row]] = field.text();
}

}  // namespace zr
