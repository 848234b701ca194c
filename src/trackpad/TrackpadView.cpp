/*
 * Builds the layers of the pointer surface and answers what the gesture engine asks about its top
 * strip: which zone a point lies in, how a pressed zone looks, where a finger's halo goes. create
 * constructs the view and then builds its subviews, trackpadInit gives fields and pictures their
 * start state, and setShowButtons lays out the strip. The orientation flag selects split, width
 * and pictures alike, so it must be set before setShowButtons. Pictures come from one process-wide
 * loader and are fetched at the moment of the call, so a loader installed later does not fill
 * views already built.
 */
#include "trackpad/TrackpadView.h"

#include "platform/Check.h"
#include "screens/AppServices.h"
#include "ui/UIApplication.h"
#include "ui/UIImage.h"

namespace zr {

using ui::CGPoint;
using ui::CGRect;
using ui::CGRectMake;

namespace {

// The button strip: the top of the surface, split into the left and right click zones.
constexpr double kStripHeight = 52;
// The right zone gets what the split leaves: 310 - 156 = 154 points in portrait, 470 - 236 = 234
// in landscape.
constexpr double kSplitPortrait = 156;
constexpr double kSplitLandscape = 236;
constexpr double kSurfaceWidthPortrait = 310;
constexpr double kSurfaceWidthLandscape = 470;
// A finger's halo sits this much higher than the finger, so the finger does not hide it.
constexpr double kHaloRise = 20;
constexpr double kWallpaperCornerRadius = 5;
constexpr int kShadowLeftCap = 13;
constexpr int kShadowTopCap = 12;

// A function-local static is constructed on first use, so the loader can be set or read whatever
// the order of static initialisation.
TrackpadView::PictureLoader& pictureLoader() {
    static TrackpadView::PictureLoader loader;
    return loader;
}

// Calling an empty std::function throws, so the test turns a loader not yet installed into a null
// picture.
ui::UIImagePtr picture(const std::string& name) {
    const auto& loader = pictureLoader();
    return loader ? loader(name) : nullptr;
}

struct ZonePictures {
    const char* normal;
    const char* pressed;
};
// [landscape][left]
constexpr ZonePictures kZonePictures[2][2] = {
    {{"trackpad-rightclick.png", "trackpad-rightclick-click.png"},
     {"trackpad-leftclick.png", "trackpad-leftclick-click.png"}},
    {{"trackpad-landscape-rightclick.png", "trackpad-landscape-rightclick-click.png"},
     {"trackpad-landscape-leftclick.png", "trackpad-landscape-leftclick-click.png"}},
};

}  // namespace

void TrackpadView::setPictureLoader(PictureLoader loader) {
    ZR_DCHECK_MAIN_THREAD();
    pictureLoader() = std::move(loader);
}

TrackpadView::TrackpadView(CGRect frame) : GestureEngine(frame, GestureConstants::trackpad()) {}

// build runs after make_shared has returned, on a complete object that a shared_ptr already owns.
std::shared_ptr<TrackpadView> TrackpadView::create(CGRect frame) {
    ZR_DCHECK_MAIN_THREAD();
    auto view = std::make_shared<TrackpadView>(frame);
    view->build();
    return view;
}

void TrackpadView::build() {
    const auto& device = ui::UIDevice::currentDevice();
    const double screenScale = ui::UIScreen::mainScreen().scale();
    // rfind from position 0 matches a prefix only, so a model starting with "iPad" gets 1.0, as
    // does a scale of zero or less; another device at scale 2 gets 2.
    const double rasterScale = device.model().rfind("iPad", 0) == 0 || screenScale <= 0 ? 1.0 : screenScale;
    const bool multitasking = device.isMultitaskingSupported();
    const CGRect b = bounds();

    wallpaperView_ = std::make_shared<ui::UIImageView>(picture("trackpad-bg.png"));
    wallpaperView_->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
    wallpaperView_->setAutoresizingMask(ui::UIViewAutoresizingFlexibleWidth | ui::UIViewAutoresizingFlexibleHeight);
    wallpaperView_->setContentMode(ui::UIViewContentMode::Top);
    wallpaperView_->layer().cornerRadius = multitasking ? kWallpaperCornerRadius : 0;
    wallpaperView_->layer().borderWidth = 1;
    wallpaperView_->layer().borderColor = ui::UIColor::colorWithWhiteAlpha(0.7, 0.2);
    wallpaperView_->setOpaque(true);
    wallpaperView_->setClipsToBounds(true);
    insertSubviewAtIndex(wallpaperView_, 0);

    auto services = AppServices::shared();
    if (services && services->showShadows()) {
        auto shadowPicture = picture("trackpad-shadow.png");
        auto shadow = std::make_shared<ui::UIImageView>(
            shadowPicture ? shadowPicture->stretchableImageWithLeftCapWidthTopCapHeight(kShadowLeftCap, kShadowTopCap)
                          : nullptr);
        // The shadow reaches past the surface by 3 points left and right, 2 above and 4 below: a
        // 310 by 400 surface gets a 316 by 406 shadow at (-3, -2).
        shadow->setFrame(CGRectMake(-3, -2, b.size.width + 6, b.size.height + 6));
        shadow->setAutoresizingMask(ui::UIViewAutoresizingFlexibleWidth | ui::UIViewAutoresizingFlexibleHeight);
        insertSubviewBelowSubview(shadow, wallpaperView_);
    }

    // The click zones' pictures, shown while the button strip is.
    lButtonView_ = std::make_shared<ui::UIImageView>(CGRectMake(0, 0, kSplitPortrait, kStripHeight));
    rButtonView_ = std::make_shared<ui::UIImageView>(
        CGRectMake(kSplitPortrait, 0, kSurfaceWidthPortrait - kSplitPortrait, kStripHeight));
    // Pictures only: named for what a tap on them does, so scripts and tests find them.
    lButtonView_->setAccessibilityLabel("Left Click");
    rButtonView_->setAccessibilityLabel("Right Click");
    for (const auto& zone : {lButtonView_, rButtonView_}) {
        zone->setHidden(true);
        // Touches pass through the pictures to the surface, where the zones are told apart by
        // coordinates.
        zone->setUserInteractionEnabled(false);
        addSubview(zone);
    }

    if (multitasking) {
        layer().shouldRasterize = true;
        layer().rasterizationScale = rasterScale;
    }
    setOpaque(false);
}

// build must have run, since the zone views are used without a null test.
void TrackpadView::trackpadInit() {
    ZR_DCHECK_MAIN_THREAD();
    resetToStartState();
    showButtons_ = false;  // the field only; the screen sets it through setShowButtons
    isLandscape_ = false;
    clearAllTouches();
    lButtonView_->setImage(picture("trackpad-leftclick.png"));
    rButtonView_->setImage(picture("trackpad-rightclick.png"));
}

// Reads the button state from the engine, so a button held during a redraw is still drawn pressed.
void TrackpadView::setZonePictures() {
    const auto& left = kZonePictures[isLandscape_][1];
    const auto& right = kZonePictures[isLandscape_][0];
    lButtonView_->setImage(picture(lButtonDown() ? left.pressed : left.normal));
    rButtonView_->setImage(picture(rButtonDown() ? right.pressed : right.normal));
}

void TrackpadView::setShowButtons(bool show) {
    ZR_DCHECK_MAIN_THREAD();
    showButtons_ = show;
    // Hiding leaves frames and pictures as they were; the next show computes them again for the
    // orientation of that time.
    if (!show) {
        lButtonView_->setHidden(true);
        rButtonView_->setHidden(true);
        return;
    }
    const double split = isLandscape_ ? kSplitLandscape : kSplitPortrait;
    const double width = isLandscape_ ? kSurfaceWidthLandscape : kSurfaceWidthPortrait;
    setZonePictures();
    lButtonView_->setFrame(CGRectMake(0, 0, split, kStripHeight));
    rButtonView_->setFrame(CGRectMake(split, 0, width - split, kStripHeight));
    lButtonView_->setHidden(false);
    rButtonView_->setHidden(false);
}

void TrackpadView::setShowScrollButton(bool show) {
    ZR_DCHECK_MAIN_THREAD();
    showScrollButton_ = show;
    if (scrollButtonView_) scrollButtonView_->setHidden(!show);
}

// The comparisons are strict: in portrait a point at x = 156 is in neither zone, and y = 52 is
// already below the strip. Whether the strip is showing plays no part here; clickZonesActive
// answers that.
bool TrackpadView::isInLButtonZone(CGPoint p) const {
    return p.x < (isLandscape_ ? kSplitLandscape : kSplitPortrait) && p.y < kStripHeight;
}

bool TrackpadView::isInRButtonZone(CGPoint p) const {
    return p.x > (isLandscape_ ? kSplitLandscape : kSplitPortrait) && p.y < kStripHeight;
}

void TrackpadView::showButtonState(bool left, bool down) {
    const auto& names = kZonePictures[isLandscape_][left ? 1 : 0];
    (left ? lButtonView_ : rButtonView_)->setImage(picture(down ? names.pressed : names.normal));
}

// As a child of the wallpaper, the halo is clipped at the wallpaper's edges and stays beneath the
// zone pictures, which are siblings in front of it. The wallpaper fills the surface from (0, 0),
// so the point needs no conversion.
ui::UIViewPtr TrackpadView::makeHalo(CGPoint p) {
    auto halo = std::make_shared<ui::UIImageView>(picture("Images/halo.png"));
    halo->setBackgroundColor(ui::UIColor::clearColor());
    halo->setUserInteractionEnabled(false);
    halo->setCenter(haloCenterForTouchAt(p));
    wallpaperView_->addSubview(halo);
    return halo;
}

// A touch at (100, 80) puts the centre at (100, 60).
CGPoint TrackpadView::haloCenterForTouchAt(CGPoint p) const { return {p.x, p.y - kHaloRise}; }

// The bar is held weakly because the screen owns and replaces it; once it is gone, lock gives null
// and there is nothing to stop.
void TrackpadView::stopNeighbourMomentum() {
    if (scrollButtonView_) scrollButtonView_->setInMomentumScrolling(false);
    if (auto bar = tabBarView_.lock()) bar->setInMomentumScrolling(false);
}

void TrackpadView::clearNeighbourTouches() {
    if (scrollButtonView_) scrollButtonView_->clearTouches();
}

}  // namespace zr
