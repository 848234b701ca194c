// What a launch request for a profile's program sends, by server kind, from the profile's
// trackpad.plist ("appname", "app_path" on a Mac, "exe_path" on Windows).
#pragma once

#include <optional>
#include <string>

#include "platform/Value.h"

namespace zr {

struct ProfileLaunch {
    enum class Kind {
        None,           ///< nothing is sent
        AppLaunchPath,  ///< companion "appLaunch" line with "path" = text
        AppLaunchName,  ///< companion "appLaunch" line with "name" = text
        ZorvoString,    ///< ZorvoVNC string frame with text
    };
    Kind kind = Kind::None;
    std::string text;
    /// The connection's new `onProfile`, when the request changes it.
    std::optional<bool> onProfile;

    /// The decision for a profile whose trackpad.plist is `config` (any value; a non-dictionary
    /// gives no keys).
    static ProfileLaunch forProfile(const platform::Value& config, bool isZorvoServer, bool isZorvoVNC, bool isMac);
    /// The longest text a ZorvoVNC string frame carries, in UTF-16 units; longer texts are
    /// refused rather than cut (a cut path would launch another program).
    static constexpr std::size_t kMaxStringUnits = 32767;
};

}  // namespace zr
