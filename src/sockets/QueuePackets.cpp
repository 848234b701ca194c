/*
 * Works out how many bytes one step of a queued read may take and where a terminator ends it. The
 * constructor settles whether bytes land in the caller's buffer or in the packet's own storage,
 * and received bytes then occupy `bytesDone` places from `startOffset`. The length methods read
 * that state but do not advance `bytesDone`; the code driving the read must do so after each step.
 * A terminator is looked for either before bytes leave the pre-buffer or after they were placed in
 * `buffer`, in both cases before they are counted.
 */
#include "sockets/QueuePackets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zr {

namespace {

// A broken engine invariant (never caller input): stop with the message.
[[noreturn]] void consistencyFailure(const char* message) {
    std::fprintf(stderr, "QueueReadPacket: %s\n", message);
    std::abort();
}

}  // namespace

QueueReadPacket::QueueReadPacket(std::shared_ptr<Data> buf, std::size_t offset, std::size_t maxLen,
                                 double timeoutSeconds, std::size_t readLen, std::optional<Data> terminator,
                                 std::int32_t tagValue, Data storage)
    : QueuePacket(kKind),
      maxLength(maxLen),
      timeout(timeoutSeconds),
      readLength(readLen),
      term(std::move(terminator)),
      tag(tagValue) {
    // An empty terminator would also break the scan below, where `tl - 1` would wrap. A limit of 3
    // with a 4-byte terminator could never be met.
    if (term && (readLength > 0 || (maxLength > 0 && maxLength < term->size()) || term->empty())) {
        consistencyFailure("Invalid terminator read");
    }
    if (buf) {
        buffer = std::move(buf);
        startOffset = offset;
        bufferOwner = false;
        originalBufferLength = buffer->size();
    } else {
        // A reused buffer keeps its old bytes: a read delivers only the bytes it has received
        // (the buffer is cut to them), so they are never seen, and a 64 KiB read then costs no
        // pass over memory before the copy from the descriptor. Only growth is zero-filled.
        storage.resize(readLength);
        owned_ = std::move(storage);
        buffer = ownedBuffer();
        startOffset = 0;
        bufferOwner = true;
        originalBufferLength = 0;
    }
}

QueueReadPacket::QueueReadPacket(const QueueReadPacket& other)
    : QueuePacket(other),
      buffer(other.buffer),
      startOffset(other.startOffset),
      bytesDone(other.bytesDone),
      maxLength(other.maxLength),
      timeout(other.timeout),
      readLength(other.readLength),
      term(other.term),
      bufferOwner(other.bufferOwner),
      originalBufferLength(other.originalBufferLength),
      tag(other.tag),
      owned_(other.owned_) {
    // The initializer copied a pointer into the other packet's `owned_`, which would dangle once
    // that packet is gone.
    if (bufferOwner) buffer = ownedBuffer();
}

std::shared_ptr<Data> QueueReadPacket::ownedBuffer() {
    // Shares no ownership (an empty owner): the packet's own member, alive as long as the packet.
    return std::shared_ptr<Data>(std::shared_ptr<Data>(), &owned_);
}

std::size_t QueueReadPacket::space() const {
    const std::size_t used = startOffset + bytesDone;
    return buffer->size() > used ? buffer->size() - used : 0;
}

// With 10 bytes, `startOffset` 2 and `bytesDone` 5, the room is 3, so asking for 8 grows the
// buffer to 15. Growth may move the bytes, so fetch data pointers again afterwards.
void QueueReadPacket::ensureCapacityForAdditionalDataOfLength(std::size_t length) {
    const std::size_t room = space();
    if (length > room) buffer->resize(buffer->size() + (length - room), 0);
}

std::size_t QueueReadPacket::optimalReadLengthWithDefaultShouldPreBuffer(std::size_t defaultValue,
                                                                         bool* shouldPreBuffer) const {
    if (readLength > 0) {
        if (shouldPreBuffer) *shouldPreBuffer = false;
        // `bytesDone` must not exceed `readLength`, or the unsigned difference wraps and the cap
        // is lost. The same holds for `maxLength` below.
        return std::min(defaultValue, readLength - bytesDone);
    }
    std::size_t result = defaultValue;
    if (maxLength > 0) result = std::min(defaultValue, maxLength - bytesDone);
    // Pre-buffering is chosen when the read would not fit in the buffer as it stands.
    if (shouldPreBuffer) *shouldPreBuffer = space() < result;
    return result;
}

