/*
 * Lists the stored logins by title, with an extra last row that adds one, and sends a tapped login
 * to the computer as keystrokes. The row methods ask sortedTitles() afresh, so a row number has a
 * meaning only against the store's present contents, and isAddRow decides which kind of row it is.
 * In editing mode a tap opens the login form instead of typing. The form writes through a record
 * manager of its own, so viewWillAppear opens the store again on return. A notification from the
 * form sets newEntry_, which the next viewWillAppear uses up by scrolling to the end of the
 * logins.
 */
#include "screens/LoginListViewController.h"

#include <array>
#include <cctype>
#include <filesystem>

#include "core/SettingsManager.h"
#include "platform/Bundle.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "screens/LoginDetailViewController.h"
#include "ui/StaticTable.h"
#include "ui/UIApplication.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIFont.h"
#include "ui/UIImage.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"

namespace zr {

namespace {

constexpr const char* kLoginListAddRowText = "Add a Login...";
// Login rows and the add row have separate cell pools. The add row's selection style changes with
// the editing mode, and the login branch never sets that property, so a shared pool would carry it
// over.
constexpr const char* kLoginCellIdentifier = "Cell1";
constexpr const char* kAddCellIdentifier = "Cell0";
constexpr ui::CGFloat kLoginRowHeight = 55;
constexpr double kLoginFontSize = 17;
constexpr double kReloadAfterDelete = 0.3;
constexpr ui::UIColor kLoginRowBackground = ui::UIColor::colorWithWhiteAlpha(0.75, 1);
constexpr ui::UIColor kLoginListAddRowBlue = ui::UIColor::colorWithRedGreenBlueAlpha(0, 68.0 / 255, 204.0 / 255, 1);

/// Sites with an icon of their own, tried in this order.
constexpr std::array<const char*, 16> kFaviconSites = {
    "facebook", "twitter",    "yahoo",  "gmail",      "google",  "hulu",   "pandora", "netflix",
    "flickr",   "craigslist", "amazon", "friendfeed", "blogger", "tumblr", "boxee",   "youtube"};

void styleRowLabel(ui::UILabel& label) {
    label.setFont(ui::UIFont::boldSystemFontOfSize(kLoginFontSize));
    label.setShadowColor(ui::UIColor::whiteColor());
    label.setShadowOffset(ui::CGSizeMake(0, 0.5));
}

}  // namespace

std::string faviconNameForTitle(std::string_view title) {
    std::string lower(title);
    // std::tolower is undefined for negative values other than EOF, and the bytes of a UTF-8 title
    // can be negative as plain char, hence the cast to unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Searching backwards from position 0 can match only at the start: "Gmail work" gives
    // "gmail.png", while "My Gmail" falls through to "blank.png". No name in the table is the
    // beginning of another, so at most one can match.
    for (const char* site : kFaviconSites)
        if (lower.rfind(site, 0) == 0) return std::string(site) + ".png";
    return "blank.png";
}

LoginListViewController::LoginListViewController(ui::UITableViewStyle style) : UITableViewController(style) {}

// me_ is null if the view was never loaded, as nothing was registered then. The stored target is
// needed here because weak_from_this() is already expired inside a destructor.
LoginListViewController::~LoginListViewController() {
    if (!me_.isNull()) platform::NotificationCenter::defaultCenter().removeObserver(me_);
}

std::shared_ptr<LoginListViewController> LoginListViewController::self() {
    return std::static_pointer_cast<LoginListViewController>(sharedController());
}

// Replaces the manager held so far. Without shared settings the application's own documents
// directory is used, the same choice the login form makes, so both work on one store.
void LoginListViewController::openStore() {
    auto store = AppServices::sharedSettings();
    dataManager_ = std::make_unique<SecureDataManager>(
        store ? store->documentsDirectory() : platform::AppHome::current().documents().string(), kLoginsStore);
}

// Without an open store the list is empty and the table consists of the add row alone.
std::vector<std::string> LoginListViewController::sortedTitles() const {
    return dataManager_ ? dataManager_->sortedEntries() : std::vector<std::string>{};
}

// --- life cycle ---

void LoginListViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    setTitle("Logins");
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(ui::UIBarStyle::Black);
    auto table = tableView();
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::SingleLineEtched);
    table->setSeparatorColor(ui::UIColor::grayColor());
    table->setBackgroundView(ui::UIView::create<ui::UIImageView>(ui::UIImage::imageNamed("bg-main-tableview.png")));
    table->setIndicatorStyle(ui::UIScrollViewIndicatorStyle::White);
    // A table ignores taps while editing by default; this lets them reach the selection handler,
    // which then opens the login form.
    table->setAllowsSelectionDuringEditing(true);
    if (!dataManager_) openStore();
    // The part below runs for the first load only. The view can be loaded again after a memory
    // warning, and a second registration would leave two observers for one screen.
    if (!isFirstViewLoad()) return;
    // Must be set before the first viewWillAppear, since setEditButton and the delayed reload
    // after a deletion pass me_ as their target.
    me_ = platform::Target(weak_from_this());
    std::weak_ptr<LoginListViewController> weak = self();
    platform::NotificationCenter::defaultCenter().addObserver(me_, kLoginCreatedNotification, {},
                                                              [weak](const platform::Notification&) {
                                                                  if (auto s = weak.lock())
                                                                      s->handleNewEntryNotification();
                                                              });
}

void LoginListViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewWillAppear(animated);
    // The manager is rebuilt at each appearance, so logins that the form added, renamed or changed
    // meanwhile are read from the store. It must come before the count and the reload below.
    openStore();
    auto table = tableView();
    // An Edit button is offered only when there is a login to edit. It follows the table's present
    // mode, so coming back from the form during editing shows Done again.
    if (dataManager_->count() > 0)
        setEditButton(table->isEditing());
    else
        navigationItem().setRightBarButtonItem(nullptr);
    table->reloadData();
    // The flag is cleared at once, so a later return to the list keeps its scroll position. Row
    // count - 1 is the last login, just above the add row: with 5 logins it scrolls to row 4. The
    // reload has to come first, as the row must exist in the table before it can be scrolled to.
    if (newEntry_) {
        newEntry_ = false;
        table->reloadData();
        const long count = static_cast<long>(dataManager_->count());
        if (count > 0)
            table->scrollToRowAtIndexPathAtScrollPositionAnimated({0, count - 1}, ui::UITableViewScrollPosition::Bottom,
                                                                  false);
    }
}

// Puts up a new button for the given mode: Done while editing, Edit otherwise. The handler
// captures the mode by value, so each button leads out of the mode it was made for.
void LoginListViewController::setEditButton(bool editing) {
    std::weak_ptr<LoginListViewController> weak = self();
    auto item = ui::UIBarButtonItem::withBarButtonSystemItem(editing ? ui::UIBarButtonSystemItem::Done
                                                                     : ui::UIBarButtonSystemItem::Edit);
    item->setTargetAction(me_, editing ? "stopEditing" : "startEditing", [weak, editing](ui::UIBarButtonItem&) {
        if (auto s = weak.lock()) editing ? s->stopEditing() : s->startEditing();
    });
    navigationItem().setRightBarButtonItem(item);
}

// --- operations ---

void LoginListViewController::addLogin() {
    ZR_DCHECK_MAIN_THREAD();
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(std::make_shared<LoginDetailViewController>(ui::UITableViewStyle::Grouped),
                                        true);
}

// The row is passed as an index into the sorted titles, and the form looks the record up itself
// when its view loads. The order must therefore not change between the tap and that load.
void LoginListViewController::editLogin(long row) {
    auto form = std::make_shared<LoginDetailViewController>(ui::UITableViewStyle::Grouped);
    form->setEditIndex(row);
    if (auto nav = navigationController()) nav->pushViewControllerAnimated(form, true);
}

