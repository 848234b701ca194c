// The names of the notifications the application's own parts post to one another on the
// default notification centre, in one place so that a poster and its observers cannot drift
// apart. They live at the bottom of the library order because the connection (remote), the
// stores (core), the screens and the application all post or observe them.
//
// Names a library publishes as part of its own interface stay beside that interface: the
// UI layer's (UIApplication..., UIKeyboard..., UITextField...), reachability's, the web
// server's connection deaths, the cloud client's transfer and OAuth events.
#pragma once

namespace zr {

// --- the connection ---
/// The connection is up (posted on the main thread once the handshake is done).
inline constexpr const char* kConnectionSuccessNotification = "ConnectionSuccess";
/// A connection attempt failed; the user info may carry "error".
inline constexpr const char* kConnectionFailureNotification = "ConnectionFailure";
/// An established connection dropped.
inline constexpr const char* kConnectionLostNotification = "ConnectionLost";
/// The settings manager's follow-ups of a connection and of a reconnection.
inline constexpr const char* kConnectCompletedNotification = "ConnectCompleted";
inline constexpr const char* kReconnectCompletedNotification = "ReconnectCompleted";
/// The desktop's kind (Mac or PC) was detected or overridden by the user.
inline constexpr const char* kIsMacSettingChangedNotification = "IsMacSettingChanged";
/// A companion server answered the volume question: object {"volume"}.
inline constexpr const char* kGetSystemVolumeNotification = "GetSystemVolume";

// --- macro commands ---
inline constexpr const char* kToggleSplitScreenNotification = "ToggleSplitScreen";
inline constexpr const char* kClearProfileNotification = "ClearProfile";

// --- settings and profiles ---
/// The trackpad wallpaper was chosen or cleared.
inline constexpr const char* kBackgroundImageChangedNotification = "BackgroundImageChanged";
/// A profile was added, replaced or chosen; the screens showing profiles refresh.
inline constexpr const char* kProfileAddedNotification = "ProfileAdded";
/// user info {"oldName", "newName"}.
inline constexpr const char* kProfileRenamedNotification = "ProfileRenamed";
/// A profile archive arrived in the drop folder (posted on the upload server's queue).
inline constexpr const char* kArchiveAddedNotification = "ArchiveAdded";

// --- editors and pickers ---
/// A new macro was saved by the macro editor.
inline constexpr const char* kMacroCreatedNotification = "MacroCreated";
/// The icon picker's choice: user info {"iconPath"}.
inline constexpr const char* kIconSelectedNotification = "IconSelected";
/// The footer tab editor closed on a new tab (the record as user info) or an edited one.
inline constexpr const char* kTrackpadButtonAddedNotification = "TrackpadButtonAdded";
inline constexpr const char* kTrackpadButtonUpdatedNotification = "TrackpadButtonUpdated";
/// The control pad and overlay button editors changed a button.
inline constexpr const char* kControlButtonUpdatedNotification = "ControlButtonUpdated";
inline constexpr const char* kOverlayButtonUpdatedNotification = "OverlayButtonUpdated";
/// A saved login was created.
inline constexpr const char* kLoginCreatedNotification = "LoginCreated";
/// A picture of the profile catalogue finished loading.
inline constexpr const char* kUrlImageCacheUpdatedNotification = "UrlImageCacheUpdated";

// --- device and snippets ---
/// The device's interface addresses, object the address dictionary (the spelling is the one
/// observers have always used).
inline constexpr const char* kLocalhostAdressesResolvedNotification = "LocalhostAdressesResolved";
/// The snippet store changed.
inline constexpr const char* kQXPreferencePaneUpdateSnippetContentNotification = "QXPreferencePaneUpdateSnippetContent";

}  // namespace zr
