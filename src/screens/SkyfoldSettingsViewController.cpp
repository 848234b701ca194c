/*
 * Runs a two-row table for syncing with a cloud folder: one row edits the folder's path, the other
 * links or unlinks the account. After a sign-in the first sync starts at once if the screen is
 * visible, otherwise from viewDidAppear; it asks for the folder's metadata, and the answer decides
 * whether SkyfoldManager uploads or downloads. Folder and link state are read from SkyfoldManager
 * and CloudSession whenever a cell is built. Engine notifications and the screen's own steps
 * report through a strip that slides in at the bottom edge and hides itself after a delay.
 * Observers and delayed calls are registered under me_, which viewDidLoad sets before any of them.
 */
#include "screens/SkyfoldSettingsViewController.h"

#include "cloud/CloudSession.h"
#include "cloud/SkyfoldManager.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "screens/CloudFormSupport.h"
#include "screens/CloudScreenRules.h"
#include "screens/TextFieldCell.h"
#include "ui/UIApplication.h"
#include "ui/UIFont.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;
using SkyfoldSettingsKind = SkyfoldRow::Kind;

namespace {

constexpr SkyfoldRow kFolderRows[] = {{SkyfoldSettingsKind::Folder}};
constexpr SkyfoldRow kLinkRows[] = {{SkyfoldSettingsKind::Link}};
constexpr const char* kLinkFooter = "Skyfold is a service for syncing files.\nwww.skyfold.com";
// The folder row has to stay first in the first section: showFolderInUse looks for its cell at
// index path {0, 0}.
const StaticSection<SkyfoldRow> kSkyfoldSettingsSections[] = {{nullptr, nullptr, kFolderRows}, {nullptr, kLinkFooter, kLinkRows}};

constexpr const char* kBasicCell = "BasicCell";
constexpr const char* kFirstSyncLater =
    "The first sync will run at the next sync: pull down the list of profiles, or open ZorvoRemote again.";
constexpr const char* kUnlinkedMessage =
    "Your Skyfold account has been unlinked on this device.\n\nTo completely disassociate ZorvoRemote with Skyfold, "
    "go to your account settings on the Skyfold website and remove the ZorvoRemote App.";
/// The strip's label: its height and font size; the strip's corner radius and colour.
constexpr CGFloat kStripLabelHeight = 30;
constexpr CGFloat kStripFontSize = 11;
constexpr CGFloat kStripCornerRadius = 3;
constexpr UIColor kStripColor{254 / 255.0, 216 / 255.0, 10 / 255.0, 1};

// A missing session counts as not linked, so the row then offers to link.
bool sessionLinked() {
    auto session = CloudSession::sharedSession();
    return session && session->isLinked();
}

}  // namespace

SkyfoldSettingsViewController::SkyfoldSettingsViewController(UITableViewStyle style)
    : StaticTableViewController(style, kSkyfoldSettingsSections) {}

SkyfoldSettingsViewController::~SkyfoldSettingsViewController() {
    // me_ is set in the first viewDidLoad. If the view never loaded, it is null and there are no
    // observers or delayed calls to take back.
    if (!me_.isNull()) {
        platform::NotificationCenter::defaultCenter().removeObserver(me_);
        platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(me_);
    }
    // An answer still on its way must not be delivered to a screen that is being destroyed.
    if (restClient_) restClient_->setDelegate({});
}

std::shared_ptr<SkyfoldSettingsViewController> SkyfoldSettingsViewController::self() {
    return std::static_pointer_cast<SkyfoldSettingsViewController>(sharedController());
}

// --- life cycle ---

void SkyfoldSettingsViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidLoad();
    setTitle("Skyfold");
    // Observed once: a view loaded again after a memory warning (under the sign-in) adds none.
    if (!isFirstViewLoad()) return;
    doInitialSync_ = false;
    // Has to come before the registrations below, which use it as their key; the destructor
    // removes them by the same key.
    me_ = platform::Target(weak_from_this());
    std::weak_ptr<SkyfoldSettingsViewController> weak = self();
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name :
         {SkyfoldFolderMovedNotification, SkyfoldFileUploadedNotification, SkyfoldFileDownloadedNotification,
          SkyfoldFileDownloadingNotification, SkyfoldMetadataUpdatedNotification}) {
        // The name is copied into a std::string so the handler can compare by content with ==, and
        // the weak pointer keeps the notification center from holding the screen alive.
        center.addObserver(me_, name, {}, [weak, name = std::string(name)](const platform::Notification& n) {
            auto s = weak.lock();
            if (!s) return;
            // Not every notification yields a message; without one the strip stays as it is.
            if (auto message = skyfoldStripMessage(name, n.userInfo)) s->showPopUpMessage(*message);
            // A finished move changes the engine's folder, so the field is read from it again.
            if (name == SkyfoldFolderMovedNotification) s->showFolderInUse();
        });
    }
    // A move that ends without the new folder (refused, failed, or left for the next sync) is
    // said by the engine's alert; the field names the folder in use again.
    center.addObserver(me_, SkyfoldFolderMoveFailedNotification, {}, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->showFolderInUse();
    });
    observeBackgroundAndForeground(me_, weak, &SkyfoldSettingsViewController::handleBackgroundNotification,
                                   &SkyfoldSettingsViewController::handleForegroundNotification);
}

void SkyfoldSettingsViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewWillAppear(animated);
    // Either row may be out of date when the screen returns, for instance after a sign-in has
    // covered it; the reload builds both cells from the current state.
    tableView()->reloadData();
}

void SkyfoldSettingsViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidAppear(animated);
    // Picks up a login that finished while the screen was hidden. startInitialSync clears the
    // flag, so later appearances do not start another first sync.
    if (doInitialSync_) startInitialSync();
}

// --- the table ---

UITableViewCellPtr SkyfoldSettingsViewController::cellForRow(UITableView& table, const SkyfoldRow& row, NSIndexPath) {
    ZR_DCHECK_MAIN_THREAD();
    if (row.kind == SkyfoldSettingsKind::Folder) {
        // The cell may be a reused one, so each property is set again on every call, the delegate
        // included.
        auto cell = TextFieldCell::dequeueOrCreate(table);
        cell->textLabel()->setText("Folder");
        auto field = cell->textField();
        field->setPlaceholder("Where to sync?");
        field->setText(SkyfoldManager::defaultManager()->cloudBasePath());
        field->setDelegate(std::static_pointer_cast<UITextFieldDelegate>(self()));
        field->setKeyboardAppearance(UIKeyboardAppearance::Alert);
        field->setKeyboardType(UIKeyboardType::Default);
        field->setReturnKeyType(UIReturnKeyType::Done);
        return cell;
    }
    auto cell = dequeueOrCreateCell(table, kBasicCell, UITableViewCellStyle::Default);
    // The title follows the session at the time the cell is built. Whatever changes the link has
    // to reload this row, as didSelectRow does after unlinking and loginControllerDidLogin after a
    // sign-in.
    cell->textLabel()->setText(sessionLinked() ? "Unlink from Skyfold Account" : "Link to Skyfold Account");
    cell->textLabel()->setTextColor(UIColor::blackColor());
    cell->textLabel()->setTextAlignment(UITextAlignment::Center);
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    return cell;
}

void SkyfoldSettingsViewController::didSelectRow(UITableView& table, const SkyfoldRow& row, NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    // The folder row is edited through its text field, so a tap on the row itself has nothing to
    // do.
    if (row.kind != SkyfoldSettingsKind::Link) return;
    if (sessionLinked()) {
        table.deselectRowAtIndexPathAnimated(ip, true);
        unlink();
        // Comes after unlink(), because cellForRow asks the session again and only then finds it
        // unlinked and shows the title for linking.
        table.reloadRowsAtIndexPathsWithRowAnimation({ip}, UITableViewRowAnimation::Fade);
        return;
    }
    table.deselectRowAtIndexPathAnimated(ip, true);
    auto login = std::make_shared<CloudLoginController>();
    login->setDelegate(std::static_pointer_cast<CloudLoginControllerDelegate>(self()));
    // The sign-in is presented from the navigation controller if there is one, else from this
    // screen. The cast gives both branches of the conditional the same pointer type.
    login->presentFromController(navigationController()
                                     ? std::static_pointer_cast<UIViewController>(navigationController())
                                     : sharedController());
}

