// The controllers of this library that others make by name. Called once by the program and
// by test fixtures (explicitly: a static library would drop self-registering objects).
#pragma once

namespace zr {

/// Registers "ConnectionListViewController" and "ConnectionDetailViewController" (grouped
/// style, as the application delegate makes them). Calling it again is harmless.
void registerScreensLayouts();

}  // namespace zr
