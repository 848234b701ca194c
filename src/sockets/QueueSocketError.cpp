/*
 * Builds the error values that say why a socket operation failed or the connection ended. Failures
 * found by the socket itself share one domain, while system failures keep their own code and
 * domain, so a code means nothing without its domain: 4 is a read timeout here but EINTR under
 * POSIX. The functions only return the error; the read and write engines pass it to
 * closeWithError.
 */
#include "sockets/QueueSocketError.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace zr::queue_socket_errors {

using platform::Error;
using platform::Value;

namespace {

// The texts of codes 3 to 7 may be translated in the "QueueSocket" table; this build has no
// translations, so each key yields its default English text.
Error localized(long code, const char* /*key*/, const char* defaultText) {
    return Error::withDescription(QueueSocketErrorDomain, code, defaultText);
}

}  // namespace

Error badConfigError(const std::string& message) {
    return Error::withDescription(QueueSocketErrorDomain, QueueSocketBadConfigError, message);
}
Error badParamError(const std::string& message) {
    return Error::withDescription(QueueSocketErrorDomain, QueueSocketBadParamError, message);
}
Error connectTimeoutError() {
    return localized(QueueSocketConnectTimeoutError, "QueueSocketConnectTimeoutError",
                     "Attempt to connect to host timed out");
}
// Used once the delegate has granted no extension, that is, answered zero or less.
Error readTimeoutError() {
    return localized(QueueSocketReadTimeoutError, "QueueSocketReadTimeoutError", "Read operation timed out");
}
Error writeTimeoutError() {
    return localized(QueueSocketWriteTimeoutError, "QueueSocketWriteTimeoutError", "Write operation timed out");
}
// With a maxLength of 100, a terminator read fails this way when 100 bytes are stored and no
// terminator was found.
Error readMaxedOutError() {
    return localized(QueueSocketReadMaxedOutError, "QueueSocketReadMaxedOutError",
                     "Read operation reached set maximum length");
}
Error connectionClosedError() {
    return localized(QueueSocketClosedError, "QueueSocketClosedError", "Socket closed by remote peer");
}
Error otherError(const std::string& message) {
    return Error::withDescription(QueueSocketErrorDomain, QueueSocketOtherError, message);
}

Error errnoErrorWithReason(const std::string& reason) {
    // Copied first, since building the strings and dictionary may change errno; code and
    // description then tell of the same failure.
    const int err = errno;
    return Error(platform::kPOSIXErrorDomain, err,
                 Value::dictionary({{platform::kLocalizedDescriptionKey, Value(std::strerror(err))},
                                    {kLocalizedFailureReasonErrorKey, Value(reason)}}));
}

Error errnoError() {
    const int err = errno;
    return Error::withDescription(platform::kPOSIXErrorDomain, err, std::strerror(err));
}

// Lookup codes are numbered apart from errno, so strerror would give the wrong text.
Error gaiError(int code) {
    return Error::withDescription(kCFStreamErrorDomainNetDB, code, gai_strerror(code));
}

Error sslError(long code) {
    return Error(kCFStreamErrorDomainSSL, code,
                 Value::dictionary({{kLocalizedRecoverySuggestionErrorKey,
                                     Value("Error code definition can be found in Apple's SecureTransport.h")}}));
}

}  // namespace zr::queue_socket_errors
