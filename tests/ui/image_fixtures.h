// Picture fixtures made in the test itself: solid and quartered bitmaps drawn
// with the 2-D library, encoded as PNG, JPEG (libjpeg) or ICO bytes.
#pragma once

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ui/CGContext.h"
#include "ui/ImageCodec.h"

#if __has_include("ui/UIView.h")
#include "ui/UIView.h"
#else
namespace zr::ui {
// Until the views are here: the platform's content modes, as UIView.h defines them.
enum class UIViewContentMode { ScaleToFill = 0, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight };
}  // namespace zr::ui
#endif

namespace zr::ui::testing {

using platform::Data;

struct Colour {
    double r, g, b, a = 1;
};

// A w x h bitmap in four quadrants: top-left, top-right, bottom-left, bottom-right.
inline std::shared_ptr<const CGImage> quarteredBitmap(int w, int h, Colour tl, Colour tr, Colour bl, Colour br) {
    auto ctx = CGContext::createBitmapPixels(w, h);
    Colour cs[4] = {tl, tr, bl, br};
    CGRect rs[4] = {CGRectMake(0, 0, w / 2.0, h / 2.0), CGRectMake(w / 2.0, 0, w - w / 2.0, h / 2.0),
                    CGRectMake(0, h / 2.0, w / 2.0, h - h / 2.0), CGRectMake(w / 2.0, h / 2.0, w - w / 2.0, h - h / 2.0)};
    for (int i = 0; i < 4; ++i) {
        ctx->setRGBFillColor(cs[i].r, cs[i].g, cs[i].b, cs[i].a);
        ctx->fillRect(rs[i]);
    }
    return ctx->makeImage();
}

inline std::shared_ptr<const CGImage> solidBitmap(int w, int h, Colour c) { return quarteredBitmap(w, h, c, c, c, c); }

inline Data pngBytes(const CGImage& image) { return *encodePNG(image); }

enum class JpegColours { RGB, Grey, CMYK };

// Baseline (or progressive) JPEG of an opaque bitmap in RGB, greyscale, or CMYK stored the way
// Adobe writes it (each value is 255 - ink; here C = R, M = G, Y = B, K = 255).
inline Data jpegBytes(const CGImage& image, int quality = 95, JpegColours colours = JpegColours::RGB,
                      bool progressive = false) {
    bool grey = colours == JpegColours::Grey, cmyk = colours == JpegColours::CMYK;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = image.width();
    c.image_height = image.height();
    c.input_components = grey ? 1 : cmyk ? 4 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(image.width() * 4);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < image.width(); ++x) {
            RGBA8 p = image.pixelAt(x, c.next_scanline);
            if (grey) row[x] = p.g;
            else if (cmyk) { row[4 * x] = p.r; row[4 * x + 1] = p.g; row[4 * x + 2] = p.b; row[4 * x + 3] = 255; }
            else { row[3 * x] = p.r; row[3 * x + 1] = p.g; row[3 * x + 2] = p.b; }
        }
        JSAMPROW r[1] = {row.data()};
        jpeg_write_scanlines(&c, r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Data d(out, out + outSize);
    std::free(out);
    return d;
}

inline void put16(Data& d, unsigned v) { d.push_back(v & 0xff); d.push_back((v >> 8) & 0xff); }
inline void put32(Data& d, std::uint32_t v) { for (int i = 0; i < 4; ++i) d.push_back((v >> (8 * i)) & 0xff); }

// A BMP icon entry (BITMAPINFOHEADER, rows bottom-up, AND mask) of the bitmap,
// in 32-bit BGRA or 24-bit BGR with the mask marking transparent pixels.
inline Data icoBitmapEntry(const CGImage& image, int bpp) {
    int w = image.width(), h = image.height();
    Data d;
    put32(d, 40); put32(d, w); put32(d, 2 * h); put16(d, 1); put16(d, bpp); put32(d, 0);
    put32(d, 0); put32(d, 0); put32(d, 0); put32(d, 0); put32(d, 0);
    size_t stride = ((w * bpp + 31) / 32) * 4, maskStride = ((w + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        size_t start = d.size();
        for (int x = 0; x < w; ++x) {
            RGBA8 p = image.pixelAt(x, y);
            d.push_back(p.b); d.push_back(p.g); d.push_back(p.r);
            if (bpp == 32) d.push_back(p.a);
        }
        d.resize(start + stride, 0);
    }
    for (int y = h - 1; y >= 0; --y) {
        std::vector<unsigned char> row(maskStride, 0);
        for (int x = 0; x < w; ++x)
            if (image.pixelAt(x, y).a == 0) row[x / 8] |= 0x80 >> (x % 8);
        d.insert(d.end(), row.begin(), row.end());
    }
    return d;
}

// An ICO file holding the given entries (each with its nominal size).
struct IcoEntry {
    int width, height, bpp;
    Data bytes;
};
inline Data icoFile(const std::vector<IcoEntry>& entries) {
    Data d;
    put16(d, 0); put16(d, 1); put16(d, entries.size());
    std::uint32_t offset = 6 + 16 * entries.size();
    for (const auto& e : entries) {
        d.push_back(e.width >= 256 ? 0 : e.width);
        d.push_back(e.height >= 256 ? 0 : e.height);
        d.push_back(0); d.push_back(0);
        put16(d, 1); put16(d, e.bpp);
        put32(d, e.bytes.size()); put32(d, offset);
        offset += e.bytes.size();
    }
    for (const auto& e : entries) d.insert(d.end(), e.bytes.begin(), e.bytes.end());
    return d;
}

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zr-ui-XXXXXX").string();
        path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const Data& d) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), d.size());
}

// Colour distance allowing for JPEG and resampling error.
inline bool near(RGBA8 p, int r, int g, int b, int a = 255, int tolerance = 8) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance &&
           std::abs(p.a - a) <= tolerance;
}

}  // namespace zr::ui::testing
