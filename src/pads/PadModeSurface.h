// What the gesture pad and the media-centre remote do alike with one mode record of their pad
// file: read its gestures and buttons, give the touch surface the mode's gesture table and
// switches, and make the row of pad buttons under the surface. The files differ in how they
// find a mode (by index, by name); from the record on, the two screens are the same.
// Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ProfileFiles.h"
#include "pads/GesturePadView.h"

namespace zr {

// --- the file ---

/// The pad file's root when it holds a pad to show; none when the file is missing or is there
/// but does not read (damaged, not a property list, of another kind). Such a pad starts from
/// its document's default modes, as a new pad does, so that what its settings change has a mode
/// record to go into.
std::optional<platform::Value> padFileRoot(const std::filesystem::path& path);

// --- the mode record ---

/// The action of a gesture key in `record`: the Mac variant on a Mac when it is not empty;
/// none when the record or the action is absent or empty.
std::optional<std::string> padModeAction(const PadMode* record, const std::string& key, bool isMac);
/// The mode's pad buttons ("buttons", else "button_1".."button_3"); none without a record.
std::vector<ButtonRecord> padModeButtons(const PadMode* record);
/// The buttons the settings list: "buttons" only, not the older numbered form; null without a
/// record or when a file holds the mode's buttons in the older form.
std::vector<ButtonRecord>* padModeListedButtons(PadMode* record);

// --- the screen ---

/// Gives `surface` what the mode asks: hold-to-repeat, the file's sensitivity (doubled on an
/// iPad with "DoubleSizeAdjust"), the mode's momentum (a mode without it fires each swipe once),
/// the global "ReverseGestures" and the mode's one- and two-finger actions for the connected
/// computer. A null record clears the actions and the momentum.
void applyPadModeToSurface(GesturePadView& surface, const PadMode* record, double sensitivity);

/// What a pad's row of buttons is made from.
struct PadButtonRowRequest {
    std::string profile;  ///< the profile whose folder holds the pad file; empty for none
    std::string padName;  ///< the rendered buttons' cache folder, one per mode
    const char* padFile;  ///< the pad file's name in the profile's folder
    std::vector<ButtonRecord> buttons;
    ui::CGRect frame;
};

/// The row of pad buttons as the control pad hooks make it, at `frame`, kept at the bottom
/// when the screen grows; null without hooks. The caller adds it to its view.
std::shared_ptr<ui::UIView> makePadButtonRow(const PadButtonRowRequest& request);

/// A mode change: turns `surface` over (from the right for `direction` -1, from the left for
/// +1) while the rows `old` and `row` (either may be null) slide `distance * direction` across;
/// `old` leaves its superview when the slide ends. `alongside` changes more in the same
/// animation. `options` are added to the flip's.
void flipPadSurfaceSlidingRows(const std::shared_ptr<ui::UIView>& surface, double duration, unsigned options,
                               const std::shared_ptr<ui::UIView>& old, const std::shared_ptr<ui::UIView>& row,
                               double distance, int direction, std::function<void()> alongside = {});

}  // namespace zr
