// The catalogue browser: set-up, the fetch, the rows, the modes and the search. The layout is
// in AppRepositoryLayout.cpp.
#include "profiles/AppRepositoryViewController.h"

#include <algorithm>

#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "platform/StringCompare.h"
#include "profiles/AppRepositoryDetailViewController.h"
#include "profiles/CatalogueAddress.h"
#include "ui/UIApplication.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIFont.h"
#include "ui/UIImage.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"
#include "ui/UINavigationBar.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using ui::NSIndexPath;

namespace {

// Downloads a catalogue once, keeps it in memory and shows it as a table that switches between
// featured entries and the full list. The first appearance starts the fetch; its callbacks gather
// the bytes, parse them into catalogue_ and copy the featured entries aside. The main table and
// the search results table share one data source, and rowsOf decides which list a given table
// reads. Cells ask the icon cache for pictures, and its notification reloads the tables. The
// parsed data outlives the view, so a view loaded again starts from it.
constexpr ui::CGFloat kScopeBarHeight = 44;
constexpr ui::CGRect kSpinnerFrame{{140, 225}, {40, 40}};
constexpr ui::CGFloat kRepositorySegmentWidth = 90;
constexpr ui::CGFloat kSegmentHeight = 30;
constexpr ui::CGFloat kIconSize = 32;
constexpr std::size_t kMaximumIcons = 100;
constexpr ui::CGFloat kAppRepositoryNameFontSize = 18;
constexpr double kRepositoryModeSeconds = 0.5;
constexpr double kHideBlankSpotDelay = 0.4;
constexpr const char* kBackground = "bg-main-tableview.png";
constexpr const char* kNoIcon = "Images/no_icon.png";
constexpr const char* kAppRepositoryCellIdentifier = "Cell";
// Serves both as the title of the first scope button and as the value the filter compares with, so
// the two cannot drift apart.
constexpr const char* kAllScope = "All";
constexpr ui::UIColor kOddRow = ui::UIColor::colorWithRedGreenBlueAlpha(0.7, 0.7, 0.7, 1.0);
constexpr ui::UIColor kEvenRow = ui::UIColor::colorWithRedGreenBlueAlpha(0.75, 0.75, 0.75, 1.0);

// Used for names and for categories alike: an entry without a name matches any search text, and
// one without categories turns up under every scope.
bool contains(const std::optional<std::string>& text, const std::string& needle) {
    // A missing value counts as containing every text.
    return !text || platform::containsIgnoringCaseAndDiacritics(*text, needle);
}

}  // namespace

// The layout name given to the base is the one registerCatalogueScreens registers the builder
// under.
AppRepositoryViewController::AppRepositoryViewController()
    : UITableViewController(ui::UITableViewStyle::Plain, kLayoutName) {}

AppRepositoryViewController::~AppRepositoryViewController() {
    // The connection may still be loading when the screen goes, so it is stopped here. endFetch
    // has already emptied the pointer if the fetch is over.
    if (urlConnection_) urlConnection_->cancel();
    // me_ is set in viewDidLoad, so it is null for a screen whose view was never loaded; such a
    // screen added no observer either.
    if (!me_.isNull()) platform::NotificationCenter::defaultCenter().removeObserver(me_);
}

std::shared_ptr<AppRepositoryViewController> AppRepositoryViewController::self() {
    return std::static_pointer_cast<AppRepositoryViewController>(sharedController());
}

// Called by the layout builder while the view is being loaded, hence before viewDidLoad uses the
// table and search_.
void AppRepositoryViewController::setOutlets(Outlets outlets) {
    search_ = std::move(outlets.searchDisplayController);
    setTableView(std::move(outlets.tableView));
}

// --- life cycle ---

void AppRepositoryViewController::loadView() {
    // Calls the base above the table controller on purpose, so that the registered layout is tried
    // first. The table controller's own loadView is the fallback when no table was set.
    UIViewController::loadView();
    // Without its layout the screen is still a list, without a search.
    if (!tableView()) UITableViewController::loadView();
}

void AppRepositoryViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    // Made here and not in the constructor, because weak_from_this yields nothing until a
    // shared_ptr owns the object. It has to precede the actions and the observer below, which are
    // registered under it.
    me_ = platform::Target(weak_from_this());
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(ui::UIBarStyle::Black);

    auto table = tableView();
    table->setBackgroundView(std::make_shared<ui::UIImageView>(ui::UIImage::imageNamed(kBackground)));
    table->setIndicatorStyle(ui::UIScrollViewIndicatorStyle::White);
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    table->setRowHeight(kRowHeight);

    if (search_) {
        search_->setActiveAnimated(true, false);
        search_->setActiveAnimated(false, false);
        search_->searchBar()->setHidden(true);
    }
    // The layout gives the header bar this same height, so the list starts with its first row at
    // the top edge and the bar just above it.
    table->setContentOffset(ui::CGPointMake(0, kSearchBarPlace));

    // Tells a first load from a view loaded again. With a catalogue already in memory the lists
    // and viewMode_ are kept, and the new search bar merely needs its scope titles back.
    if (!repoData_ && catalogue_.profiles.empty()) {
        featuredProfiles_.clear();
        filteredProfiles_.clear();
        viewMode_ = kFeatured;
    } else {
        setSearchScopes();
    }

    imageCache_ = UrlImageCache::create();
    // The cache is told the size at which the rows show icons; the detail screen has a separate
    // cache for screenshots.
    imageCache_->setImageWidth(kIconSize);
    imageCache_->setImageHeight(kIconSize);
    imageCache_->setMaxItems(kMaximumIcons);

    modeControl_ = std::make_shared<ui::UISegmentedControl>(std::vector<std::string>{"Featured", "All Profiles"});
    modeControl_->setSegmentedControlStyle(ui::UISegmentedControlStyle::Bar);
    // The mode values double as segment indexes, so the order of the titles above must follow the
    // enumeration. After a reload of the view this restores the mode the user had chosen.
    modeControl_->setSelectedSegmentIndex(viewMode_);
    modeControl_->setTag(1);
    modeControl_->setAutoresizingMask(ui::UIViewAutoresizingFlexibleHeight);
    modeControl_->setWidthForSegmentAtIndex(kRepositorySegmentWidth, kFeatured);
    modeControl_->setWidthForSegmentAtIndex(kRepositorySegmentWidth, kAllProfiles);
    // The frame matches the two fixed segment widths: 2 * 90 = 180 points wide.
    modeControl_->setFrame(ui::CGRectMake(0, 0, 2 * kRepositorySegmentWidth, kSegmentHeight));
    // The screen owns the control, so its action captures the screen weakly; a strong capture
    // would form a cycle and the destructor would never run.
    modeControl_->addTargetActionForControlEvents(
        me_, "toggleViewMode:",
        [weak = std::weak_ptr(self())](ui::UIControl& control, ui::UIEvent*) {
            if (auto s = weak.lock()) s->toggleViewMode(static_cast<ui::UISegmentedControl&>(control));
        },
        ui::UIControlEventValueChanged);
    navigationItem().setTitleView(modeControl_);

    // Done appears when this screen is the sole one on its navigation stack, where there is no
    // earlier screen to go back to.
    if (auto nav = navigationController();
        nav && nav->viewControllers().size() == 1 && nav->viewControllers().front().get() == this) {
        auto done = ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::Done);
        done->setTargetAction(me_, "dismissModal", [weak = std::weak_ptr(self())](ui::UIBarButtonItem&) {
            if (auto s = weak.lock()) s->dismissModal();
        });
        navigationItem().setLeftBarButtonItem(done);
    }

    // Chooses which icon address of an entry is used, both for the rows and for the icon passed to
    // the detail screen.
    scale_ = catalogueScreenScale();
    // The screen's, not its view's: a view loaded again after a memory warning adds none.
    if (isFirstViewLoad()) {
        platform::NotificationCenter::defaultCenter().addObserver(
            me_, kUrlImageCacheUpdatedNotification, {}, [weak = std::weak_ptr(self())](const platform::Notification&) {
                if (auto s = weak.lock()) s->handleNotification();
            });
    }
}

void AppRepositoryViewController::viewDidUnload() {
    UITableViewController::viewDidUnload();
    // Pictures are dropped, while the catalogue, the lists and the mode stay, so loading the view
    // again needs no new fetch.
    if (imageCache_) imageCache_->clearCache();
}

void AppRepositoryViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    // spinnerView_ is the mark that a fetch was started. Since a failure leaves it set too,
    // returning from a detail screen does not try again.
    UITableViewController::viewWillAppear(animated);
    // Once per screen: the spinner stays (stopped and hidden) after the fetch.
    if (!spinnerView_) startFetch();
}

