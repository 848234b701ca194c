/*
 * Keeps a tree of views and turns each visible change into a rectangle of the window to draw
 * again. Setters compare, store and report through markArea or setNeedsDisplayInRect; both climb
 * the superview links in toWindow, which transforms and clips the area on the way to the root.
 * Additions and reorderings by index go through insertAt, and departures through
 * detachFromSuperview, so hooks, window changes and first responder status keep one order.
 * Resizing bounds asks for layout and adjusts the subviews' frames by their masks. Point
 * conversion and hit-testing walk the same tree but use the view's own transform only, not the
 * layer's.
 */
#include "ui/UIView.h"

#include <algorithm>

#include "ui/UIGestureRecognizer.h"
#include "ui/UIWindow.h"

namespace zr::ui {

// A frame of {10, 20, 100, 50} is stored as bounds {0, 0, 100, 50} and centre (60, 45). A negative
// width or height is normalised first.
UIView::UIView(CGRect frame) {
    frame = CGRectStandardize(frame);
    bounds_ = {CGPointZero, frame.size};
    center_ = {CGRectGetMidX(frame), CGRectGetMidY(frame)};
}

UIView::~UIView() = default;

std::vector<ShownText> UIView::shownTexts() const {
    if (accessibilityLabel_.empty()) return {};
    return {{accessibilityLabel_, bounds_}};
}

// Builds the bounds-sized rectangle around the origin, transforms it there and moves it to the
// centre. The bounds origin plays no part, so scrolling the content leaves the frame alone. With a
// transform the result is the enclosing box: 100 x 50 turned by 90 degrees about (60, 45) gives
// {35, -5, 50, 100}.
CGRect UIView::frame() const {
    CGRect local{{-bounds_.size.width / 2, -bounds_.size.height / 2}, bounds_.size};
    CGRect r = CGAffineTransformIsIdentity(transform_) ? local : CGRectApplyAffineTransform(local, transform_);
    return CGRectOffset(r, center_.x, center_.y);
}

void UIView::setFrame(CGRect frame) {
    ZR_DCHECK_UI_THREAD(*this);
    frame = CGRectStandardize(frame);
    const CGPoint center{CGRectGetMidX(frame), CGRectGetMidY(frame)};
    if (center == center_ && frame.size == bounds_.size) return;
    // This must come before center_ changes: the marks inside setBounds already use the new
    // centre, so they cannot cover the place the view leaves.
    markArea();
    center_ = center;
    if (frame.size != bounds_.size) {
        // Only the size is replaced, so a scrolled bounds origin survives. Going through the
        // virtual setBounds lets subclasses see the resize.
        CGRect b = bounds_;
        b.size = frame.size;
        setBounds(b);
    }
    markArea();
}

void UIView::setBounds(CGRect bounds) {
    ZR_DCHECK_UI_THREAD(*this);
    bounds = CGRectStandardize(bounds);
    if (bounds == bounds_) return;
    markArea();
    CGSize old = bounds_.size;
    bounds_ = bounds;
    // A change of origin alone shifts the content and needs drawing, not layout. bounds_ is stored
    // before this point because autoresizeSubviews reads the new size from it and takes only the
    // old one as an argument.
    if (old != bounds.size) {
        setNeedsLayout();
        if (autoresizesSubviews_) autoresizeSubviews(old);
    }
    markArea();
}

void UIView::setCenter(CGPoint center) {
    if (center == center_) return;
    // The pair of marks covers both the area left behind and the area newly taken; the setters
    // below follow the same pattern.
    markArea();
    center_ = center;
    markArea();
}

void UIView::setTransform(CGAffineTransform t) {
    if (t == transform_) return;
    markArea();
    transform_ = t;
    markArea();
}

void UIView::setAlpha(CGFloat a) {
    a = std::clamp(a, 0.0, 1.0);
    if (a == alpha_) return;
    markArea();
    alpha_ = a;
    markArea();
}

void UIView::setHidden(bool h) {
    if (h == hidden_) return;
    // markArea does nothing for a view that does not show, so this mark does the work when hiding
    // and the later one when showing. The same holds for alpha reaching or leaving 0.
    markArea();
    hidden_ = h;
    markArea();
}

void UIView::setClipsToBounds(bool c) {
    if (c == layer_.masksToBounds) return;
    // Clipping changes the covered area itself: extentOf stops at the bounds when it is on and
    // includes overhanging subviews when it is off.
    markArea();
    layer_.masksToBounds = c;
    markArea();
}

void UIView::setBackgroundColor(std::optional<UIColor> c) {
    if (c == backgroundColor_) return;
    backgroundColor_ = c;
    setNeedsDisplayInRect(bounds_);
}

void UIView::setContentMode(UIViewContentMode m) {
    if (m == contentMode_) return;
    contentMode_ = m;
    setNeedsDisplayInRect(bounds_);
}

CALayer& UIView::layer() {
    // The caller changes the layer after this returns: what it covered now is drawn again,
    // and what it covers then is measured when the window next draws.
    markArea();
    // sharedView() throws when no shared_ptr owns the view, hence the check for expiry first.
    if (auto w = window(); w && !weak_from_this().expired()) w->setNeedsDisplayOfViewBeforeDrawing(sharedView());
    return layer_;
}

void UIView::setNeedsLayout() {
    // The flag is set even outside a window, so a view built off screen is still laid out by a
    // later layoutIfNeeded.
    needsLayout_ = true;
    if (auto w = window()) w->setNeedsFrame();
}

void UIView::setNeedsDisplay() {
    // Counts explicit requests only, including those made while the view is hidden or in no
    // window; the setters that mark an area directly do not raise it.
    ++displayRequests_;
    setNeedsDisplayInRect(bounds_);
}

// --- Drawing follows change ---

namespace {

// The affine part of a layer transform, as the renderer applies it.
CGAffineTransform layerAffine(const CATransform3D& t) { return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42}; }

// Looks at this one view; toWindow checks the ancestors.
bool shows(const UIView& v) { return !v.isHidden() && v.alpha() > 0; }

// A rectangle in `v`'s bounds coordinates to its superview's, as the renderer places the view:
// about its centre through its layer's transform and then its own.
CGRect rectToSuperview(const UIView& v, CGRect r) {
    const CGRect b = v.bounds();
    // Puts the centre of the bounds at the origin so that both transforms turn about it. With
    // bounds {0, 50, 100, 200}, the full bounds become {-50, -100, 100, 200}.
    r = CGRectOffset(r, -b.origin.x - b.size.width / 2, -b.origin.y - b.size.height / 2);
    // `v` is const, so this picks the const layer(). The other overload calls markArea, which
    // would lead back here.
    if (const auto& lt = v.layer().transform; !CATransform3DIsIdentity(lt))
        r = CGRectApplyAffineTransform(r, layerAffine(lt));
    if (!CGAffineTransformIsIdentity(v.transform())) r = CGRectApplyAffineTransform(r, v.transform());
    return CGRectOffset(r, v.center().x, v.center().y);
}

// What `v` and its subtree draw over, in `v`'s bounds coordinates.
CGRect extentOf(const UIView& v) {
    CGRect e = v.bounds();
    if (v.clipsToBounds()) return e;
    for (const auto& sub : v.subviews()) {
        // A subview that does not show is skipped with its whole subtree, since nothing under it
        // is drawn either.
        if (sub && shows(*sub)) e = CGRectUnion(e, rectToSuperview(*sub, extentOf(*sub)));
    }
    return e;
}

// `r` (in `v`'s bounds coordinates) in the coordinates of the window at the root of `v`'s tree,
// cut by the clipping ancestors; null window when the root is not a window or `r` does not show.
std::pair<UIWindow*, CGRect> toWindow(const UIView& view, CGRect r) {
    const UIView* v = &view;
    std::shared_ptr<UIView> hold;
    for (;;) {
        auto parent = v->superview();
        if (!parent) break;
        // Callers have already tested the view itself, so only ancestors are tested here, the root
        // included.
        if (!shows(*parent)) return {nullptr, {}};
        r = rectToSuperview(*v, r);
        if (parent->clipsToBounds()) r = CGRectIntersection(r, parent->bounds());
        // superview() hands out a temporary strong pointer; `hold` keeps the parent alive while
        // `v` points to it in the next round.
        hold = std::move(parent);
        v = hold.get();
    }
    auto* window = dynamic_cast<UIWindow*>(const_cast<UIView*>(v));
    if (!window || CGRectIsEmpty(r)) return {nullptr, {}};
    return {window, r};
}

}  // namespace

