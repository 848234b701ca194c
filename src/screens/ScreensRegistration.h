// The controllers of this library that others make by name. Called once by the program and
// by test fixtures (explicitly: a static library would drop self-registering objects).
#pragma once

namespace zr {

/// Registers "ConnectionListViewController", "ConnectionDetailViewController",
/// "SettingsViewController", "LoginListViewController" and "LoginDetailViewController" (grouped
/// style, as the application delegate and the trackpad screen make them). Calling it again is
/// harmless.
void registerScreensLayouts();

}  // namespace zr
