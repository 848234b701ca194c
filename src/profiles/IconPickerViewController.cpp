/*
 * Shows the PNG pictures of a built-in icon folder or of the current profile's folder in an
 * indexed table, and announces the one picked. Loading the view and switching the mode both set
 * iconPath_ and then refill iconList_ from it, sorted into a section per letter and a last one for
 * the rest. The table methods answer from that list. Path and list must change together, since a
 * cell loads its picture from iconPath_ joined with the listed relative path. Picking a row posts
 * that relative path and leaves the screen.
 */
#include "profiles/IconPickerViewController.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/ProfileFolder.h"
#include "platform/Bundle.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "ui/UIApplication.h"
#include "ui/UINavigationBar.h"
#include "ui/UIViewAnimation.h"

namespace zr {

namespace fs = std::filesystem;

namespace {

constexpr ui::CGFloat kPickerSegmentWidth = 80;
constexpr ui::CGFloat kPickerSegmentHeight = 30;
constexpr double kPickerFlipDuration = 0.5;
constexpr ui::CGFloat kPickerCellFontSize = 14;
constexpr const char* kPickerCellIdentifier = "Cell";
constexpr const char* kPickerTwinSuffix = "@2x.png";
// In section order, matching sectionOf(): the letters stand for sections 0 to 25 and the question
// mark for the last.
constexpr const char* kPickerIndexTitles[IconPickerViewController::kSectionCount] = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N",
    "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "?"};

std::string pickerLowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool pickerIsListedPicture(const fs::path& subPath) {
    const std::string name = pickerLowered(subPath.filename().string());
    return subPath.extension().string().size() == 4 && pickerLowered(subPath.extension().string()) == ".png" &&
           !name.ends_with(kPickerTwinSuffix);
}

/// Whether `path` (a link, resolved) stays inside `root` (resolved).
bool pickerStaysInside(const fs::path& path, const fs::path& root) {
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    // A link whose target is missing cannot be resolved and counts as outside.
    if (ec) return false;
    // Compared component by component, not as text: with the root "/a/icons", the path
    // "/a/icons2/x.png" differs at its second name and is outside, though the text begins alike.
    auto rootIt = root.begin();
    auto it = target.begin();
    for (; rootIt != root.end(); ++rootIt, ++it)
        if (it == target.end() || *it != *rootIt) return false;
    return true;
}

}  // namespace

IconPickerViewController::IconPickerViewController(ui::UITableViewStyle style) : UITableViewController(style) {}

IconPickerViewController::~IconPickerViewController() = default;

std::shared_ptr<IconPickerViewController> IconPickerViewController::self() {
    return std::static_pointer_cast<IconPickerViewController>(sharedController());
}

// --- folders ---

fs::path IconPickerViewController::builtInFolder() const {
    // The caller names one of the bundle's folders; anything else lists nothing.
    if (!ProfileFolder::isValidNewProfileName(iconFolder_)) return {};
    return fs::path(platform::Bundle::mainBundle().resourcePath()) / "Images" / iconFolder_;
}

// When the profile gives no folder the path is empty, and listPictures() turns that into empty
// sections.
fs::path IconPickerViewController::customFolder() const {
    auto folder = ProfileFolder::current().folderPath(currentProfile_);
    return folder.ok() ? *folder : fs::path();
}

// Goes by the first byte of the relative path, so a picture in a subfolder is filed under the
// folder's name: "media/play.png" lands in section 12 (M), "7.png" in the last one.
long IconPickerViewController::sectionOf(const std::string& subPath) {
    if (subPath.empty()) return kSectionCount - 1;
    const auto c = static_cast<unsigned char>(subPath.front());
    const int lower = std::tolower(c);
    // The test against 0x80 keeps non-ASCII bytes in the last section, even if the locale lowers
    // one of them to a letter.
    return lower >= 'a' && lower <= 'z' && c < 0x80 ? lower - 'a' : kSectionCount - 1;
}

// Walks the folder and its subfolders and stops after `limit` pictures. The cut comes before the
// sorting, so which pictures a larger folder loses depends on the order in which the file system
// returns them.
std::array<std::vector<std::string>, IconPickerViewController::kSectionCount> IconPickerViewController::listPictures(
    const fs::path& folder, std::size_t limit) {
    std::array<std::vector<std::string>, kSectionCount> sections;
    if (folder.empty()) return sections;
    std::error_code ec;
    // Resolved first, because pickerStaysInside() compares resolved paths and the relative paths
    // below are taken from this same root.
    const fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec)) return sections;
    // Linked folders are not entered (the iterator does not follow them); linked files count
    // only when they resolve inside the folder.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    std::size_t listed = 0;
    // Advancing with an error code keeps the walk from throwing; an error ends it, and what was
    // listed so far is kept.
    for (const fs::recursive_directory_iterator end; !ec && it != end && listed < limit; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // Separate from `ec`, so that a file that cannot be examined is skipped without ending the
        // whole walk.
        std::error_code entryError;
        if (entry.is_symlink(entryError) && !pickerStaysInside(entry.path(), root)) continue;
        // This test follows links, so a link to a picture within the folder passes and is listed
        // under the link's own path.
        if (!entry.is_regular_file(entryError)) continue;
        const fs::path subPath = entry.path().lexically_relative(root);
        if (!pickerIsListedPicture(subPath)) continue;
        const std::string text = subPath.generic_string();
        sections[static_cast<std::size_t>(sectionOf(text))].push_back(text);
        ++listed;
    }
    for (auto& section : sections) {
        // Case is ignored first; names equal but for case fall back to byte order, so "Play.png"
        // comes before "play.png" whatever order the walk found them in.
        std::sort(section.begin(), section.end(), [](const std::string& a, const std::string& b) {
            const std::string la = pickerLowered(a), lb = pickerLowered(b);
            return la != lb ? la < lb : a < b;
        });
    }
    return sections;
}

