// Dispatch time, serial, main and global queues, and the calling thread's queue stack.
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

#include "platform/Check.h"
#include "platform/Reactor.h"
#include "platform/Thread.h"
#include "platform/TimeInternal.h"
#include "platform/NoDestructor.h"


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
// The calling thread's stack of queues whose blocks it runs. A plain array, trivially
// destructible on purpose: a queue may still be synced from a static destructor at exit (a
// server owned by a screen the application still holds), after the main thread's
// thread-local objects were destroyed; a vector would then be written after its free.

struct QueueStack {
    static constexpr std::size_t kMaxDepth = 256;
    DispatchQueue* items[kMaxDepth];
    std::size_t depth;
    DispatchQueue* const* begin() const { return items; }
    DispatchQueue* const* end() const { return items + depth; }
    bool empty() const { return depth == 0; }
    DispatchQueue* back() const { return items[depth - 1]; }
};
thread_local QueueStack tQueueStack{};

// The queue whose block this thread runs now, until the matching popCurrentQueue.
void pushCurrentQueue(DispatchQueue* q) {
    ZR_CHECK(tQueueStack.depth < QueueStack::kMaxDepth);
    tQueueStack.items[tQueueStack.depth++] = q;
}
void popCurrentQueue() { --tQueueStack.depth; }

struct StackPush {
    explicit StackPush(DispatchQueue* q) { pushCurrentQueue(q); }
    ~StackPush() { popCurrentQueue(); }
    StackPush(const StackPush&) = delete;
    StackPush& operator=(const StackPush&) = delete;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Queues
DispatchQueue::DispatchQueue(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label) {
    return std::shared_ptr<DispatchQueue>(
        new DispatchQueue(std::make_unique<Impl>(Impl::Kind::Serial, std::move(label))));
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static NoDestructor<std::shared_ptr<DispatchQueue>> q(
        new DispatchQueue(std::make_unique<Impl>(Impl::Kind::Main, "main")));
    return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority) {
    static NoDestructor<std::vector<std::shared_ptr<DispatchQueue>>> qs([] {
        std::vector<std::shared_ptr<DispatchQueue>> v;
        for (const char* l : {"global.high", "global.default", "global.low", "global.background"})
            v.push_back(std::shared_ptr<DispatchQueue>(new DispatchQueue(std::make_unique<Impl>(Impl::Kind::Global, l))));
        return v;
    }());
    return (*qs)[static_cast<std::size_t>(priority)];
}

const std::string& DispatchQueue::label() const { return impl_->label; }
bool DispatchQueue::isMain() const { return impl_->kind == Impl::Kind::Main; }
bool DispatchQueue::isConcurrent() const { return impl_->kind == Impl::Kind::Global; }

namespace {

// A drain's job holds its queue by address: a job that captured a shared pointer would not fit
// a DispatchBlock's own storage and cost an allocation per drain (one or two per socket event).
// The queue is kept alive by Impl::drainKeep instead, set under the queue's lock by whoever
// marks it running and starts the drain, and taken over by the drain at its first lock.
void drain(DispatchQueue* q) {
    auto& impl = q->impl();
    std::shared_ptr<DispatchQueue> keep;
    for (bool first = true;; first = false) {
        std::unique_lock lk(impl.m);
        if (first) keep = std::move(impl.drainKeep);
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
        if (!first) detail::poolReleaseSlot();
        {
            // The block's captures are released while the queue is still the current one:
            // a destructor they run (an owner closing its socket on this queue) may then
            // work inline instead of waiting for the queue this thread itself holds.
            StackPush p(q);
            item.block();
            item.block = nullptr;
        }
    }
}

// With the queue's lock held, by whoever has just set `running`: the drain it starts next
// keeps the queue alive.
void keepForDrain(DispatchQueue& q) { q.impl().drainKeep = q.shared_from_this(); }

// Called after keepForDrain, with the lock released.
void startDrain(DispatchQueue& q) {
    detail::poolSubmit([q = &q] { drain(q); });
}

// An async onto an idle serial queue from a pool job: the drain runs next on this worker.
void startDrainNext(DispatchQueue& q) {
    std::function<void()> job = [q = &q] { drain(q); };
    if (!detail::poolSubmitNext(job)) detail::poolSubmit(std::move(job));
}

// After a sync caller owned a serial queue: release it or pass it on to a drainer.
void finishOwnership(DispatchQueue& q) {
    auto& impl = q.impl();
    std::unique_lock lk(impl.m);
    if (impl.suspendCount == 0 && !impl.items.empty()) {
        keepForDrain(q);
        lk.unlock();
        startDrain(q);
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
            detail::poolSubmit([self, b = std::move(block)] {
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
            keepForDrain(*this);
            lk.unlock();
            startDrainNext(*this);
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
        auto w = std::make_shared<detail::SyncWaiter>();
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
    std::shared_ptr<detail::SyncWaiter> w;
    {
        std::unique_lock lk(impl_->m);
        if (!impl_->running && impl_->suspendCount == 0 && impl_->items.empty()) {
            impl_->running = true;
        } else {
            w = std::make_shared<detail::SyncWaiter>();
            impl_->items.push_back({nullptr, w});
            if (!impl_->running && impl_->suspendCount == 0) {
                impl_->running = true;
                keepForDrain(*this);
                lk.unlock();
                startDrain(*this);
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

void DispatchQueue::runInlineOrAsync(DispatchBlock block) {
    if (!block) return;
    if (!claimOrQueue(&block, [](void* p) { return std::move(*static_cast<DispatchBlock*>(p)); })) return;
    InlineRun run(*this);
    block();
    // As in a drain, the block's captures are released while the queue is current.
    block = nullptr;
}

bool DispatchQueue::claimOrQueue(void* callable, DispatchBlock (*make)(void*)) {
    if (impl_->kind != Impl::Kind::Serial) {
        async(make(callable));
        return false;
    }
    std::unique_lock lk(impl_->m);
    if (impl_->running || impl_->suspendCount > 0 || !impl_->items.empty()) {
        impl_->items.push_back({make(callable), nullptr});
        if (impl_->running || impl_->suspendCount > 0) return false;
        impl_->running = true;
        keepForDrain(*this);
        lk.unlock();
        startDrainNext(*this);
        return false;
    }
    impl_->running = true;
    return true;
}

DispatchQueue::InlineRun::InlineRun(DispatchQueue& q) : queue(q) { pushCurrentQueue(&q); }

DispatchQueue::InlineRun::~InlineRun() {
    popCurrentQueue();
    finishOwnership(queue);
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
    for (std::size_t i = tQueueStack.depth; i > 0; --i) {
        if (auto v = tQueueStack.items[i - 1]->specific(key)) return v;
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
    keepForDrain(*this);
    lk.unlock();
    startDrain(*this);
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

}  // namespace zr::platform
