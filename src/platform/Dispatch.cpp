#include "platform/Dispatch.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Reactor.h"
#include "platform/Thread.h"
#include "platform/TimeInternal.h"

namespace zr::platform {

// ---------------------------------------------------------------------------------------------
// Time

DispatchTime DispatchTime::now() { return DispatchTime{Clock::current().now()}; }

DispatchTime DispatchTime::afterNanos(MonoNanos nanos) {
    const MonoNanos cur = Clock::current().now();
    if (nanos <= 0) return DispatchTime{cur};
    if (nanos >= kForever - cur) return forever();
    return DispatchTime{cur + nanos};
}

DispatchTime DispatchTime::afterSeconds(TimeInterval seconds) { return afterNanos(nanosFromSeconds(seconds)); }

namespace {

// ---------------------------------------------------------------------------------------------
// The calling thread's stack of queues whose blocks it runs.

thread_local std::vector<DispatchQueue*> tQueueStack;

struct StackPush {
    explicit StackPush(DispatchQueue* q) { tQueueStack.push_back(q); }
    ~StackPush() { tQueueStack.pop_back(); }
    StackPush(const StackPush&) = delete;
    StackPush& operator=(const StackPush&) = delete;
};

// ---------------------------------------------------------------------------------------------
// The worker pool. A job goes to an idle thread; with none idle, a new thread starts at once
// while there are fewer threads than processors, and otherwise when the job has waited
// kGrowAfterNanos of real time (a few threads per check), so that jobs that block (name
// lookup, blocking connect) can never starve the pool, while a burst of short jobs does not
// start a thread each. A thread idle for kIdleSeconds (real time) ends.
//
// "Run next": a job that a worker's own job submits with submitNext (a serial queue's drain,
// started by an async onto an idle queue) waits in that worker's one slot and runs on it right
// after the current job, instead of waking or handing it to another thread (a wake-up costs
// more than most such jobs: a socket's event, then its delegate's call, then the next
// request). The slot holds one job; while it is taken, further jobs go to the shared list.
// The slot is only a preference: a spinning worker takes a job that has waited there
// kStealAfterNanos, the growth check moves any that waited kGrowAfterNanos to the shared list,
// and a worker gives its slot up before it blocks in a platform wait (sync, semaphore, group,
// sleep) and before a serial queue's drain goes on to its next block, so a job never waits
// for a long or blocked job of another queue.

class Pool {
public:
    static Pool& instance() {
        static Pool* p = new Pool;  // leaked: detached workers may outlive static destruction
        return *p;
    }

    void submit(std::function<void()> job) {
        std::unique_lock lk(m_);
        pushLocked(lk, std::move(job));
    }

    // From inside a pool job: `job` runs on this thread after the current job when the slot
    // is free (true); false, with `job` untouched, when not on a worker or the slot is taken.
    bool submitNext(std::function<void()>& job) {
        Worker* w = tWorker;
        if (!w || !w->inJob) return false;
        std::unique_lock lk(m_);
        if (w->next) return false;
        w->next = std::move(job);
        w->slotSince = detail::realMonotonicNanos();
        slotted_.push_back(w);
        slottedCount_.store(slotted_.size(), std::memory_order_release);
        if (!checkScheduled_) {
            checkScheduled_ = true;
            lk.unlock();
            scheduleCheck();
        }
        return true;
    }

    // Before the calling thread blocks: its slot's job goes to the shared list.
    void releaseSlot() {
        Worker* w = tWorker;
        if (!w || !w->inJob) return;
        std::unique_lock lk(m_);
        if (!w->next) return;
        pushLocked(lk, takeSlotLocked(*w));
    }

    std::size_t threadCount() {
        std::lock_guard g(m_);
        return threads_;
    }

private:
    static constexpr double kIdleSeconds = 10.0;
    static constexpr MonoNanos kGrowAfterNanos = 1'000'000;
    static constexpr MonoNanos kStealAfterNanos = 20'000;
    static constexpr std::size_t kGrowPerCheck = 4;
    static constexpr long kSpinMicros = 100;
    static constexpr std::size_t kMaxSpinners = 2;

    struct Worker {
        bool inJob = false;               // only touched by its own thread
        std::function<void()> next;       // guarded by m_
        MonoNanos slotSince = 0;          // guarded by m_
    };
    static thread_local Worker* tWorker;

    Pool() : minThreads_(std::max(2u, std::thread::hardware_concurrency())) {}

