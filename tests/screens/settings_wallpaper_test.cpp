// The wallpaper row of the settings screen with the image picker's stand-in: a JPEG picked
// from the library is stored as a wallpaper scaled to the screen and a square thumbnail, which
// the row then shows; clearing removes both; a pick that is no picture, a cancel, or a file that
// cannot be written changes nothing.
#include "SettingsFixture.h"
#include "common/NotificationRecorder.h"
#include "common/TableRows.h"
#include "core/SettingsManager.h"
#include "platform/Files.h"
#include "ui/ImageCodec.h"
#include "ui/UIImageView.h"
#include "ui/UIViewAnimation.h"
#include "ui/image_fixtures.h"

namespace zr::testing {
namespace {

/// A picture as the photo library hands it over: decoded from JPEG bytes.
std::shared_ptr<ui::UIImage> libraryPicture(int width, int height) {
    auto bitmap = ui::testing::quarteredBitmap(width, height, {0.8, 0.15, 0.15}, {0.15, 0.8, 0.15}, {0.15, 0.15, 0.8},
                                               {0.85, 0.85, 0.15});
    return ui::UIImage::imageWithData(ui::testing::jpegBytes(*bitmap));
}

/// A PNG file's size in pixels; {0, 0} when it is none.
std::pair<int, int> pngSize(const std::filesystem::path& path) {
    auto data = platform::readFile(path);
    if (!data.ok()) return {0, 0};
    auto image = ui::decodePNG(*data);
    return image.ok() ? std::pair{(*image)->width(), (*image)->height()} : std::pair{0, 0};
}

class SettingsWallpaperTest : public SettingsTest {
protected:
    std::filesystem::path background() const { return home.documents() / "background.png"; }
    std::filesystem::path thumbnail() const { return home.documents() / "background_thumb.png"; }
    /// Opens the picker from the row and picks `picture`; the panel shows until its fade ends.
    std::shared_ptr<ui::UIImagePickerController> pick(const std::shared_ptr<ui::UIImage>& picture) {
        EXPECT_EQ(tap("Choose Wallpaper"), "");
        auto picker = screen->imagePicker();
        EXPECT_TRUE(picker);
        if (!picker) return nullptr;
        EXPECT_EQ(rootNav->modalViewController(), picker);
        EXPECT_EQ(picker->sourceType(), ui::UIImagePickerControllerSourceType::PhotoLibrary);
        picker->simulatePickImage(picture);
        return picker;
    }
    std::shared_ptr<SettingsViewController> screen;
    NotificationRecorder notes{"BackgroundImageChanged"};
};

TEST_F(SettingsWallpaperTest, APickIsScaledToTheScreenWithASquareThumbnail) {
    struct Case {
        const char* model;
        double screenScale;
        std::pair<int, int> background, thumbnail;
    } cases[] = {
        {"iPhone", 2.0, {1380, 920}, {64, 64}},
        {"iPhone", 1.0, {690, 460}, {32, 32}},
        {"iPad", 2.0, {690, 460}, {32, 32}},  // pictures of an iPad are made at scale 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model << " at scale " << c.screenScale);
        useDevice(c.model, c.screenScale);
        screen = open();
        const int before = notes.count("BackgroundImageChanged");
        ASSERT_TRUE(pick(libraryPicture(3000, 2000)));
        EXPECT_EQ(ui::tapText(*window, "Resizing"), "") << "the panel shows over the picker";
        EXPECT_FALSE(platform::fileExists(background())) << "the work starts once the panel has faded in";
        const auto& fade = ui::UIViewAnimation::recordedAnimations().back();
        EXPECT_DOUBLE_EQ(fade.duration, 0.3);
        advance(0.3);
        EXPECT_EQ(pngSize(background()), c.background);
        EXPECT_EQ(pngSize(thumbnail()), c.thumbnail);
        auto wallpaper = app->settings()->bgImage();
        ASSERT_TRUE(wallpaper);
        EXPECT_EQ(wallpaper->pixelWidth(), c.background.first);
        EXPECT_DOUBLE_EQ(wallpaper->size().height, 460.0) << "the wallpaper fills the trackpad's height";
        EXPECT_EQ(notes.count("BackgroundImageChanged"), before + 1);
        drain();
        EXPECT_EQ(rootNav->modalViewController(), nullptr) << "the picker closed";
        EXPECT_EQ(rowTexts(*screen->tableView(), 1).back(), "Clear Wallpaper");
        auto cell = screen->tableView()->cellForRowAtIndexPath({1, screen->iPad() ? 6 : 5});
        ASSERT_TRUE(cell);
        auto thumb = std::dynamic_pointer_cast<ui::UIImageView>(cell->accessoryView());
        ASSERT_TRUE(thumb) << "the thumbnail is the row's accessory";
        EXPECT_EQ(thumb->bounds().size, ui::CGSizeMake(32, 32));
        EXPECT_EQ(thumb->layer().cornerRadius, 4);
        EXPECT_TRUE(thumb->layer().masksToBounds);

        // Clearing.
        EXPECT_EQ(tap("Clear Wallpaper"), "");
        EXPECT_FALSE(platform::fileExists(background()));
        EXPECT_FALSE(platform::fileExists(thumbnail()));
        EXPECT_FALSE(app->settings()->bgImage());
        EXPECT_EQ(notes.count("BackgroundImageChanged"), before + 2);
        advance(0.3);
        EXPECT_EQ(rowTexts(*screen->tableView(), 1).back(), "Choose Wallpaper");
        rootNav->popToRootViewControllerAnimated(false);
        drain();
    }
}

TEST_F(SettingsWallpaperTest, APickThatCannotBeStoredChangesNothing) {
    // A folder where a file is to be written makes the write fail (the tests run as root, so
    // permissions would not). A folder in place of the thumbnail makes the row read "Clear
    // Wallpaper": that case picks through a picker shown with the screen as its delegate.
    struct Case {
        const char* name;
        const char* folderInTheWay;  // under Documents, or null
        std::function<std::shared_ptr<ui::UIImage>()> picture;
    } cases[] = {
        {"no picture in the pick", nullptr, [] { return nullptr; }},
        {"bytes that are no picture", nullptr,
         [] {
             return ui::UIImage::imageWithData(platform::Data{'n', 'o', 'p', 'e'});
         }},
        {"the wallpaper cannot be written", "background.png/x", [] { return libraryPicture(300, 200); }},
        {"the thumbnail cannot be written", "background_thumb.png/x", [] { return libraryPicture(300, 200); }},
    };
    useDevice("iPhone", 2.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folderInTheWay) std::filesystem::create_directories(home.documents() / c.folderInTheWay);
        screen = open();
        if (platform::fileExists(thumbnail())) {
            auto picker = ui::UIViewController::create<ui::UIImagePickerController>();
            picker->setDelegate(screen);
            screen->presentModalViewControllerAnimated(picker, false);
            picker->simulatePickImage(c.picture());
        } else {
            ASSERT_TRUE(pick(c.picture()));
        }
        advance(1.0);
        EXPECT_EQ(notes.count("BackgroundImageChanged"), 0);
        EXPECT_FALSE(app->settings()->bgImage());
        EXPECT_FALSE(platform::fileExists(background()) && !platform::isDirectory(background()))
            << "no wallpaper file is left behind";
        EXPECT_EQ(rootNav->modalViewController(), nullptr) << "the picker closed all the same";
        std::filesystem::remove_all(background());
        std::filesystem::remove_all(thumbnail());
        rootNav->popToRootViewControllerAnimated(false);
        drain();
    }
}

TEST_F(SettingsWallpaperTest, CancelLeavesEverythingAsItWas) {
    screen = open();
    EXPECT_EQ(tap("Choose Wallpaper"), "");
    ASSERT_TRUE(screen->imagePicker());
    screen->imagePicker()->simulateCancel();
    drain();
    EXPECT_EQ(rootNav->modalViewController(), nullptr);
    EXPECT_FALSE(platform::fileExists(background()));
    EXPECT_EQ(notes.count("BackgroundImageChanged"), 0);
    EXPECT_EQ(rowTexts(*screen->tableView(), 1).back(), "Choose Wallpaper");
}

}  // namespace
}  // namespace zr::testing
