#include "platform/HomeWriters.h"

#include <condition_variable>
#include <mutex>

#include "platform/Check.h"
#include "platform/Thread.h"

namespace zr::platform {

namespace {

struct Writers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;  // guarded by mutex
};

Writers& writers() {
    static Writers* w = new Writers;  // outlives detached writers at exit
    return *w;
}

/// Whether the calling thread is running counted work (a detached writer).
thread_local bool insideWriter = false;

}  // namespace

HomeWriters::Token HomeWriters::begin() {
    auto& w = writers();
    {
        std::lock_guard lock(w.mutex);
        ++w.running;
    }
    return Token(static_cast<void*>(&w), [](void*) {
        auto& ws = writers();
        std::lock_guard lock(ws.mutex);
        if (--ws.running == 0) ws.idle.notify_all();
    });
}

void HomeWriters::detachNewThread(std::function<void()> body, std::string name) {
    Thread::detachNewThread(
        [token = begin(), body = std::move(body)]() mutable {
            insideWriter = true;
            body();
            body = nullptr;
            token.reset();  // counted until here, not until the thread's last release
        },
        std::move(name));
}

void HomeWriters::waitUntilDone() {
    ZR_DCHECK(!insideWriter);
    auto& w = writers();
    std::unique_lock lock(w.mutex);
    w.idle.wait(lock, [&] { return w.running == 0; });
}

int HomeWriters::count() {
    auto& w = writers();
    std::lock_guard lock(w.mutex);
    return w.running;
}

}  // namespace zr::platform
