// ControlPadView: creation, the live and the cached layouts, and refreshing. The caching run
// and the class image cache are in ControlPadViewCache.cpp, taps and holds in
// ControlPadViewTouches.cpp.
#include "profiles/ControlPadView.h"

#include <algorithm>
#include <cmath>

#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "ui/UIApplication.h"
#include "ui/UIImageView.h"

namespace zr {

using namespace ui;

namespace {

constexpr double kCornerRadius = 5;
constexpr double kBorderWidth = 1;
constexpr double kBorderWhite = 0.7;
constexpr double kBorderAlpha = 0.2;
// The origin moves the shadow 3 points left and 2 up, and the size is added to the pad's own, so a
// 300 x 200 pad gets a 306 x 206 shadow that shows 3 points at both sides, 2 at the top and 4 at
// the bottom.
constexpr CGRect kShadowOutset{{-3, -2}, {6, 6}};
constexpr int kShadowLeftCap = 13;
constexpr int kShadowTopCap = 12;
constexpr double kBackgroundAlphaUnderWallpaper = 0.7;
// These tags share their numbers with buttons: row 0, column 1 also has tag 1. A search from the
// pad for the background layer is therefore done only while buttonsView_ is empty, otherwise it
// could return a button.
constexpr long kBackgroundLayerTag = 1;
constexpr long kWallpaperTag = 2;
constexpr long kBackgroundTag = 3;

// Live buttons.
constexpr double kOverhangLeft = -3;
constexpr double kOverhangTop = -3;
constexpr double kOverhangRight = 3;
constexpr double kOverhangBottom = 4;
constexpr int kButtonCap = 2;
constexpr double kCaptionWhite = 0.73;
constexpr double kNarrowColumn = 80;
constexpr double kSmallCaption = 12;
constexpr double kCaption = 14;
constexpr double kTextOnlyCaption = 16;
constexpr int kTextOnlyLines = 3;
constexpr double kTextOnlyInset = 5;
constexpr double kCaptionFromBottom = 24;
constexpr double kIconLift = 6;
constexpr const char* kCaptionFont = "HelveticaNeue-Bold";

// The container, the background and the wallpaper take their radius from here, so on a device
// without multitasking they are square together.
double cornerRadius() { return UIDevice::currentDevice().isMultitaskingSupported() ? kCornerRadius : 0; }

/// Records a row shows: at most 10 (a tag's column is one digit).
std::size_t shownColumns(const std::vector<ButtonRecord>& row) { return std::min(row.size(), kMaxPadColumns); }
/// Rows a pad lays out: the rest are kept (and saved) but not shown.
std::size_t shownRows(const ControlPadRows& rows) { return std::min(rows.size(), kMaxShownRecords); }

}  // namespace

// --- creation ---

ControlPadView::ControlPadView(CGRect frame) : UIView(frame) {}

// build() runs after create() has handed the pad to a shared pointer, because shared_from_this, on
// which self() rests, cannot be used inside the constructor.
std::shared_ptr<ControlPadView> ControlPadView::initWithFrame(CGRect frame) {
    ZR_DCHECK_MAIN_THREAD();
    initCache();
    auto pad = UIView::create<ControlPadView>(frame);
    pad->build();
    return pad;
}

// The order of the subviews matters: the shadow goes in first and lies at the bottom, then the
// container of buttons. refreshButtons later puts the background layer directly below that
// container, and so above the shadow.
void ControlPadView::build() {
    scale_ = pictureScaleForDevice(UIDevice::currentDevice().model(), UIScreen::mainScreen().scale());
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(false);
    const CGRect b = bounds();
    auto services = AppServices::shared();
    if (services && services->showShadows()) {
        auto shadow = UIImage::imageNamed("trackpad-shadow.png");
        if (shadow) shadow = shadow->stretchableImageWithLeftCapWidthTopCapHeight(kShadowLeftCap, kShadowTopCap);
        auto view = UIView::create<UIImageView>(CGRectMake(kShadowOutset.origin.x, kShadowOutset.origin.y,
                                                           b.size.width + kShadowOutset.size.width,
                                                           b.size.height + kShadowOutset.size.height));
        view->setImage(shadow);
        view->setUserInteractionEnabled(false);
        addSubview(view);
    }
    buttonsView_ = UIView::create(b);
    buttonsView_->setUserInteractionEnabled(true);
    // The pad itself takes single touches, but the container must take several, so that two
    // buttons can be held at the same time.
    buttonsView_->setMultipleTouchEnabled(true);
    styleLiveContainer(*buttonsView_);
    addSubview(buttonsView_);
    layer().shouldRasterize = true;
    // A rasterized layer is drawn into a bitmap whose scale is 1 unless set, which would blur the
    // buttons on a screen of scale 2.
    layer().rasterizationScale = scale_;
}

// No shared pointer owns the pad any more at this point, so self() would throw; whatever runs from
// here has to do without it.
ControlPadView::~ControlPadView() { releaseHeldButtons(); }

// Sets up the container for live buttons and also undoes what addCachedButtons changed on it,
// since both kinds of buttons live in the same view. Clipping cuts off the parts of the outer
// buttons that liveLayout lets reach past the edges.
void ControlPadView::styleLiveContainer(UIView& container) const {
    container.layer().cornerRadius = cornerRadius();
    container.layer().borderWidth = kBorderWidth;
    container.layer().borderColor = UIColor::colorWithWhiteAlpha(kBorderWhite, kBorderAlpha);
    container.setOpaque(true);
    container.setClipsToBounds(true);
}

ControlPadRows ControlPadView::rowsFromValue(const platform::Value& rows) {
    ControlPadRows out;
    if (!rows.isArray()) return out;
    for (std::size_t i = 0; i < rows.count(); ++i) {
        const platform::Value& row = rows[i];
        // The row is added before its type is checked, so a value that is no array becomes an
        // empty row instead of vanishing. Rows of 2 records, a string and 1 record give sizes 2, 0
        // and 1, and the last record keeps tag 20.
        auto& records = out.emplace_back();
        if (!row.isArray()) continue;
        for (std::size_t j = 0; j < row.count(); ++j) records.push_back(buttonRecordFromValue(row[j]));
    }
    return out;
}

// The pad name, pad file, profile and wallpaper have to be set before this call: their setters
// only store the value, and refreshButtons reads them at once.
void ControlPadView::createButtons(ControlPadRows rows) {
    ZR_DCHECK_MAIN_THREAD();
    // Values: in edit mode the rows are the pad's own copy, which the editor changes in place.
    buttons_ = std::move(rows);
    refreshButtons(false);
}

std::string ControlPadView::profileName() const {
    // A profile that is set wins even when it is an empty string; the setting is asked only when
    // there is none.
    if (profile_) return *profile_;
    auto store = AppServices::sharedSettings();
    if (!store) return {};
    const platform::Value name = store->getValueForSetting("Profile");
    return name.stringValue();
}

std::optional<RenderedButtonCache> ControlPadView::cache() const {
    if (padName_.empty()) return std::nullopt;
    return RenderedButtonCache::forSurface(profileName(), padName_);
}

// --- layouts ---

double ControlPadView::captionFontSize(double columnWidth, bool hasImage) {
    if (!hasImage) return kTextOnlyCaption;
    // The limit itself counts as wide: a 320 point pad with 4 columns has 80 point columns and 14
    // point captions, with 5 columns it has 64 and 12.
    return columnWidth < kNarrowColumn ? kSmallCaption : kCaption;
}

// Row heights are rounded down and column widths to the nearest point. For 3 rows of 3 on 320 x
// 200 that is 66 and 107: tag 0 gets (-3, -3, 110, 69) and tag 22 gets (214, 132, 110, 70). Taking
// the negative left and top off the size widens the cell by the amount its origin moved, so its
// inner edges still meet the neighbours.
std::vector<ControlPadView::Cell> ControlPadView::liveLayout(const ControlPadRows& rows, CGSize size) {
    std::vector<Cell> cells;
    const std::size_t shown = shownRows(rows);
    if (shown == 0) return cells;
    const double rowH = std::floor(size.height / static_cast<double>(shown));
    double y = 0;
    for (std::size_t r = 0; r < shown; ++r, y += rowH) {
        const std::size_t n = shownColumns(rows[r]);
        // An empty row yields no cells, but the loop header still advances y, so it leaves a gap
        // of one row height and the rows below keep their place and tags.
        if (n == 0) continue;
        const double colW = std::round(size.width / static_cast<double>(n));
        double x = 0;
        for (std::size_t c = 0; c < n; ++c, x += colW) {
            const double left = c == 0 ? kOverhangLeft : 0;
            const double top = r == 0 ? kOverhangTop : 0;
            const double right = c + 1 == n ? kOverhangRight : 0;
            const double bottom = r + 1 == shown ? kOverhangBottom : 0;
            cells.push_back({static_cast<int>(r * 10 + c),
                             CGRectMake(x + left, y + top, colW - left + right, rowH - top + bottom)});
        }
    }
    return cells;
}

// Uses the same grid and tags as liveLayout, since a tag is also the name of the picture file. For
// 3 rows of 3 on 320 x 200 the columns are 107 wide and add up to 321, so the last one gets -1 and
// is 106; the rows add up to 198, so the last one gets 2 more and is 68. The width remainder can
// have either sign, the height remainder is never negative.
std::vector<ControlPadView::Cell> ControlPadView::cachedLayout(const ControlPadRows& rows, CGSize size) {
    std::vector<Cell> cells;
    const std::size_t shown = shownRows(rows);
    if (shown == 0) return cells;
    const double rowH = std::floor(size.height / static_cast<double>(shown));
    double y = 0;
    for (std::size_t r = 0; r < shown; ++r, y += rowH) {
        const std::size_t n = shownColumns(rows[r]);
        if (n == 0) continue;
        const double colW = std::round(size.width / static_cast<double>(n));
        const double extraH = r + 1 == shown ? size.height - rowH * static_cast<double>(shown) : 0;
        double x = 0;
        for (std::size_t c = 0; c < n; ++c, x += colW) {
            const double extraW = c + 1 == n ? size.width - colW * static_cast<double>(n) : 0;
            cells.push_back({static_cast<int>(r * 10 + c), CGRectMake(x, y, colW + extraW, rowH + extraH)});
        }
    }
    return cells;
}

// --- refresh ---

void ControlPadView::refreshButtons(bool force) {
    ZR_DCHECK_MAIN_THREAD();
    // Holds end before the views go: held_ refers to its buttons only weakly and by tag, and the
    // new buttons use the same tags again.
    releaseHeldButtons();
    // Loops over a copy, because removing a button changes the container's own list of subviews.
    for (const auto& button : std::vector<UIViewPtr>(buttonsView_->subviews())) button->removeFromSuperview();
    // Drops a caching run still waiting from an earlier refresh, so several refreshes within 0.2 s
    // lead to one run at most, and a forced one leaves none pending. The name has to match the one
    // given to performAfterDelay below.
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(self()), "cacheControlPad");

