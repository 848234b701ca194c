/*
 * Turns PNG, JPEG and ICO bytes into CGImage objects over cairo ARGB32 surfaces, and writes an
 * image back out as PNG. The public functions at the end pick the format from the first bytes and
 * pass a raw pointer and length to the per-format helpers in the unnamed namespace. The size in
 * the header is checked before a surface is allocated; then cairo, libjpeg, libpng or the bitmap
 * reader fills the surface, which goes to CGImage::adoptSurface. libjpeg and libpng report errors
 * by longjmp, so the functions that drive them hold plain C data and return an outcome code, which
 * a wrapper turns into a Result. Calls share no mutable state.
 */
#include "ui/ImageCodec.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <png.h>

#include "platform/ByteOrder.h"

namespace zr::ui {

using platform::Data;
using platform::Error;
using platform::Result;

namespace {

using ImageResult = Result<std::shared_ptr<const CGImage>>;

Error imageError(long code, const std::string& text) { return Error::withDescription(kImageErrorDomain, code, text); }

// Takes long long so that an unsigned 32-bit size from a header prints as the file states it, not
// as a negative number.
Error tooLarge(long long w, long long h) {
    return imageError(kImageErrorTooLarge,
                      "The picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels).");
}

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The length test comes first, so memcmp does not read past the end of a shorter input.
bool hasPngSignature(const unsigned char* p, size_t n) { return n >= 8 && std::memcmp(p, kPngSignature, 8) == 0; }

using platform::loadBigEndian32;
using platform::loadLittleEndian16;
using platform::loadLittleEndian32;

// A writable ARGB32 surface of the given size, or nullptr.
cairo_surface_t* newSurface(int w, int h) {
    // cairo reports a failed creation through the surface's status rather than a null pointer, so
    // the status has to be read; the error object is then released and callers get a plain
    // nullptr.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // cairo wants a flush before code writes to the pixels directly; each caller that does so ends
    // with cairo_surface_mark_dirty.
    cairo_surface_flush(s);
    return s;
}

// Packs a straight colour into cairo's ARGB32 word, whose colour channels are already multiplied
// by alpha. Adding 127 before the division rounds to nearest: c = 200 with a = 128 gives (25600 +
// 127) / 255 = 100. At alpha 255 a channel is unchanged, at alpha 0 the whole word is 0.
std::uint32_t premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    auto m = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (std::uint32_t(a) << 24) | (m(r) << 16) | (m(g) << 8) | m(b);
}

// cairo identifies user data by the address of its key, so this object's contents do not matter,
// but it must be one object with static lifetime.
cairo_user_data_key_t kOwnedPixels;

// An opaque picture (RGB24: one word per pixel, its top byte unused) seen as ARGB32 in place,
// without the copy a paint into a new surface makes: setting the unused byte to full alpha is
// all that conversion does. The new surface keeps the old one, which owns the pixels, alive.
// Takes over `s`.
cairo_surface_t* opaqueAsArgb(cairo_surface_t* s) {
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    // Without pixels to reach, the surface goes back as it came. decodePngBytes looks at the
    // format again after this call and paints anything that is still not ARGB32 into a new
    // surface.
    if (!data) return s;
    cairo_surface_t* argb = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, stride);
    // The destroy callback ties the lifetime of `s` to the new surface. If either step fails,
    // nothing is attached yet: destroying `argb` leaves `s` alive, and it is returned with its
    // pixels untouched.
    if (cairo_surface_status(argb) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(argb, &kOwnedPixels, s, [](void* owner) {
            cairo_surface_destroy(static_cast<cairo_surface_t*>(owner));
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(argb);
        return s;
    }
    for (int y = 0; y < h; ++y) {
        unsigned char* row = data + static_cast<size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            std::uint32_t p;
            // memcpy reads and writes the word without assuming that the byte buffer may be
            // accessed through a uint32_t pointer.
            std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
            p |= 0xff000000u;
            std::memcpy(row + static_cast<size_t>(x) * 4, &p, 4);
        }
    }
    // The pixels changed behind cairo's back, so it has to drop whatever it cached about the
    // surface.
    cairo_surface_mark_dirty(argb);
    return argb;
}

// The input of one decode and how far it has been read. `pos` stays at or below `size`, which the
// subtraction in readBytes relies on.
struct ByteReader {
    const unsigned char* data;
    size_t size;
    size_t pos = 0;
};

// cairo's read callback: it must deliver exactly `length` bytes or fail, so a request past the end
// is an error and not a short read.
cairo_status_t readBytes(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<ByteReader*>(closure);
    // Comparing with the bytes that remain avoids the sum pos + length, which could wrap.
    if (length > r->size - r->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

ImageResult decodePngBytes(const unsigned char* p, size_t n) {
    if (!hasPngSignature(p, n)) return imageError(kImageErrorUnknownFormat, "The data is not a PNG picture.");
    // The least that holds a header: 8 signature bytes, 4 of chunk length and 4 of chunk type,
    // then the 13 bytes of IHDR. The type therefore sits at offset 12, the width at 16 and the
    // height at 20.
    if (n < 8 + 8 + 13 || std::memcmp(p + 12, "IHDR", 4) != 0)
        return imageError(kImageErrorCorrupt, "The PNG picture has no header.");
    long long w = loadBigEndian32(p + 16), h = loadBigEndian32(p + 20);
    if (w == 0 || h == 0) return imageError(kImageErrorCorrupt, "The PNG picture has an empty size.");
    if (!imageSizeAllowed(w, h)) return tooLarge(w, h);
    // From here on cairo allocates by the size in the header, so the limit has to be tested before
    // this point.
    ByteReader reader{p, n};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    // A failed read also yields a surface object, one in an error state, which still has to be
    // destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return imageError(kImageErrorCorrupt, "The PNG picture is damaged.");
    }
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24) s = opaqueAsArgb(s);
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
        // Other layouts without alpha: paint them into ARGB.
        cairo_surface_t* argb = newSurface(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
        if (!argb) {
            cairo_surface_destroy(s);
            return tooLarge(w, h);
        }
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, s, 0, 0);
        // SOURCE replaces the destination instead of blending over it, so the result is the
        // source's own pixels, alpha included.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        s = argb;
    }
    auto image = CGImage::adoptSurface(s);
    if (!image) return imageError(kImageErrorCorrupt, "The PNG picture could not be decoded.");
    return image;
}

