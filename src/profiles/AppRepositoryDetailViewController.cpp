/*
 * Shows one catalogue entry, held in appDetails_, as a table of a title row with an install
 * button, labelled text rows, a strip of screenshots and a footer. Cells are filled from
 * appDetails_ when the table asks for them, and the text rows share measured heights through
 * textHeights_, so row height and label frames agree. Screenshots come from imageCache_; when the
 * cache reports a change the whole table reloads and the strip is built again with what has
 * arrived. viewDidLoad has to run before cells are made, because it sets up me_, the cache and the
 * scale they use. A tap on the install button hands the entry's link to AppServices.
 */
#include "profiles/AppRepositoryDetailViewController.h"

#include <algorithm>

#include "platform/Check.h"
#include "platform/DateFormat.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "screens/AppServices.h"
#include "ui/TextDrawing.h"
#include "ui/UIFont.h"
#include "ui/UIImage.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"

namespace zr {

using ui::NSIndexPath;

namespace {

constexpr ui::CGFloat kNameFontSize = 18;
// With adjustsFontSizeToFitWidth on, a long name shrinks from 18 points down to this size before
// it is cut off.
constexpr ui::CGFloat kNameMinimumFontSize = 14;
constexpr ui::CGFloat kInfoFontSize = 13;
constexpr ui::CGFloat kFooterFontSize = 10;
constexpr ui::CGFloat kTitleLabelX = 5;
constexpr ui::CGFloat kValueLabelX = 90;
constexpr ui::CGFloat kRowPadding = 5;
constexpr ui::CGFloat kWebsitePadding = 15;
constexpr ui::CGFloat kNotesPadding = 25;
// infoCell finds its labels again by these tags when a cell is reused. They must differ from each
// other and from 0, the tag a view has by default, or the lookup could return the wrong view.
constexpr long kValueTag = 1;
constexpr long kTitleTag = 2;
constexpr const char* kInstallPicture = "profile-install.png";
constexpr const char* kInstallPictureDown = "profile-install-click.png";
constexpr const char* kFooterText = "Installed profiles appear in your list of profiles.";
// Used for the cell and for both of its labels, so that the labels do not stand out as boxes
// against the row.
constexpr ui::UIColor kInfoBackground = ui::UIColor::colorWithWhiteAlpha(0.95, 1.0);
// The form in which an entry's version field is read: month, day, year, as in "3/7/2012".
constexpr const char* kVersionFormat = "M/d/yyyy";
// The calendar year: "YYYY" would print the week-based year, a year too late in the last days
// of some Decembers.
constexpr const char* kUpdatedFormat = "MMMM d, yyyy";

// One text row: its label, the catalogue field it shows as a pointer to member, and extra space
// below the text. The pointer also serves as the row's identity, since infoRow compares it to pick
// special formatting.
struct InfoRowKind {
    const char* title;
    std::optional<std::string> CatalogueEntry::*value;
    ui::CGFloat padding;
};

// Sections 1 and 2, row by row.
const InfoRowKind kInfoRows[] = {
    {"Description", &CatalogueEntry::description, 0},
    {"Website", &CatalogueEntry::url, kWebsitePadding},
};
// "Updated" reads the version field, which updatedText treats as a date. A row added here or in
// kInfoRows also needs the bounds in infoRowAt and the row counts in
// tableViewNumberOfRowsInSection raised.
const InfoRowKind kMoreRows[] = {
    {"Author", &CatalogueEntry::creator, 0},
    {"Updated", &CatalogueEntry::version, 0},
    {"Notes", &CatalogueEntry::notes, kNotesPadding},
};

// Returns null for sections without text rows and for rows out of range, so callers test the
// result before using it.
const InfoRowKind* infoRowAt(long section, long row) {
    if (section == AppRepositoryDetailViewController::kInfoSection && row >= 0 && row < 2) return &kInfoRows[row];
    if (section == AppRepositoryDetailViewController::kMoreSection && row >= 0 && row < 3) return &kMoreRows[row];
    return nullptr;
}

// A value shows in a box of six lines of some sixty characters at the most (kValueBox), so a
// longer one is measured and drawn from a prefix well beyond what fits: the same picture, at a
// cost that does not grow with the text (a catalogue may send megabytes; laying out even four
// kilobytes took most of a frame).
constexpr std::size_t kShownValueBytes = 1024;

std::string shownValue(const std::string& text) {
    if (text.size() <= kShownValueBytes) return text;
    // text is longer than this here, so text[end] is a valid read. If byte 1024 is the second byte
    // of a two-byte character, end steps back to 1023, the lead byte, and substr(0, 1023) leaves
    // that character out whole.
    std::size_t end = kShownValueBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // whole characters
    return text.substr(0, end);
}

// The height of the text wrapped at the box's width; the box also limits how tall the result can
// get.
ui::CGFloat textHeight(const std::string& text, const ui::UIFont& font, ui::CGSize box) {
    return ui::measureText(text, font, box, ui::UILineBreakMode::WordWrap).height;
}

}  // namespace

AppRepositoryDetailViewController::AppRepositoryDetailViewController(ui::UITableViewStyle style)
    : UITableViewController(style) {}

AppRepositoryDetailViewController::~AppRepositoryDetailViewController() {
    // me_ is null when the view was never loaded, and then no observer was registered.
    if (!me_.isNull()) platform::NotificationCenter::defaultCenter().removeObserver(me_);
}

std::shared_ptr<AppRepositoryDetailViewController> AppRepositoryDetailViewController::self() {
    return std::static_pointer_cast<AppRepositoryDetailViewController>(sharedController());
}

void AppRepositoryDetailViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    // Made here and not in the constructor: weak_from_this is empty until a shared_ptr owns the
    // object.
    me_ = platform::Target(weak_from_this());
    setTitle("Info");
    auto table = tableView();
    table->setBackgroundColor(ui::UIColor::lightGrayColor());
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    table->setAllowsSelection(false);
    // The cache outlives an unload of the view, which empties it but keeps the object, so a second
    // load reuses it with its settings.
    if (!imageCache_) {
        imageCache_ = UrlImageCache::create();
        imageCache_->setShouldResizeImage(false);
        // Every screenshot an entry may show stays in the cache while the detail is open.
        imageCache_->setMaxItems(kMaximumScreenshots);
    }
    scale_ = catalogueScreenScale();
    // A second registration after the view is loaded again would reload the table twice for each
    // cache update.
    if (isFirstViewLoad()) {
        platform::NotificationCenter::defaultCenter().addObserver(
            me_, kUrlImageCacheUpdatedNotification, {}, [weak = std::weak_ptr(self())](const platform::Notification&) {
                // The weak pointer keeps the notification centre from holding the controller
                // alive, which would put off the destructor that removes the observer.
                if (auto s = weak.lock()) s->handleImageCacheNotification();
            });
    }
}

