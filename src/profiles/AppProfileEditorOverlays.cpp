// The profile editor's overlays: an overlay tab shows the overlay's buttons over the trackpad
// area, cut out of the layer pictures at once and from the rendered-button cache once a writer
// thread has filled it (the same cutting as the trackpad screen's); a tap on a button opens its
// editor, and the overlay is saved back after an edit.
#include "core/LocalChangeReporter.h"
#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "profiles/AppProfileEditorViewController.h"
#include "profiles/OverlayButtonDetailViewController.h"
#include "screens/ScreenPresentation.h"
#include "trackpad/OverlayCutting.h"
#include "trackpad/RenderedButtonCache.h"
#include "ui/UIColor.h"
#include "ui/UIImage.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

namespace {
constexpr CGRect kOverlayFrame{{0, 0}, {320, 367}};
constexpr long kOverlayTagBase = 200;
constexpr double kOverlayFade = 0.3;
constexpr double kOverlaySlide = 0.3;
constexpr double kOverlaySlideOffset = 320;
}  // namespace

void AppProfileEditorViewController::loadOverlay(const std::string& name) {
    ZR_DCHECK_MAIN_THREAD();
    if (!overlayView_) {
        auto overlay = UIView::create(kOverlayFrame);
        overlay->setUserInteractionEnabled(true);
        overlay->setAlpha(0);
        addSwipeGestureRecognizers(*overlay);
        view()->addSubview(overlay);
        overlayView_ = overlay;
    }
    loadOverlayWithView(name, *overlayView_);
}

void AppProfileEditorViewController::loadOverlayWithView(const std::string& name, UIView& container) {
    ZR_DCHECK_MAIN_THREAD();
    for (const auto& old : std::vector<UIViewPtr>(container.subviews())) old->removeFromSuperview();
    overlayConfig_ = {};
    // A name that cannot be a file of the profile reads, cuts and caches nothing.
    const auto source = readOverlaySource(currentProfile_, name);
    if (!source) return;
    overlayConfig_ = source->overlay;
    const OverlayFile& overlay = overlayConfig_;
    const auto normalPath = overlayPicturePath(source->folder, overlay.image);
    const auto pressedPath = overlayPicturePath(source->folder, overlay.imageHighlight);
    std::optional<RenderedButtonCache> cache;
    if (normalPath) {
        cache = RenderedButtonCache::forSurface(currentProfile_, name);
        if (cache && cache->isStaleFor(source->file)) cache->removeDone();
        // The load never waits for the writer: until "done" the buttons are cut here.
        if (cache && !cache->isDone()) startOverlayCutting(currentProfile_, name, scale_);
    }
    const bool rendered = cache && cache->isDone();
    UIImagePtr normal, pressed;
    if (normalPath && !rendered) {
        normal = loadImage(normalPath->string(), scale_);
        if (pressedPath) pressed = loadImage(pressedPath->string(), scale_);
    }
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    for (std::size_t i = 0; i < overlay.buttons.size(); ++i) {
        const OverlayButton& entry = overlay.buttons[i];
        const CGRect rect = CGRectMake(entry.x, entry.y, entry.width, entry.height);
        std::shared_ptr<UIButton> button;
        if (normalPath) {
            button = UIButton::buttonWithType(UIButtonType::Custom);
            button->setAccessibilityLabel(entry.id);
            button->setFrame(rect);
            if (rendered) {
                const int n = static_cast<int>(i);
                button->setBackgroundImageForState(UIImage::imageWithContentsOfFile(cache->renderingPath(n, false)),
                                                   UIControlStateNormal);
                button->setBackgroundImageForState(UIImage::imageWithContentsOfFile(cache->renderingPath(n, true)),
                                                   UIControlStateHighlighted);
            } else {
                button->setBackgroundImageForState(RenderedButtonCache::cropPicture(normal, rect, scale_),
                                                   UIControlStateNormal);
                button->setBackgroundImageForState(RenderedButtonCache::cropPicture(pressed, rect, scale_),
                                                   UIControlStateHighlighted);
            }
        } else if (!entry.image.empty()) {
            button = UIButton::buttonWithType(UIButtonType::Custom);
            UIImagePtr own, lit;
            if (auto path = overlayPicturePath(source->folder, entry.image); path && platform::fileExists(*path))
                own = loadImage(path->string(), scale_);
            else if (platform::isSafeName(entry.image, platform::NameKind::RelativePath))
                own = UIImage::imageNamed(entry.image);
            if (auto path = overlayPicturePath(source->folder, entry.imageHighlight))
                lit = loadImage(path->string(), scale_);
            button->setBackgroundImageForState(own, UIControlStateNormal);
            button->setBackgroundImageForState(lit, UIControlStateHighlighted);
            button->setAccessibilityLabel(entry.id);
            const UIImagePtr& sized = lit ? lit : own;
            const CGSize size = sized ? sized->size() : CGSizeMake(0, 0);
            button->setFrame(CGRectMake(entry.x, entry.y, size.width, size.height));
        } else {
            button = UIButton::buttonWithType(UIButtonType::RoundedRect);
            button->setFrame(rect);
        }
        button->setBackgroundColor(UIColor::clearColor());
        button->setTag(kOverlayTagBase + static_cast<long>(i));
        button->addTargetActionForControlEvents(
            me_, "overlayButtonReleased:",
            [weak](UIControl& sender, UIEvent*) {
                if (auto s = weak.lock()) s->overlayButtonReleased(static_cast<int>(sender.tag()));
            },
            UIControlEventTouchUpInside);
        container.addSubview(button);
    }
}

