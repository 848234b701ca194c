// The game pad file: which file a pad name opens, and what the game pad screen makes of it.
//
// A game pad is one property list in the folder of the current profile
// (Documents/Apps/<profile>/). The footer tab or macro "[GAMEPAD]" opens "gamepad.plist";
// "[GAMEPAD:Racing]" opens "Racing.plist": the pad name of a tab is tabActionName(action)
// (core/ProfileFiles.h), the same for the screen and the editor, so both open one file. The content is read into
// `GamePadFile` (core/ProfileFiles.h, written back by `ProfileFolder::saveGamePad`); the root is a dictionary, and
// every key may be absent:
//
//   "arrowpad"  dictionary   "up", "down", "left", "right": the MacroStrings the thumbstick
//                            holds while it points that way (absent: that way sends nothing)
//   "trackpad"  dictionary   "tracking_enabled" (boolean, absent NO): a finger moves the pointer;
//                            "sensitivity" (real, absent 0.0, below 0 counts as 0): acceleration;
//                            "zone_1" .. "zone_4" (1 top left, 2 top right, 3 bottom left,
//                            4 bottom right): {"text": caption, "action": MacroString}; an empty
//                            or absent "action" makes the zone a mouse button (left for 1 and 3,
//                            right for 2 and 4); absent zones 1 and 2 are captioned "Left" and
//                            "Right"
//   "buttons"   array        the hold-down button row, left to right: {"text": caption,
//                            "action": MacroString, "image": picture file name or ""}; the
//                            picture is looked for in the profile folder, then in the bundle's
//                            "Images/", else the caption shows
//
// "action_mac" is never read: a game pad sends its macros unchanged. The screen only reads;
// the editor writes through ProfileFolder::saveGamePad with the same `gamePadFileName`.
//
// Pad names come from profiles, which arrive from outside: a name that is not one safe file
// stem of the profile (isSafePadName: no path, not hidden, not a stem the profile keeps for
// itself such as "trackpad" or "macros") opens no file at all, so "[GAMEPAD:../../global]"
// reads nothing and the editor writes nothing. Picture names may be relative paths inside the
// profile folder or the bundle's "Images/", never with ".." or from the root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProfileFiles.h"
#include "ui/Geometry.h"
#include "ui/UIImage.h"

namespace zr {

class ProfileFolder;

inline constexpr const char* kGamePadActionTag = "[GAMEPAD";
/// Captions of zones 1 and 2 when the file has no record for them.
inline constexpr const char* kGamePadLeftCaption = "Left";
inline constexpr const char* kGamePadRightCaption = "Right";

/// The file a pad name opens in its profile folder: "gamepad.plist" for no name, an empty
/// name or "gamepad" itself, "<name>.plist" for a safe pad name, nullopt for any other name.
std::optional<std::string> gamePadFileName(const std::optional<std::string>& padName);

/// The pad as the screen reads it: empty (every key absent) for a refused name, a profile
/// that cannot be a folder name, a missing or an unreadable file.
GamePadFile readGamePadFile(const ProfileFolder& folder, std::string_view profile,
                            const std::optional<std::string>& padName);

/// The acceleration the trackpad gets from "sensitivity": below 0 (or not a number) is 0.
float gamePadTrackingSpeed(const GamePadFile& pad);

// --- the button row ---

/// The row's width and where it sits inside the screen's container.
inline constexpr double kGamePadRowWidth = 472.0;
inline constexpr double kGamePadRowY = 244.0;
inline constexpr double kGamePadRowHeight = 46.0;

/// The frames of a row of `count` buttons: width 472 / count rounded (halves away from 0);
/// the first starts 2 points left and the first and last are 2 points wider, so the outer
/// edges hide under the container's rounded corners.
std::vector<ui::CGRect> gamePadButtonFrames(std::size_t count);

/// The picture of a row button: `image` from the profile folder, else the bundle's
/// "Images/<image>"; null for "" or a name with ".." or a root (the caption shows then).
std::shared_ptr<ui::UIImage> gamePadButtonPicture(const std::filesystem::path& profileFolder, const std::string& image,
                                                  double scale);

}  // namespace zr
