// The browser's bookmark list: one row per bookmark (its name and its site's icon), then
// "Add Bookmark...". Choosing a bookmark hands its address to the browser that presented the
// list and closes the list; in editing mode rows open the editor, are deleted or dragged to
// another place (never below the add row). The list reads Documents/bookmarks.plist once when
// its view loads and writes it when it closes, and also when the application goes to the
// background, after a change.
//
// A bookmark without an icon has its site's /favicon.ico fetched while its row shows: at most
// one download per bookmark, filed under that bookmark wherever its row has moved and dropped
// when it was deleted. Only a 2xx answer of at most kMaxIconBytes that decodes as a picture
// becomes the icon (16 x 16 PNG); anything else keeps the blank picture and is tried again the
// next time the row shows.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/MyURLConnection.h"
#include "platform/Object.h"
#include "screens/BookmarkFile.h"
#include "ui/UITableView.h"

namespace zr {

class WebPresentation;

class BookmarksViewController : public ui::UITableViewController {
public:
    static constexpr std::size_t kMaxIconBytes = 256 * 1024;
    static constexpr double kIconTimeoutSeconds = 10;
    static constexpr int kIconPixels = 16;
    static constexpr ui::CGFloat kRowHeight = 55;

    explicit BookmarksViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~BookmarksViewController() override;

    /// The working list, shared with the editor.
    const std::shared_ptr<std::vector<Bookmark>>& bookmarks() const { return bookmarks_; }
    bool isModified() const { return isModified_; }
    /// Site icons being fetched (one per bookmark at most).
    std::size_t iconDownloadsInFlight() const { return downloads_.size(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) override;

    long tableViewNumberOfRowsInSection(ui::UITableView& t, long section) override;
    std::optional<ui::CGFloat> tableViewHeightForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView& t, ui::UITableViewCell& c,
                                                   ui::NSIndexPath ip) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    bool tableViewCanEditRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    bool tableViewCanMoveRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& t, ui::UITableViewCellEditingStyle s,
                                                      ui::NSIndexPath ip) override;
    void tableViewMoveRowAtIndexPathToIndexPath(ui::UITableView& t, ui::NSIndexPath from, ui::NSIndexPath to) override;
    ui::NSIndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
        ui::UITableView& t, ui::NSIndexPath from, ui::NSIndexPath proposed) override;

    void dismiss();
    void startEditing();
    void stopEditing();

private:
    class IconDelegate;
    struct IconDownload {
        std::shared_ptr<platform::MyURLConnection> connection;
        int status = 0;
    };

    std::shared_ptr<BookmarksViewController> self();
    /// The browser the list was presented from; null when it was opened otherwise.
    std::shared_ptr<WebPresentation> presentingBrowser();
    void adoptNewBookmarks();
    void startIconDownload(const Bookmark& bookmark);
    void iconResponse(platform::MyURLConnection& c, const platform::URLResponse& r);
    void iconData(platform::MyURLConnection& c, const platform::Data& d);
    void iconFinished(platform::MyURLConnection& c);
    void iconFailed(platform::MyURLConnection& c);
    void dropIconDownload(std::uint64_t identity);
    void writeFileIfModified();
    void styleAddRow(ui::UITableViewCell& cell) const;
    void handleBackgroundNotification();

    std::shared_ptr<std::vector<Bookmark>> bookmarks_ = std::make_shared<std::vector<Bookmark>>();
    std::size_t numBookmarks_ = 0;
    bool isModified_ = false;
    std::uint64_t nextIdentity_ = 1;
    std::map<std::uint64_t, IconDownload> downloads_;
    std::shared_ptr<IconDelegate> iconDelegate_;
    platform::Target me_;
};

}  // namespace zr
