#include "pads/BoxeePadDocument.h"

#include <system_error>

#include "pads/PadModeSurface.h"
#include "platform/Bundle.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "screens/UnreadableFileAlert.h"

namespace zr {

const char* BoxeePadDocument::modeName(int mode) {
    switch (mode) {
        case 1: return "video";
        case 2: return "audio";
        default: return "nav";
    }
}

BoxeePadDocument::BoxeePadDocument(ProfileFolder folder, std::string profile, bool copyFromBundle)
    : folder_(std::move(folder)), profile_(std::move(profile)) {
    if (profile_.empty()) return;
    auto path = folder_.filePath(profile_, kBoxeePadFile);
    if (!path.ok()) {
        // A profile name that cannot be a folder: nothing to read, nothing will be written.
        profile_.clear();
        return;
    }
    path_ = *path;
    if (copyFromBundle && !platform::fileExists(*path)) {
        const auto bundled =
            platform::Bundle::mainBundle().pathForResourceOfTypeInDirectory(kBoxeePadFile, "", "Apps/" + profile_);
        if (bundled) {
            std::error_code ec;
            std::filesystem::create_directories(path->parent_path(), ec);
            std::filesystem::copy_file(*bundled, *path, ec);  // a failed copy leaves the pad empty
        }
    }
    read();
}

void BoxeePadDocument::read() {
    pad_ = BoxeePadFile{};
    if (path_.empty()) return;
    // A file that does not read starts the remote afresh; the screens say so. One that reads but
    // holds none of the three modes (no "modes", or "modes" of another type, which the screens
    // say) gets a new remote's modes beside what else it holds, so that what its settings change
    // has a mode to go into.
    started_.reset();
    auto root = padFileRoot(path_);
    pad_ = root ? boxeePadFromValue(*root) : freshPad();
    if (!root || pad_.modes.empty()) {
        pad_.modes = freshPad().modes;
        started_ = pad_;
    }
}

BoxeePadFile BoxeePadDocument::freshPad() {
    BoxeePadFile pad;
    for (int mode = 0; mode < 3; ++mode) pad.modes[modeName(mode)] = PadMode{};
    return pad;
}

void BoxeePadDocument::reload() { read(); }

bool BoxeePadDocument::writeBack() {
    ZR_DCHECK_MAIN_THREAD();
    if (profile_.empty()) return false;
    // Untouched, the fresh remote over an unreadable file holds nothing to keep it aside for, and
    // the modes given to a file without any are not worth a write of their own. A missing file
    // is written as shown.
    if (started_ && pad_ == *started_ && platform::fileExists(path_)) return false;
    auto outcome = folder_.saveBoxeePad(profile_, pad_, SyncReport::Push);
    if (!outcome.ok()) {
        (void)sayIfNotKept(path_, false, boxeePadToValue(pad_), boxeePadModesUnreadable);
        return false;
    }
    started_.reset();
    return *outcome == platform::WriteOutcome::Written;
}

bool BoxeePadDocument::sayIfUnreadable() const { return zr::sayIfUnreadable(path_, false, boxeePadModesUnreadable); }

PadMode* BoxeePadDocument::modeNamed(const std::string& name) {
    auto it = pad_.modes.find(name);
    return it == pad_.modes.end() ? nullptr : &it->second;
}

std::optional<std::string> BoxeePadDocument::actionFor(int mode, const std::string& key, bool isMac) const {
    return padModeAction(modeForNumber(mode), key, isMac);
}

std::vector<ButtonRecord> BoxeePadDocument::buttons(int mode) const { return padModeButtons(modeForNumber(mode)); }

std::vector<ButtonRecord>* BoxeePadDocument::listedButtons(const std::string& name) {
    return padModeListedButtons(modeNamed(name));
}

}  // namespace zr
