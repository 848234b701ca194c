// HomeWriters: work off the main thread that writes into the application's home (the rendered
// button caches of pads and overlays), counted from the moment it is handed over until it has
// returned. Whoever is about to take the home away waits for it first: AppHome::setCurrent
// (a test's home is replaced before its folder goes) and UIApplicationMain once the
// application has terminated (the process does not end in the middle of a write). A writer
// therefore never writes into a home that is being removed, nor into the next one.
//
// Any thread. Waiting from counted work itself would never end (checked in debug builds).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zr::platform {

class HomeWriters {
public:
    /// Counts one piece of work while the token (or a copy of it) lives; a block queued for
    /// later holds it from the queuing on.
    using Token = std::shared_ptr<void>;
    static Token begin();
    /// Runs `body` on a new detached thread, counted until it returns.
    static void detachNewThread(std::function<void()> body, std::string name);
    /// Blocks until no counted work is left.
    static void waitUntilDone();
    /// How much counted work there is now.
    static int count();
};

}  // namespace zr::platform