// --- JPEG ---------------------------------------------------------------

struct JpegErrorManager {
    // Must stay the first member: libjpeg only knows a pointer to `pub`, and jpegErrorExit casts
    // that pointer back to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The message is formatted before the jump,
// while the decompressor it describes still exists.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}
// Replaces the library's handler for warnings and traces, so nothing is printed and data that
// libjpeg can recover from still gives a picture.
void jpegSilent(j_common_ptr, int) {}

// What decodeJpegInto can report without building an object that has a destructor; decodeJpegBytes
// turns it into an error text.
enum class JpegOutcome { Ok, Corrupt, TooLarge, NoMemory };

// Plain C-style on purpose: the library reports errors by longjmp, which must
// not cross any object with a destructor.
constexpr long kMaxScaledJpegMemory = 64L << 20;

// With `maxSide` > 0 the decoder scales by eighths so that neither side of the result passes it,
// and the source may be as large as `refuseSide`.
JpegOutcome decodeJpegInto(const unsigned char* p, size_t n, cairo_surface_t** out, long long* ow, long long* oh,
                           char* message, unsigned maxSide, unsigned refuseSide) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    unsigned char* row = nullptr;
    cairo_surface_t* volatile surface = nullptr;
    // The error handlers go in before the first libjpeg call, since jpeg_create_decompress can
    // already report an error through them.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.emit_message = jpegSilent;
    err.message[0] = 0;
    // Any libjpeg error below returns here with a non-zero value. The message is copied into the
    // caller's buffer, which must hold JMSG_LENGTH_MAX bytes.
    if (setjmp(err.jump)) {
        std::strncpy(message, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        std::free(row);
        if (surface) cairo_surface_destroy(surface);
        return JpegOutcome::Corrupt;
    }
    jpeg_create_decompress(&cinfo);
    // The source manager reads straight from `p` without a copy, so the input has to stay valid
    // until the decompressor is destroyed.
    jpeg_mem_src(&cinfo, p, static_cast<unsigned long>(n));
    jpeg_read_header(&cinfo, TRUE);
    *ow = cinfo.image_width;
    *oh = cinfo.image_height;
    // The longer side decides the scale. For 3000 x 2000 and maxSide 1000, 8 * 1000 / 3000 gives
    // 2, so the decoder works at 2/8 and returns 750 x 500: within the bound, though often below
    // it.
    const unsigned longest = cinfo.image_width > cinfo.image_height ? cinfo.image_width : cinfo.image_height;
    if (maxSide > 0 && longest > maxSide) {
        // The decoder scales by eighths at the most: a picture past eight times the bound
        // cannot be brought within it.
        if (cinfo.image_width > refuseSide || cinfo.image_height > refuseSide || longest > 8ull * maxSide) {
            jpeg_destroy_decompress(&cinfo);
            return JpegOutcome::TooLarge;
        }
        // ceil(side * num / 8) stays within maxSide for num = floor(8 * maxSide / longest) >= 1.
        cinfo.scale_num = static_cast<unsigned>(8ull * maxSide / longest);
        cinfo.scale_denom = 8;
        // A progressive picture keeps every coefficient of the whole picture until its last
        // scan, whatever the scale (8 000 x 8 000 pixels: about 190 MiB): past this the decoder
        // gives up with an error rather than take it.
        cinfo.mem->max_memory_to_use = kMaxScaledJpegMemory;
    } else if (!imageSizeAllowed(cinfo.image_width, cinfo.image_height)) {
        // This branch serves both an unbounded decode and a picture that already fits maxSide: it
        // is decoded at full size and must keep to the general limit. The size is already stored,
        // so the caller can name it in the error.
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::TooLarge;
    }
    // libjpeg can turn YCCK into CMYK but neither of them into RGB, so such pictures come out as
    // CMYK and are converted by hand below. The output colour space has to be chosen after the
    // header is read and before decompression starts.
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    // The output size includes the scaling and is final once decompression has started; the
    // surface is made from it, not from the size in the header.
    int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    surface = newSurface(w, h);
    // Holds one line of four bytes per pixel, used for CMYK pictures; the others are decoded
    // straight into the surface.
    row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * 4));
    if (!surface || !row) {
        jpeg_destroy_decompress(&cinfo);
        std::free(row);
        if (surface) cairo_surface_destroy(surface);
        return JpegOutcome::NoMemory;
    }
    unsigned char* base = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // jpeg_read_scanlines advances output_scanline, so `dst` is worked out before the call and
    // still points at the line just read when the CMYK step runs.
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char* dst = base + static_cast<size_t>(cinfo.output_scanline) * stride;
        JSAMPROW rows[1] = {cmyk ? row : dst};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (cmyk) {
            // Adobe writes CMYK inverted: each stored value is 255 - ink.
            std::uint32_t* px = reinterpret_cast<std::uint32_t*>(dst);
            for (int x = 0; x < w; ++x) {
                // With inverted values, channel * k / 255 is the light left after both the colour
                // ink and the black ink. A stored c of 255 with k of 128 gives a red of 128; k of
                // 0, full black ink, gives black whatever the other three are.
                unsigned c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
                px[x] =
                    premultiplied(std::uint8_t(c * k / 255), std::uint8_t(m * k / 255), std::uint8_t(y * k / 255), 255);
            }
        }
        // JCS_EXT_BGRA sets alpha to 255: already premultiplied ARGB32 in memory order.
    }
    // Finishing can still raise an error, and the error path destroys the surface. `*out` is
    // therefore set after this call, so the caller does not receive a surface that is already
    // gone.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    cairo_surface_mark_dirty(surface);
    *out = surface;
    return JpegOutcome::Ok;
}

