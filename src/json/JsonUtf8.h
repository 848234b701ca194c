// Pieces shared by the JSON parser and serializer: the growable byte buffer
// that starts in a caller-supplied stack area, the strict UTF-8 decoder, the
// error domain and its user-info keys, and the nesting limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Error.h"

namespace zr {

/// Error domain of every parse and serialize failure.
inline constexpr const char* kJsonErrorDomain = "JsonErrorDomain";
/// User-info keys of a parse error: the byte index and the line number where it was found.
inline constexpr const char* JsonAtIndexKey = "JsonAtIndexKey";
inline constexpr const char* JsonLineNumberKey = "JsonLineNumberKey";

/// Deepest nesting of arrays and objects the codec accepts. A peer line of
/// "[[[[..." must end in an orderly error, not in a stack overflow.
inline constexpr unsigned kJsonMaxDepth = 512;
/// The message recorded when the limit is passed.
std::string jsonDepthMessage();

/// An error of the JSON domain (code -1) with `message` as its description.
platform::Error jsonError(std::string message);

/// Result of `ConvertSingleCodePointInUTF8` and of appending a code point.
enum ConversionResult : int {
    conversionOK = 0,
    sourceExhausted = 1,
    targetExhausted = 2,
    sourceIllegal = 3,
};

inline constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

/// True when the `length` bytes at `start` form one well-formed UTF-8 sequence.
bool isValidUTF8Sequence(const std::uint8_t* start, std::size_t length);

/// Decodes the UTF-8 sequence at `start` (whose first byte is 0x80 or above).
/// Refuses, besides ill-formed sequences, U+0000, surrogates and the
/// non-characters; on failure `codePoint` is U+FFFD and `next` is where the
/// decoder stopped.
ConversionResult ConvertSingleCodePointInUTF8(const std::uint8_t* start, const std::uint8_t* end,
                                              const std::uint8_t** next, std::uint32_t* codePoint);

/// True for the code points JSON text must not carry as characters here:
/// U+0000, surrogates, U+FDD0..U+FDEF and every code point ending in FFFE or FFFF.
inline bool jsonIsIllegalCodePoint(std::uint32_t cp) {
    return cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) ||
           (cp & 0xFFFE) == 0xFFFE || cp > 0x10FFFF;
}

/// Growable byte buffer. It starts in an area the caller supplies (usually on
/// its stack) and moves to the heap once it outgrows it; capacities are
/// rounded up to `growthMultiple`, and it never shrinks.
class JsonManagedBuffer {
public:
    enum : unsigned {
        JsonManagedBufferLocationMask = 3,
        JsonManagedBufferOnStack = 1,
        JsonManagedBufferOnHeap = 2,
        JsonManagedBufferMustFree = 4,
    };

    explicit JsonManagedBuffer(std::size_t growthMultiple = 0) : growthMultiple_(growthMultiple) {}
    ~JsonManagedBuffer() { release(); }
    JsonManagedBuffer(const JsonManagedBuffer&) = delete;
    JsonManagedBuffer& operator=(const JsonManagedBuffer&) = delete;

    void setToStackBuffer(std::uint8_t* area, std::size_t size);
    /// Makes the capacity at least `newSize`; the (possibly moved) bytes, or
    /// nullptr when memory ran out (a heap block is then freed).
    std::uint8_t* resize(std::size_t newSize);
    void release();

    std::uint8_t* bytes() const { return ptr_; }
    std::size_t capacity() const { return length_; }
    unsigned flags() const { return flags_; }

private:
    std::uint8_t* ptr_ = nullptr;
    std::size_t length_ = 0;
    unsigned flags_ = 0;
    std::size_t growthMultiple_ = 0;
};

}  // namespace zr