void IconPickerViewController::loadIconList() {
    ZR_DCHECK_MAIN_THREAD();
    iconList_ = listPictures(iconPath_);
}

// --- life cycle ---

void IconPickerViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    // Set here and not in the constructor, where weak_from_this() is still empty because no
    // shared_ptr owns the object yet.
    me_ = platform::Target(weak_from_this());
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(ui::UIBarStyle::Black);
    auto table = tableView();
    table->setBackgroundColor(ui::UIColor::colorWithWhiteAlpha(0.25, 1));
    table->setSeparatorColor(ui::UIColor::colorWithWhiteAlpha(0.4, 1));
    table->setRowHeight(kRowHeight);

    modeControl_ = ui::UIView::create<ui::UISegmentedControl>(std::vector<std::string>{"Built-in", "Custom"});
    modeControl_->setSegmentedControlStyle(ui::UISegmentedControlStyle::Bar);
    modeControl_->setWidthForSegmentAtIndex(kPickerSegmentWidth, kBuiltInSegment);
    modeControl_->setWidthForSegmentAtIndex(kPickerSegmentWidth, kCustomSegment);
    modeControl_->setFrame(ui::CGRectMake(0, 0, 2 * kPickerSegmentWidth, kPickerSegmentHeight));
    modeControl_->setSelectedSegmentIndex(showProfileIcons_ ? kCustomSegment : kBuiltInSegment);
    // The controller owns the control, so a strong capture in its action would keep both alive for
    // good.
    std::weak_ptr<IconPickerViewController> weak = self();
    modeControl_->addTargetActionForControlEvents(
        me_, "toggleMode:",
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto s = weak.lock()) s->toggleMode();
        },
        ui::UIControlEventValueChanged);
    navigationItem().setTitleView(modeControl_);

    iconPath_ = showProfileIcons_ ? customFolder() : builtInFolder();
    loadIconList();
    auto& device = ui::UIDevice::currentDevice();
    scale_ = pictureScaleForDevice(device.model(), ui::UIScreen::mainScreen().scale());
}