// Checks the start marker, runs the C-style decoder and turns its outcome into a Result. The
// defaults of 0 mean no scaling, which leaves refuseSide unused.
ImageResult decodeJpegBytes(const unsigned char* p, size_t n, unsigned maxSide = 0, unsigned refuseSide = 0) {
    if (n < 3 || p[0] != 0xFF || p[1] != 0xD8 || p[2] != 0xFF)
        return imageError(kImageErrorUnknownFormat, "The data is not a JPEG picture.");
    cairo_surface_t* s = nullptr;
    long long w = 0, h = 0;
    char message[JMSG_LENGTH_MAX] = {0};
    switch (decodeJpegInto(p, n, &s, &w, &h, message, maxSide, refuseSide)) {
        case JpegOutcome::Ok: break;
        case JpegOutcome::TooLarge: return tooLarge(w, h);
        // Lack of memory shares the code for a picture that is too large; only the text tells the
        // two apart.
        case JpegOutcome::NoMemory: return imageError(kImageErrorTooLarge, "Not enough memory for the JPEG picture.");
        case JpegOutcome::Corrupt:
            return imageError(kImageErrorCorrupt, std::string("The JPEG picture is damaged: ") + message);
    }
    auto image = CGImage::adoptSurface(s);
    if (!image) return imageError(kImageErrorCorrupt, "The JPEG picture could not be decoded.");
    return image;
}

