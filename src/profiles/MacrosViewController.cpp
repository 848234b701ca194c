// The macro lists: files, cells, running a macro, the App / Global switch. Editing (delete,
// move, add, the editor) is in MacrosViewControllerEditing.cpp.
#include "profiles/MacrosViewController.h"

#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/Utf16.h"
#include "profiles/MacroEditViewController.h"
#include "screens/AppServices.h"
#include "ui/UIApplication.h"
#include "ui/UIImage.h"
#include "ui/UIImageView.h"
#include "ui/UINavigationBar.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using ui::NSIndexPath;
using ui::UITableViewCell;
using ui::UITableViewCellStyle;

namespace {

constexpr ui::CGFloat kRowHeight = 55;
constexpr ui::CGFloat kSegmentWidth = 80;
constexpr ui::CGFloat kSegmentHeight = 30;
constexpr double kLongPressDuration = 0.7;
constexpr double kFlipDuration = 0.5;
constexpr long kAppSegment = 0;
constexpr long kGlobalSegment = 1;
constexpr const char* kMacroCell = "MacroCell";
constexpr const char* kCreateCell = "CreateCell";
constexpr const char* kBackground = "bg-main-tableview.png";
constexpr ui::UIColor kSeparatorGrey = ui::UIColor::grayColor();
constexpr ui::UIColor kCellBackground = ui::UIColor::colorWithWhiteAlpha(0.75, 1);
constexpr ui::UIColor kTextShadow = ui::UIColor::colorWithWhiteAlpha(0.9, 1);
constexpr ui::CGSize kTextShadowOffset{0, 1};
constexpr ui::UIColor kBlue{0.22, 0.33, 0.53, 1};

/// The records of a list file as the screen holds them: shared, so the editor changes them in place.
std::vector<std::shared_ptr<MacroRecord>> shared(std::vector<MacroRecord> list) {
    std::vector<std::shared_ptr<MacroRecord>> records;
    records.reserve(list.size());
    for (auto& record : list) records.push_back(std::make_shared<MacroRecord>(std::move(record)));
    return records;
}

std::vector<MacroRecord> values(const std::vector<std::shared_ptr<MacroRecord>>& records) {
    std::vector<MacroRecord> list;
    list.reserve(records.size());
    for (const auto& record : records) list.push_back(*record);
    return list;
}

/// A macro row: the title takes the width it needs (a title is what the user looks for), the
/// detail what is left beside it.
class MacroCell : public UITableViewCell {
public:
    MacroCell() : UITableViewCell(UITableViewCellStyle::Value1, kMacroCell) {}
    void layoutSubviews() override {
        UITableViewCell::layoutSubviews();
        auto title = textLabel();
        auto detail = detailTextLabel();
        const ui::CGRect t = title->frame(), d = detail->frame();
        const ui::CGFloat left = t.origin.x, right = d.origin.x + d.size.width;
        const ui::CGFloat width =
            std::min(title->sizeThatFits({right - left, t.size.height}).width, right - left - kMinimumDetailWidth);
        title->setFrame(ui::CGRectMake(left, t.origin.y, std::max<ui::CGFloat>(0, width), t.size.height));
        const ui::CGFloat detailLeft = left + width + kGap;
        detail->setFrame(
            ui::CGRectMake(detailLeft, d.origin.y, std::max<ui::CGFloat>(0, right - detailLeft), d.size.height));
    }

private:
    static constexpr ui::CGFloat kMinimumDetailWidth = 60;
    static constexpr ui::CGFloat kGap = 8;
};

void shadowed(ui::UILabel& label) {
    label.setShadowColor(kTextShadow);
    label.setShadowOffset(kTextShadowOffset);
}

}  // namespace

MacrosViewController::MacrosViewController(ui::UITableViewStyle style) : UITableViewController(style) {}

MacrosViewController::~MacrosViewController() {
    saveMacros();
    if (!me_.isNull()) platform::NotificationCenter::defaultCenter().removeObserver(me_);
}

std::shared_ptr<MacrosViewController> MacrosViewController::self() {
    return std::static_pointer_cast<MacrosViewController>(sharedController());
}

bool MacrosViewController::connectionIsMac() const {
    auto conn = AppServices::sharedConn();
    return conn && conn->isMac();
}

std::string MacrosViewController::currentProfile() const {
    auto settings = AppServices::sharedSettings();
    return settings ? settings->currentProfile().value_or(std::string()) : std::string();
}

std::string MacrosViewController::detailText(const MacroRecord& macro, bool isMac) {
    const std::string& action = macro.actionFor(isMac);
    const std::u16string units = platform::utf8ToUtf16(action);
    // The start of each character, by what a person sees as one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < units.size() && starts.size() <= kDetailCharacters;) {
        starts.push_back(i);
        const platform::Range r = platform::rangeOfComposedCharacterSequenceAtIndex(units, i);
        i = std::max(r.end(), i + 1);
    }
    if (starts.size() <= kDetailCharacters) return action;
    return platform::utf16ToUtf8(std::u16string_view(units).substr(0, starts[kDetailCharacters - 1])) + "...";
}

