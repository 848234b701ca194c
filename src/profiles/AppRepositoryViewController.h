// The profile catalogue: the ready-made profiles of the catalogue server (CatalogueAddress.h),
// fetched once per screen as one document ("profiles.plist"), shown as "Featured" or "All
// Profiles" with their icons, searchable by name within a category. A row opens the entry's
// detail (AppRepositoryDetailViewController), whose install button hands the entry's link to
// the application delegate.
//
// Made from the layout "AppRepositoryViewController" (the table with its search display
// controller and search bar, AppRepositoryLayout.cpp) and registered under that name: the
// profile list pushes it for "Add Profiles"; the gesture pad and media-centre settings present
// it as the root of a navigation controller for "Library", where it gets a "Done" button.
//
// A failed fetch (no address configured, no server, a time-out, an error status, a body that
// is too large or no catalogue) stops the spinner and leaves the list empty. The fetch and the
// icon downloads are cancelled when the screen goes away. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MyURLConnection.h"
#include "platform/Object.h"
#include "profiles/CatalogueDocument.h"
#include "profiles/UrlImageCache.h"
#include "ui/UIActivityIndicatorView.h"
#include "ui/UISearchDisplayController.h"
#include "ui/UISegmentedControl.h"
#include "ui/UITableView.h"

namespace zr {

class AppRepositoryViewController : public ui::UITableViewController,
                                    public ui::UISearchDisplayDelegate,
                                    public ui::UISearchBarDelegate {
public:
    static constexpr const char* kLayoutName = "AppRepositoryViewController";
    static constexpr ui::CGFloat kRowHeight = 60;
    /// The search bar's height: the content offset that scrolls it out of sight.
    static constexpr ui::CGFloat kSearchBarPlace = 44;
    static constexpr double kFetchTimeoutSeconds = 10.0;
    enum ViewMode : long { kFeatured = 0, kAllProfiles = 1 };

    /// What the layout hands over.
    struct Outlets {
        std::shared_ptr<ui::UITableView> tableView;
        std::shared_ptr<ui::UISearchDisplayController> searchDisplayController;
    };

    AppRepositoryViewController();
    ~AppRepositoryViewController() override;
    void setOutlets(Outlets outlets);

    // --- state ---
    /// The parsed catalogue document; nothing before it loaded or when it was no dictionary.
    const std::optional<platform::Value>& repoData() const { return repoData_; }
    const std::vector<CatalogueEntry>& allProfiles() const { return catalogue_.profiles; }
    const std::vector<CatalogueEntry>& featuredProfiles() const { return featuredProfiles_; }
    const std::vector<CatalogueEntry>& filteredProfiles() const { return filteredProfiles_; }
    long viewMode() const { return viewMode_; }
    double scale() const { return scale_; }
    const std::shared_ptr<UrlImageCache>& imageCache() const { return imageCache_; }
    const std::shared_ptr<ui::UIActivityIndicatorView>& spinnerView() const { return spinnerView_; }
    bool isFetching() const { return urlConnection_ != nullptr; }
    const std::shared_ptr<ui::UISearchDisplayController>& searchDisplayController() const { return search_; }
    const std::shared_ptr<ui::UISegmentedControl>& modeControl() const { return modeControl_; }

    // --- operations ---
    void filterContentForSearchTextScope(const std::string& text, const std::string& scope);
    void hideBlankSpot();
    void dismissModal();
    void toggleViewMode(ui::UISegmentedControl& control);
    void handleNotification();

    // --- life cycle ---
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;

    // --- table (the list and the search results alike) ---
    long tableViewNumberOfRowsInSection(ui::UITableView& table, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    std::optional<ui::CGFloat> tableViewHeightForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    void tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView& table, ui::UITableViewCell& cell,
                                                   ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;

    // --- scrolling ---
    void scrollViewWillBeginDragging(ui::UIScrollView& scrollView) override;
    void scrollViewDidEndDraggingWillDecelerate(ui::UIScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndScrollingAnimation(ui::UIScrollView& scrollView) override;

    // --- search ---
    void searchDisplayControllerWillBeginSearch(ui::UISearchDisplayController& controller) override;
    void searchDisplayControllerWillEndSearch(ui::UISearchDisplayController& controller) override;
    bool searchDisplayControllerShouldReloadTableForSearchString(ui::UISearchDisplayController& controller,
                                                                 const std::string& text) override;
    bool searchDisplayControllerShouldReloadTableForSearchScope(ui::UISearchDisplayController& controller,
                                                                long scope) override;

    // --- the catalogue fetch ---
    void connectionDidReceiveResponse(platform::MyURLConnection& connection, const platform::URLResponse& response);
    void connectionDidReceiveData(platform::MyURLConnection& connection, const platform::Data& data);
    void connectionDidFinishLoading(platform::MyURLConnection& connection);
    void connectionDidFailWithError(platform::MyURLConnection& connection, const platform::Error& error);

private:
    std::shared_ptr<AppRepositoryViewController> self();
    void startFetch();
    void endFetch();
    void setSearchScopes();
    bool isResultsTable(const ui::UITableView& table) const;
    const std::vector<CatalogueEntry>& rowsOf(const ui::UITableView& table) const;
    std::string scopeTitle(long index) const;
    void setSearchBarHeight(ui::UISearchBar& bar, ui::CGFloat height);
    void placeResultsTable(ui::UISearchDisplayController& controller);

    platform::Target me_;
    std::optional<platform::Value> repoData_;
    Catalogue catalogue_;
    std::vector<CatalogueEntry> featuredProfiles_;
    std::vector<CatalogueEntry> filteredProfiles_;
    double scale_ = 1.0;
    long viewMode_ = kFeatured;
    std::shared_ptr<UrlImageCache> imageCache_;
    std::shared_ptr<ui::UIActivityIndicatorView> spinnerView_;
    std::shared_ptr<platform::MyURLConnection> urlConnection_;
    int fetchStatus_ = 0;
    std::shared_ptr<ui::UISearchDisplayController> search_;
    std::shared_ptr<ui::UISegmentedControl> modeControl_;
};

/// The layout "AppRepositoryViewController" (AppRepositoryLayout.cpp).
ui::UIViewPtr buildAppRepositoryLayout(ui::UIViewController& owner);

/// Registers the catalogue's layout and screen names.
void registerCatalogueScreens();

}  // namespace zr
