#include "logging/LogMessage.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "logging/LogTime.h"

namespace zr {

namespace {
std::uint32_t currentThreadID() {
    // A thread's id never changes: ask the kernel once per thread.
    thread_local const auto id = static_cast<std::uint32_t>(::gettid());
    return id;
}
}  // namespace

std::optional<SourceUnit> SourceUnitName(const char* path, bool copy) {
    if (!path) return std::nullopt;
    const char* start = std::strrchr(path, '/');
    start = start ? start + 1 : path;
    const char* dot = std::strrchr(start, '.');
    std::size_t len = dot ? static_cast<std::size_t>(dot - start) : std::strlen(start);
    SourceUnit unit;
    if (copy) {
        unit.owned_ = std::string(start, len);
    } else {
        unit.view_ = std::string_view(start, len);
    }
    return unit;
}

LogMessage::LogMessage(std::string msg, int level, int flag, int context, const char* file_,
                       const char* function_, int line)
    : logLevel(level),
      logFlag(flag),
      logContext(context),
      logMsg(std::move(msg)),
      timestamp(logging::currentDate()),
      file(file_),
      function(function_),
      lineNumber(line),
      machThreadID(currentThreadID()) {}

const std::string& LogMessage::threadID() const {
    std::call_once(threadIDOnce_, [this] {
        char buf[9];
        std::snprintf(buf, sizeof buf, "%x", machThreadID);
        threadID_ = buf;
    });
    return threadID_;
}

std::string_view LogMessage::fileName() const {
    std::call_once(fileNameOnce_, [this] {
        if (auto unit = SourceUnitName(file, false)) fileName_ = unit->view();
    });
    return fileName_;
}

const std::optional<std::string>& LogMessage::methodName() const {
    std::call_once(methodNameOnce_, [this] {
        if (function) methodName_ = std::string(function);
    });
    return methodName_;
}

}  // namespace zr
