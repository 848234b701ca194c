/*
 * Holds the one installed set of pad hooks and forwards pad requests to it, answering null while
 * nothing is installed.
 */
#include "trackpad/ControlPadHooks.h"

#include "platform/Check.h"

namespace zr {

namespace {
// The function-local static is built at first use, before install assigns to it.
std::shared_ptr<ControlPadHooks>& installed() {
    static std::shared_ptr<ControlPadHooks> hooks;
    return hooks;
}
}  // namespace

std::shared_ptr<ControlPadHooks> ControlPadHooks::shared() {
    ZR_DCHECK_MAIN_THREAD();
    return installed();
}

std::shared_ptr<ui::UIView> ControlPadHooks::makeControlPad(const ControlPadRequest& /*request*/) { return nullptr; }

std::shared_ptr<ui::UIView> ControlPadHooks::makeControlPadView(const ControlPadRequest& request) {
    auto hooks = shared();
    return hooks ? hooks->makeControlPad(request) : nullptr;
}

void ControlPadHooks::install(std::shared_ptr<ControlPadHooks> hooks) {
    ZR_DCHECK_MAIN_THREAD();
    // Installing null brings back the state before any install.
    installed() = std::move(hooks);
}

}  // namespace zr
