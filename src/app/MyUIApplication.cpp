#include "app/MyUIApplication.h"

#include "app/ZorvoRemoteAppDelegate.h"
#include "platform/Bundle.h"
#include "screens/ScreensRegistration.h"
#include "trackpad/TrackpadScreenLayouts.h"
#include "ui/UIApplicationMain.h"

namespace zr {

void registerApplicationClasses() {
    // The screens' layouts, by the names the delegate makes them with.
    registerScreensLayouts();
    registerTrackpadScreenLayouts();
    ui::registerApplicationClass("MyUIApplication", [] { return std::make_shared<MyUIApplication>(); });
    ui::registerApplicationDelegateClass("ZorvoRemoteAppDelegate", [] {
        ZorvoRemoteAppDelegate::Options options;
        options.bundlePath = platform::Bundle::mainBundle().resourcePath();
        return std::make_shared<ZorvoRemoteAppDelegate>(std::move(options));
    });
}

}  // namespace zr