std::size_t QueueReadPacket::readLengthForNonTermWithHint(std::size_t bytesAvailable) const {
    if (term) consistencyFailure("This method does not apply to term reads");
    if (bytesAvailable == 0) consistencyFailure("Invalid parameter: bytesAvailable");
    // A fixed length takes precedence over `maxLength`: 100 wanted, 40 done and 80 available gives
    // 60.
    if (readLength > 0) return std::min(bytesAvailable, readLength - bytesDone);
    if (maxLength > 0) return std::min(bytesAvailable, maxLength - bytesDone);
    return bytesAvailable;
}

std::size_t QueueReadPacket::readLengthForTermWithHintShouldPreBuffer(std::size_t bytesAvailable,
                                                                      bool* shouldPreBuffer) const {
    if (!term) consistencyFailure("This method does not apply to non-term reads");
    if (bytesAvailable == 0) consistencyFailure("Invalid parameter: bytesAvailable");
    std::size_t result = bytesAvailable;
    if (maxLength > 0) result = std::min(result, maxLength - bytesDone);
    if (shouldPreBuffer) *shouldPreBuffer = space() < result;
    return result;
}

std::size_t QueueReadPacket::readLengthForTermWithPreBufferFound(const Data& preBuffer, bool* found) const {
    if (!term) consistencyFailure("This method does not apply to non-term reads");
    if (preBuffer.empty()) consistencyFailure("Invoked with empty pre buffer!");
    const std::size_t tl = term->size();
    const std::size_t pl = preBuffer.size();
    if (bytesDone + pl < tl) {
        if (found) *found = false;
        return pl;
    }
    std::size_t maxPre = pl;
    if (maxLength > 0) maxPre = std::min(pl, maxLength - bytesDone);
    // At most `tl - 1` old bytes take part, since a match wholly inside them belonged to an
    // earlier step. For a 4-byte terminator whose first 3 bytes are the last received, `tail` is 3
    // and `head` 1; if the pre-buffer starts with the fourth, the result is 1.
    std::size_t tail = std::min(bytesDone, tl - 1);
    std::size_t head = tl - tail;
    // Window start positions over (last `tail` received bytes + first maxPre pre-buffer bytes).
    const long positions = static_cast<long>(tail + maxPre) - static_cast<long>(tl) + 1;
    // Without a match this stays the full pre-buffer length, not cut to `maxLength`.
    std::size_t result = pl;
    bool isFound = false;
    const std::uint8_t* received = buffer->data() + startOffset + bytesDone;
    Data window(tl);
    std::size_t p = 0;
    for (long i = 0; i < positions; ++i) {
        // While the window straddles both buffers it is assembled by copying; once `tail` reaches
        // 0, the pre-buffer is compared in place.
        if (tail > 0) {
            std::memcpy(window.data(), received - tail, tail);
            std::memcpy(window.data() + tail, preBuffer.data(), head);
            if (std::memcmp(window.data(), term->data(), tl) == 0) {
                result = head;
                isFound = true;
                break;
            }
            --tail;
            ++head;
        } else {
            if (p + tl > pl) break;  // cannot happen while positions is right; guard the bounds anyway
            if (std::memcmp(preBuffer.data() + p, term->data(), tl) == 0) {
                result = p + tl;
                isFound = true;
                break;
            }
            ++p;
        }
    }
    if (found) *found = isFound;
    return result;
}

long QueueReadPacket::searchForTermAfterPreBuffering(long numBytes) const {
    if (!term) consistencyFailure("This method does not apply to non-term reads");
    const std::size_t tl = term->size();
    const std::size_t total = bytesDone + static_cast<std::size_t>(numBytes);
    // Starts at the earliest position whose match includes a new byte. With `tl` 2, `bytesDone` 5
    // and `numBytes` 4, the search starts at 4; a match at 5 ends at 7 of 9, so 2 is returned.
    std::size_t i = bytesDone >= tl ? bytesDone - tl + 1 : 0;
    const std::uint8_t* base = buffer->data() + startOffset;
    while (i + tl <= total) {
        if (std::memcmp(base + i, term->data(), tl) == 0) return static_cast<long>(total - (i + tl));
        ++i;
    }
    return -1;
}

}  // namespace zr
