/*
 * Shows the saved bookmarks as table rows and keeps their list in memory, their file and their
 * icons in step. The list is one vector shared with the editor; after a visit there
 * viewWillAppear() numbers new entries, reloads the table and scrolls to an addition. Building a
 * row can start an icon download, whose callbacks return through IconDelegate and find their
 * bookmark by identity, so deleting and moving rows can go on meanwhile. Changes set isModified_,
 * and writeFileIfModified() saves them on closing or on an application notification. viewDidLoad()
 * has to come first: it reads the file and registers for those notifications.
 */
#include "screens/BookmarksViewController.h"

#include <algorithm>

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "screens/EditBookmarkViewController.h"
#include "screens/MakerSite.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIApplication.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIImage.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"
#include "ui/UINavigationBar.h"

namespace zr {

namespace {

constexpr const char* kAddRowId = "Cell0";
constexpr const char* kBookmarkRowId = "Cell1";
constexpr const char* kAddRowText = "Add Bookmark...";
// Seconds between a deletion and the full reload, so that the reload does not cut in on the row
// animation the moment it starts.
constexpr double kDeleteReloadDelay = 0.3;
constexpr ui::CGFloat kRowFontSize = 17;
const ui::UIColor kAddRowBlue = ui::UIColor::colorWithRedGreenBlueAlpha(0.22, 0.33, 0.53, 1);
const ui::UIColor kAddRowEditing = ui::UIColor::colorWithWhiteAlpha(0.33, 1);

// Without settings the directory part is empty and the path is the bare file name, taken relative
// to the working directory.
std::filesystem::path bookmarksFile() {
    auto settings = AppServices::sharedSettings();
    return std::filesystem::path(settings ? settings->documentsDirectory() : "") / kBookmarksFileName;
}

/// A 16 x 16 PNG of a downloaded icon; nullopt when the body is no picture.
std::optional<platform::Data> iconPNG(const platform::Data& body) {
    // The body is whatever the server sent, so decoding, scaling and encoding can each end in
    // nullopt. A 32 x 32 picture is scaled to 16 x 16; one already of that size skips the scaling
    // but is still encoded again, so the stored icon is PNG whatever format arrived.
    auto decoded = ui::UIImage::decode(body);
    if (!decoded.ok() || !*decoded) return std::nullopt;
    auto image = *decoded;
    const int side = BookmarksViewController::kIconPixels;
    if (image->pixelWidth() != side || image->pixelHeight() != side) image = image->imageResizedToPixels(side, side);
    if (!image) return std::nullopt;
    platform::Data png = ui::UIImagePNGRepresentation(*image);
    if (png.empty()) return std::nullopt;
    return png;
}

}  // namespace

/// Hands the icon downloads' callbacks to the list while it lives.
class BookmarksViewController::IconDelegate final : public platform::MyURLConnectionDelegate {
public:
    // The list owns this delegate through iconDelegate_, so a strong pointer back would keep both
    // alive for ever. With the weak one, a callback that comes after the list is gone does
    // nothing.
    explicit IconDelegate(std::weak_ptr<BookmarksViewController> list) : list_(std::move(list)) {}
    void connectionDidReceiveResponse(platform::MyURLConnection& c, const platform::URLResponse& r) override {
        if (auto l = list_.lock()) l->iconResponse(c, r);
    }
    void connectionDidReceiveData(platform::MyURLConnection& c, const platform::Data& d) override {
        if (auto l = list_.lock()) l->iconData(c, d);
    }
    void connectionDidFinishLoading(platform::MyURLConnection& c) override {
        if (auto l = list_.lock()) l->iconFinished(c);
    }
    void connectionDidFailWithError(platform::MyURLConnection& c, const platform::Error&) override {
        if (auto l = list_.lock()) l->iconFailed(c);
    }

private:
    std::weak_ptr<BookmarksViewController> list_;
};

BookmarksViewController::BookmarksViewController(ui::UITableViewStyle style) : UITableViewController(style) {}

// Downloads still running are cancelled, as their answers have nowhere to go. me_ is null when the
// view never loaded, and then no observer was registered.
BookmarksViewController::~BookmarksViewController() {
    for (auto& [identity, download] : downloads_) download.connection->cancel();
    if (!me_.isNull()) platform::NotificationCenter::defaultCenter().removeObserver(me_);
}

std::shared_ptr<BookmarksViewController> BookmarksViewController::self() {
    return std::static_pointer_cast<BookmarksViewController>(sharedController());
}

// --- life cycle ---

void BookmarksViewController::viewDidLoad() {
    // Can run again when the view is loaded anew. Styling and buttons are set on each load, but
    // the file is read on the first one only: a second read would append all its bookmarks again.
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    std::weak_ptr<BookmarksViewController> weak = self();
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(ui::UIBarStyle::Black);
    auto table = tableView();
    table->setBackgroundView(ui::UIView::create<ui::UIImageView>(ui::UIImage::imageNamed("bg-main-tableview.png")));
    table->setIndicatorStyle(ui::UIScrollViewIndicatorStyle::White);
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::SingleLineEtched);
    table->setSeparatorColor(ui::UIColor::grayColor());
    // Without this, taps on rows are ignored in editing mode and a bookmark could not be opened in
    // the editor.
    table->setAllowsSelectionDuringEditing(true);
    auto cancel = ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::Cancel);
    // The button hangs on this screen's own navigation item, so a strong capture here would form a
    // cycle.
    cancel->setTargetAction(platform::Target(weak), "dismiss", [weak](ui::UIBarButtonItem&) {
        if (auto s = weak.lock()) s->dismiss();
    });
    navigationItem().setLeftBarButtonItem(cancel);
    // The editing mode is the screen's: a view loaded again after a memory warning under the
    // bookmark's editor still edits, so the next tap edits a bookmark rather than opening it.
    if (isEditing())
        startEditing();
    else
        stopEditing();
    setTitle("Bookmarks");
    if (isFirstViewLoad()) {
        for (auto& b : readBookmarks(bookmarksFile())) {
            // Identities start at 1 because 0 marks a bookmark that has none yet. Three bookmarks
            // in the file get 1, 2 and 3, and the next addition gets 4. Numbers are not reused
            // after a deletion, so a late icon cannot land on another bookmark.
            b.identity = nextIdentity_++;
            bookmarks_->push_back(std::move(b));
        }
        // Keeps the first viewWillAppear() from taking the loaded bookmarks for additions and
        // scrolling to the end.
        numBookmarks_ = bookmarks_->size();
    }
    // me_ also tells whether the observer is registered, so loading the view again does not
    // register it twice. Both notifications share one handler, which returns at once when nothing
    // has changed.
    if (me_.isNull()) {
        me_ = platform::Target(weak_from_this());
        ui::observeBackgroundAndForeground(me_, weak, &BookmarksViewController::handleBackgroundNotification,
                                           &BookmarksViewController::handleBackgroundNotification);
    }
}

void BookmarksViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    // Must come before the reload: building a row may file a download under the bookmark's
    // identity, and two additions both still at 0 would share one entry.
    adoptNewBookmarks();
    UITableViewController::viewWillAppear(animated);
    tableView()->reloadData();
    // A count above the last known one means the editor added something. With 3 counted before and
    // 4 now, the table scrolls to row 3, the new bookmark, and not to the add row at 4.
    if (bookmarks_->size() > numBookmarks_) {
        numBookmarks_ = bookmarks_->size();
        tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated({0, long(numBookmarks_) - 1},
                                                                    ui::UITableViewScrollPosition::Bottom, false);
    }
}

// Bookmarks the editor added get an identity of their own.
void BookmarksViewController::adoptNewBookmarks() {
    for (auto& b : *bookmarks_) {
        if (b.identity == 0) b.identity = nextIdentity_++;
    }
}

bool BookmarksViewController::shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) {
    return o != ui::UIInterfaceOrientation::PortraitUpsideDown;
}

// --- rows ---

long BookmarksViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long) {
    // The extra row is the add row. Its index equals the number of bookmarks, so with an empty
    // list it is row 0.
    return long(bookmarks_->size()) + 1;
}

std::optional<ui::CGFloat> BookmarksViewController::tableViewHeightForRowAtIndexPath(ui::UITableView&,
                                                                                     ui::NSIndexPath) {
    return kRowHeight;
}

void BookmarksViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView&, ui::UITableViewCell& c,
                                                                        ui::NSIndexPath) {
    c.setBackgroundColor(ui::UIColor::colorWithWhiteAlpha(0.75, 1));
}

// The add row takes no taps in editing mode, so it turns grey and shows no selection. This runs
// when the cell is built and again from startEditing() and stopEditing(), which do not reload the
// table.
void BookmarksViewController::styleAddRow(ui::UITableViewCell& cell) const {
    const bool editing = isEditing();
    cell.textLabel()->setTextColor(editing ? kAddRowEditing : kAddRowBlue);
    cell.setSelectionStyle(editing ? ui::UITableViewCellSelectionStyle::None : ui::UITableViewCellSelectionStyle::Blue);
}