    // Adds `job` to the shared list and finds it a thread. Unlocks `lk` when it returns.
    void pushLocked(std::unique_lock<std::mutex>& lk, std::function<void()> job) {
        jobs_.push_back(std::move(job));
        jobCount_.store(jobs_.size(), std::memory_order_release);
        // A spinning worker takes it without a wake-up (it rechecks under the lock before parking).
        if (jobs_.size() <= spinning_) return;
        if (jobs_.size() <= idle_ + spinning_) {
            lk.unlock();
            cv_.notify_one();  // outside the lock: the woken thread need not wait for it
            return;
        }
        if (threads_ < minThreads_) {
            spawnLocked(1);
            return;
        }
        if (!checkScheduled_) {
            checkScheduled_ = true;
            lk.unlock();
            scheduleCheck();
        }
    }

    std::function<void()> takeSlotLocked(Worker& w) {
        std::function<void()> job = std::move(w.next);
        w.next = nullptr;
        slotted_.erase(std::find(slotted_.begin(), slotted_.end(), &w));
        slottedCount_.store(slotted_.size(), std::memory_order_release);
        return job;
    }

    // The oldest slot's job when it has waited `ageNanos` (null otherwise).
    std::function<void()> stealLocked(MonoNanos ageNanos) {
        if (slotted_.empty()) return nullptr;
        Worker* oldest = *std::min_element(slotted_.begin(), slotted_.end(),
                                           [](Worker* a, Worker* b) { return a->slotSince < b->slotSince; });
        if (detail::realMonotonicNanos() - oldest->slotSince < ageNanos) return nullptr;
        return takeSlotLocked(*oldest);
    }

    void scheduleCheck() {
        detail::reactorSchedule(detail::realMonotonicNanos() + kGrowAfterNanos, [this] { check(); });
    }

    // On the reactor thread: slot jobs that waited too long join the shared list, and jobs
    // still waiting get threads.
    void check() {
        std::unique_lock lk(m_);
        checkScheduled_ = false;
        while (auto job = stealLocked(kGrowAfterNanos)) {
            jobs_.push_back(std::move(job));
            cv_.notify_one();
        }
        jobCount_.store(jobs_.size(), std::memory_order_release);
        const std::size_t covered = idle_ + spinning_;
        const std::size_t waiting = jobs_.size() > covered ? jobs_.size() - covered : 0;
        if (waiting > 0) spawnLocked(std::min(waiting, kGrowPerCheck));
        if (waiting > kGrowPerCheck || !slotted_.empty()) {
            checkScheduled_ = true;
            lk.unlock();
            scheduleCheck();
        }
    }

    void spawnLocked(std::size_t n) {
        threads_ += n;
        for (std::size_t i = 0; i < n; ++i) std::thread([this] { work(); }).detach();
    }

    // Spins briefly for a job before parking, polling the reactor's descriptors meanwhile: a
    // serial queue's next block usually arrives within microseconds (a socket's event, then
    // its delegate's call), and waking a parked thread costs far more than that. At most
    // kMaxSpinners spin at once (they catch the next jobs; more would only take processors
    // from other work). A spinner yields between short bursts of checks, so that on a busy
    // machine it gives way to the threads that do the work (a pause-based spin can also make
    // a virtual processor look idle to its host). It also ends when another worker's slot
    // job has waited long enough to be taken. Returns with the lock held.
    void spinForJob(std::unique_lock<std::mutex>& lk) {
        if (spinning_ >= kMaxSpinners) return;
        ++spinning_;
        lk.unlock();
        auto* reactor = detail::Reactor::ifStarted();
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicros);
        MonoNanos stealFrom = 0;  // when a slot was first seen taken
        for (unsigned i = 0;; ++i) {
            if (jobCount_.load(std::memory_order_acquire) > 0) break;
            if ((i & 63) == 63) {
                // A descriptor event found here is delivered through submit(), and this thread
                // takes the job next: no wake-up of the reactor and no hand-off from it.
                if (reactor && reactor->pollDescriptors()) continue;
                if (slottedCount_.load(std::memory_order_acquire) > 0) {
                    const MonoNanos now = detail::realMonotonicNanos();
                    if (stealFrom == 0) stealFrom = now;
                    if (now - stealFrom >= kStealAfterNanos) break;
                } else {
                    stealFrom = 0;
                }
                if (std::chrono::steady_clock::now() >= until) break;
                std::this_thread::yield();
            }
        }
        lk.lock();
        --spinning_;
    }

