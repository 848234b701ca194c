// The base of loggers that store messages in a database: when to save and when to delete.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "logging/AbstractLogger.h"
#include "platform/Dispatch.h"

namespace zr {

/// Collects entries through `db_log` and saves them in batches: when
/// `saveThreshold` entries wait, or `saveInterval` seconds after the first
/// unsaved entry came (a timer source that runs only while entries wait).
/// Entries older than `maxAge` are deleted every `deleteInterval` seconds.
/// Storage is left to the four hooks of a subclass.
///
/// Every hook, timer firing and setting change runs on the logger's own
/// queue; settings may be read and written from any thread (a write from
/// elsewhere is queued on that queue, a read waits for it). Times are on the
/// platform clock.
class AbstractDatabaseLogger : public AbstractLogger {
public:
    explicit AbstractDatabaseLogger(std::string loggerName = "AbstractDatabaseLogger");
    ~AbstractDatabaseLogger() override;

    // Settings; 0 (or less) switches the matching rule or timer off.
    unsigned saveThreshold();
    void setSaveThreshold(unsigned threshold);
    double saveInterval();
    void setSaveInterval(double seconds);
    double maxAge();
    void setMaxAge(double seconds);
    double deleteInterval();
    void setDeleteInterval(double seconds);
    bool deleteOnEverySave();
    void setDeleteOnEverySave(bool flag);

    /// Saves the waiting entries now / deletes old entries now.
    void savePendingLogEntries();
    void deleteOldLogEntries();

    void didAddLogger() override;
    void willRemoveLogger() override;
    void logMessage(const std::shared_ptr<const LogMessage>& logMessage) override;
    void flush() override;

protected:
    /// Takes one entry; true when it was taken (the base takes nothing).
    virtual bool db_log(const std::shared_ptr<const LogMessage>& logMessage);
    virtual void db_save() {}
    /// Deletes entries older than maxAge.
    virtual void db_delete() {}
    virtual void db_saveAndDelete() {}

private:
    void performSaveAndSuspendSaveTimer();
    void performDelete();
    void destroySaveTimer();
    void updateAndResumeSaveTimer();
    void createSuspendedSaveTimer();
    void destroyDeleteTimer();
    void updateDeleteTimer();
    void createAndStartDeleteTimer();

    /// Runs `work` now on the logger's queue, otherwise queues it there.
    void runOnLoggerQueue(std::function<void()> work);
    /// Waits for the logger's queue before a read from elsewhere.
    void syncBeforeRead();

    // Settings: written on the logger's queue; atomic so that reads from inside
    // the logging machinery need not wait.
    std::atomic<unsigned> saveThreshold_{500};
    std::atomic<double> saveInterval_{60};
    std::atomic<double> maxAge_{604800};
    std::atomic<double> deleteInterval_{300};
    std::atomic<bool> deleteOnEverySave_{false};

    // On the logger's queue only.
    bool saveTimerSuspended_ = false;
    unsigned unsavedCount_ = 0;
    platform::MonoNanos unsavedTime_ = 0;
    std::shared_ptr<platform::DispatchSource> saveTimer_;
    platform::MonoNanos lastDeleteTime_ = 0;
    std::shared_ptr<platform::DispatchSource> deleteTimer_;
};

}  // namespace zr