void AppProfileEditorViewController::toggleOverlay(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    overlayChain_.finish();
    auto overlay = overlayView_;
    if (!overlay) return;
    const double alpha = overlay->alpha() == 1.0 ? 0.0 : 1.0;
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    // Removes only the view it was given, and forgets it only while it is still the one shown.
    auto done = [weak, overlay] {
        auto s = weak.lock();
        if (!s || overlay->alpha() != 0) return;
        overlay->removeFromSuperview();
        if (s->overlayView_ == overlay) s->overlayView_.reset();
    };
    if (!animated) {
        overlay->setAlpha(alpha);
        done();
        return;
    }
    overlayChain_.animate(
        kOverlayFade, [overlay, alpha] { overlay->setAlpha(alpha); }, done);
}

void AppProfileEditorViewController::showOverlay(const std::string& name, bool animated) {
    loadOverlay(name);
    toggleOverlay(animated);
    overlayName_ = name;
}

void AppProfileEditorViewController::hideOverlay(bool animated) {
    toggleOverlay(animated);
    overlayName_.clear();
}

void AppProfileEditorViewController::slideToOverlay(const std::string& name, bool toTheRight) {
    ZR_DCHECK_MAIN_THREAD();
    overlayChain_.finish();
    const double offset = toTheRight ? kOverlaySlideOffset : -kOverlaySlideOffset;
    auto incoming = UIView::create(CGRectOffset(kOverlayFrame, offset, 0));
    incoming->setUserInteractionEnabled(true);
    addSwipeGestureRecognizers(*incoming);
    view()->addSubview(incoming);
    loadOverlayWithView(name, *incoming);
    auto outgoing = overlayView_;
    overlayView_ = incoming;
    overlayName_ = name;
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    overlayChain_.animate(
        kOverlaySlide,
        [incoming, outgoing, offset] {
            incoming->setFrame(kOverlayFrame);
            if (outgoing) outgoing->setFrame(CGRectOffset(kOverlayFrame, -offset, 0));
        },
        [outgoing] {
            if (outgoing) outgoing->removeFromSuperview();
        });
}

void AppProfileEditorViewController::overlayButtonReleased(int tag) {
    ZR_DCHECK_MAIN_THREAD();
    const long index = tag - kOverlayTagBase;
    if (index < 0 || static_cast<std::size_t>(index) >= overlayConfig_.buttons.size()) return;
    pushOverlayButtonEditor(static_cast<std::size_t>(index));
}

void AppProfileEditorViewController::pushOverlayButtonEditor(std::size_t index) {
    auto editor =
        std::dynamic_pointer_cast<OverlayButtonDetailViewController>(screenNamed("OverlayButtonDetailViewController"));
    auto nav = navigationController();
    if (!editor || !nav) return;
    editedOverlayButton_ = {index, std::make_shared<OverlayButton>(overlayConfig_.buttons[index])};
    editor->setButton(editedOverlayButton_.record);
    nav->pushViewControllerAnimated(editor, true);
}

void AppProfileEditorViewController::handleOverlayButtonUpdated() {
    if (editedOverlayButton_.record && editedOverlayButton_.index < overlayConfig_.buttons.size())
        overlayConfig_.buttons[editedOverlayButton_.index] = *editedOverlayButton_.record;
    saveCurrentOverlay();
}

void AppProfileEditorViewController::saveCurrentOverlay() {
    ZR_DCHECK_MAIN_THREAD();
    if (activeTabButton_ < 1 || static_cast<std::size_t>(activeTabButton_) > tabBarActions_.size()) return;
    const std::string& action = tabBarActions_[static_cast<std::size_t>(activeTabButton_ - 1)].action;
    if (action.rfind("[OVERLAY", 0) != 0 || !overlayView_) return;
    auto name = padNameOfAction(action);
    if (!name || *name != overlayName_) return;
    // Over the stored file (its other keys stay), only when changed; pushed at once.
    (void)ProfileFolder::current().saveOverlay(currentProfile_, *name, overlayConfig_, SyncReport::Push);
}

}  // namespace zr
