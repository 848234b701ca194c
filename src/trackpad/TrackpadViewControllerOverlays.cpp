// The trackpad screen's overlays: a picture laid over the screen with button rectangles, built
// from the rendered buttons when they are current, else cut on the spot while a writer thread
// renders them; taps, holds with their repeat, showing and hiding. Also the recognisers every
// pad surface gets and the rule for when a sideways swipe may begin.
#include <typeinfo>

#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "trackpad/OverlayCutting.h"
#include "trackpad/RenderedButtonCache.h"
#include "trackpad/TrackpadViewController.h"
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
constexpr double kOverlayRepeat = 0.1;
constexpr const char* kTrackpadOverlaysRepeatSelector = "repeatString";

const auto& pictureIn = overlayPicturePath;
const auto& readOverlay = readOverlaySource;

}  // namespace

// --- showing an overlay ---

void TrackpadViewController::loadOverlay(const std::string& name) {
    ZR_DCHECK_MAIN_THREAD();
    if (!overlayView_) {
        auto overlay = UIView::create(kOverlayFrame);
        overlay->setUserInteractionEnabled(true);
        overlay->setAlpha(0);
        addSwipeGestureRecognizers(overlay);
        view()->addSubview(overlay);
        overlayView_ = overlay;
    }
    loadOverlayWithView(name, *overlayView_);
}

