/*
 * Reports a failed check on standard error before aborting, and passes the main-thread question on
 * to Thread.
 */
#include "platform/Check.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Thread.h"

namespace zr::platform {

void checkFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "check failed: %s at %s:%d\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

bool checkIsMainThread() { return Thread::isMainThread(); }

}  // namespace zr::platform
