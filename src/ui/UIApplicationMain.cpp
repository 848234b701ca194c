#include "ui/UIApplicationMain.h"

#include <cstdio>
#include <map>

#include "platform/Bundle.h"
#include "platform/Check.h"
#include "platform/HomeWriters.h"
#include "ui/DeviceHost.h"
#include "ui/TextDrawing.h"

namespace zr::ui {

namespace {

struct ClassRegistry {
    std::map<std::string, std::function<std::shared_ptr<UIApplication>()>> applications;
    std::map<std::string, std::function<std::shared_ptr<UIApplicationDelegate>()>> delegates;
    std::map<std::string, std::function<std::shared_ptr<UIApplicationDelegate>()>> mainNibs;
};

// Main thread only, like everything that reads it.
ClassRegistry& classRegistry() {
    static ClassRegistry r;
    return r;
}

struct PlainNamedApplication : UIApplication {};

std::shared_ptr<UIApplication> makeApplication(const std::string& name) {
    if (name.empty() || name == "UIApplication") return std::make_shared<PlainNamedApplication>();
    auto it = classRegistry().applications.find(name);
    if (it == classRegistry().applications.end() || !it->second) return nullptr;
    return it->second();
}

}  // namespace

void registerApplicationClass(const std::string& name, std::function<std::shared_ptr<UIApplication>()> make) {
    ZR_DCHECK_MAIN_THREAD();
    classRegistry().applications[name] = std::move(make);
}

void registerApplicationDelegateClass(const std::string& name,
                                      std::function<std::shared_ptr<UIApplicationDelegate>()> make) {
    ZR_DCHECK_MAIN_THREAD();
    classRegistry().delegates[name] = std::move(make);
}

void registerMainNib(const std::string& name, std::function<std::shared_ptr<UIApplicationDelegate>()> load) {
    ZR_DCHECK_MAIN_THREAD();
    classRegistry().mainNibs[name] = std::move(load);
}

void resetApplicationRegistryForTesting() { classRegistry() = ClassRegistry(); }

int UIApplicationMain(int argc, char** argv, const std::string& principalClassName,
                      const std::string& delegateClassName) {
    ZR_DCHECK_MAIN_THREAD();
    std::shared_ptr<UIApplication> app = makeApplication(principalClassName);
    if (!app) {
        std::fprintf(stderr, "UIApplicationMain: no application class named \"%s\"\n", principalClassName.c_str());
        return 1;
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < argc && argv; ++i)
        if (argv[i]) arguments.emplace_back(argv[i]);
    app->setArguments(std::move(arguments));

    // Labels and buttons size themselves with the fonts they are drawn in.
    installTextMeasurer();
    std::shared_ptr<DeviceHost> host = deviceHost();
    host->applyToDevice();
    UIApplication::setSharedApplication(app);

    std::shared_ptr<UIApplicationDelegate> delegate;
    if (!delegateClassName.empty()) {
        auto it = classRegistry().delegates.find(delegateClassName);
        if (it == classRegistry().delegates.end() || !it->second) {
            std::fprintf(stderr, "UIApplicationMain: no application delegate class named \"%s\"\n",
                         delegateClassName.c_str());
            return 1;
        }
        delegate = it->second();
    } else {
        std::string nib = platform::Bundle::mainBundle().objectForInfoDictionaryKey("NSMainNibFile").stringValue();
        if (auto it = classRegistry().mainNibs.find(nib);
            !nib.empty() && it != classRegistry().mainNibs.end() && it->second)
            delegate = it->second();
    }
    if (delegate) app->setRetainedDelegate(delegate);

    app->simulateLaunch();
    int code = host->runMainLoop(*app);
    // However the host ended (a closed window, a signal, the end of a scenario), the application
    // ends as a quit one does: through the background, then will-terminate.
    if (!app->hasTerminated()) app->simulateEnterBackground();  // without multitasking this ends it already
    if (!app->hasTerminated()) app->simulateTerminate();
    // The delegate and the screens it holds go now, while every service a screen may reach as
    // it goes (a late save, its report to the sync engine) is whole: left to the end of the
    // process, they would go after the services' own statics.
    app->setRetainedDelegate(nullptr);
    delegate.reset();
    // A writer still filling a cache in the home finishes before the process ends.
    platform::HomeWriters::waitUntilDone();
    return code;
}

}  // namespace zr::ui
