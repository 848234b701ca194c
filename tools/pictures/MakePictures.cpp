// Build-time painter of the bundle's pictures, and the contact sheet for a person to look at.
//
//   zr_make_pictures RESOURCES_DIR BUNDLE_DIR
//       draws every picture of the table into BUNDLE_DIR at scale 1 ("name.png") and scale 2
//       ("name@2x.png"); a file whose bytes are unchanged is not rewritten.
//   zr_make_pictures --list
//       prints the bundle path of every picture.
//   zr_make_pictures --contact-sheet OUT.png BUNDLE_DIR [PREFIX]
//       one PNG showing every picture of BUNDLE_DIR (or those whose path begins with PREFIX),
//       each on a checkerboard with its name.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "OverlayLayout.h"
#include "Pictures.h"
#include "platform/Files.h"
#include "ui/CGContext.h"
#include "ui/ImageCodec.h"
#include "ui/TextDrawing.h"
#include "ui/UIImage.h"

namespace fs = std::filesystem;
using namespace zr;

namespace {

std::string twinName(const std::string& path) { return path.substr(0, path.size() - 4) + "@2x.png"; }

// The picture's width and height are in points. The scale only multiplies the pixels, so one
// painter serves both files: a 44 by 44 picture gives 44 pixels at scale 1 and 88 at scale 2.
bool writePicture(const pictures::Picture& p, double scale, const fs::path& out) {
    auto context = ui::CGContext::createBitmap(ui::CGSizeMake(p.width, p.height), scale);
    if (!context) return false;
    p.paint(*context);
    auto png = ui::encodePNG(*context->makeImage());
    if (!png.ok()) return false;
    // Table paths may hold folders, as in "Images/TabIcons/", and the bundle may start out empty,
    // so the parent folder comes before the write.
    if (!platform::createDirectory(out.parent_path()).ok()) return false;
    return platform::writeFileAtomically(out, std::span<const std::uint8_t>(png->data(), png->size())).ok();
}

int makePictures(const fs::path& resources, const fs::path& bundle) {
    // Has to come before the first painter runs: presentationOverlay() reads its file once, on
    // first use, and keeps whatever it found.
    pictures::setResourcesDirectory(resources);
    // Builds the table on this thread. The workers then only read it by index.
    const auto& all = pictures::allPictures();
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    auto work = [&] {
        // The atomic counter hands each index to one worker, whichever is free next. A worker
        // stops at the first index past the end.
        for (std::size_t i = next++; i < all.size(); i = next++) {
            const auto& p = all[i];
            // A failure at scale 1 skips the "@2x" twin and counts once; the other pictures are
            // still drawn.
            if (!writePicture(p, 1.0, bundle / p.path) || !writePicture(p, 2.0, bundle / twinName(p.path))) {
                std::fprintf(stderr, "zr_make_pictures: cannot write %s\n", p.path.c_str());
                ++failures;
            }
        }
    };
    // hardware_concurrency() may return 0 when the count is unknown, hence the lower bound of 1.
    // With n = 4, three threads are started and the calling thread is the fourth worker.
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < n; ++t) threads.emplace_back(work);
    work();
    // failures is read only after every worker has been joined, so the exit status covers the
    // whole table.
    for (auto& t : threads) t.join();
    return failures ? 1 : 0;
}