void AppRepositoryViewController::dismissModal() {
    ZR_DCHECK_MAIN_THREAD();
    dismissModalViewControllerAnimated(true);
}

// Reloading makes the cells ask the cache again, which is how an icon that has arrived replaces
// the placeholder. The results table is included while it is showing.
void AppRepositoryViewController::handleNotification() {
    if (auto table = tableView()) table->reloadData();
    if (search_ && search_->isResultsTableVisible()) search_->searchResultsTableView()->reloadData();
}

// --- the fetch ---

void AppRepositoryViewController::startFetch() {
    spinnerView_ = std::make_shared<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::WhiteLarge);
    spinnerView_->setFrame(kSpinnerFrame);
    spinnerView_->setHidesWhenStopped(true);
    view()->addSubview(spinnerView_);
    spinnerView_->startAnimating();

    const std::string url = catalogueDocumentURL();
    if (!url.empty()) {
        platform::URLRequest request;
        request.url = url;
        request.timeoutInterval = kFetchTimeoutSeconds;
        // Zero lies outside 200 to 299, so a load that finishes without having reported a response
        // is not parsed as a catalogue.
        fetchStatus_ = 0;
        urlConnection_ = platform::MyURLConnection::connectionWithRequest(
            request, std::make_shared<platform::WeakMyURLConnectionDelegate<AppRepositoryViewController>>(self()));
    }
    // The pointer is null both when the address was empty and when no connection was made, so one
    // test covers the two cases.
    if (urlConnection_) {
        urlConnection_->url = url;
        urlConnection_->data.clear();
    } else {
        // No catalogue configured, or a request that cannot start: as a fetch that failed.
        endFetch();
    }
}

// The common end of success, failure, refusal for size and a fetch that never began; it copes with
// a missing spinner or connection.
void AppRepositoryViewController::endFetch() {
    if (spinnerView_) spinnerView_->stopAnimating();
    // The connection's own callbacks lead here, and releasing the last reference at once could
    // destroy it while it is still executing. The empty block holds it until the main run loop
    // gets to it.
    if (urlConnection_) platform::RunLoop::main().performInModes([keep = std::move(urlConnection_)] {});
    urlConnection_.reset();
}

void AppRepositoryViewController::connectionDidReceiveResponse(platform::MyURLConnection& connection,
                                                               const platform::URLResponse& response) {
    // A response starts the body afresh: bytes gathered before it do not count.
    connection.data.clear();
    fetchStatus_ = response.statusCode;
    // The bound is converted to a signed type, not the length to an unsigned one: a negative
    // length would turn into a huge number and be refused.
    if (response.expectedContentLength() > static_cast<std::int64_t>(kMaximumCatalogueBytes)) {
        connection.cancel();
        endFetch();
    }
}

void AppRepositoryViewController::connectionDidReceiveData(platform::MyURLConnection& connection,
                                                           const platform::Data& data) {
    // A body without a length, or with a false one, is stopped once it passes the bound.
    if (connection.data.size() + data.size() > kMaximumCatalogueBytes) {
        // The sum is tested before appending, so the buffer itself never grows past the bound. A
        // body that exactly reaches it is still accepted.
        connection.cancel();
        endFetch();
        return;
    }
    // Chunks are joined in order of arrival; parsing waits until the load has finished.
    connection.data.insert(connection.data.end(), data.begin(), data.end());
}

void AppRepositoryViewController::connectionDidFinishLoading(platform::MyURLConnection& connection) {
    ZR_DCHECK_MAIN_THREAD();
    // An error page is no catalogue.
    if (fetchStatus_ >= 200 && fetchStatus_ <= 299) {
        // Data that cannot be read as a dictionary leaves repoData_ empty and gives an empty
        // catalogue, so the list shows no rows.
        repoData_ = dictionaryWithContentsOfData(connection.data);
        catalogue_ = repoData_ ? catalogueFromValue(*repoData_) : Catalogue{};
        // Copies the featured entries in catalogue order. The list is appended to, not replaced,
        // which relies on there being one fetch per screen.
        for (const auto& entry : catalogue_.profiles)
            if (entry.featured) featuredProfiles_.push_back(entry);
        // The scopes come from the categories just parsed, so this must follow the assignment of
        // catalogue_.
        setSearchScopes();
    }
    if (auto table = tableView()) table->reloadData();
    endFetch();
}

