// Dispatch queues, sources, groups and semaphores: our own small libdispatch (Debian has
// none), on one epoll reactor thread and a pool of worker threads.
//
//   dispatch_queue_create(label, SERIAL)   DispatchQueue::create(label)
//   dispatch_get_main_queue()               DispatchQueue::main()
//   dispatch_get_global_queue(prio, 0)      DispatchQueue::global(prio)
//   dispatch_async / dispatch_sync          q->async(block) / q->sync(block)
//   dispatch_after(dispatch_time(..), q, b) q->after(seconds, block) / q->afterTime(t, block)
//   dispatch_queue_set_specific / get       q->setSpecific(key, v) / DispatchQueue::getSpecific(key)
//   dispatch_suspend / dispatch_resume      q->suspend() / q->resume()  (also on sources)
//   dispatch_source_create(READ/WRITE/TIMER) DispatchSource::makeReadSource / makeWriteSource / makeTimerSource
//   dispatch_source_get_data                source->data()
//   dispatch_source_set_timer               source->setTimer(start, interval, leeway)
//   dispatch_source_cancel                  source->cancel()
//   dispatch_group_*                        DispatchGroup
//   dispatch_semaphore_*                    DispatchSemaphore
//   dispatch_once                           std::call_once
//
// Queues. A serial queue runs its blocks one at a time in FIFO order, on pool threads.
// `sync` runs the block on the calling thread once every earlier block has finished, and
// runs it inline when the caller is already on that queue (also in a nested sync: see
// isCurrent), so that code that asks "am I on the socket queue?" and then syncs never
// deadlocks. The main queue is drained by the main run loop (RunLoop::main()), never by the
// pool; `sync` onto it from the main thread runs inline. The global queues are concurrent
// views of one pool (which also runs the serial queues' blocks). The pool has up to one
// thread per processor at once and grows beyond that for any job that has waited a
// millisecond with every thread busy, so blocking work (name lookup, blocking connect) can
// never starve it; idle threads retire after ten seconds. An async onto an idle serial queue
// from a block running on a pool thread starts that queue on the same thread as soon as the
// block returns (no hand-off to another thread), unless the block waits in a platform wait,
// its queue goes on to another block, or it runs on for long: past 20 microseconds a thread
// that spins for work takes the queue over, past a millisecond any thread.
//
// "Current queue". Each thread has a stack of the queues whose blocks it is running (a
// block on A that syncs onto B runs B's block on the same thread: the stack is A, B).
// `q->isCurrent()` is true when q is anywhere in that stack - running inline is then safe,
// because nothing else can run on q while this thread is inside its block. `getSpecific`
// searches the stack from the innermost queue outwards.
//
// Sources. Made suspended (suspend count 1, like libdispatch); `resume` arms them. Handlers
// run on the target queue, never concurrently with themselves or with each other (event
// and cancel handler of one source). A read source's data() is the number of bytes
// readable when its handler first asks for it (FIONREAD, taken then, not when the event was
// raised, so a handler that never asks costs no call; 0 at end of stream or on error), on a
// listening socket the number of pending connections (at least 1), on a regular file
// (which epoll refuses) the bytes from the file offset to its end, with the source always
// ready. A write source fires while the descriptor can take bytes; its data() is an
// estimate of the free space (at least 1). Read and write sources are level-triggered: they
// fire again after their handler as long as the condition holds and they are resumed (in
// edge mode, setEdgeTriggered: as long as their owner has not reported the descriptor drained).
// Several sources may watch one descriptor. A timer source fires at its start time and then
// every `interval` (kForever: one-shot); setTimer may be called again at any time and
// replaces the schedule (re-arming a one-shot timer); leeway is accepted and ignored (we fire
// on time). Timers use the installed Clock (a VirtualClock in tests). Descriptor events are
// taken by an idle pool thread that waits on the descriptors itself (the reactor thread while
// none does) and that then runs the handler's block and what it starts on its own thread
// (Reactor.h, DispatchPool.cpp); a handler that runs long or waits lets another thread take
// the next events.
//
// Suspension and cancellation. suspend/resume counts nest; a suspended source raises no
// events (a timer that falls due while suspended fires once on resume). After cancel no
// new event handler starts; the cancel handler runs once on the target queue after the
// event handler in flight (if any) has returned, and only when the source is not suspended:
// a suspended source must be resumed to finish cancelling (as with libdispatch). Resuming
// more often than suspended is a programming error: it is ignored and reported on stderr.
// A source keeps itself alive (and its handlers' captures) until cancelled and its cancel
// handler has run; dropping every reference to an uncancelled, resumed source does not stop
// it. Descriptors are never closed by a source; close them in the cancel handler.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/Clock.h"

