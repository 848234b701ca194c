// What the media-centre client sends and how it reads the answers, as plain functions with no
// connection or view behind them: the request address, the reply framing, the item lists, the
// gesture mode a GUI status asks for, the volume command and the three title lines.
//
// Every reader takes whatever the media centre sends: short bodies, bodies without "<html>"
// and bodies that are not UTF-8 read as empty, never as an error.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace zr {

/// A reply's items (now playing, GUI status) by name.
using MediaCentreItems = std::map<std::string, std::string>;

/// Replies are read only up to this size: a longer one is cancelled as it arrives and counts
/// as a failed request (a cover picture in Base64 is far below it).
inline constexpr std::size_t kMediaCentreMaxReplyBytes = 8u << 20;

/// The gesture modes the media centre's state selects.
inline constexpr int kMediaCentreModeNavigation = 0;
inline constexpr int kMediaCentreModeVideo = 1;
inline constexpr int kMediaCentreModeAudio = 2;

/// Whether `port` is a TCP port: digits only, 1 to 65535.
bool isValidMediaCentrePort(std::string_view port);

/// The URL of one command: "http://HOST:PORT/xbmcCmds/xbmcHttp?command=COMMAND", the command
/// percent-escaped as UTF-8 (parentheses, colons and slashes kept; "#", "&" and "+" escaped so
/// that they stay in the command), an IPv6 host in brackets. Nullopt without a host or with a
/// port that is not one.
std::optional<std::string> mediaCentreCommandURL(std::string_view host, std::string_view port,
                                                 std::string_view command);

/// The text of a reply to `command` once its frame is dropped: everything up to the first
/// "<html>", then the tag (and for "GetVolume" and "FileDownload" the character after it, and
/// four more for "GetVolume"), and the last 8 characters. Nullopt (an empty reply) for a body
/// that is not UTF-8, has no "<html>", is shorter than the frame, or exceeds the size bound.
std::optional<std::string> framedMediaCentreReply(std::string_view command, const platform::Data& body);

/// The "<li>" items of a framed reply: each piece trimmed; the key before its first ":"; the
/// value (trimmed) after the key and one character; only non-empty values are kept, a later
/// item replacing an earlier one. Values keep their own colons.
MediaCentreItems parseMediaCentreItems(std::string_view framed);

/// What one GUI-status reply asks of the screen.
struct GuiStatusOutcome {
    /// The mode to apply (`updateGestures:`), none when a dialog is open an odd number of times.
    std::optional<int> mode;
    /// The dialog counter after this reply (before `updateGestures:` clears it).
    int openDialogCounter = 0;
    /// The dialog wants text typed: the keyboard screen comes up.
    bool raiseKeyboard = false;
};
/// Reads a GUI status. `screenTitle` is the profile's name: one beginning with "plex" (any
/// case) reads the window numbers too.
GuiStatusOutcome interpretGuiStatus(const MediaCentreItems& status, std::string_view screenTitle,
                                    int openDialogCounter);

/// The "SetVolume" command for a slider position: its value rounded when at least 40, else
/// "SetVolume(0)"; none for a position that is not a number.
std::optional<std::string> mediaCentreVolumeCommand(double sliderValue);

/// The reading of a "GetVolume" reply; none when it is not a number.
std::optional<float> mediaCentreVolumeValue(std::string_view framed);

/// The text after the last "/" or "\".
std::string mediaCentreLastPathComponent(std::string_view path);

/// The three title lines for a now-playing record (null: nothing plays) and the profile name.
using MediaCentreTitleLines = std::array<std::string, 3>;
MediaCentreTitleLines mediaCentreTitleLines(const MediaCentreItems* info, std::string_view profileName);

}  // namespace zr
