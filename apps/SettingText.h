// Settings written and read as text, for the program's options and the scenario language:
// "--setting DragLock=true" and "expect setting TrackingSpeed 3.5".
#pragma once

#include <optional>
#include <string>

#include "platform/Value.h"

namespace zr::sim {

/// The value `text` stands for as setting `key`: a text in double quotes is that text; else of
/// the type of the key's default (or fallback) when it has one ("true"/"false"/"yes"/"no"/"1"/
/// "0" for a flag, a number for a number, the text itself for a text); for other keys a flag or
/// a number when the text reads as one, else the text. nullopt when the text does not fit the
/// key's type.
std::optional<platform::Value> settingValueFromText(const std::string& key, const std::string& text);

/// Whether the setting's value `value` is what `text` says: flags and numbers by value (so
/// "2.5" matches 2.5 and "1" matches true), texts exactly ("3.3" in double quotes only the
/// text 3.3), "nil" for no value.
bool settingMatchesText(const platform::Value& value, const std::string& text);

}  // namespace zr::sim