    // The next job for an idle worker: shared list, then a slot that waited long enough,
    // spinning first and then parking. Null when the thread should end.
    std::function<void()> nextJobLocked(std::unique_lock<std::mutex>& lk) {
        if (jobs_.empty()) {
            if (auto job = stealLocked(kStealAfterNanos)) return job;
            spinForJob(lk);
            if (jobs_.empty()) {
                if (auto job = stealLocked(kStealAfterNanos)) return job;
            }
        }
        while (jobs_.empty()) {
            ++idle_;
            const bool notified = detail::parkedWaitFor(lk, cv_, kIdleSeconds);
            --idle_;
            if (!notified && jobs_.empty()) return nullptr;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        jobCount_.store(jobs_.size(), std::memory_order_release);
        return job;
    }

    void work() {
        Thread::setCurrentName("zr.pool");
        Worker self;
        tWorker = &self;
        std::unique_lock lk(m_);
        for (;;) {
            std::function<void()> job = self.next ? takeSlotLocked(self) : nextJobLocked(lk);
            if (!job) {
                --threads_;
                tWorker = nullptr;
                return;
            }
            lk.unlock();
            self.inJob = true;
            job();
            job = nullptr;
            self.inJob = false;
            lk.lock();
        }
    }

    const std::size_t minThreads_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;  // guarded by m_
    std::vector<Worker*> slotted_;             // guarded by m_: workers whose slot holds a job
    std::size_t idle_ = 0;                     // guarded by m_: parked on cv_
    std::size_t spinning_ = 0;                 // guarded by m_: in spinForJob
    std::atomic<std::size_t> jobCount_{0};     // jobs_.size(), for spinners
    std::atomic<std::size_t> slottedCount_{0}; // slotted_.size(), for spinners
    std::size_t threads_ = 0;                  // guarded by m_
    bool checkScheduled_ = false;              // guarded by m_
};

thread_local Pool::Worker* Pool::tWorker = nullptr;

struct SyncWaiter {
    std::mutex m;
    std::condition_variable cv;
    bool granted = false;  // guarded by m
    bool done = false;     // guarded by m
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Queues

struct DispatchQueue::Impl {
    enum class Kind { Serial, Main, Global };
    struct Item {
        DispatchBlock block;
        std::shared_ptr<SyncWaiter> sync;  // a serial-queue sync waiting for its turn
    };

    Impl(Kind k, std::string l) : kind(k), label(std::move(l)) {}

