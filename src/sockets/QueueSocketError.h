// The errors a QueueSocket reports: its own domain "QueueSocketErrorDomain" and the
// forms that come from the system layers (POSIX errno, name lookup, TLS).
#pragma once

#include <string>

#include "platform/Error.h"

namespace zr {

/// The socket's own error domain.
inline constexpr const char* QueueSocketErrorDomain = "QueueSocketErrorDomain";
/// Domain of name-lookup failures (the getaddrinfo code).
inline constexpr const char* kCFStreamErrorDomainNetDB = "kCFStreamErrorDomainNetDB";
/// Domain of TLS failures.
inline constexpr const char* kCFStreamErrorDomainSSL = "kCFStreamErrorDomainSSL";
/// User-info keys of the failure reason and the recovery suggestion.
inline constexpr const char* kLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* kLocalizedRecoverySuggestionErrorKey = "NSLocalizedRecoverySuggestion";

/// Codes of QueueSocketErrorDomain.
enum QueueSocketError : long {
    QueueSocketNoError = 0,
    QueueSocketBadConfigError = 1,
    QueueSocketBadParamError = 2,
    QueueSocketConnectTimeoutError = 3,
    QueueSocketReadTimeoutError = 4,
    QueueSocketWriteTimeoutError = 5,
    QueueSocketReadMaxedOutError = 6,
    QueueSocketClosedError = 7,
    QueueSocketOtherError = 8,
};

namespace queue_socket_errors {

platform::Error badConfigError(const std::string& message);
platform::Error badParamError(const std::string& message);
platform::Error connectTimeoutError();
platform::Error readTimeoutError();
platform::Error writeTimeoutError();
platform::Error readMaxedOutError();
platform::Error connectionClosedError();
platform::Error otherError(const std::string& message);
/// POSIX error for the current errno, with `reason` as failure reason.
platform::Error errnoErrorWithReason(const std::string& reason);
/// POSIX error for the current errno.
platform::Error errnoError();
/// Name lookup failure with a getaddrinfo code.
platform::Error gaiError(int code);
/// TLS failure with a status code (no description).
platform::Error sslError(long code);

}  // namespace queue_socket_errors

}  // namespace zr
