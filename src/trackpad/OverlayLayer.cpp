/*
 * Turns an overlay file into buttons inside a view, and shows, swaps and removes that view. The
 * filling step takes pictures from finished per-button renderings, from the layer pictures cut on
 * the spot, or from each button's own image. The other methods share one state: the current view
 * and an animation chain. Toggling, sliding in and removing each finish the chain before they
 * touch the view, so two changes do not work on it at once. A view from makeView() starts
 * transparent and needs toggle() to appear.
 */
#include "trackpad/OverlayLayer.h"

#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "trackpad/RenderedButtonCache.h"
#include "ui/UIColor.h"

namespace zr {

using namespace ui;

std::optional<OverlaySource> OverlayLayer::fill(UIView& container, const std::string& profile, const std::string& name,
                                                const Pictures& pictures, const Attach& attach) {
    ZR_DCHECK_MAIN_THREAD();
    // Loops over a copy because removeFromSuperview() changes the container's own list. This runs
    // before the name is checked, so a refused name leaves the container empty.
    for (const auto& old : std::vector<UIViewPtr>(container.subviews())) old->removeFromSuperview();
    // A name that cannot be a file of the profile reads, cuts and caches nothing.
    auto source = readOverlaySource(profile, name);
    if (!source) return std::nullopt;
    const double scale = pictures.scale;
    auto load = [&](const std::filesystem::path& path) {
        return pictures.load ? pictures.load(path.string()) : loadImage(path.string(), scale);
    };
    auto rendering = [&](const std::filesystem::path& path) {
        return pictures.rendering ? pictures.rendering(path.string()) : UIImage::imageWithContentsOfFile(path.string());
    };

    const OverlayFile& overlay = source->overlay;
    const auto normalPath = overlayPicturePath(source->folder, overlay.image);
    const auto pressedPath = overlayPicturePath(source->folder, overlay.imageHighlight);
    std::optional<RenderedButtonCache> cache;
    if (normalPath) {
        cache = RenderedButtonCache::forSurface(profile, name);
        // Renderings older than their source lose their done mark, so the test below starts a new
        // cutting run. The callback lets the caller drop pictures it still holds from that folder.
        if (cache && cache->isStaleFor(source->file)) {
            cache->removeDone();
            if (pictures.renderingsStale) pictures.renderingsStale(cache->folder());
        }
        // The load never waits for the writer: until "done" the buttons are cut here.
        if (cache && !cache->isDone()) startOverlayCutting(*source, *cache, scale);
    }
    // Asked once for the whole loop: if the writer finishes meanwhile, the buttons still use the
    // layer pictures loaded below, so one fill does not mix the two sources.
    const bool rendered = cache && cache->isDone();
    UIImagePtr normal, pressed;
    if (normalPath && !rendered) {
        normal = load(*normalPath);
        if (pressedPath) pressed = load(*pressedPath);
    }

    // Every button is kept in the file; at most kMaxShownRecords are laid out.
    for (std::size_t i = 0; i < std::min(overlay.buttons.size(), kMaxShownRecords); ++i) {
        const OverlayButton& entry = overlay.buttons[i];
        const CGRect rect = CGRectMake(entry.x, entry.y, entry.width, entry.height);
        std::shared_ptr<UIButton> button;
        if (normalPath) {
            button = UIButton::buttonWithType(UIButtonType::Custom);
            button->setAccessibilityLabel(entry.id);
            button->setFrame(rect);
            if (rendered) {
                // The index in the file names the rendering, and the writer counts the same way,
                // so both must walk the buttons in the same order.
                const int n = static_cast<int>(i);
                button->setBackgroundImageForState(rendering(cache->renderingPath(n, false)), UIControlStateNormal);
                button->setBackgroundImageForState(rendering(cache->renderingPath(n, true)), UIControlStateHighlighted);
            } else {
                button->setBackgroundImageForState(RenderedButtonCache::cropPicture(normal, rect, scale),
                                                   UIControlStateNormal);
                button->setBackgroundImageForState(RenderedButtonCache::cropPicture(pressed, rect, scale),
                                                   UIControlStateHighlighted);
            }
        } else if (!entry.image.empty()) {
            button = UIButton::buttonWithType(UIButtonType::Custom);
            // The profile's picture, else the application's of that name; the highlighted one
            // only from the profile.
            UIImagePtr own, lit;
            if (auto path = overlayPicturePath(source->folder, entry.image); path && platform::fileExists(*path))
                own = load(*path);
            else if (platform::isSafeName(entry.image, platform::NameKind::RelativePath))
                own = UIImage::imageNamed(entry.image);
            if (auto path = overlayPicturePath(source->folder, entry.imageHighlight)) lit = load(*path);
            button->setBackgroundImageForState(own, UIControlStateNormal);
            button->setBackgroundImageForState(lit, UIControlStateHighlighted);
            button->setAccessibilityLabel(entry.id);
            // The picture's size replaces the width and height in the file. If no picture was
            // found, the button gets an empty frame at its position.
            const UIImagePtr& sized = pictures.sizeByHighlight && lit ? lit : own;
            const CGSize size = sized ? sized->size() : CGSizeMake(0, 0);
            button->setFrame(CGRectMake(entry.x, entry.y, size.width, size.height));
        } else {
            button = UIButton::buttonWithType(UIButtonType::RoundedRect);
            button->setFrame(rect);
        }
        button->setBackgroundColor(UIColor::clearColor());
        // Subtracting kTagBase from the tag gives back the index of the button's record.
        button->setTag(kTagBase + static_cast<long>(i));
        if (attach) attach(*button, i);
        container.addSubview(button);
    }
    return source;
}

// Returns the current view if there is one, and then host and prepare are not used. A new view is
// prepared before it joins the host.
UIView& OverlayLayer::makeView(UIView& host, const std::function<void(UIView&)>& prepare) {
    ZR_DCHECK_MAIN_THREAD();
    if (!state_->view) {
        auto overlay = UIView::create(kFrame);
        overlay->setUserInteractionEnabled(true);
        overlay->setAlpha(0);
        if (prepare) prepare(*overlay);
        host.addSubview(overlay);
        state_->view = overlay;
    }
    return *state_->view;
}

void OverlayLayer::toggle(bool animated, std::function<void()> willRemove) {
    ZR_DCHECK_MAIN_THREAD();
    // Comes before the view is read, because the end of an earlier fade-out may clear it.
    state_->chain.finish();
    auto overlay = state_->view;
    if (!overlay) return;
    // Only a fully opaque view fades out; one at 0 or 0.4 goes to 1.
    const double alpha = overlay->alpha() == 1.0 ? 0.0 : 1.0;
    std::weak_ptr<State> weak = state_;
    // Removes only the view it was given, and forgets it only while it is still the one shown.
    auto done = [weak, overlay, willRemove = std::move(willRemove)] {
        auto state = weak.lock();
        // After a fade-in alpha is 1 and nothing is removed. The weak pointer covers a layer
        // destroyed during the fade.
        if (!state || overlay->alpha() != 0) return;
        // If another view has taken its place, the old one is still removed, but willRemove is not
        // called and the new view is kept.
        const bool current = state->view == overlay;
        if (current && willRemove) willRemove();
        overlay->removeFromSuperview();
        if (current) state->view.reset();
    };
    if (!animated) {
        // Set first, because done() reads the alpha to decide whether to remove the view.
        overlay->setAlpha(alpha);
        done();
        return;
    }
    state_->chain.animate(
        kFadeDuration, [overlay, alpha] { overlay->setAlpha(alpha); }, done);
}

void OverlayLayer::slideIn(UIView& host, bool fromRight, const std::function<void(UIView&)>& prepare,
                           const std::function<void(UIView&)>& fillView) {
    ZR_DCHECK_MAIN_THREAD();
    state_->chain.finish();
    // The incoming view starts at this offset and the outgoing one leaves to its negative: from
    // the right, one enters at kSlideDistance while the other moves to -kSlideDistance.
    const double offset = fromRight ? kSlideDistance : -kSlideDistance;
    auto incoming = UIView::create(CGRectOffset(kFrame, offset, 0));
    incoming->setUserInteractionEnabled(true);
    if (prepare) prepare(*incoming);
    host.addSubview(incoming);
    if (fillView) fillView(*incoming);
    // The old view is kept for the animation and the new one becomes current at once, so a later
    // toggle() or remove() acts on the new one. On a first slide there is no old view.
    auto outgoing = state_->view;
    state_->view = incoming;
    state_->chain.animate(
        kSlideDuration,
        [incoming, outgoing, offset] {
            incoming->setFrame(kFrame);
            if (outgoing) outgoing->setFrame(CGRectOffset(kFrame, -offset, 0));
        },
        [outgoing] {
            if (outgoing) outgoing->removeFromSuperview();
        });
}

// Takes the view away without a fade and, unlike toggle(), gives the caller no notice before it
// goes.
void OverlayLayer::remove() {
    ZR_DCHECK_MAIN_THREAD();
    state_->chain.finish();
    if (state_->view) state_->view->removeFromSuperview();
    state_->view.reset();
}

}  // namespace zr