    const auto folder = cache();
    bool current = false;
    if (folder) {
        current = folder->isCurrentFor(padFile_);
        // A folder can be neither current nor stale; it is then left in place and the pad is drawn
        // live.
        if (!current && folder->isStaleFor(padFile_)) {
            folder->removeFolder();
            // The image cache finds pictures by path, and the new run writes to the same paths, so
            // without this the old pictures would come back. It empties the cache for the other
            // pads too, which then load their images again.
            clearCache();
        }
    }
    // A profile does not keep a pad from using a current cache; it only stops the caching run
    // further down.
    if (current && !force) {
        addCachedButtons(folder->folder());
        return;
    }

    showsCache_ = false;
    styleLiveContainer(*buttonsView_);
    // The old layer, which addCachedButtons may have hidden, is replaced so that the new one takes
    // the present wallpaper and frame. The check against `this` keeps a pad whose own tag is 1
    // from removing itself.
    if (auto old = viewWithTag(kBackgroundLayerTag); old && old.get() != this) old->removeFromSuperview();
    insertSubviewBelowSubview(makeBackgroundLayer(), buttonsView_);
    addButtons(*buttonsView_);
    if (!force && !profile_) {
        // The delayed call holds the pad weakly, so a pad that goes away within the delay is not
        // kept alive for it and nothing is drawn.
        std::weak_ptr<ControlPadView> weak = self();
        platform::RunLoop::main().performAfterDelay(platform::Target(weak), "cacheControlPad", {}, kCachingDelay,
                                                    [weak] {
                                                        if (auto s = weak.lock()) s->cacheControlPad();
                                                    });
    }
}

