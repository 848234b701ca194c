// Errors reported by library code: the stand-in for NSError.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "platform/Value.h"

namespace zr::platform {

/// User-info key of the human-readable description (NSLocalizedDescriptionKey).
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
/// User-info key of an underlying error's description, where one is kept.
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";

struct Error {
    std::string domain;
    long code = 0;
    /// A dictionary value (or null); holds at least the localized description when one was given.
    Value userInfo;

    Error() = default;
    Error(std::string domain, long code, Value userInfo = {})
        : domain(std::move(domain)), code(code), userInfo(std::move(userInfo)) {}

    /// An error whose user info holds just a localized description.
    static Error withDescription(std::string domain, long code, std::string description);

    /// The localized description, or a generic text naming domain and code.
    std::string localizedDescription() const;

    friend bool operator==(const Error& a, const Error& b) {
        return a.domain == b.domain && a.code == b.code && a.userInfo == b.userInfo;
    }
};

/// The error domain of POSIX errno values (NSPOSIXErrorDomain).
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
/// An error in the POSIX domain for `err` with strerror's text.
Error posixError(int err, const std::string& context = {});

/// A value or an error; the small result type used where the platform would
/// return nil and set an NSError out-parameter.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

/// Success or an error, for operations without a value.
class Status {
public:
    Status() = default;
    Status(Error e) : error_(std::move(e)), ok_(false) {}
    static Status success() { return {}; }
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool ok_ = true;
};

}  // namespace zr::platform
