/*
 * Stores an error's description in its user info and reads it back from there, composing a text
 * from domain and code when no string is found.
 */
#include "platform/Error.h"

#include <cstring>

namespace zr::platform {

Error Error::withDescription(std::string domain, long code, std::string description) {
    return Error(std::move(domain), code, Value::dictionary({{kLocalizedDescriptionKey, Value(std::move(description))}}));
}

std::string Error::localizedDescription() const {
    if (auto s = userInfo[kLocalizedDescriptionKey].asString()) return std::string(*s);
    return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

Error posixError(int err, const std::string& context) {
    // Copied into a string at once, since a later strerror call may overwrite the returned buffer.
    std::string text = std::strerror(err);
    // Context "connect" with ECONNREFUSED gives "connect: Connection refused"; an empty context
    // adds no stray colon.
    if (!context.empty()) text = context + ": " + text;
    return Error::withDescription(kPOSIXErrorDomain, err, std::move(text));
}

}  // namespace zr::platform