bool SkyfoldSettingsViewController::textFieldShouldReturn(UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    // Ending the edit takes the folder (textFieldDidEndEditing), as every other way out of the field does.
    field.resignFirstResponder();
    return true;
}

void SkyfoldSettingsViewController::textFieldDidEndEditing(UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    // Whatever ends the edit takes the folder typed, once: Return, Back or the sign-in covering
    // this screen (a first responder leaving the window resigns), a quit (the window's first
    // responder resigns first). A person often leaves the field without Return.
    auto engine = SkyfoldManager::defaultManager();
    // Compares the typed text with the folder in use and sorts it into refused, unchanged or a
    // move, so the engine is asked only when there is something to move.
    const CloudFolderEdit edit = cloudFolderFromFieldText(field.text(), engine->cloudBasePath());
    switch (edit.kind) {
        case CloudFolderEdit::Kind::Refused: field.setText(engine->cloudBasePath()); break;
        // Writes back the path from the result, not the typed text, so the field shows the form
        // the check arrived at.
        case CloudFolderEdit::Kind::Unchanged: field.setText(edit.path); break;
        case CloudFolderEdit::Kind::Move:
            // The name asked for shows while the move is on its way; its answer (or the
            // engine's refusal to ask) brings back the folder in use.
            field.setText(engine->moveBaseFolder(edit.path) ? edit.path : engine->cloudBasePath());
            break;
    }
}

void SkyfoldSettingsViewController::showFolderInUse() {
    ZR_DCHECK_MAIN_THREAD();
    if (!isViewLoaded()) return;  // the next load reads it
    // The table has no cell for a row that is scrolled out of view; the cast then gives null and
    // nothing is lost, since cellForRow reads the folder when the row comes back.
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(tableView()->cellForRowAtIndexPath({0, 0}));
    if (!cell) return;
    auto field = cell->textField();
    // A name being typed is the person's: it is not overwritten under their fingers.
    if (field->isFirstResponder()) return;
    field->setText(SkyfoldManager::defaultManager()->cloudBasePath());
}

// --- linking and unlinking ---

void SkyfoldSettingsViewController::loginControllerDidLogin(CloudLoginController&) {
    ZR_DCHECK_MAIN_THREAD();
    // The sign-in has left already when this screen shows again at once (a dismissal without a
    // later appearance, or the iPad's form sheet, which never hid it): start now.
    if (isVisible()) {
        // No appearance is certain to follow in this case, so the link row's title has to be
        // refreshed here and not left to viewWillAppear.
        tableView()->reloadData();
        startInitialSync();
    } else {
        // The screen is still covered: viewDidAppear starts the sync, so its strip appears on a
        // screen that can be seen.
        doInitialSync_ = true;
    }
}

// Presenting the sign-in changed no state of this screen, so a cancel has nothing to undo.
void SkyfoldSettingsViewController::loginControllerDidCancel(CloudLoginController&) {}

void SkyfoldSettingsViewController::startInitialSync() {
    // Cleared before anything else, so that the next viewDidAppear does not start the same sync a
    // second time.
    doInitialSync_ = false;
    // Until it has started, the first sync is the engine's to run at the next sync or launch:
    // a question about the cloud folder that gets no answer does not lose it.
    SkyfoldManager::defaultManager()->setInitialSyncPending(true);
    auto client = restClient();
    // Without a client no question is asked, but the pending mark set above remains, so the first
    // sync is left to the engine.
    if (!client) return;
    // The answer arrives later in restClientLoadedMetadata or
    // restClientLoadMetadataFailedWithError, and the sync proper begins there.
    client->loadMetadata(SkyfoldManager::defaultManager()->cloudBasePath());
    showPopUpMessage("Scanning Skyfold...");
}

std::shared_ptr<CloudRestClient> SkyfoldSettingsViewController::restClient() {
    return sessionRestClient(restClient_, self());
}

