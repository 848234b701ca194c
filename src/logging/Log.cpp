#include "logging/Log.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <mutex>

#include "logging/Console.h"
#include "platform/NotificationCenter.h"

namespace zr {

using platform::DispatchQueue;

/// The messages that one drain of the logging queue hands to the loggers, and
/// the permits they hold. Callers add to `messages`; the drain takes them in
/// chunks into `taken`. Batches are reused, with their vectors' storage.
struct LogMessageBatch {
    std::vector<std::shared_ptr<const LogMessage>> messages;  // guarded by State::batchMutex
    long permits = 0;                                         // guarded by State::batchMutex
    std::vector<std::shared_ptr<const LogMessage>> taken;     // the drain's own
};

namespace {

/// A mutex for very short critical sections shared by callers and the logging
/// queue: a thread that finds it taken spins a little before it sleeps, since
/// the holder is about to let go and a sleep and wake-up cost far more than the
/// wait (glibc's adaptive mutex).
class ShortMutex {
public:
    ShortMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~ShortMutex() { pthread_mutex_destroy(&mutex_); }
    ShortMutex(const ShortMutex&) = delete;
    ShortMutex& operator=(const ShortMutex&) = delete;
    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

/// One attached logger and the queue it runs on.
struct LoggerNode {
    std::shared_ptr<Logger> logger;
    std::shared_ptr<DispatchQueue> queue;
};

/// The facade's state: created on first use, never destroyed (loggers may
/// still be running when static destructors would run).
struct State {
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("zorvo.logging");
    platform::DispatchGroup group;
    // Most recently added first. Read and changed only on the logging queue.
    std::vector<LoggerNode> loggers;
    // The permits of messages between callers and loggers, counted under
    // batchMutex, which a caller takes anyway to add its message: no counter
    // of its own moves between the callers' and the drain's processors. A
    // caller that finds none left waits on `permitWaiters` until the drain
    // hands it one of those it gets back.
    long availablePermits = Log::kMaximumQueuedMessages;  // guarded by batchMutex
    long waitingForPermits = 0;                           // guarded by batchMutex
    platform::DispatchSemaphore permitWaiters{0};
    const int machineProcessors = std::max(1, static_cast<int>(::sysconf(_SC_NPROCESSORS_CONF)));
    std::atomic<int> processorOverride{0};

    // Messages wait here for the logging queue and go to the loggers many at a
    // time. `open` is the batch whose drain block is queued or running: a
    // caller adds its message there without queueing anything or waking
    // anyone, and the drain keeps taking what arrives until the batch is
    // empty. A batch is closed (no longer open) when other work is queued on
    // the logging queue, so messages keep their order with that work: later
    // ones go to a new batch, drained by a block queued after the work.
    ShortMutex batchMutex;
    LogMessageBatch* open = nullptr;             // guarded by batchMutex
    std::vector<LogMessageBatch*> spareBatches;  // guarded by batchMutex