UIViewPtr ControlPadView::makeBackgroundLayer() const {
    const CGRect f = frame();
    const CGRect b = bounds();
    auto layerView = UIView::create(b);
    layerView->setTag(kBackgroundLayerTag);
    layerView->layer().cornerRadius = cornerRadius();
    layerView->setClipsToBounds(true);
    layerView->setUserInteractionEnabled(false);
    // The pad shows the part of the trackpad's background that lies under it.
    const CGRect hanging = CGRectMake(0, -f.origin.y, b.size.width, b.size.height + f.origin.y);
    auto background = UIView::create<UIImageView>(hanging);
    background->setImage(UIImage::imageNamed("trackpad-bg.png"));
    background->setTag(kBackgroundTag);
    background->setContentMode(UIViewContentMode::Top);
    background->layer().cornerRadius = cornerRadius();
    background->setOpaque(true);
    background->setClipsToBounds(false);
    background->setAlpha(wallpaper_ ? kBackgroundAlphaUnderWallpaper : 1.0);
    layerView->addSubview(background);
    if (wallpaper_) {
        auto paper = UIView::create<UIImageView>(hanging);
        paper->setImage(wallpaper_);
        paper->setTag(kWallpaperTag);
        paper->setContentMode(UIViewContentMode::Top);
        paper->layer().cornerRadius = cornerRadius();
        paper->setClipsToBounds(false);
        layerView->insertSubviewAtIndex(paper, 0);
    }
    return layerView;
}

