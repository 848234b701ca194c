/*
 * Turns single edits of MAC address text into accepted or rewritten text, and cuts the finished
 * text into addresses. The filter works from the length alone: a full address plus its comma takes
 * 18 characters, so length mod 18 gives the place within the current address.
 */
#include "screens/ConnectionRecord.h"

#include <string_view>

#include "platform/Utf16.h"

namespace zr {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Positions (length mod 18) where the next digit needs a ":" before it, and where a delete
// also takes the separator before the last digit.
bool needsColon(std::size_t m) { return m == 2 || m == 5 || m == 8 || m == 11 || m == 14; }
bool deletesPair(std::size_t m, std::size_t length) {
    switch (m) {
        case 3:
        case 4:
        case 6:
        case 7:
        case 9:
        case 10:
        case 12:
        case 13:
        case 15:
        case 16: return true;
        // At length 19 the last digit follows a comma, so both go and 17 characters remain; at
        // length 1 there is no separator to take.
        case 1: return length >= 18;
        default: return false;
    }
}

}  // namespace

MacFieldEdit filterMacFieldEdit(const std::string& text, const std::string& replacement) {
    const std::size_t length = platform::utf16Length(text);
    const std::size_t m = length % 18;
    if (!replacement.empty()) {
        if (!isHexDigit(replacement.front())) return {m == 17 && replacement == ",", std::nullopt};
        if (needsColon(m)) return {false, text + ":" + replacement};
        if (m == 17) return {false, text + "," + replacement};
        return {true, std::nullopt};
    }
    // "AA:B" has length 4 and becomes "AA". Pairs start at length 3, so length - 2 cannot wrap
    // below zero.
    if (deletesPair(m, length)) return {false, platform::substringWithRange(text, {0, length - 2}).value_or(text)};
    return {true, std::nullopt};
}

std::vector<std::string> splitMacAddresses(const std::string& mac) {
    std::vector<std::string> out;
    std::string_view rest(mac);
    while (true) {
        const auto comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
        if (!piece.empty()) out.emplace_back(piece);
        // Tested after the piece is stored, so the text behind the last comma counts too; npos + 1
        // would wrap to 0 and loop forever.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace zr