    std::mutex registryMutex;
    std::vector<LogClass> registry;  // guarded by registryMutex
};

// The queue-specific key that marks the logging queue and the loggers' queues.
const char kInsideLoggingKey = 0;

State& state() {
    static State* s = [] {
        auto* created = new State;
        Log::markLoggingQueue(created->queue);
        platform::NotificationCenter::defaultCenter().addObserver(
            platform::Target(), "UIApplicationWillTerminateNotification", {},
            [](const platform::Notification&) { Log::applicationWillTerminate(); });
        return created;
    }();
    return *s;
}

}  // namespace

std::shared_ptr<DispatchQueue> Log::loggingQueue() { return state().queue; }

void Log::applicationWillTerminate() { flushLog(); }

bool Log::isInsideLogging() { return DispatchQueue::getSpecific(&kInsideLoggingKey) != nullptr; }

void Log::markLoggingQueue(const std::shared_ptr<DispatchQueue>& queue) {
    static const auto marker = std::make_shared<int>(1);
    if (queue) queue->setSpecific(&kInsideLoggingKey, marker);
}

int Log::processorCount() {
    auto& s = state();
    int forced = s.processorOverride.load();
    return forced > 0 ? forced : s.machineProcessors;
}

void Log::setProcessorCountForTesting(int count) { state().processorOverride = count; }

void Log::enqueueOnLoggingQueue(platform::DispatchBlock work) {
    auto& s = state();
    // Queued under the batch lock and closing the open batch, so that no
    // message logged after this call joins a batch queued before it.
    std::lock_guard lock(s.batchMutex);
    s.open = nullptr;
    s.queue->async(std::move(work));
}

void Log::addLogger(std::shared_ptr<Logger> logger) {
    if (!logger) return;
    enqueueOnLoggingQueue([logger = std::move(logger)] { lt_addLogger(logger); });
}

void Log::removeLogger(std::shared_ptr<Logger> logger) {
    if (!logger) return;
    enqueueOnLoggingQueue([logger = std::move(logger)] { lt_removeLogger(logger); });
}

void Log::removeAllLoggers() {
    enqueueOnLoggingQueue([] { lt_removeAllLoggers(); });
}

void Log::queueLogMessageAsynchronously(std::shared_ptr<LogMessage> logMessage, bool asynchronously) {
    auto& s = state();
    // From inside the machinery neither the permit nor the hand-out may be
    // waited for: the logging queue may be waiting for this very thread.
    const bool inside = isInsideLogging();
    {
        std::unique_lock lock(s.batchMutex);
        bool permit = true;
        if (s.availablePermits > 0) {
            --s.availablePermits;
        } else if (!inside) {
            // The drain hands a returned permit straight to a waiting caller.
            ++s.waitingForPermits;
            lock.unlock();
            s.permitWaiters.wait();
            lock.lock();
        } else {
            permit = false;
        }
        if (!s.open) {
            LogMessageBatch* batch;
            if (s.spareBatches.empty()) {
                batch = new LogMessageBatch;
            } else {
                batch = s.spareBatches.back();
                s.spareBatches.pop_back();
            }
            s.open = batch;
            s.queue->async([batch] { drainBatch(*batch); });
        }
        s.open->messages.push_back(std::move(logMessage));
        if (permit) ++s.open->permits;
    }
    // The message's batch is queued before this empty block: when it has run,
    // the message has been handed to every logger.
    if (!asynchronously && !inside) s.queue->sync([] {});
}

void Log::logLevelFlagContextFileFunctionLineFormat(bool asynchronous, int level, int flag, int context,
                                                     const char* file, const char* function, int line,
                                                     const char* format, ...) {
    if (!format) return;
    va_list ap;
    va_start(ap, format);
    auto message = LogMessage::makeWithFormat(level, flag, context, file, function, line, format, ap);
    va_end(ap);
    queueLogMessageAsynchronously(std::move(message), asynchronous);
}

void Log::flushLog() {
    auto& s = state();
    if (isInsideLogging()) {
        enqueueOnLoggingQueue([] { lt_flush(); });
    } else {
        s.queue->sync([] { lt_flush(); });
    }
}

void Log::lt_addLogger(const std::shared_ptr<Logger>& logger) {
    auto& s = state();
    for (const auto& node : s.loggers)
        if (node.logger == logger) return;  // attached once: a second add would deliver everything twice
    auto queue = logger->loggerQueue();
    if (!queue) queue = DispatchQueue::create(logger->loggerName().value_or(std::string()));
    markLoggingQueue(queue);
    s.loggers.insert(s.loggers.begin(), LoggerNode{logger, queue});
    // Every call into a logger runs on its own queue.
    queue->sync([&] { logger->didAddLogger(); });
}

void Log::lt_removeLogger(const std::shared_ptr<Logger>& logger) {
    auto& s = state();
    auto it = std::find_if(s.loggers.begin(), s.loggers.end(), [&](const LoggerNode& n) { return n.logger == logger; });
    auto queue = it != s.loggers.end() ? it->queue : logger->loggerQueue();
    if (queue) {
        queue->sync([&] { logger->willRemoveLogger(); });
    } else {
        logger->willRemoveLogger();
    }
    if (it != s.loggers.end()) s.loggers.erase(it);
}

void Log::lt_removeAllLoggers() {
    auto& s = state();
    for (const auto& node : s.loggers) node.queue->sync([&] { node.logger->willRemoveLogger(); });
    s.loggers.clear();
}

void Log::drainBatch(LogMessageBatch& batch) {
    auto& s = state();
    long handedOut = 0;  // permits of the messages just handed to the loggers
    for (;;) {
        // Other work waiting behind this drain closes the batch: the messages
        // logged from then on follow that work.
        const bool othersWaiting = s.queue->pendingCount() > 0;
        long wake = 0;
        bool done = false;
        {
            std::lock_guard lock(s.batchMutex);
            wake = std::min(handedOut, s.waitingForPermits);
            s.waitingForPermits -= wake;
            s.availablePermits += handedOut - wake;
            if (othersWaiting && s.open == &batch) s.open = nullptr;
            if (batch.messages.empty()) {
                if (s.open == &batch) s.open = nullptr;
                batch.permits = 0;
                s.spareBatches.push_back(&batch);
                done = true;
            } else {
                batch.taken.swap(batch.messages);
                handedOut = std::exchange(batch.permits, 0);
            }
        }
        for (; wake > 0; --wake) s.permitWaiters.signal();
        if (done) return;
        lt_log(batch.taken);
        batch.taken.clear();
    }
}

void Log::lt_log(const std::vector<std::shared_ptr<const LogMessage>>& logMessages) {
    auto& s = state();
    if (s.loggers.empty() || logMessages.empty()) return;
    if (processorCount() < 2) {
        // One message at a time through every logger in turn.
        for (const auto& message : logMessages)
            for (const auto& node : s.loggers) node.queue->sync([&] { node.logger->logMessage(message); });
        return;
    }
    // The loggers work in parallel; the last one runs on this thread (a sync
    // onto its idle queue runs in place), which saves one thread hand-off per
    // batch, and the only one when a single logger is attached.
    for (std::size_t i = 0; i + 1 < s.loggers.size(); ++i) {
        const auto& node = s.loggers[i];
        s.group.async(node.queue, [logger = node.logger, &logMessages] { logger->logMessages(logMessages); });
    }
    const auto& last = s.loggers.back();
    last.queue->sync([&] { last.logger->logMessages(logMessages); });
    if (s.loggers.size() > 1) s.group.wait();
}

void Log::lt_flush() {
    auto& s = state();
    for (const auto& node : s.loggers) s.group.async(node.queue, [logger = node.logger] { logger->flush(); });
    s.group.wait();
}

void Log::registerClass(LogClass logClass) {
    auto& s = state();
    std::lock_guard lock(s.registryMutex);
    auto it = std::find_if(s.registry.begin(), s.registry.end(),
                           [&](const LogClass& c) { return c.name == logClass.name; });
    if (it != s.registry.end()) {
        *it = std::move(logClass);
    } else {
        s.registry.push_back(std::move(logClass));
    }
}

bool Log::isRegisteredClass(const LogClass& logClass) {
    return static_cast<bool>(logClass.fileLogLevel) && static_cast<bool>(logClass.setClassLogLevel);
}

std::vector<LogClass> Log::registeredClasses() {
    auto& s = state();
    std::lock_guard lock(s.registryMutex);
    std::vector<LogClass> out;
    for (const auto& c : s.registry)
        if (isRegisteredClass(c)) out.push_back(c);
    return out;
}

std::vector<std::string> Log::registeredClassNames() {
    std::vector<std::string> names;
    for (const auto& c : registeredClasses()) names.push_back(c.name);
    return names;
}

int Log::logLevelForClass(const LogClass& logClass) {
    return isRegisteredClass(logClass) ? logClass.fileLogLevel() : -1;
}

int Log::logLevelForClassWithName(const std::string& name) {
    for (const auto& c : registeredClasses())
        if (c.name == name) return logLevelForClass(c);
    return -1;
}

void Log::setLogLevelForClass(int level, const LogClass& logClass) {
    if (isRegisteredClass(logClass)) logClass.setClassLogLevel(level);
}

void Log::setLogLevelForClassWithName(int level, const std::string& name) {
    for (const auto& c : registeredClasses())
        if (c.name == name) setLogLevelForClass(level, c);
}

}  // namespace zr