void AppRepositoryDetailViewController::viewDidUnload() {
    UITableViewController::viewDidUnload();
    if (imageCache_) imageCache_->clearCache();
}

void AppRepositoryDetailViewController::handleImageCacheNotification() {
    // Reloading makes screenshotCell ask the cache for each link again, and pictures that have
    // arrived replace their placeholders.
    if (auto table = tableView()) table->reloadData();
}

void AppRepositoryDetailViewController::downloadProfile() {
    ZR_DCHECK_MAIN_THREAD();
    // A missing link and an empty one are treated alike: nothing is requested.
    const std::string link = appDetails_.downloadUrl.value_or("");
    if (link.empty()) return;
    if (auto app = AppServices::shared()) app->downloadProfile(link);
}

// --- rows ---

std::string AppRepositoryDetailViewController::updatedText(const std::optional<std::string>& version) {
    if (!version) return {};
    platform::DateFormatOptions options;
    // Parsing and formatting share one time zone, so the day cannot shift between them: "3/7/2012"
    // becomes "March 7, 2012".
    options.timeZone = "UTC";
    auto date = platform::parseDate(*version, kVersionFormat, options);
    // Text that does not parse as a date gives an empty value, the same as a missing version.
    return date ? platform::formatDate(*date, kUpdatedFormat, options) : std::string();
}

