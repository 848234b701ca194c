/*
 * Puts a pad mode on screen: it reads the mode record, sets up the gesture surface, builds the
 * button row and animates the change between modes. The record readers accept a null record, and
 * applyPadModeToSurface looks up each gesture through padModeAction, adding what the shared
 * connection and settings say. makePadButtonRow turns button records into a control pad view, and
 * flipPadSurfaceSlidingRows can then slide such a row in while the old one leaves.
 */
#include "pads/PadModeSurface.h"

#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Files.h"
#include "screens/AppServices.h"
#include "trackpad/ControlPadHooks.h"
#include "ui/UIApplication.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

namespace {

/// The setters of the surface, in the order a mode gives them. No three-finger tap: the pads
/// give that gesture no action.
using PadActionMember = std::optional<std::string> GestureActions::*;
// Ties a key of the mode's action map to the GestureActions member it fills, so that one loop can
// set them all; a new gesture needs only a new entry in the table.
struct PadGestureSlot {
    const char* key;
    PadActionMember action;
};
constexpr PadGestureSlot kPadGestureSlots[] = {
    {"1f_tap", &GestureActions::oneFingerTap},
    {"1f_double_tap", &GestureActions::oneFingerDoubleTap},
    {"1f_drag_up", &GestureActions::oneFingerDragUp},
    {"1f_drag_down", &GestureActions::oneFingerDragDown},
    {"1f_drag_left", &GestureActions::oneFingerDragLeft},
    {"1f_drag_right", &GestureActions::oneFingerDragRight},
    {"2f_tap", &GestureActions::twoFingerTap},
    {"2f_drag_up", &GestureActions::twoFingerDragUp},
    {"2f_drag_down", &GestureActions::twoFingerDragDown},
    {"2f_drag_left", &GestureActions::twoFingerDragLeft},
    {"2f_drag_right", &GestureActions::twoFingerDragRight},
    {"2f_pinch", &GestureActions::twoFingerPinch},
    {"2f_unpinch", &GestureActions::twoFingerUnpinch},
};

}  // namespace

// --- the mode record ---

std::optional<platform::Value> padFileRoot(const std::filesystem::path& path) {
    // An empty path, a missing file, a failed read and a root that is not a dictionary all give
    // nullopt, so the caller cannot tell them apart.
    if (path.empty() || !platform::fileExists(path)) return std::nullopt;
    auto root = readProfilePropertyList(path);
    if (!root.ok() || !root->isDictionary()) return std::nullopt;
    return *root;
}

std::optional<std::string> padModeAction(const PadMode* record, const std::string& key, bool isMac) {
    if (!record) return std::nullopt;
    auto it = record->actions.find(key);
    if (it == record->actions.end()) return std::nullopt;
    const std::string& action = it->second.actionFor(isMac);
    // An empty action counts as none, so the surface is never given an empty string as a gesture's
    // action.
    if (action.empty()) return std::nullopt;
    return action;
}

// Returns a copy, so changes to it do not reach the record; padModeListedButtons gives access to
// the record's own list.
std::vector<ButtonRecord> padModeButtons(const PadMode* record) {
    return record ? record->buttons : std::vector<ButtonRecord>{};
}

// The pointer leads into the record itself: edits through it change the mode, and it must not
// outlive the record.
std::vector<ButtonRecord>* padModeListedButtons(PadMode* record) {
    if (!record) return nullptr;
    // A mode read from a file lists its row only when the file holds it as "buttons".
    const platform::Value& stored = record->stored.value;
    // A null stored value skips the test, so a record with nothing stored still gives its list,
    // even an empty one.
    if (!stored.isNull() && !stored["buttons"].isArray()) return nullptr;
    return &record->buttons;
}

// --- the screen ---

