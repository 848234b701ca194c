// How many bytes LoopSocket reads next for a request, and where a terminator ends: pure
// functions of the request and the pre-buffer, so that the rules can be checked case by case.
#pragma once

#include <cstdint>

#include "sockets/LoopSocketPackets.h"

namespace zr::loop_read_rules {

/// The count lowered to what is left below maxLength and to the room left in an unchanged
/// caller's buffer.
std::uint64_t lowered(const AsyncReadPacket& r, std::uint64_t count);
/// Fixed length: what is missing; other reads: a chunk of 256, lowered.
std::uint64_t nonTerminatorLength(const AsyncReadPacket& r);
/// Terminator read without pre-buffering: never past the terminator; when the bytes read end
/// with a start of the terminator, just the rest of it.
std::uint64_t partialTerminatorLength(const AsyncReadPacket& r);
/// Terminator read served from a non-empty pre-buffer: the count to take and whether it ends
/// with the terminator.
std::uint64_t preBufferLength(const AsyncReadPacket& r, const platform::Data& pre, bool& found);
/// After a pre-buffering read of `n` bytes (already in bytesDone): the number of bytes past the
/// terminator (>= 0), or -1 when the terminator is not there.
long long searchTerminator(const AsyncReadPacket& r, std::uint64_t n);

}  // namespace zr::loop_read_rules