    const Kind kind;
    const std::string label;
    mutable std::mutex m;
    std::deque<Item> items;  // guarded by m
    bool running = false;    // guarded by m: a drainer or a sync caller owns the queue
    int suspendCount = 0;    // guarded by m
    std::atomic<bool> suspended{false};  // suspendCount > 0, for settle predicates
    std::unordered_map<const void*, std::shared_ptr<void>> specifics;  // guarded by m
};

DispatchQueue::DispatchQueue(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label) {
    return std::shared_ptr<DispatchQueue>(
        new DispatchQueue(std::make_unique<Impl>(Impl::Kind::Serial, std::move(label))));
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static auto* q = new std::shared_ptr<DispatchQueue>(
        new DispatchQueue(std::make_unique<Impl>(Impl::Kind::Main, "main")));
    return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority) {
    static auto* qs = [] {
        auto* v = new std::vector<std::shared_ptr<DispatchQueue>>;
        for (const char* l : {"global.high", "global.default", "global.low", "global.background"}) {
            v->push_back(std::shared_ptr<DispatchQueue>(new DispatchQueue(std::make_unique<Impl>(Impl::Kind::Global, l))));
        }
        return v;
    }();
    return (*qs)[static_cast<std::size_t>(priority)];
}

const std::string& DispatchQueue::label() const { return impl_->label; }
bool DispatchQueue::isMain() const { return impl_->kind == Impl::Kind::Main; }
bool DispatchQueue::isConcurrent() const { return impl_->kind == Impl::Kind::Global; }

namespace {

void startDrain(const std::shared_ptr<DispatchQueue>& q);

void drain(const std::shared_ptr<DispatchQueue>& q) {
    auto& impl = q->impl();
    for (bool first = true;; first = false) {
        std::unique_lock lk(impl.m);
        if (impl.suspendCount > 0 || impl.items.empty()) {
            impl.running = false;
            return;
        }
        auto item = std::move(impl.items.front());
        impl.items.pop_front();
        lk.unlock();
        if (item.sync) {
            // Hand the queue to the waiting sync caller; it restarts draining when done.
            std::lock_guard g(item.sync->m);
            item.sync->granted = true;
            item.sync->cv.notify_all();
            return;
        }
        // A job kept to run after this one would wait for every further block: it goes to
        // another thread instead.
        if (!first) Pool::instance().releaseSlot();
        {
            // The block's captures are released while the queue is still the current one:
            // a destructor they run (an owner closing its socket on this queue) may then
            // work inline instead of waiting for the queue this thread itself holds.
            StackPush p(q.get());
            item.block();
            item.block = nullptr;
        }
    }
}

void startDrain(const std::shared_ptr<DispatchQueue>& q) {
    Pool::instance().submit([q] { drain(q); });
}

// An async onto an idle serial queue from a pool job: the drain runs next on this worker.
void startDrainNext(const std::shared_ptr<DispatchQueue>& q) {
    std::function<void()> job = [q] { drain(q); };
    if (!Pool::instance().submitNext(job)) Pool::instance().submit(std::move(job));
}

// After a sync caller owned a serial queue: release it or pass it on to a drainer.
void finishOwnership(DispatchQueue& q) {
    auto& impl = q.impl();
    std::unique_lock lk(impl.m);
    if (impl.suspendCount == 0 && !impl.items.empty()) {
        lk.unlock();
        startDrain(q.shared_from_this());
    } else {
        impl.running = false;
    }
}

}  // namespace

void DispatchQueue::async(DispatchBlock block) {
    if (!block) return;
    switch (impl_->kind) {
        case Impl::Kind::Global: {
            auto self = shared_from_this();
            Pool::instance().submit([self, b = std::move(block)] {
                StackPush p(self.get());
                b();
            });
            return;
        }
        case Impl::Kind::Main: {
            {
                std::lock_guard g(impl_->m);
                impl_->items.push_back({std::move(block), nullptr});
            }
            detail::wakeMainRunLoop();
            detail::pokeSettle();
            return;
        }
        case Impl::Kind::Serial: {
            std::unique_lock lk(impl_->m);
            impl_->items.push_back({std::move(block), nullptr});
            if (impl_->running || impl_->suspendCount > 0) return;
            impl_->running = true;
            lk.unlock();
            startDrainNext(shared_from_this());
            return;
        }
    }
}

void DispatchQueue::sync(const DispatchBlock& block) {
    if (!block) return;
    if (impl_->kind == Impl::Kind::Global || isCurrent()) {
        StackPush p(this);
        block();
        return;
    }
    if (impl_->kind == Impl::Kind::Main) {
        // Main-queue blocks run on the main thread: queue it and wait until the main loop ran it.
        auto w = std::make_shared<SyncWaiter>();
        async([w, &block] {
            block();
            std::lock_guard g(w->m);
            w->done = true;
            w->cv.notify_all();
        });
        std::unique_lock wl(w->m);
        while (!w->done) Clock::current().waitUntil(wl, w->cv, kForever);
        return;
    }
    std::shared_ptr<SyncWaiter> w;
    {
        std::unique_lock lk(impl_->m);
        if (!impl_->running && impl_->suspendCount == 0 && impl_->items.empty()) {
            impl_->running = true;
        } else {
            w = std::make_shared<SyncWaiter>();
            impl_->items.push_back({nullptr, w});
            if (!impl_->running && impl_->suspendCount == 0) {
                impl_->running = true;
                lk.unlock();
                startDrain(shared_from_this());
            }
        }
    }
    if (w) {
        std::unique_lock wl(w->m);
        while (!w->granted) Clock::current().waitUntil(wl, w->cv, kForever);
    }
    {
        StackPush p(this);
        block();
    }
    finishOwnership(*this);
}

bool DispatchQueue::tryRunInline(const DispatchBlock& block) {
    if (impl_->kind != Impl::Kind::Serial || !block) return false;
    {
        std::lock_guard g(impl_->m);
        if (impl_->running || impl_->suspendCount > 0 || !impl_->items.empty()) return false;
        impl_->running = true;
    }
    {
        StackPush p(this);
        block();
    }
    finishOwnership(*this);
    return true;
}

void DispatchQueue::after(TimeInterval seconds, DispatchBlock block) {
    const MonoNanos n = nanosFromSeconds(seconds);
    if (n <= 0) {
        async(std::move(block));
        return;
    }
    afterTime(DispatchTime::afterNanos(n), std::move(block));
}

void DispatchQueue::afterTime(DispatchTime when, DispatchBlock block) {
    if (!block || when.isForever()) return;
    Clock& clock = Clock::current();
    if (when.nanos <= clock.now()) {
        async(std::move(block));
        return;
    }
    auto self = shared_from_this();
    detail::scheduleSettling(clock, when.nanos, [self, b = std::move(block)]() mutable -> detail::SettledPredicate {
        auto done = std::make_shared<std::atomic<bool>>(false);
        self->async([b = std::move(b), done] {
            b();
            done->store(true);
            detail::pokeSettle();
        });
        if (self->isMain() && Thread::isMainThread()) return {};  // the next main-loop pass runs it
        // A suspended queue runs it on resume, whenever that is.
        return [done, self] { return done->load() || self->impl().suspended.load(); };
    });
}

bool DispatchQueue::isCurrent() const {
    if (impl_->kind == Impl::Kind::Main) return Thread::isMainThread();
    for (auto* q : tQueueStack) {
        if (q == this) return true;
    }
    return false;
}

std::shared_ptr<DispatchQueue> DispatchQueue::current() {
    if (!tQueueStack.empty()) return tQueueStack.back()->shared_from_this();
    if (Thread::isMainThread()) return main();
    return nullptr;
}

void DispatchQueue::setSpecific(const void* key, std::shared_ptr<void> value) {
    if (!key) return;
    std::lock_guard g(impl_->m);
    if (value) {
        impl_->specifics[key] = std::move(value);
    } else {
        impl_->specifics.erase(key);
    }
}

std::shared_ptr<void> DispatchQueue::specific(const void* key) const {
    std::lock_guard g(impl_->m);
    auto it = impl_->specifics.find(key);
    return it == impl_->specifics.end() ? nullptr : it->second;
}

std::shared_ptr<void> DispatchQueue::getSpecific(const void* key) {
    for (auto it = tQueueStack.rbegin(); it != tQueueStack.rend(); ++it) {
        if (auto v = (*it)->specific(key)) return v;
    }
    if (Thread::isMainThread()) return main()->specific(key);
    return nullptr;
}

void DispatchQueue::suspend() {
    if (impl_->kind != Impl::Kind::Serial) return;
    std::lock_guard g(impl_->m);
    ++impl_->suspendCount;
    impl_->suspended.store(true);
}

void DispatchQueue::resume() {
    if (impl_->kind != Impl::Kind::Serial) return;
    std::unique_lock lk(impl_->m);
    if (impl_->suspendCount == 0) {
        std::fprintf(stderr, "dispatch: queue \"%s\" resumed more often than suspended\n", impl_->label.c_str());
        return;
    }
    if (--impl_->suspendCount > 0) return;
    impl_->suspended.store(false);
    if (impl_->running || impl_->items.empty()) return;
    impl_->running = true;
    lk.unlock();
    startDrain(shared_from_this());
}

std::size_t DispatchQueue::pendingCount() const {
    std::lock_guard g(impl_->m);
    return impl_->items.size();
}

namespace detail {

bool hasMainQueueWork() {
    auto& impl = DispatchQueue::main()->impl();
    std::lock_guard g(impl.m);
    return !impl.items.empty();
}

bool drainMainDispatchQueue() {
    if (!Thread::isMainThread()) return false;
    auto q = DispatchQueue::main();
    auto& impl = q->impl();
    std::deque<DispatchQueue::Impl::Item> batch;
    {
        std::lock_guard g(impl.m);
        batch.swap(impl.items);
    }
    for (auto& item : batch) {
        StackPush p(q.get());
        item.block();
        item.block = nullptr;
    }
    return !batch.empty();
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Sources

namespace {

bool isListeningSocket(int fd) {
    int v = 0;
    socklen_t len = sizeof v;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &v, &len) == 0 && v != 0;
}

bool isRegularFile(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

unsigned long readableBytes(int fd, bool listening, bool regular) {
    if (listening) {
        // A TCP listener reports its accept-queue length in tcpi_unacked.
        tcp_info ti{};
        socklen_t len = sizeof ti;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) == 0 && ti.tcpi_unacked > 0) return ti.tcpi_unacked;
        return 1;
    }
    if (regular) {
        struct stat st{};
        const off_t off = lseek(fd, 0, SEEK_CUR);
        if (fstat(fd, &st) != 0 || off < 0) return 0;
        return st.st_size > off ? static_cast<unsigned long>(st.st_size - off) : 0;
    }
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) == 0 && n > 0) return static_cast<unsigned long>(n);
    return 0;
}

unsigned long writableBytes(int fd) {
    int sndbuf = 0;
    socklen_t len = sizeof sndbuf;
    int queued = 0;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, &len) == 0 && ioctl(fd, SIOCOUTQ, &queued) == 0 &&
        sndbuf > queued) {
        return static_cast<unsigned long>(sndbuf - queued);
    }
    return 1;
}

}  // namespace

