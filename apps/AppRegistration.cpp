#include "AppRegistration.h"

#include "app/ZorvoRemoteAppDelegate.h"
#include "platform/Bundle.h"
#include "screens/ScreensRegistration.h"
#include "trackpad/TrackpadScreenLayouts.h"
// The keyboard screen joins when its library provides it (apps/CMakeLists.txt says so).
#ifdef ZR_SIM_KEYBOARD_SCREEN
#include "trackpad/TrackpadLayouts.h"
#endif
#include "ui/UIApplicationMain.h"

namespace zr::sim {

namespace {

/// The application object: the platform's, with nothing of its own.
class MyUIApplication : public ui::UIApplication {};

}  // namespace

void registerApplicationClasses() {
    registerTrackpadScreenLayouts();
    registerScreensLayouts();
#ifdef ZR_SIM_KEYBOARD_SCREEN
    registerTrackpadLayouts();
#endif
    ui::registerApplicationClass("MyUIApplication", [] { return std::make_shared<MyUIApplication>(); });
    ui::registerApplicationDelegateClass("ZorvoRemoteAppDelegate", [] {
        ZorvoRemoteAppDelegate::Options options;
        options.bundlePath = platform::Bundle::mainBundle().bundlePath();
        return std::make_shared<ZorvoRemoteAppDelegate>(std::move(options));
    });
}

}  // namespace zr::sim