std::pair<std::string, std::string> AppRepositoryDetailViewController::infoRow(long section, long row) const {
    const InfoRowKind* kind = infoRowAt(section, row);
    if (!kind) return {};
    const auto& value = appDetails_.*(kind->value);
    // The date goes through updatedText, so the raw version string is not what the row shows.
    if (kind->value == &CatalogueEntry::version) return {kind->title, updatedText(value)};
    // Missing or empty notes read "None", while the other text rows leave a missing value blank.
    if (kind->value == &CatalogueEntry::notes) return {kind->title, value && !value->empty() ? shownValue(*value) : "None"};
    return {kind->title, value ? shownValue(*value) : std::string()};
}

// Measures a row's title and value once and keeps the pair under its section and row. The height
// query and infoCell both come here, so repeated layout does not measure the text again.
std::pair<ui::CGFloat, ui::CGFloat> AppRepositoryDetailViewController::textHeights(long section, long row) {
    const auto key = std::pair{section, row};
    if (auto it = textHeights_.find(key); it != textHeights_.end()) return it->second;
    const auto [titleText, valueText] = infoRow(section, row);
    // The fonts and box widths must stay the same as those infoCell gives its labels, or text
    // would be clipped or leave a gap.
    const std::pair heights{textHeight(titleText, ui::UIFont::boldSystemFontOfSize(kInfoFontSize), kTitleBox),
                            textHeight(valueText, ui::UIFont::systemFontOfSize(kInfoFontSize), kValueBox)};
    textHeights_.emplace(key, heights);
    return heights;
}

long AppRepositoryDetailViewController::numberOfSectionsInTableView(ui::UITableView&) { return kSectionCount; }

long AppRepositoryDetailViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long section) {
    switch (section) {
        case kTitleSection: return 1;
        case kInfoSection: return 2;
        case kMoreSection: return 3;
        // Without screenshots the section has no row, so neither its fixed height nor an empty
        // strip appears.
        case kScreenshotSection: return appDetails_.screenshots.empty() ? 0 : 1;
        case kFooterSection: return 1;
        default: return 0;
    }
}

std::optional<ui::CGFloat> AppRepositoryDetailViewController::tableViewHeightForRowAtIndexPath(ui::UITableView&,
                                                                                               NSIndexPath ip) {
    switch (ip.section) {
        case kTitleSection: return kTitleRowHeight;
        case kScreenshotSection: return kScreenshotRowHeight;
        case kFooterSection: return kFooterRowHeight;
        default: break;
    }
    const InfoRowKind* kind = infoRowAt(ip.section, ip.row);
    if (!kind) return std::nullopt;
    // The row holds both labels: one without a value (a missing key, or "None") is still as
    // high as its title, so the title never reaches into the next row.
    const auto [title, value] = textHeights(ip.section, ip.row);
    // With a title 16 high and a value 48 high, "Website" gets 48 + 15 + 5 = 68 and "Description"
    // 48 + 0 + 5 = 53.
    return std::max(title, value) + kind->padding + kRowPadding;
}

ui::UITableViewCellPtr AppRepositoryDetailViewController::tableViewCellForRowAtIndexPath(ui::UITableView& table,
                                                                                         NSIndexPath ip) {
    switch (ip.section) {
        case kTitleSection: return titleCell(table);
        case kScreenshotSection: return screenshotCell(table);
        case kFooterSection: return footerCell(table);
        default: return infoCell(table, ip.section, ip.row);
    }
}

void AppRepositoryDetailViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView&,
                                                                                  ui::UITableViewCell& cell,
                                                                                  NSIndexPath ip) {
    // Set just before display because a UIKit table may apply its own background after the cell
    // has been returned.
    cell.setBackgroundColor(ip.section == kScreenshotSection ? ui::UIColor::darkGrayColor() : kInfoBackground);
}