void TrackpadViewController::loadOverlayWithView(const std::string& name, UIView& container) {
    ZR_DCHECK_MAIN_THREAD();
    releaseHeldOverlayButtons();
    for (const auto& old : std::vector<UIViewPtr>(container.subviews())) old->removeFromSuperview();
    overlayActions_.clear();
    const std::string profile = currentProfile_.value_or("");
    const auto source = readOverlay(profile, name);
    if (!source) return;
    const OverlayFile& overlay = source->overlay;

    const auto normalPath = pictureIn(source->folder, overlay.image);
    const auto pressedPath = pictureIn(source->folder, overlay.imageHighlight);
    std::optional<RenderedButtonCache> cache;
    if (normalPath) {
        cache = RenderedButtonCache::forSurface(profile, name);
        if (cache && cache->isStaleFor(source->file)) {
            cache->removeDone();
            // The renderings will be written anew under the same paths.
            for (auto it = cacheFifo_.begin(); it != cacheFifo_.end();) {
                if (std::filesystem::path(*it).parent_path() == cache->folder()) {
                    cacheData_.erase(*it);
                    it = cacheFifo_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // The load never waits for the writer: until "done" the buttons are cut here.
        if (cache && !cache->isDone()) cacheOverlay(name);
    }
    const bool rendered = cache && cache->isDone();
    UIImagePtr normal, pressed;
    if (normalPath && !rendered) {
        normal = loadImage(normalPath->string());
        if (pressedPath) pressed = loadImage(pressedPath->string());
    }

    std::weak_ptr<TrackpadViewController> weak = self();
    for (std::size_t i = 0; i < overlay.buttons.size(); ++i) {
        const OverlayButton& entry = overlay.buttons[i];
        overlayActions_.push_back(entry);
        const CGRect rect = CGRectMake(entry.x, entry.y, entry.width, entry.height);
        std::shared_ptr<UIButton> button;
        if (normalPath) {
            button = UIButton::buttonWithType(UIButtonType::Custom);
            button->setAccessibilityLabel(entry.id);
            button->setFrame(rect);
            if (rendered) {
                const int n = static_cast<int>(i);
                button->setBackgroundImageForState(getImage(cache->renderingPath(n, false).string()),
                                                   UIControlStateNormal);
                button->setBackgroundImageForState(getImage(cache->renderingPath(n, true).string()),
                                                   UIControlStateHighlighted);
            } else {
                button->setBackgroundImageForState(imageByCroppingToRect(normal, rect), UIControlStateNormal);
                button->setBackgroundImageForState(imageByCroppingToRect(pressed, rect), UIControlStateHighlighted);
            }
        } else if (!entry.image.empty()) {
            button = UIButton::buttonWithType(UIButtonType::Custom);
            UIImagePtr own;
            if (auto path = pictureIn(source->folder, entry.image); path && platform::fileExists(*path))
                own = loadImage(path->string());
            else if (platform::isSafeName(entry.image, platform::NameKind::RelativePath))
                own = UIImage::imageNamed(entry.image);
            button->setBackgroundImageForState(own, UIControlStateNormal);
            if (auto path = pictureIn(source->folder, entry.imageHighlight))
                button->setBackgroundImageForState(loadImage(path->string()), UIControlStateHighlighted);
            button->setAccessibilityLabel(entry.id);
            const CGSize size = own ? own->size() : CGSizeMake(0, 0);
            button->setFrame(CGRectMake(entry.x, entry.y, size.width, size.height));
        } else {
            button = UIButton::buttonWithType(UIButtonType::RoundedRect);
            button->setFrame(rect);
        }
        button->setBackgroundColor(UIColor::clearColor());
        button->setTag(kOverlayTagBase + static_cast<long>(i));
        auto tap = UIGestureRecognizer::create<UITapGestureRecognizer>();
        tap->addTargetAction(weak, "handleOverlayButtonSingleTap:", [weak](UIGestureRecognizer& r) {
            if (auto s = weak.lock()) s->handleOverlayButtonSingleTap(r);
        });
        button->addGestureRecognizer(tap);
        auto hold = UIGestureRecognizer::create<UILongPressGestureRecognizer>();
        hold->addTargetAction(weak, "handleOverlayButtonLongPress:", [weak](UIGestureRecognizer& r) {
            if (auto s = weak.lock()) s->handleOverlayButtonLongPress(r);
        });
        button->addGestureRecognizer(hold);
        container.addSubview(button);
    }
}

void TrackpadViewController::cacheOverlay(const std::string& name) const {
    startOverlayCutting(currentProfile_.value_or(""), name, scale_);
}

void TrackpadViewController::toggleOverlay(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    overlayChain_.finish();
    auto overlay = overlayView_;
    if (!overlay) return;
    const double alpha = overlay->alpha() == 1.0 ? 0.0 : 1.0;
    std::weak_ptr<TrackpadViewController> weak = self();
    auto done = [weak, overlay] {
        auto s = weak.lock();
        if (!s || overlay->alpha() != 0) return;
        if (s->overlayView_ == overlay) s->releaseHeldOverlayButtons();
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

void TrackpadViewController::slideOverlay(const std::string& name, int tag) {
    const bool fromRight = tag > activeTabButton_;
    auto old = overlayView_;
    auto incoming = UIView::create(kOverlayFrame);
    incoming->setFrame(CGRectOffset(kOverlayFrame, fromRight ? kOverlaySlideOffset : -kOverlaySlideOffset, 0));
    incoming->setUserInteractionEnabled(true);
    addSwipeGestureRecognizers(incoming);
    view()->addSubview(incoming);
    loadOverlayWithView(name, *incoming);
    std::weak_ptr<TrackpadViewController> weak = self();
    overlayChain_.animate(
        kOverlaySlide,
        [old, incoming, fromRight] {
            const CGRect f = old->frame();
            old->setFrame(CGRectMake(fromRight ? -kOverlaySlideOffset : kOverlaySlideOffset, f.origin.y, f.size.width,
                                     f.size.height));
            incoming->setFrame(CGRectOffset(incoming->frame(), -incoming->frame().origin.x, 0));
        },
        [weak, old, incoming] {
            old->removeFromSuperview();
            if (auto s = weak.lock()) s->overlayView_ = incoming;
        });
}

// --- touches on overlay buttons ---

std::string TrackpadViewController::overlayActionForTag(int tag) const {
    const long index = tag - kOverlayTagBase;
    if (index < 0 || index >= static_cast<long>(overlayActions_.size())) return {};
    return overlayActions_[static_cast<std::size_t>(index)].actionFor(isMac());
}

void TrackpadViewController::handleOverlayButtonSingleTap(UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    auto view = recognizer.view();
    if (!view) return;
    const std::string action = overlayActionForTag(static_cast<int>(view->tag()));
    if (auto connection = AppServices::sharedConn(); connection && !action.empty())
        connection->doMacroOnProfile(action, true);
}

void TrackpadViewController::handleOverlayButtonLongPress(UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    auto button = std::dynamic_pointer_cast<UIButton>(recognizer.view());
    if (!button) return;
    const int tag = static_cast<int>(button->tag());
    switch (recognizer.state()) {
        case UIGestureRecognizerState::Began: {
            releaseOverlayButton(tag);
            const std::string action = overlayActionForTag(tag);
            button->setSelected(true);
            heldOverlayButtons_[tag] = {button, action};
            if (action.empty()) return;
            if (auto connection = AppServices::sharedConn()) connection->doMacroWithOptionOnProfile(action, 1, true);
            const auto index = static_cast<std::size_t>(tag - kOverlayTagBase);
            if (index < overlayActions_.size() && overlayActions_[index].repeat) {
                std::weak_ptr<UIButton> weakButton = button;
                std::weak_ptr<TrackpadViewController> weak = self();
                platform::RunLoop::main().performAfterDelay(platform::Target(weakButton), kTrackpadOverlaysRepeatSelector, {},
                                                            kOverlayRepeat, [weak, weakButton, action] {
                                                                if (auto s = weak.lock())
                                                                    s->repeatString(weakButton, action);
                                                            });
            }
            break;
        }
        // A hold that is cancelled ends like one whose finger lifted: the key is released.
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled:
        case UIGestureRecognizerState::Failed: releaseOverlayButton(tag); break;
        default: break;
    }
}

void TrackpadViewController::repeatString(const std::weak_ptr<UIButton>& weakButton, const std::string& action) {
    auto button = weakButton.lock();
    if (!button) return;
    if (auto connection = AppServices::sharedConn()) connection->doMacroWithOptionOnProfile(action, 1, true);
    std::weak_ptr<TrackpadViewController> weak = self();
    // Keyed by the button: each held button repeats and stops on its own.
    platform::RunLoop::main().performAfterDelay(platform::Target(weakButton), kTrackpadOverlaysRepeatSelector, {}, kOverlayRepeat,
                                                [weak, weakButton, action] {
                                                    if (auto s = weak.lock()) s->repeatString(weakButton, action);
                                                });
}

void TrackpadViewController::releaseOverlayButton(int tag) {
    auto it = heldOverlayButtons_.find(tag);
    if (it == heldOverlayButtons_.end()) return;
    auto [weakButton, action] = std::move(it->second);
    heldOverlayButtons_.erase(it);
    if (auto button = weakButton.lock()) {
        button->setSelected(false);
        platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(button), kTrackpadOverlaysRepeatSelector);
    }
    if (action.empty()) return;
    if (auto connection = AppServices::sharedConn()) connection->doMacroWithOptionOnProfile(action, 2, true);
}

void TrackpadViewController::releaseHeldOverlayButtons() {
    while (!heldOverlayButtons_.empty()) releaseOverlayButton(heldOverlayButtons_.begin()->first);
}

std::vector<int> TrackpadViewController::heldOverlayTags() const {
    std::vector<int> tags;
    for (const auto& [tag, held] : heldOverlayButtons_) tags.push_back(tag);
    return tags;
}

// --- the pad recognisers ---

void TrackpadViewController::addSwipeGestureRecognizers(const UIViewPtr& view) {
    if (!view) return;
    std::weak_ptr<TrackpadViewController> weak = self();
    auto delegate =
        std::weak_ptr<UIGestureRecognizerDelegate>(std::static_pointer_cast<UIGestureRecognizerDelegate>(self()));
    auto swipe = [&](unsigned direction, const char* selector, void (TrackpadViewController::*op)(UIGestureRecognizer&),
                     bool withDelegate) {
        auto r = UIGestureRecognizer::create<UISwipeGestureRecognizer>();
        r->setDirection(direction);
        r->addTargetAction(weak, selector, [weak, op](UIGestureRecognizer& g) {
            if (auto s = weak.lock()) ((*s).*op)(g);
        });
        if (withDelegate) r->setDelegate(delegate);
        view->addGestureRecognizer(r);
        return r;
    };
    auto left = swipe(UISwipeGestureRecognizerDirectionLeft,
                      "handleSwipeLeft:", &TrackpadViewController::handleSwipeLeft, true);
    auto right = swipe(UISwipeGestureRecognizerDirectionRight,
                       "handleSwipeRight:", &TrackpadViewController::handleSwipeRight, true);
    auto vertical = swipe(UISwipeGestureRecognizerDirectionUp | UISwipeGestureRecognizerDirectionDown,
                          "handleSwipeVertical:", &TrackpadViewController::handleSwipeVertical, false);
    auto pan = UIGestureRecognizer::create<UIPanGestureRecognizer>();
    pan->setMinimumNumberOfTouches(1);
    pan->setMaximumNumberOfTouches(1);
    pan->addTargetAction(weak, "handlePan:", [weak](UIGestureRecognizer& g) {
        if (auto s = weak.lock()) s->handlePan(g);
    });
    for (const auto& swipeRecognizer : {left, right, vertical}) pan->requireGestureRecognizerToFail(swipeRecognizer);
    view->addGestureRecognizer(pan);
}

bool TrackpadViewController::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
    if (typeid(recognizer) != typeid(UISwipeGestureRecognizer)) return true;
    const unsigned direction = static_cast<UISwipeGestureRecognizer&>(recognizer).direction();
    if (direction == UISwipeGestureRecognizerDirectionRight) return isPadTabNumber(activeTabButton_ - 1);
    if (direction == UISwipeGestureRecognizerDirectionLeft) return isPadTabNumber(activeTabButton_ + 1);
    return true;
}

}  // namespace zr
