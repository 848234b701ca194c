// The layout "AppRepositoryViewController": a plain table filling the screen, with a search bar
// as its header (scrolled out of sight by the screen) and the search display controller that
// shows the results over the table; both report to the screen.
#include "platform/Check.h"
#include "profiles/AppRepositoryDetailViewController.h"
#include "profiles/AppRepositoryViewController.h"
#include "ui/Metrics.h"

namespace zr {

using namespace ui;

namespace {

// Builds the catalogue browser's view tree in code and makes it, and both catalogue screens,
// obtainable by name. The builder works on an owner that already exists: it creates the table and
// the search parts, points their data sources and delegates at that owner, and hands them back
// through setOutlets before returning the table as the root view. registerCatalogueScreens has to
// run before a screen is loaded or made by name.
constexpr CGFloat kAppRepositoryLayoutWidth = metrics::kPhoneScreen.width;
constexpr CGFloat kAppRepositoryLayoutHeight = metrics::kPhoneScreen.height - metrics::kStatusBarHeight - metrics::kNavigationBarHeight;

}  // namespace

UIViewPtr buildAppRepositoryLayout(UIViewController& owner) {
    // The builder receives a general controller but fills outlets that AppRepositoryViewController
    // alone has, so registering it for another class stops at the check. The static casts below
    // rely on it.
    auto* screen = dynamic_cast<AppRepositoryViewController*>(&owner);
    ZR_CHECK(screen != nullptr);
    auto shared = std::static_pointer_cast<AppRepositoryViewController>(owner.sharedController());

    auto table = UIView::create<UITableView>(CGRectMake(0, 0, kAppRepositoryLayoutWidth, kAppRepositoryLayoutHeight), UITableViewStyle::Plain);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table->setDataSource(std::static_pointer_cast<UITableViewDataSource>(shared));
    table->setDelegate(std::static_pointer_cast<UITableViewDelegate>(shared));

    auto bar = UIView::create<UISearchBar>(CGRectMake(0, 0, kAppRepositoryLayoutWidth, AppRepositoryViewController::kSearchBarPlace));
    bar->setBarStyle(UIBarStyle::Black);
    bar->setPlaceholder("Search");
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    bar->setDelegate(std::static_pointer_cast<UISearchBarDelegate>(shared));
    table->setTableHeaderView(bar);

    auto search = UISearchDisplayController::initWithSearchBarContentsController(bar, shared);
    search->setDelegate(std::static_pointer_cast<UISearchDisplayDelegate>(shared));
    search->setSearchResultsDataSource(std::static_pointer_cast<UITableViewDataSource>(shared));
    search->setSearchResultsDelegate(std::static_pointer_cast<UITableViewDelegate>(shared));

    // Hands over the search controller as well as the table: the local pointers end with this
    // function, and the screen's search_ takes over.
    screen->setOutlets({table, search});
    return table;
}

void registerCatalogueScreens() {
    UIViewController::registerNibNamed(AppRepositoryViewController::kLayoutName, buildAppRepositoryLayout);
    UIViewController::registerControllerNamed(AppRepositoryViewController::kLayoutName,
                                              [] { return std::make_shared<AppRepositoryViewController>(); });
    // The style is fixed here because a factory called by name receives no arguments.
    UIViewController::registerControllerNamed("AppRepositoryDetailViewController", [] {
        return std::make_shared<AppRepositoryDetailViewController>(UITableViewStyle::Plain);
    });
}

}  // namespace zr
