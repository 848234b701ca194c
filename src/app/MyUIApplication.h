// The application object class the program names as its principal class, and the
// registration of the program's classes with the application main function.
#pragma once

#include "ui/UIApplication.h"

namespace zr {

/// The application object: the platform's, with nothing of its own.
class MyUIApplication : public ui::UIApplication {
public:
    MyUIApplication() = default;
};

/// Registers "MyUIApplication" (the principal class) and "ZorvoRemoteAppDelegate" (over the
/// main bundle) with UIApplicationMain, and the screens' layouts. Called by the program's main
/// and by tests.
void registerApplicationClasses();

}  // namespace zr
