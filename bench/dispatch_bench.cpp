// Dispatch layer against the same work done with a plain std::thread + condition variable and
// with a raw epoll loop:
//   * async round trip: post one job to another thread, wait until it has run;
//   * throughput: post 10 000 jobs, wait until all have run;
//   * read-source latency: write one byte to a socket pair, wait until the reader has it.
// After the runs the program prints the ratio of each dispatch figure to each peer's.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "BenchFigure.h"
#include "BenchSignal.h"
#include "platform/Dispatch.h"

using namespace zr::platform;

namespace {

constexpr int kThroughputJobs = 10000;

using zr::bench::Signal;

// --- peer 1: one worker thread with a mutex + condition variable job queue -----------------

class ThreadQueue {
public:
    // The initializer starts the worker at once, which is sound only because t_ is the last
    // member: the mutex, condition variable and deque already exist when run() first touches them.
    ThreadQueue() : t_([this] { run(); }) {}
    // An empty function is the stop marker. It goes to the back of the queue, so jobs posted
    // earlier still run before run() returns and the join completes.
    ~ThreadQueue() {
        post(nullptr);
        t_.join();
    }
    void post(std::function<void()> f) {
        std::lock_guard g(m_);
        jobs_.push_back(std::move(f));
        cv_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> f;
            {
                std::unique_lock lk(m_);
                // The predicate is tested under the lock before sleeping, so a job posted before
                // the worker gets here is not missed, and a spurious wake-up goes back to sleep.
                cv_.wait(lk, [&] { return !jobs_.empty(); });
                f = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The lock is already released here, so a running job neither blocks posters nor
            // deadlocks if it posts another job.
            if (!f) return;
            f();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::thread t_;
};

// --- peer 2: one thread in a raw epoll loop, jobs handed over through an eventfd -------------

class EpollQueue {
public:
    EpollQueue() {
        ep_ = epoll_create1(EPOLL_CLOEXEC);
        ev_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = ev_;
        epoll_ctl(ep_, EPOLL_CTL_ADD, ev_, &e);
        // Started last, once both descriptors are open and registered, because run() uses them
        // straight away.
        t_ = std::thread([this] { run(); });
    }
    ~EpollQueue() {
        // The flag must be set before the kick: the loop waits without a timeout and tests stop_
        // only between waits. Unlike ThreadQueue, jobs still queued when the loop sees the flag
        // are dropped.
        stop_ = true;
        kick();
        t_.join();
        // Closed only after the join, so the loop never waits on a closed descriptor.
        close(ev_);
        close(ep_);
    }
    void post(std::function<void()> f) {
        {
            std::lock_guard g(m_);
            jobs_.push_back(std::move(f));
        }
        // Kicked after the job is queued, so the woken loop finds it, and outside the lock, so the
        // loop need not wait for this thread to release it.
        kick();
    }
    // Adds fd to the loop; `onReadable` runs on the loop thread.
    void watch(int fd, std::function<void()> onReadable) {
        {
            // The handler is stored before epoll knows the descriptor; otherwise a first event
            // could arrive and find no reader.
            std::lock_guard g(m_);
            readers_[fd] = std::move(onReadable);
        }
        epoll_event e{};
        // Level-triggered, as no EPOLLET is given: a handler that leaves bytes unread is called
        // again on the next pass.
        e.events = EPOLLIN;
        e.data.fd = fd;
        epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &e);
    }
    void unwatch(int fd) {
        epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
        std::lock_guard g(m_);
        readers_.erase(fd);
    }

private:
    // Adds 1 to the eventfd's counter, which makes it readable. Kicks merge: three posts before
    // the loop wakes leave the counter at 3, and a single read takes it back to 0.
    void kick() {
        std::uint64_t one = 1;
        ssize_t r = write(ev_, &one, sizeof one);
        (void)r;
    }
    void run() {
        epoll_event evs[16];
        while (!stop_) {
            int n = epoll_wait(ep_, evs, 16, -1);
            for (int i = 0; i < n; ++i) {
                if (evs[i].data.fd == ev_) {
                    std::uint64_t v;
                    // The counter is reset before the jobs are taken. In the opposite order, a job
                    // posted between the two steps would have its kick swallowed and would sit
                    // there until the next post.
                    ssize_t r = read(ev_, &v, sizeof v);
                    (void)r;
                    std::deque<std::function<void()>> batch;
                    {
                        std::lock_guard g(m_);
                        // Takes everything queued under one lock, since one wake-up may stand for
                        // many posts, then runs the jobs unlocked so that they may post in turn.
                        batch.swap(jobs_);
                    }
                    for (auto& f : batch) f();
                } else {
                    std::function<void()> f;
                    {
                        std::lock_guard g(m_);
                        auto it = readers_.find(evs[i].data.fd);
                        // Copied, not referenced: the handler runs without the lock, and unwatch()
                        // may erase the map entry meanwhile. An event whose entry is already gone
                        // is ignored.
                        if (it != readers_.end()) f = it->second;
                    }
                    if (f) f();
                }
            }
        }
    }
    int ep_ = -1, ev_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::deque<std::function<void()>> jobs_;
    std::map<int, std::function<void()>> readers_;
    std::thread t_;
};

// --- async round trip and throughput ------------------------------------------------------

// The three contenders behind one "post a job" interface.
struct SerialQueuePoster {
    std::shared_ptr<DispatchQueue> q = DispatchQueue::create("bench");
    void post(std::function<void()> f) { q->async(std::move(f)); }
};
struct ThreadPoster {
    ThreadQueue q;
    void post(std::function<void()> f) { q.post(std::move(f)); }
};
struct EpollPoster {
    EpollQueue q;
    void post(std::function<void()> f) { q.post(std::move(f)); }
};

// One job is in flight at a time, so an iteration covers the handover to the other thread and the
// wake-up back. The poster is built before the loop, which keeps thread creation out of the
// timing.
template <class Poster>
void roundTrip(benchmark::State& state) {
    Poster p;
    Signal done;
    for (auto _ : state) {
        p.post([&] { done.set(); });
        done.waitFor(1);
    }
}

// The plain `sum` relies on the poster running its jobs one at a time; this thread reads it only
// after the last wait. The final job signals completion, which also relies on jobs running in
// posting order.
template <class Poster>
void throughput(benchmark::State& state) {
    Poster p;
    Signal done;
    long sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kThroughputJobs; ++i) p.post([&sum, i] { sum += i; });
        p.post([&] { done.set(); });
        done.waitFor(1);
    }
    benchmark::DoNotOptimize(sum);
    // Counts the summing jobs only, not the signalling one: 50 iterations report 500,000 items.
    state.SetItemsProcessed(state.iterations() * kThroughputJobs);
}

