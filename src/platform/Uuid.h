// Random identifiers (NSUUID / CFUUIDCreate).
#pragma once

#include <string>

namespace zr::platform {

/// A new random (version 4) UUID in its standard text form: 36 characters,
/// 8-4-4-4-12 upper-case hexadecimal digits separated by "-".
std::string newUUIDString();

}  // namespace zr::platform