void applyPadModeToSurface(GesturePadView& surface, const PadMode* record, double sensitivity) {
    auto conn = AppServices::sharedConn();
    // With no connection the non-Mac actions are chosen.
    const bool isMac = conn && conn->isMac();
    auto settings = AppServices::sharedSettings();
    auto setting = [&](const char* key) { return settings && settings->getValueForSetting(key).boolValue(); };
    // A null record is a valid way to clear the surface: momentum goes off, single action goes on
    // and each gesture in the table loses its action.
    const bool momentum = record && record->momentum;
    surface.setHoldToRepeat(true);
    // A sensitivity below 0 counts as 0 (the surface keeps it so).
    surface.setTrackingSpeed(static_cast<float>(sensitivity));
    surface.setUseTrackingMomentum(momentum);
    surface.setReverseGestures(setting("ReverseGestures"));
    surface.setSingleAction(!momentum);
    // Starts from an empty set, so a gesture this mode does not name cannot keep the action of the
    // mode before.
    GestureActions actions;
    for (const auto& slot : kPadGestureSlots) actions.*slot.action = padModeAction(record, slot.key, isMac);
    surface.setActions(std::move(actions));
    // Doubles the speed read back from the surface, so its own lower limit has already been
    // applied: 1.5 becomes 3. The plain speed is set anew on each call, so repeated calls do not
    // keep doubling.
    if (UIDevice::currentDevice().model().rfind("iPad", 0) == 0 && setting("DoubleSizeAdjust"))
        surface.setTrackingSpeed(surface.trackingSpeed() * 2);
}

std::shared_ptr<UIView> makePadButtonRow(const PadButtonRowRequest& row) {
    ControlPadRequest request;
    request.profile = row.profile;
    request.padName = row.padName;
    request.box = ControlPadBox::Big;
    request.frame = row.frame;
    std::vector<platform::Value> buttons;
    for (const auto& button : row.buttons) buttons.push_back(buttonRecordToValue(button));
    // The pad takes a list of rows; this is a list holding the single row of buttons.
    request.rows = platform::Value::array({platform::Value::array(std::move(buttons))});
    // Without a profile, or when the path cannot be made, padFile keeps its default and the pad is
    // still requested.
    if (!request.profile.empty()) {
        if (auto path = ProfileFolder::current().filePath(request.profile, row.padFile); path.ok())
            request.padFile = *path;
    }
    auto settings = AppServices::sharedSettings();
    request.wallpaper = settings ? settings->bgImage() : nullptr;
    auto pad = ControlPadHooks::makeControlPadView(request);
    if (!pad) return nullptr;
    pad->setFrame(request.frame);
    // The flexible top margin keeps the row at its distance from the bottom edge when the view
    // around it changes height.
    pad->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
    return pad;
}

void flipPadSurfaceSlidingRows(const std::shared_ptr<UIView>& surface, double duration, unsigned options,
                               const std::shared_ptr<UIView>& old, const std::shared_ptr<UIView>& row, double distance,
                               int direction, std::function<void()> alongside) {
    // Direction -1 flips from the right and moves the rows left. With a distance of 320 the old
    // row goes from 0 to -320 and the new one from 320 to 0, so the new row must be placed one
    // distance off before the call.
    const unsigned flip =
        direction == -1 ? UIViewAnimationOptionTransitionFlipFromRight : UIViewAnimationOptionTransitionFlipFromLeft;
    UIViewAnimation::transitionWithViewDurationOptionsAnimationsCompletion(
        surface, duration, flip | options,
        [old, row, distance, direction, alongside = std::move(alongside)] {
            // Either row may be null, for a mode without buttons. The captured pointers keep both
            // views alive until the animation has run.
            for (const auto& view : {old, row}) {
                if (!view) continue;
                CGRect f = view->frame();
                f.origin.x += distance * direction;
                view->setFrame(f);
            }
            if (alongside) alongside();
        },
        [old](bool) {
            // The old row is removed only at completion, so that it stays visible while it slides,
            // and whether or not the animation ran to its end.
            if (old) old->removeFromSuperview();
        });
}

}  // namespace zr
