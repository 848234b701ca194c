/*
 * Converts between bytes and Base64 text, four characters for three bytes. Decoding looks each
 * character up in a table built at compile time and collects usable values into groups of four;
 * encoding walks the input line by line and pads what is left at the end. The string and data
 * wrappers at the bottom add an ASCII check on the way in and turn a failed encoding into empty
 * text on the way out.
 */
#include "pads/Base64Coding.h"

#include <array>
#include <cstring>
#include <limits>

namespace zr {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
/// The table's mark for a byte that is not an alphabet character.
constexpr std::uint8_t kBase64Skip = 65;
/// Characters per line and the bytes they carry when lines are separated.
constexpr std::size_t kBase64LineBytes = 48;

/// One entry per byte value, indexed by the byte as unsigned (a signed char would index below
/// the table for bytes 0x80-0xFF).
constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kBase64Skip;
    // A character's position in the alphabet is its value. Stopping at 64 leaves the literal's
    // terminating NUL marked as skipped.
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
    return table;
}
constexpr std::array<std::uint8_t, 256> kBase64DecodeTable = makeDecodeTable();

}  // namespace

// --- Decoding ---

platform::Data Base64DecodeToBuffer(std::string_view text) {
    platform::Data out;
    // Room for every decoded byte: ((length + 3) / 4) * 3, computed without overflowing.
    const std::size_t groups = text.size() / 4 + (text.size() % 4 != 0 ? 1 : 0);
    // The reservation is an upper bound, as skipped characters give no bytes: 10 characters make 3
    // groups and reserve 9.
    if (groups > std::numeric_limits<std::size_t>::max() / 3) return out;
    out.reserve(groups * 3);
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint8_t v[4] = {0, 0, 0, 0};
        std::size_t n = 0;
        // Skipped bytes do not end a group, so four values may be gathered across a line break.
        // Only the end of the text leaves fewer than four.
        while (n < 4 && i < text.size()) {
            const std::uint8_t value = kBase64DecodeTable[static_cast<unsigned char>(text[i++])];
            if (value != kBase64Skip) v[n++] = value;
        }
        // "TWFu" has the values 19, 22, 5, 46 and gives 77, 97, 110 ("Man"). A single left-over
        // value holds just six bits and gives no byte.
        if (n >= 2) out.push_back(static_cast<std::uint8_t>(v[0] << 2 | v[1] >> 4));
        if (n >= 3) out.push_back(static_cast<std::uint8_t>((v[1] << 4 | v[2] >> 2) & 0xFF));
        if (n >= 4) out.push_back(static_cast<std::uint8_t>((v[2] << 6 | v[3]) & 0xFF));
    }
    return out;
}

platform::Data Base64DecodeToBuffer(const char* text) {
    return text ? Base64DecodeToBuffer(std::string_view(text, std::strlen(text))) : platform::Data{};
}

// --- Encoding ---

std::optional<std::string> Base64EncodeToBuffer(std::span<const std::uint8_t> bytes, bool separateLines) {
    const std::size_t length = bytes.size();
    const std::size_t groups = length / 3 + (length % 3 != 0 ? 1 : 0);
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    if (groups > (kMax - 1) / 4) return std::nullopt;
    std::size_t size = groups * 4;
    if (separateLines) {
        // 16 groups fill a line. This may count one break too many: 48 bytes reserve 66 characters
        // but write 64, as no break follows the last line.
        const std::size_t breaks = (groups / 16) * 2;
        if (size > kMax - 1 - breaks) return std::nullopt;
        size += breaks;
    }
    std::string out;
    try {
        out.reserve(size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    const auto put = [&](unsigned value) { out.push_back(kBase64Alphabet[value & 63]); };
    // Without separation the whole input is one line, so the loop ends before any break. 48 is a
    // multiple of 3, so a partial group can only occur after the last line.
    const std::size_t lineLength = separateLines ? kBase64LineBytes : length;
    std::size_t i = 0;
    std::size_t lineEnd = lineLength;
    for (;;) {
        lineEnd = std::min(lineEnd, length);
        for (; i + 3 <= lineEnd; i += 3) {
            const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
            put(b0 >> 2);
            put((b0 & 3) << 4 | b1 >> 4);
            put((b1 & 15) << 2 | b2 >> 6);
            put(b2);
        }
        if (lineEnd == length) break;
        out += "\r\n";
        lineEnd += lineLength;
    }
    // Two bytes are 16 bits, which take three characters with the last one's low two bits zero:
    // "Ma" becomes "TWE=". One byte takes two: "M" becomes "TQ==".
    if (length - i == 2) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1];
        put(b0 >> 2);
        put((b0 & 3) << 4 | b1 >> 4);
        put((b1 & 15) << 2);
        out += '=';
    } else if (length - i == 1) {
        const unsigned b0 = bytes[i];
        put(b0 >> 2);
        put((b0 & 3) << 4);
        out += "==";
    }
    return out;
}

// --- The data category ---

platform::Data dataFromBase64String(std::string_view string) {
    // The decoder would skip such bytes, so the refusal has to come before it.
    for (const char c : string) {
        if (static_cast<unsigned char>(c) > 0x7F) return {};
    }
    return Base64DecodeToBuffer(string);
}

std::string base64EncodedString(const platform::Data& data) {
    return Base64EncodeToBuffer(data, true).value_or(std::string());
}

}  // namespace zr
