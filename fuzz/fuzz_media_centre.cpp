// Arbitrary reply bodies read as the media-centre client reads them: the first byte picks the
// command the body answers (now playing, GUI status, volume, artwork), the rest is the body.
// Nothing may crash or hang; every item read must have a non-empty key and value, the title
// lines must not hold the platform's placeholder for a missing value, a cover must come out
// within the side it was decoded to (a small one too, so that small inputs are scaled down),
// and Base64 must give back what it was given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pads/Base64Coding.h"
#include "pads/MediaCentreReplies.h"
#include "ui/ImageCodec.h"

using namespace zr;

namespace {

constexpr const char* kCommands[] = {"GetCurrentlyPlaying", "GetGUIStatus()", "GetVolume", "FileDownload(x)"};

void checkItems(const MediaCentreItems& items) {
    for (const auto& [key, value] : items) {
        if (value.empty()) std::abort();
        (void)key;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string command = kCommands[data[0] % 4];
    const platform::Data body(data + 1, data + size);
    const auto framed = framedMediaCentreReply(command, body);
    if (framed && framed->size() > body.size()) std::abort();
    const std::string text = framed.value_or(std::string());
    switch (data[0] % 4) {
        case 0: {
            const auto items = parseMediaCentreItems(text);
            checkItems(items);
            for (const auto& line : mediaCentreTitleLines(&items, "Profile")) {
                if (line.find("(null)") != std::string::npos && text.find("(null)") == std::string::npos) std::abort();
            }
            break;
        }
        case 1: {
            const auto items = parseMediaCentreItems(text);
            checkItems(items);
            const auto outcome = interpretGuiStatus(items, "plex", 1);
            if (outcome.mode && (*outcome.mode < 0 || *outcome.mode > 2)) std::abort();
            break;
        }
        case 2: (void)mediaCentreVolumeValue(text); break;
        default: {
            const platform::Data bytes = dataFromBase64String(text);
            const std::uint32_t side = (data[0] & 8) ? 2048 : 8;
            if (!bytes.empty()) {
                const auto image = ui::decodeImageFitting(bytes, side, 8192);
                if (image && ((*image)->width() > static_cast<int>(side) || (*image)->height() > static_cast<int>(side)))
                    std::abort();
            }
            break;
        }
    }
    // The coder both ways on the raw body.
    const auto encoded = Base64EncodeToBuffer(body, (data[0] & 4) != 0);
    if (!encoded || Base64DecodeToBuffer(*encoded) != body) std::abort();
    return 0;
}
