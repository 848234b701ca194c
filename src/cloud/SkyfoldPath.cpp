/*
 * Turns a cloud path into a key that is the same for differently spelled forms of it, and compares
 * two paths by that key. The UTF-8 text becomes UTF-16, is lowercased, composed to NFC and turned
 * back into UTF-8. One ICU status runs through these steps, and ICU calls do nothing once it holds
 * a failure, so a single check at the end covers the whole chain.
 */
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <vector>

#include "cloud/CloudRestClient.h"
#include "platform/Utf8.h"

namespace zr {

namespace {

std::vector<UChar> toUTF16(std::string_view s, UErrorCode& status) {
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), &status);
    // The first call only measures and reports the missing room as an overflow. Left in place,
    // that status would make the second call do nothing.
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    std::vector<UChar> out(static_cast<std::size_t>(length));
    u_strFromUTF8(out.data(), length, nullptr, s.data(), static_cast<int32_t>(s.size()), &status);
    return out;
}

std::string toUTF8(const std::vector<UChar>& s, UErrorCode& status) {
    int32_t length = 0;
    u_strToUTF8(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    std::string out(static_cast<std::size_t>(length), '\0');
    u_strToUTF8(out.data(), length, nullptr, s.data(), static_cast<int32_t>(s.size()), &status);
    return out;
}

}  // namespace

std::string normalizedSkyfoldPath(std::string_view path) {
    if (path == "/") return "";
    if (!platform::isValidUtf8(path)) return std::string(path);
    UErrorCode status = U_ZERO_ERROR;
    const std::vector<UChar> text = toUTF16(path, status);
    int32_t lowerLength = u_strToLower(nullptr, 0, text.data(), static_cast<int32_t>(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    std::vector<UChar> lower(static_cast<std::size_t>(lowerLength));
    u_strToLower(lower.data(), lowerLength, text.data(), static_cast<int32_t>(text.size()), "", &status);
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    int32_t nfcLength = unorm2_normalize(nfc, lower.data(), lowerLength, nullptr, 0, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    std::vector<UChar> composed(static_cast<std::size_t>(nfcLength));
    unorm2_normalize(nfc, lower.data(), lowerLength, composed.data(), nfcLength, &status);
    std::string out = toUTF8(composed, status);
    // The buffers leave no room for a terminator, which ICU reports as a warning that U_SUCCESS
    // accepts. After a real failure the path comes back as it was given.
    return U_SUCCESS(status) ? out : std::string(path);
}

// "/Apps/Mail" and "/APPS/mail" both become "/apps/mail" and so compare equal.
bool isEqualToSkyfoldPath(std::string_view a, std::string_view b) {
    return normalizedSkyfoldPath(a) == normalizedSkyfoldPath(b);
}

}  // namespace zr