void AppRepositoryViewController::connectionDidFailWithError(platform::MyURLConnection&, const platform::Error&) {
    ZR_DCHECK_MAIN_THREAD();
    endFetch();
}

// Puts "All" before the categories: three categories give four titles. With no categories "All"
// alone would offer no choice, so the titles are emptied, and
// searchDisplayControllerWillBeginSearch then leaves the scope bar off.
void AppRepositoryViewController::setSearchScopes() {
    if (!search_) return;
    std::vector<std::string> scopes{kAllScope};
    scopes.insert(scopes.end(), catalogue_.categories.begin(), catalogue_.categories.end());
    search_->searchBar()->setScopeButtonTitles(scopes.size() >= 2 ? scopes : std::vector<std::string>{});
}

// --- rows ---

bool AppRepositoryViewController::isResultsTable(const ui::UITableView& table) const {
    // Compares addresses, since both tables call the same data source methods and differ in
    // nothing else the methods could go by.
    return search_ && search_->searchResultsTableView().get() == &table;
}

// Row counts, cells and selection all go through this choice, which keeps them in agreement. It
// returns a reference into the screen's own lists, so hold it no longer than the current call: a
// new filter run refills one of them.
const std::vector<CatalogueEntry>& AppRepositoryViewController::rowsOf(const ui::UITableView& table) const {
    if (isResultsTable(table)) return filteredProfiles_;
    return viewMode_ == kAllProfiles ? catalogue_.profiles : featuredProfiles_;
}

long AppRepositoryViewController::tableViewNumberOfRowsInSection(ui::UITableView& table, long) {
    return static_cast<long>(rowsOf(table).size());
}

std::optional<ui::CGFloat> AppRepositoryViewController::tableViewHeightForRowAtIndexPath(ui::UITableView&,
                                                                                         NSIndexPath) {
    return kRowHeight;
}

ui::UITableViewCellPtr AppRepositoryViewController::tableViewCellForRowAtIndexPath(ui::UITableView& table,
                                                                                   NSIndexPath ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(kAppRepositoryCellIdentifier);
    if (!cell) cell = ui::UIView::create<ui::UITableViewCell>(ui::UITableViewCellStyle::Default, kAppRepositoryCellIdentifier);
    const auto& rows = rowsOf(table);
    // A row outside the list, for instance one asked for after the list has shrunk, gets the cell
    // as it is and no entry is read.
    if (ip.row < 0 || ip.row >= static_cast<long>(rows.size())) return cell;
    const CatalogueEntry& entry = rows[static_cast<std::size_t>(ip.row)];
    auto label = cell->textLabel();
    label->setText(entry.app.value_or(""));
    label->setFont(ui::UIFont::boldSystemFontOfSize(kAppRepositoryNameFontSize));
    label->setShadowColor(ui::UIColor::whiteColor());
    // One device pixel expressed in points: at scale 2 the offset is 0.5. A scale that is zero or
    // negative counts as 1, which avoids dividing by zero.
    label->setShadowOffset(ui::CGSizeMake(0, 1 / (scale_ > 0 ? scale_ : 1)));
    std::shared_ptr<ui::UIImage> icon;
    if (const auto& url = entry.iconForScale(scale_); url && imageCache_) icon = imageCache_->getImage(*url);
    // Set on every pass, because a reused cell still carries the icon of the row it showed before.
    cell->imageView()->setImage(icon ? icon : ui::UIImage::imageNamed(kNoIcon));
    cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void AppRepositoryViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView&, ui::UITableViewCell& cell,
                                                                            NSIndexPath ip) {
    // Rows count from 0, so the first one gets the lighter even shade.
    cell.setBackgroundColor(ip.row % 2 ? kOddRow : kEvenRow);
}

void AppRepositoryViewController::tableViewDidSelectRowAtIndexPath(ui::UITableView& table, NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    const auto& rows = rowsOf(table);
    if (ip.row < 0 || ip.row >= static_cast<long>(rows.size())) return;
    const CatalogueEntry& entry = rows[static_cast<std::size_t>(ip.row)];
    auto detail = std::make_shared<AppRepositoryDetailViewController>(ui::UITableViewStyle::Plain);
    // The setter takes its entry by value, so the detail screen has its own copy and does not
    // depend on these lists staying unchanged.
    detail->setAppDetails(entry);
    const auto& url = entry.iconForScale(scale_);
    // The icon is null when the entry has no address for this scale or there is no cache; the
    // detail screen is pushed all the same.
    detail->setAppIcon(url && imageCache_ ? imageCache_->storedImage(*url) : nullptr);
    if (auto nav = navigationController()) nav->pushViewControllerAnimated(detail, true);
}