int contactSheet(const fs::path& out, const fs::path& bundle, const std::string& prefix) {
    std::vector<std::string> names;
    auto items = platform::listDirectory(bundle, true);
    if (!items.ok()) {
        std::fprintf(stderr, "zr_make_pictures: %s\n", items.error().localizedDescription().c_str());
        return 1;
    }
    for (const auto& item : *items) {
        std::string p = item.path.string();
        // Only scale 1 files get a cell, so a picture and its twin don't appear twice. An empty
        // prefix matches every path.
        if (!item.isDirectory && p.ends_with(".png") && !p.ends_with("@2x.png") && p.starts_with(prefix))
            names.push_back(p);
    }
    // Sorting keeps the sheet's order independent of the order in which the directory was listed.
    std::sort(names.begin(), names.end());
    constexpr double kCellW = 160, kCellH = 124, kBoxW = 144, kBoxH = 96;
    constexpr int kColumns = 8;
    // Rounds up: 17 names give (17 + 7) / 8 = 3 rows. With no names the sheet below still gets one
    // empty row.
    int rows = static_cast<int>((names.size() + kColumns - 1) / kColumns);
    auto sheet = ui::CGContext::createBitmap(ui::CGSizeMake(kCellW * kColumns, std::max(1, rows) * kCellH), 1.0);
    if (!sheet) return 1;
    sheet->setRGBFillColor(0.93, 0.93, 0.94, 1);
    sheet->fillRect(ui::CGRectMake(0, 0, sheet->size().width, sheet->size().height));
    ui::TextStyle caption;
    caption.font = ui::UIFont::systemFontOfSize(9);
    caption.alignment = ui::UITextAlignment::Center;
    caption.lineBreakMode = ui::UILineBreakMode::MiddleTruncation;
    caption.numberOfLines = 2;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Name 9 falls in column 1, row 1, so its box starts at x = 160 + 8 and y = 124 + 4.
        double x = (i % kColumns) * kCellW + (kCellW - kBoxW) / 2, y = (i / kColumns) * kCellH + 4;
        // A checkerboard under each picture shows its transparency.
        for (int cy = 0; cy < kBoxH / 8; ++cy)
            for (int cx = 0; cx < kBoxW / 8; ++cx) {
                double g = (cx + cy) % 2 ? 0.62 : 0.70;
                sheet->setRGBFillColor(g, g, g, 1);
                sheet->fillRect(ui::CGRectMake(x + cx * 8, y + cy * 8, 8, 8));
            }
        auto image = ui::UIImage::imageWithContentsOfFile((bundle / names[i]).string(), 2.0);
        if (image) {
            ui::CGSize s = image->size();
            // Fits the picture into the box without distortion and enlarges at most four times:
            // 320 by 44 is scaled by 0.45 to 144 by 19.8, while 16 by 16 becomes 64 by 64.
            double k = std::min({kBoxW / s.width, kBoxH / s.height, 4.0});
            double w = s.width * k, h = s.height * k;
            image->drawInRect(*sheet, ui::CGRectMake(x + (kBoxW - w) / 2, y + (kBoxH - h) / 2, w, h));
        } else {
            // A file that can't be loaded shows as a red box above its name instead of ending the
            // run.
            sheet->setRGBFillColor(1, 0, 0, 1);
            sheet->fillRect(ui::CGRectMake(x, y, kBoxW, kBoxH));
        }
        // The caption ends at 4 + 96 + 2 + 22 = 124, exactly the cell's height, so a taller
        // caption needs a taller cell.
        ui::drawTextInRect(*sheet, names[i], ui::CGRectMake(x - 6, y + kBoxH + 2, kBoxW + 12, 22), caption);
    }
    auto png = ui::encodePNG(*sheet->makeImage());
    if (!png.ok() ||
        !platform::writeFileAtomically(out, std::span<const std::uint8_t>(png->data(), png->size())).ok()) {
        std::fprintf(stderr, "zr_make_pictures: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %zu pictures\n", out.c_str(), names.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--list") {
        // Needs no resources directory, because building the table runs no painter. The "@2x"
        // twins are not listed.
        for (const auto& p : pictures::allPictures()) std::printf("%s\n", p.path.c_str());
        return 0;
    }
    if ((args.size() == 3 || args.size() == 4) && args[0] == "--contact-sheet")
        return contactSheet(args[1], args[2], args.size() == 4 ? args[3] : std::string());
    if (args.size() == 2) return makePictures(args[0], args[1]);
    std::fprintf(stderr,
                 "usage: %s RESOURCES_DIR BUNDLE_DIR\n"
                 "       %s --list\n"
                 "       %s --contact-sheet OUT.png BUNDLE_DIR [PREFIX]\n",
                 argv[0], argv[0], argv[0]);
    // Status 2 marks a wrong command line, 1 a run that failed.
    return 2;
}