// Frames are computed from the pad's size and not the container's, so the container must share the
// pad's coordinates and size.
void ControlPadView::addButtons(UIView& container) {
    ZR_DCHECK_UI_THREAD(container);
    const CGSize size = frame().size;
    const std::size_t shown = shownRows(buttons_);
    const double rowH = shown == 0 ? 0 : std::floor(size.height / static_cast<double>(shown));
    auto normal = UIImage::imageNamed("pad-bigbuttons.png");
    auto pressed = UIImage::imageNamed("pad-bigbuttons-pressed.png");
    if (normal) normal = normal->stretchableImageWithLeftCapWidthTopCapHeight(kButtonCap, kButtonCap);
    if (pressed) pressed = pressed->stretchableImageWithLeftCapWidthTopCapHeight(kButtonCap, kButtonCap);
    for (const Cell& cell : liveLayout(buttons_, size)) {
        const ButtonRecord& record =
            buttons_[static_cast<std::size_t>(cell.tag / 10)][static_cast<std::size_t>(cell.tag % 10)];
        // The plain column width is worked out again because cell.frame includes the overhang,
        // which would give outer buttons other font sizes and insets than inner ones. rowH above
        // is there for the same reason.
        const double colW = std::round(
            size.width / static_cast<double>(shownColumns(buttons_[static_cast<std::size_t>(cell.tag / 10)])));
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(cell.frame);
        button->setAdjustsImageWhenHighlighted(false);
        button->setBackgroundImageForState(normal, UIControlStateNormal);
        button->setBackgroundImageForState(pressed, UIControlStateHighlighted);
        button->setBackgroundImageForState(pressed, UIControlStateSelected);
        button->titleLabel()->setShadowOffset(CGSizeMake(0, -1));
        button->setTitleColorForState(UIColor::colorWithWhiteAlpha(kCaptionWhite, 1), UIControlStateNormal);
        button->setTitleColorForState(UIColor::colorWithWhiteAlpha(1, 1), UIControlStateHighlighted);
        button->setTitleColorForState(UIColor::colorWithWhiteAlpha(1, 1), UIControlStateSelected);
        if (!record.text.empty()) button->setTitleForState(record.text, UIControlStateNormal);
        const bool hasImage = !record.image.empty();
        button->titleLabel()->setFont(UIFont::fontWithNameSize(kCaptionFont, captionFontSize(colW, hasImage)));
        if (!hasImage) {
            button->titleLabel()->setNumberOfLines(kTextOnlyLines);
            button->titleLabel()->setLineBreakMode(UILineBreakMode::WordWrap);
            button->titleLabel()->setTextAlignment(UITextAlignment::Center);
            button->setTitleEdgeInsets(
                UIEdgeInsetsMake(kTextOnlyInset, kTextOnlyInset, kTextOnlyInset, kTextOnlyInset));
        } else {
            auto icon = loadButtonImage(record.image);
            // An icon that cannot be loaded counts as 0 x 0, so the caption still goes to the
            // bottom of the button.
            const CGSize iconSize = icon ? icon->size() : CGSizeMake(0, 0);
            button->setImageForState(icon, UIControlStateNormal);
            // A button sets its title to the right of its image; the negative left inset takes the
            // icon's width back, so the caption is centred under it. With a row height of 66 and a
            // 30 point icon the insets are 42 at the top and -30 at the left, which leaves the
            // lowest 24 points for the caption.
            button->setTitleEdgeInsets(UIEdgeInsetsMake(rowH - kCaptionFromBottom, -iconSize.width, 0, 0));
            if (!record.text.empty()) {
                const double freeH = rowH - iconSize.height, freeW = colW - iconSize.width;
                // Centres the icon across the column and lifts it to make room for the caption.
                // With a 107 x 66 cell and a 30 point icon, 77 and 36 points are free: the insets
                // are -6 top, 38 left, 6 bottom and 39 right. Pairing floor with ceil makes left
                // and right add up to exactly the free width.
                button->setImageEdgeInsets(UIEdgeInsetsMake(-std::floor(freeH / kIconLift), std::floor(freeW / 2),
                                                            std::ceil(freeH / kIconLift), std::ceil(freeW / 2)));
            }
        }
        button->setTag(cell.tag);
        attachRecognizers(*button);
        container.addSubview(button);
    }
}