// --- PNG scaled down while it is read --------------------------------------

// One output row at a time: every source pixel adds its premultiplied colour to the output
// pixel it falls in, and a finished output row is the average of what fell in each pixel.
struct PngBox {
    // Set by decodePngScaled before decoding. The arrays and the surface below are allocated in
    // decodePngScaledInto but released by the caller, so an error jump does not lose them.
    png_uint_32 srcW = 0, srcH = 0;
    int outW = 0, outH = 0;
    unsigned char* row = nullptr;     // one source row, RGBA
    // 64 bits wide because one pixel adds up to 255 * 255 = 65025 to a sum: 32 bits would overflow
    // after 66051 such pixels in one box.
    std::uint64_t* sums = nullptr;    // outW x (a, r*a, g*a, b*a)
    std::uint32_t* counts = nullptr;  // source pixels in each output pixel of the row so far
    std::uint32_t* columns = nullptr;  // srcW: the output column of each source column
    cairo_surface_t* surface = nullptr;
};

struct PngReader {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

// libpng's read callback. It has no status to return, so a request past the end raises a
// png_error, which jumps back into decodePngScaledInto.
void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (length > r->size - r->pos) png_error(png, "The PNG picture ends early.");
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}
void pngWarning(png_structp, png_const_charp) {}
// Must not return to libpng. The message is dropped, as decodePngScaled reports a text of its own.
void pngFatal(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Writes the averages of one finished output row and clears the sums for the next one. Rows have
// to be flushed from top to bottom, each after its last source row was added.
void flushBoxRow(PngBox& box, int outY) {
    auto* dst =
        reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(box.surface) +
                                         static_cast<size_t>(outY) * cairo_image_surface_get_stride(box.surface));
    for (int x = 0; x < box.outW; ++x) {
        // A pixel that received nothing is divided by 1 instead of 0 and comes out transparent,
        // because its sums are zero as well.
        const std::uint64_t n = box.counts[x] ? box.counts[x] : 1;
        const std::uint64_t* s = box.sums + 4 * x;
        // Both divisions round to nearest; colour is divided by a further 255 because its sums
        // hold colour times alpha. One opaque white and one fully transparent pixel give alpha
        // (255 + 1) / 2 = 128 and colour (65025 + 255) / 510 = 128: premultiplied white at half
        // alpha, with no dark fringe.
        const std::uint32_t a = std::uint32_t((s[0] + n / 2) / n);
        auto c = [&](std::uint64_t v) { return std::uint32_t((v + n * 255 / 2) / (n * 255)); };
        dst[x] = (a << 24) | (c(s[1]) << 16) | (c(s[2]) << 8) | c(s[3]);
    }
    std::memset(box.sums, 0, sizeof(std::uint64_t) * 4 * box.outW);
    std::memset(box.counts, 0, sizeof(std::uint32_t) * box.outW);
}

// Interlaced is kept apart from Corrupt because the file may be sound: it just cannot be averaged
// row by row, and it is reported as too large.
enum class PngOutcome { Ok, Corrupt, NoMemory, Interlaced };