namespace zr::platform {

using DispatchBlock = std::function<void()>;

/// A point on the installed clock's monotonic scale, in nanoseconds (dispatch_time_t).
struct DispatchTime {
    MonoNanos nanos = 0;
    /// DISPATCH_TIME_NOW.
    static DispatchTime now();
    /// DISPATCH_TIME_FOREVER.
    static constexpr DispatchTime forever() { return DispatchTime{kForever}; }
    /// dispatch_time(DISPATCH_TIME_NOW, seconds x 10^9 truncated); NaN/negative give now().
    static DispatchTime afterSeconds(TimeInterval seconds);
    /// dispatch_time(DISPATCH_TIME_NOW, nanos).
    static DispatchTime afterNanos(MonoNanos nanos);
    bool isForever() const { return nanos == kForever; }
    friend bool operator==(DispatchTime, DispatchTime) = default;
    friend auto operator<=>(DispatchTime, DispatchTime) = default;
};

/// Nanoseconds per second (NSEC_PER_SEC).
inline constexpr MonoNanos kNanosPerSecond = 1'000'000'000;

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Priority { High, Default, Low, Background };

    /// A new serial queue.
    static std::shared_ptr<DispatchQueue> create(std::string label);
    /// The main queue, drained by the main run loop.
    static std::shared_ptr<DispatchQueue> main();
    /// The global concurrent queue of a priority (distinct identities, one shared pool).
    static std::shared_ptr<DispatchQueue> global(Priority priority = Priority::Default);

    virtual ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const;
    bool isMain() const;
    /// Whether this is one of the global concurrent queues.
    bool isConcurrent() const;

    /// Submits `block` to run later (FIFO on serial queues). The block and what it captures
    /// are kept alive until it has run.
    void async(DispatchBlock block);
    /// Runs `block` on this queue and waits for it: inline when isCurrent(); on a serial queue
    /// after every earlier block, on the calling thread. On a suspended queue it waits for resume.
    void sync(const DispatchBlock& block);
    /// sync with a result.
    template <class F>
    auto syncResult(F&& f) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            sync([&] { f(); });
        } else {
            std::optional<R> out;
            sync([&] { out.emplace(f()); });
            return std::move(*out);
        }
    }
    /// Runs `block` on this serial queue now, on the calling thread, when the queue is idle
    /// (nothing running, queued or suspending it): nothing can be overtaken or waited for.
    /// Otherwise queues it as async does. Which of the two is decided once, under the queue's
    /// lock: a block that comes as the queue's drain ends either joins that drain or runs here,
    /// never starts a drain on another thread because the queue was busy a moment before.
    /// Never blocks. For a queue owner's short blocks that take none of the caller's locks:
    /// it saves handing the block to another thread.
    void runInlineOrAsync(DispatchBlock block);
    /// The same for any callable: when it runs here it is called as it is, never wrapped in a
    /// DispatchBlock (whose allocation a socket's request would otherwise pay on every call).
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, DispatchBlock> && std::is_invocable_v<std::decay_t<F>&>)
    void runInlineOrAsync(F&& f) {
        std::optional<std::decay_t<F>> local(std::in_place, std::forward<F>(f));
        if (!claimOrQueue(&local, [](void* p) -> DispatchBlock {
                return DispatchBlock(std::move(**static_cast<std::optional<std::decay_t<F>>*>(p)));
            }))
            return;
        InlineRun run(*this);
        (*local)();
        // Its captures are released while the queue is still current, as in a drain.
        local.reset();
    }
    /// dispatch_after: `block` goes to this queue `seconds` from now on the installed clock
    /// (0 or less / NaN: at once, asynchronously).
    void after(TimeInterval seconds, DispatchBlock block);
    void afterTime(DispatchTime when, DispatchBlock block);

    /// Whether the calling thread is running a block of this queue (see the file comment).
    bool isCurrent() const;
    /// The innermost queue the calling thread runs a block of (null on other threads).
    static std::shared_ptr<DispatchQueue> current();

    /// dispatch_queue_set_specific: any non-null `key` (an address you own); null value removes.
    void setSpecific(const void* key, std::shared_ptr<void> value);
    /// dispatch_queue_get_specific.
    std::shared_ptr<void> specific(const void* key) const;
    /// dispatch_get_specific: the value of `key` on the innermost queue of the calling thread's
    /// stack that has one (null when none).
    static std::shared_ptr<void> getSpecific(const void* key);

    /// Suspends (counted) starting further blocks; a running block finishes. Not for the main
    /// and global queues (ignored there).
    void suspend();
    void resume();

    /// Blocks queued and not yet started (for tests).
    std::size_t pendingCount() const;

    /// For the platform layer's own use (run loops, sources).
    struct Impl;
    Impl& impl() { return *impl_; }

protected:
    explicit DispatchQueue(std::unique_ptr<Impl> impl);

private:
    /// runInlineOrAsync's decision, under the queue's lock: true when the queue was idle and
    /// the caller now owns it (it runs the callable, inside an InlineRun); otherwise the block
    /// made by `make(callable)` has been queued.
    bool claimOrQueue(void* callable, DispatchBlock (*make)(void*));
    /// The caller runs a block of this queue it owns: current while it lives, and on its end
    /// the queue is released or handed to a drainer for what came meanwhile.
    struct InlineRun {
        explicit InlineRun(DispatchQueue& q);
        ~InlineRun();
        InlineRun(const InlineRun&) = delete;
        InlineRun& operator=(const InlineRun&) = delete;
        DispatchQueue& queue;
    };

    std::unique_ptr<Impl> impl_;
};