struct DispatchSource::Impl : detail::FdWatcher, std::enable_shared_from_this<DispatchSource::Impl> {
    Impl(Type t, int f, std::shared_ptr<DispatchQueue> q) : type(t), fd(f), queue(std::move(q)) {
        if (type == Type::Read) {
            listening = isListeningSocket(fd);
            regular = isRegularFile(fd);
        }
    }

    ~Impl() override {
        if (registered) detail::Reactor::instance().removeWatcher(fd, this);
    }

    const Type type;
    const int fd;
    const std::shared_ptr<DispatchQueue> queue;
    bool listening = false;
    bool regular = false;

    std::mutex m;
    DispatchBlock eventHandler;   // guarded by m
    DispatchBlock cancelHandler;  // guarded by m
    int suspendCount = 1;         // guarded by m
    bool cancelled = false;       // guarded by m
    bool cancelDone = false;      // guarded by m: cancel handler has run (or been dropped)
    bool inflight = false;        // guarded by m: a delivery block is queued or running
    bool registered = false;      // guarded by m: known to the reactor
    unsigned long pending = 0;    // guarded by m: data of the next delivery (timers: firings)
    std::shared_ptr<Impl> self;   // guarded by m: keeps a resumed source alive until cancelled
    // timers, guarded by m:
    Clock* clock = nullptr;
    ClockEntryId entry = 0;
    std::uint64_t generation = 0;
    MonoNanos nextFire = kForever;
    MonoNanos interval = kForever;
    std::uint64_t raisedSeq = 0;
    // read by settle predicates:
    std::atomic<std::uint64_t> deliveredSeq{0};
    std::atomic<bool> quiet{true};  // cancelled or suspended