void UIView::setNeedsDisplayInRect(CGRect rect) {
    if (!shows(*this)) return;
    auto [window, r] = toWindow(*this, CGRectIntersection(CGRectStandardize(rect), bounds_));
    if (window) window->setNeedsDisplayInWindowRect(r);
}

CGRect UIView::areaInWindow() const {
    if (!shows(*this)) return CGRectZero;
    return toWindow(*this, extentOf(*this)).second;
}

void UIView::markArea() const {
    if (!shows(*this)) return;
    auto [window, r] = toWindow(*this, extentOf(*this));
    if (window) window->setNeedsDisplayInWindowRect(r);
}

namespace {

// Grows the flexible parts of one axis by `delta`, in proportion to their
// current sizes (equally when they are all zero).
void distribute(CGFloat& lead, CGFloat& size, CGFloat& trail, bool fl, bool fs, bool ft, CGFloat delta) {
    // Example: lead 10, size 80, trail 10, with size and trail flexible and delta 45. The sum is
    // 90, so size gains 40 and trail 5, giving 10, 120 and 15.
    CGFloat sum = (fl ? lead : 0) + (fs ? size : 0) + (ft ? trail : 0);
    int count = int(fl) + int(fs) + int(ft);
    if (count == 0) return;
    auto share = [&](CGFloat part) { return sum != 0 ? delta * part / sum : delta / count; };
    CGFloat dl = fl ? share(lead) : 0, ds = fs ? share(size) : 0, dt = ft ? share(trail) : 0;
    lead += dl;
    size += ds;
    trail += dt;
}

}  // namespace

