#include "logging/Log.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "logging/Console.h"
#include "logging/LogTime.h"
#include "platform/NotificationCenter.h"

namespace zr {

using platform::DispatchQueue;

/// The messages that one drain of the logging queue hands to the loggers, and
/// the permits they hold. Callers append their
/// messages to `entries`; the drain takes them in chunks, and makes records of
/// them on its own thread only for loggers that ask for records. Batches are
/// reused, with their buffers' storage.
///
/// A caller only writes its message's bytes at the end of one buffer, which
/// the drain then reads from start to end: between the caller's processor
/// and the drain's, a message costs the few cache lines of its own bytes. A
/// record made by the caller, read by the drain and given back to the caller
/// for reuse would cost several lines each way, and the callers' processors
/// would wait on every one of them while the drain works beside them.
struct LogMessageBatch {
    /// Each message: a LogEntryHeader, then its text (`textLength` bytes).
    std::string entries;  // guarded by State::batchMutex
    /// Messages queued as ready records, in the order of their entries.
    std::vector<std::shared_ptr<const LogMessage>> records;  // guarded by State::batchMutex
    long permits = 0;        // held by the messages in `entries`; guarded by State::batchMutex
    std::size_t queued = 0;  // messages in `entries`; guarded by State::batchMutex
    // The drain's own.
    std::string takenEntries;
    std::vector<std::shared_ptr<const LogMessage>> takenRecords;
    std::vector<LogMessageChunk::Line> lines;
    std::vector<std::shared_ptr<const LogMessage>> handOut;
};

/// A message as a caller records it in a batch, its text following it.
struct LogEntryHeader {
    /// `textLength` of a message queued as a record: the batch's next record
    /// stands in its place.
    static constexpr std::uint32_t kRecord = UINT32_MAX;