// Plain C-style, as the JPEG decoder: libpng reports errors by longjmp. Nothing the error path
// reads is changed after the jump point (the box's fields live in the caller's frame), so no
// local needs to be volatile.
PngOutcome decodePngScaledInto(const unsigned char* p, size_t n, PngBox* box) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFatal, pngWarning);
    if (!png) return PngOutcome::NoMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PngOutcome::NoMemory;
    }
    PngReader reader{p, n, 0};
    // A libpng error in any call below comes back here. Only libpng's own structs are freed; what
    // the box holds is left to decodePngScaled.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngOutcome::Corrupt;
    }
    png_set_read_fn(png, &reader, pngRead);
    png_read_info(png, info);
    // An interlaced picture delivers its rows in several passes, and the loop below needs each
    // source row complete and in order.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngOutcome::Interlaced;
    }
    // Every layout becomes 8-bit RGBA.
    png_set_expand(png);
    // Together these cover the PNG layouts: palette, low-depth grey and transparency entries are
    // expanded, 16-bit samples cut to 8, grey spread to three channels, and an opaque alpha added
    // where there is none. png_read_update_info must follow, as it makes the row size below
    // reflect them.
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // The row buffer is sized from srcW, which was read from the header separately. This check
    // makes sure that png_read_row writes exactly that many bytes and cannot run past the buffer.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(box->srcW) * 4) png_error(png, "unexpected row layout");
    box->row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(box->srcW) * 4));
    box->sums = static_cast<std::uint64_t*>(std::calloc(static_cast<size_t>(box->outW) * 4, sizeof(std::uint64_t)));
    box->counts = static_cast<std::uint32_t*>(std::calloc(static_cast<size_t>(box->outW), sizeof(std::uint32_t)));
    box->columns = static_cast<std::uint32_t*>(std::malloc(static_cast<size_t>(box->srcW) * sizeof(std::uint32_t)));
    box->surface = newSurface(box->outW, box->outH);
    // The allocations are tested together; whichever succeeded stay in the box for the caller to
    // release.
    if (!box->row || !box->sums || !box->counts || !box->columns || !box->surface) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngOutcome::NoMemory;
    }
    // Worked out once, not for every pixel of every row.
    for (png_uint_32 x = 0; x < box->srcW; ++x)
        box->columns[x] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * box->outW / box->srcW);
    unsigned char* base = cairo_image_surface_get_data(box->surface);
    std::memset(base, 0, static_cast<size_t>(cairo_image_surface_get_stride(box->surface)) * box->outH);
    int outY = 0;
    for (png_uint_32 y = 0; y < box->srcH; ++y) {
        png_read_row(png, box->row, nullptr);
        // Maps a source row to its output row. With 10 source rows and 4 output rows, rows 0-2 go
        // to 0, 3-4 to 1, 5-7 to 2 and 8-9 to 3. As outH does not exceed srcH, the result rises by
        // at most one each time and no output row is skipped.
        const int rowY = static_cast<int>(static_cast<std::uint64_t>(y) * box->outH / box->srcH);
        if (rowY != outY) {
            flushBoxRow(*box, outY);
            outY = rowY;
        }
        for (png_uint_32 x = 0; x < box->srcW; ++x) {
            const std::uint32_t outX = box->columns[x];
            const unsigned char* px = box->row + 4 * static_cast<size_t>(x);
            const std::uint32_t a = px[3];
            std::uint64_t* s = box->sums + 4 * outX;
            // Colour is weighted by alpha before it is summed, so the hidden colour of a
            // transparent pixel does not bleed into its neighbours.
            s[0] += a;
            s[1] += px[0] * a;
            s[2] += px[1] * a;
            s[3] += px[2] * a;
            box->counts[outX] += 1;
        }
    }
    // The loop flushes a row when the next one begins, so the last row is still waiting here.
    flushBoxRow(*box, outY);
    png_destroy_read_struct(&png, &info, nullptr);
    cairo_surface_mark_dirty(box->surface);
    return PngOutcome::Ok;
}

// Expects sides above zero, the longer one above maxSide, as decodeImageFitting ensures. It owns
// the box: the buffers are freed for every outcome, and the surface is destroyed unless decoding
// succeeded.
ImageResult decodePngScaled(const unsigned char* p, size_t n, png_uint_32 w, png_uint_32 h, unsigned maxSide) {
    PngBox box;
    box.srcW = w;
    box.srcH = h;
    // The longer side becomes maxSide and the other follows: 4000 x 1000 with maxSide 256 gives
    // 256 x 64. A very thin picture such as 10000 x 3 would round to a height of 0, so each side
    // is kept at 1 or more.
    const double scale = static_cast<double>(maxSide) / (w > h ? w : h);
    box.outW = std::max(1, static_cast<int>(std::lround(w * scale)));
    box.outH = std::max(1, static_cast<int>(std::lround(h * scale)));
    const PngOutcome outcome = decodePngScaledInto(p, n, &box);
    std::free(box.row);
    std::free(box.sums);
    std::free(box.counts);
    std::free(box.columns);
    if (outcome != PngOutcome::Ok) {
        if (box.surface) cairo_surface_destroy(box.surface);
        switch (outcome) {
            case PngOutcome::Interlaced: return tooLarge(w, h);
            case PngOutcome::NoMemory: return imageError(kImageErrorTooLarge, "Not enough memory for the PNG picture.");
            default: return imageError(kImageErrorCorrupt, "The PNG picture is damaged.");
        }
    }
    auto image = CGImage::adoptSurface(box.surface);
    if (!image) return imageError(kImageErrorCorrupt, "The PNG picture could not be decoded.");
    return image;
}

// --- ICO ----------------------------------------------------------------

