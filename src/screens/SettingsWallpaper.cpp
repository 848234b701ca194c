// The wallpaper row of the settings screen: choosing a picture from the library (shown over a
// "Resizing" panel while it is scaled), storing it as Documents/background.png with a square
// thumbnail Documents/background_thumb.png, and clearing both.

#include <cmath>
#include <filesystem>

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "screens/SettingsViewController.h"
#include "ui/CGContext.h"
#include "ui/UIActivityIndicatorView.h"
#include "ui/UIFont.h"
#include "ui/UIImage.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"
#include "ui/UIViewAnimation.h"

namespace zr {

namespace {

// Both names resolve against documentsFolder(). selectWallpaperRow takes the thumbnail's presence
// to mean that a wallpaper is set, so the two files have to be written and removed as a pair.
constexpr const char* kBackgroundFile = "background.png";
constexpr const char* kThumbnailFile = "background_thumb.png";
/// The wallpaper's height in points, and the thumbnail's side.
constexpr double kWallpaperHeight = 460;
constexpr double kThumbnailSide = 32;
constexpr double kThumbnailCornerRadius = 4;
// Seconds between clearing and the table's reload, which leaves the row's animated deselection
// time to play before its cell is rebuilt.
constexpr double kReloadAfterClearing = 0.3;

// In the coordinates of the picker's view: 60 + 200 + 60 = 320, so the panel is centred across a
// view 320 points wide. The label frame below is relative to the panel.
constexpr ui::CGRect kResizingPanelFrame{{60, 200}, {200, 120}};
constexpr ui::CGRect kResizingLabelFrame{{0, 15}, {200, 30}};
constexpr double kResizingFontSize = 24;
constexpr double kSpinnerBelowCentre = 20;
constexpr double kPanelFade = 0.3;

// The settings store decides the folder; without a store the app's own documents folder serves.
// Reading, writing and clearing all come through here, so they act on the same pair of files.
std::filesystem::path documentsFolder() {
    auto store = AppServices::sharedSettings();
    return store ? std::filesystem::path(store->documentsDirectory()) : platform::AppHome::current().documents();
}

/// `image` drawn into a bitmap of exactly `width` x `height` pixels (the aspect ratio not kept).
std::shared_ptr<ui::UIImage> redrawn(const ui::UIImage& image, long width, long height) {
    // Rounding can bring a side down to zero. A picture 1 wide and 2000 high at scale 1 gives 460
    // * 1 / 2000 = 0.23, which rounds to 0; the null result makes resizeImage give up before it
    // touches a file.
    if (width <= 0 || height <= 0) return nullptr;
    auto context = ui::CGContext::createBitmapPixels(static_cast<int>(width), static_cast<int>(height));
    if (!context) return nullptr;
    image.drawInRect(*context, ui::CGRectMake(0, 0, static_cast<double>(width), static_cast<double>(height)));
    return ui::CGContext::finishUIImage(std::move(context));
}

}  // namespace

// --- the row ---

std::shared_ptr<ui::UIView> SettingsViewController::wallpaperThumbnail() const {
    // Read from disk on every call, so the row shows what is stored now. A missing file or data
    // that does not decode gives null, meaning no thumbnail.
    auto data = platform::readFile(documentsFolder() / kThumbnailFile);
    if (!data.ok()) return nullptr;
    // The file holds 32 * scale_ pixels a side, so reading it with the same scale brings it back
    // to 32 points: 64 pixels at scale 2.
    auto image = ui::UIImage::imageWithData(*data, scale_);
    if (!image) return nullptr;
    auto view = ui::UIView::create<ui::UIImageView>(image);
    view->setFrame(ui::CGRectMake(0, 0, image->size().width, image->size().height));
    view->layer().cornerRadius = kThumbnailCornerRadius;
    view->layer().masksToBounds = true;
    return view;
}

// One row does two jobs, told apart by the thumbnail file: if it exists the tap clears the
// wallpaper, otherwise the tap opens the photo library.
void SettingsViewController::selectWallpaperRow(ui::NSIndexPath ip) {
    if (platform::fileExists(documentsFolder() / kThumbnailFile)) {
        clearWallpaper(ip);
        return;
    }
    // Held in picker_ until a picture is picked or the picker is cancelled; each of those paths
    // dismisses it and resets the field.
    picker_ = ui::UIViewController::create<ui::UIImagePickerController>();
    picker_->setSourceType(ui::UIImagePickerControllerSourceType::PhotoLibrary);
    picker_->setDelegate(self());
    presentModalViewControllerAnimated(picker_, true);
}

void SettingsViewController::clearWallpaper(ui::NSIndexPath ip) {
    const auto documents = documentsFolder();
    // Results are ignored on purpose: either file may be absent already, and a failure on the
    // first must not keep the second from being removed.
    for (const char* file : {kBackgroundFile, kThumbnailFile}) (void)platform::removeItem(documents / file);
    // The store drops its picture before the notification below goes out, so an observer that asks
    // the store finds no wallpaper.
    if (auto store = AppServices::sharedSettings()) store->setBgImage(nullptr);
    tableView()->deselectRowAtIndexPathAnimated(ip, true);
    std::weak_ptr<SettingsViewController> weak = self();
    // The weak pointer keeps the pending call from holding a screen that has been popped in the
    // meantime, and the view may also have been unloaded during the delay, hence the second test.
    platform::RunLoop::main().performAfterDelay(me_, "reloadData", {}, kReloadAfterClearing, [weak] {
        if (auto s = weak.lock(); s && s->isViewLoaded()) s->reloadStaticTable();
    });
    platform::NotificationCenter::defaultCenter().postNotificationName(kBackgroundImageChangedNotification);
}

// --- the picker ---

void SettingsViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    ui::UIImagePickerController& picker, const std::map<std::string, std::shared_ptr<ui::UIImage>>& info) {
    ZR_DCHECK_MAIN_THREAD();
    const auto it = info.find(ui::UIImagePickerControllerOriginalImage);
    std::shared_ptr<ui::UIImage> image = it != info.end() ? it->second : nullptr;
    // A pick that is no picture, or an empty one, has nothing to scale: the wallpaper stays.
    if (!image || image->size().width <= 0 || image->size().height <= 0) {
        dismissModalViewControllerAnimated(true);
        picker_.reset();
        return;
    }
    // Scaling and PNG encoding run on the main thread and block drawing, so the panel has to be on
    // screen first. That is why the work waits in the completion of the fade instead of following
    // here directly.
    showResizingPanel(picker);
    std::weak_ptr<SettingsViewController> weak = self();
    // subviews().back() is the panel only because showResizingPanel has just added it last; adding
    // another view to the picker in between would fade in the wrong one. The completion holds the
    // image itself, so it outlives the info map.
    ui::UIViewAnimation::animateWithDurationAnimationsCompletion(
        kPanelFade, [panel = picker.view()->subviews().back()] { panel->setAlpha(1); },
        [weak, image](bool) {
            auto s = weak.lock();
            if (!s) return;
            // The result is not needed here: after a failure the picker closes just the same, and
            // the wallpaper in use stays.
            s->resizeImage(image);
            s->dismissModalViewControllerAnimated(true);
            s->picker_.reset();
        });
}

