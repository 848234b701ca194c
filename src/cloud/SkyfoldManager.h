// SkyfoldManager: keeps the profile folder (Documents/Apps) and one folder of
// the user's Skyfold in step, both ways.
//
// A state machine with three queues: the push queue of local changes (taken
// from the front, one upload, folder creation or deletion at a time), the pull
// queue of cloud changes (taken from the end: downloads, local folder
// creations and deletions) and the crawl queue of cloud folders still to list
// (breadth first). Every step is started by the reply to the one before; a
// crawl compares every cloud item with the record kept from the last crawl or
// upload and queues what differs. Records, both queues, the cloud folder and
// the last sync time survive restarts in Documents/skyfold.plist.
//
// Safety rules that hold whatever the service or a state file says:
// - cloud paths are used only when they lie below "<cloudBasePath>/" and have
//   no "", "." or ".." component, so nothing outside Documents/Apps is ever
//   written or deleted;
// - a local path that is queued for the push (reported during a crawl, or
//   found only locally on the first link) is never deleted by the crawl or the
//   pull; the push runs after the pull;
// - a local item the cloud lacks is deleted only when it has a record (the
//   cloud had it, so it was deleted there); one never synced (copied in while
//   the application was closed) is queued for the push instead;
// - every failure returns the engine to idle with the failed item still
//   queued, so the next sync or resume retries it (a download that cannot come
//   now is the exception, below); an item the service
//   refuses for good (a 4xx answer) is named in an alert and set aside
//   instead, so that it does not stop every later sync;
// - the same size bound holds both ways: a local file larger than a device
//   downloads (CloudRequest::kMaxDownloadLength) is not sent up but named in an
//   alert and set aside; a cloud file larger than that is named once and not
//   asked for, that version neither at this sync nor at any later one;
// - a file transfer ends by its pace, not its total time (see CloudRequest); a
//   file that cannot come now (its transfer cut for that pace, or failed by the
//   service, or a download that would take the disk into its free-space
//   reserve) is named in one alert, not at every sync, and set aside for this
//   pull: the other downloads go on, and the next sync asks for it again;
// - the phone's own changes do not wait behind a download: while the pull's
//   request is out, the push queue goes up beside it on its own client (a
//   listing never runs beside either);
// - a download's body is written outside the profile folder until it is whole,
//   so one cut off by a quit is never synced; what it left is removed at the
//   next launch;
// - a profile deleted or renamed locally goes through the push queue when
//   the service cannot be told at once (offline, a 5xx), so the next crawl
//   never brings the old folder back;
// - one engine at a time: an engine dropped while it still syncs under its
//   background task is adopted again by defaultManager();
// - the cloud folder changes only when the service confirms the move, and a
//   move asked for is never half-known: it is written to the state file before
//   its request goes out, and whatever ends the wait for the answer (a quit, the
//   background, a dropped connection, a crash), the engine settles it before it
//   pushes or pulls anything: it asks the cloud where the folder is, adopts the
//   new one where the move happened, makes the move again where it did not, and
//   names the refusal where it cannot be made. While a move waits, no chain of
//   steps runs: one under way stops at its next step and runs again after it;
// - a profile folder renamed here whose cloud move is not answered goes through
//   the push queue (the old folder deleted, the new one sent up), at once when
//   the answer is a failure, at the next launch when it never came;
// - a cloud folder that is missing (moved or deleted elsewhere, or named
//   wrongly in the state) is never made anew by one change pushed into it, nor
//   taken for a cloud that deleted the profiles: its absence is said, and every
//   local item goes up into it again, as at a link to an account without it.
//
// Threads: main thread only. Replies of the REST clients arrive on the main
// run loop; pull steps without a request are chained through it (delay 0).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudRestClient.h"
#include "cloud/SkyfoldState.h"
#include "core/LocalChangeReporter.h"
#include "platform/Value.h"
#include "ui/UIApplication.h"