void UIView::autoresizeSubviews(CGSize oldSize) {
    CGSize newSize = bounds_.size;
    for (const auto& sub : subviews_) {
        unsigned m = sub->autoresizingMask();
        if (m == UIViewAutoresizingNone) continue;
        CGRect f = sub->frame();
        // The subviews' frames still belong to the old size, so the far margins are measured
        // against it. If the width grows from 100 to 200, a subview at x 10 with width 80 and only
        // a flexible width takes all 100 and becomes 180 wide.
        CGFloat left = f.origin.x, width = f.size.width, right = oldSize.width - CGRectGetMaxX(f);
        CGFloat top = f.origin.y, height = f.size.height, bottom = oldSize.height - CGRectGetMaxY(f);
        distribute(left, width, right, m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
                   m & UIViewAutoresizingFlexibleRightMargin, newSize.width - oldSize.width);
        distribute(top, height, bottom, m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
                   m & UIViewAutoresizingFlexibleBottomMargin, newSize.height - oldSize.height);
        // A shrinking superview can push a size below zero; without the clamp setFrame would flip
        // the rectangle and give it a positive size again. Setting the frame also carries the
        // resize down to the subview's own subviews.
        sub->setFrame({{left, top}, {std::max(0.0, width), std::max(0.0, height)}});
    }
}