class DispatchSource : public std::enable_shared_from_this<DispatchSource> {
public:
    enum class Type { Read, Write, Timer };

    /// DISPATCH_SOURCE_TYPE_READ on `fd`, delivering to `queue`. Made suspended.
    static std::shared_ptr<DispatchSource> makeReadSource(int fd, std::shared_ptr<DispatchQueue> queue);
    /// DISPATCH_SOURCE_TYPE_WRITE on `fd`. Made suspended.
    static std::shared_ptr<DispatchSource> makeWriteSource(int fd, std::shared_ptr<DispatchQueue> queue);
    /// DISPATCH_SOURCE_TYPE_TIMER: no schedule until setTimer. Made suspended.
    static std::shared_ptr<DispatchSource> makeTimerSource(std::shared_ptr<DispatchQueue> queue);

    ~DispatchSource();
    DispatchSource(const DispatchSource&) = delete;
    DispatchSource& operator=(const DispatchSource&) = delete;

    Type type() const;
    /// The descriptor (-1 for timers).
    int handle() const;
    const std::shared_ptr<DispatchQueue>& queue() const;

    void setEventHandler(DispatchBlock handler);
    void setCancelHandler(DispatchBlock handler);
    /// Timer schedule: first at `start`, then every `interval` nanoseconds (kForever: once).
    /// Replaces any earlier schedule; a pending (not yet delivered) firing is dropped.
    void setTimer(DispatchTime start, MonoNanos interval = kForever, MonoNanos leeway = 0);

    void suspend();
    void resume();
    /// See the file comment. Idempotent.
    void cancel();
    bool isCancelled() const;

    /// Inside the event handler: bytes readable / space writable / number of timer firings
    /// since the last handler (see the file comment).
    unsigned long data() const;

    /// Read and write sources of a socket whose owner reads (writes) it until it is empty
    /// (full): watch the descriptor for changes instead of asking the system again before
    /// each event, which saves a system call per event. The source takes the descriptor as
    /// ready from a change until its owner reports, with markDrained, that a read found it
    /// empty (a write found no room); until then it fires again after each handler, as a
    /// plain source does while bytes remain. Applies while every source of the descriptor
    /// has it; off again: events as before. Any thread.
    void setEdgeTriggered(bool edge);
    /// The count of changes seen on the descriptor: taken before a read (write), handed to
    /// markDrained when that read found nothing more (that write found no room), so that a
    /// change in between keeps the source ready.
    std::uint64_t readinessEpoch() const;
    void markDrained(std::uint64_t epochBeforeIO);
    /// False only when, in edge mode, no end of the peer's stream, hang-up or failure has been
    /// seen on the descriptor: an event then means bytes (room) and nothing else.
    bool peerMayHaveClosed() const;
    /// Edge mode: how long (real time) the descriptor has been ready without a drain reported
    /// since, that is how long bytes (room) have been there for the owner to take; -1 when it
    /// is not ready, or not in edge mode. No system call and no lock: cheap enough to ask
    /// of every connection a server holds whenever it weighs them.
    MonoNanos readyFor() const;

    struct Impl;

private:
    explicit DispatchSource(Type type, int fd, std::shared_ptr<DispatchQueue> queue);
    std::shared_ptr<Impl> impl_;
};

/// dispatch_group_t.
class DispatchGroup {
public:
    DispatchGroup();
    ~DispatchGroup();
    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    void enter();
    /// More leaves than enters are ignored and reported on stderr.
    void leave();
    /// dispatch_group_async: enter, run `block` on `queue`, leave.
    void async(const std::shared_ptr<DispatchQueue>& queue, DispatchBlock block);
    /// Blocks until the group is empty or `timeout` passes (on the installed clock). True when empty.
    bool wait(DispatchTime timeout = DispatchTime::forever());
    /// Submits `block` to `queue` once the group is empty (at once if it is empty now).
    void notify(const std::shared_ptr<DispatchQueue>& queue, DispatchBlock block);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

/// dispatch_semaphore_t (counting).
class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value = 0);
    ~DispatchSemaphore();
    DispatchSemaphore(const DispatchSemaphore&) = delete;
    DispatchSemaphore& operator=(const DispatchSemaphore&) = delete;

    /// Decrements; blocks while the count would go below zero, until signalled or `timeout`
    /// passes. True when it got the permit.
    bool wait(DispatchTime timeout = DispatchTime::forever());
    /// Increments and wakes one waiter. Returns whether a thread was woken.
    bool signal();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

namespace dispatch {

/// Shorthands for the common calls.
inline void async(const std::shared_ptr<DispatchQueue>& q, DispatchBlock b) { q->async(std::move(b)); }
inline void sync(const std::shared_ptr<DispatchQueue>& q, const DispatchBlock& b) { q->sync(b); }
inline void after(TimeInterval seconds, const std::shared_ptr<DispatchQueue>& q, DispatchBlock b) {
    q->after(seconds, std::move(b));
}

/// Number of threads of the global pool (for tests and benchmarks).
std::size_t poolThreadCount();

}  // namespace dispatch

}  // namespace zr::platform
