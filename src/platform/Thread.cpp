#include "platform/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace zr::platform {

void Thread::detachNewThread(std::function<void()> body, std::string name) {
    std::thread([body = std::move(body), name = std::move(name)]() mutable {
        if (!name.empty()) setCurrentName(name);
        body();
        body = nullptr;  // release captures on this thread, before its run loop goes
    }).detach();
}

bool Thread::isMainThread() {
    // The process's initial thread has the process id as its thread id. Cached per thread; a
    // child forked from another thread would keep that thread's answer, but our children exec.
    thread_local const bool isMain = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
    return isMain;
}

void Thread::setCurrentName(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace zr::platform
