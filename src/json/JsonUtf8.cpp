/*
 * Checks and decodes UTF-8 for the JSON code, builds its errors, and manages a byte buffer that
 * can start in borrowed memory and move to the heap. The decoder measures a sequence by its first
 * byte, has the validator check it, and only then assembles the bits. The buffer's flags record
 * whether it owns its block, which decides how it grows and whether release frees it.
 */
#include "json/JsonUtf8.h"

#include <cstdlib>
#include <cstring>

namespace zr {

std::string jsonDepthMessage() {
    return "Nesting too deep: the limit is " + std::to_string(kJsonMaxDepth) + " levels of arrays and objects.";
}

// Each error made here has code -1, so only the message tells them apart.
platform::Error jsonError(std::string message) {
    return platform::Error::withDescription(kJsonErrorDomain, -1, std::move(message));
}

bool isValidUTF8Sequence(const std::uint8_t* start, std::size_t length) {
    if (length < 1 || length > 4) return false;
    const std::uint8_t first = start[0];
    // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and
    // above 0xF4 lies past U+10FFFF.
    if ((first >= 0x80 && first <= 0xC1) || first > 0xF4) return false;
    // Expected length from the first byte.
    std::size_t want = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
    if (want != length) return false;
    for (std::size_t i = 1; i < length; ++i)
        if (start[i] < 0x80 || start[i] > 0xBF) return false;
    if (length >= 2) {
        const std::uint8_t second = start[1];
        // These first bytes narrow the second: E0 and F0 rule out overlong forms, ED the
        // surrogates, F4 values above U+10FFFF.
        switch (first) {
            case 0xE0: if (second < 0xA0) return false; break;
            case 0xED: if (second > 0x9F) return false; break;
            case 0xF0: if (second < 0x90) return false; break;
            case 0xF4: if (second > 0x8F) return false; break;
            default: break;
        }
    }
    return true;
}

// Needs start < end and a first byte of 0x80 or above, as the count ignores the top bit. On
// failure *next still advances at least one byte.
ConversionResult ConvertSingleCodePointInUTF8(const std::uint8_t* start, const std::uint8_t* end,
                                              const std::uint8_t** next, std::uint32_t* codePoint) {
    const std::uint8_t first = *start;
    // Count the 1 bits following the top bit: the number of extra bytes.
    std::size_t extra = 0;
    for (std::uint8_t mask = 0x40; mask && (first & mask); mask >>= 1) ++extra;
    const std::size_t total = extra + 1;
    const bool pastEnd = static_cast<std::size_t>(end - start) < total;
    if (pastEnd || !isValidUTF8Sequence(start, total)) {
        const std::uint8_t* p = start + 1;
        std::size_t passed = 1;
        while (p < end && passed < total && (*p & 0xC0) == 0x80) {
            ++p;
            ++passed;
        }
        // With E2 82 at the end of input the result is sourceExhausted; with E2 41 it is
        // sourceIllegal, and *next points at 41.
        const bool stoppedOnByte = p < end && passed < total;
        *next = p;
        *codePoint = kReplacementCharacter;
        return stoppedOnByte ? sourceIllegal : pastEnd ? sourceExhausted : sourceIllegal;
    }
    std::uint32_t cp;
    switch (total) {
        case 2: cp = ((first & 0x1Fu) << 6) | (start[1] & 0x3Fu); break;
        // E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
        case 3: cp = ((first & 0x0Fu) << 12) | ((start[1] & 0x3Fu) << 6) | (start[2] & 0x3Fu); break;
        default:
            cp = ((first & 0x07u) << 18) | ((start[1] & 0x3Fu) << 12) | ((start[2] & 0x3Fu) << 6) |
                 (start[3] & 0x3Fu);
            break;
    }
    *next = start + total;
    if (jsonIsIllegalCodePoint(cp)) {
        *codePoint = kReplacementCharacter;
        return sourceIllegal;
    }
    *codePoint = cp;
    return conversionOK;
}

void JsonManagedBuffer::setToStackBuffer(std::uint8_t* area, std::size_t size) {
    release();
    ptr_ = area;
    length_ = size;
    flags_ = JsonManagedBufferOnStack;
}

// May move the block, so pointers into it must be taken again afterwards. It never shrinks.
std::uint8_t* JsonManagedBuffer::resize(std::size_t newSize) {
    std::size_t rounded = newSize;
    if (growthMultiple_ != 0) {
        const std::size_t rest = newSize % growthMultiple_;
        if (rest != 0) {
            if (newSize > SIZE_MAX - (growthMultiple_ - rest)) return nullptr;
            // With a multiple of 32768, 40000 becomes 65536.
            rounded = newSize + (growthMultiple_ - rest);
        }
    }
    if (rounded <= length_) return ptr_;
    // A borrowed area cannot go to realloc, so its whole length is copied out. If malloc fails,
    // the old buffer stays usable.
    if ((flags_ & JsonManagedBufferMustFree) == 0) {
        auto* block = static_cast<std::uint8_t*>(std::malloc(rounded));
        if (!block) return nullptr;
        if (ptr_ && length_) std::memcpy(block, ptr_, length_);
        ptr_ = block;
        flags_ = JsonManagedBufferOnHeap | JsonManagedBufferMustFree;
    } else {
        auto* block = static_cast<std::uint8_t*>(std::realloc(ptr_, rounded));
        if (!block) {
            // A failed realloc leaves the old block allocated; it is freed here and the buffer
            // ends up empty.
            std::free(ptr_);
            ptr_ = nullptr;
            length_ = 0;
            flags_ = 0;
            return nullptr;
        }
        ptr_ = block;
    }
    length_ = rounded;
    return ptr_;
}

void JsonManagedBuffer::release() {
    if (flags_ & JsonManagedBufferMustFree) std::free(ptr_);
    ptr_ = nullptr;
    length_ = 0;
    flags_ = 0;
}

}  // namespace zr