void SkyfoldSettingsViewController::restClientLoadedMetadata(CloudRestClient&, const CloudMetadata& metadata) {
    ZR_DCHECK_MAIN_THREAD();
    auto engine = SkyfoldManager::defaultManager();
    switch (initialSyncForMetadata(metadata)) {
        case InitialSync::Download:
            engine->performInitialDownload();
            showPopUpMessage("Downloading from Skyfold...");
            break;
        case InitialSync::Upload:
            engine->performInitialUpload();
            showPopUpMessage("Uploading to Skyfold...");
            break;
        // No transfer starts here, and the scanning message goes away by its own timer. The
        // pending mark from startInitialSync is not touched.
        case InitialSync::Nothing:
        case InitialSync::Error: break;
    }
}

void SkyfoldSettingsViewController::restClientLoadMetadataFailedWithError(CloudRestClient&,
                                                                          const platform::Error& error) {
    ZR_DCHECK_MAIN_THREAD();
    // A failed load can still be an answer: for the errors that initialSyncForError maps to an
    // upload, the sync goes on as if the metadata had asked for one. The rest fall through to the
    // alert.
    if (initialSyncForError(error) == InitialSync::Upload) {
        SkyfoldManager::defaultManager()->performInitialUpload();
        showPopUpMessage("Uploading to Skyfold...");
        return;
    }
    // Takes the scanning message down at once, so it does not go on claiming progress beside the
    // alert.
    hidePopUpView();
    // The account stays linked; the engine runs the first sync at the next sync.
    showDelegateAlert(kSkyfoldErrorTitle, error.localizedDescription() + "\n\n" + kFirstSyncLater);
}

void SkyfoldSettingsViewController::unlink() {
    // The session is unlinked first and the engine reset after it; the strip is hidden because a
    // message about a running sync no longer applies.
    if (auto session = CloudSession::sharedSession()) session->unlink();
    SkyfoldManager::defaultManager()->reset();
    hidePopUpView();
    auto alert = std::make_shared<UIAlertView>("Skyfold Unlinked", kUnlinkedMessage,
                                               std::static_pointer_cast<UIAlertViewDelegate>(self()), "OK",
                                               std::vector<std::string>{});
    // Only a weak reference is kept, enough for handleBackgroundNotification to find the alert
    // while it is up.
    alertView_ = alert;
    alert->show();
}

void SkyfoldSettingsViewController::alertViewDidDismissWithButtonIndex(UIAlertView& alert, long) {
    // Forgets the alert only if it is the one remembered, so the late dismissal of an older alert
    // does not drop a newer one.
    if (alertView_.lock().get() == &alert) alertView_.reset();
}

void SkyfoldSettingsViewController::handleBackgroundNotification() {
    // Closes the alert without animation as if its cancel button had been used, so it is not
    // waiting when the app returns.
    if (auto alert = alertView_.lock()) alert->dismissWithClickedButtonIndexAnimated(alert->cancelButtonIndex(), false);
}

// --- the strip ---

CGRect SkyfoldSettingsViewController::stripFrame(bool shown) {
    // The two positions differ only in y. In a view 416 points high with its origin at zero, the
    // hidden strip begins at y = 416, just past the bottom edge, and the shown one at 416 -
    // kStripRise. The bounds are read on each call, so a resized view gives fresh positions.
    const CGRect b = view()->bounds();
    const CGFloat bottom = b.origin.y + b.size.height;
    return CGRectMake(kStripInset, shown ? bottom - kStripRise : bottom, b.size.width - 2 * kStripInset, kStripHeight);
}

std::string SkyfoldSettingsViewController::popUpText() const {
    if (!popUpView_) return {};
    auto label = std::dynamic_pointer_cast<UILabel>(popUpView_->viewWithTag(kStripLabelTag));
    return label ? label->text() : std::string();
}

