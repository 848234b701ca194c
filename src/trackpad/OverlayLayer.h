// OverlayLayer: the overlay of a screen that lays overlays over its trackpad area (the trackpad
// screen, and the profile editor's preview of it). It fills a view with an overlay's buttons -
// cut out of the layer pictures at once, or read from the rendered-button cache once that is
// current (a writer thread is started to fill it); a button's own pictures; else plain rounded
// buttons - fades the overlay in and out, and slides one overlay in over another. What a
// button does is the screen's: it attaches its actions to each button made.
//
// The layer keeps the overlay view on screen; a screen holds one layer. A slide makes the
// incoming view the layer's view at once, and the outgoing one goes when the slide ends. Every
// change first runs the one still animating to its end (ui/AnimationChain.h).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "trackpad/OverlayCutting.h"
#include "ui/AnimationChain.h"
#include "ui/UIButton.h"
#include "ui/UIImage.h"
#include "ui/UIView.h"

namespace zr {

class OverlayLayer {
public:
    /// The overlay view's frame, over the trackpad area.
    static constexpr ui::CGRect kFrame{{0, 0}, {320, 367}};
    /// Button i of an overlay has tag kTagBase + i.
    static constexpr long kTagBase = 200;
    static constexpr double kFadeDuration = 0.3;
    static constexpr double kSlideDuration = 0.3;
    static constexpr double kSlideDistance = 320;

    /// How a screen gives the buttons their pictures.
    struct Pictures {
        /// Picture scale of the screen (layer cuts are doubled on a double-scale screen).
        double scale = 1;
        /// A picture file of the profile; by default `loadImage` at `scale`.
        std::function<ui::UIImagePtr(const std::string& path)> load;
        /// A rendering file of the cache; by default read as it is.
        std::function<ui::UIImagePtr(const std::string& path)> rendering;
        /// Told the cache folder whose renderings are stale and about to be written anew.
        std::function<void(const std::filesystem::path& folder)> renderingsStale;
        /// A button with pictures of its own takes the size of its highlighted picture when it
        /// has one; otherwise (and without this) of its normal picture.
        bool sizeByHighlight = false;
    };
    /// Gives button `index` of the overlay its actions.
    using Attach = std::function<void(ui::UIButton& button, std::size_t index)>;

    /// Empties `container` and fills it with the buttons of overlay `name` of `profile` (tags
    /// from kTagBase, in file order), then hands each to `attach`. Starts the cutting of the
    /// layer pictures when the cache is missing or older than the overlay file. The overlay
    /// read; none (and an empty container) when the name cannot be a file of the profile.
    static std::optional<OverlaySource> fill(ui::UIView& container, const std::string& profile, const std::string& name,
                                             const Pictures& pictures, const Attach& attach);

    /// The overlay view on screen; null when none.
    const std::shared_ptr<ui::UIView>& view() const { return state_->view; }
    /// The overlay view, made when there is none: transparent, taking touches, given
    /// `prepare` (the screen's recognisers) and put on top of `host`.
    ui::UIView& makeView(ui::UIView& host, const std::function<void(ui::UIView&)>& prepare);
    /// Shows the view when it is transparent, else hides it (over kFadeDuration when
    /// animated); a hidden view is removed and forgotten, `willRemove` first.
    void toggle(bool animated, std::function<void()> willRemove = {});
    /// Slides a new view, given `prepare` and filled by `fillView`, in over `host` from the right
    /// (`fromRight`) or the left, while the current one leaves the other way.
    void slideIn(ui::UIView& host, bool fromRight, const std::function<void(ui::UIView&)>& prepare,
                 const std::function<void(ui::UIView&)>& fillView);
    /// Removes the view at once (what still animates ends first).
    void remove();
    /// Runs what still animates to its end.
    void finish() { state_->chain.finish(); }

private:
    struct State {
        std::shared_ptr<ui::UIView> view;
        ui::AnimationChain chain;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zr