void SettingsViewController::imagePickerControllerDidCancel(ui::UIImagePickerController&) {
    ZR_DCHECK_MAIN_THREAD();
    dismissModalViewControllerAnimated(true);
    picker_.reset();
}

void SettingsViewController::showResizingPanel(ui::UIImagePickerController& picker) {
    auto panel = ui::UIView::create<ui::UIView>(kResizingPanelFrame);
    panel->setBackgroundColor(ui::UIColor::colorWithWhiteAlpha(0.1, 0.9));
    panel->layer().cornerRadius = 5;
    panel->layer().borderWidth = 1;
    panel->layer().borderColor = ui::UIColor::blackColor();
    panel->layer().masksToBounds = true;
    // Starts invisible; the caller's animation brings it to full opacity.
    panel->setAlpha(0);
    auto label = ui::UIView::create<ui::UILabel>(kResizingLabelFrame);
    label->setText("Resizing");
    label->setTextAlignment(ui::UITextAlignment::Center);
    label->setFont(ui::UIFont::boldSystemFontOfSize(kResizingFontSize));
    label->setTextColor(ui::UIColor::whiteColor());
    label->setBackgroundColor(ui::UIColor::clearColor());
    panel->addSubview(label);
    auto spinner = ui::UIView::create<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::WhiteLarge);
    const ui::CGSize size = spinner->frame().size;
    // Centred in the panel, then moved down to clear the label, which ends at y = 45. A spinner 37
    // points square lands at x = (200 - 37) / 2 = 81.5 and y = (120 - 37) / 2 + 20 = 61.5.
    spinner->setFrame(ui::CGRectMake((kResizingPanelFrame.size.width - size.width) / 2,
                                     (kResizingPanelFrame.size.height - size.height) / 2 + kSpinnerBelowCentre,
                                     size.width, size.height));
    spinner->startAnimating();
    panel->addSubview(spinner);
    picker.view()->addSubview(panel);
}

