#include "logging/LogMessage.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "logging/Console.h"
#include "logging/LogTime.h"

namespace zr {

std::uint32_t LogMessage::currentThreadID() {
    // A thread's id never changes: ask the kernel once per thread.
    thread_local const auto id = static_cast<std::uint32_t>(::gettid());
    return id;
}

std::optional<SourceUnit> SourceUnitName(const char* path, bool copy) {
    if (!path) return std::nullopt;
    const char* start = std::strrchr(path, '/');
    start = start ? start + 1 : path;
    const char* dot = std::strrchr(start, '.');
    std::size_t len = dot ? static_cast<std::size_t>(dot - start) : std::strlen(start);
    SourceUnit unit;
    if (copy) {
        unit.owned_ = std::string(start, len);
    } else {
        unit.view_ = std::string_view(start, len);
    }
    return unit;
}

LogMessage::LogMessage(std::string msg, int level, int flag, int context, const char* file_, const char* function_,
                       int line)
    : logLevel(level),
      logFlag(flag),
      logContext(context),
      logMsg(std::move(msg)),
      timestamp(logging::currentDate()),
      file(file_),
      function(function_),
      lineNumber(line),
      machThreadID(currentThreadID()) {}

// ---------------------------------------------------------------------------
// The store of used records.
//
// A record lives in a slot together with room for its shared_ptr's reference
// counts, so that a message costs no allocation once slots circulate. The
// thread that logs takes slots from a list of its own; whatever thread drops
// the last reference puts the slot on one shared list (a lock-free push), and
// a thread whose own list is empty takes the whole shared list at once. Taking
// only ever the whole list makes the push safe against a slot being taken and
// returned between another thread's read and its exchange.
struct LogMessageStore {
    // Room for the reference counts with our deleter and allocator (libstdc++
    // needs 32 bytes; checked where they are placed).
    static constexpr std::size_t kCountsSize = 64;

    struct Slot {
        LogMessage message;
        alignas(std::max_align_t) unsigned char counts[kCountsSize];
        Slot* next = nullptr;
    };

    /// Places the shared_ptr's reference counts in the slot; giving them back
    /// gives the slot back (that is the last thing a shared_ptr does).
    template <class T>
    struct CountsAllocator {
        using value_type = T;
        Slot* slot;
        explicit CountsAllocator(Slot* s) : slot(s) {}
        template <class U>
        CountsAllocator(const CountsAllocator<U>& other) : slot(other.slot) {}
        T* allocate(std::size_t n) {
            static_assert(sizeof(T) <= kCountsSize && alignof(T) <= alignof(std::max_align_t),
                          "reference counts do not fit their room in the slot");
            (void)n;  // always 1
            return reinterpret_cast<T*>(slot->counts);
        }
        void deallocate(T*, std::size_t) { release(slot); }
        template <class U>
        bool operator==(const CountsAllocator<U>& other) const {
            return slot == other.slot;
        }
    };

    /// The last reference is gone: a long text gives its storage back rather
    /// than keeping it for the next message.
    struct Recycle {
        void operator()(LogMessage* message) const {
            if (message->logMsg.capacity() > kKeptTextCapacity) std::string().swap(message->logMsg);
            if (message->methodName_ && message->methodName_->capacity() > kKeptTextCapacity)
                message->methodName_.reset();
        }
    };

    static constexpr std::size_t kKeptTextCapacity = 1024;
    // Free slots kept in all (a few times the messages in flight while busy
    // threads log); a slot given back beyond that is freed. The count is kept
    // loosely: a thread settles the slots it took every kSettleEvery.
    static constexpr long kMaximumFree = 2048;
    static constexpr long kSettleEvery = 64;

    struct ThreadList {
        Slot* head = nullptr;
        long taken = 0;  // slots taken into use, not yet settled with freeCount
        // A thread that ends leaves its free slots to the threads that go on logging.
        ~ThreadList() {
            freeCount().fetch_sub(taken, std::memory_order_relaxed);
            if (!head) return;
            Slot* tail = head;
            while (tail->next) tail = tail->next;
            releaseChain(head, tail);
        }
    };