// --- life cycle ---

void MacrosViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    me_ = platform::Target(weak_from_this());
    setTitle("Macros");
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(ui::UIBarStyle::Black);
    setEditButton(false);

    auto table = tableView();
    auto background = std::make_shared<ui::UIImageView>(ui::UIImage::imageNamed(kBackground));
    table->setBackgroundView(background);
    table->setIndicatorStyle(ui::UIScrollViewIndicatorStyle::White);
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::SingleLineEtched);
    table->setSeparatorColor(kSeparatorGrey);
    table->setAllowsSelectionDuringEditing(true);
    table->setRowHeight(kRowHeight);

    if (showGlobalMacrosOnly_) {
        showGlobalMacros_ = true;
        loadMacros();
    } else {
        // Without a current profile there is no profile list to show or write.
        const bool hasProfile = !currentProfile().empty();
        if (!hasProfile) showGlobalMacros_ = true;
        loadMacros();
        if (!showGlobalMacros_ && macros_.empty()) {
            showGlobalMacros_ = true;
            loadMacros();
        }
        modeControl_ = std::make_shared<ui::UISegmentedControl>(std::vector<std::string>{"App", "Global"});
        modeControl_->setSegmentedControlStyle(ui::UISegmentedControlStyle::Bar);
        modeControl_->setWidthForSegmentAtIndex(kSegmentWidth, kAppSegment);
        modeControl_->setWidthForSegmentAtIndex(kSegmentWidth, kGlobalSegment);
        modeControl_->setFrame(ui::CGRectMake(0, 0, 2 * kSegmentWidth, kSegmentHeight));
        modeControl_->setSelectedSegmentIndex(showGlobalMacros_ ? kGlobalSegment : kAppSegment);
        modeControl_->setEnabledForSegmentAtIndex(hasProfile, kAppSegment);
        std::weak_ptr<MacrosViewController> weak = self();
        modeControl_->addTargetActionForControlEvents(
            me_, "toggleMode:",
            [weak](ui::UIControl&, ui::UIEvent*) {
                if (auto s = weak.lock()) s->toggleMode();
            },
            ui::UIControlEventValueChanged);
        navigationItem().setTitleView(modeControl_);
    }
    observeNotifications();
}

void MacrosViewController::observeNotifications() {
    // The screen's, not its view's: a view loaded again after a memory warning adds none.
    if (observing_) return;
    observing_ = true;
    std::weak_ptr<MacrosViewController> weak = self();
    platform::NotificationCenter::defaultCenter().addObserver(
        me_, kMacroCreatedNotification, {}, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->handleMacroCreatedNotification(n.object, n.userInfo);
        });
    ui::observeBackgroundAndForeground(
        me_,
        [weak] {
            if (auto s = weak.lock()) s->handleBackgroundNotification();
        },
        [] {});
}

void MacrosViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewWillAppear(animated);
    // Back from the editor: an edit made there is in a record already; keep it.
    saveMacros();
    auto table = tableView();
    table->reloadData();
    if (macroAdded_) {
        macroAdded_ = false;
        if (!macros_.empty()) {
            table->scrollToRowAtIndexPathAtScrollPositionAnimated({0, static_cast<long>(macros_.size()) - 1},
                                                                  ui::UITableViewScrollPosition::Bottom, false);
        }
    }
}

void MacrosViewController::handleBackgroundNotification() { saveMacros(); }

// --- files ---

void MacrosViewController::loadMacros() {
    ZR_DCHECK_MAIN_THREAD();
    saveMacros();
    const ProfileFolder folder = ProfileFolder::current();
    loadedGlobal_ = showGlobalMacros_;
    loadedProfile_ = loadedGlobal_ ? std::string() : currentProfile();
    if (loadedGlobal_) {
        macrosConfigPath_ = folder.globalMacrosPath();
        macros_ = shared(folder.globalMacros());
        return;
    }
    auto path = folder.filePath(loadedProfile_, kProfileMacrosFile);
    // A profile whose name cannot be a folder has no list: it shows empty and is never written.
    macrosConfigPath_ = path.ok() ? std::optional(*path) : std::optional(std::filesystem::path());
    macros_ = shared(folder.profileMacros(loadedProfile_));
}

void MacrosViewController::saveMacros() {
    if (!macrosConfigPath_) return;
    // An empty list shown for a file that does not exist stays without a file: looking at a
    // profile without macros (the list then falls back to the global one) creates nothing.
    std::error_code ec;
    if (macros_.empty() && !std::filesystem::exists(*macrosConfigPath_, ec)) return;
    const ProfileFolder folder = ProfileFolder::current();
    // The writer compares with the file, writes atomically and tells the sync engine; a profile
    // list without a profile, or without its folder, is refused and nothing is written.
    if (loadedGlobal_)
        (void)folder.saveGlobalMacros(values(macros_));
    else if (!loadedProfile_.empty())
        (void)folder.saveProfileMacros(loadedProfile_, values(macros_));
}