// Wall-clock time is needed because the work happens on another thread while this one sleeps.
// UseRealTime() also appends "/real_time" to the name, and printRatios() looks the results up with
// that suffix.
BENCHMARK(roundTrip<SerialQueuePoster>)->Name("BM_RoundTrip_SerialQueue")->UseRealTime();
BENCHMARK(roundTrip<ThreadPoster>)->Name("BM_RoundTrip_ThreadCondVar")->UseRealTime();
BENCHMARK(roundTrip<EpollPoster>)->Name("BM_RoundTrip_RawEpoll")->UseRealTime();
BENCHMARK(throughput<SerialQueuePoster>)->Name("BM_Throughput_SerialQueue")->UseRealTime();
BENCHMARK(throughput<ThreadPoster>)->Name("BM_Throughput_ThreadCondVar")->UseRealTime();
BENCHMARK(throughput<EpollPoster>)->Name("BM_Throughput_RawEpoll")->UseRealTime();

// --- read-source event delivery latency ------------------------------------------------------

struct Pair {
    int fds[2];
    Pair() {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    }
    ~Pair() {
        close(fds[0]);
        close(fds[1]);
    }
    void send1() {
        char c = 'x';
        // A failed send aborts, since the waiting side would otherwise sleep forever; MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE.
        if (::send(fds[1], &c, 1, MSG_NOSIGNAL) != 1) std::abort();
    }
};

