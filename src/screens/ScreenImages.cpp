#include "screens/ScreenImages.h"

#include <cmath>

#include "ui/CGContext.h"

namespace zr {

namespace {

constexpr ui::CGFloat kSide = 29;

// A round button with a power sign: blue, darker while pressed.
std::shared_ptr<ui::UIImage> drawPowerButton(bool pressed) {
    auto context = ui::CGContext::createBitmap({kSide, kSide}, 2.0);
    if (!context) return nullptr;
    const ui::CGFloat shade = pressed ? 0.6 : 1.0;
    context->setRGBFillColor(0.12 * shade, 0.44 * shade, 0.86 * shade, 1);
    context->fillRoundedRect(ui::CGRectMake(1, 1, kSide - 2, kSide - 2), (kSide - 2) / 2);
    context->setRGBFillColor(1, 1, 1, 1);
    // The sign: a broken ring of small squares and a bar through its gap.
    const ui::CGFloat c = kSide / 2, r = 8;
    for (int deg = 40; deg <= 320; deg += 10) {
        const double a = (deg - 90) * M_PI / 180;
        context->fillRect(ui::CGRectMake(c + r * std::cos(a) - 1.2, c + r * std::sin(a) - 1.2, 2.4, 2.4));
    }
    context->fillRect(ui::CGRectMake(c - 1.2, c - r - 2, 2.4, r + 1));
    return context->makeUIImage();
}

}  // namespace

std::shared_ptr<ui::UIImage> wakeOnLanButtonImage(bool pressed) {
    static std::shared_ptr<ui::UIImage> cached[2];
    auto& image = cached[pressed ? 1 : 0];
    if (!image) image = ui::UIImage::imageNamed(pressed ? "profile-launch-press.png" : "profile-launch.png");
    if (!image) image = drawPowerButton(pressed);
    return image;
}

}  // namespace zr
