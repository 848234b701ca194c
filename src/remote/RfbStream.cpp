#include "remote/RfbStream.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cmath>

namespace zr {

bool FdStream::recvExact(std::uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::recv(fd_, buffer + done, count - done, MSG_WAITALL);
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

bool FdStream::sendAll(const std::uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::send(fd_, buffer + done, count - done, MSG_NOSIGNAL);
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

void FdStream::setTimeouts(double receiveSeconds, double sendSeconds) {
    auto toTimeval = [](double s) {
        timeval tv{};
        if (s > 0) {
            tv.tv_sec = static_cast<time_t>(s);
            tv.tv_usec = static_cast<suseconds_t>((s - std::floor(s)) * 1e6);
        }
        return tv;
    };
    const timeval r = toTimeval(receiveSeconds);
    const timeval w = toTimeval(sendSeconds);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
}

}  // namespace zr