    static constexpr unsigned long kDataNotTaken = ~0UL;
    std::atomic<unsigned long> lastData{0};

    void updateQuiet() { quiet.store(cancelled || suspendCount > 0); }

    void submit() {
        queue->async([s = shared_from_this()] { s->deliver(); });
    }

    // Runs on the target queue.
    void deliver() {
        std::unique_lock lk(m);
        if (cancelled) {
            runCancelLocked(lk);
            return;
        }
        if (suspendCount > 0) {
            inflight = false;
            return;
        }
        DispatchBlock handler = eventHandler;
        const unsigned long data = pending;
        pending = 0;
        const std::uint64_t seq = raisedSeq;
        lk.unlock();
        lastData.store(data);
        // A timer re-armed after this delivery was queued has nothing to report.
        if (handler && !(type == Type::Timer && data == 0)) handler();
        handler = nullptr;
        lk.lock();
        deliveredSeq.store(seq);
        if (cancelled) {
            runCancelLocked(lk);
            detail::pokeSettle();
            return;
        }
        if (suspendCount > 0) {
            inflight = false;
            lk.unlock();
            detail::pokeSettle();
            return;
        }
        if (type == Type::Timer) {
            if (pending > 0) {
                lk.unlock();
                submit();  // fired again while the handler ran
            } else {
                inflight = false;
            }
        } else {
            inflight = false;
            detail::Reactor::instance().setArmed(fd, this, true);
            lk.unlock();
        }
        detail::pokeSettle();
    }

    // On the target queue with m held: the cancel handler, once, when not suspended.
    void runCancelLocked(std::unique_lock<std::mutex>& lk) {
        if (suspendCount > 0 || cancelDone) {
            inflight = false;
            return;
        }
        cancelDone = true;
        inflight = true;
        DispatchBlock h = std::move(cancelHandler);
        DispatchBlock e = std::move(eventHandler);
        cancelHandler = nullptr;
        eventHandler = nullptr;
        auto keep = std::move(self);
        self = nullptr;
        lk.unlock();
        e = nullptr;  // release what the event handler captured
        if (h) h();
        h = nullptr;
        lk.lock();
        inflight = false;
        lk.unlock();
        keep.reset();
        lk.lock();
    }

    void onReady(std::uint32_t) override {
        std::unique_lock lk(m);
        if (cancelled || suspendCount > 0 || inflight) return;  // resume / the handler re-arms
        // The count is taken when the handler asks for it (data()), on the target queue: a
        // handler that does not ask costs no system call, and one that asks gets a fresher count.
        pending = kDataNotTaken;
        inflight = true;
        lk.unlock();
        submit();
    }

    // data() of a read or write source: taken on first use in the handler.
    unsigned long data() {
        unsigned long v = lastData.load();
        if (v != kDataNotTaken) return v;
        v = type == Type::Read ? readableBytes(fd, listening, regular) : writableBytes(fd);
        lastData.store(v);
        return v;
    }

    // Timer firing (clock entry of generation `gen`).
    detail::SettledPredicate fireTimer(std::uint64_t gen) {
        std::unique_lock lk(m);
        if (gen != generation || cancelled) return {};
        ++pending;
        const std::uint64_t seq = ++raisedSeq;
        entry = 0;
        if (interval != kForever && interval > 0) {
            const MonoNanos now = clock->now();
            MonoNanos next = nextFire + interval;
            if (next <= now) next = now + interval - (now - nextFire) % interval;
            nextFire = next;
            scheduleLocked();
        } else {
            nextFire = kForever;
        }
        if (suspendCount > 0) return {};
        if (!inflight) {
            inflight = true;
            lk.unlock();
            submit();
        }
        if (queue->isMain() && Thread::isMainThread()) return {};
        auto s = shared_from_this();
        return [s, seq] {
            return s->deliveredSeq.load() >= seq || s->quiet.load() || s->queue->impl().suspended.load();
        };
    }