// --- modes and the search bar's place ---

void AppRepositoryViewController::toggleViewMode(ui::UISegmentedControl& control) {
    ZR_DCHECK_MAIN_THREAD();
    // Anything but the second segment counts as Featured, including an index that stands for no
    // selection.
    viewMode_ = control.selectedSegmentIndex() == kAllProfiles ? kAllProfiles : kFeatured;
    auto table = tableView();
    if (!table) return;
    ui::UIViewAnimation::beginAnimationsContext("toggleViewMode");
    ui::UIViewAnimation::setAnimationDuration(kRepositoryModeSeconds);
    // Search belongs to the full list, so the bar disappears in Featured. It remains the table's
    // header, though, and its empty space is what the offsets below deal with.
    if (search_) search_->searchBar()->setHidden(viewMode_ == kFeatured);
    if (viewMode_ == kAllProfiles) {
        ui::UIViewAnimation::setAnimationTransitionForViewCache(ui::UIViewAnimationTransition::FlipFromLeft, table,
                                                                true);
        // At the top of the list this scrolls the bar into view. A list scrolled further down
        // keeps its position.
        if (table->contentOffset().y <= kSearchBarPlace) table->setContentOffsetAnimated(ui::CGPointMake(0, 0), true);
    } else {
        ui::UIViewAnimation::setAnimationTransitionForViewCache(ui::UIViewAnimationTransition::FlipFromRight, table,
                                                                true);
        // Moves the hidden bar's empty space back above the top edge, at once and not animated as
        // in the other direction.
        if (table->contentOffset().y <= kSearchBarPlace) table->setContentOffset(ui::CGPointMake(0, kSearchBarPlace));
    }
    // Runs after viewMode_ has changed and before the commit, so the table shows the new rows
    // within the flip.
    table->reloadData();
    ui::UIViewAnimation::commitAnimations();
}

// In Featured the hidden bar leaves a blank strip above the first row. If the user has pulled it
// into view, the list glides back; the mode is tested again because it may have changed during the
// delay.
void AppRepositoryViewController::hideBlankSpot() {
    auto table = tableView();
    if (table && viewMode_ == kFeatured && table->contentOffset().y < kSearchBarPlace)
        table->setContentOffsetAnimated(ui::CGPointMake(0, kSearchBarPlace), true);
}

void AppRepositoryViewController::scrollViewWillBeginDragging(ui::UIScrollView&) {
    // A new drag withdraws the pending correction so that the list does not move under the finger.
    // Target and name must match those given to performAfterDelay.
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(me_, "hideBlankSpot");
}

void AppRepositoryViewController::scrollViewDidEndDraggingWillDecelerate(ui::UIScrollView& scrollView, bool) {
    // The screen is also the delegate of the results table, whose scrolling must not move the main
    // list.
    if (&scrollView != tableView().get()) return;
    platform::RunLoop::main().performAfterDelay(me_, "hideBlankSpot", {}, kHideBlankSpotDelay,
                                                [weak = std::weak_ptr(self())] {
                                                    if (auto s = weak.lock()) s->hideBlankSpot();
                                                });
}

void AppRepositoryViewController::scrollViewDidEndScrollingAnimation(ui::UIScrollView& scrollView) {
    if (&scrollView != tableView().get()) return;
    // Settles a finished animation exactly at the bar's place. It also catches one that ends
    // higher up after the mode has become Featured.
    if (viewMode_ == kFeatured && scrollView.contentOffset().y <= kSearchBarPlace)
        scrollView.setContentOffset(ui::CGPointMake(0, kSearchBarPlace));
}

// --- search ---

std::string AppRepositoryViewController::scopeTitle(long index) const {
    if (!search_) return {};
    const auto& scopes = search_->searchBar()->scopeButtonTitles();
    // Any index without a title, such as when no scopes are set, yields an empty string, which the
    // filter treats like "All".
    return index >= 0 && index < static_cast<long>(scopes.size()) ? scopes[static_cast<std::size_t>(index)]
                                                                  : std::string();
}

