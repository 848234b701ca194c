/*
 * Turns a pad name into a file of the profile, reads that file, and works out the frames and
 * pictures of the button row. A refused name, a refused profile and a file that cannot be read all
 * end in the same empty pad, so callers cannot tell them apart.
 */
#include "pads/GamePadFile.h"

#include <cmath>

#include "core/ProfileFolder.h"
#include "platform/Files.h"

namespace zr {

std::optional<std::string> gamePadFileName(const std::optional<std::string>& padName) {
    if (!padName || padName->empty() || *padName == "gamepad") return std::string(kDefaultGamePadFile);
    if (!isSafePadName(*padName)) return std::nullopt;
    return *padName + ".plist";
}

GamePadFile readGamePadFile(const ProfileFolder& folder, std::string_view profile,
                            const std::optional<std::string>& padName) {
    const auto file = gamePadFileName(padName);
    if (!file) return {};
    auto path = folder.filePath(profile, *file);
    if (!path.ok()) return {};
    auto root = readProfilePropertyList(*path);
    if (!root.ok()) return {};
    return gamePadFromValue(*root);
}

float gamePadTrackingSpeed(const GamePadFile& pad) {
    if (!std::isfinite(pad.sensitivity) || pad.sensitivity < 0) return 0.0f;
    return static_cast<float>(pad.sensitivity);
}

std::vector<ui::CGRect> gamePadButtonFrames(std::size_t count) {
    std::vector<ui::CGRect> frames;
    if (count == 0) return frames;
    // Rounding moves the right edge a little: 5 buttons get 94 each and the last, at 376 and 96
    // wide, ends at 472; 3 buttons get 157 each and the last ends at 473.
    const double w = std::round(kGamePadRowWidth / static_cast<double>(count));
    for (std::size_t i = 0; i < count; ++i) {
        double x = static_cast<double>(i) * w, width = w;
        if (i == 0) x -= 2, width += 2;
        if (i + 1 == count && count > 1) width += 2;
        frames.push_back(ui::CGRectMake(x, kGamePadRowY, width, kGamePadRowHeight));
    }
    return frames;
}

std::shared_ptr<ui::UIImage> gamePadButtonPicture(const std::filesystem::path& profileFolder, const std::string& image,
                                                  double scale) {
    if (image.empty() || !platform::isSafeName(image, platform::NameKind::RelativePath)) return nullptr;
    const auto own = profileFolder / image;
    // A file that exists but does not load falls through to the bundle's picture of the same name.
    if (!profileFolder.empty() && platform::fileExists(own)) {
        if (auto picture = loadImage(own.string(), scale)) return picture;
    }
    return ui::UIImage::imageNamed("Images/" + image);
}

}  // namespace zr