    void scheduleLocked() {
        const std::uint64_t gen = generation;
        std::weak_ptr<Impl> weak = shared_from_this();
        entry = detail::scheduleSettling(*clock, nextFire, [weak, gen]() -> detail::SettledPredicate {
            if (auto s = weak.lock()) return s->fireTimer(gen);
            return {};
        });
    }
};

DispatchSource::DispatchSource(Type type, int fd, std::shared_ptr<DispatchQueue> queue)
    : impl_(std::make_shared<Impl>(type, fd, queue ? std::move(queue) : DispatchQueue::global())) {}

DispatchSource::~DispatchSource() = default;

std::shared_ptr<DispatchSource> DispatchSource::makeReadSource(int fd, std::shared_ptr<DispatchQueue> queue) {
    return std::shared_ptr<DispatchSource>(new DispatchSource(Type::Read, fd, std::move(queue)));
}

std::shared_ptr<DispatchSource> DispatchSource::makeWriteSource(int fd, std::shared_ptr<DispatchQueue> queue) {
    return std::shared_ptr<DispatchSource>(new DispatchSource(Type::Write, fd, std::move(queue)));
}

std::shared_ptr<DispatchSource> DispatchSource::makeTimerSource(std::shared_ptr<DispatchQueue> queue) {
    return std::shared_ptr<DispatchSource>(new DispatchSource(Type::Timer, -1, std::move(queue)));
}

DispatchSource::Type DispatchSource::type() const { return impl_->type; }
int DispatchSource::handle() const { return impl_->fd; }
const std::shared_ptr<DispatchQueue>& DispatchSource::queue() const { return impl_->queue; }

void DispatchSource::setEventHandler(DispatchBlock handler) {
    std::lock_guard g(impl_->m);
    if (!impl_->cancelled) impl_->eventHandler = std::move(handler);
}

void DispatchSource::setCancelHandler(DispatchBlock handler) {
    std::lock_guard g(impl_->m);
    if (!impl_->cancelDone) impl_->cancelHandler = std::move(handler);
}

void DispatchSource::setTimer(DispatchTime start, MonoNanos interval, MonoNanos /*leeway*/) {
    if (impl_->type != Type::Timer) return;
    auto& s = *impl_;
    ClockEntryId old;
    Clock* oldClock;
    {
        std::lock_guard g(s.m);
        ++s.generation;
        old = s.entry;
        oldClock = s.clock;
        s.entry = 0;
        s.pending = 0;
    }
    if (old) oldClock->cancelScheduled(old);
    std::unique_lock lk(s.m);
    if (s.cancelled) return;
    s.clock = &Clock::current();
    s.interval = interval;
    s.nextFire = start.nanos;
    if (start.isForever()) return;
    if (start.nanos <= s.clock->now()) {
        // Due now: fire without waiting for the clock to move (t = 0 fires as soon as the
        // queue is free, also on a virtual clock).
        const std::uint64_t gen = s.generation;
        lk.unlock();
        (void)s.fireTimer(gen);
        return;
    }
    s.scheduleLocked();
}

void DispatchSource::suspend() {
    auto& s = *impl_;
    std::unique_lock lk(s.m);
    ++s.suspendCount;
    s.updateQuiet();
    // Reactor calls happen under the source's lock, so arming always follows the source's
    // state (the reactor never takes a source's lock while holding its own).
    if (s.suspendCount == 1 && s.registered && !s.cancelled) detail::Reactor::instance().setArmed(s.fd, &s, false);
    lk.unlock();
    detail::pokeSettle();
}

void DispatchSource::resume() {
    auto& s = *impl_;
    std::unique_lock lk(s.m);
    if (s.suspendCount == 0) {
        std::fprintf(stderr, "dispatch: source resumed more often than suspended\n");
        return;
    }
    if (--s.suspendCount > 0) return;
    s.updateQuiet();
    if (!s.cancelDone && !s.self) s.self = s.shared_from_this();
    if (s.cancelled) {
        if (!s.inflight && !s.cancelDone) {
            s.inflight = true;
            lk.unlock();
            s.submit();
        }
        return;
    }
    if (s.inflight) return;  // the delivery in flight re-arms
    if (s.type == Type::Timer) {
        if (s.pending > 0) {
            s.inflight = true;
            lk.unlock();
            s.submit();
        }
        return;
    }
    auto& reactor = detail::Reactor::instance();
    if (!s.registered) reactor.addWatcher(s.fd, s.type == Type::Write, impl_);
    s.registered = true;
    reactor.setArmed(s.fd, &s, true);
}