void ControlPadView::addCachedButtons(const std::filesystem::path& folder) {
    showsCache_ = true;
    // The pictures carry the rounded corners and the border.
    buttonsView_->layer().cornerRadius = 0;
    buttonsView_->layer().borderWidth = 0;
    buttonsView_->setOpaque(true);
    buttonsView_->setClipsToBounds(false);
    // The layer is only hidden, as the pictures already contain the background; the next live
    // drawing replaces it. This has to come before the loop, which adds a button with tag 1 as
    // soon as the first row has two columns.
    if (auto old = viewWithTag(kBackgroundLayerTag); old && old.get() != this) old->setHidden(true);
    for (const Cell& cell : cachedLayout(buttons_, frame().size)) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setAdjustsImageWhenHighlighted(false);
        const auto base = folder / std::to_string(cell.tag);
        // "_a" is the picture at rest and "_b" the pressed one. If a file is missing its image is
        // null, but the button still gets its frame, tag and recognizers.
        auto atRest = loadCachedButtonImage(base.string() + "_a");
        auto pressed = loadCachedButtonImage(base.string() + "_b");
        button->setBackgroundImageForState(atRest, UIControlStateNormal);
        button->setBackgroundImageForState(pressed, UIControlStateHighlighted);
        button->setBackgroundImageForState(pressed, UIControlStateSelected);
        button->setFrame(cell.frame);
        button->setTag(cell.tag);
        // No caption of its own, but a script or a person's screen reader still finds it.
        if (const ButtonRecord* record = recordForTag(cell.tag); record && !record->text.empty())
            button->setAccessibilityLabel(record->text);
        attachRecognizers(*button);
        buttonsView_->addSubview(button);
    }
}

// Splits the tag back into its place: 23 is row 2, column 3. Negative tags and places outside the
// rows give null. The pointer leads into buttons_, so it must not be kept across createButtons or
// a change through mutableButtons.
const ButtonRecord* ControlPadView::recordForTag(int tag) const {
    if (tag < 0) return nullptr;
    const auto row = static_cast<std::size_t>(tag / 10), column = static_cast<std::size_t>(tag % 10);
    if (row >= buttons_.size() || column >= shownColumns(buttons_[row])) return nullptr;
    return &buttons_[row][column];
}

}  // namespace zr
