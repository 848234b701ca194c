#include "core/LocalChangeReporter.h"

#include "platform/Check.h"
#include "platform/NoDestructor.h"

namespace zr {

namespace {
// Main thread only, like every caller and the engine. Never destroyed: a writer that reports
// while the process exits (a screen saving as it goes) finds the slot, and a reporter gone
// already reads as none.
std::weak_ptr<LocalChangeReporter>& installed() {
    static platform::NoDestructor<std::weak_ptr<LocalChangeReporter>> reporter;
    return *reporter;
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
