#include "AppRegistration.h"

#include "app/ZorvoRemoteAppDelegate.h"
#include "platform/Bundle.h"
#include "trackpad/TrackpadScreenLayouts.h"

// Screens that are still being finished join as their libraries provide them.
#if __has_include("trackpad/TrackpadLayouts.h")
#include "trackpad/TrackpadLayouts.h"
#define ZR_SIM_TRACKPAD_LAYOUTS 1
#endif
#if __has_include("screens/ScreensRegistration.h")
#include "screens/ScreensRegistration.h"
#define ZR_SIM_SCREENS_LAYOUTS 1
#endif
#include "ui/UIApplicationMain.h"

namespace zr::sim {

namespace {

/// The application object: the platform's, with nothing of its own.
class MyUIApplication : public ui::UIApplication {};

}  // namespace

void registerApplicationClasses() {
    registerTrackpadScreenLayouts();
#ifdef ZR_SIM_TRACKPAD_LAYOUTS
    registerTrackpadLayouts();
#endif
#ifdef ZR_SIM_SCREENS_LAYOUTS
    registerScreensLayouts();
#endif
    ui::registerApplicationClass("MyUIApplication", [] { return std::make_shared<MyUIApplication>(); });
    ui::registerApplicationDelegateClass("ZorvoRemoteAppDelegate", [] {
        ZorvoRemoteAppDelegate::Options options;
        options.bundlePath = platform::Bundle::mainBundle().bundlePath();
        return std::make_shared<ZorvoRemoteAppDelegate>(std::move(options));
    });
}

}  // namespace zr::sim
