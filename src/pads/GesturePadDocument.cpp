#include "pads/GesturePadDocument.h"

#include "pads/PadModeSurface.h"
#include "platform/Check.h"
#include "screens/UnreadableFileAlert.h"

namespace zr {

GesturePadDocument::GesturePadDocument(ProfileFolder folder, std::string profile)
    : folder_(std::move(folder)), profile_(std::move(profile)) {
    if (profile_.empty()) return;
    auto path = folder_.filePath(profile_, kGesturePadFile);
    if (!path.ok()) {
        // A profile name that cannot be a folder: nothing to read, nothing will be written.
        profile_.clear();
        return;
    }
    path_ = *path;
    // A file that does not read starts the pad afresh; the screens say so.
    auto root = padFileRoot(path_);
    pad_ = root ? gesturePadFromValue(*root) : freshPad();
}

GesturePadFile GesturePadDocument::freshPad() { return GesturePadFile{.modes = {PadMode{}}}; }

int GesturePadDocument::clampedMode(int mode) const {
    return mode >= 0 && static_cast<std::size_t>(mode) < pad_.modes.size() ? mode : 0;
}

int GesturePadDocument::initialMode() const {
    const auto initial = pad_.initialMode;
    return initial >= 0 && static_cast<std::size_t>(initial) < pad_.modes.size() ? static_cast<int>(initial) : 0;
}

PadMode* GesturePadDocument::mode(int mode) {
    return mode >= 0 && static_cast<std::size_t>(mode) < pad_.modes.size() ? &pad_.modes[mode] : nullptr;
}

const PadMode* GesturePadDocument::mode(int mode) const {
    return mode >= 0 && static_cast<std::size_t>(mode) < pad_.modes.size() ? &pad_.modes[mode] : nullptr;
}

bool GesturePadDocument::writeBack() {
    ZR_DCHECK_MAIN_THREAD();
    if (profile_.empty()) return false;
    // Untouched, the fresh pad over an unreadable file holds nothing to keep it aside for.
    if (pad_ == freshPad() && ProfileFolder::isUnreadable(path_, false)) return false;
    auto outcome = folder_.saveGesturePad(profile_, pad_, SyncReport::Push);
    if (!outcome.ok()) {
        (void)sayIfNotKept(path_, false, gesturePadToValue(pad_));
        return false;
    }
    return *outcome == platform::WriteOutcome::Written;
}

std::string GesturePadDocument::title(int m) const {
    const PadMode* record = mode(m);
    if (pad_.modes.size() >= 2 && record && !record->id.empty()) return record->id + " Mode";
    return "Gesture Mode";
}

std::optional<std::string> GesturePadDocument::actionFor(int m, const std::string& key, bool isMac) const {
    return padModeAction(mode(m), key, isMac);
}

std::string GesturePadDocument::helpText(int m, const std::string& key) const {
    const PadMode* record = mode(m);
    if (!record) return {};
    auto it = record->actions.find(key);
    return it == record->actions.end() || !it->second.isRecord ? std::string() : it->second.text;
}

std::vector<ButtonRecord> GesturePadDocument::buttons(int m) const { return padModeButtons(mode(m)); }

std::vector<ButtonRecord>* GesturePadDocument::listedButtons(int m) { return padModeListedButtons(mode(m)); }

}  // namespace zr
