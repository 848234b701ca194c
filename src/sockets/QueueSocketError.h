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
/// Domain of TLS failures: the code is OpenSSL's (the certificate verification result, or
/// the reason of the library's error), the description its text.
inline constexpr const char* kCFStreamErrorDomainSSL = "kCFStreamErrorDomainSSL";
/// User-info key of the failure reason.
inline constexpr const char* kLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";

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

}  // namespace queue_socket_errors

}  // namespace zr
