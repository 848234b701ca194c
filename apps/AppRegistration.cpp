#include "AppRegistration.h"

#include "app/ZorvoRemoteAppDelegate.h"
#include "platform/Bundle.h"
#include "ui/UIApplicationMain.h"

namespace zr::sim {

namespace {

/// The application object: the platform's, with nothing of its own.
class MyUIApplication : public ui::UIApplication {};

}  // namespace

void registerApplicationClasses() {
    ui::registerApplicationClass("MyUIApplication", [] { return std::make_shared<MyUIApplication>(); });
    ui::registerApplicationDelegateClass("ZorvoRemoteAppDelegate", [] {
        ZorvoRemoteAppDelegate::Options options;
        options.bundlePath = platform::Bundle::mainBundle().bundlePath();
        return std::make_shared<ZorvoRemoteAppDelegate>(std::move(options));
    });
}

}  // namespace zr::sim
