// ControlPadView: one grid of push buttons that a profile shows in place of the trackpad. Each
// button carries a caption, an icon and a MacroString; a tap sends the macro, a hold presses
// it, repeats it every 0.05 s and releases it.
//
// The grid comes from a `ControlPadFile` (core/ProfileFiles.h): "<pad name>.plist" in the
// profile folder, a dictionary with "bigBox" (rows of button records: the top pad) and
// "smallBox" (one row: the bottom pad), each optional. `controlPadPlacements`
// (trackpad/ControlPadLayout.h) gives the frames the hosts place them at. Every row is laid out
// on its own (its own column width); a row shows at most 10 buttons (columns 0 to 9), since a
// button's tag is row x 10 + column: records past column 9 are ignored.
//
// How a host uses it:
//
//     auto pad = ControlPadView::initWithFrame(frame);
//     pad->setPadName("Keys_b");          // the trackpad screen: cached under this name
//     pad->setPadFile(path);              //   and valid while not older than this file
//     pad->setWallpaper(wallpaper);       // drawn under the buttons, may be null
//     pad->setProfile("Presentation");    // the profile editor: icons of the edited profile,
//     pad->setDelegate(editor);           //   and edit mode: taps are reported, nothing sent
//     pad->createButtons(rows);           // builds the buttons (from the cache when current)
//
// | host              | sets                             | gets                                 |
// |-------------------|----------------------------------|--------------------------------------|
// | trackpad screen   | padName, padFile, wallpaper      | nothing; the pad sends and caches    |
// | profile editor    | profile, delegate                | buttonWasTapped(tag); mutableButtons |
// | gesture pad       | wallpaper; one row               | nothing; the pad sends               |
// | media-centre pad  | one row                          | nothing; reads buttons() back        |
//
// Rendered buttons. A pad with a padName and a padFile and no profile keeps pictures of its
// buttons in the RenderedButtonCache (trackpad/RenderedButtonCache.h) folder
// Documents/Cache/<profile or the "Profile" setting>/<padName>: 0.2 s after it was drawn live
// it draws its two pictures (at rest, pressed) on the main thread and queues a caching run on
// the class queue (`cachingQueue`) that crops, encodes and writes one picture per button and
// state, then "done". The next pad of that folder is built from those pictures, until the pad
// file is saved again (then the folder is deleted and the pad drawn live and cached anew).
// `refreshButtons(true)` always draws live and caches nothing.
//
// Holds. A hold presses (option 1) at once and every 0.05 s, and releases (option 2) when the
// finger lifts; a hold that is cancelled, whose buttons are rebuilt, whose pad leaves the
// window or is destroyed releases the same way, so no key stays down on the computer. Each
// button repeats on its own: two held buttons with the same macro do not stop each other.
//
// Class-wide: the caching queue and an image cache (icons and cached pictures by path, at most
// 150, oldest out first) shared by every pad; the image cache is guarded by a lock.
//
// Threads: the view is main-thread only (checked); only the caching runs' cropping and writing
// happen on the class queue, working on pictures and paths taken on the main thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ProfileFiles.h"
#include "platform/OperationQueue.h"
#include "trackpad/RenderedButtonCache.h"
#include "ui/UIButton.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UIImage.h"
#include "ui/UIView.h"

namespace zr {

class ControlPadView;

/// The rows of one pad, as shown: rows of button records (ButtonRecord, core/ProfileFiles.h).
using ControlPadRows = std::vector<std::vector<ButtonRecord>>;

/// What the profile editor hears from a pad in edit mode.
class ControlPadViewDelegate {
public:
    virtual ~ControlPadViewDelegate() = default;
    /// A button was tapped; `tag` is row x 10 + column.
    virtual void controlPadViewButtonWasTapped(ControlPadView& pad, int tag) {
        (void)pad;
        (void)tag;
    }
};

class ControlPadView : public ui::UIView {
public:
    /// Seconds between a live drawing and its caching run; between two presses of a hold.
    static constexpr double kCachingDelay = 0.2;
    static constexpr double kRepeatInterval = 0.05;
    /// Most pictures the class image cache holds.
    static constexpr std::size_t kMaxCachedImages = 150;

    /// The view with its frame, its container of buttons and (with shadows on) its shadow; no
    /// buttons yet. Use this, not the constructor.
    static std::shared_ptr<ControlPadView> initWithFrame(ui::CGRect frame);
    explicit ControlPadView(ui::CGRect frame);
    ~ControlPadView() override;

    // --- properties ---
    /// Set only by the profile editor: while set the pad is in edit mode. Held weakly.
    std::shared_ptr<ControlPadViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ControlPadViewDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isEditMode() const { return !delegate_.expired(); }
    /// The rows as shown.
    const ControlPadRows& buttons() const { return buttons_; }
    /// The rows for an editor to change in place; call refreshButtons(true) afterwards.
    ControlPadRows& mutableButtons() { return buttons_; }
    /// Profile folder for icons and the cache; none: the "Profile" setting.
    const std::optional<std::string>& profile() const { return profile_; }
    void setProfile(std::optional<std::string> profile) { profile_ = std::move(profile); }
    /// The pad's folder inside the profile's cache folder (the trackpad screen: name + "_b"/"_s").
    const std::string& padName() const { return padName_; }
    void setPadName(std::string name) { padName_ = std::move(name); }
    /// The pad's ControlPadFile; its modification date decides whether the cache is current.
    const std::filesystem::path& padFile() const { return padFile_; }
    void setPadFile(std::filesystem::path file) { padFile_ = std::move(file); }
    /// Drawn under the buttons (live); null for none.
    const ui::UIImagePtr& wallpaper() const { return wallpaper_; }
    void setWallpaper(ui::UIImagePtr wallpaper) { wallpaper_ = std::move(wallpaper); }
    /// Scale of the pad's pictures, fixed at creation (1 on an iPad).
    double scale() const { return scale_; }
    /// The plain view that holds the buttons.
    const std::shared_ptr<ui::UIView>& buttonsView() const { return buttonsView_; }
    /// Whether the buttons now showing were built from the cache.
    bool showsCachedButtons() const { return showsCache_; }

