// The momentum loops' pace: a glide step waits until the sends it queued have run before it
// sleeps for the next, so a glide never queues faster than the connection sends and every send
// of a step carries the step's own virtual time. Called on a momentum loop's thread, never on
// one of the queue's own.
#pragma once

#include "platform/OperationQueue.h"

namespace zr {

/// Waits until what is queued on `queue` now has run (or was cancelled). A plain wait, not one
/// through the clock: on a virtual clock the step counts as running until its sends are out.
void waitForQueuedSends(platform::OperationQueue& queue);

}  // namespace zr
