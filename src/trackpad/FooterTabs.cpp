/*
 * Works out where footer tabs sit and builds one finished button per record. The x and width that
 * footerTabSlots returns are what makeFooterTab takes, with x advanced by the width for later
 * tabs. makeFooterTab picks pictures through iconPath, styles the title, and for pad tabs reads
 * the records on either side, so it needs the whole list in display order. No state is kept
 * between calls.
 */
#include "trackpad/FooterTabs.h"

#include <cmath>
#include <optional>
#include <string>

#include "core/ProfileFolder.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "ui/UIColor.h"
#include "ui/UIFont.h"
#include "ui/UIImage.h"
#include "ui/UILabel.h"

namespace zr {

using namespace ui;

namespace {

constexpr unsigned kTabsWidth = 310;
constexpr unsigned kMaxTabWidth = 80;
constexpr double kTabsLeft = 5;
constexpr double kTabTop = 2;
constexpr double kTabHeight = 44;
constexpr double kTabFontSize = 9;
constexpr double kTabTitleTop = 30;
constexpr int kSegmentCapSingle = 6;
constexpr int kSegmentCap = 7;
constexpr int kSegmentOnCap = 28;
constexpr const char* kTabIconFolder = "Images/TabIcons";

// Gives a path only when the name passes the check and a regular file exists there. The error_code
// overload makes a file system error count as "not found" instead of throwing. An empty folder is
// turned down as well, which is how a tab without a profile folder moves on to the bundle's icons.
std::optional<std::string> iconPath(const std::filesystem::path& folder, const std::string& name) {
    if (name.empty() || folder.empty() || !platform::isSafeName(name, platform::NameKind::RelativePath))
        return std::nullopt;
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / name, ec)) return (folder / name).string();
    return std::nullopt;
}

// A picture that could not be loaded stays null here, and a cap of 0 returns it unstretched.
UIImagePtr bundleImage(const std::string& name, int leftCap) {
    auto image = UIImage::imageNamed(name);
    return image && leftCap > 0 ? image->stretchableImageWithLeftCapWidthTopCapHeight(leftCap, 0) : image;
}

}  // namespace

FooterTabSlots footerTabSlots(std::size_t count) {
    if (count == 0) return {};
    // Whole points only: three tabs give 310 / 3 = 103, cut to 80, which leaves 70 points over;
    // half of that plus 5 puts the first tab at x = 40.
    unsigned width = kTabsWidth / static_cast<unsigned>(count);
    if (width > kMaxTabWidth) width = kMaxTabWidth;
    // The width was rounded down, so count * width cannot exceed kTabsWidth and the unsigned
    // subtraction cannot wrap.
    const double x = static_cast<double>((kTabsWidth - static_cast<unsigned>(count) * width) >> 1) + kTabsLeft;
    return {x, static_cast<double>(width)};
}

// Searching backwards from position 0 tests the prefix alone, without scanning the rest of the
// action.
bool isPadTabAction(std::string_view action) {
    return action.rfind("[OVERLAY", 0) == 0 || action.rfind("[CONTROLPAD", 0) == 0;
}

std::shared_ptr<UIButton> makeFooterTab(const std::vector<ButtonRecord>& buttons, std::size_t i, double x, double width,
                                        const std::filesystem::path& folder, double scale, bool insetUntitled) {
    const ButtonRecord& record = buttons[i];
    const bool pad = isPadTabAction(record.action);
    UIImagePtr normal, selected;
    // Tries one folder and reports whether the record's picture file exists there. The selected
    // picture is looked up beside it, so "a/mail.jpg" pairs with "a/mail-on.png"; without one, the
    // normal picture serves both states.
    auto pictures = [&](const std::filesystem::path& where) {
        auto found = iconPath(where, record.image);
        if (!found) return false;
        std::string on = std::filesystem::path(record.image).replace_extension().string() + "-on.png";
        normal = loadImage(*found, scale);
        auto onPath = iconPath(where, on);
        selected = onPath ? loadImage(*onPath, scale) : nullptr;
        if (!selected) selected = normal;
        return true;
    };
    const std::filesystem::path icons =
        std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / kTabIconFolder;
    // A record with no image name fails both lookups and ends here. The first tab then uses
    // "tab-1" with its "-on" variant if it is a pad tab, otherwise "number-1" for both states.
    if (!pictures(folder) && !pictures(icons)) {
        const std::string number = std::to_string(i + 1);
        const std::string base = (pad ? "tab-" : "number-") + number;
        normal = loadImage((icons / (base + ".png")).string(), scale);
        selected = pad ? loadImage((icons / (base + "-on.png")).string(), scale) : normal;
    }

    auto tab = UIButton::buttonWithType(UIButtonType::Custom);
    tab->setTitleForState(record.text, UIControlStateNormal);
    tab->setImageForState(normal, UIControlStateNormal);
    tab->setImageForState(selected, UIControlStateSelected);
    tab->setTitleColorForState(UIColor::colorWithWhiteAlpha(0.73, 1), UIControlStateNormal);
    tab->setTitleColorForState(UIColor::whiteColor(), UIControlStateHighlighted);
    tab->setTitleColorForState(UIColor::whiteColor(), UIControlStateSelected);
    tab->titleLabel()->setFont(UIFont::fontWithNameSize("HelveticaNeue-Bold", kTabFontSize));
    tab->titleLabel()->setShadowOffset(CGSizeMake(0, -1));
    tab->setReversesTitleShadowWhenHighlighted(true);
    const double pw = normal ? normal->size().width : 0;
    // A button places its title to the right of its image; the negative left inset takes the
    // picture's width back so the title centres in the tab, and the top inset pushes it below the
    // picture.
    tab->setTitleEdgeInsets(UIEdgeInsetsMake(kTabTitleTop, -pw, 0, 0));
    if (insetUntitled || !record.text.empty()) {
        // Floor on one side and ceil on the other keep the edges on whole points while leaving
        // exactly the picture's width: 77 wide with a 30 point picture gives 23 and 24. The -4 and
        // 4 lift the picture without changing its height.
        tab->setImageEdgeInsets(UIEdgeInsetsMake(-4, std::floor((width - pw) / 2), 4, std::ceil((width - pw) / 2)));
    }

    CGRect frame = CGRectMake(x, kTabTop, width, kTabHeight);
    if (pad) {
        // The neighbours decide the shape: for pad, pad, other, the first tab becomes "left" and
        // the second "right". The index tests come first so that the ends of the list are never
        // read past.
        const bool prev = i > 0 && isPadTabAction(buttons[i - 1].action);
        const bool next = i + 1 < buttons.size() && isPadTabAction(buttons[i + 1].action);
        const char* segment = prev ? (next ? "middle" : "right") : (next ? "left" : "single");
        const int cap = prev || next ? kSegmentCap : kSegmentCapSingle;
        const std::string base = std::string("segmentbutton-") + segment;
        tab->setBackgroundImageForState(bundleImage(base + ".png", cap), UIControlStateNormal);
        auto lit = bundleImage(base + "-on.png", kSegmentOnCap);
        tab->setBackgroundImageForState(lit, UIControlStateHighlighted);
        tab->setBackgroundImageForState(lit, UIControlStateSelected);
        // A joined tab starts one point earlier and is one point wider, so it overlaps its left
        // neighbour's edge while its own right edge stays put.
        if (prev) frame = CGRectMake(x - 1, kTabTop, width + 1, kTabHeight);
    }
    tab->setFrame(frame);
    tab->setTag(static_cast<long>(i + 1));
    return tab;
}

}  // namespace zr
