// Picture file formats: PNG and JPEG decoding, Windows icons (ICO, whose
// entries are PNG or BMP bitmaps) for site icons, and PNG encoding.
//
// Every decoder treats its input as hostile: sizes are checked against the
// limits in CGImage.h before anything is allocated, every read is bounds
// checked, and a corrupt file gives an error, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Error.h"
#include "platform/Value.h"
#include "ui/CGImage.h"

namespace zr::ui {

inline constexpr const char* kImageErrorDomain = "ZRImageErrorDomain";
enum ImageErrorCode : long {
    kImageErrorUnknownFormat = 1,  ///< not a PNG, JPEG or ICO picture
    kImageErrorCorrupt = 2,        ///< the format was recognised but the data is damaged
    kImageErrorTooLarge = 3,       ///< the picture is larger than kMaxImageSide / kMaxImagePixels
    kImageErrorEncode = 4,         ///< encoding failed
    kImageErrorFile = 5,           ///< the file could not be read or written
};

enum class ImageFormat { Unknown, PNG, JPEG, ICO };

/// The format from the first bytes (signature), without decoding.
ImageFormat sniffImageFormat(const platform::Data& data);

/// A PNG's or JPEG's size in pixels (width, height) read from its header, without decoding:
/// lets a caller refuse a picture too large for its use before anything is allocated for it.
/// Nothing for other formats or a header cut short.
std::optional<std::pair<std::uint32_t, std::uint32_t>> imagePixelSize(const platform::Data& data);

/// Decodes a PNG, JPEG or ICO picture. For ICO the largest entry (then the
/// deepest) is taken.
platform::Result<std::shared_ptr<const CGImage>> decodeImage(const platform::Data& data);

/// Decodes a PNG or JPEG picture to at most `maxSide` pixels a side: a larger one is scaled
/// down (its aspect kept) while it is decoded, so its full size is never held in memory
/// (JPEG through the decoder's own scaling, PNG row by row into an averaging box). A picture
/// wider or taller than `refuseSide` is refused from its header (kImageErrorTooLarge), as is
/// an interlaced PNG over `maxSide` (its rows come in several passes over the whole picture).
platform::Result<std::shared_ptr<const CGImage>> decodeImageFitting(const platform::Data& data, std::uint32_t maxSide,
                                                                    std::uint32_t refuseSide);

platform::Result<std::shared_ptr<const CGImage>> decodePNG(const platform::Data& data);
platform::Result<std::shared_ptr<const CGImage>> decodeJPEG(const platform::Data& data);
platform::Result<std::shared_ptr<const CGImage>> decodeICO(const platform::Data& data);

/// PNG bytes of the image (8-bit RGBA, straight alpha).
platform::Result<platform::Data> encodePNG(const CGImage& image);

}  // namespace zr::ui