// A BMP entry of an icon: BITMAPINFOHEADER, palette, colour rows bottom-up,
// then the 1-bit transparency mask (AND mask) bottom-up.
ImageResult decodeIcoBitmap(const unsigned char* p, size_t n) {
    auto corrupt = [] { return imageError(kImageErrorCorrupt, "The icon's bitmap is damaged."); };
    // 40 bytes is the size of a BITMAPINFOHEADER, so the fixed offsets read below are inside the
    // data.
    if (n < 40) return corrupt();
    std::uint32_t headerSize = loadLittleEndian32(p);
    // A larger header is accepted and skipped by its own length. As it is at most n, the
    // subtractions n - pos below start from a valid position.
    if (headerSize < 40 || headerSize > n) return corrupt();
    std::int32_t w = static_cast<std::int32_t>(loadLittleEndian32(p + 4));
    std::int32_t h2 = static_cast<std::int32_t>(loadLittleEndian32(p + 8));
    std::uint16_t bpp = loadLittleEndian16(p + 14);
    std::uint32_t compression = loadLittleEndian32(p + 16);
    std::uint32_t colorsUsed = loadLittleEndian32(p + 32);
    // The stored height counts the colour rows and the mask rows together, so a 32 x 32 icon
    // states 64. An odd or negative value is refused.
    if (w <= 0 || h2 <= 0 || h2 % 2 != 0) return corrupt();
    std::int32_t h = h2 / 2;
    if (!imageSizeAllowed(w, h)) return tooLarge(w, h);
    if (compression != 0) return imageError(kImageErrorCorrupt, "Compressed icon bitmaps are not supported.");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return imageError(kImageErrorCorrupt, "The icon's bitmap has an unsupported depth.");

    size_t pos = headerSize;
    std::uint32_t palette[256] = {0};
    if (bpp <= 8) {
        // A stored count of 0 means the full palette for the depth, for example 16 entries at 4
        // bits. A larger count than that is refused, which also keeps the loop within the 256
        // slots; an index past a shorter palette reads 0, black.
        size_t count = colorsUsed ? colorsUsed : (1u << bpp);
        if (count > (1u << bpp)) return corrupt();
        if (n - pos < count * 4) return corrupt();
        for (size_t i = 0; i < count; ++i)
            palette[i] = p[pos + 4 * i] | (p[pos + 4 * i + 1] << 8) | (p[pos + 4 * i + 2] << 16);
        pos += count * 4;
    }
    // Rows are padded to whole 32-bit words. For a width of 17 at 4 bits, 68 bits round up to 3
    // words, 12 bytes; the mask row, at one bit per pixel, takes 4 bytes.
    size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    // Dividing what is left by the row size avoids a product of stride and height that might
    // overflow.
    if ((n - pos) / stride < static_cast<size_t>(h)) return corrupt();
    const unsigned char* colors = p + pos;
    pos += stride * h;
    // Some writers leave the mask out of 32-bit entries; then alpha alone counts.
    const unsigned char* mask = (n - pos) / maskStride >= static_cast<size_t>(h) ? p + pos : nullptr;
    if (!mask && bpp != 32) return corrupt();

    cairo_surface_t* s = newSurface(w, h);
    if (!s) return tooLarge(w, h);
    unsigned char* base = cairo_image_surface_get_data(s);
    int dstride = cairo_image_surface_get_stride(s);
    bool anyAlpha = false;
    // Looks through a 32-bit bitmap for any alpha above 0. If all of it is 0, the byte is taken as
    // unused: pixels count as opaque and the mask, where present, cuts out the shape. Otherwise
    // the icon would be invisible.
    for (int y = 0; y < h && bpp == 32; ++y) {
        const unsigned char* src = colors + stride * (h - 1 - y);
        for (int x = 0; x < w; ++x) anyAlpha |= src[4 * x + 3] != 0;
    }
    for (int y = 0; y < h; ++y) {
        // The file stores its bottom row first, so output row y reads file row h - 1 - y, in the
        // colours and the mask alike.
        const unsigned char* src = colors + stride * (h - 1 - y);
        const unsigned char* msk = mask ? mask + maskStride * (h - 1 - y) : nullptr;
        auto* dst = reinterpret_cast<std::uint32_t*>(base + static_cast<size_t>(y) * dstride);
        for (int x = 0; x < w; ++x) {
            std::uint8_t r, g, b, a = 255;
            if (bpp == 32) {
                b = src[4 * x];
                g = src[4 * x + 1];
                r = src[4 * x + 2];
                if (anyAlpha) a = src[4 * x + 3];
            } else if (bpp == 24) {
                b = src[3 * x];
                g = src[3 * x + 1];
                r = src[3 * x + 2];
            } else {
                // Packed pixels start at the high bits of each byte. At 4 bits, x = 5 is the low
                // half of byte 2; at 1 bit, x = 10 is bit 5 of byte 1.
                unsigned index;
                if (bpp == 8)
                    index = src[x];
                else if (bpp == 4)
                    index = (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0f;
                else
                    index = (src[x / 8] >> (7 - x % 8)) & 1;
                std::uint32_t c = palette[index];
                b = c & 0xff;
                g = (c >> 8) & 0xff;
                r = (c >> 16) & 0xff;
            }
            // A set mask bit makes the pixel transparent. The mask is ignored when the bitmap has
            // alpha of its own.
            if (!(bpp == 32 && anyAlpha) && msk && ((msk[x / 8] >> (7 - x % 8)) & 1)) a = 0;
            dst[x] = premultiplied(r, g, b, a);
        }
    }
    cairo_surface_mark_dirty(s);
    auto image = CGImage::adoptSurface(s);
    if (!image) return corrupt();
    return image;
}

// Reads the icon directory, ranks the entries that lie within the data, and returns the first one
// that decodes, so one damaged entry does not spoil the file.
ImageResult decodeIcoBytes(const unsigned char* p, size_t n) {
    if (n < 6 || loadLittleEndian16(p) != 0 || (loadLittleEndian16(p + 2) != 1 && loadLittleEndian16(p + 2) != 2))
        return imageError(kImageErrorUnknownFormat, "The data is not an icon file.");
    unsigned count = loadLittleEndian16(p + 4);
    // The directory has a 6-byte header and 16 bytes for each entry; all of it must be present
    // before the loop reads it.
    if (count == 0 || n < 6 + 16 * static_cast<size_t>(count))
        return imageError(kImageErrorCorrupt, "The icon file's directory is damaged.");
    // The largest entry, then the deepest, that decodes.
    struct Entry {
        long long area;
        unsigned bpp;
        size_t offset, size;
    };
    std::vector<Entry> entries;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* e = p + 6 + 16 * i;
        // A side is stored in one byte, where 0 stands for 256. These values serve for ranking
        // only: the decoders take the real size from the entry's own data.
        long long ew = e[0] ? e[0] : 256, eh = e[1] ? e[1] : 256;
        size_t size = loadLittleEndian32(e + 8), offset = loadLittleEndian32(e + 12);
        // An entry that is empty or reaches past the end is passed over. Testing the offset first
        // keeps n - offset from wrapping.
        if (offset > n || size > n - offset || size == 0) continue;
        entries.push_back({ew * eh, loadLittleEndian16(e + 6), offset, size});
    }
    // Area comes before depth: 48 x 48 at 8 bits is tried before 32 x 32 at 32 bits. The sort is
    // stable, so equal entries keep the order of the file.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.area != b.area ? a.area > b.area : a.bpp > b.bpp; });
    Error last = imageError(kImageErrorCorrupt, "The icon file holds no usable picture.");
    for (const Entry& e : entries) {
        const unsigned char* q = p + e.offset;
        // An entry is either a whole PNG file or a bare bitmap, told apart by the signature.
        ImageResult r = hasPngSignature(q, e.size) ? decodePngBytes(q, e.size) : decodeIcoBitmap(q, e.size);
        if (r.ok()) return r;
        // If nothing decodes, the caller gets the error of the last entry tried, or the general
        // one above when no entry was usable.
        last = r.error();
    }
    return last;
}

