// The view tree: geometry, hierarchy, hit-testing, coordinate conversion,
// autoresizing and the stored visual state that the renderer reads.
//
// Geometry is kept as the platform keeps it: center (in the superview's
// coordinates), bounds (own coordinates) and transform (applied about the
// center). `frame` is derived from them; setting it with a non-identity
// transform sets center and bounds size from the given rectangle.
//
// Views are always held by std::shared_ptr (create them with `create`);
// a superview owns its subviews, a subview refers to its superview weakly.
// All of this runs on the main thread.
//
// Drawing follows change: a view in a window tells the window which part of
// the screen it changed, so that only that part is drawn again (see
// UIWindow's "Drawing" section). The geometry setters, the visual setters
// below, adding and removing subviews, the non-const `layer()` and
// setNeedsDisplay do it here; a view whose drawRect reads state of its own
// calls setNeedsDisplay when that state changes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Check.h"
#include "ui/CALayer.h"
#include "ui/Geometry.h"
#include "ui/UIColor.h"
#include "ui/UIResponder.h"

// A view that is on screen (in a window) belongs to the main thread; a view
// built off screen may be made and drawn on a worker thread (pictures
// rendered in the background). The UI entry points state it with this check.
#define ZR_DCHECK_UI_THREAD(view) ZR_DCHECK(::zr::platform::checkIsMainThread() || !(view).window())

namespace zr::ui {

class UIGestureRecognizer;
class UIView;

using UIViewPtr = std::shared_ptr<UIView>;

/// One text a view shows a person (or names itself by), with where it stands in the view's own
/// (bounds) coordinates. What the view finder (ViewFinder.h) matches and taps.
struct ShownText {
    std::string text;
    CGRect frame;
};

// Bits of UIView::autoresizingMask.
enum UIViewAutoresizing : unsigned {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
    UIViewAutoresizingFlexibleWidth = 1 << 1,
    UIViewAutoresizingFlexibleRightMargin = 1 << 2,
    UIViewAutoresizingFlexibleTopMargin = 1 << 3,
    UIViewAutoresizingFlexibleHeight = 1 << 4,
    UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class UIViewContentMode {
    ScaleToFill = 0,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

class UIView : public UIResponder {
public:
    explicit UIView(CGRect frame = CGRectZero);
    ~UIView() override;

    // Makes a view of type T (UIView or a subclass) held by a shared_ptr.
    template <class T = UIView, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    std::shared_ptr<UIView> sharedView() { return std::static_pointer_cast<UIView>(shared_from_this()); }

    // --- Geometry ---
    CGRect frame() const;
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return bounds_; }
    virtual void setBounds(CGRect bounds);
    CGPoint center() const { return center_; }
    void setCenter(CGPoint center);
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform t);

