#include "trackpad/ControlPadHooks.h"

#include "platform/Check.h"

namespace zr {

namespace {
std::shared_ptr<ControlPadHooks>& installed() {
    static std::shared_ptr<ControlPadHooks> hooks;
    return hooks;
}
}  // namespace

std::shared_ptr<ControlPadHooks> ControlPadHooks::shared() {
    ZR_DCHECK_MAIN_THREAD();
    return installed();
}

void ControlPadHooks::install(std::shared_ptr<ControlPadHooks> hooks) {
    ZR_DCHECK_MAIN_THREAD();
    installed() = std::move(hooks);
}

}  // namespace zr
