/*
 * Fills the registries the application main function draws on: the screen layouts first, then
 * factories for the application object and its delegate. Neither object exists until its factory
 * runs, so registration has to come before the start.
 */
#include "app/MyUIApplication.h"

#include "app/UploadsViewController.h"
#include "app/ZorvoRemoteAppDelegate.h"
#include "pads/PadsLayouts.h"
#include "platform/Bundle.h"
#include "profiles/ProfilesLayouts.h"
#include "screens/ScreensRegistration.h"
#include "trackpad/TrackpadLayouts.h"
#include "ui/UIApplicationMain.h"

namespace zr {

void registerApplicationClasses() {
    // The screens' layouts, by the names the delegate makes them with.
    registerScreensLayouts();
    registerTrackpadLayouts();
    registerProfilesLayouts();
    registerPadsLayouts();
    registerUploadsLayout();
    ui::registerApplicationClass("MyUIApplication", [] { return std::make_shared<MyUIApplication>(); });
    ui::registerApplicationDelegateClass("ZorvoRemoteAppDelegate", [] {
        ZorvoRemoteAppDelegate::Options options;
        // The bundle path is looked up when the delegate is made, not at registration.
        options.bundlePath = platform::Bundle::mainBundle().resourcePath();
        return std::make_shared<ZorvoRemoteAppDelegate>(std::move(options));
    });
}

}  // namespace zr
