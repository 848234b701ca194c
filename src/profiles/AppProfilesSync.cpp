// The profile list's pull-to-sync: the header flips as the pull passes the trigger, a release
// past it holds the header open and starts a two-way sync, and the sync manager's notifications
// show its progress until the final "SkyfoldFileDownloaded" (below 1) ends it: the folder being
// scanned, then each file on its way with how far it has come, and the files still to come.
//
// A sync can also end without that final report: a step fails, or `sync` started nothing (the
// engine was busy with another chain, or the account is no longer linked). The screen then
// watches the one thing every end has in common, the engine coming to rest: while a sync started
// here runs, it reads the sync manager's state every kSyncIdleCheckInterval seconds on the main
// run loop, and once the engine is idle without having reported the end, the header goes back
// to idle with the last sync's date. The engine sets its state and posts the final report in the
// same step, so a finished sync is never taken for a failed one.
#include "cloud/SkyfoldManager.h"
#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "profiles/AppProfilesViewController.h"
#include "profiles/PullToSyncHeaderView.h"
#include "ui/UIViewAnimation.h"

namespace zr {

namespace {

constexpr double kHoldOpenDuration = 0.2;
constexpr double kCloseDuration = 0.3;

std::string lastPathComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void AppProfilesViewController::scrollViewWillBeginDragging(ui::UIScrollView&) {
    ZR_DCHECK_MAIN_THREAD();
    checkForRefresh_ = true;
    if (!tableView()->isEditing()) hideMenu();
}

void AppProfilesViewController::scrollViewDidScroll(ui::UIScrollView& scrollView) {
    if (!checkForRefresh_ || !refreshHeaderView_) return;
    const ui::CGFloat y = scrollView.contentOffset().y;
    auto& header = *refreshHeaderView_;
    if (header.isFlipped() && !isSyncing_ && y > kPullTrigger && y < 0) {
        header.flipImageAnimated(true);
        header.setStatus(PullToSyncHeaderView::kStatusPull);
    } else if (!header.isFlipped() && y < kPullTrigger) {
        header.flipImageAnimated(true);
        header.setStatus(PullToSyncHeaderView::kStatusRelease);
    }
}

void AppProfilesViewController::scrollViewDidEndDraggingWillDecelerate(ui::UIScrollView& scrollView, bool) {
    ZR_DCHECK_MAIN_THREAD();
    checkForRefresh_ = false;
    if (!refreshHeaderView_ || isSyncing_ || scrollView.contentOffset().y > kPullTrigger) return;
    auto header = refreshHeaderView_;
    header->toggleActivityView();
    ui::UIViewAnimation::beginAnimationsContext("holdOpen");
    ui::UIViewAnimation::setAnimationDuration(kHoldOpenDuration);
    scrollView.setContentInset(ui::UIEdgeInsets{kSyncingInset, 0, 0, 0});
    header->setMessage("Scanning Skyfold...");
    ui::UIViewAnimation::commitAnimations();
    later("doSkyfoldSync", 0, [](AppProfilesViewController& me) { me.doSkyfoldSync(); });
}

void AppProfilesViewController::doSkyfoldSync() {
    ZR_DCHECK_MAIN_THREAD();
    if (isSyncing_) return;
    isSyncing_ = true;
    SkyfoldManager::defaultManager()->sync();
    later("checkSyncEnded", kSyncIdleCheckInterval, [](AppProfilesViewController& me) { me.checkSyncEnded(); });
}

void AppProfilesViewController::checkSyncEnded() {
    if (!isSyncing_) return;
    if (SkyfoldManager::defaultManager()->syncState() != SkyfoldManager::kSyncStateIdle) {
        later("checkSyncEnded", kSyncIdleCheckInterval, [](AppProfilesViewController& me) { me.checkSyncEnded(); });
        return;
    }
    endSyncWithoutReport();
}

void AppProfilesViewController::endSyncWithoutReport() {
    isSyncing_ = false;
    if (auto header = refreshHeaderView_) {
        ui::UIViewAnimation::beginAnimationsContext("endSync");
        ui::UIViewAnimation::setAnimationDuration(kCloseDuration);
        if (header->isFlipped()) header->flipImageAnimated(false);
        closeSyncingInset();
        header->setStatus(PullToSyncHeaderView::kStatusPull);
        if (header->activityView()->isAnimating()) header->toggleActivityView();
        ui::UIViewAnimation::commitAnimations();
        header->setDate(SkyfoldManager::defaultManager()->lastSyncTime());
    }
    refreshProfiles();
}

void AppProfilesViewController::closeSyncingInset() {
    // The list goes back to its top with the inset: left where the held-open header was, it
    // would keep the header in sight over the first row.
    auto table = tableView();
    table->setContentInset({});
    if (table->contentOffset().y < 0) table->setContentOffset(ui::CGPointMake(table->contentOffset().x, 0));
}

void AppProfilesViewController::finishedSyncing() {
    ZR_DCHECK_MAIN_THREAD();
    if (isSyncing_) {
        isSyncing_ = false;
        platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(me_, "checkSyncEnded");
        if (auto header = refreshHeaderView_) {
            ui::UIViewAnimation::beginAnimationsContext("finishedSyncing");
            ui::UIViewAnimation::setAnimationDuration(kCloseDuration);
            if (header->isFlipped()) header->flipImageAnimated(false);
            closeSyncingInset();
            header->setStatus(PullToSyncHeaderView::kStatusPull);
            if (header->activityView()->isAnimating()) header->toggleActivityView();
            header->setCurrentDate();
            ui::UIViewAnimation::commitAnimations();
        }
    }
    refreshProfiles();
}

void AppProfilesViewController::handleMetadataUpdated(const platform::Value& userInfo) {
    ZR_DCHECK_MAIN_THREAD();
    if (refreshHeaderView_)
        refreshHeaderView_->setMessage("Scanning " + lastPathComponent(userInfo["path"].stringValue()) + "...");
}

void AppProfilesViewController::handleFileDownloading(const platform::Value& userInfo) {
    ZR_DCHECK_MAIN_THREAD();
    if (refreshHeaderView_) refreshHeaderView_->setMessage("Downloading: " + skyfoldDownloadText(userInfo));
}

void AppProfilesViewController::handleFileDownloaded(const platform::Value& userInfo) {
    ZR_DCHECK_MAIN_THREAD();
    const auto remaining = userInfo["filesRemaining"].intValue();
    if (remaining > 0) {
        if (refreshHeaderView_)
            refreshHeaderView_->setMessage("Updating: " + std::to_string(remaining) + " files to go.");
        return;
    }
    // The header then says when the last sync ended, in the date line's own wording ("Last
    // Sync: ..."), whoever started it.
    finishedSyncing();
    if (refreshHeaderView_) refreshHeaderView_->setDate(SkyfoldManager::defaultManager()->lastSyncTime());
}

}  // namespace zr