    // --- Stored state ---
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat a);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool h);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
    bool clipsToBounds() const { return layer_.masksToBounds; }
    void setClipsToBounds(bool c);
    const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<UIColor> c);
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode m);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string l) { accessibilityLabel_ = std::move(l); }
    /// The layer to change: the view's area is drawn again (before and after the change).
    CALayer& layer();
    /// The texts this view shows itself, in its own coordinates: what it draws (a label's text,
    /// a button's title, a segment's title...) and its accessibility label, which names a control
    /// known only by its picture ("Settings" for a gear). Subviews report their own texts; a view
    /// that draws text in drawRect overrides this so that the text can be found by a script.
    /// The default reports the accessibility label over the bounds. Main thread.
    virtual std::vector<ShownText> shownTexts() const;
    /// Whether the texts of `subview` are already among this view's own (a button's title label):
    /// the finder then skips them, so that one text is reported once, by the view a tap is for.
    virtual bool reportsTextsOfSubview(const UIView& subview) const { (void)subview; return false; }
    const CALayer& layer() const { return layer_; }

    // --- Hierarchy ---
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    // Back to front.
    const std::vector<UIViewPtr>& subviews() const { return subviews_; }
    // The window at the root of this view's tree, if any.
    std::shared_ptr<UIWindow> window() const;
    // Adds `view` in front of the others (moving it if it already is a
    // subview). Adding a view to itself or to one of its descendants is
    // refused and changes nothing.
    void addSubview(const UIViewPtr& view);
    // `index` beyond the end appends.
    void insertSubviewAtIndex(const UIViewPtr& view, std::size_t index);
    // When `sibling` is not a subview, `view` is added in front.
    void insertSubviewBelowSubview(const UIViewPtr& view, const UIViewPtr& sibling);
    void insertSubviewAboveSubview(const UIViewPtr& view, const UIViewPtr& sibling);
    void bringSubviewToFront(const UIViewPtr& view);
    void sendSubviewToBack(const UIViewPtr& view);
    void exchangeSubviewAtIndexWithSubviewAtIndex(std::size_t a, std::size_t b);
    void removeFromSuperview();
    bool isDescendantOfView(const UIView* view) const;
    /// Ends the edit of the window's first responder when it is this view or under it: it
    /// resigns (a text field's delegate hears the edit end); `force` takes the status from one
    /// that refuses. True when nothing under this view is first responder afterwards.
    bool endEditing(bool force);
    // Depth-first search, this view first.
    std::shared_ptr<UIView> viewWithTag(long tag);

    // Hooks, called around hierarchy changes.
    virtual void willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(const std::shared_ptr<UIWindow>& newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(const UIViewPtr& subview) { (void)subview; }
    virtual void willRemoveSubview(const UIViewPtr& subview) { (void)subview; }

    // --- Layout ---
    /// Marks the view for layoutSubviews before it is next drawn (a window in view draws a
    /// frame for it).
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view (when marked) and then its subtree.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual CGSize sizeThatFits(CGSize size) const { (void)size; return bounds_.size; }
    void sizeToFit();
    /// The view's look changed: its area is drawn again in the next frame.
    void setNeedsDisplay();
    /// Only `rect` (bounds coordinates) of the view changed.
    void setNeedsDisplayInRect(CGRect rect);
    int displayRequests() const { return displayRequests_; }
    /// The part of its window's screen (window coordinates) that this view and its subtree
    /// cover: the bounds through every transform (the layers' too), descendants that stand
    /// outside a view that does not clip included. Empty when the view is not in a window or
    /// does not show (hidden, transparent, or under such an ancestor).
    CGRect areaInWindow() const;
    // The view's own drawing, in its bounds coordinates, into the current
    // context (UIGraphicsGetCurrentContext): the renderer calls it after the
    // background colour and before the subviews, every time the view is
    // drawn, so what it draws always reflects the view's state. `rect` is
    // the part to draw (the bounds). The default draws nothing; the built-in
    // controls draw their look here, custom views (pads, the trackpad) their
    // own. Main thread.
    virtual void drawRect(CGRect rect) { (void)rect; }

    // --- Coordinates ---
    // A null `view` means the window (root) coordinates.
    CGPoint convertPointToView(CGPoint point, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
    CGRect convertRectToView(CGRect rect, const UIView* view) const;
    CGRect convertRectFromView(CGRect rect, const UIView* view) const;

    // --- Hit-testing ---
    // The deepest, front-most visible (not hidden, alpha >= 0.01),
    // interaction-enabled view containing `point` (in this view's
    // coordinates), or null.
    virtual std::shared_ptr<UIView> hitTestWithEvent(CGPoint point, UIEvent* event);
    virtual bool pointInsideWithEvent(CGPoint point, UIEvent* event) const;

    // --- Gesture recognisers ---
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // --- Responder chain ---
    // A view controller whose root view this is: it comes next in the
    // responder chain (before the superview).
    void setOwningResponder(std::weak_ptr<UIResponder> r) { owningResponder_ = std::move(r); }
    std::shared_ptr<UIResponder> nextResponder() const override;
    std::shared_ptr<UIWindow> responderWindow() const override { return window(); }

    // This view's point in its superview's coordinate space (or the screen
    // for a root view), and back.
    CGPoint pointToSuperview(CGPoint p) const;
    CGPoint pointFromSuperview(CGPoint p) const;

private:
    void detachFromSuperview(bool notifyWindow);
    void insertAt(const UIViewPtr& view, std::size_t index);
    void autoresizeSubviews(CGSize oldSize);
    void notifyWindowChange(const std::shared_ptr<UIWindow>& newWindow, bool after);
    /// Tells the window that the area this view covers must be drawn again (nothing when the
    /// view is not in a window or does not show).
    void markArea() const;

    CGRect bounds_;
    CGPoint center_;
    CGAffineTransform transform_ = CGAffineTransformIdentity;
    CGFloat alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = true;
    long tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    std::optional<UIColor> backgroundColor_;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    unsigned autoresizingMask_ = UIViewAutoresizingNone;
    bool autoresizesSubviews_ = true;
    std::string accessibilityLabel_;
    CALayer layer_;
    bool needsLayout_ = false;
    int displayRequests_ = 0;

    std::weak_ptr<UIView> superview_;
    std::vector<UIViewPtr> subviews_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    std::weak_ptr<UIResponder> owningResponder_;
};

}  // namespace zr::ui