void MacrosViewController::toggleMode() {
    ZR_DCHECK_MAIN_THREAD();
    if (showGlobalMacrosOnly_) return;
    stopEditing();
    auto table = tableView();
    const unsigned flip = showGlobalMacros_ ? ui::UIViewAnimationOptionTransitionFlipFromLeft
                                            : ui::UIViewAnimationOptionTransitionFlipFromRight;
    std::weak_ptr<MacrosViewController> weak = self();
    ui::UIViewAnimation::transitionWithViewDurationOptionsAnimationsCompletion(
        table, kFlipDuration, flip,
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            s->showGlobalMacros_ = !s->showGlobalMacros_;
            s->loadMacros();
            auto t = s->tableView();
            t->reloadData();
            if (!s->macros_.empty())
                t->scrollToRowAtIndexPathAtScrollPositionAnimated({0, 0}, ui::UITableViewScrollPosition::Top, false);
        },
        {});
    if (modeControl_) modeControl_->setSelectedSegmentIndex(showGlobalMacros_ ? kGlobalSegment : kAppSegment);
}

// --- running ---

void MacrosViewController::runMacroAtRow(long row) {
    if (!isMacRow(row)) return;
    auto conn = AppServices::sharedConn();
    if (conn) conn->doMacro(macros_[row]->actionFor(conn->isMac()));
}

void MacrosViewController::handleLongPress(ui::UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    if (tableView()->isEditing() || recognizer.state() != ui::UIGestureRecognizerState::Began) return;
    auto view = recognizer.view();
    if (!view) return;
    const long row = view->tag() - 1;
    if (!isMacRow(row)) return;
    tableViewDidSelectRowAtIndexPath(*tableView(), {0, row});
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// --- cells ---

long MacrosViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long) {
    return static_cast<long>(macros_.size()) + 1;
}

std::optional<ui::CGFloat> MacrosViewController::tableViewHeightForRowAtIndexPath(ui::UITableView&, NSIndexPath) {
    return kRowHeight;
}

ui::UITableViewCellPtr MacrosViewController::tableViewCellForRowAtIndexPath(ui::UITableView& table, NSIndexPath ip) {
    if (!isMacRow(ip.row)) {
        auto cell = table.dequeueReusableCellWithIdentifier(kCreateCell);
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCreateCell);
            cell->textLabel()->setTextAlignment(ui::UITextAlignment::Center);
            cell->textLabel()->setFont(ui::UIFont::boldSystemFontOfSize(17));
            shadowed(*cell->textLabel());
            cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
        }
        cell->textLabel()->setText(showGlobalMacros_ ? "Add Global Macro..." : "Add App Macro...");
        styleCreateCell(*cell);
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier(kMacroCell);
    if (!cell) {
        cell = std::make_shared<MacroCell>();
        cell->textLabel()->setFont(ui::UIFont::boldSystemFontOfSize(17));
        cell->textLabel()->setTextColor(ui::UIColor::blackColor());
        shadowed(*cell->textLabel());
        cell->detailTextLabel()->setFont(ui::UIFont::systemFontOfSize(11));
        cell->detailTextLabel()->setTextColor(kBlue);
        auto press = std::make_shared<ui::UILongPressGestureRecognizer>();
        press->setMinimumPressDuration(kLongPressDuration);
        std::weak_ptr<MacrosViewController> weak = self();
        press->addTargetAction(me_, "handleLongPress:", [weak](ui::UIGestureRecognizer& r) {
            if (auto s = weak.lock()) s->handleLongPress(r);
        });
        cell->contentView()->addGestureRecognizer(press);
    }
    const MacroRecord& macro = *macros_[ip.row];
    cell->textLabel()->setText(macro.text);
    cell->detailTextLabel()->setText(detailText(macro, connectionIsMac()));
    cell->contentView()->setTag(ip.row + 1);
    return cell;
}

void MacrosViewController::styleCreateCell(UITableViewCell& cell) const {
    const bool editing = isViewLoaded() && const_cast<MacrosViewController*>(this)->tableView()->isEditing();
    cell.textLabel()->setTextColor(editing ? ui::UIColor::darkGrayColor() : kBlue);
    cell.setSelectionStyle(editing ? ui::UITableViewCellSelectionStyle::None : ui::UITableViewCellSelectionStyle::Blue);
}

void MacrosViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView&, UITableViewCell& cell,
                                                                     NSIndexPath) {
    cell.setBackgroundColor(kCellBackground);
}

}  // namespace zr
