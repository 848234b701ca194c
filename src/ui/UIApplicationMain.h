// The program's entry into the UI layer, as the platform's UIApplicationMain:
// makes the application object of the principal class and its delegate,
// launches (the delegate's didFinishLaunching), then runs the main loop
// through the device host until the host ends it, and returns the exit code.
//
// Classes are found by name in a registry, so that the program's own
// subclass of UIApplication (its principal class) and its delegate class are
// named as the program names them. Register them in the program's main (or
// in a test) before calling UIApplicationMain; never from static
// initialisers (a static library drops them).
//
//  - principal class: "" or "UIApplication" is the plain application object;
//    an unregistered name ends the call with exit code 1 and a message.
//  - delegate class: a registered name; "" takes the delegate from the main
//    layout named by the bundle's Info.plist key "NSMainNibFile" (registered
//    with registerMainNib), or runs without a delegate when there is none.
//    UIApplicationMain keeps the delegate alive for the program's life (the
//    application refers to it weakly, as on the platform).
//
// After the main loop ends, the application gets will-terminate (unless it
// already terminated), and UIApplication::sharedApplication() stays the
// principal object. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/UIApplication.h"

namespace zr::ui {

int UIApplicationMain(int argc, char** argv, const std::string& principalClassName,
                      const std::string& delegateClassName);

void registerApplicationClass(const std::string& name, std::function<std::shared_ptr<UIApplication>()> make);
void registerApplicationDelegateClass(const std::string& name,
                                      std::function<std::shared_ptr<UIApplicationDelegate>()> make);
/// The main layout: builds what the program's main nib holds (window,
/// navigation controller, first screen) and returns the delegate it made.
void registerMainNib(const std::string& name, std::function<std::shared_ptr<UIApplicationDelegate>()> load);

/// Forgets every registration (tests).
void resetApplicationRegistryForTesting();

}  // namespace zr::ui
