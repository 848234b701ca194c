/*
 * Sends diagnostic lines to the installed sink, or to standard error without one, under a single
 * mutex shared with the sink's replacement.
 */
#include "cloud/CloudLog.h"

#include <cstdio>
#include <mutex>

namespace zr {

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> s;
    return s;
}
}  // namespace

void cloudLog(std::string_view line) {
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        // The sink runs with the mutex held, so it must not call cloudLog or setCloudLogSink
        // itself.
        sink()(std::string(line));
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void setCloudLogSink(std::function<void(const std::string&)> s) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

}  // namespace zr