ui::UITableViewCellPtr BookmarksViewController::tableViewCellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) {
    // Sets only what stays fixed for a cell's lifetime, because a reused cell skips this part;
    // text and picture are set below each time. The separate identifiers keep a bookmark row from
    // inheriting the add row's centred text or disclosure arrow.
    const auto styled = [&](const char* id, ui::UITextAlignment alignment) {
        auto cell = t.dequeueReusableCellWithIdentifier(id);
        if (cell) return cell;
        cell = ui::UIView::create<ui::UITableViewCell>(ui::UITableViewCellStyle::Default, id);
        auto label = cell->textLabel();
        label->setTextAlignment(alignment);
        label->setShadowColor(ui::UIColor::whiteColor());
        label->setShadowOffset(ui::CGSizeMake(0, 0.5));
        label->setFont(ui::UIFont::boldSystemFontOfSize(kRowFontSize));
        // A site icon shows at its own size, not stretched over the row's height.
        cell->imageView()->setContentMode(ui::UIViewContentMode::Center);
        return cell;
    };
    if (ip.row >= long(bookmarks_->size())) {
        auto cell = styled(kAddRowId, ui::UITextAlignment::Center);
        cell->textLabel()->setText(kAddRowText);
        cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
        styleAddRow(*cell);
        return cell;
    }
    auto cell = styled(kBookmarkRowId, ui::UITextAlignment::Left);
    cell->textLabel()->setTextColor(ui::UIColor::blackColor());
    const Bookmark& b = (*bookmarks_)[std::size_t(ip.row)];
    cell->textLabel()->setText(b.name);
    ui::UIImagePtr picture;
    // rfind() from position 0 can match only at the start, so this asks whether the address begins
    // with the catalogue's. Such a bookmark has a bundled picture and needs no download.
    if (b.url.rfind(profileCatalogueAddress(), 0) == 0) {
        picture = ui::UIImage::imageNamed("Favicons/download.png");
    } else if (!b.icon.empty() && (picture = ui::UIImage::imageWithData(b.icon))) {
    } else {
        // Reached without a stored icon, and also when the stored bytes do not decode, since the
        // assignment in the condition above then yields null. The blank picture stays until
        // iconFinished() replaces it.
        picture = ui::UIImage::imageNamed("Favicons/blank.png");
        startIconDownload(b);
    }
    cell->imageView()->setImage(picture);
    return cell;
}

// --- choosing, editing, moving ---

void BookmarksViewController::tableViewDidSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    // Mode and row decide together. Outside editing a bookmark goes to the browser and the add row
    // opens the editor; in editing mode a bookmark opens the editor and the add row does nothing.
    const bool addRow = ip.row >= long(bookmarks_->size());
    if (isEditing() && addRow) return;
    if (!isEditing() && !addRow) {
        // The address is handed over before the dismissal, while the link to the presenting screen
        // still stands. Without a browser the list just closes.
        if (auto browser = presentingBrowser()) browser->setNewUrl((*bookmarks_)[std::size_t(ip.row)].url);
        dismiss();
        return;
    }
    // Set up front, since the editor works on the shared vector and nothing here compares the list
    // afterwards. A visit that changes nothing therefore still leads to a write.
    isModified_ = true;
    auto editor = std::make_shared<EditBookmarkViewController>(ui::UITableViewStyle::Grouped);
    editor->setBookmarks(bookmarks_);
    // -1 is passed for the add row; for a bookmark the row is also its index in the shared vector.
    editor->setEditIndex(addRow ? -1 : long(ip.row));
    if (auto nav = navigationController()) nav->pushViewControllerAnimated(editor, true);
}

bool BookmarksViewController::tableViewCanEditRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    return ip.row < long(bookmarks_->size());
}

bool BookmarksViewController::tableViewCanMoveRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    return ip.row < long(bookmarks_->size());
}

bool BookmarksViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) {
    return false;
}

void BookmarksViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& t,
                                                                           ui::UITableViewCellEditingStyle s,
                                                                           ui::NSIndexPath ip) {
    if (s != ui::UITableViewCellEditingStyle::Delete || ip.row >= long(bookmarks_->size())) return;
    isModified_ = true;
    // Read before the erase, after which this index belongs to the next bookmark or to none.
    const std::uint64_t identity = (*bookmarks_)[std::size_t(ip.row)].identity;
    bookmarks_->erase(bookmarks_->begin() + ip.row);
    // Its icon, if one was coming, has nowhere to go.
    dropIconDownload(identity);
    // Lowered so that a later addition still counts as growth: from 5, a deletion gives 4, and an
    // added bookmark makes 5 > 4 and scrolls. Left at 5, the addition would go unnoticed.
    numBookmarks_ = std::min(numBookmarks_, bookmarks_->size());
    // The vector has already shrunk, so the row count the table asks for agrees with the row being
    // removed.
    t.deleteRowsAtIndexPathsWithRowAnimation(
        {ip}, ip.row == 0 ? ui::UITableViewRowAnimation::Bottom : ui::UITableViewRowAnimation::Top);
    std::weak_ptr<BookmarksViewController> weak = self();
    platform::RunLoop::main().performAfterDelay(platform::Target(weak), "reloadData", {}, kDeleteReloadDelay, [weak] {
        if (auto s = weak.lock()) s->tableView()->reloadData();
    });
}

void BookmarksViewController::tableViewMoveRowAtIndexPathToIndexPath(ui::UITableView&, ui::NSIndexPath from,
                                                                     ui::NSIndexPath to) {
    // The target index needs no correction after the erase. Moving row 0 to 2 in A B C D leaves B
    // C D, and inserting at 2 gives B C A D. A move to the last row inserts at the end. The
    // identity travels with the bookmark, so a running icon download still finds it.
    const long count = long(bookmarks_->size());
    if (from.row >= count || to.row >= count || from.row == to.row) return;
    isModified_ = true;
    Bookmark moved = (*bookmarks_)[std::size_t(from.row)];
    bookmarks_->erase(bookmarks_->begin() + from.row);
    bookmarks_->insert(bookmarks_->begin() + to.row, std::move(moved));
}

ui::NSIndexPath BookmarksViewController::tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
    ui::UITableView&, ui::NSIndexPath, ui::NSIndexPath proposed) {
    // Where the finger lets go, but never past the last bookmark (the add row stays last).
    const long last = std::max(0L, long(bookmarks_->size()) - 1);
    // With 3 bookmarks last is 2, so a drop proposed on the add row, row 3, becomes row 2. Another
    // section also gives the last bookmark. The max() above keeps the clamp's bounds in order when
    // the list is empty.
    return {0, std::clamp(proposed.section == 0 ? proposed.row : last, 0L, last)};
}

std::shared_ptr<WebPresentation> BookmarksViewController::presentingBrowser() {
    // The browser that opened the list, itself: the application may have let go of its own
    // pointer to it (a memory warning, a trip to the background) while the list showed.
    auto nav = navigationController();
    // Inside a navigation controller it is that controller which was presented, so its presenter
    // is asked for. If the presenter is a navigation controller too, its top screen is taken. A
    // screen of another type gives null.
    auto presenter = nav ? nav->presentingViewController() : presentingViewController();
    if (auto presenterNav = std::dynamic_pointer_cast<ui::UINavigationController>(presenter))
        presenter = presenterNav->topViewController();
    return std::dynamic_pointer_cast<WebPresentation>(presenter);
}

// --- bar actions ---

void BookmarksViewController::dismiss() {
    ZR_DCHECK_MAIN_THREAD();
    // The destructor does not save, so the write has to come before the dismissal can release the
    // list.
    writeFileIfModified();
    dismissModalViewControllerAnimated(true);
}

void BookmarksViewController::startEditing() {
    // Puts Done in the bar, whose action calls stopEditing(), which puts Edit back. viewDidLoad()
    // uses the same pair to install the first button.
    std::weak_ptr<BookmarksViewController> weak = self();
    setEditingAnimated(true, true);
    auto done = ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::Done);
    done->setTargetAction(platform::Target(weak), "stopEditing", [weak](ui::UIBarButtonItem&) {
        if (auto s = weak.lock()) s->stopEditing();
    });
    navigationItem().setRightBarButtonItem(done);
    // Restyles the add row in place. When it is off screen there is no cell, and
    // tableViewCellForRowAtIndexPath() styles it once it is next shown.
    if (auto cell = tableView()->cellForRowAtIndexPath({0, long(bookmarks_->size())})) styleAddRow(*cell);
}