ui::UITableViewCellPtr AppRepositoryDetailViewController::titleCell(ui::UITableView& table) {
    auto cell = table.dequeueReusableCellWithIdentifier("IconCell");
    // The button and its action are added once, when the cell is created; a reused cell already
    // has them, and everything below is set again on each pass.
    if (!cell) {
        cell = ui::UIView::create<ui::UITableViewCell>(ui::UITableViewCellStyle::Subtitle, "IconCell");
        auto install = std::make_shared<ui::UIButton>(kInstallButtonFrame, ui::UIButtonType::Custom);
        install->setImageForState(ui::UIImage::imageNamed(kInstallPicture), ui::UIControlStateNormal);
        install->setImageForState(ui::UIImage::imageNamed(kInstallPictureDown), ui::UIControlStateHighlighted);
        install->addTargetActionForControlEvents(
            me_, "downloadProfile:",
            [weak = std::weak_ptr(self())](ui::UIControl&, ui::UIEvent*) {
                // A weak capture, since a strong one would form a cycle: controller, table, cell,
                // button and back to the controller.
                if (auto s = weak.lock()) s->downloadProfile();
            },
            ui::UIControlEventTouchUpInside);
        cell->setAccessoryView(install);
    }
    auto label = cell->textLabel();
    label->setText(appDetails_.app.value_or(""));
    label->setFont(ui::UIFont::boldSystemFontOfSize(kNameFontSize));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(kNameMinimumFontSize);
    label->setShadowColor(ui::UIColor::whiteColor());
    // One device pixel in points: 1 at scale 1, 0.5 at scale 2. The test avoids dividing by zero.
    label->setShadowOffset(ui::CGSizeMake(0, 1 / (scale_ > 0 ? scale_ : 1)));
    cell->detailTextLabel()->setText(appDetails_.company.value_or(""));
    cell->imageView()->setImage(appIcon_);
    // Without a link there is nothing to install.
    if (auto* install = dynamic_cast<ui::UIButton*>(cell->accessoryView().get()))
        install->setEnabled(appDetails_.downloadUrl && !appDetails_.downloadUrl->empty());
    return cell;
}

ui::UITableViewCellPtr AppRepositoryDetailViewController::infoCell(ui::UITableView& table, long section, long row) {
    auto cell = table.dequeueReusableCellWithIdentifier("InfoCell");
    // Fonts, colours and tags are fixed at creation; texts and frames depend on the row and are
    // set below, because one reused cell may serve any of the text rows.
    if (!cell) {
        cell = ui::UIView::create<ui::UITableViewCell>(ui::UITableViewCellStyle::Default, "InfoCell");
        auto title = std::make_shared<ui::UILabel>();
        title->setTag(kTitleTag);
        title->setFont(ui::UIFont::boldSystemFontOfSize(kInfoFontSize));
        title->setTextColor(ui::UIColor::darkGrayColor());
        title->setTextAlignment(ui::UITextAlignment::Right);
        title->setBackgroundColor(kInfoBackground);
        cell->contentView()->addSubview(title);
        auto value = std::make_shared<ui::UILabel>();
        value->setTag(kValueTag);
        value->setFont(ui::UIFont::systemFontOfSize(kInfoFontSize));
        value->setTextColor(ui::UIColor::grayColor());
        value->setTextAlignment(ui::UITextAlignment::Left);
        value->setBackgroundColor(kInfoBackground);
        value->setLineBreakMode(ui::UILineBreakMode::WordWrap);
        // Zero lifts the line limit, leaving the measured height of the frame to decide how much
        // shows.
        value->setNumberOfLines(0);
        cell->contentView()->addSubview(value);
    }
    const auto [titleText, valueText] = infoRow(section, row);
    const auto [titleHeight, valueHeight] = textHeights(section, row);
    auto content = cell->contentView();
    if (auto title = std::dynamic_pointer_cast<ui::UILabel>(content->viewWithTag(kTitleTag))) {
        title->setText(titleText);
        // Both labels start at the top of the row, so a one-line title lines up with the first
        // line of a longer value.
        title->setFrame(ui::CGRectMake(kTitleLabelX, 0, kTitleBox.width, titleHeight));
    }
    if (auto value = std::dynamic_pointer_cast<ui::UILabel>(content->viewWithTag(kValueTag))) {
        value->setText(valueText);
        value->setFrame(ui::CGRectMake(kValueLabelX, 0, kValueBox.width, valueHeight));
    }
    return cell;
}