    platform::Date timestamp;
    const char* file;
    const char* function;
    int level, flag, context, line;
    std::uint32_t threadID;
    std::uint32_t textLength;
};

namespace {

/// A caller's formatting buffer longer than this is given back after its message.
constexpr std::size_t kKeptTextCapacity = 4096;
/// A batch's buffer longer than this is given back after its messages went out.
constexpr std::size_t kKeptBatchBytes = 1 << 20;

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
    LogMessageBatch* open = nullptr;  // guarded by batchMutex
    // A drain that took few messages sleeps on `gatherWake` for more (see
    // drainBatch) with `drainGathering` set; callers wake it when the batch
    // holds a chunk's worth, and whoever waits for the logging queue wakes
    // it at once. While `urgent` callers wait for the queue to pass their
    // messages or flush, no drain gathers.
    bool drainGathering = false;  // guarded by batchMutex
    long urgent = 0;              // guarded by batchMutex
    std::condition_variable_any gatherWake;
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

// A drain that took only a few messages waits a little for more before it
// takes again: taking a message or two at a time, the drain and the callers
// would pass the batch lock and the batch's buffer between their processors
// for every message, which costs the callers more than their formatting. It
// sleeps rather than spins: beside a caller that logs without pause, a
// spinning drain takes the processor time that the caller (or, on a shared
// core, its sibling) would use. It takes as many as the permits allow: each
// take costs the loggers a write and the callers a pass of the lock, and a
// drain woken at a fraction of the permits, taking smaller chunks while the
// caller went on, wrote fewer lines a second than one that takes them all
// while the caller waits. 100 us is the longest a lone message waits.
constexpr std::size_t kGatherMessages = Log::kMaximumQueuedMessages;
constexpr auto kGatherTime = std::chrono::microseconds(100);

/// Wakes a drain that gathers (batchMutex held).
void wakeGatheringDrainLocked(State& s) {
    if (!s.drainGathering) return;
    s.drainGathering = false;
    s.gatherWake.notify_one();
}

/// The caller is about to wait for the logging queue (batchMutex held): no
/// drain makes it wait for more messages meanwhile.
void beginUrgentLocked(State& s) {
    ++s.urgent;
    wakeGatheringDrainLocked(s);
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
    wakeGatheringDrainLocked(s);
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
    if (!logMessage) return;
    LogEntryHeader header{};
    header.textLength = LogEntryHeader::kRecord;
    queueEntry(header, {}, std::move(logMessage), asynchronously);
}

void Log::queueEntry(const LogEntryHeader& header, std::string_view text, std::shared_ptr<LogMessage> record,
                     bool asynchronously) {
    auto& s = state();
    // From inside the machinery neither the permit nor the hand-out may be
    // waited for: the logging queue may be waiting for this very thread.
    const bool inside = isInsideLogging();
    bool wakeDrain = false;
    {
        std::unique_lock lock(s.batchMutex);
        bool permit = true;
        if (s.availablePermits > 0) {
            --s.availablePermits;
        } else if (!inside) {
            // The permits are held by queued messages: a drain that gathers
            // takes them now. It hands a returned permit straight to a
            // waiting caller.
            wakeGatheringDrainLocked(s);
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
        LogMessageBatch& batch = *s.open;
        batch.entries.append(reinterpret_cast<const char*>(&header), sizeof header).append(text);
        if (record) batch.records.push_back(std::move(record));
        ++batch.queued;
        if (permit) ++batch.permits;
        // The caller that takes the last permit wakes a drain that gathers,
        // before anyone has to wait for one. Only a sleeping drain is woken,
        // and after the lock is let go, so that it does not wake into a lock
        // still held.
        if (s.drainGathering && (s.availablePermits == 0 || batch.queued >= kGatherMessages)) {
            s.drainGathering = false;
            wakeDrain = true;
        }
        if (!asynchronously && !inside) beginUrgentLocked(s);
    }
    if (wakeDrain) s.gatherWake.notify_one();
    if (!asynchronously && !inside) {
        // The message's batch is queued before this empty block: when it has
        // run, the message has been handed to every logger.
        s.queue->sync([] {});
        std::lock_guard lock(s.batchMutex);
        --s.urgent;
    }
}

void Log::logLevelFlagContextFileFunctionLineFormat(bool asynchronous, int level, int flag, int context,
                                                    const char* file, const char* function, int line,
                                                    const char* format, ...) {
    if (!format) return;
    // The text is formatted into the thread's own buffer and copied into the
    // batch under the lock: formatting there would hold up the other callers.
    thread_local std::string text;
    va_list ap;
    va_start(ap, format);
    logging::assignFormatArguments(text, format, ap);
    va_end(ap);
    LogEntryHeader header{logging::currentDate(),        file, function, level, flag, context, line,
                          LogMessage::currentThreadID(), 0};
    // A text of 4 GiB or more is cut to the longest length an entry holds.
    const std::size_t length = std::min<std::size_t>(text.size(), LogEntryHeader::kRecord - 1);
    header.textLength = static_cast<std::uint32_t>(length);
    queueEntry(header, std::string_view(text.data(), length), nullptr, asynchronous);
    if (text.capacity() > kKeptTextCapacity) std::string().swap(text);
}

void Log::flushLog() {
    auto& s = state();
    if (isInsideLogging()) {
        enqueueOnLoggingQueue([] { lt_flush(); });
    } else {
        {
            std::lock_guard lock(s.batchMutex);
            beginUrgentLocked(s);
        }
        s.queue->sync([] { lt_flush(); });
        std::lock_guard lock(s.batchMutex);
        --s.urgent;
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

namespace {

/// Calls `onText(header, text)` or `onRecord(record)` for each message of
/// the chunk a drain took, in order.
template <class OnText, class OnRecord>
void forEachTakenMessage(const LogMessageBatch& batch, OnText onText, OnRecord onRecord) {
    const char* p = batch.takenEntries.data();
    const char* const end = p + batch.takenEntries.size();
    auto record = batch.takenRecords.begin();
    while (p < end) {
        LogEntryHeader header;
        std::memcpy(&header, p, sizeof header);
        p += sizeof header;
        if (header.textLength == LogEntryHeader::kRecord) {
            onRecord(*record++);
        } else {
            onText(header, std::string_view(p, header.textLength));
            p += header.textLength;
        }
    }
}

/// The chunk a drain took, as the loggers see it. The records are made on
/// the thread that first asks, from that thread's store; they stay in its
/// processor's cache until the loggers are done with them.
class BatchChunk final : public LogMessageChunk {
public:
    explicit BatchChunk(LogMessageBatch& batch) : batch_(batch) {
        forEachTakenMessage(
            batch,
            [&](const LogEntryHeader& h, std::string_view text) {
                batch.lines.push_back({h.timestamp, text});
            },
            [&](const std::shared_ptr<const LogMessage>& r) {
                batch.lines.push_back({r->timestamp, r->logMsg});
            });
    }
    const std::vector<Line>& lines() const override { return batch_.lines; }
    const std::vector<std::shared_ptr<const LogMessage>>& records() const override {
        std::call_once(made_, [this] {
            auto& out = batch_.handOut;
            out.reserve(batch_.lines.size());
            forEachTakenMessage(
                batch_,
                [&](const LogEntryHeader& h, std::string_view text) {
                    out.push_back(LogMessage::makeRecorded(h.level, h.flag, h.context, h.file, h.function, h.line, text,
                                                           h.timestamp, h.threadID));
                },
                [&](const std::shared_ptr<const LogMessage>& r) { out.push_back(r); });
        });
        return batch_.handOut;
    }

private:
    LogMessageBatch& batch_;
    mutable std::once_flag made_;
};

}  // namespace

void Log::drainBatch(LogMessageBatch& batch) {
    auto& s = state();
    long handedOut = 0;                       // permits of the messages just handed to the loggers
    std::size_t lastChunk = kGatherMessages;  // the first take does not wait
    bool lingered = false;                    // the batch was found empty and waited for once
    for (;;) {
        if (handedOut > 0) {
            long wake = 0;
            {
                std::lock_guard lock(s.batchMutex);
                wake = std::min(handedOut, s.waitingForPermits);
                s.waitingForPermits -= wake;
                s.availablePermits += handedOut - wake;
            }
            handedOut = 0;
            for (; wake > 0; --wake) s.permitWaiters.signal();
        }
        // Other work waiting behind this drain closes the batch: the messages
        // logged from then on follow that work.
        bool othersWaiting = s.queue->pendingCount() > 0;
        bool done = false;
        {
            std::unique_lock lock(s.batchMutex);
            if (lastChunk < kGatherMessages && batch.queued < kGatherMessages && !othersWaiting && s.urgent == 0 &&
                s.waitingForPermits == 0 && s.open == &batch) {
                s.drainGathering = true;
                s.gatherWake.wait_until(lock, std::chrono::steady_clock::now() + kGatherTime,
                                        [&] { return !s.drainGathering; });
                s.drainGathering = false;
            }
            if (othersWaiting && s.open == &batch) s.open = nullptr;
            lastChunk = batch.queued;
            if (lastChunk == 0 && !lingered && !othersWaiting && s.urgent == 0 && s.open == &batch) {
                // Callers that log steadily are about to add more: a new
                // drain would cost them a wake-up of the logging queue.
                lingered = true;
            } else if (lastChunk == 0) {
                if (s.open == &batch) s.open = nullptr;
                batch.permits = 0;
                s.spareBatches.push_back(&batch);
                done = true;
            } else {
                lingered = false;
                batch.takenEntries.swap(batch.entries);
                batch.takenRecords.swap(batch.records);
                batch.queued = 0;
                handedOut = std::exchange(batch.permits, 0);
            }
        }
        if (done) return;
        if (lastChunk == 0) continue;
        if (!s.loggers.empty()) {
            BatchChunk chunk(batch);
            lt_log(chunk);
            batch.lines.clear();
            batch.handOut.clear();
        }
        batch.takenRecords.clear();
        batch.takenEntries.clear();
        // A burst of long messages does not keep its memory for good.
        if (batch.takenEntries.capacity() > kKeptBatchBytes) std::string().swap(batch.takenEntries);
    }
}

void Log::lt_log(const LogMessageChunk& chunk) {
    auto& s = state();
    if (s.loggers.empty() || chunk.lines().empty()) return;
    if (processorCount() < 2) {
        // One message at a time through every logger in turn.
        for (const auto& message : chunk.records())
            for (const auto& node : s.loggers) node.queue->sync([&] { node.logger->logMessage(message); });
        return;
    }
    // The loggers work in parallel; the last one runs on this thread (a sync
    // onto its idle queue runs in place), which saves one thread hand-off per
    // batch, and the only one when a single logger is attached.
    for (std::size_t i = 0; i + 1 < s.loggers.size(); ++i) {
        const auto& node = s.loggers[i];
        s.group.async(node.queue, [logger = node.logger, &chunk] { logger->logMessageChunk(chunk); });
    }
    const auto& last = s.loggers.back();
    last.queue->sync([&] { last.logger->logMessageChunk(chunk); });
    if (s.loggers.size() > 1) s.group.wait();
}

void Log::lt_flush() {
    auto& s = state();
    if (s.loggers.empty()) return;
    // As in lt_log: the last logger flushes on this thread.
    for (std::size_t i = 0; i + 1 < s.loggers.size(); ++i) {
        const auto& node = s.loggers[i];
        s.group.async(node.queue, [logger = node.logger] { logger->flush(); });
    }
    const auto& last = s.loggers.back();
    last.queue->sync([&] { last.logger->flush(); });
    if (s.loggers.size() > 1) s.group.wait();
}

void Log::registerClass(LogClass logClass) {
    auto& s = state();
    std::lock_guard lock(s.registryMutex);
    auto it =
        std::find_if(s.registry.begin(), s.registry.end(), [&](const LogClass& c) { return c.name == logClass.name; });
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