// Turns the flag over without reading the control, then sets the control from it, so the two agree
// however this was called.
void IconPickerViewController::toggleMode() {
    ZR_DCHECK_MAIN_THREAD();
    showProfileIcons_ = !showProfileIcons_;
    if (modeControl_) modeControl_->setSelectedSegmentIndex(showProfileIcons_ ? kCustomSegment : kBuiltInSegment);
    const unsigned flip = showProfileIcons_ ? ui::UIViewAnimationOptionTransitionFlipFromRight
                                            : ui::UIViewAnimationOptionTransitionFlipFromLeft;
    std::weak_ptr<IconPickerViewController> weak = self();
    ui::UIViewAnimation::transitionWithViewDurationOptionsAnimationsCompletion(
        tableView(), kPickerFlipDuration, flip,
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            // Folder, list and table change in one go inside the transition. If reloadData() came
            // before the new list, the table would show the old rows.
            s->iconPath_ = s->showProfileIcons_ ? s->customFolder() : s->builtInFolder();
            s->loadIconList();
            s->tableView()->reloadData();
        },
        {});
}

// --- table ---

const std::string* IconPickerViewController::subPathAt(ui::NSIndexPath ip) const {
    // An index path outside the list gives null, which callers must check. The pointer is good
    // only until loadIconList() next replaces the list.
    if (ip.section < 0 || ip.section >= kSectionCount) return nullptr;
    const auto& section = iconList_[static_cast<std::size_t>(ip.section)];
    if (ip.row < 0 || ip.row >= static_cast<long>(section.size())) return nullptr;
    return &section[static_cast<std::size_t>(ip.row)];
}

long IconPickerViewController::numberOfSectionsInTableView(ui::UITableView&) { return kSectionCount; }

long IconPickerViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long section) {
    if (section < 0 || section >= kSectionCount) return 0;
    return static_cast<long>(iconList_[static_cast<std::size_t>(section)].size());
}

std::vector<std::string> IconPickerViewController::sectionIndexTitlesForTableView(ui::UITableView&) {
    return {std::begin(kPickerIndexTitles), std::end(kPickerIndexTitles)};
}

std::optional<ui::CGFloat> IconPickerViewController::tableViewHeightForRowAtIndexPath(ui::UITableView&,
                                                                                      ui::NSIndexPath) {
    return kRowHeight;
}

ui::UITableViewCellPtr IconPickerViewController::tableViewCellForRowAtIndexPath(ui::UITableView& table,
                                                                                ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    auto cell = table.dequeueReusableCellWithIdentifier(kPickerCellIdentifier);
    if (!cell) cell = ui::UIView::create<ui::UITableViewCell>(ui::UITableViewCellStyle::Default, kPickerCellIdentifier);
    // A reused cell still carries another row's text and picture, so both are set each time, and
    // emptied when there is no path.
    const std::string* subPath = subPathAt(ip);
    // The pictures are drawn for the dark list: the rows let it show through.
    cell->setBackgroundColor(ui::UIColor::clearColor());
    auto label = cell->textLabel();
    label->setBackgroundColor(ui::UIColor::clearColor());
    // Only the file name is shown, though a picture in a subfolder is filed and sorted by its
    // whole relative path.
    label->setText(subPath ? fs::path(*subPath).filename().string() : std::string());
    label->setFont(ui::UIFont::boldSystemFontOfSize(kPickerCellFontSize));
    label->setTextColor(ui::UIColor::colorWithWhiteAlpha(0.9, 1));
    label->setShadowColor(ui::UIColor::blackColor());
    label->setShadowOffset(ui::CGSizeMake(0, 1));
    label->setTextAlignment(ui::UITextAlignment::Right);
    cell->imageView()->setImage(subPath ? loadImage((iconPath_ / *subPath).string(), scale_) : nullptr);
    return cell;
}

void IconPickerViewController::tableViewDidSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    const std::string* subPath = subPathAt(ip);
    if (!subPath) return;
    // A copy, because observers run during the post and a reload of the list would invalidate the
    // pointer.
    const std::string chosen = *subPath;
    // The path sent is relative to iconPath_; the notification does not say which of the two
    // folders was showing.
    platform::NotificationCenter::defaultCenter().postNotificationName(
        kIconSelectedNotification, {}, platform::Value::dictionary({{"iconPath", chosen}}));
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace zr
