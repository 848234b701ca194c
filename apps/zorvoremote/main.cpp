// The program: the application object of class "MyUIApplication" with the delegate
// "ZorvoRemoteAppDelegate", run by the platform's application main function.
#include "app/MyUIApplication.h"
#include "ui/UIApplicationMain.h"

int main(int argc, char** argv) {
    zr::registerApplicationClasses();
    return zr::ui::UIApplicationMain(argc, argv, "MyUIApplication", "ZorvoRemoteAppDelegate");
}