    // Both trivially destroyed: usable until the process has ended.
    static std::atomic<Slot*>& returned() {
        static std::atomic<Slot*> list{nullptr};
        return list;
    }
    static std::atomic<long>& freeCount() {
        static std::atomic<long> count{0};
        return count;
    }

    /// Puts the slots from `head` to `tail` (linked through `next`) on the shared list.
    static void releaseChain(Slot* head, Slot* tail) {
        auto& list = returned();
        tail->next = list.load(std::memory_order_relaxed);
        while (!list.compare_exchange_weak(tail->next, head, std::memory_order_release, std::memory_order_relaxed)) {}
    }

    static void release(Slot* slot) {
        if (freeCount().fetch_add(1, std::memory_order_relaxed) >= kMaximumFree) {
            freeCount().fetch_sub(1, std::memory_order_relaxed);
            delete slot;
            return;
        }
        releaseChain(slot, slot);
    }

    static Slot* acquire() {
        thread_local ThreadList own;
        if (!own.head) own.head = returned().exchange(nullptr, std::memory_order_acquire);
        if (!own.head) return new Slot;
        if (++own.taken == kSettleEvery) {
            freeCount().fetch_sub(kSettleEvery, std::memory_order_relaxed);
            own.taken = 0;
        }
        return std::exchange(own.head, own.head->next);
    }

    /// A record from the store with every field but the text set.
    static std::shared_ptr<LogMessage> make(LogMessage*& out, int level, int flag, int context, const char* file,
                                            const char* function, int line, platform::Date timestamp,
                                            std::uint32_t threadID) {
        Slot* slot = acquire();
        LogMessage& m = slot->message;
        m.logLevel = level;
        m.logFlag = flag;
        m.logContext = context;
        m.timestamp = timestamp;
        m.file = file;
        m.function = function;
        m.lineNumber = line;
        m.machThreadID = threadID;
        m.filled_.store(0, std::memory_order_relaxed);
        out = &m;
        return std::shared_ptr<LogMessage>(&m, Recycle{}, CountsAllocator<LogMessage>(slot));
    }
};

std::shared_ptr<LogMessage> LogMessage::makeWithFormat(int level, int flag, int context, const char* file,
                                                       const char* function, int line, const char* format,
                                                       va_list args) {
    LogMessage* m = nullptr;
    auto record =
        LogMessageStore::make(m, level, flag, context, file, function, line, logging::currentDate(), currentThreadID());
    logging::assignFormatArguments(m->logMsg, format, args);
    return record;
}

std::shared_ptr<LogMessage> LogMessage::makeRecorded(int level, int flag, int context, const char* file,
                                                     const char* function, int line, std::string_view text,
                                                     platform::Date timestamp, std::uint32_t threadID) {
    LogMessage* m = nullptr;
    auto record = LogMessageStore::make(m, level, flag, context, file, function, line, timestamp, threadID);
    m->logMsg.assign(text.data(), text.size());
    return record;
}

template <class F>
void LogMessage::fillOnce(unsigned bit, F compute) const {
    if (filled_.load(std::memory_order_acquire) & bit) return;
    // Loggers rarely race to fill a field: one lock for all records will do.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (filled_.load(std::memory_order_relaxed) & bit) return;
    compute();
    filled_.fetch_or(bit, std::memory_order_release);
}

const std::string& LogMessage::threadID() const {
    fillOnce(kThreadIDFilled, [this] {
        char buf[9];
        std::snprintf(buf, sizeof buf, "%x", machThreadID);
        threadID_ = buf;
    });
    return threadID_;
}

std::string_view LogMessage::fileName() const {
    fillOnce(kFileNameFilled, [this] {
        auto unit = SourceUnitName(file, false);
        fileName_ = unit ? unit->view() : std::string_view();
    });
    return fileName_;
}

const std::optional<std::string>& LogMessage::methodName() const {
    fillOnce(kMethodNameFilled, [this] {
        if (function) {
            methodName_ = function;
        } else {
            methodName_.reset();
        }
    });
    return methodName_;
}

}  // namespace zr
