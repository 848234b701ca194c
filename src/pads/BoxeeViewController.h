// The media-centre remote: a gesture pad whose gesture table follows what the media centre on
// the computer is doing. Three modes, navigation (0, "nav"), video (1) and audio (2), each with
// its own gestures, momentum and row of pad buttons from the profile's "boxeepad.plist". The
// media-centre client (MediaCentreClient) polls the media centre while the screen shows and
// switches the mode; it also drives the volume slider, the three-line now-playing title and
// the cover artwork behind the pad. The settings button opens BoxeeSettingsViewController on
// the same in-memory file, which this screen writes back when it shows again and finds changed.
//
// Made by its registered name "BoxeeViewController" from the layout of the same name
// (BoxeeLayout.cpp). Parts: BoxeeViewController.cpp (life cycle, header, title view, leaving,
// notifications), BoxeeViewControllerModes.cpp (saving and applying a mode: surface, pad row,
// flip), BoxeeViewControllerClient.cpp (what the client reports: title lines, volume, artwork,
// alerts). Main thread only (checked at the entry points).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "pads/BoxeeGesturePadView.h"
#include "pads/BoxeePadDocument.h"
#include "pads/MediaCentreClient.h"
#include "ui/UIAlertView.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"
#include "ui/UISlider.h"
#include "ui/UIViewController.h"

namespace zr {

class BoxeeViewController : public ui::UIViewController,
                            public MediaCentreClientDelegate,
                            public ui::UIAlertViewDelegate {
public:
    static constexpr const char* kLayoutName = "BoxeeViewController";
    static constexpr ui::CGRect kRowFrame{{10, 304}, {300, 66}};
    static constexpr double kSlide = 320;
    static constexpr double kFlipDuration = 0.5;
    static constexpr double kTitleFade = 0.5;
    static constexpr double kFooterHold = 0.7;
    static constexpr ui::CGRect kTitleViewFrame{{0, 0}, {180, 39}};

    /// What the layout makes.
    struct Outlets {
        std::shared_ptr<BoxeeGesturePadView> gestureView;
        std::shared_ptr<ui::UIView> footerView;
        std::shared_ptr<ui::UISlider> volumeSlider;
        std::shared_ptr<ui::UIImageView> imageView;
    };

    explicit BoxeeViewController(std::string nibName = kLayoutName);
    ~BoxeeViewController() override;
    void setOutlets(Outlets outlets);

    // --- properties ---
    const std::shared_ptr<BoxeeGesturePadView>& gestureView() const { return gestureView_; }
    const std::shared_ptr<ui::UIView>& footerView() const { return footerView_; }
    const std::shared_ptr<ui::UISlider>& volumeSlider() const { return volumeSlider_; }
    const std::shared_ptr<ui::UIImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<MediaCentreClient>& client() const { return client_; }
    /// The in-memory pad file, shared with the settings screen.
    const std::shared_ptr<BoxeePadDocument>& document() const { return document_; }
    int gestureMode() const { return gestureMode_; }
    bool wasModified() const { return wasModified_; }
    const std::shared_ptr<ui::UIView>& controlView() const { return controlView_; }
    /// The three title lines as shown ("" for a line without a label).
    std::array<std::string, 3> titleLines() const;

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    /// A quit keeps what its way back would keep.
    void applicationWillQuit() override;
    bool canBecomeFirstResponder() const override { return true; }
    void motionBeganWithEvent(ui::UIEventSubtype motion, ui::UIEvent* event) override;

    // --- operations ---
    void dismiss();
    void raiseSettings();
    void updateTitle();
    /// Saves the file when the settings changed it, and takes its port.
    void updateSettings();
    /// Applies mode `mode` (0 nav, 1 video, 2 audio) to the surface and the pad row.
    void updateGestures(int mode);
    /// The flip direction of a change from `previous` to `mode`.
    static int flipDirection(int previous, int mode);
    void handleLongPress(ui::UIGestureRecognizer& recognizer);
    void updateVolume();

    // --- MediaCentreClientDelegate ---
    double mediaCentreSliderValue() override;
    void mediaCentreVolumeRead(float volume) override;
    bool mediaCentreArtworkHoldsImage() override;
    void mediaCentreHideLabels() override;
    void mediaCentreNowPlayingChanged() override;
    void mediaCentreSetWallpaper(std::shared_ptr<ui::UIImage> image) override;
    void mediaCentreApplyMode(int mode) override;
    void mediaCentreRaiseKeyboard() override;
    void mediaCentreAuthenticationRequired() override;
    void mediaCentreShowAlert(const std::string& title, const std::string& message) override;
    std::string mediaCentreScreenTitle() override;

private:
    std::shared_ptr<BoxeeViewController> self() {
        return std::static_pointer_cast<BoxeeViewController>(shared_from_this());
    }
    void observe();
    std::shared_ptr<ui::UIView> makeControlView(int mode, double x);
    std::shared_ptr<ui::UILabel> makeTitleLabel(int line, const std::string& text, double alpha) const;

    std::shared_ptr<BoxeeGesturePadView> gestureView_;
    std::shared_ptr<ui::UIView> footerView_;
    std::shared_ptr<ui::UISlider> volumeSlider_;
    std::shared_ptr<ui::UIImageView> imageView_;
    std::shared_ptr<BoxeePadDocument> document_;
    std::shared_ptr<MediaCentreClient> client_;
    std::shared_ptr<ui::UIView> titleView_;
    std::shared_ptr<ui::UIView> controlView_;
    /// The buttons of the row shown (compared to tell whether a mode change keeps the row).
    std::vector<ButtonRecord> rowButtons_;
    int gestureMode_ = -1;
    bool wasModified_ = false;
    std::shared_ptr<int> observerToken_ = std::make_shared<int>(0);
};

/// The layout "BoxeeViewController" (BoxeeLayout.cpp) for `owner`, a BoxeeViewController.
std::shared_ptr<ui::UIView> buildBoxeeLayout(ui::UIViewController& owner);

}  // namespace zr