std::shared_ptr<UIWindow> UIView::window() const {
    std::shared_ptr<UIView> root;
    for (auto s = superview(); s; s = s->superview()) root = s;
    if (!root) {
        // lock() gives null instead of throwing when no shared_ptr owns the view, as during
        // construction, so setters that ask for the window can be called then.
        auto self = std::const_pointer_cast<UIResponder>(weak_from_this().lock());
        return std::dynamic_pointer_cast<UIWindow>(self);
    }
    return std::dynamic_pointer_cast<UIWindow>(root);
}

void UIView::notifyWindowChange(const std::shared_ptr<UIWindow>& newWindow, bool after) {
    if (after) didMoveToWindow();
    else willMoveToWindow(newWindow);
    // Walks a copy because a hook may add or remove subviews.
    for (const auto& sub : std::vector<UIViewPtr>(subviews_)) sub->notifyWindowChange(newWindow, after);
}

void UIView::detachFromSuperview(bool notifyWindow) {
    auto parent = superview_.lock();
    if (!parent) return;
    // The superview's list may hold the last reference, and the view must outlive the erase below.
    auto self = sharedView();
    auto oldWindow = window();
    // A first responder leaving the window gives up its status first.
    if (notifyWindow && oldWindow) endEditing(true);
    parent->willRemoveSubview(self);
    // Must run while superview_ is still set: the path to the window goes through it.
    markArea();
    auto& subs = parent->subviews_;
    subs.erase(std::remove(subs.begin(), subs.end(), self), subs.end());
    superview_.reset();
}

bool UIView::endEditing(bool force) {
    auto window = this->window();
    auto first = window ? window->firstResponder() : nullptr;
    auto firstView = std::dynamic_pointer_cast<UIView>(first);
    // A first responder that is elsewhere, or is not a view, leaves nothing to end here and counts
    // as success.
    if (!firstView || !firstView->isDescendantOfView(this)) return true;
    if (first->resignFirstResponder()) return true;
    if (!force) return false;
    window->setFirstResponder(nullptr);
    window->updateKeyboard();  // the keyboard was the field's
    return true;
}

// A view counts as its own descendant; endEditing and the cycle check in insertAt depend on that.
bool UIView::isDescendantOfView(const UIView* view) const {
    if (!view) return false;
    for (const UIView* v = this; v;) {
        if (v == view) return true;
        auto s = v->superview_.lock();
        v = s.get();
    }
    return false;
}

void UIView::insertAt(const UIViewPtr& view, std::size_t index) {
    ZR_DCHECK_UI_THREAD(*this);
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    auto self = sharedView();
    auto oldParent = view->superview();
    if (oldParent.get() == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        std::size_t from = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // `index` refers to the list before the erase. Moving A to index 2 in [A, B, C, D] leaves
        // [B, C, D], so the index drops to 1 and the result is [B, A, C, D]. A reorder like this
        // calls no hooks.
        if (index > from) --index;
        subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
        view->markArea();
        return;
    }
    auto oldWindow = view->window();
    auto newWindow = window();
    // A move within one window skips the window hooks and lets a first responder keep its status.
    bool windowChanges = oldWindow != newWindow;
    // The "will" hooks run while the view is still in its old place, the "did" hooks once it is
    // linked into the new one.
    view->willMoveToSuperview(self);
    if (windowChanges) view->notifyWindowChange(newWindow, false);
    view->detachFromSuperview(windowChanges);
    // The index is limited here, after the hooks, because they may have changed the list.
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
    view->superview_ = self;
    view->markArea();
    view->didMoveToSuperview();
    if (windowChanges) view->notifyWindowChange(newWindow, true);
    didAddSubview(view);
}

void UIView::addSubview(const UIViewPtr& view) { insertAt(view, subviews_.size()); }

void UIView::insertSubviewAtIndex(const UIViewPtr& view, std::size_t index) { insertAt(view, index); }

void UIView::insertSubviewBelowSubview(const UIViewPtr& view, const UIViewPtr& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end() || sibling == view) return addSubview(view);
    insertAt(view, static_cast<std::size_t>(it - subviews_.begin()));
}

