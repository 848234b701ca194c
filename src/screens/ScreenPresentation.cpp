#include "screens/ScreenPresentation.h"

#include <cstdio>
#include <set>

#include "ui/UIViewController.h"

namespace zr {

std::shared_ptr<ui::UIViewController> screenNamed(const std::string& name) {
    ZR_DCHECK_MAIN_THREAD();
    auto screen = ui::UIViewController::controllerNamed(name);
    if (!screen) {
        // Once per name: a tab or a macro that asks again and again must not flood the log.
        static std::set<std::string> reported;
        if (reported.insert(name).second)
            std::fprintf(stderr, "ZorvoRemote: no screen registered as %s\n", name.c_str());
    }
    return screen;
}

}  // namespace zr