// --- the files ---

bool SettingsViewController::resizeImage(const std::shared_ptr<ui::UIImage>& image) {
    // Works in three stages whose order matters: both bitmaps and their PNG data are made in
    // memory, then the files are written, and last the store and the observers are told. A failure
    // in the first stage leaves the disk untouched.
    ZR_DCHECK_MAIN_THREAD();
    if (!image) return false;
    const double iw = image->size().width, ih = image->size().height;
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes; the height is a divisor below.
    if (!(iw > 0) || !(ih > 0)) return false;
    // The height is fixed and the width follows the picture's proportions. At scale 2 a 1500 x
    // 1000 picture becomes 920 pixels high and 920 * 1500 / 1000 = 1380 wide, while its thumbnail
    // is squeezed into 64 x 64.
    const double height = kWallpaperHeight * scale_;
    const double width = height * iw / ih;
    auto background = redrawn(*image, std::lround(width), std::lround(height));
    const long side = std::lround(kThumbnailSide * scale_);
    auto thumbnail = redrawn(*image, side, side);
    if (!background || !thumbnail) return false;
    const platform::Data backgroundPng = ui::UIImagePNGRepresentation(*background);
    const platform::Data thumbnailPng = ui::UIImagePNGRepresentation(*thumbnail);
    if (backgroundPng.empty() || thumbnailPng.empty()) return false;

    // The wallpaper is in use only once both files are written: a failed write leaves what was
    // there, and the trackpad never shows a picture that the next launch would not find.
    const auto documents = documentsFolder();
    const auto backgroundPath = documents / kBackgroundFile, thumbnailPath = documents / kThumbnailFile;
    // Kept in memory so that the old wallpaper can be put back if the thumbnail cannot be written
    // after the background already was.
    auto previous = platform::readFile(backgroundPath);
    if (!platform::writeFileAtomically(backgroundPath, backgroundPng).ok()) return false;
    if (!platform::writeFileAtomically(thumbnailPath, thumbnailPng).ok()) {
        // With no earlier background to restore, the new one is removed, so a picture without a
        // thumbnail is not left behind.
        if (previous.ok())
            (void)platform::writeFileAtomically(backgroundPath, *previous);
        else
            (void)platform::removeItem(backgroundPath);
        return false;
    }
    // The bitmap is wrapped with scale_ so that its size counts in points again: 920 pixels at
    // scale 2 are 460 points high.
    if (auto store = AppServices::sharedSettings())
        store->setBgImage(ui::UIImage::imageWithCGImageScale(background->cgImage(), scale_));
    // Sent last, when files and store already agree on the new picture.
    platform::NotificationCenter::defaultCenter().postNotificationName(kBackgroundImageChangedNotification);
    return true;
}

}  // namespace zr