namespace zr {

/// Notifications on the default centre (object nil). "SkyfoldMetadataUpdated" {"path"}: a cloud
/// folder was listed. "SkyfoldFileDownloaded" {"filesRemaining"}: after a downloaded file, or
/// one that cannot come at this sync, the files still to come (at least 1); once at the end of every pull, -1, the last sync date set
/// just before. "SkyfoldFileUploaded" {"filesRemaining"}: a pushed item, the items still queued.
inline constexpr const char* SkyfoldFileUploadedNotification = "SkyfoldFileUploaded";
inline constexpr const char* SkyfoldFileDownloadedNotification = "SkyfoldFileDownloaded";
inline constexpr const char* SkyfoldMetadataUpdatedNotification = "SkyfoldMetadataUpdated";
inline constexpr const char* SkyfoldFolderMovedNotification = "SkyfoldFolderMoved";
/// "SkyfoldFolderMoveFailed" {"oldPath", "newPath"}: a move of the cloud folder ended without the
/// engine working in newPath (refused, failed, or left unanswered for the next sync to settle):
/// the folder in use is still oldPath.
inline constexpr const char* SkyfoldFolderMoveFailedNotification = "SkyfoldFolderMoveFailed";
/// "SkyfoldFileDownloading" {"path", "bytes", "total"}: a file of the pull is on its way: its
/// relative path, the bytes in so far and its length (-1 while not known). Posted when it is
/// asked for, then as it arrives: at each new whole percent, and at least every
/// kDownloadReportSeconds while bytes come, however slowly.
inline constexpr const char* SkyfoldFileDownloadingNotification = "SkyfoldFileDownloading";
/// A download under way as a person reads it, from that notification's user info:
/// "big.zip, 12% (7.7 MB of 64.0 MB)", or "big.zip, 700.0 KB so far" without a length.
std::string skyfoldDownloadText(const platform::Value& userInfo);
/// The title of every alert the engine shows.
inline constexpr const char* kSkyfoldErrorTitle = "Skyfold Error";

class SkyfoldManager : public CloudRestClientDelegate,
                       public LocalChangeReporter,
                       public std::enable_shared_from_this<SkyfoldManager> {
public:
    enum SyncState {
        kSyncStateIdle = 0,
        kSyncStatePushing,
        kSyncStatePulling,
        kSyncStateLoadingMetadata,
        kSyncStateCancelled,
        /// Moving the cloud folder, or settling a move whose answer was lost.
        kSyncStateMoving
    };

    /// Shows an alert with a title and a message and the button "OK" (the
    /// application delegate's showAlert:withMessage:).
    using AlertHandler = std::function<void(const std::string& title, const std::string& message)>;

    // --- The shared engine ---
    /// The shared engine, created from the state file on first call.
    static std::shared_ptr<SkyfoldManager> defaultManager();
    /// Saves the shared engine (when it exists) and forgets it; the next
    /// defaultManager() reads the file again. An engine still syncing under a
    /// background task is held by the task's expiry handler and runs on; while
    /// it lives, defaultManager() hands it out again rather than making a
    /// second engine that would work on the same folders.
    static void saveShared();
    /// A reporter that forwards every report to defaultManager() (so reports
    /// still arrive after saveShared() dropped the engine). Lives as long as
    /// the process.
    static std::shared_ptr<LocalChangeReporter> sharedChangeReporter();
    /// The launch step: installs sharedChangeReporter() as the process's
    /// local-change reporter, removes what downloads cut by the last quit left
    /// (removeUnfinishedDownloads) and resumes the shared engine.
    static void installAtLaunch();
    /// Where alerts go (the application installs its delegate's alert; none
    /// in tests unless set).
    static void setAlertHandler(AlertHandler handler);

    /// A new engine from the state file of the current application home.
    static std::shared_ptr<SkyfoldManager> init();
    ~SkyfoldManager() override;
    SkyfoldManager(const SkyfoldManager&) = delete;
    SkyfoldManager& operator=(const SkyfoldManager&) = delete;

    bool isLinked() const;
    /// Forgets records, both queues and the last sync time (the user
    /// unlinked); a sync under way is cancelled at its next step.
    void reset();
    /// Writes the state file.
    void save();
    /// Removes the bodies of downloads a quit cut off: those in the download folder, and those
    /// an earlier version left in the profile folder (".cloud-download-XXXXXX"), whose cloud
    /// copy, when a sync sent one up, is queued for deletion. Before the first sync of a launch.
    void removeUnfinishedDownloads();

    /// Linking to an account whose cloud folder exists: crawl, then pull
    /// every cloud item. Local items the cloud lacks are kept and queued
    /// for upload, which runs after the pull.
    void performInitialDownload();
    /// Linking when the cloud folder is missing: create it and upload every
    /// local item, folders before their contents.
    void performInitialUpload();
    /// Push what is queued, crawl, pull. While the first sync after linking is
    /// still to run (initialSyncPending), that runs instead.
    void sync();
    /// The first sync after linking could not start (the service did not answer
    /// the question of the cloud folder): sync and resume run it, deciding as
    /// linking does (a cloud folder: the initial download, none: the upload).
    /// Kept in the state file; it ends once the first sync has started.
    bool initialSyncPending() const { return initialSyncPending_; }
    void setInitialSyncPending(bool pending);

    // --- LocalChangeReporter ---
    void resume() override;
    void localFileModified(const std::string& path) override;
    void localFilesModified(const std::vector<std::string>& paths) override;
    void localFileModifiedPush(const std::string& path, bool push) override;
    void localFolderAdded(const std::string& path) override;
    void localFolderDeleted(const std::string& path) override;
    void localFolderMovedToPath(const std::string& from, const std::string& to) override;

    /// Moves the cloud folder; the engine works in `path` once the service
    /// has confirmed the move (the old folder stays in use when it refuses,
    /// and the refusal is named in an alert). The move is written to the state
    /// file before its request goes out. False when nothing was asked (not
    /// linked, a path that is no cloud folder, the folder in use).
    bool moveBaseFolder(const std::string& path);
    /// The move of the cloud folder not yet settled, if any.
    const std::optional<PendingBaseMove>& pendingBaseMove() const { return baseMove_; }

    /// The general client (crawl listings, downloads, folder moves and deletions).
    std::shared_ptr<CloudRestClient> restClient();
    void updateMetadataForPath(const std::string& cloudPath);
    void updateMetadata();
    /// Appends every item below `folder` to the push queue in pre-order.
    void crawlFolder(const std::string& folder);
    /// One push step.
    void pushLocalChanges();
    /// One pull step.
    void pullCloudChanges();

    const std::string& cloudBasePath() const { return cloudBasePath_; }
    void setCloudBasePath(std::string path) { cloudBasePath_ = std::move(path); }
    const std::string& localBasePath() const { return localBasePath_; }
    void setLocalBasePath(std::string path) { localBasePath_ = std::move(path); }
    const std::optional<platform::Date>& lastSyncTime() const { return lastSyncTime_; }
    void setLastSyncTime(std::optional<platform::Date> t) { lastSyncTime_ = t; }

    // --- Inspection (tests, screens) ---
    SyncState syncState() const { return syncState_; }
    const CloudItemRecords& lastMetadata() const { return lastMetadata_; }
    const std::vector<std::string>& localToCloudChanges() const { return localToCloudChanges_; }
    const std::vector<std::string>& cloudToLocalChanges() const { return cloudToLocalChanges_; }
    /// Items the service refused for good: kept locally, neither pushed nor
    /// replaced until they are reported changed again.
    const std::vector<std::string>& setAside() const { return setAside_; }
    /// Cloud files too large to download, by the version refused.
    const CloudItemRecords& refusedDownloads() const { return refusedDownloads_; }
    /// Cloud files that could not come at a sync (no room, a failed or cut transfer), by the
    /// version named in the alert; the next sync asks for each again.
    const CloudItemRecords& deferredDownloads() const { return deferredDownloads_; }
    /// The push runs beside the pull's download.
    bool pushingAlongsidePull() const { return pushAlongside_; }
    ui::UIBackgroundTaskIdentifier backgroundTask() const { return bgTask_; }
    /// Documents/skyfold.plist of the current application home.
    static std::filesystem::path stateFilePath();

    // --- CloudRestClientDelegate ---
    void restClientLoadedMetadata(CloudRestClient&, const CloudMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(CloudRestClient&, const platform::Error& error) override;
    bool restClientLoadedFile(CloudRestClient&, const std::string& destPath) override;
    void restClientLoadedBytesOfFile(CloudRestClient&, std::int64_t bytes, std::int64_t total,
                                     const std::string& destPath) override;
    static constexpr double kDownloadReportSeconds = 1;
    void restClientLoadFileFailedWithError(CloudRestClient&, const platform::Error& error) override;
    bool restClientUploadedFileFrom(CloudRestClient&, const std::string& destPath, const std::string& srcPath) override;
    void restClientUploadFileFailedWithError(CloudRestClient&, const platform::Error& error) override;
    void restClientCreatedFolder(CloudRestClient&, const CloudMetadata& folder) override;
    void restClientCreateFolderFailedWithError(CloudRestClient&, const platform::Error& error) override;
    void restClientDeletedPath(CloudRestClient&, const std::string& path) override;
    void restClientDeletePathFailedWithError(CloudRestClient&, const platform::Error& error) override;
    void restClientMovedPathToPath(CloudRestClient&, const std::string& from, const std::string& to) override;
    void restClientMovePathFailedWithError(CloudRestClient&, const platform::Error& error) override;

private:
    SkyfoldManager();

    void beginBackgroundTask();
    void endBackgroundTask();
    /// Back to idle after a step found the sync cancelled: indicator off, background task ended.
    void settleIdle();
    void setNetworkActivity(bool visible);
    void alert(const platform::Error& error);
    void alert(const std::string& text);
    /// How an alert names the item at `relative` ("Profile/trackpad.plist").
    std::string itemName(const std::string& relative) const;
    /// The cloud file at `relative`, in this version, is not downloaded: named once in an alert
    /// (`why` says why), then left alone until the cloud has another version.
    void refuseDownload(const std::string& relative, const CloudItemRecord& version, const std::string& why);
    /// The pull queue's last item, a file, could not come down now (`why`): named in an alert
    /// unless that version was named already, left out of this pull, which goes on, and asked
    /// for again by the next sync's listing.
    void deferDownload(const std::string& why);
    /// Ends the chain after a failed step: idle, queues kept, state saved. A push beside the
    /// failed pull goes on as the sync's own chain.
    void stopAfterFailure();
    /// The same for a failed push step: a push beside the pull stops alone.
    void stopPushAfterFailure();
    /// Whether the push chain is under way (on its own or beside the pull).
    bool pushChainActive() const { return syncState_ == kSyncStatePushing || pushAlongside_; }
    /// Starts the push beside the pull when the pull runs and the push queue has work.
    void startPushAlongsidePull();
    /// Both chains ran when the sync was cancelled: whether the other one still has to settle
    /// (the first to see the cancel only clears the flag).
    bool cancelSeenByOtherChain();
    /// The push queue's front item is done: record, notify, next step.
    void finishPushItem();
    /// The crawl step for one folder listing, and the end of the crawl.
    void crawlStep(const CloudMetadata& folder);
    void finishCrawl();
    /// Forgets the crawl under way and restores what it changed.
    void abandonCrawl();
    /// Whether removing the local item at `relative` could remove a change
    /// that waits in the push queue (the item, an item below it or above it).
    bool protectedByPushQueue(const std::string& relative) const;
    /// Whether the item at `relative` was never in the cloud as far as this engine knows (no
    /// record): a local item the cloud lacks is then sent up, not deleted.
    bool neverSynced(const std::string& relative) const;
    /// Whether a local item stands for the cloud item at `relative`: the item
    /// itself, or a file whose name the service stores changed (";" -> "-").
    bool localItemExists(const std::string& relative) const;
    // --- Moves of the cloud folder ---
    /// What runs once the move of the cloud folder is settled: work asked for meanwhile.
    enum class AfterMove { Nothing, Resume, Sync };
    /// Where the settling of a move stands: its own request, or the question of where the
    /// new and the old folder are.
    enum class MoveStep { None, Move, AskNew, AskOld };
    /// What the cloud answered for a folder the settling asked about.
    enum class FolderFound { Unknown, Folder, Missing, Other };
    /// Work that would push or pull waits while a move of the cloud folder is not settled:
    /// true when it must not run now (the move starts when the engine is idle; `after` runs
    /// once it is settled).
    bool deferToBaseMove(AfterMove after);
    /// A step of a chain finds a move of the cloud folder waiting: the chain stops here with
    /// its queues (the push alone when it runs beside the pull) and runs again as a sync after it.
    bool yieldToBaseMove(bool pushStep);
    /// The chain of steps has ended: a move asked for meanwhile goes out, else the background
    /// task ends.
    void endChain();
    /// Starts (or settles) the waiting move of the cloud folder; the engine must be idle.
    void startBaseMove();
    void sendBaseMove();
    void askBaseMoveFolder(MoveStep step);
    /// Both folders are known, or the move failed: adopt, move again, or give up.
    void decideBaseMove();
    /// The cloud holds the profiles in the new folder: it is the one in use from now on.
    void adoptBaseMove();
    /// The move cannot be made: the folder in use stays, and the person is told why.
    void refuseBaseMove(const std::string& why);
    /// No answer settles the move now (offline, a lapsed sign-in): it stays written, and the
    /// next sync or launch settles it first.
    void leaveBaseMoveUnsettled(const platform::Error& error);
    /// Back to idle after a move is settled; a further move asked for meanwhile goes out, else
    /// the work that waited runs.
    void finishBaseMove();
    void scheduleBaseMove();
    /// Whether a move's answer (success or failure, by its to-path) is that of the cloud folder's move.
    bool isBaseMoveAnswer(const std::string& to) const;
    /// The chain of steps under way is given up: the engine is idle, with no crawl, no step
    /// awaited and no flag of the chain left set (what is queued stays).
    void dropChain();
    /// The folder the engine works in is missing in the cloud: said, and every local item goes
    /// up into it again.
    void baseFolderMissing();
    /// A profile rename whose cloud move did not happen, or whose answer never came: the old
    /// folder is deleted in the cloud and the renamed one sent up, through the push queue.
    void pushFolderMove(const PendingFolderMove& move);

    /// Runs the pending first sync: the initial download's crawl, which turns into the
    /// initial upload when the cloud folder is missing.
    void runPendingInitialSync();
    /// The pending first sync found no cloud folder: the crawl ends and the upload starts.
    void switchToInitialUpload();
    void queuePush(const std::string& relative);
    void queueFolderForPush(const std::string& absolutePath);
    void schedulePullStep();
    /// The files the pull queue will still download (not its folders and removals).
    long long filesStillToDownload() const;
    /// Starts the push on the next run-loop pass when the engine is idle then.
    void schedulePushStep();
    /// The service refused the push queue's front item for good: alert,
    /// keep it aside, go on with the next one.
    void setAsideFront(const platform::Error& error);
    /// The same, the alert saying `why`.
    void setAsideFront(const std::string& why);

    std::string cloudBasePath_;
    std::string localBasePath_;
    std::optional<platform::Date> lastSyncTime_;
    CloudItemRecords lastMetadata_;
    CloudItemRecords newMetadata_;
    std::vector<std::string> cloudToLocalChanges_;
    std::vector<std::string> localToCloudChanges_;
    std::vector<std::string> folders_;
    std::vector<std::string> setAside_;
    CloudItemRecords refusedDownloads_;
    CloudItemRecords deferredDownloads_;
    /// The push chain runs beside the pull (syncState_ stays pulling meanwhile).
    bool pushAlongside_ = false;
    std::shared_ptr<CloudRestClient> uploadClient_;
    std::shared_ptr<CloudRestClient> restClient_;
    bool downloadAfterMetadataUpdate_ = false;
    bool updateMetadataAfterUpload_ = false;
    bool backgroundSupported_ = false;
    SyncState syncState_ = kSyncStateIdle;
    ui::UIBackgroundTaskIdentifier bgTask_ = ui::kUIBackgroundTaskInvalid;

    /// The crawl under way belongs to the first link: local-only items are
    /// queued for upload instead of being deleted.
    bool initialDownload_ = false;
    bool initialSyncPending_ = false;
    /// The crawl of the first link was started by sync or resume for a pending first sync:
    /// a missing or deleted cloud folder turns it into the initial upload.
    bool initialSyncDeciding_ = false;
    /// What a crawl may change before it ends, restored when it fails.
    bool crawling_ = false;
    CloudItemRecords crawlSavedMetadata_;
    std::vector<std::string> crawlSavedPullQueue_;
    /// The cloud path the push step waits to confirm (the wire name of an upload).
    std::string pendingConfirmPath_;
    /// The move of the cloud folder not yet settled (kept in the state file).
    std::optional<PendingBaseMove> baseMove_;
    /// Its request may have reached the service (asked in an earlier run, or already sent):
    /// the settling asks where the folders are before it moves again.
    bool baseMoveMayHaveGone_ = false;
    /// The move was asked for in this run: a settling that cannot finish now says so.
    bool baseMoveAskedHere_ = false;
    MoveStep moveStep_ = MoveStep::None;
    FolderFound newFolderFound_ = FolderFound::Unknown;
    FolderFound oldFolderFound_ = FolderFound::Unknown;
    /// This settling made the move itself, and how it failed.
    bool baseMoveTried_ = false;
    std::optional<platform::Error> baseMoveError_;
    AfterMove afterMove_ = AfterMove::Nothing;
    /// The cloud folder is known to exist in this run (listed, created, or moved to): a push may
    /// go into it. Until then the push asks for it first (`checkingBase_`).
    bool baseConfirmed_ = false;
    bool checkingBase_ = false;
    /// The folder the crawl's request lists.
    std::string listing_;
    /// Folder moves of local profiles waiting for their answer, by cloud to-path (kept in the
    /// state file).
    std::map<std::string, PendingFolderMove> pendingFolderMoves_;
    /// The sizes of cloud files as the crawls of this run listed them (a download that would
    /// take the disk into its reserve is not asked for).
    std::map<std::string, std::int64_t> listedBytes_;
    /// The file the pull's download brings (relative path; empty when none is out), and what
    /// was last reported of it: when, and its whole percent.
    std::string downloading_;
    bool downloadReported_ = false;
    std::int64_t downloadReportedAt_ = 0;
    int downloadReportedPercent_ = -1;
    void reportDownload(std::int64_t bytes, std::int64_t total);
};

}  // namespace zr