// cairo's write callback for encodePNG. It is called repeatedly with consecutive pieces, and
// `closure` is the Data they are appended to.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<Data*>(closure)->insert(static_cast<Data*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Returns 32 bits although it reads two bytes, so that bigEndian32 can shift the upper half
// without loss.
std::uint32_t bigEndian16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t bigEndian32(const std::uint8_t* p) { return (bigEndian16(p) << 16) | bigEndian16(p + 2); }

}  // namespace

ImageFormat sniffImageFormat(const Data& data) {
    const unsigned char* p = data.data();
    size_t n = data.size();
    if (hasPngSignature(p, n)) return ImageFormat::PNG;
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return ImageFormat::JPEG;
    // Two zero bytes and a small number are a weak signature, so an icon must also announce at
    // least one entry.
    if (n >= 6 && loadLittleEndian16(p) == 0 && (loadLittleEndian16(p + 2) == 1 || loadLittleEndian16(p + 2) == 2) &&
        loadLittleEndian16(p + 4) > 0)
        return ImageFormat::ICO;
    return ImageFormat::Unknown;
}

// PNG's IHDR, JPEG's start of frame.
std::optional<std::pair<std::uint32_t, std::uint32_t>> imagePixelSize(const Data& data) {
    const std::uint8_t* p = data.data();
    const std::size_t n = data.size();
    switch (sniffImageFormat(data)) {
        case ImageFormat::PNG:
            // The size fields end at byte 24. The values are returned unchecked, so either may be
            // 0.
            if (n < 24) return std::nullopt;
            return std::pair{bigEndian32(p + 16), bigEndian32(p + 20)};
        case ImageFormat::JPEG:
            // Segments follow the start marker; a start-of-frame segment (C0-CF, except the
            // table markers C4, C8 and CC) holds the height, then the width.
            for (std::size_t i = 2; i + 9 < n;) {
                if (p[i] != 0xFF) return std::nullopt;
                const std::uint8_t marker = p[i + 1];
                // Any number of 0xFF fill bytes may stand before a marker; stepping by one finds
                // the last of them.
                if (marker == 0xFF) {
                    ++i;
                    continue;
                }
                if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                    return std::pair{bigEndian16(p + i + 7), bigEndian16(p + i + 5)};
                // A segment's length counts its own two bytes but not the marker, hence the 2: a
                // length of 16 at i = 2 leads to 20. Even a length of 0 moves forward, so the loop
                // ends.
                i += 2 + bigEndian16(p + i + 2);
            }
            return std::nullopt;
        default: return std::nullopt;
    }
}

