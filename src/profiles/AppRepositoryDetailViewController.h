// One entry of the profile catalogue: its name, maker and icon with an install button, its
// description and web site, author, update date and notes, and a paged strip of screenshots.
// The catalogue browser makes it with the plain table style, gives it the entry and the icon it
// holds, and pushes it.
//
// Install hands the entry's "download_url" (a link of the application's own scheme) to the
// application delegate's `downloadProfile`; an entry without a link shows the button disabled
// and never calls it. Screenshots load through a cache of their own (pictures kept at their
// size), cancelled when the screen goes away. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Object.h"
#include "profiles/CatalogueDocument.h"
#include "profiles/UrlImageCache.h"
#include "ui/UIButton.h"
#include "ui/UIScrollView.h"
#include "ui/UITableView.h"

namespace zr {

class AppRepositoryDetailViewController : public ui::UITableViewController {
public:
    enum Section : long { kTitleSection = 0, kInfoSection, kMoreSection, kScreenshotSection, kFooterSection };
    static constexpr long kSectionCount = 5;
    static constexpr ui::CGFloat kTitleRowHeight = 60;
    static constexpr ui::CGFloat kScreenshotRowHeight = 367;
    static constexpr ui::CGFloat kFooterRowHeight = 30;
    /// A screenshot's page, its picture's share of its own size, and the frame of a missing one.
    static constexpr ui::CGFloat kPageWidth = 240;
    static constexpr ui::CGFloat kScreenshotScale = 0.7;
    static constexpr ui::CGSize kMissingScreenshot{320, 460};
    static constexpr ui::CGRect kInstallButtonFrame{{246, 13}, {74, 27}};
    /// Value labels are 225 points wide and at most 100 high.
    static constexpr ui::CGSize kValueBox{225, 100};
    static constexpr ui::CGSize kTitleBox{75, 100};

    explicit AppRepositoryDetailViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Plain);
    ~AppRepositoryDetailViewController() override;

    // --- properties ---
    const CatalogueEntry& appDetails() const { return appDetails_; }
    void setAppDetails(CatalogueEntry details) {
        appDetails_ = std::move(details);
        textHeights_.clear();
    }
    const std::shared_ptr<ui::UIImage>& appIcon() const { return appIcon_; }
    void setAppIcon(std::shared_ptr<ui::UIImage> icon) { appIcon_ = std::move(icon); }
    const std::shared_ptr<UrlImageCache>& imageCache() const { return imageCache_; }
    double scale() const { return scale_; }

    // --- operations ---
    /// The install button's action.
    void downloadProfile();
    void handleImageCacheNotification();

    /// What a row of sections 1 and 2 shows: its title and its value.
    std::pair<std::string, std::string> infoRow(long section, long row) const;
    /// "version" ("M/d/yyyy") as "MMMM d, yyyy"; "" when it does not parse.
    static std::string updatedText(const std::optional<std::string>& version);

    // --- life cycle ---
    void viewDidLoad() override;
    void viewDidUnload() override;

    // --- table ---
    long numberOfSectionsInTableView(ui::UITableView& table) override;
    long tableViewNumberOfRowsInSection(ui::UITableView& table, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    std::optional<ui::CGFloat> tableViewHeightForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    void tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView& table, ui::UITableViewCell& cell,
                                                   ui::NSIndexPath ip) override;

private:
    std::shared_ptr<AppRepositoryDetailViewController> self();
    ui::UITableViewCellPtr titleCell(ui::UITableView& table);
    ui::UITableViewCellPtr infoCell(ui::UITableView& table, long section, long row);
    ui::UITableViewCellPtr screenshotCell(ui::UITableView& table);
    ui::UITableViewCellPtr footerCell(ui::UITableView& table);
    /// The heights of a row's title and value texts in their boxes, measured once per entry:
    /// the table asks for every row's height on every reload, and a long description costs a
    /// layout each time.
    std::pair<ui::CGFloat, ui::CGFloat> textHeights(long section, long row);

    platform::Target me_;
    CatalogueEntry appDetails_;
    std::shared_ptr<ui::UIImage> appIcon_;
    std::shared_ptr<UrlImageCache> imageCache_;
    double scale_ = 1.0;
    std::map<std::pair<long, long>, std::pair<ui::CGFloat, ui::CGFloat>> textHeights_;
};

}  // namespace zr