    // --- building ---
    /// Rows read from a property-list value: an array of rows, each an array of records;
    /// whatever is not is left out.
    static ControlPadRows rowsFromValue(const platform::Value& rows);
    /// The host's entry point: keeps the rows and builds the buttons (refreshButtons(false)).
    void createButtons(ControlPadRows rows);
    /// Rebuilds the buttons: from the cache when it is current and `force` is false, else live
    /// (then, unless forced or with a profile set, a caching run follows after 0.2 s). A cache
    /// whose pad file was saved after it is deleted first, whatever `force` is.
    void refreshButtons(bool force);
    /// Live buttons for every record into `container`.
    void addButtons(ui::UIView& container);
    /// Draws the two pictures and queues the caching run; nothing without padName or padFile,
    /// or when a name cannot be a cache folder.
    void cacheControlPad();

    /// Where one button goes: its tag and frame in the pad's coordinates.
    struct Cell {
        int tag = 0;
        ui::CGRect frame{};
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    /// Live buttons: outer buttons reach 3 points past the left, top and right edges and 4 past
    /// the bottom. Rows or rows without records give no cells (no division by zero).
    static std::vector<Cell> liveLayout(const ControlPadRows& rows, ui::CGSize padSize);
    /// Cached buttons: no overhang; the last row and column take the rounding remainder, so the
    /// pictures tile the pad exactly.
    static std::vector<Cell> cachedLayout(const ControlPadRows& rows, ui::CGSize padSize);
    /// Caption size of a live button of a row whose columns are `columnWidth` wide.
    static double captionFontSize(double columnWidth, bool hasImage);

    // --- pictures ---
    /// A picture file at the pad's scale ("@2x" preferred on scale 2).
    ui::UIImagePtr loadImage(const std::string& path) const;
    /// An icon: the profile folder's file of that name, else the bundle's "Images/PadIcons";
    /// through the class image cache. Null for a name that is no safe relative path.
    ui::UIImagePtr loadButtonImage(const std::string& name) const;
    /// A cached picture by path through the class image cache; null when the file is missing.
    ui::UIImagePtr loadCachedButtonImage(const std::string& path) const;
    /// The part of `image` in `rect` (points), doubled in pixels when pad and picture are of
    /// scale 2; a picture of scale 1. Null when nothing is left.
    ui::UIImagePtr imageByCroppingToRect(const ui::UIImagePtr& image, ui::CGRect rect) const;

    // --- touch ---
    void handleSingleTap(ui::UIGestureRecognizer& recognizer);
    void handleLongPress(ui::UIGestureRecognizer& recognizer);
    /// Edit mode: tells the delegate.
    void buttonWasTapped(int tag);
    /// The record behind a tag; null when there is none.
    const ButtonRecord* recordForTag(int tag) const;
    /// Tags of the buttons held now.
    std::vector<int> heldTags() const;

    // --- class-wide ---
    /// Makes the class queue and containers (they exist from the first use on anyway).
    static void initCache();
    /// Empties the class image cache (a memory warning, a new wallpaper).
    static void clearCache();
    static std::size_t cachedImageCount();
    /// The queue every caching run executes on (tests wait on it).
    static platform::OperationQueue& cachingQueue();

    void didMoveToWindow() override;

private:
    struct Held {
        std::weak_ptr<ui::UIButton> button;
        std::string macro;
    };

    std::shared_ptr<ControlPadView> self() { return std::static_pointer_cast<ControlPadView>(shared_from_this()); }
    void build();
    std::string profileName() const;
    /// The pad's cache folder; none without a pad name or with a name that cannot be a folder.
    std::optional<RenderedButtonCache> cache() const;
    /// The background layer (tag 1) of a live drawing: wallpaper (tag 2) under "trackpad-bg.png" (tag 3).
    ui::UIViewPtr makeBackgroundLayer() const;
    void styleLiveContainer(ui::UIView& container) const;
    void addCachedButtons(const std::filesystem::path& folder);
    void attachRecognizers(ui::UIButton& button);
    std::string macroForTag(int tag) const;
    void scheduleRepeat(const std::shared_ptr<ui::UIButton>& button, const std::string& macro);
    void repeatAction(const std::weak_ptr<ui::UIButton>& button, const std::string& macro);
    void release(int tag);
    /// Releases every held button (buttons rebuilt, pad gone).
    void releaseHeldButtons();

    std::weak_ptr<ControlPadViewDelegate> delegate_;
    ControlPadRows buttons_;
    std::optional<std::string> profile_;
    std::string padName_;
    std::filesystem::path padFile_;
    ui::UIImagePtr wallpaper_;
    double scale_ = 1.0;
    bool showsCache_ = false;
    std::shared_ptr<ui::UIView> buttonsView_;
    std::map<int, Held> held_;
};

}  // namespace zr
