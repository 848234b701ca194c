/*
 * Saves log entries in batches through the hooks of a subclass. logMessage counts the entries
 * db_log takes; reaching the threshold saves them at once, while the first one of a batch arms a
 * timer that saves later. A second timer deletes old entries for as long as both maxAge and
 * deleteInterval are positive. Setting changes move to the logger's queue, which is what lets the
 * counters and timers go without a lock. Saving always ends with the save timer suspended, so it
 * runs only while entries wait.
 */
#include "logging/AbstractDatabaseLogger.h"

#include "logging/Log.h"

namespace zr {

using platform::DispatchTime;
using platform::nanosFromSeconds;

namespace {
constexpr platform::MonoNanos kLeeway = 1;
}

AbstractDatabaseLogger::AbstractDatabaseLogger(std::string loggerName) : AbstractLogger(std::move(loggerName)) {}

// The subclass part is already destroyed here, so its hooks can no longer be reached and waiting
// entries are not saved. willRemoveLogger or flush has to do that earlier.
AbstractDatabaseLogger::~AbstractDatabaseLogger() {
    destroySaveTimer();
    destroyDeleteTimer();
}

bool AbstractDatabaseLogger::db_log(const std::shared_ptr<const LogMessage>&) { return false; }

// Without an owning shared_ptr, as in a constructor, the weak pointer is expired and the work runs
// directly on the calling thread.
void AbstractDatabaseLogger::runOnLoggerQueue(std::function<void()> work) {
    std::weak_ptr<AbstractLogger> weak = weak_from_this();
    if (isOnLoggerQueue() || weak.expired()) {
        work();
        return;
    }
    loggerQueue()->async([weak, work = std::move(work)] {
        // The work holds a raw this, so the locked pointer must stay alive until it returns; if
        // the logger is gone, the change is dropped.
        if (auto self = weak.lock()) work();
    });
}

void AbstractDatabaseLogger::syncBeforeRead() {
    // The queue is serial, so an empty block returns only after the writes queued before it. On
    // the queue itself this would wait for itself.
    if (!isOnLoggerQueue() && !Log::isInsideLogging()) loggerQueue()->sync([] {});
}

unsigned AbstractDatabaseLogger::saveThreshold() {
    syncBeforeRead();
    return saveThreshold_.load();
}

void AbstractDatabaseLogger::setSaveThreshold(unsigned threshold) {
    runOnLoggerQueue([this, threshold] {
        if (saveThreshold_.exchange(threshold) == threshold) return;
        // A lowered threshold may already be met: with 300 entries waiting, going from 500 to 200
        // saves at once.
        if (threshold > 0 && unsavedCount_ >= threshold) performSaveAndSuspendSaveTimer();
    });
}

double AbstractDatabaseLogger::saveInterval() {
    syncBeforeRead();
    return saveInterval_.load();
}

void AbstractDatabaseLogger::setSaveInterval(double seconds) {
    runOnLoggerQueue([this, seconds] {
        if (saveInterval_.exchange(seconds) == seconds) return;
        if (seconds > 0) {
            // Creation does nothing when a timer exists. The update then counts the new interval
            // from the first unsaved entry: one that came at 100 s with the interval cut from 60
            // to 30 is saved at 130 s.
            createSuspendedSaveTimer();
            updateAndResumeSaveTimer();
        } else {
            destroySaveTimer();
        }
    });
}

double AbstractDatabaseLogger::maxAge() {
    syncBeforeRead();
    return maxAge_.load();
}

void AbstractDatabaseLogger::setMaxAge(double seconds) {
    runOnLoggerQueue([this, seconds] {
        double old = maxAge_.exchange(seconds);
        if (old == seconds) return;
        // Delete at once when the limit is switched on or shortened, as from 604800 to 86400. A
        // longer limit makes no further entry old, so it can wait for the timer.
        bool deleteNow = (old <= 0 && seconds > 0) || (old > 0 && seconds > 0 && seconds < old);
        if (old > 0 && seconds <= 0) destroyDeleteTimer();
        if (deleteNow) {
            // Runs before the timer is set, because updateDeleteTimer counts from the
            // lastDeleteTime_ recorded here.
            performDelete();
            if (deleteTimer_) {
                updateDeleteTimer();
            } else {
                createAndStartDeleteTimer();
            }
        }
    });
}

double AbstractDatabaseLogger::deleteInterval() {
    syncBeforeRead();
    return deleteInterval_.load();
}

void AbstractDatabaseLogger::setDeleteInterval(double seconds) {
    runOnLoggerQueue([this, seconds] {
        if (deleteInterval_.exchange(seconds) == seconds) return;
        if (seconds > 0) {
            if (deleteTimer_) {
                updateDeleteTimer();
            } else {
                createAndStartDeleteTimer();
            }
        } else {
            destroyDeleteTimer();
        }
    });
}

bool AbstractDatabaseLogger::deleteOnEverySave() {
    syncBeforeRead();
    return deleteOnEverySave_.load();
}

void AbstractDatabaseLogger::setDeleteOnEverySave(bool flag) {
    runOnLoggerQueue([this, flag] { deleteOnEverySave_ = flag; });
}

void AbstractDatabaseLogger::savePendingLogEntries() {
    runOnLoggerQueue([this] { performSaveAndSuspendSaveTimer(); });
}

void AbstractDatabaseLogger::deleteOldLogEntries() {
    runOnLoggerQueue([this] { performDelete(); });
}

void AbstractDatabaseLogger::logMessage(const std::shared_ptr<const LogMessage>& message) {
    if (!db_log(message)) return;
    // Only the first entry of a batch starts the clock; later ones do not push the save back.
    bool first = ++unsavedCount_ == 1;
    unsigned threshold = saveThreshold_.load();
    if (threshold > 0 && unsavedCount_ >= threshold) {
        performSaveAndSuspendSaveTimer();
    } else if (first) {
        unsavedTime_ = DispatchTime::now().nanos;
        updateAndResumeSaveTimer();
    }
}

void AbstractDatabaseLogger::performSaveAndSuspendSaveTimer() {
    if (unsavedCount_ > 0) {
        if (deleteOnEverySave_.load()) {
            db_saveAndDelete();
        } else {
            db_save();
        }
    }
    unsavedCount_ = 0;
    unsavedTime_ = 0;
    // The flag keeps suspend and resume in pairs, since a dispatch source counts its suspensions.
    if (saveTimer_ && !saveTimerSuspended_) {
        saveTimer_->suspend();
        saveTimerSuspended_ = true;
    }
}

void AbstractDatabaseLogger::performDelete() {
    if (maxAge_.load() > 0) {
        db_delete();
        lastDeleteTime_ = DispatchTime::now().nanos;
    }
}

void AbstractDatabaseLogger::createSuspendedSaveTimer() {
    if (saveTimer_ || saveInterval_.load() <= 0) return;
    saveTimer_ = platform::DispatchSource::makeTimerSource(loggerQueue());  // made suspended
    saveTimerSuspended_ = true;
    std::weak_ptr<AbstractLogger> weak = weak_from_this();
    // The logger owns the timer, so a strong pointer in the handler would form a cycle and keep
    // both alive.
    saveTimer_->setEventHandler([weak] {
        if (auto self = weak.lock()) static_cast<AbstractDatabaseLogger&>(*self).performSaveAndSuspendSaveTimer();
    });
}

void AbstractDatabaseLogger::updateAndResumeSaveTimer() {
    double interval = saveInterval_.load();
    // An unsavedTime_ of 0 means that nothing waits, and the timer stays suspended.
    if (!saveTimer_ || interval <= 0 || unsavedTime_ == 0) return;
    platform::MonoNanos step = nanosFromSeconds(interval);
    saveTimer_->setTimer(DispatchTime{unsavedTime_ + step}, step, kLeeway);
    if (saveTimerSuspended_) {
        saveTimer_->resume();
        saveTimerSuspended_ = false;
    }
}

void AbstractDatabaseLogger::destroySaveTimer() {
    if (!saveTimer_) return;
    saveTimer_->cancel();
    // A suspended source finishes cancelling only once resumed.
    if (saveTimerSuspended_) saveTimer_->resume();
    saveTimer_.reset();
    saveTimerSuspended_ = false;
}

void AbstractDatabaseLogger::createAndStartDeleteTimer() {
    if (deleteTimer_ || deleteInterval_.load() <= 0 || maxAge_.load() <= 0) return;
    deleteTimer_ = platform::DispatchSource::makeTimerSource(loggerQueue());
    std::weak_ptr<AbstractLogger> weak = weak_from_this();
    deleteTimer_->setEventHandler([weak] {
        if (auto self = weak.lock()) static_cast<AbstractDatabaseLogger&>(*self).performDelete();
    });
    updateDeleteTimer();
    deleteTimer_->resume();
}

void AbstractDatabaseLogger::updateDeleteTimer() {
    double interval = deleteInterval_.load();
    if (!deleteTimer_ || interval <= 0 || maxAge_.load() <= 0) return;
    platform::MonoNanos step = nanosFromSeconds(interval);
    // With the last delete at 1000 s and an interval of 300, the next is due at 1300 s. Before the
    // first delete the interval counts from now.
    platform::MonoNanos start = (lastDeleteTime_ ? lastDeleteTime_ : DispatchTime::now().nanos) + step;
    deleteTimer_->setTimer(DispatchTime{start}, step, kLeeway);
}

void AbstractDatabaseLogger::destroyDeleteTimer() {
    if (!deleteTimer_) return;
    // This timer is resumed as soon as it is made and never suspended again, so cancelling needs
    // no resume.
    deleteTimer_->cancel();
    deleteTimer_.reset();
}

void AbstractDatabaseLogger::didAddLogger() {
    createSuspendedSaveTimer();
    createAndStartDeleteTimer();
}

void AbstractDatabaseLogger::willRemoveLogger() {
    // Must come first: it saves the last entries and leaves the timer suspended, a state
    // destroySaveTimer handles.
    performSaveAndSuspendSaveTimer();
    destroySaveTimer();
    destroyDeleteTimer();
}

void AbstractDatabaseLogger::flush() { performSaveAndSuspendSaveTimer(); }

}  // namespace zr