Result<std::shared_ptr<const CGImage>> decodeImage(const Data& data) {
    switch (sniffImageFormat(data)) {
        case ImageFormat::PNG: return decodePNG(data);
        case ImageFormat::JPEG: return decodeJPEG(data);
        case ImageFormat::ICO: return decodeICO(data);
        case ImageFormat::Unknown: break;
    }
    return imageError(kImageErrorUnknownFormat, "The data is not a PNG, JPEG or icon picture.");
}

Result<std::shared_ptr<const CGImage>> decodeImageFitting(const Data& data, std::uint32_t maxSide,
                                                          std::uint32_t refuseSide) {
    const auto size = imagePixelSize(data);
    // `over` is true only when a size was found, so the uses of `size` behind it are valid. If
    // none was found, the decoder's own header checks decide.
    const bool over = size && (size->first > maxSide || size->second > maxSide);
    if (size && (size->first > refuseSide || size->second > refuseSide)) return tooLarge(size->first, size->second);
    switch (sniffImageFormat(data)) {
        case ImageFormat::PNG:
            // A PNG within maxSide takes the ordinary path through cairo, interlaced or not; the
            // averaging decoder gets the larger ones.
            if (!over) return decodePNG(data);
            // Reached when one side is over the bound and the other is 0, as in 5000 x 0. The
            // averaging decoder divides by both sides and needs them above zero.
            if (size->first == 0 || size->second == 0)
                return imageError(kImageErrorCorrupt, "The PNG picture has an empty size.");
            return decodePngScaled(data.data(), data.size(), size->first, size->second, maxSide);
        // JPEG gets both bounds, since decodeJpegInto applies them again to the size libjpeg
        // itself reads.
        case ImageFormat::JPEG: return decodeJpegBytes(data.data(), data.size(), maxSide, refuseSide);
        default: break;
    }
    return imageError(kImageErrorUnknownFormat, "The data is not a PNG or JPEG picture.");
}

Result<std::shared_ptr<const CGImage>> decodePNG(const Data& data) { return decodePngBytes(data.data(), data.size()); }
Result<std::shared_ptr<const CGImage>> decodeJPEG(const Data& data) {
    return decodeJpegBytes(data.data(), data.size());
}
Result<std::shared_ptr<const CGImage>> decodeICO(const Data& data) { return decodeIcoBytes(data.data(), data.size()); }

Result<Data> encodePNG(const CGImage& image) {
    Data out;
    // cairo converts the premultiplied pixels to straight alpha as it writes. On failure the bytes
    // collected so far are discarded with `out`.
    cairo_status_t st = cairo_surface_write_to_png_stream(image.surface(), appendBytes, &out);
    if (st != CAIRO_STATUS_SUCCESS)
        return imageError(kImageErrorEncode, std::string("PNG encoding failed: ") + cairo_status_to_string(st));
    return out;
}

}  // namespace zr::ui