void SkyfoldSettingsViewController::scheduleHide() {
    std::weak_ptr<SkyfoldSettingsViewController> weak = self();
    // Queued under the name that hidePopUpView and showPopUpMessage cancel by; the three strings
    // have to match, or an old timer would hide a newer message.
    platform::RunLoop::main().performAfterDelay(me_, "hidePopUpView", {}, kStripShowSeconds, [weak] {
        if (auto s = weak.lock()) s->hidePopUpView();
    });
}

void SkyfoldSettingsViewController::showPopUpView() {
    ZR_DCHECK_MAIN_THREAD();
    // Built on first use and kept until a hide completes. It starts in the hidden frame so that
    // the animation below has a distance to slide; a strip already on screen is reused.
    if (!popUpView_) {
        popUpView_ = UIView::create<UIView>(stripFrame(false));
        auto& layer = popUpView_->layer();
        layer.cornerRadius = kStripCornerRadius;
        layer.borderWidth = 1;
        layer.borderColor = UIColor::colorWithWhiteAlpha(1.0, 0.5);
        layer.masksToBounds = true;
        popUpView_->setBackgroundColor(kStripColor);
        auto label = UIView::create<UILabel>(CGRectMake(0, 0, popUpView_->bounds().size.width, kStripLabelHeight));
        label->setTag(kStripLabelTag);
        label->setFont(UIFont::systemFontOfSize(kStripFontSize));
        label->setTextColor(UIColor::blackColor());
        label->setTextAlignment(UITextAlignment::Center);
        label->setShadowColor(UIColor::whiteColor());
        label->setShadowOffset(CGSizeMake(0, 1));
        label->setBackgroundColor(UIColor::clearColor());
        popUpView_->addSubview(label);
        view()->addSubview(popUpView_);
    }
    // Counts each request to show, including those for a strip already up. hidePopUpView compares
    // the count to notice a show that came during its animation.
    ++stripShows_;
    auto strip = popUpView_;
    const CGRect shown = stripFrame(true);
    std::weak_ptr<SkyfoldSettingsViewController> weak = self();
    // The time on screen is counted again from the end of the slide, so the strip gets its full
    // stay once it has arrived.
    UIViewAnimation::animateWithDurationAnimationsCompletion(
        kStripSlideSeconds, [strip, shown] { strip->setFrame(shown); },
        [weak](bool) {
            if (auto s = weak.lock()) s->scheduleHide();
        });
}

void SkyfoldSettingsViewController::hidePopUpView() {
    ZR_DCHECK_MAIN_THREAD();
    // One message can have two hides queued, from showPopUpMessage and from the end of the slide.
    // Whichever runs first cancels the other here.
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(me_, "hidePopUpView");
    if (!popUpView_) return;
    auto strip = popUpView_;
    const CGRect hidden = stripFrame(false);
    // If the count is 1 when the slide out begins and a message arrives meanwhile, showPopUpView
    // raises it to 2; the completion then sees 2 against 1 and leaves the strip in place.
    const unsigned shows = stripShows_;
    std::weak_ptr<SkyfoldSettingsViewController> weak = self();
    UIViewAnimation::animateWithDurationAnimationsCompletion(
        kStripSlideSeconds, [strip, hidden] { strip->setFrame(hidden); },
        [weak, strip, shows](bool) {
            auto s = weak.lock();
            // A message that came while the strip slid away brought it back: it stays.
            if (!s || s->popUpView_ != strip || s->stripShows_ != shows) return;
            // Removed and forgotten together, so the next message builds a new strip that starts
            // from the hidden frame.
            strip->removeFromSuperview();
            s->popUpView_.reset();
        });
}

void SkyfoldSettingsViewController::showPopUpMessage(const std::string& text) {
    ZR_DCHECK_MAIN_THREAD();
    // Has to run first: it makes sure popUpView_ exists, and the label lookup below dereferences
    // it without a test.
    showPopUpView();
    // Drops the hide left by an earlier message, which would otherwise cut this one short;
    // scheduleHide then starts a full delay.
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(me_, "hidePopUpView");
    if (auto label = std::dynamic_pointer_cast<UILabel>(popUpView_->viewWithTag(kStripLabelTag))) label->setText(text);
    scheduleHide();
}

}  // namespace zr
