#include "pads/GesturePadDocument.h"

#include "pads/PadModeSurface.h"
#include "platform/Check.h"
#include "platform/Files.h"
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
    // A file that does not read starts the pad afresh; the screens say so. One that reads but
    // holds no modes (none, or "modes" of another type, which the screens say) gets a new pad's
    // modes beside what else it holds, so that what its settings change has a mode to go into.
    auto root = padFileRoot(path_);
    pad_ = root ? gesturePadFromValue(*root) : freshPad();
    if (!root || pad_.modes.empty()) {
        pad_.modes = freshPad().modes;
        started_ = pad_;
    }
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
    // Untouched, the fresh pad over an unreadable file holds nothing to keep it aside for, and
    // the modes given to a file without any are not worth a write of their own. A missing file
    // is written as shown.
    if (started_ && pad_ == *started_ && platform::fileExists(path_)) return false;
    auto outcome = folder_.saveGesturePad(profile_, pad_, SyncReport::Push);
    if (!outcome.ok()) {
        (void)sayIfNotKept(path_, false, gesturePadToValue(pad_), gesturePadModesUnreadable);
        return false;
    }
    started_.reset();
    return *outcome == platform::WriteOutcome::Written;
}

bool GesturePadDocument::sayIfUnreadable() const {
    return zr::sayIfUnreadable(path_, false, gesturePadModesUnreadable);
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