void BM_ReadLatency_DispatchSource(benchmark::State& state) {
    Pair p;
    auto q = DispatchQueue::create("bench.read");
    auto src = DispatchSource::makeReadSource(p.fds[0], q);
    Signal got;
    src->setEventHandler([&] {
        char buf[64];
        const unsigned long n = src->data();
        // The socket is blocking, so recv is skipped when the source reports nothing and is
        // otherwise capped by the buffer: for one pending byte, min(1, 64) = 1.
        if (n > 0 && ::recv(p.fds[0], buf, std::min<unsigned long>(n, sizeof buf), 0) > 0) got.set();
    });
    src->resume();
    for (auto _ : state) {
        p.send1();
        got.waitFor(1);
    }
    // The event handler refers to `p` and `got` on this stack, so cancellation is waited for
    // before they go out of scope.
    Signal cancelled;
    src->setCancelHandler([&] { cancelled.set(); });
    src->cancel();
    cancelled.waitFor(1);
}
BENCHMARK(BM_ReadLatency_DispatchSource)->UseRealTime();

void BM_ReadLatency_ThreadBlockingRead(benchmark::State& state) {
    Pair p;
    Signal got;
    std::thread reader([&] {
        char buf[64];
        while (::recv(p.fds[0], buf, sizeof buf, 0) > 0) got.set();
    });
    for (auto _ : state) {
        p.send1();
        got.waitFor(1);
    }
    // Makes the blocked recv return 0, which ends the reader's loop; without it the join would
    // never return.
    shutdown(p.fds[0], SHUT_RDWR);
    reader.join();
}
BENCHMARK(BM_ReadLatency_ThreadBlockingRead)->UseRealTime();

void BM_ReadLatency_RawEpoll(benchmark::State& state) {
    Pair p;
    EpollQueue loop;
    Signal got;
    loop.watch(p.fds[0], [&] {
        char buf[64];
        // MSG_DONTWAIT keeps the loop thread from blocking should there be nothing to read.
        if (::recv(p.fds[0], buf, sizeof buf, MSG_DONTWAIT) > 0) got.set();
    });
    for (auto _ : state) {
        p.send1();
        got.waitFor(1);
    }
    loop.unwatch(p.fds[0]);
}
BENCHMARK(BM_ReadLatency_RawEpoll)->UseRealTime();

// Collects the real time per iteration of each benchmark to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // One figure per benchmark: the median when repeated, else the single run.
        for (const auto& r : runs) {
            // run_name carries no aggregate suffix, so a benchmark's repetitions and its median
            // share one key.
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times_[name] = r.GetAdjustedRealTime();
                // Once a median is recorded, single runs no longer overwrite it: after a run of
                // 1200 and a median of 1100, the figure stays 1100 whatever runs follow.
                medians_.insert(name);
            } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !medians_.count(name)) {
                times_[name] = r.GetAdjustedRealTime();
            }
        }
    }
    void printRatios() const {
        std::printf("\nRatios (dispatch time / peer time; below 1 means dispatch is faster):\n");
        // Each row is the dispatch benchmark followed by its two peers. The strings must equal the
        // registered names plus "/real_time"; a mismatch silently drops the ratio.
        const char* groups[][3] = {
            {"BM_RoundTrip_SerialQueue/real_time", "BM_RoundTrip_ThreadCondVar/real_time", "BM_RoundTrip_RawEpoll/real_time"},
            {"BM_Throughput_SerialQueue/real_time", "BM_Throughput_ThreadCondVar/real_time",
             "BM_Throughput_RawEpoll/real_time"},
            {"BM_ReadLatency_DispatchSource/real_time", "BM_ReadLatency_ThreadBlockingRead/real_time",
             "BM_ReadLatency_RawEpoll/real_time"},
        };
        for (auto& g : groups) {
            auto ours = times_.find(g[0]);
            // Benchmarks left out by a filter have no entry, so their rows or pairs are skipped.
            if (ours == times_.end()) continue;
            for (int i = 1; i < 3; ++i) {
                auto peer = times_.find(g[i]);
                if (peer == times_.end() || peer->second <= 0) continue;
                std::printf("  %-42s vs %-44s %6.2f\n", g[0], g[i], ours->second / peer->second);
                auto shortName = [](std::string n) {
                    n = n.substr(3, n.find('/') - 3);  // BM_X_Y/real_time -> X_Y
                    return n;
                };
                zr::bench::printFigure("dispatch: " + shortName(g[0]) + " vs " + shortName(g[i]) + ", time",
                                       ours->second, peer->second, ours->second / peer->second, "",
                                       zr::bench::Holds::kNoGoal);
            }
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize() has removed the flags it knows; anything left over ends the program before a
    // run starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::printf("pool threads at the end: %zu\n", dispatch::poolThreadCount());
    benchmark::Shutdown();
    return 0;
}