// Rebuilds the results from the full catalogue, whichever mode the main list is in. Results are
// copies in catalogue order, and the previous ones are dropped first.
void AppRepositoryViewController::filterContentForSearchTextScope(const std::string& text, const std::string& scope) {
    ZR_DCHECK_MAIN_THREAD();
    filteredProfiles_.clear();
    for (const auto& entry : catalogue_.profiles) {
        if (scope.empty() || scope == kAllScope) {
            if (contains(entry.app, text)) filteredProfiles_.push_back(entry);
        } else if (contains(entry.categories, scope)) {
            // The scope was looked for as a piece of the entry's category text, ignoring case and
            // accents, so a category whose name is part of another's also finds the other's
            // entries. With no text typed, the scope alone decides.
            if (text.empty() || contains(entry.app, text)) filteredProfiles_.push_back(entry);
        }
    }
}

void AppRepositoryViewController::searchDisplayControllerWillBeginSearch(ui::UISearchDisplayController& controller) {
    auto results = controller.searchResultsTableView();
    results->setBackgroundColor(ui::UIColor::darkGrayColor());
    results->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::None);
    results->setRowHeight(kRowHeight);
    // While searching, the bar grows to show its scopes below the field.
    auto bar = controller.searchBar();
    // Empty titles come from setSearchScopes when there are no categories; the bar then keeps its
    // normal height.
    if (!bar->scopeButtonTitles().empty()) {
        bar->setShowsScopeBar(true);
        setSearchBarHeight(*bar, kSearchBarPlace + kScopeBarHeight);
    }
}

void AppRepositoryViewController::searchDisplayControllerWillEndSearch(ui::UISearchDisplayController& controller) {
    auto bar = controller.searchBar();
    bar->setShowsScopeBar(false);
    // Restores the height the layout gave the bar; if no scopes were shown it is unchanged and the
    // call does nothing.
    setSearchBarHeight(*bar, kSearchBarPlace);
}

void AppRepositoryViewController::setSearchBarHeight(ui::UISearchBar& bar, ui::CGFloat height) {
    auto frame = bar.frame();
    // Stops here when the height is already right, which spares the table a new layout.
    if (frame.size.height == height) return;
    frame.size.height = height;
    bar.setFrame(frame);
    // The table lays its rows out below the header again.
    if (auto table = tableView(); table && table->tableHeaderView().get() == &bar)
        table->setTableHeaderView(table->tableHeaderView());
}

void AppRepositoryViewController::placeResultsTable(ui::UISearchDisplayController& controller) {
    // The results cover the list below the bar, not the bar the user types in.
    auto table = tableView();
    auto results = controller.searchResultsTableView();
    // The frame below is worked out in the main table's coordinates, so it makes sense only while
    // the results table lies directly in that table.
    if (!table || results->superview() != table) return;
    const ui::CGRect visible = table->bounds();
    // The bounds' origin moves with scrolling, so the larger value is the first visible line not
    // covered by the bar. With 416 points visible from 0 and the bar ending at 88, the results
    // start at 88 and are 328 high; scrolled to 200, they start at 200 and take all 416.
    const ui::CGFloat top = std::max(
        visible.origin.y, controller.searchBar()->frame().origin.y + controller.searchBar()->frame().size.height);
    results->setFrame(ui::CGRectMake(0, top, visible.size.width,
                                     std::max<ui::CGFloat>(0, visible.origin.y + visible.size.height - top)));
}

bool AppRepositoryViewController::searchDisplayControllerShouldReloadTableForSearchString(
    ui::UISearchDisplayController& controller, const std::string& text) {
    // Filtering comes before the return, since true makes the results table reload and read
    // filteredProfiles_. The text is the new one passed in, while the scope is read from the bar.
    filterContentForSearchTextScope(text, scopeTitle(controller.searchBar()->selectedScopeButtonIndex()));
    placeResultsTable(controller);
    return true;
}

bool AppRepositoryViewController::searchDisplayControllerShouldReloadTableForSearchScope(
    ui::UISearchDisplayController& controller, long scope) {
    // The counterpart of the method above: the scope is the new value passed in, and the text is
    // what the bar holds.
    filterContentForSearchTextScope(controller.searchBar()->text(), scopeTitle(scope));
    placeResultsTable(controller);
    return true;
}

}  // namespace zr
