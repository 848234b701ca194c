// What the connect screen and the connection editor share: the advice under their connection
// alerts and how an empty form text reaches the connection. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "screens/AppServices.h"

namespace zr {

/// The paragraphs that end every "Connection Error" alert of the two screens.
inline constexpr const char* kConnectionAdvice =
    "\n\nPlease make sure the computer is connected to the same network and is configured to accept connections "
    "from ZorvoRemote.\n\nAlso, please make sure that your router and computer firewalls are not blocking access.";

/// A credential as the connection takes it: nil when empty.
inline std::optional<std::string> nilIfEmpty(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace zr
