#include "cloud/SkyfoldManager.h"

#include <algorithm>

#include "cloud/CloudLog.h"
#include "cloud/CloudSession.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/SizeText.h"

namespace zr {

using platform::Error;
using platform::Value;

namespace {

std::shared_ptr<SkyfoldManager>& sharedManager() {
    static std::shared_ptr<SkyfoldManager> manager;
    return manager;
}

// The engine saveShared() let go of; alive while its background task still holds it.
std::weak_ptr<SkyfoldManager>& droppedManager() {
    static std::weak_ptr<SkyfoldManager> manager;
    return manager;
}

SkyfoldManager::AlertHandler& alertHandler() {
    static SkyfoldManager::AlertHandler handler;
    return handler;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

bool isBelow(const std::string& path, const std::string& folder) {
    if (folder.empty()) return !path.empty();
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

void post(const char* name, Value userInfo) {
    platform::NotificationCenter::defaultCenter().postNotificationName(name, {}, std::move(userInfo));
}

// The service answered (as opposed to the request never reaching it).
bool isServiceAnswer(const Error& e) { return e.domain == kCloudErrorDomain && e.code < 1000; }

// An answer that will not change by asking again: a 4xx other than a lapsed
// sign-in (401, the session asks the user), a time-out (408) or a request to
// slow down (429).
bool refusedForGood(const Error& e) {
    return isServiceAnswer(e) && e.code >= 400 && e.code < 500 && e.code != 401 && e.code != 408 && e.code != 429;
}

// The largest file synced either way: what a device takes in one download. A file larger
// than that is neither sent up (no other device could take it) nor asked for.
constexpr std::int64_t kLargestSyncedFile = CloudRequest::kMaxDownloadLength;

// Why a file of `bytes` is not synced either way: "at 70.0 MB it is larger than the 64.0 MB a
// device takes from Skyfold" (exact counts when the two would read the same).
std::string largerThanAnyDeviceTakes(std::int64_t bytes) {
    const auto [size, bound] = platform::sizeTextsApart(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)),
                                                        static_cast<std::uint64_t>(kLargestSyncedFile));
    return "at " + size + " it is larger than the " + bound + " a device takes from Skyfold";
}

bool isTimeOut(const Error& e) { return e.domain == platform::kURLErrorDomain && e.code == platform::kURLErrorTimedOut; }

// Forwards every report to the shared engine, creating it again when the
// application dropped it on entering the background.
class SharedManagerReporter final : public LocalChangeReporter {
public:
    void localFileModified(const std::string& path) override {
        SkyfoldManager::defaultManager()->localFileModified(path);
    }
    void localFilesModified(const std::vector<std::string>& paths) override {
        SkyfoldManager::defaultManager()->localFilesModified(paths);
    }
    void localFileModifiedPush(const std::string& path, bool push) override {
        SkyfoldManager::defaultManager()->localFileModifiedPush(path, push);
    }
    void localFolderAdded(const std::string& path) override {
        SkyfoldManager::defaultManager()->localFolderAdded(path);
    }
    void localFolderDeleted(const std::string& path) override {
        SkyfoldManager::defaultManager()->localFolderDeleted(path);
    }
    void localFolderMovedToPath(const std::string& from, const std::string& to) override {
        SkyfoldManager::defaultManager()->localFolderMovedToPath(from, to);
    }
    void resume() override { SkyfoldManager::defaultManager()->resume(); }
};

}  // namespace

// --- The shared engine ---

std::shared_ptr<SkyfoldManager> SkyfoldManager::defaultManager() {
    ZR_DCHECK_MAIN_THREAD();
    auto& m = sharedManager();
    if (!m) {
        // An engine still syncing in the background is the one engine: a
        // second one would read a state file the first is about to rewrite.
        m = droppedManager().lock();
        if (!m) m = init();
        droppedManager().reset();
    }
    return m;
}

void SkyfoldManager::saveShared() {
    ZR_DCHECK_MAIN_THREAD();
    auto& m = sharedManager();
    if (!m) return;
    m->save();
    droppedManager() = m;
    m.reset();
}

std::shared_ptr<LocalChangeReporter> SkyfoldManager::sharedChangeReporter() {
    static const auto reporter = std::make_shared<SharedManagerReporter>();
    return reporter;
}

void SkyfoldManager::installAtLaunch() {
    setLocalChangeReporter(sharedChangeReporter());
    defaultManager()->removeUnfinishedDownloads();
    defaultManager()->resume();
}

void SkyfoldManager::removeUnfinishedDownloads() {
    // No download runs before the first sync of a launch.
    CloudRequest::removeUnfinishedDownloads();
    // Earlier versions wrote a download's body beside its file, as ".cloud-download-XXXXXX";
    // one cut off by a quit stayed in the profile folder and went up as a file of its own, and
    // from there to every device. It goes, here and, when the cloud had it, there too.
    auto items = platform::listDirectory(localBasePath_, true);
    if (!items) return;
    bool removedAny = false;
    for (const auto& item : *items) {
        if (item.isDirectory || !item.path.filename().string().starts_with(".cloud-download-")) continue;
        const std::string relative = "/" + item.path.string();
        if (!isValidRelativePath(relative)) continue;
        if (auto removed = platform::removeItem(joinRelativePath(localBasePath_, relative)); !removed) {
            cloudLog("SkyfoldManager: " + removed.error().localizedDescription());
            continue;
        }
        cloudLog("SkyfoldManager: removed an unfinished download: " + relative);
        removedAny = true;
        std::erase(cloudToLocalChanges_, relative);
        if (lastMetadata_.count(relative) || contains(localToCloudChanges_, relative)) queuePush(relative);
    }
    if (removedAny) save();
}

void SkyfoldManager::setAlertHandler(AlertHandler handler) { alertHandler() = std::move(handler); }

std::filesystem::path SkyfoldManager::stateFilePath() {
    return platform::AppHome::current().documents() / "skyfold.plist";
}

std::shared_ptr<SkyfoldManager> SkyfoldManager::init() {
    auto engine = std::shared_ptr<SkyfoldManager>(new SkyfoldManager());
    // A move of the cloud folder that an earlier run asked for and never heard answered is
    // settled at once: until it is, the engine cannot know which folder holds the profiles.
    if (engine->baseMove_) engine->scheduleBaseMove();
    return engine;
}

SkyfoldManager::SkyfoldManager()
    : cloudBasePath_("/ZorvoRemote"), localBasePath_((platform::AppHome::current().documents() / "Apps").string()) {
    auto state = SkyfoldState::read(stateFilePath());
    if (state) {
        if (state->cloudBasePath) cloudBasePath_ = *state->cloudBasePath;
        lastMetadata_ = std::move(state->lastMetadata);
        cloudToLocalChanges_ = std::move(state->cloudToLocalChanges);
        localToCloudChanges_ = std::move(state->localToCloudChanges);
        lastSyncTime_ = state->lastSyncTime;
        setAside_ = std::move(state->setAside);
        initialSyncPending_ = state->initialSyncPending;
        refusedDownloads_ = std::move(state->refusedDownloads);
        deferredDownloads_ = std::move(state->deferredDownloads);
        baseMove_ = std::move(state->pendingBaseMove);
        baseMoveMayHaveGone_ = true;
        // The answer to these renames was lost with the run that asked: whether or not the
        // cloud made them, the push queue makes the cloud match (old folder gone, new one up).
        for (const auto& move : state->pendingFolderMoves) pushFolderMove(move);
    } else {
        // Starting empty would overwrite the file at the next save: it goes aside first.
        auto moved = SkyfoldState::setAsideUnreadable(stateFilePath());
        cloudLog("SkyfoldManager: the sync state could not be read (" + state.error().localizedDescription() +
                 "), starting empty; the file " +
                 (moved ? "was kept as " + moved->string() : "could not be moved aside: " + moved.error().localizedDescription()));
    }
    backgroundSupported_ = ui::UIDevice::currentDevice().isMultitaskingSupported();
}

SkyfoldManager::~SkyfoldManager() {
    // The clients hold us weakly; they cancel what is still in flight.
    if (uploadClient_) uploadClient_->setDelegate({});
    if (restClient_) restClient_->setDelegate({});
}

bool SkyfoldManager::isLinked() const {
    auto session = CloudSession::sharedSession();
    return session && session->isLinked();
}

void SkyfoldManager::reset() {
    ZR_DCHECK_MAIN_THREAD();
    if (syncState_ != kSyncStateIdle) syncState_ = kSyncStateCancelled;
    lastMetadata_.clear();
    localToCloudChanges_.clear();
    cloudToLocalChanges_.clear();
    setAside_.clear();
    refusedDownloads_.clear();
    deferredDownloads_.clear();
    lastSyncTime_.reset();
    initialSyncPending_ = false;
    initialSyncDeciding_ = false;
    // Moves asked for under the account that was unlinked are not made.
    baseMove_.reset();
    pendingFolderMoves_.clear();
    afterMove_ = AfterMove::Nothing;
    // A crawl under way must not bring the forgotten records back.
    crawlSavedMetadata_.clear();
    crawlSavedPullQueue_.clear();
    save();
}

void SkyfoldManager::save() {
    SkyfoldState state;
    state.cloudBasePath = cloudBasePath_;
    state.localToCloudChanges = localToCloudChanges_;
    state.cloudToLocalChanges = cloudToLocalChanges_;
    state.lastMetadata = lastMetadata_;
    state.lastSyncTime = lastSyncTime_;
    state.setAside = setAside_;
    state.initialSyncPending = initialSyncPending_;
    state.refusedDownloads = refusedDownloads_;
    state.deferredDownloads = deferredDownloads_;
    state.pendingBaseMove = baseMove_;
    for (const auto& [cloudTo, move] : pendingFolderMoves_) state.pendingFolderMoves.push_back(move);
    if (auto written = state.write(stateFilePath()); !written)
        cloudLog("SkyfoldManager: saving the sync state failed: " + written.error().localizedDescription());
}

// --- Background task, activity, alerts ---

void SkyfoldManager::beginBackgroundTask() {
    if (!backgroundSupported_) return;
    endBackgroundTask();
    // The handler holds the engine, so that a sync the application dropped on
    // entering the background runs on until its task ends.
    auto self = shared_from_this();
    bgTask_ = ui::UIApplication::sharedApplication().beginBackgroundTaskWithExpirationHandler([self] {
        self->save();
        self->endBackgroundTask();
    });
}

void SkyfoldManager::endBackgroundTask() {
    if (!backgroundSupported_ || bgTask_ == ui::kUIBackgroundTaskInvalid) return;
    // Ending the task drops its handler, which may hold the last reference to
    // this engine: keep it until the current step has returned.
    platform::RunLoop::main().performInModes([keep = shared_from_this()] {});
    const auto task = bgTask_;
    bgTask_ = ui::kUIBackgroundTaskInvalid;
    ui::UIApplication::sharedApplication().endBackgroundTask(task);
}

void SkyfoldManager::setNetworkActivity(bool visible) {
    ui::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(visible);
}

void SkyfoldManager::alert(const Error& error) { alert(error.localizedDescription()); }

void SkyfoldManager::alert(const std::string& text) {
    cloudLog("SkyfoldManager: " + text);
    if (auto& handler = alertHandler()) handler(kSkyfoldErrorTitle, text);
}

std::string SkyfoldManager::itemName(const std::string& relative) const {
    return relative.empty() ? cloudBasePath_ : relative.substr(1);
}

void SkyfoldManager::stopAfterFailure() {
    // A cancelled sync whose push still runs beside the pull: that push's reply settles it.
    if (syncState_ == kSyncStateCancelled && cancelSeenByOtherChain()) return;
    if (pushAlongside_ && syncState_ == kSyncStatePulling) {
        // The pull stops here; the push under way beside it carries on as the sync's own chain.
        pushAlongside_ = false;
        syncState_ = kSyncStatePushing;
        updateMetadataAfterUpload_ = false;
        downloadAfterMetadataUpdate_ = false;
        save();
        return;
    }
    setNetworkActivity(false);
    dropChain();
    save();
    endChain();
}

void SkyfoldManager::dropChain() {
    abandonCrawl();
    syncState_ = kSyncStateIdle;
    updateMetadataAfterUpload_ = false;
    downloadAfterMetadataUpdate_ = false;
    initialDownload_ = false;
    initialSyncDeciding_ = false;
    pendingConfirmPath_.clear();
    checkingBase_ = false;
}

void SkyfoldManager::stopPushAfterFailure() {
    if (syncState_ == kSyncStateCancelled && cancelSeenByOtherChain()) return;
    if (pushAlongside_) {
        // Only the push beside the pull stops; the pull goes on, and the item stays queued.
        pushAlongside_ = false;
        pendingConfirmPath_.clear();
        save();
        return;
    }
    stopAfterFailure();
}

bool SkyfoldManager::cancelSeenByOtherChain() {
    if (!pushAlongside_) return false;
    pushAlongside_ = false;
    return true;
}

void SkyfoldManager::startPushAlongsidePull() {
    // A change reported while the cloud folder moves goes up once the move is settled.
    if (syncState_ == kSyncStateMoving) afterMove_ = std::max(afterMove_, AfterMove::Resume);
    if (syncState_ != kSyncStatePulling || pushAlongside_ || localToCloudChanges_.empty() || !isLinked()) return;
    pushAlongside_ = true;
    pushLocalChanges();
}

// --- Starting work ---

void SkyfoldManager::performInitialDownload() {
    ZR_DCHECK_MAIN_THREAD();
    if (!isLinked() || syncState_ != kSyncStateIdle) return;
    beginBackgroundTask();
    cloudToLocalChanges_.clear();
    lastMetadata_.clear();
    downloadAfterMetadataUpdate_ = true;
    initialDownload_ = true;
    updateMetadata();
}

void SkyfoldManager::performInitialUpload() {
    ZR_DCHECK_MAIN_THREAD();
    if (!isLinked() || syncState_ != kSyncStateIdle) return;
    // From here the upload's own queue carries the first sync through failures.
    initialSyncPending_ = false;
    initialSyncDeciding_ = false;
    beginBackgroundTask();
    updateMetadataAfterUpload_ = false;
    localToCloudChanges_.assign(1, std::string());
    lastMetadata_.clear();
    crawlFolder(localBasePath_);
    pushLocalChanges();
}

void SkyfoldManager::setInitialSyncPending(bool pending) {
    ZR_DCHECK_MAIN_THREAD();
    if (initialSyncPending_ == pending) return;
    initialSyncPending_ = pending;
    save();
}

void SkyfoldManager::runPendingInitialSync() {
    performInitialDownload();
    initialSyncDeciding_ = syncState_ == kSyncStateLoadingMetadata;
}

void SkyfoldManager::switchToInitialUpload() {
    cloudLog("SkyfoldManager: no cloud folder for the first sync: uploading the profile folder");
    abandonCrawl();
    syncState_ = kSyncStateIdle;
    initialDownload_ = false;
    downloadAfterMetadataUpdate_ = false;
    initialSyncDeciding_ = false;
    performInitialUpload();
}

void SkyfoldManager::sync() {
    ZR_DCHECK_MAIN_THREAD();
    if (!isLinked() || deferToBaseMove(AfterMove::Sync) || syncState_ != kSyncStateIdle) return;
    if (initialSyncPending_) {
        runPendingInitialSync();
        return;
    }
    beginBackgroundTask();
    downloadAfterMetadataUpdate_ = true;
    if (localToCloudChanges_.empty()) {
        updateMetadata();
    } else {
        updateMetadataAfterUpload_ = true;
        pushLocalChanges();
    }
}

void SkyfoldManager::resume() {
    ZR_DCHECK_MAIN_THREAD();
    if (!isLinked() || deferToBaseMove(AfterMove::Resume) || syncState_ != kSyncStateIdle) return;
    if (initialSyncPending_) {
        runPendingInitialSync();
        return;
    }
    beginBackgroundTask();
    if (!localToCloudChanges_.empty()) {
        updateMetadataAfterUpload_ = false;
        pushLocalChanges();
    } else if (!cloudToLocalChanges_.empty()) {
        pullCloudChanges();
    } else {
        endBackgroundTask();
    }
}

// --- Local change reports ---

void SkyfoldManager::localFileModified(const std::string& path) {
    ZR_DCHECK_MAIN_THREAD();
    if (isLinked()) localFileModifiedPush(path, true);
}

void SkyfoldManager::localFilesModified(const std::vector<std::string>& paths) {
    ZR_DCHECK_MAIN_THREAD();
    if (!isLinked() || paths.empty()) return;
    for (const auto& p : paths) localFileModifiedPush(p, false);
    if (syncState_ == kSyncStateIdle) {
        beginBackgroundTask();
        pushLocalChanges();
    } else {
        startPushAlongsidePull();
    }
}

void SkyfoldManager::queuePush(const std::string& relative) {
    // A change reported again is tried again, even when refused before.
    std::erase(setAside_, relative);
    if (!contains(localToCloudChanges_, relative)) localToCloudChanges_.push_back(relative);
}

void SkyfoldManager::localFileModifiedPush(const std::string& path, bool push) {
    ZR_DCHECK_MAIN_THREAD();
    const auto relative = relativeLocalPath(localBasePath_, path);
    if (!relative) {
        cloudLog("SkyfoldManager: ignoring a change outside the profile folder: " + path);
        return;
    }
    queuePush(*relative);
    // Changes made while unlinked are only queued: they go out with the next
    // sync after linking.
    if (push && syncState_ == kSyncStateIdle && isLinked()) {
        beginBackgroundTask();
        pushLocalChanges();
    } else if (push) {
        startPushAlongsidePull();
    }
}

void SkyfoldManager::queueFolderForPush(const std::string& absolutePath) {
    const auto relative = relativeLocalPath(localBasePath_, absolutePath);
    if (!relative) return;
    queuePush(*relative);
    if (auto items = platform::listDirectory(absolutePath, true))
        for (const auto& item : *items) {
            const std::string sub = *relative + "/" + item.path.string();
            if (isValidRelativePath(sub)) queuePush(sub);
        }
}

void SkyfoldManager::localFolderAdded(const std::string& path) {
    ZR_DCHECK_MAIN_THREAD();
    if (!isLinked() || !platform::isDirectory(path)) return;
    queueFolderForPush(path);
    if (syncState_ == kSyncStateIdle) {
        beginBackgroundTask();
        pushLocalChanges();
    } else {
        startPushAlongsidePull();
    }
}

void SkyfoldManager::localFolderDeleted(const std::string& path) {
    ZR_DCHECK_MAIN_THREAD();
    if (!isLinked() || !platform::fileExists(path)) return;
    const auto relative = relativeLocalPath(localBasePath_, path);
    if (!relative || relative->empty()) return;  // never the whole cloud folder
    std::erase_if(lastMetadata_, [&](const auto& entry) { return isBelow(entry.first, *relative); });
    std::erase_if(setAside_, [&](const std::string& item) { return isBelow(item, *relative); });
    // Through the push queue, which keeps the deletion across failures and
    // launches; the push step sees the folder gone (the caller removes it
    // right after this call) and deletes the cloud copy.
    std::erase_if(localToCloudChanges_, [&](const std::string& item) { return isBelow(item, *relative); });
    queuePush(*relative);
    schedulePushStep();
}

void SkyfoldManager::localFolderMovedToPath(const std::string& from, const std::string& to) {
    ZR_DCHECK_MAIN_THREAD();
    if (!isLinked()) return;
    const auto oldRelative = relativeLocalPath(localBasePath_, from);
    const auto newRelative = relativeLocalPath(localBasePath_, to);
    if (!oldRelative || !newRelative || oldRelative->empty() || newRelative->empty()) return;
    setNetworkActivity(true);
    if (auto items = platform::listDirectory(to, true))
        for (const auto& item : *items) {
            const std::string sub = "/" + item.path.string();
            auto node = lastMetadata_.extract(*oldRelative + sub);
            if (node.empty()) continue;
            node.key() = *newRelative + sub;
            lastMetadata_.insert_or_assign(node.key(), node.mapped());
        }
    const std::string cloudTo = joinRelativePath(cloudBasePath_, *newRelative);
    pendingFolderMoves_[cloudTo] = PendingFolderMove{*oldRelative, *newRelative};
    // The rename and its records are on disk before the request goes out: a run that ends
    // before the answer leaves the next one what it needs to make the cloud match.
    save();
    restClient()->moveFromToPath(joinRelativePath(cloudBasePath_, *oldRelative), cloudTo);
}

void SkyfoldManager::pushFolderMove(const PendingFolderMove& move) {
    // Deleting the old folder is a no-op where the cloud moved it, and sending the renamed one
    // up again rewrites what the move put there: the cloud ends as the phone is, either way.
    if (!platform::fileExists(joinRelativePath(localBasePath_, move.from))) queuePush(move.from);
    const std::string renamed = joinRelativePath(localBasePath_, move.to);
    if (platform::isDirectory(renamed)) queueFolderForPush(renamed);
}

bool SkyfoldManager::moveBaseFolder(const std::string& path) {
    ZR_DCHECK_MAIN_THREAD();
    if (!isLinked()) return false;
    // The account's root or a path with empty or dot components would make the
    // engine mirror (and prune) something else than its own folder.
    if (!isValidCloudBasePath(path)) {
        cloudLog("SkyfoldManager: refusing to move the cloud folder to " + path);
        return false;
    }
    if (baseMove_) {
        // One move at a time: this one goes out once the one before is settled.
        baseMove_->then = path == baseMove_->to ? std::nullopt : std::optional<std::string>(path);
        save();
        return true;
    }
    if (path == cloudBasePath_) return false;
    baseMove_ = PendingBaseMove{cloudBasePath_, path, std::nullopt};
    baseMoveMayHaveGone_ = false;
    baseMoveAskedHere_ = true;
    // Written before the request goes out: whatever ends this run before the answer, the next
    // engine knows a move was asked for and settles it.
    save();
    // A chain under way stops at its next step; then the move goes out.
    if (syncState_ == kSyncStateIdle) startBaseMove();
    return true;
}

// --- Settling a move of the cloud folder ---

bool SkyfoldManager::deferToBaseMove(AfterMove after) {
    if (!baseMove_) return false;
    afterMove_ = std::max(afterMove_, after);
    if (syncState_ == kSyncStateIdle) startBaseMove();
    return true;
}

bool SkyfoldManager::yieldToBaseMove(bool pushStep) {
    if (!baseMove_ || !isLinked() || syncState_ == kSyncStateCancelled) return false;
    afterMove_ = AfterMove::Sync;
    if (syncState_ == kSyncStateMoving) return true;
    cloudLog("SkyfoldManager: the sync stops for the move of the cloud folder, and runs again after it");
    // The failure paths keep every queue as it is and end in endChain, which starts the move.
    if (pushStep)
        stopPushAfterFailure();
    else
        stopAfterFailure();
    return true;
}

void SkyfoldManager::endChain() {
    if (baseMove_ && syncState_ == kSyncStateIdle && isLinked()) {
        startBaseMove();
        return;
    }
    endBackgroundTask();
}

void SkyfoldManager::scheduleBaseMove() {
    std::weak_ptr<SkyfoldManager> weak = weak_from_this();
    platform::RunLoop::main().performAfterDelay(platform::Target(weak), "startBaseMove", {}, 0, [weak] {
        if (auto self = weak.lock(); self && self->baseMove_ && self->syncState_ == kSyncStateIdle && self->isLinked())
            self->startBaseMove();
    });
}

void SkyfoldManager::startBaseMove() {
    if (!baseMove_ || syncState_ != kSyncStateIdle || !isLinked()) return;
    syncState_ = kSyncStateMoving;
    beginBackgroundTask();
    setNetworkActivity(true);
    baseMoveTried_ = false;
    baseMoveError_.reset();
    newFolderFound_ = oldFolderFound_ = FolderFound::Unknown;
    // A move that may have reached the service is looked up first: made twice, the second
    // would be refused (the old folder is gone) and the answer would read as a failure.
    if (baseMoveMayHaveGone_)
        askBaseMoveFolder(MoveStep::AskNew);
    else
        sendBaseMove();
}

void SkyfoldManager::sendBaseMove() {
    baseMoveMayHaveGone_ = true;
    baseMoveTried_ = true;
    moveStep_ = MoveStep::Move;
    restClient()->moveFromToPath(baseMove_->from, baseMove_->to);
}

void SkyfoldManager::askBaseMoveFolder(MoveStep step) {
    moveStep_ = step;
    restClient()->loadMetadata(step == MoveStep::AskNew ? baseMove_->to : baseMove_->from);
}

void SkyfoldManager::decideBaseMove() {
    if (newFolderFound_ == FolderFound::Folder && oldFolderFound_ == FolderFound::Missing) {
        adoptBaseMove();
        return;
    }
    if (baseMoveTried_) {
        // The move was made and failed, and the cloud does not hold the profiles in the new
        // folder: the service's answer stands.
        std::string why = "Skyfold did not say why.";
        if (baseMoveError_) {
            const auto service = baseMoveError_->userInfo["error"].asString();
            why = service && !service->empty() ? "Skyfold says: \"" + std::string(*service) + "\" (error " +
                                                     std::to_string(baseMoveError_->code) + ")."
                                               : baseMoveError_->localizedDescription();
        }
        refuseBaseMove(why);
        return;
    }
    if (oldFolderFound_ != FolderFound::Missing) {
        // Not made (the request never reached the service, or it refused): asked for, so made.
        sendBaseMove();
        return;
    }
    refuseBaseMove("Skyfold has no folder \"" + baseMove_->from + "\" to move.");
}

void SkyfoldManager::adoptBaseMove() {
    const std::string from = baseMove_->from;
    const std::string to = baseMove_->to;
    cloudLog("SkyfoldManager: the cloud folder is " + to);
    cloudBasePath_ = to;
    baseConfirmed_ = true;
    post(SkyfoldFolderMovedNotification, Value::dictionary({{"oldPath", from}, {"newPath", to}}));
    finishBaseMove();
}

void SkyfoldManager::refuseBaseMove(const std::string& why) {
    const std::string from = baseMove_->from;
    const std::string to = baseMove_->to;
    alert("The Skyfold folder could not be moved to \"" + to + "\". " + why + " The profiles stay in \"" +
          cloudBasePath_ + "\".");
    post(SkyfoldFolderMoveFailedNotification, Value::dictionary({{"oldPath", from}, {"newPath", to}}));
    finishBaseMove();
}

void SkyfoldManager::leaveBaseMoveUnsettled(const Error& error) {
    cloudLog("SkyfoldManager: the move of the cloud folder is settled later: " + error.localizedDescription());
    const std::string from = baseMove_->from;
    const std::string to = baseMove_->to;
    // A lapsed sign-in is said by the sign-in the session brings up; anything else once, to
    // whoever asked for the move in this run.
    const bool signIn = isServiceAnswer(error) && error.code == 401;
    if (baseMoveAskedHere_ && !signIn)
        alert("The Skyfold folder could not be moved to \"" + to + "\" now: " + error.localizedDescription() +
              " The move is made at the next sync; until then the profiles stay in \"" + cloudBasePath_ + "\".");
    baseMoveAskedHere_ = false;
    baseMoveMayHaveGone_ = true;
    moveStep_ = MoveStep::None;
    // What waited for the move waits for the next sync, which settles the move first.
    afterMove_ = AfterMove::Nothing;
    syncState_ = kSyncStateIdle;
    setNetworkActivity(false);
    save();
    endBackgroundTask();
    post(SkyfoldFolderMoveFailedNotification, Value::dictionary({{"oldPath", from}, {"newPath", to}}));
}

void SkyfoldManager::finishBaseMove() {
    const std::optional<std::string> then = baseMove_->then;
    baseMove_.reset();
    baseMoveAskedHere_ = false;
    moveStep_ = MoveStep::None;
    syncState_ = kSyncStateIdle;
    setNetworkActivity(false);
    save();
    if (then && *then != cloudBasePath_ && isLinked()) {
        baseMove_ = PendingBaseMove{cloudBasePath_, *then, std::nullopt};
        baseMoveMayHaveGone_ = false;
        baseMoveAskedHere_ = true;
        save();
        startBaseMove();
        return;
    }
    const AfterMove after = afterMove_;
    afterMove_ = AfterMove::Nothing;
    endBackgroundTask();
    if (after == AfterMove::Sync)
        sync();
    else if (after == AfterMove::Resume)
        resume();
}

void SkyfoldManager::baseFolderMissing() {
    if (pushAlongside_) {
        // The push beside a pull stops; the push that follows the pull asks again and says it.
        checkingBase_ = false;
        stopPushAfterFailure();
        return;
    }
    alert("The Skyfold folder \"" + cloudBasePath_ +
          "\" was not found: it may have been moved or deleted on another device. The profiles on this device "
          "stay, and are sent up to it again.");
    dropChain();
    // Nothing can come from a folder that is not there.
    cloudToLocalChanges_.clear();
    deferredDownloads_.clear();
    performInitialUpload();
}

// --- Clients ---

std::shared_ptr<CloudRestClient> SkyfoldManager::restClient() {
    if (!restClient_) {
        restClient_ = CloudRestClient::initWithSession(CloudSession::sharedSession());
        restClient_->setDelegate(weak_from_this());
    }
    return restClient_;
}

// --- Push ---

void SkyfoldManager::settleIdle() {
    syncState_ = kSyncStateIdle;
    setNetworkActivity(false);
    endBackgroundTask();
}

void SkyfoldManager::pushLocalChanges() {
    ZR_DCHECK_MAIN_THREAD();
    if (syncState_ == kSyncStateCancelled) {
        if (!cancelSeenByOtherChain()) settleIdle();
        return;
    }
    if (yieldToBaseMove(true)) return;
    if (!pushAlongside_) {
        if (syncState_ == kSyncStatePulling || syncState_ == kSyncStateLoadingMetadata ||
            syncState_ == kSyncStateMoving)
            return;
        syncState_ = kSyncStatePushing;
    }

    // Entries a damaged state file could hold are dropped, never used.
    while (!localToCloudChanges_.empty() && !isValidRelativePath(localToCloudChanges_.front()))
        localToCloudChanges_.erase(localToCloudChanges_.begin());

    if (localToCloudChanges_.empty() && pushAlongside_) {
        // Everything went up beside the pull, whose end closes the sync.
        pushAlongside_ = false;
        save();
        return;
    }
    if (localToCloudChanges_.empty()) {
        syncState_ = kSyncStateIdle;
        setNetworkActivity(false);
        if (updateMetadataAfterUpload_) {
            updateMetadataAfterUpload_ = false;
            updateMetadata();
        } else {
            lastSyncTime_ = platform::Clock::current().wallNow();
            save();
            endBackgroundTask();
        }
        return;
    }

    setNetworkActivity(true);
    const std::string relative = localToCloudChanges_.front();
    const std::string localPath = joinRelativePath(localBasePath_, relative);
    const std::string cloudPath = joinRelativePath(cloudBasePath_, relative);
    if (!uploadClient_) {
        uploadClient_ = CloudRestClient::initWithSession(CloudSession::sharedSession());
        uploadClient_->setDelegate(weak_from_this());
    }
    if (!relative.empty() && !baseConfirmed_) {
        // The first change of this run asks for the cloud folder first: the service makes the
        // folders an upload goes into, so a change sent into a folder that is gone would make
        // it anew holding that change alone, and the next sync would take every other profile
        // here for one deleted in the cloud.
        checkingBase_ = true;
        pendingConfirmPath_.clear();
        uploadClient_->loadMetadata(cloudBasePath_);
        return;
    }
    // The client may answer at once (a vanished source): the call comes last.
    if (relative.empty()) {
        pendingConfirmPath_ = cloudBasePath_;
        uploadClient_->createFolder(cloudBasePath_);
    } else if (!platform::fileExists(localPath)) {
        lastMetadata_.erase(relative);
        std::erase_if(lastMetadata_, [&](const auto& entry) { return isBelow(entry.first, relative); });
        pendingConfirmPath_.clear();
        uploadClient_->deletePath(cloudPath);
    } else if (!platform::isDirectory(localPath)) {
        if (const auto info = platform::fileInfo(localPath);
            info && static_cast<std::int64_t>(info->size) > kLargestSyncedFile) {
            setAsideFront("\"" + itemName(relative) + "\" is not synced: " +
                          largerThanAnyDeviceTakes(static_cast<std::int64_t>(info->size)) +
                          ", so no other device could have it. It stays on this device.");
            return;
        }
        const auto slash = cloudPath.rfind('/');
        const std::string folder = slash == 0 ? "/" : cloudPath.substr(0, slash);
        const std::string name = cloudPath.substr(slash + 1);
        // The service stores the file under its wire name; confirm that one.
        pendingConfirmPath_ = joinRelativePath(cloudBasePath_, wireRelativePath(relative));
        uploadClient_->uploadFileToPathFromPath(name, folder, localPath);
    } else {
        pendingConfirmPath_ = cloudPath;
        uploadClient_->createFolder(cloudPath);
    }
}

bool SkyfoldManager::restClientUploadedFileFrom(CloudRestClient& client, const std::string&, const std::string&) {
    if (&client != uploadClient_.get()) return true;
    client.loadMetadata(pendingConfirmPath_);
    return true;
}

void SkyfoldManager::restClientCreatedFolder(CloudRestClient& client, const CloudMetadata& folder) {
    if (&client != uploadClient_.get()) return;
    client.loadMetadata(folder.path().empty() ? pendingConfirmPath_ : folder.path());
}

void SkyfoldManager::finishPushItem() {
    if (pushChainActive() && !localToCloudChanges_.empty()) {
        post(SkyfoldFileUploadedNotification,
             Value::dictionary({{"filesRemaining", static_cast<long long>(localToCloudChanges_.size()) - 1}}));
        localToCloudChanges_.erase(localToCloudChanges_.begin());
    }
    pendingConfirmPath_.clear();
    pushLocalChanges();
}

void SkyfoldManager::restClientDeletedPath(CloudRestClient& client, const std::string&) {
    if (&client != uploadClient_.get()) return;  // folder deletions of the profile screens: not acted on
    if (pushChainActive() && !localToCloudChanges_.empty())
        localToCloudChanges_.erase(localToCloudChanges_.begin());
    pushLocalChanges();
}

void SkyfoldManager::restClientDeletePathFailedWithError(CloudRestClient& client, const Error& error) {
    if (&client != uploadClient_.get()) return;
    // Gone already settles it, and so does a refusal for good (named in an
    // alert); a request that never reached the service or met a server fault
    // (5xx) is retried by the next sync.
    if (refusedForGood(error) && error.code != 404) alert(error);
    if (!refusedForGood(error)) {
        stopPushAfterFailure();
        return;
    }
    if (pushChainActive() && !localToCloudChanges_.empty())
        localToCloudChanges_.erase(localToCloudChanges_.begin());
    pushLocalChanges();
}

void SkyfoldManager::setAsideFront(const Error& error) {
    setAsideFront("\"" + itemName(localToCloudChanges_.front()) + "\" was refused by Skyfold and is not synced (" +
                  error.localizedDescription() + "). It stays on this device.");
}

void SkyfoldManager::setAsideFront(const std::string& why) {
    const std::string relative = localToCloudChanges_.front();
    localToCloudChanges_.erase(localToCloudChanges_.begin());
    if (!contains(setAside_, relative)) setAside_.push_back(relative);
    pendingConfirmPath_.clear();
    alert(why);
    save();
    pushLocalChanges();
}

void SkyfoldManager::restClientUploadFileFailedWithError(CloudRestClient& client, const Error& error) {
    if (&client != uploadClient_.get()) return;
    if (refusedForGood(error) && pushChainActive() && !localToCloudChanges_.empty()) {
        setAsideFront(error);
        return;
    }
    if (error.domain == kCloudErrorDomain && (error.code == kCloudErrorWriteFailed || error.code == 507)) alert(error);
    if (isTimeOut(error) && !localToCloudChanges_.empty())
        alert("\"" + itemName(localToCloudChanges_.front()) + "\" could not be sent to Skyfold: " +
              error.localizedDescription() + " The next sync tries again.");
    stopPushAfterFailure();
}

void SkyfoldManager::restClientCreateFolderFailedWithError(CloudRestClient& client, const Error& error) {
    if (&client != uploadClient_.get()) return;
    if (error.domain == kCloudErrorDomain && error.code == 403) {  // the folder exists
        if (pushChainActive() && !localToCloudChanges_.empty()) {
            if (localToCloudChanges_.front().empty()) baseConfirmed_ = true;
            localToCloudChanges_.erase(localToCloudChanges_.begin());
        }
        pendingConfirmPath_.clear();
        pushLocalChanges();
        return;
    }
    if (refusedForGood(error) && pushChainActive() && !localToCloudChanges_.empty()) {
        setAsideFront(error);
        return;
    }
    if (error.domain == kCloudErrorDomain && (error.code == kCloudErrorWriteFailed || error.code == 507)) alert(error);
    stopPushAfterFailure();
}

// --- Metadata replies: push confirmation or crawl step ---

void SkyfoldManager::restClientLoadedMetadata(CloudRestClient& client, const CloudMetadata& metadata) {
    if (&client == uploadClient_.get()) {
        if (checkingBase_) {
            checkingBase_ = false;
            if (syncState_ == kSyncStateCancelled) {
                pushLocalChanges();
                return;
            }
            if (metadata.isDirectory() && metadata.isDeleted()) {
                baseFolderMissing();
                return;
            }
            if (!metadata.isDirectory()) {
                alert("The Skyfold folder \"" + cloudBasePath_ +
                      "\" is a file in Skyfold: nothing is synced until it is a folder again, or another folder "
                      "is chosen.");
                stopPushAfterFailure();
                return;
            }
            baseConfirmed_ = true;
            pushLocalChanges();
            return;
        }
        if (auto relative = relativeCloudPath(cloudBasePath_, metadata.path())) {
            lastMetadata_[*relative] = CloudItemRecord::fromMetadata(metadata);
            if (relative->empty()) baseConfirmed_ = true;
        } else {
            cloudLog("SkyfoldManager: ignoring an item outside the cloud folder: " + metadata.path());
        }
        finishPushItem();
        return;
    }
    if (&client == restClient_.get() && moveStep_ != MoveStep::None) {
        if (syncState_ == kSyncStateCancelled) {
            moveStep_ = MoveStep::None;
            settleIdle();
            return;
        }
        const FolderFound found = metadata.isDeleted()       ? FolderFound::Missing
                                  : metadata.isDirectory() ? FolderFound::Folder
                                                           : FolderFound::Other;
        if (moveStep_ == MoveStep::AskNew) {
            newFolderFound_ = found;
            askBaseMoveFolder(MoveStep::AskOld);
            return;
        }
        if (moveStep_ == MoveStep::AskOld) {
            oldFolderFound_ = found;
            decideBaseMove();
        }
        return;
    }
    if (syncState_ == kSyncStateCancelled) {
        // The user unlinked while the listing was on its way.
        abandonCrawl();
        settleIdle();
        return;
    }
    if (syncState_ != kSyncStateLoadingMetadata) return;
    crawlStep(metadata);
}

void SkyfoldManager::restClientLoadMetadataFailedWithError(CloudRestClient& client, const Error& error) {
    cloudLog("SkyfoldManager: loading metadata failed: " + error.localizedDescription());
    const bool notFound = error.domain == kCloudErrorDomain && error.code == 404;
    if (&client == uploadClient_.get()) {
        if (checkingBase_ && notFound && pushChainActive()) {
            checkingBase_ = false;
            baseFolderMissing();
            return;
        }
        checkingBase_ = false;
        if (pushChainActive() || syncState_ == kSyncStateCancelled) stopPushAfterFailure();
        return;
    }
    if (&client == restClient_.get() && moveStep_ != MoveStep::None) {
        if (syncState_ == kSyncStateCancelled) {
            moveStep_ = MoveStep::None;
            settleIdle();
            return;
        }
        if (!notFound) {
            // Where the folders are cannot be learnt now. A move made and failed in this
            // settling stands as the service answered it; anything else waits for the next sync.
            if (baseMoveTried_)
                decideBaseMove();
            else
                leaveBaseMoveUnsettled(error);
            return;
        }
        if (moveStep_ == MoveStep::AskNew) {
            newFolderFound_ = FolderFound::Missing;
            askBaseMoveFolder(MoveStep::AskOld);
            return;
        }
        oldFolderFound_ = FolderFound::Missing;
        decideBaseMove();
        return;
    }
    // The pending first sync asked for a cloud folder that is not there: it uploads instead.
    if (initialSyncDeciding_ && syncState_ == kSyncStateLoadingMetadata && notFound) {
        switchToInitialUpload();
        return;
    }
    // The folder the engine works in is not in the cloud: its absence is no deletion of the
    // profiles it held.
    if (syncState_ == kSyncStateLoadingMetadata && notFound && isEqualToSkyfoldPath(listing_, cloudBasePath_)) {
        baseFolderMissing();
        return;
    }
    if (syncState_ == kSyncStateLoadingMetadata || syncState_ == kSyncStateCancelled) stopAfterFailure();
}

// --- Crawl ---

void SkyfoldManager::updateMetadataForPath(const std::string& cloudPath) {
    ZR_DCHECK_MAIN_THREAD();
    if (yieldToBaseMove(false)) return;
    if (syncState_ != kSyncStateIdle && syncState_ != kSyncStateLoadingMetadata) return;
    if (syncState_ == kSyncStateIdle) {
        crawling_ = true;
        crawlSavedMetadata_ = lastMetadata_;
        crawlSavedPullQueue_ = cloudToLocalChanges_;
        newMetadata_.clear();
        folders_.clear();
    }
    syncState_ = kSyncStateLoadingMetadata;
    setNetworkActivity(true);
    listing_ = cloudPath;
    restClient()->loadMetadata(cloudPath);
}

void SkyfoldManager::updateMetadata() { updateMetadataForPath(cloudBasePath_); }

void SkyfoldManager::abandonCrawl() {
    if (!crawling_) return;
    crawling_ = false;
    lastMetadata_ = std::move(crawlSavedMetadata_);
    cloudToLocalChanges_ = std::move(crawlSavedPullQueue_);
    crawlSavedMetadata_.clear();
    crawlSavedPullQueue_.clear();
    newMetadata_.clear();
    folders_.clear();
}

bool SkyfoldManager::protectedByPushQueue(const std::string& relative) const {
    const auto related = [&](const std::string& queued) {
        return queued == relative || isBelow(queued, relative) || isBelow(relative, queued);
    };
    return std::any_of(localToCloudChanges_.begin(), localToCloudChanges_.end(), related) ||
           std::any_of(setAside_.begin(), setAside_.end(), related);
}

bool SkyfoldManager::neverSynced(const std::string& relative) const {
    // Every item the cloud listed at the last crawl, or that a push confirmed, has a record.
    // The records as they were when the crawl under way started: it drops those of items the
    // cloud now lists as deleted, which were synced all the same.
    return !crawlSavedMetadata_.count(relative);
}

bool SkyfoldManager::localItemExists(const std::string& relative) const {
    const std::string local = joinRelativePath(localBasePath_, relative);
    if (platform::fileExists(local)) return true;
    // A local "a;b.txt" is stored in the cloud as "a-b.txt": that is its copy.
    const auto slash = relative.rfind('/');
    const std::string name = relative.substr(slash + 1);
    if (name.find('-') == std::string::npos) return false;
    const std::string folder = joinRelativePath(localBasePath_, relative.substr(0, slash));
    if (auto items = platform::listDirectory(folder))
        for (const auto& item : *items)
            if (!item.isDirectory && CloudRestClient::wireFileName(item.path.string()) == name) return true;
    return false;
}

void SkyfoldManager::crawlStep(const CloudMetadata& folder) {
    const auto folderRelative = relativeCloudPath(cloudBasePath_, folder.path());
    if (folderRelative && folderRelative->empty() && folder.isDirectory() && folder.isDeleted()) {
        if (initialSyncDeciding_)
            switchToInitialUpload();
        else
            baseFolderMissing();
        return;
    }
    if (folderRelative && folderRelative->empty() && folder.isDirectory()) baseConfirmed_ = true;
    if (!folderRelative || !folder.isDirectory() || folder.isDeleted() || !folder.contents()) {
        // A file, a deleted folder or a foreign path in place of a listing:
        // comparing against it would delete local profiles.
        cloudLog("SkyfoldManager: the listing of " + folder.path() + " is not a folder of the cloud folder");
        stopAfterFailure();
        return;
    }
    if (initialDownload_ && folderRelative->empty()) {
        // The cloud folder answered: the first sync has started, and carries on from its queues.
        initialSyncPending_ = false;
        initialSyncDeciding_ = false;
    }
    for (const CloudMetadata& child : *folder.contents()) {
        const auto relative = relativeCloudPath(cloudBasePath_, child.path());
        if (!relative || relative->empty() || !isBelow(*relative, *folderRelative)) {
            cloudLog("SkyfoldManager: ignoring a cloud item outside its folder: " + child.path());
            continue;
        }
        // An item flagged deleted gets no record, so the pull removes its
        // local copy instead of downloading what is gone.
        if (!child.isDeleted()) newMetadata_[*relative] = CloudItemRecord::fromMetadata(child);
        if (child.isDirectory() && !child.isDeleted()) folders_.push_back(child.path());
        // A version refused once is not asked for again; another version is looked at anew.
        if (const auto refused = refusedDownloads_.find(*relative); refused != refusedDownloads_.end()) {
            if (!child.isDeleted() && refused->second.matches(child)) continue;
            refusedDownloads_.erase(refused);
        }
        if (!child.isDeleted() && !child.isDirectory()) listedBytes_[*relative] = child.totalBytes();
        if (!child.isDeleted() && !child.isDirectory() && child.totalBytes() > kLargestSyncedFile) {
            refuseDownload(*relative, CloudItemRecord::fromMetadata(child), largerThanAnyDeviceTakes(child.totalBytes()) + ".");
            continue;
        }
        bool changed;
        if (!child.isDeleted()) {
            const auto record = lastMetadata_.find(*relative);
            // A file that could not come at an earlier sync is asked for again.
            changed = !localItemExists(*relative) || record == lastMetadata_.end() ||
                      !record->second.matches(child) || deferredDownloads_.count(*relative);
        } else {
            lastMetadata_.erase(*relative);
            deferredDownloads_.erase(*relative);
            changed = platform::fileExists(joinRelativePath(localBasePath_, *relative));
        }
        if (changed && !contains(cloudToLocalChanges_, *relative)) cloudToLocalChanges_.push_back(*relative);
    }
    post(SkyfoldMetadataUpdatedNotification, Value::dictionary({{"path", folder.path()}}));

    // Local folders the cloud folder no longer has go at once; not those a
    // pending push still needs, not those never synced (they go up when the
    // crawl ends), and nothing on the first link.
    const std::string localFolder = joinRelativePath(localBasePath_, *folderRelative);
    if (auto entries = platform::listDirectory(localFolder); entries && !initialDownload_)
        for (const auto& entry : *entries) {
            if (!entry.isDirectory || entry.isSymlink) continue;
            const std::string name = entry.path.string();
            const std::string relative = *folderRelative + "/" + name;
            const std::string cloudChild = joinRelativePath(folder.path(), "/" + name);
            if (contains(folders_, cloudChild) || protectedByPushQueue(relative) || neverSynced(relative)) continue;
            if (auto removed = platform::removeItem(joinRelativePath(localBasePath_, relative)); !removed)
                cloudLog("SkyfoldManager: " + removed.error().localizedDescription());
        }

    if (!folders_.empty()) {
        const std::string next = folders_.front();
        folders_.erase(folders_.begin());
        updateMetadataForPath(next);
        return;
    }
    finishCrawl();
}

void SkyfoldManager::finishCrawl() {
    if (auto items = platform::listDirectory(localBasePath_, true))
        for (const auto& item : *items) {
            const std::string relative = "/" + item.path.string();
            if (!isValidRelativePath(relative) || newMetadata_.count(relative)) continue;
            // A local "a;b.txt" whose cloud copy is "a-b.txt" stays.
            if (!item.isDirectory && newMetadata_.count(wireRelativePath(relative))) continue;
            if (initialDownload_) {
                // The first link never destroys a user's profiles: they go up instead.
                queuePush(relative);
                continue;
            }
            if (neverSynced(relative) && !contains(setAside_, relative)) {
                // What exists only here and was never in the cloud (a profile folder copied in
                // while the application was closed, with all it holds) is a user's work the
                // cloud has not seen yet: it goes up. Only an item the cloud had, and has no
                // more, was deleted there, and goes here too.
                queuePush(relative);
                continue;
            }
            if (protectedByPushQueue(relative)) continue;
            if (!contains(cloudToLocalChanges_, relative)) cloudToLocalChanges_.push_back(relative);
        }
    // A refused file the cloud no longer has is forgotten.
    std::erase_if(refusedDownloads_, [&](const auto& entry) { return !newMetadata_.count(entry.first); });
    std::erase_if(deferredDownloads_, [&](const auto& entry) { return !newMetadata_.count(entry.first); });
    lastMetadata_ = std::move(newMetadata_);
    newMetadata_.clear();
    crawlSavedMetadata_.clear();
    crawlSavedPullQueue_.clear();
    crawling_ = false;
    syncState_ = kSyncStateIdle;
    initialDownload_ = false;
    if (downloadAfterMetadataUpdate_) {
        downloadAfterMetadataUpdate_ = false;
        pullCloudChanges();
        return;
    }
    setNetworkActivity(false);
    save();
    if (!localToCloudChanges_.empty()) {
        pushLocalChanges();
        return;
    }
    endChain();
}

// --- Pull ---

void SkyfoldManager::schedulePushStep() {
    // A busy engine reaches the queued item at the end of its chain, or beside its download.
    if (syncState_ != kSyncStateIdle) {
        startPushAlongsidePull();
        return;
    }
    beginBackgroundTask();
    std::weak_ptr<SkyfoldManager> weak = weak_from_this();
    platform::RunLoop::main().performAfterDelay(platform::Target(weak), "pushLocalChanges", {}, 0, [weak] {
        auto self = weak.lock();
        if (!self || self->syncState_ != kSyncStateIdle) return;
        self->pushLocalChanges();
    });
}

void SkyfoldManager::schedulePullStep() {
    std::weak_ptr<SkyfoldManager> weak = weak_from_this();
    platform::RunLoop::main().performAfterDelay(platform::Target(weak), "pullCloudChanges", {}, 0, [weak] {
        if (auto self = weak.lock()) self->pullCloudChanges();
    });
}

void SkyfoldManager::pullCloudChanges() {
    ZR_DCHECK_MAIN_THREAD();
    if (syncState_ == kSyncStateCancelled) {
        if (!cancelSeenByOtherChain()) settleIdle();
        return;
    }
    if (yieldToBaseMove(false)) return;
    if (syncState_ == kSyncStatePushing || syncState_ == kSyncStateLoadingMetadata || syncState_ == kSyncStateMoving)
        return;
    syncState_ = kSyncStatePulling;

    if (cloudToLocalChanges_.empty() && pushAlongside_) {
        lastSyncTime_ = platform::Clock::current().wallNow();
        post(SkyfoldFileDownloadedNotification, Value::dictionary({{"filesRemaining", -1}}));
        // The push under way beside the pull finishes the sync as its own chain.
        pushAlongside_ = false;
        syncState_ = kSyncStatePushing;
        updateMetadataAfterUpload_ = false;
        save();
        return;
    }
    if (cloudToLocalChanges_.empty()) {
        syncState_ = kSyncStateIdle;
        lastSyncTime_ = platform::Clock::current().wallNow();
        setNetworkActivity(false);
        post(SkyfoldFileDownloadedNotification, Value::dictionary({{"filesRemaining", -1}}));
        save();
        // Changes reported while the crawl or the pull ran go up now.
        if (!localToCloudChanges_.empty() && isLinked()) {
            updateMetadataAfterUpload_ = false;
            pushLocalChanges();
            return;
        }
        endBackgroundTask();
        return;
    }

    setNetworkActivity(true);
    const std::string relative = cloudToLocalChanges_.back();
    if (!isValidRelativePath(relative) || relative.empty()) {
        cloudToLocalChanges_.pop_back();
        schedulePullStep();
        return;
    }
    const std::string localPath = joinRelativePath(localBasePath_, relative);
    // An item whose deletion (or that of a folder above it) waits in the push
    // queue is not brought back, nor is an item set aside replaced.
    const bool deletionQueued =
        std::any_of(localToCloudChanges_.begin(), localToCloudChanges_.end(), [&](const std::string& queued) {
            return (queued == relative || isBelow(relative, queued)) &&
                   !platform::fileExists(joinRelativePath(localBasePath_, queued));
        });
    const auto refused = refusedDownloads_.find(relative);
    const bool refusedVersion = refused != refusedDownloads_.end() && lastMetadata_.count(relative) &&
                                lastMetadata_.at(relative) == refused->second;
    if (deletionQueued || contains(setAside_, relative) || refusedVersion) {
        cloudToLocalChanges_.pop_back();
        schedulePullStep();
        return;
    }
    const auto record = lastMetadata_.find(relative);
    if (record == lastMetadata_.end()) {
        if (!protectedByPushQueue(relative) && platform::fileExists(localPath)) (void)platform::removeItem(localPath);
        cloudToLocalChanges_.pop_back();
        schedulePullStep();
        return;
    }
    if (record->second.isDirectory) {
        (void)platform::createDirectory(localPath);
        cloudToLocalChanges_.pop_back();
        schedulePullStep();
        return;
    }
    if (contains(localToCloudChanges_, relative)) {
        // Edited here since the listing: the local version goes up instead.
        cloudToLocalChanges_.pop_back();
        schedulePullStep();
        return;
    }
    // A file whose listed size would take the disk into its reserve is not asked for (one whose
    // size this run has not listed is checked when its reply announces it).
    if (const auto listed = listedBytes_.find(relative); listed != listedBytes_.end()) {
        if (const auto why = CloudRequest::noRoomFor(static_cast<std::uint64_t>(std::max<std::int64_t>(listed->second, 0)))) {
            deferDownload(*why);
            return;
        }
    }
    restClient()->loadFileIntoPath(joinRelativePath(cloudBasePath_, relative), localPath);
    // Named at once: a large file on a slow line may take hours, and the screens would
    // otherwise still show the last folder scanned.
    downloading_ = relative;
    downloadReported_ = false;
    const auto listed = listedBytes_.find(relative);
    reportDownload(0, listed != listedBytes_.end() ? listed->second : -1);
    // However long this download takes, the phone's own changes go up meanwhile.
    startPushAlongsidePull();
}

void SkyfoldManager::restClientLoadedBytesOfFile(CloudRestClient& client, std::int64_t bytes, std::int64_t total,
                                                 const std::string&) {
    if (&client != restClient_.get() || downloading_.empty() || syncState_ != kSyncStatePulling) return;
    reportDownload(bytes, total);
}

void SkyfoldManager::reportDownload(std::int64_t bytes, std::int64_t total) {
    const auto now = platform::Clock::current().now();
    const int percent = total > 0 ? static_cast<int>(std::min<std::int64_t>(bytes, total) * 100 / total) : -1;
    if (downloadReported_ && percent == downloadReportedPercent_ &&
        now - downloadReportedAt_ < platform::nanosFromSeconds(kDownloadReportSeconds))
        return;
    downloadReported_ = true;
    downloadReportedAt_ = now;
    downloadReportedPercent_ = percent;
    post(SkyfoldFileDownloadingNotification, Value::dictionary({{"path", downloading_},
                                                                {"bytes", Value(static_cast<long long>(bytes))},
                                                                {"total", Value(static_cast<long long>(total))}}));
}

std::string skyfoldDownloadText(const platform::Value& userInfo) {
    std::string name = userInfo["path"].stringValue();
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    const long long bytes = std::max<long long>(userInfo["bytes"].intValue(), 0);
    const long long total = userInfo["total"].intValue();
    if (total <= 0) return name + ", " + platform::sizeText(static_cast<std::uint64_t>(bytes)) + " so far";
    const long long percent = std::min(bytes, total) * 100 / total;
    return name + ", " + std::to_string(percent) + "% (" + platform::sizeText(static_cast<std::uint64_t>(bytes)) +
           " of " + platform::sizeText(static_cast<std::uint64_t>(total)) + ")";
}

long long SkyfoldManager::filesStillToDownload() const {
    // The queue also holds folders to create and items to remove: those are no files to come.
    return std::count_if(cloudToLocalChanges_.begin(), cloudToLocalChanges_.end(), [&](const std::string& relative) {
        const auto record = lastMetadata_.find(relative);
        return record != lastMetadata_.end() && !record->second.isDirectory;
    });
}

bool SkyfoldManager::restClientLoadedFile(CloudRestClient& client, const std::string&) {
    if (&client != restClient_.get()) return true;
    downloading_.clear();
    if (!cloudToLocalChanges_.empty()) {
        deferredDownloads_.erase(cloudToLocalChanges_.back());
        cloudToLocalChanges_.pop_back();
    }
    // Only the end of the pull reports "nothing left" (below 1), after it has set the last
    // sync date: a listener that ends its progress display on it must find the new date.
    if (const long long remaining = filesStillToDownload(); remaining > 0)
        post(SkyfoldFileDownloadedNotification, Value::dictionary({{"filesRemaining", remaining}}));
    pullCloudChanges();
    return true;
}

void SkyfoldManager::refuseDownload(const std::string& relative, const CloudItemRecord& version,
                                    const std::string& why) {
    const auto known = refusedDownloads_.find(relative);
    if (known != refusedDownloads_.end() && known->second == version) return;  // told already
    deferredDownloads_.erase(relative);
    refusedDownloads_[relative] = version;
    alert("\"" + itemName(relative) + "\" is not downloaded from Skyfold: " + why +
          " What this device has stays as it is.");
}

void SkyfoldManager::deferDownload(const std::string& why) {
    const std::string relative = cloudToLocalChanges_.back();
    cloudToLocalChanges_.pop_back();
    const auto record = lastMetadata_.find(relative);
    const CloudItemRecord version = record != lastMetadata_.end() ? record->second : CloudItemRecord{};
    const auto named = deferredDownloads_.find(relative);
    if (named == deferredDownloads_.end() || !(named->second == version))
        alert("\"" + itemName(relative) + "\" could not be downloaded from Skyfold: " + why +
              " The next sync tries again.");
    else
        cloudLog("SkyfoldManager: again not downloaded: " + relative + ": " + why);
    deferredDownloads_[relative] = version;
    // The count shown drops with it: the file does not come at this sync.
    if (const long long remaining = filesStillToDownload(); remaining > 0)
        post(SkyfoldFileDownloadedNotification, Value::dictionary({{"filesRemaining", remaining}}));
    save();
    schedulePullStep();
}

void SkyfoldManager::restClientLoadFileFailedWithError(CloudRestClient& client, const Error& error) {
    if (&client != restClient_.get()) return;
    downloading_.clear();
    cloudLog("SkyfoldManager: download failed: " + error.localizedDescription());
    const bool pulling = syncState_ == kSyncStatePulling && !cloudToLocalChanges_.empty();
    if (pulling && error.domain == kCloudErrorDomain && error.code == kCloudErrorReplyTooLong) {
        // Larger than its listing said: that version is not asked for again, the pull goes on.
        const std::string relative = cloudToLocalChanges_.back();
        if (const auto record = lastMetadata_.find(relative); record != lastMetadata_.end())
            refuseDownload(relative, record->second,
                           "it is larger than the " + platform::sizeText(kLargestSyncedFile) +
                               " a device takes from Skyfold.");
        cloudToLocalChanges_.pop_back();
        save();
        pullCloudChanges();
        return;
    }
    // One file that cannot come now (cut for its pace, refused for the disk's reserve, its
    // body not written, failed by the service) does not stop the others: named once, asked for
    // again by the next sync. A lapsed sign-in (the session asks the person) and a service out
    // of reach (nothing else would come either) stop the pull with the file still queued.
    const bool ownCode = error.domain == kCloudErrorDomain &&
                         (error.code == kCloudErrorNoRoom || error.code == kCloudErrorWriteFailed);
    if (pulling && (isTimeOut(error) || ownCode || (isServiceAnswer(error) && error.code != 401))) {
        deferDownload(error.localizedDescription());
        return;
    }
    if (error.domain == kCloudErrorDomain && error.code == kCloudErrorWriteFailed) alert(error);
    if (syncState_ == kSyncStatePulling || syncState_ == kSyncStateCancelled) stopAfterFailure();
}

// --- Folder moves ---

bool SkyfoldManager::isBaseMoveAnswer(const std::string& to) const {
    return moveStep_ == MoveStep::Move && baseMove_ && baseMove_->to == to;
}

void SkyfoldManager::restClientMovedPathToPath(CloudRestClient&, const std::string& from, const std::string& to) {
    if (isBaseMoveAnswer(to)) {
        if (syncState_ == kSyncStateCancelled) {
            moveStep_ = MoveStep::None;
            settleIdle();
            return;
        }
        adoptBaseMove();
        return;
    }
    if (syncState_ != kSyncStateMoving) setNetworkActivity(false);
    if (pendingFolderMoves_.erase(to)) save();
    post(SkyfoldFolderMovedNotification, Value::dictionary({{"oldPath", from}, {"newPath", to}}));
}

void SkyfoldManager::restClientMovePathFailedWithError(CloudRestClient&, const Error& error) {
    const std::string to = error.userInfo["to_path"].stringValue();
    if (isBaseMoveAnswer(to)) {
        if (syncState_ == kSyncStateCancelled) {
            moveStep_ = MoveStep::None;
            settleIdle();
            return;
        }
        cloudLog("SkyfoldManager: moving the cloud folder failed: " + error.localizedDescription());
        // No answer, or one that says nothing of the move (a lapsed sign-in, "slow down"): the
        // move may yet have happened, and is settled later.
        if (!isServiceAnswer(error) || error.code == 401 || error.code == 408 || error.code == 429) {
            leaveBaseMoveUnsettled(error);
            return;
        }
        // The cloud may hold the folder moved all the same (an earlier request of this move
        // arriving late): where the folders are decides.
        baseMoveError_ = error;
        askBaseMoveFolder(MoveStep::AskNew);
        return;
    }
    if (syncState_ != kSyncStateMoving) setNetworkActivity(false);
    const bool cloud = error.domain == kCloudErrorDomain;
    if (cloud && (error.code == 403 || error.code == 507 || error.code == kCloudErrorWriteFailed)) alert(error);
    const auto moved = pendingFolderMoves_.find(to);
    if (moved == pendingFolderMoves_.end()) return;
    const PendingFolderMove move = moved->second;
    pendingFolderMoves_.erase(moved);
    // Whatever kept the move from happening (offline, a 5xx, the cloud never
    // had the old folder, a folder of the new name), the rename goes through the
    // push queue: the old folder is deleted and the renamed one goes up. Left
    // alone, the next crawl would bring the old folder back and prune the new one.
    pushFolderMove(move);
    save();
    if (localToCloudChanges_.empty()) return;
    if (syncState_ == kSyncStateIdle) {
        beginBackgroundTask();
        pushLocalChanges();
    } else {
        startPushAlongsidePull();
    }
}

// --- Local crawl ---

void SkyfoldManager::crawlFolder(const std::string& folder) {
    auto entries = platform::listDirectory(folder);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const std::string path = (std::filesystem::path(folder) / entry.path).string();
        if (const auto relative = relativeLocalPath(localBasePath_, path))
            localToCloudChanges_.push_back(*relative);
        if (entry.isDirectory && !entry.isSymlink) crawlFolder(path);
    }
}

}  // namespace zr