void UIView::insertSubviewAboveSubview(const UIViewPtr& view, const UIViewPtr& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end() || sibling == view) return addSubview(view);
    // The list runs back to front, so one slot later is just in front of the sibling.
    insertAt(view, static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void UIView::bringSubviewToFront(const UIViewPtr& view) {
    // Without this test insertAt would adopt a view that belongs elsewhere.
    if (view && view->superview().get() == this) insertAt(view, subviews_.size());
}

void UIView::sendSubviewToBack(const UIViewPtr& view) {
    if (view && view->superview().get() == this) insertAt(view, 0);
}

void UIView::exchangeSubviewAtIndexWithSubviewAtIndex(std::size_t a, std::size_t b) {
    if (a >= subviews_.size() || b >= subviews_.size() || a == b) return;
    std::swap(subviews_[a], subviews_[b]);
    subviews_[a]->markArea();
    subviews_[b]->markArea();
}

void UIView::removeFromSuperview() {
    ZR_DCHECK_UI_THREAD(*this);
    auto parent = superview();
    if (!parent) return;
    auto self = sharedView();  // keeps this alive through the hooks
    auto oldWindow = window();
    // Same order as in insertAt, with null as the new superview and window. The window is read
    // beforehand, since it can no longer be found after the detach.
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWindowChange(nullptr, false);
    detachFromSuperview(oldWindow != nullptr);
    didMoveToSuperview();
    if (oldWindow) notifyWindowChange(nullptr, true);
}

std::shared_ptr<UIView> UIView::viewWithTag(long tag) {
    // Tags start at 0, so a search for 0 returns this view unless it was given another tag.
    if (tag_ == tag) return sharedView();
    for (const auto& sub : subviews_)
        if (auto v = sub->viewWithTag(tag)) return v;
    return nullptr;
}

void UIView::layoutIfNeeded() {
    ZR_DCHECK_UI_THREAD(*this);
    if (needsLayout_) {
        // Cleared before the call, so that a setNeedsLayout made inside layoutSubviews stays
        // pending for the next pass.
        needsLayout_ = false;
        layoutSubviews();
        // A view asks for layout when its state changed; what it draws itself may have too.
        setNeedsDisplayInRect(bounds_);
    }
    // Subviews are visited even when this view was not marked, as they carry their own flags.
    for (const auto& sub : std::vector<UIViewPtr>(subviews_)) sub->layoutIfNeeded();
}

void UIView::sizeToFit() {
    CGSize s = sizeThatFits(bounds_.size);
    CGRect f = frame();
    // The frame's origin stays and the centre moves: {10, 10, 100, 40} fitted to 60 x 20 moves the
    // centre from (60, 30) to (40, 20).
    f.size = s;
    setFrame(f);
}

CGPoint UIView::pointToSuperview(CGPoint p) const {
    // With bounds {0, 50, 100, 200} and centre (50, 100), the point (10, 60) becomes (-40, -90)
    // here and (10, 10) in the superview.
    CGPoint q{p.x - bounds_.origin.x - bounds_.size.width / 2, p.y - bounds_.origin.y - bounds_.size.height / 2};
    if (!CGAffineTransformIsIdentity(transform_)) q = CGPointApplyAffineTransform(q, transform_);
    return {q.x + center_.x, q.y + center_.y};
}

// Undoes pointToSuperview step by step in reverse; a change to one must be mirrored in the other.
CGPoint UIView::pointFromSuperview(CGPoint p) const {
    CGPoint q{p.x - center_.x, p.y - center_.y};
    if (!CGAffineTransformIsIdentity(transform_)) q = CGPointApplyAffineTransform(q, CGAffineTransformInvert(transform_));
    return {q.x + bounds_.origin.x + bounds_.size.width / 2, q.y + bounds_.origin.y + bounds_.size.height / 2};
}

namespace {

// The chain from `v` up to its root, `v` first.
std::vector<const UIView*> chain(const UIView* v) {
    std::vector<const UIView*> out;
    while (v) {
        out.push_back(v);
        auto s = v->superview();
        v = s.get();
    }
    return out;
}

// A point in `v`'s coordinates to the coordinates of `ancestor` (null: the
// space the root lives in, i.e. the screen).
CGPoint up(CGPoint p, const UIView* v, const UIView* ancestor) {
    for (auto* x : chain(v)) {
        if (x == ancestor) break;
        p = x->pointToSuperview(p);
    }
    return p;
}

CGPoint down(CGPoint p, const UIView* ancestor, const UIView* v) {
    auto c = chain(v);
    // A null ancestor is not found, so `stop` is the end and the walk down starts with the root
    // itself. Otherwise it starts just below the ancestor.
    auto stop = std::find(c.begin(), c.end(), ancestor);
    for (auto it = std::make_reverse_iterator(stop); it != c.rend(); ++it) p = (*it)->pointFromSuperview(p);
    return p;
}

// The nearest common ancestor of a and b, or null when in different trees.
const UIView* common(const UIView* a, const UIView* b) {
    auto ca = chain(a);
    // `b`'s chain starts at `b` and climbs, so the first match is the nearest.
    for (auto* x : chain(b))
        if (std::find(ca.begin(), ca.end(), x) != ca.end()) return x;
    return nullptr;
}

// The root window's coordinates for a null target view: the root of `self`'s tree.
const UIView* rootOf(const UIView* v) { return chain(v).back(); }

}  // namespace

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
    if (view == this) return point;
    const UIView* target = view ? view : rootOf(this);
    const UIView* c = common(this, target);
    // Different trees: go through screen coordinates.
    return down(up(point, this, c), c, target);
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
    const UIView* source = view ? view : rootOf(this);
    return source->convertPointToView(point, this);
}

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
    rect = CGRectStandardize(rect);
    // All four corners are converted and boxed, because a rotation can make any of them the
    // extreme one. The result may therefore be larger than the turned rectangle.
    CGPoint pts[4] = {rect.origin,
                      {CGRectGetMaxX(rect), rect.origin.y},
                      {rect.origin.x, CGRectGetMaxY(rect)},
                      {CGRectGetMaxX(rect), CGRectGetMaxY(rect)}};
    CGFloat x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < 4; ++i) {
        CGPoint p = convertPointToView(pts[i], view);
        if (i == 0 || p.x < x0) x0 = p.x;
        if (i == 0 || p.y < y0) y0 = p.y;
        if (i == 0 || p.x > x1) x1 = p.x;
        if (i == 0 || p.y > y1) y1 = p.y;
    }
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

