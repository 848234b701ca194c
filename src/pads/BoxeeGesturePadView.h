// BoxeeGesturePadView: the touch surface of the media-centre remote. It is the gesture pad's
// surface (GesturePadView) without the three-finger tap, and with an artwork layer above its
// background: the cover of what the media centre plays, cross-faded in 0.5 s when it changes.
//
// The artwork is scaled to cover the view's width (tall pictures) or height (wide ones), centred
// horizontally with its top at the top; the view's clipping cuts what overhangs. Clearing the
// wallpaper only fades the artwork out: the view keeps the picture, so a host can tell the
// same cover needs no new download. However fast pictures follow one another, the last one
// given is the one shown, and no faded view stays behind.
//
// Main thread only, as GesturePadView.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pads/GesturePadView.h"

namespace zr {

class BoxeeGesturePadView : public GesturePadView {
public:
    static constexpr double kArtworkFade = 0.5;

    /// Builds the view as its layout would: background, artwork layer, shadow, layer.
    static std::shared_ptr<BoxeeGesturePadView> create(ui::CGRect frame);
    explicit BoxeeGesturePadView(ui::CGRect frame) : GesturePadView(frame) {}

    /// The view showing the current picture (hidden after a cleared wallpaper, picture kept).
    const std::shared_ptr<ui::UIImageView>& artwork() const { return artwork_; }
    void setArtwork(std::shared_ptr<ui::UIImageView> artwork) { artwork_ = std::move(artwork); }

    /// Shows `image` over the background, cross-fading; null (or a picture without pixels)
    /// fades the artwork out.
    void setWallpaper(std::shared_ptr<ui::UIImage> image);

    /// The gesture table without a three-finger tap.
    void setActions(GestureActions actions);

    /// The size the artwork of a picture of `size` takes in a view of `bounds`.
    static ui::CGSize artworkSize(ui::CGSize picture, ui::CGSize bounds);

private:
    void buildArtwork();
    void fadeOutArtwork();

    std::shared_ptr<ui::UIImageView> artwork_;
    /// Pictures on their way in, newest last; only the newest becomes `artwork_`.
    std::vector<std::shared_ptr<ui::UIImageView>> incoming_;
    std::uint64_t generation_ = 0;
};

}  // namespace zr
