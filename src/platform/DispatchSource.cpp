// Read, write and timer sources.
#include "platform/DispatchInternal.h"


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
    // guarded by m. Shared, so that a delivery holds the handler it runs (which a concurrent
    // setEventHandler may replace) for a count, not for a copy of the block and its captures.
    std::shared_ptr<const DispatchBlock> eventHandler;
    DispatchBlock cancelHandler;  // guarded by m
    int suspendCount = 1;         // guarded by m
    bool cancelled = false;       // guarded by m
    bool cancelDone = false;      // guarded by m: cancel handler has run (or been dropped)
    bool inflight = false;        // guarded by m: a delivery block is queued or running
    bool registered = false;      // guarded by m: known to the reactor
    bool edge = false;            // guarded by m: asks the reactor for edge mode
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

    // At most one delivery is queued or running at a time (whoever sets `inflight` submits it,
    // and only the delivery clears it), so one slot keeps the source alive for it; the block
    // itself then holds only the source's address and fits a DispatchBlock without an
    // allocation. Written by the submitter before the block is queued, taken by the delivery.
    std::shared_ptr<Impl> deliveryKeep;

    void submit() {
        deliveryKeep = shared_from_this();
        queue->async([s = this] { s->deliver(); });
    }

    // Runs on the target queue.
    void deliver() {
        std::shared_ptr<Impl> keep;  // released last, after the lock
        std::unique_lock lk(m);
        keep = std::move(deliveryKeep);
        if (cancelled) {
            runCancelLocked(lk);
            return;
        }
        if (suspendCount > 0) {
            inflight = false;
            return;
        }
        std::shared_ptr<const DispatchBlock> handler = eventHandler;
        const unsigned long data = pending;
        pending = 0;
        const std::uint64_t seq = raisedSeq;
        lk.unlock();
        lastData.store(data);
        // A timer re-armed after this delivery was queued has nothing to report.
        if (handler && *handler && !(type == Type::Timer && data == 0)) (*handler)();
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
            // Edge mode: still ready (its owner found no end of the bytes) fires again at once.
            const bool again = detail::Reactor::instance().setArmed(fd, this, true);
            inflight = again;
            if (again) pending = kDataNotTaken;
            lk.unlock();
            if (again) submit();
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
        std::shared_ptr<const DispatchBlock> e = std::move(eventHandler);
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
    auto shared = std::make_shared<const DispatchBlock>(std::move(handler));
    std::lock_guard g(impl_->m);
    if (!impl_->cancelled) impl_->eventHandler.swap(shared);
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
    if (!s.registered) reactor.addWatcher(s.fd, s.type == Type::Write, impl_, s.edge);
    s.registered = true;
    if (reactor.setArmed(s.fd, &s, true)) {
        s.inflight = true;
        s.pending = Impl::kDataNotTaken;
        lk.unlock();
        s.submit();
    }
}

void DispatchSource::setEdgeTriggered(bool edge) {
    auto& s = *impl_;
    if (s.type == Type::Timer) return;
    std::lock_guard g(s.m);
    if (s.edge == edge || s.cancelled) return;
    s.edge = edge;
    if (s.registered) detail::Reactor::instance().setEdge(s.fd, &s, edge);
}

std::uint64_t DispatchSource::readinessEpoch() const {
    return impl_->readinessEpoch.load(std::memory_order_acquire);
}

bool DispatchSource::peerMayHaveClosed() const {
    if (impl_->type == Type::Timer) return true;
    return detail::Reactor::instance().mayHaveClosed(impl_->fd, impl_.get());
}

MonoNanos DispatchSource::readyFor() const {
    const MonoNanos since = impl_->readySince.load(std::memory_order_acquire);
    if (since == 0) return -1;
    return std::max<MonoNanos>(0, detail::realMonotonicNanos() - since);
}

void DispatchSource::markDrained(std::uint64_t epochBeforeIO) {
    // Without the source's lock: the reactor finds the watcher under its own, or not at all.
    if (impl_->type != Type::Timer) detail::Reactor::instance().markDrained(impl_->fd, impl_.get(), epochBeforeIO);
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

}  // namespace zr::platform