// The editing mode is the screen's (its table takes it when it loads): a table loaded again
// after a memory warning under the login form is still editing, so a tap edits, not types.
void LoginListViewController::startEditing() {
    ZR_DCHECK_MAIN_THREAD();
    auto table = tableView();
    setEditingAnimated(true, true);
    setEditButton(true);
    // The add row sits right after the last login, so its index equals the number of titles.
    // Changing the mode doesn't rebuild cells, so a visible one is restyled by hand. If it is off
    // screen there is no cell, and tableViewCellForRowAtIndexPath picks the same look from
    // isEditing() later.
    if (auto add = table->cellForRowAtIndexPath({0, static_cast<long>(sortedTitles().size())})) {
        add->textLabel()->setTextColor(ui::UIColor::darkGrayColor());
        add->setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    }
}

void LoginListViewController::stopEditing() {
    ZR_DCHECK_MAIN_THREAD();
    auto table = tableView();
    setEditingAnimated(false, true);
    setEditButton(false);
    // Undoes the restyling of startEditing; colour and selection style must match what the cell
    // builder chooses outside editing.
    if (auto add = table->cellForRowAtIndexPath({0, static_cast<long>(sortedTitles().size())})) {
        add->textLabel()->setTextColor(kLoginListAddRowBlue);
        add->setSelectionStyle(ui::UITableViewCellSelectionStyle::Blue);
    }
}

std::shared_ptr<ui::UIImage> LoginListViewController::getFavicon(const std::string& title) const {
    const auto path =
        std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Favicons" / faviconNameForTitle(title);
    return ui::UIImage::imageWithContentsOfFile(path.string(), ui::UIScreen::mainScreen().scale());
}

// The keystrokes go out with pauses between them, so that the login form on the computer
// has moved its focus before the next part arrives. The list closes whether or not a
// connection took them.
void LoginListViewController::typeLogin(const std::string& title) {
    // The title is the record's id, so it serves directly as the key. A missing field becomes
    // empty text and is skipped below.
    const std::string user = dataManager_->getValueForKeyWithEntryId("username", title).value_or("");
    const std::string password = dataManager_->getValueForKeyWithEntryId("password", title).value_or("");
    auto conn = AppServices::sharedConn();
    auto& clock = platform::Clock::current();
    // Without a user name the TAB is left out too, so the password goes to whichever field has the
    // focus on the computer.
    if (conn && !user.empty()) {
        conn->doCharacters(user);
        clock.sleepFor(kTypingPause);
        conn->doKey("TAB");
        clock.sleepFor(kTypingPause);
    }
    // ENTER is sent only after a password. With both parts present there are three pauses of 0.1
    // s, so the main thread is held for about 0.3 s.
    if (conn && !password.empty()) {
        conn->doCharacters(password);
        clock.sleepFor(kTypingPause);
        conn->doKey("ENTER");
    }
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// --- table ---

bool LoginListViewController::isAddRow(ui::NSIndexPath ip) const {
    // With 3 logins, rows 0 to 2 are logins and row 3 is the add row; in an empty list it is row
    // 0. Code that indexes the titles by row must pass this test first.
    return ip.row >= static_cast<long>(sortedTitles().size());
}

long LoginListViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long) {
    return static_cast<long>(sortedTitles().size()) + 1;
}

std::optional<ui::CGFloat> LoginListViewController::tableViewHeightForRowAtIndexPath(ui::UITableView&,
                                                                                     ui::NSIndexPath) {
    return kLoginRowHeight;
}

void LoginListViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView&, ui::UITableViewCell& c,
                                                                        ui::NSIndexPath) {
    c.setBackgroundColor(kLoginRowBackground);
}