void BookmarksViewController::stopEditing() {
    std::weak_ptr<BookmarksViewController> weak = self();
    setEditingAnimated(false, true);
    auto edit = ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::Edit);
    edit->setTargetAction(platform::Target(weak), "startEditing", [weak](ui::UIBarButtonItem&) {
        if (auto s = weak.lock()) s->startEditing();
    });
    navigationItem().setRightBarButtonItem(edit);
    if (auto cell = tableView()->cellForRowAtIndexPath({0, long(bookmarks_->size())})) styleAddRow(*cell);
}

void BookmarksViewController::writeFileIfModified() {
    // The flag is set by opening the editor, a deletion, a move or an arrived icon; while it is
    // unset the file is left alone.
    if (!isModified_) return;
    if (!writeBookmarks(bookmarksFile(), *bookmarks_)) isModified_ = false;
}

void BookmarksViewController::handleBackgroundNotification() {
    // Changes are not left to a close that may never come.
    writeFileIfModified();
}

// --- site icons ---

void BookmarksViewController::startIconDownload(const Bookmark& bookmark) {
    // A reload asks for the same row again while its icon is still on the way; the running
    // download is then kept and no second one starts.
    if (downloads_.count(bookmark.identity)) return;
    const auto address = faviconAddress(bookmark.url);
    if (!address) return;
    // One delegate serves all the downloads, and the connection's index tells them apart.
    if (!iconDelegate_) iconDelegate_ = std::make_shared<IconDelegate>(self());
    platform::URLRequest request;
    request.url = *address;
    request.timeoutInterval = kIconTimeoutSeconds;
    IconDownload& download = downloads_[bookmark.identity];
    download.connection = platform::MyURLConnection::connectionWithRequest(std::move(request), iconDelegate_);
    // The callbacks look up their entry by this number. It is the identity and not the row,
    // because rows shift when bookmarks are deleted or moved.
    download.connection->index = static_cast<std::int64_t>(bookmark.identity);
}

void BookmarksViewController::iconResponse(platform::MyURLConnection& c, const platform::URLResponse& r) {
    auto it = downloads_.find(std::uint64_t(c.index));
    if (it == downloads_.end()) return;
    it->second.status = r.statusCode;
    // A new response starts a new body, so bytes gathered under an earlier one are thrown away.
    c.data.clear();
}

void BookmarksViewController::iconData(platform::MyURLConnection& c, const platform::Data& d) {
    if (!downloads_.count(std::uint64_t(c.index))) return;
    // Checked before appending, so the buffer never exceeds the limit of 262144 bytes. With 262000
    // held, a piece of 144 still fits and one of 200 ends the download.
    if (c.data.size() + d.size() > kMaxIconBytes) {
        iconFailed(c);  // no icon is that large: this is something else
        return;
    }
    c.data.insert(c.data.end(), d.begin(), d.end());
}

void BookmarksViewController::iconFinished(platform::MyURLConnection& c) {
    const std::uint64_t identity = std::uint64_t(c.index);
    auto it = downloads_.find(identity);
    if (it == downloads_.end()) return;
    // Status and body are taken out first, because erasing the entry may release the connection c
    // refers to. The entry goes whatever the result, so a row left without an icon can try again.
    // A status still at 0, with no response seen, fails the 2xx test.
    const int status = it->second.status;
    const platform::Data body = std::move(c.data);
    downloads_.erase(it);
    if (status < 200 || status > 299) return;
    const auto png = iconPNG(body);
    if (!png) return;
    const auto bookmark = std::find_if(bookmarks_->begin(), bookmarks_->end(),
                                       [identity](const Bookmark& b) { return b.identity == identity; });
    if (bookmark == bookmarks_->end()) return;
    bookmark->icon = *png;
    isModified_ = true;
    const long row = long(bookmark - bookmarks_->begin());
    // Only a cell on screen needs its picture changed now; otherwise the icon just stored is used
    // when the row is next built.
    if (auto cell = tableView()->cellForRowAtIndexPath({0, row}))
        cell->imageView()->setImage(ui::UIImage::imageWithData(*png));
}

void BookmarksViewController::iconFailed(platform::MyURLConnection& c) { dropIconDownload(std::uint64_t(c.index)); }

void BookmarksViewController::dropIconDownload(std::uint64_t identity) {
    auto it = downloads_.find(identity);
    if (it == downloads_.end()) return;
    // Cancelled before the entry goes, as that may be the last reference to the connection.
    // Callers must not touch the connection afterwards, which is why iconData() returns at once.
    it->second.connection->cancel();
    downloads_.erase(it);
}

}  // namespace zr
