// One log message as the facade hands it to the loggers.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace zr {

/// The source unit's name of a path: the characters after the last "/" up to
/// the last "." that follows it. With `copy` false the result refers to the
/// path's own bytes (the path must outlive it, as a literal does); with `copy`
/// true it owns them. A null path gives no name.
class SourceUnit {
public:
    std::string_view view() const { return owned_ ? std::string_view(*owned_) : view_; }
    std::string str() const { return std::string(view()); }

private:
    friend std::optional<SourceUnit> SourceUnitName(const char* path, bool copy);
    std::string_view view_;
    std::optional<std::string> owned_;
};

std::optional<SourceUnit> SourceUnitName(const char* path, bool copy);

/// A log message record. It copies no strings at creation: `file` and
/// `function` point at the caller's literals, and the thread id, file name and
/// method name are worked out the first time a logger asks for them. Loggers
/// read a message from several threads at once; the lazily computed fields are
/// filled exactly once.
///
/// The facade's records (makeWithFormat, makeRecorded) come from a store of
/// used ones: a record, its text's storage and its reference count's storage
/// are reused once the last reference is gone, so that logging allocates
/// nothing in the steady state. Loggers see records as const and may keep them
/// as long as they like.
class LogMessage {
public:
    /// Stamps the message with the clock's current wall time and the calling
    /// thread's kernel thread id.
    LogMessage(std::string logMsg, int level, int flag, int context, const char* file, const char* function, int line);

    /// A message whose text is built from a printf format, stamped as above.
    static std::shared_ptr<LogMessage> makeWithFormat(int level, int flag, int context, const char* file,
                                                      const char* function, int line, const char* format, va_list args);
    /// A message logged earlier, with the text, time stamp and thread it was
    /// logged with (the facade records those in the caller and makes the
    /// record on its own thread, from the same store as makeWithFormat).
    static std::shared_ptr<LogMessage> makeRecorded(int level, int flag, int context, const char* file,
                                                    const char* function, int line, std::string_view text,
                                                    platform::Date timestamp, std::uint32_t threadID);
    /// The calling thread's kernel thread id, as `machThreadID` holds it.
    static std::uint32_t currentThreadID();

    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    // Set at creation; loggers receive the record as const.
    int logLevel;
    int logFlag;
    int logContext;
    std::string logMsg;
    /// When the record was created (wall clock).
    platform::Date timestamp;
    /// The caller's source path (a literal, not copied).
    const char* file;
    /// The calling function's name, may be null (not copied).
    const char* function;
    int lineNumber;
    /// The kernel thread id of the creating thread.
    std::uint32_t machThreadID;

    /// `machThreadID` in lower-case hexadecimal without leading zeros.
    const std::string& threadID() const;
    /// `file` reduced to its source unit's name (empty when `file` is null).
    std::string_view fileName() const;
    /// `function` as text; empty when `function` is null.
    const std::optional<std::string>& methodName() const;

private:
    friend struct LogMessageStore;
    LogMessage() = default;
    /// Runs `compute` unless the field of `bit` is filled, and marks it filled.
    template <class F>
    void fillOnce(unsigned bit, F compute) const;

    static constexpr unsigned kThreadIDFilled = 1, kFileNameFilled = 2, kMethodNameFilled = 4;
    mutable std::atomic<unsigned> filled_{0};
    mutable std::string threadID_;
    mutable std::string_view fileName_;
    mutable std::optional<std::string> methodName_;
};

}  // namespace zr
