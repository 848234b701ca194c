// Threads: the stand-in for NSThread's class operations the program uses.
#pragma once

#include <functional>
#include <string>

#include "platform/Clock.h"

namespace zr::platform {

class Thread {
public:
    /// +detachNewThreadSelector:toTarget:withObject:: starts `body` on a new detached thread
    /// (named `name` for debuggers, at most 15 bytes are kept). The thread's run loop, if it
    /// makes one, lives until the body returns.
    static void detachNewThread(std::function<void()> body, std::string name = {});
    /// +isMainThread.
    static bool isMainThread();
    /// +sleepForTimeInterval: on the installed clock (see Clock::sleepFor for virtual time).
    static void sleepForTimeInterval(TimeInterval seconds) { Clock::current().sleepFor(seconds); }
    /// Names the calling thread (pthread_setname_np; at most 15 bytes kept).
    static void setCurrentName(const std::string& name);
};

}  // namespace zr::platform