ui::UITableViewCellPtr AppRepositoryDetailViewController::screenshotCell(ui::UITableView& table) {
    auto cell = table.dequeueReusableCellWithIdentifier("ScreensCell");
    if (!cell) {
        cell = ui::UIView::create<ui::UITableViewCell>(ui::UITableViewCellStyle::Default, "ScreensCell");
        cell->setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    }
    auto content = cell->contentView();
    // Iterates over a copy, because removing a view changes the list of subviews. The previous
    // strip has to go first, or strips would pile up in a reused cell.
    for (const auto& sub : std::vector<ui::UIViewPtr>(content->subviews())) sub->removeFromSuperview();

    const auto& shots = appDetails_.screenshots;
    auto strip = ui::UIView::create<ui::UIScrollView>(ui::CGRectMake(0, 0, 320, kScreenshotRowHeight));
    // Paging moves by the width of the bounds, so the bounds are one page wide. Changing them
    // keeps the centre, which leaves the page in the middle of the 320-point row.
    strip->setBounds(ui::CGRectMake(0, 0, kPageWidth, kScreenshotRowHeight));
    // Lets the neighbouring pictures show on either side of the page, outside the strip's own
    // bounds.
    strip->setClipsToBounds(false);
    strip->setPagingEnabled(true);
    strip->setShowsHorizontalScrollIndicator(false);
    strip->setShowsVerticalScrollIndicator(false);
    strip->setBackgroundColor(ui::UIColor::darkGrayColor());
    strip->setContentSize(ui::CGSizeMake(kPageWidth * static_cast<ui::CGFloat>(shots.size()), kScreenshotRowHeight));
    for (std::size_t i = 0; i < shots.size(); ++i) {
        // Null while the cache has no picture for the link; the view is still added, so each
        // screenshot keeps its page.
        auto picture = imageCache_ ? imageCache_->getImage(shots[i]) : nullptr;
        auto view = std::make_shared<ui::UIImageView>(picture);
        // An image view without a picture has no size of its own, so the placeholder size stands
        // in for it and is scaled like a real one.
        if (!picture) view->setFrame(ui::CGRectMake(0, 0, kMissingScreenshot.width, kMissingScreenshot.height));
        const ui::CGFloat w = view->frame().size.width * kScreenshotScale;
        const ui::CGFloat h = view->frame().size.height * kScreenshotScale;
        // Centres picture i within page i. If a page were 200 wide and a picture 160, the first
        // would start at 20 and the second at 220.
        view->setFrame(ui::CGRectMake((kPageWidth - w) / 2 + kPageWidth * static_cast<ui::CGFloat>(i),
                                      (kScreenshotRowHeight - h) / 2, w, h));
        view->layer().borderColor = ui::UIColor::grayColor();
        view->layer().borderWidth = 1.0;
        strip->addSubview(view);
    }
    content->addSubview(strip);
    return cell;
}

ui::UITableViewCellPtr AppRepositoryDetailViewController::footerCell(ui::UITableView& table) {
    auto cell = table.dequeueReusableCellWithIdentifier("FooterCell");
    if (!cell) cell = ui::UIView::create<ui::UITableViewCell>(ui::UITableViewCellStyle::Default, "FooterCell");
    auto label = cell->textLabel();
    label->setText(kFooterText);
    label->setFont(ui::UIFont::systemFontOfSize(kFooterFontSize));
    label->setTextColor(ui::UIColor::darkGrayColor());
    label->setTextAlignment(ui::UITextAlignment::Center);
    label->setShadowColor(ui::UIColor::whiteColor());
    // Half a point at any scale, unlike the title row's shadow, which follows scale_.
    label->setShadowOffset(ui::CGSizeMake(0, 0.5));
    return cell;
}

}  // namespace zr
