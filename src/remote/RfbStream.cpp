/*
 * Builds the typed reads and skip on the virtual recvExact, and implements the stream over a
 * socket with recv and send loops. Each pass of those loops first calls applyDeadline, which
 * shortens the socket's own timeouts to the time left. The configured bounds are kept in members
 * so that they can be restored once the deadline is lifted.
 */
#include "remote/RfbStream.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

#include "platform/ByteOrder.h"

namespace zr {

// --- typed reads ---

std::optional<std::uint8_t> RfbStream::readU8() {
    std::uint8_t b;
    if (!recvExact({&b, 1})) return std::nullopt;
    return b;
}

std::optional<std::uint16_t> RfbStream::readU16() {
    std::array<std::uint8_t, 2> b;
    if (!recvExact(b)) return std::nullopt;
    return platform::loadBigEndian16(b.data());
}

std::optional<std::uint32_t> RfbStream::readU32() {
    std::array<std::uint8_t, 4> b;
    if (!recvExact(b)) return std::nullopt;
    return platform::loadBigEndian32(b.data());
}

std::optional<std::int32_t> RfbStream::readS32() {
    const auto v = readU32();
    if (!v) return std::nullopt;
    // Same bits read as two's complement: 0xFFFFFF21 becomes -223.
    return static_cast<std::int32_t>(*v);
}

bool RfbStream::skip(std::uint64_t count) {
    // Scratch space whose contents are never used; one per thread keeps 64 KiB off the stack and
    // avoids sharing. Skipping 150000 bytes takes reads of 65536, 65536 and 18928.
    static thread_local std::array<std::uint8_t, 64 * 1024> chunk;
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk.size()));
        if (!recvExact(std::span(chunk).first(n))) return false;
        count -= n;
    }
    return true;
}

// --- FdStream ---

bool FdStream::recvExact(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        if (!applyDeadline()) return false;
        // MSG_WAITALL can still return short, after a signal or a timeout for instance, so the
        // loop asks for the rest. If it then fails, the bytes already taken are gone from the
        // stream and the caller can't resume at a message boundary.
        const ssize_t n = ::recv(fd_, buffer.data() + done, buffer.size() - done, MSG_WAITALL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;  // end of stream, error or timeout
        }
    }
    return true;
}

std::size_t FdStream::recvSome(std::span<std::uint8_t> buffer) {
    for (;;) {
        if (!applyDeadline()) return 0;
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        // End of stream, error and timeout all look the same to the caller.
        return 0;
    }
}

bool FdStream::sendAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!applyDeadline()) return false;
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and could end the process. On false, part of the message may already have been sent.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

namespace {

timeval toTimeval(double s) {
    timeval tv{};
    if (s > 0) {
        tv.tv_sec = static_cast<time_t>(s);
        // 2.5 s becomes 2 s and 500000 µs.
        tv.tv_usec = static_cast<suseconds_t>((s - std::floor(s)) * 1e6);
        if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // a zero bound would be none
    }
    return tv;
}

}  // namespace

void FdStream::setTimeouts(double receiveSeconds, double sendSeconds) {
    // Remembered because applyDeadline overwrites the socket's options with shortened values.
    receiveSeconds_ = receiveSeconds;
    sendSeconds_ = sendSeconds;
    const timeval r = toTimeval(receiveSeconds);
    const timeval w = toTimeval(sendSeconds);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
}

void FdStream::setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    deadline_ = deadline;
    if (!deadline) setTimeouts(receiveSeconds_, sendSeconds_);  // each call's own bound again
}

bool FdStream::applyDeadline() {
    if (!deadline_) return true;
    const double left = std::chrono::duration<double>(*deadline_ - std::chrono::steady_clock::now()).count();
    // Checked before converting: zero or less would become a zero timeval, which means no bound.
    if (left <= 0) return false;
    // Both bounds are cut: the next call may go either way.
    const timeval r = toTimeval(receiveSeconds_ > 0 ? std::min(receiveSeconds_, left) : left);
    // With 3.5 s left, a bound of 10 is cut to 3.5 and one of 2 stays. A bound of 0 means
    // unlimited, so it takes the time left instead of winning the minimum.
    const timeval w = toTimeval(sendSeconds_ > 0 ? std::min(sendSeconds_, left) : left);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
    return true;
}

}  // namespace zr