CGRect UIView::convertRectFromView(CGRect rect, const UIView* view) const {
    const UIView* source = view ? view : rootOf(this);
    return source->convertRectToView(rect, this);
}

bool UIView::pointInsideWithEvent(CGPoint point, UIEvent*) const { return CGRectContainsPoint(bounds_, point); }

std::shared_ptr<UIView> UIView::hitTestWithEvent(CGPoint point, UIEvent* event) {
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    // A point outside the bounds rules out the subviews too, even those drawn beyond an edge that
    // does not clip.
    if (!pointInsideWithEvent(point, event)) return nullptr;
    // Front-most first; copy so that a hit-test override may change the tree.
    auto subs = subviews_;
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (auto hit = (*it)->hitTestWithEvent((*it)->pointFromSuperview(point), event)) return hit;
    }
    return sharedView();
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recogniser serves one view at a time, so it leaves its former view before joining this
    // one.
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer);
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizers_.push_back(recognizer);
    recognizer->setView(sharedView());
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    recognizers_.erase(it);
    recognizer->setView(nullptr);
}

std::shared_ptr<UIResponder> UIView::nextResponder() const {
    // The owner is held weakly; once it is gone the chain goes straight to the superview.
    if (auto r = owningResponder_.lock()) return r;
    return superview();
}

}  // namespace zr::ui
