// What the trackpad screen asks of the control pad views it shows. The pad views live in a
// library built after this one, so the application installs their implementation here when it
// starts; until then the screen shows no pads and these calls do nothing. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Value.h"
#include "ui/UIImage.h"
#include "ui/UIView.h"

namespace zr {

/// Which grid of a control pad file a pad view shows.
enum class ControlPadBox {
    Big,    ///< "bigBox": the top pad
    Small,  ///< "smallBox": the bottom pad
};

/// One pad view as a host asks for it: the grid of one pad file, placed at `frame`.
struct ControlPadRequest {
    /// The profile whose folder holds the pad's pictures; empty: the current "Profile" setting.
    std::string profile;
    /// The pad's name, as its tab action "[CONTROLPAD:name]" gives it.
    std::string padName;
    ControlPadBox box = ControlPadBox::Big;
    ui::CGRect frame{};
    /// The box's rows of button records, as the pad file holds them (unknown keys included).
    platform::Value rows;
    /// The pad file; its modification date tells whether the pad's rendered buttons are current.
    std::filesystem::path padFile;
    /// Drawn under the buttons; null for none.
    std::shared_ptr<ui::UIImage> wallpaper;

    /// The pad's folder in the profile's rendered-button cache: the name plus "_b" or "_s".
    std::string cacheName() const { return padName + (box == ControlPadBox::Big ? "_b" : "_s"); }
};

class ControlPadHooks {
public:
    virtual ~ControlPadHooks() = default;
    /// `ControlPadView` `initCache`: creates the class-wide cache of rendered pad buttons.
    virtual void initCache() = 0;
    /// `ControlPadView` `clearCache`: empties it.
    virtual void clearCache() = 0;
    /// A pad shown on the screen gets the new wallpaper (`setWallpaper:`, null for none) and
    /// redraws its buttons (`refreshButtons:` YES).
    virtual void setWallpaperAndRefresh(ui::UIView& pad, std::shared_ptr<ui::UIImage> wallpaper) = 0;
    /// A new pad view for the request, transparent (alpha 0) and not yet on screen, with its
    /// buttons made; null when the hooks make no pads.
    virtual std::shared_ptr<ui::UIView> makeControlPad(const ControlPadRequest& request);

    /// The installed hooks; null before the application installed them.
    static std::shared_ptr<ControlPadHooks> shared();
    static void install(std::shared_ptr<ControlPadHooks> hooks);
    /// `makeControlPad` of the installed hooks; null without hooks.
    static std::shared_ptr<ui::UIView> makeControlPadView(const ControlPadRequest& request);
};

}  // namespace zr
