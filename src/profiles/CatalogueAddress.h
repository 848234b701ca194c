// Where the profile catalogue is served: a base URL ("http://host[:port][/folder]") under which
// "profiles.plist" and whatever it links to are found.
//
// The address is the key kCatalogueURLInfoKey of the main bundle's Info.plist; an override set
// by the program (its --catalogue option, which the simulator and scripts/run use) or by a test
// wins over it. No address at all (the key missing or empty, no override) makes every fetch of
// the catalogue fail at once, as a catalogue out of reach does. Main thread only.
#pragma once

#include <optional>
#include <string>

namespace zr {

inline constexpr const char* kCatalogueURLInfoKey = "ZRCatalogueURL";
inline constexpr const char* kCatalogueFileName = "profiles.plist";

/// The override (nullopt: the Info.plist decides again).
void setCatalogueBaseURLOverride(std::optional<std::string> baseURL);

/// The base URL in force, without a trailing "/"; "" when none is configured.
std::string catalogueBaseURL();

/// The catalogue document's URL: the base URL and "/profiles.plist"; "" when none is configured.
std::string catalogueDocumentURL();

}  // namespace zr