void DispatchSource::cancel() {
    auto& s = *impl_;
    std::unique_lock lk(s.m);
    if (s.cancelled) return;
    s.cancelled = true;
    s.updateQuiet();
    ++s.generation;
    const ClockEntryId entry = s.entry;
    Clock* clock = s.clock;
    s.entry = 0;
    if (s.registered) detail::Reactor::instance().removeWatcher(s.fd, &s);
    s.registered = false;
    bool submitNow = false;
    if (!s.inflight && s.suspendCount == 0 && !s.cancelDone) {
        s.inflight = true;
        submitNow = true;
    }
    lk.unlock();
    if (entry) clock->cancelScheduled(entry);
    if (submitNow) s.submit();
    detail::pokeSettle();
}

bool DispatchSource::isCancelled() const {
    std::lock_guard g(impl_->m);
    return impl_->cancelled;
}

unsigned long DispatchSource::data() const { return impl_->data(); }

// ---------------------------------------------------------------------------------------------
// Groups and semaphores

struct DispatchGroup::Impl {
    std::mutex m;
    std::condition_variable cv;
    long count = 0;  // guarded by m
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, DispatchBlock>> notifies;  // guarded by m
};

DispatchGroup::DispatchGroup() : impl_(std::make_shared<Impl>()) {}
DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter() {
    std::lock_guard g(impl_->m);
    ++impl_->count;
}

void DispatchGroup::leave() {
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, DispatchBlock>> run;
    {
        std::lock_guard g(impl_->m);
        if (impl_->count == 0) {
            std::fprintf(stderr, "dispatch: group left more often than entered\n");
            return;
        }
        if (--impl_->count > 0) return;
        run.swap(impl_->notifies);
        impl_->cv.notify_all();
    }
    for (auto& [q, b] : run) q->async(std::move(b));
    detail::pokeSettle();
}

void DispatchGroup::async(const std::shared_ptr<DispatchQueue>& queue, DispatchBlock block) {
    enter();
    queue->async([impl = impl_, b = std::move(block)] {
        b();
        std::vector<std::pair<std::shared_ptr<DispatchQueue>, DispatchBlock>> run;
        {
            std::lock_guard g(impl->m);
            if (--impl->count == 0) {
                run.swap(impl->notifies);
                impl->cv.notify_all();
            }
        }
        for (auto& [q, nb] : run) q->async(std::move(nb));
        detail::pokeSettle();
    });
}

bool DispatchGroup::wait(DispatchTime timeout) {
    Clock& clock = Clock::current();
    std::unique_lock lk(impl_->m);
    while (impl_->count > 0) {
        if (!timeout.isForever() && clock.now() >= timeout.nanos) return false;
        clock.waitUntil(lk, impl_->cv, timeout.nanos);
    }
    return true;
}

void DispatchGroup::notify(const std::shared_ptr<DispatchQueue>& queue, DispatchBlock block) {
    {
        std::lock_guard g(impl_->m);
        if (impl_->count > 0) {
            impl_->notifies.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

struct DispatchSemaphore::Impl {
    std::mutex m;
    std::condition_variable cv;
    long count = 0;    // guarded by m
    long waiters = 0;  // guarded by m
    long wakeups = 0;  // guarded by m: permits handed to waiters, not yet taken
};

DispatchSemaphore::DispatchSemaphore(long value) : impl_(std::make_unique<Impl>()) { impl_->count = value; }
DispatchSemaphore::~DispatchSemaphore() = default;

bool DispatchSemaphore::wait(DispatchTime timeout) {
    Clock& clock = Clock::current();
    std::unique_lock lk(impl_->m);
    if (impl_->count > 0) {
        --impl_->count;
        return true;
    }
    ++impl_->waiters;
    for (;;) {
        if (impl_->wakeups > 0) {
            --impl_->wakeups;
            --impl_->waiters;
            return true;
        }
        if (!timeout.isForever() && clock.now() >= timeout.nanos) {
            --impl_->waiters;
            return false;
        }
        clock.waitUntil(lk, impl_->cv, timeout.nanos);
    }
}

bool DispatchSemaphore::signal() {
    std::lock_guard g(impl_->m);
    if (impl_->waiters > impl_->wakeups) {
        ++impl_->wakeups;
        impl_->cv.notify_all();
        detail::pokeSettle();
        return true;
    }
    ++impl_->count;
    return false;
}

void detail::beforeBlockingWait() { Pool::instance().releaseSlot(); }

namespace dispatch {
std::size_t poolThreadCount() { return Pool::instance().threadCount(); }
}  // namespace dispatch

}  // namespace zr::platform
