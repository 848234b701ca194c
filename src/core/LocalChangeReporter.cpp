#include "core/LocalChangeReporter.h"

#include "platform/Check.h"

namespace zr {

namespace {
// Main thread only, like every caller and the engine.
std::weak_ptr<LocalChangeReporter>& installed() {
    static std::weak_ptr<LocalChangeReporter> reporter;
    return reporter;
}
}  // namespace

std::shared_ptr<LocalChangeReporter> localChangeReporter() {
    ZR_DCHECK_MAIN_THREAD();
    return installed().lock();
}

void setLocalChangeReporter(std::weak_ptr<LocalChangeReporter> reporter) {
    ZR_DCHECK_MAIN_THREAD();
    installed() = std::move(reporter);
}

}  // namespace zr