ui::UITableViewCellPtr LoginListViewController::tableViewCellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    const auto titles = sortedTitles();
    if (isAddRow(ip)) {
        auto cell = ui::dequeueOrCreateCell(t, kAddCellIdentifier, ui::UITableViewCellStyle::Default);
        auto label = cell->textLabel();
        label->setText(kLoginListAddRowText);
        label->setTextAlignment(ui::UITextAlignment::Center);
        // Greyed while editing, when a tap on this row does nothing. Choosing by mode here covers
        // a cell built after startEditing or stopEditing has run.
        label->setTextColor(t.isEditing() ? ui::UIColor::darkGrayColor() : kLoginListAddRowBlue);
        styleRowLabel(*label);
        cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(t.isEditing() ? ui::UITableViewCellSelectionStyle::None
                                              : ui::UITableViewCellSelectionStyle::Blue);
        return cell;
    }
    auto cell = ui::dequeueOrCreateCell(t, kLoginCellIdentifier, ui::UITableViewCellStyle::Default);
    auto label = cell->textLabel();
    label->setText(titles[ip.row]);
    label->setTextAlignment(ui::UITextAlignment::Left);
    label->setTextColor(ui::UIColor::blackColor());
    styleRowLabel(*label);
    cell->setAccessoryType(ui::UITableViewCellAccessoryType::None);
    // The arrow shows only in editing mode, where a tap opens the form; outside it a tap types the
    // login.
    cell->setEditingAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
    // A site icon is small: it keeps its size in the middle of the row's picture square.
    cell->imageView()->setContentMode(ui::UIViewContentMode::Center);
    cell->imageView()->setImage(getFavicon(titles[ip.row]));
    return cell;
}

void LoginListViewController::tableViewDidSelectRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    // The add row has no title behind it, so it is handled before anything indexes the list. While
    // editing, its selection is just taken back.
    if (isAddRow(ip)) {
        if (t.isEditing())
            t.deselectRowAtIndexPathAnimated(ip, true);
        else
            addLogin();
        return;
    }
    if (t.isEditing()) {
        editLogin(ip.row);
        return;
    }
    typeLogin(sortedTitles()[ip.row]);
}

void LoginListViewController::tableViewAccessoryButtonTappedForRowWithIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    if (!isAddRow(ip)) editLogin(ip.row);
}

bool LoginListViewController::tableViewCanEditRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    return !isAddRow(ip);
}

ui::UITableViewCellEditingStyle LoginListViewController::tableViewEditingStyleForRowAtIndexPath(ui::UITableView&,
                                                                                                ui::NSIndexPath ip) {
    // Together with tableViewCanEditRowAtIndexPath this keeps the delete control off the add row,
    // which has no record to remove.
    return isAddRow(ip) ? ui::UITableViewCellEditingStyle::None : ui::UITableViewCellEditingStyle::Delete;
}

bool LoginListViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) {
    return false;
}

void LoginListViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& t,
                                                                           ui::UITableViewCellEditingStyle style,
                                                                           ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    if (style != ui::UITableViewCellEditingStyle::Delete || isAddRow(ip)) return;
    // The record goes before the row: the table checks its row count on deletion, and the count
    // comes from the store. With 3 logins, 4 rows must have become 3 by the time deleteRows runs.
    dataManager_->removeEntryWithId(sortedTitles()[ip.row]);
    t.deleteRowsAtIndexPathsWithRowAnimation(
        {ip}, ip.row == 0 ? ui::UITableViewRowAnimation::Bottom : ui::UITableViewRowAnimation::Top);
    std::weak_ptr<LoginListViewController> weak = self();
    // The reload waits 0.3 s so that it doesn't cut into the row animation. The screen may be gone
    // by then, hence the weak pointer, and isViewLoaded() keeps the block from loading an unloaded
    // view merely to refresh it.
    platform::RunLoop::main().performAfterDelay(me_, "reloadData", {}, kReloadAfterDelete, [weak] {
        if (auto s = weak.lock(); s && s->isViewLoaded()) s->tableView()->reloadData();
    });
}

}  // namespace zr
