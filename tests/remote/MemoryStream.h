// An RfbStream over bytes in memory: receives come from a script, sends are recorded.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "remote/RfbStream.h"

namespace zr::testing {

// Feeds a protocol reader from a byte buffer and keeps what it writes, so a handshake can run
// without a socket or a thread. Receives move one read position through the input while sends go
// to a separate output, so the scripted replies never depend on what was sent. The helpers after
// the class build the byte sequences that such scripts, and the socket peer's, are made of.
class MemoryStream final : public RfbStream {
public:
    explicit MemoryStream(std::vector<std::uint8_t> input = {}) : input_(std::move(input)) {}
    void append(const std::vector<std::uint8_t>& bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
    void append(const std::string& text) { input_.insert(input_.end(), text.begin(), text.end()); }
    bool recvExact(std::span<std::uint8_t> buffer) override {
        // Too little input uses up the rest, like a connection that ends midway: with 2 bytes
        // left, a request for 4 returns false and unread() is then 0. The subtraction cannot wrap,
        // because the position never passes the end.
        if (input_.size() - position_ < buffer.size()) {
            position_ = input_.size();
            return false;
        }
        if (!buffer.empty()) std::memcpy(buffer.data(), input_.data() + position_, buffer.size());
        position_ += buffer.size();
        return true;
    }
    std::size_t recvSome(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), input_.size() - position_);
        if (n > 0) std::memcpy(buffer.data(), input_.data() + position_, n);
        position_ += n;
        return n;
    }
    bool sendAll(std::span<const std::uint8_t> bytes) override {
        if (failSends_) return false;
        output_.insert(output_.end(), bytes.begin(), bytes.end());
        return true;
    }
    const std::vector<std::uint8_t>& output() const { return output_; }
    std::size_t unread() const { return input_.size() - position_; }
    void setFailSends(bool fail) { failSends_ = fail; }

private:
    std::vector<std::uint8_t> input_;
    std::size_t position_ = 0;
    std::vector<std::uint8_t> output_;
    bool failSends_ = false;
};

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
/// ServerInit: width, height, a 32-bit pixel format and the name.
inline Bytes serverInit(std::uint16_t width, std::uint16_t height, const std::string& name = "desk") {
    // Sizes go out high byte first, so 1440 becomes 5, 160. The pixel format is 32 bits, depth 24,
    // little-endian, true colour, maxima of 255, shifts 16, 8 and 0, then three padding bytes.
    Bytes b{static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
            static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
            32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
    const auto n = static_cast<std::uint32_t>(name.size());
    // The name's length precedes it as four big-endian bytes: "desk" gives 0, 0, 0, 4.
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(n >> shift));
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

}  // namespace zr::testing
