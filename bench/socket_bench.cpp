// QueueSocket against plain blocking sockets in two threads, on one loopback connection:
//   * throughput: 1 GiB sent in 64 KiB writes, read by length in 64 KiB reads;
//   * round trip: a 64-byte request answered by a 64-byte reply, with each socket's delegate
//     on a queue of its own (the common set-up) and with the delegate on the socket's queue;
//   * the blocking round trip again while eight other threads spin on the same processors, so
//     that a socket layer that busy-polls for its wake-ups (which once hid their cost when the
//     machine was idle) shows what it costs when it is not.
// Every case runs five times, the cases interleaved in random order; after the runs the program
// prints the medians of QueueSocket's figures as a share of the plain sockets'.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchArgs.h"
#include "BenchFigure.h"
#include "BenchSignal.h"
#include "sockets/QueueSocket.h"

using namespace zr;
using platform::DispatchQueue;

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kTotal = std::size_t{1} << 30;
constexpr std::size_t kMessage = 64;
constexpr int kRoundTrips = 1000;
constexpr int kLoadedRoundTrips = 300;
constexpr int kSpinners = 8;

using zr::bench::Signal;

/// Threads that spin until destroyed: a busy machine. They inherit the process's processors
/// (ZR_BENCH_CPUS), so they compete with both ends of the connection.
class Spinners {
public:
    explicit Spinners(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~Spinners() {
        stop_.store(true);
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// --- QueueSocket ---------------------------------------------------------------------------

// Server side: reads by length; after `expectBytes` it signals. Echo mode writes each read back.
class Receiver : public QueueSocketDelegate {
public:
    std::size_t readLength = kChunk;
    std::size_t expectBytes = 0;
    bool echo = false;
    std::shared_ptr<DispatchQueue> childQueue;  // null: each accepted socket gets a private queue
    std::size_t received = 0;  // touched only on the delegate queue
    Signal done;
    std::shared_ptr<QueueSocket> child;
    Signal accepted;

    std::shared_ptr<DispatchQueue> newSocketQueueForConnectionFromAddressOnSocket(const Data&,
                                                                                  const SocketPtr&) override {
        return childQueue;
    }
    void socketDidAcceptNewSocket(const SocketPtr&, const SocketPtr& s) override {
        child = s;
        // Bulk transfer keeps a few reads queued, so that the socket never waits for the
        // delegate to ask for the next one; the echo reads one request at a time.
        for (int i = 0; i < (echo ? 1 : 4); ++i) s->readDataToLengthWithTimeoutTag(readLength, -1, 0);
        accepted.set();
    }
    void socketDidReadDataWithTag(const SocketPtr& s, const Data& data, std::int32_t) override {
        if (echo) {
            s->writeDataWithTimeoutTag(Data(data), -1, 0);
        } else {
            received += data.size();
            if (received >= expectBytes) {
                received = 0;
                done.set();
            }
        }
        s->readDataToLengthWithTimeoutTag(readLength, -1, 0);
    }
};

// Client side: counts replies. In a chain it sends the next request from the reply's
// callback and signals only after the last one.
class Sender : public QueueSocketDelegate {
public:
    Signal connected;
    Signal replied;
    int chainLeft = 0;  // touched only on the delegate queue
    void socketDidConnectToHostPort(const SocketPtr&, const std::string&, std::uint16_t) override { connected.set(); }
    void socketDidReadDataWithTag(const SocketPtr& s, const Data&, std::int32_t) override {
        if (chainLeft > 0 && --chainLeft > 0) {
            sendRequest(*s);
            return;
        }
        replied.set();
    }
    static void sendRequest(QueueSocket& s) {
        static const Data request(kMessage, 0x11);
        s.writeDataWithTimeoutTag(request, -1, 0);
        s.readDataToLengthWithTimeoutTag(kMessage, -1, 0);
    }
};

struct QueuePair {
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
    std::shared_ptr<Sender> sender = std::make_shared<Sender>();
    std::shared_ptr<QueueSocket> server, client;

    // sameQueue: each socket's delegate queue is also its socket queue.
    explicit QueuePair(bool echo, bool sameQueue = false) {
        receiver->echo = echo;
        receiver->readLength = echo ? kMessage : kChunk;
        auto serverQueue = DispatchQueue::create("bench.server");
        auto clientQueue = DispatchQueue::create("bench.client");
        if (sameQueue) receiver->childQueue = serverQueue;
        server = QueueSocket::create(receiver, serverQueue);
        server->acceptOnInterfacePort(std::string("127.0.0.1"), 0);
        client = QueueSocket::create(sender, clientQueue, sameQueue ? clientQueue : nullptr);
        client->connectToHostOnPort("127.0.0.1", server->localPort());
        sender->connected.waitFor(1);
        receiver->accepted.waitFor(1);
        client->performBlock([&] {
            int on = 1;
            ::setsockopt(client->socketFD(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        });
        receiver->child->performBlock([&] {
            int on = 1;
            ::setsockopt(receiver->child->socketFD(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        });
    }
    ~QueuePair() {
        client->disconnect();
        receiver->child->disconnect();
        server->disconnect();
    }
};

void BM_Throughput_QueueSocket(benchmark::State& state) {
    QueuePair pair(false);
    pair.receiver->expectBytes = kTotal;
    auto chunk = std::make_shared<const Data>(kChunk, 0x42);
    for (auto _ : state) {
        for (std::size_t sent = 0; sent < kTotal; sent += kChunk) pair.client->writeDataWithTimeoutTag(chunk, -1, 0);
        pair.receiver->done.waitFor(1);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_Throughput_QueueSocket)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RoundTrip_QueueSocket(benchmark::State& state) {
    QueuePair pair(true, state.range(0) != 0);
    const Data request(kMessage, 0x11);
    for (auto _ : state) {
        for (int i = 0; i < kRoundTrips; ++i) {
            pair.client->writeDataWithTimeoutTag(request, -1, 0);
            pair.client->readDataToLengthWithTimeoutTag(kMessage, -1, 0);
            pair.sender->replied.waitFor(1);
        }
    }
}
BENCHMARK(BM_RoundTrip_QueueSocket)->ArgName("sameQueue")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RoundTripLoaded_QueueSocket(benchmark::State& state) {
    QueuePair pair(true);
    const Data request(kMessage, 0x11);
    Spinners load(kSpinners);
    for (auto _ : state) {
        for (int i = 0; i < kLoadedRoundTrips; ++i) {
            pair.client->writeDataWithTimeoutTag(request, -1, 0);
            pair.client->readDataToLengthWithTimeoutTag(kMessage, -1, 0);
            pair.sender->replied.waitFor(1);
        }
    }
}
BENCHMARK(BM_RoundTripLoaded_QueueSocket)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same traffic driven the asynchronous way: each reply's callback sends the next request,
// so no caller thread is woken per round trip (the plain client's thread is woken by its recv).
void BM_RoundTrip_QueueSocketChained(benchmark::State& state) {
    QueuePair pair(true, state.range(0) != 0);
    for (auto _ : state) {
        pair.client->performBlock([&] {
            pair.sender->chainLeft = kRoundTrips;
            Sender::sendRequest(*pair.client);
        });
        pair.sender->replied.waitFor(1);
    }
}
BENCHMARK(BM_RoundTrip_QueueSocketChained)->ArgName("sameQueue")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- plain blocking sockets, one thread per side ---------------------------------------------

struct PlainPair {
    int listener = -1, client = -1, server = -1;
    PlainPair() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(listener, 1);
        socklen_t len = sizeof sa;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        server = ::accept(listener, nullptr, nullptr);
        int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~PlainPair() {
        ::close(client);
        ::close(server);
        ::close(listener);
    }
};

bool readExactly(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void BM_Throughput_PlainSockets(benchmark::State& state) {
    PlainPair pair;
    const Data chunk(kChunk, 0x42);
    for (auto _ : state) {
        std::thread reader([&] {
            Data buffer(kChunk);
            for (std::size_t got = 0; got < kTotal; got += kChunk) readExactly(pair.server, buffer.data(), kChunk);
        });
        for (std::size_t sent = 0; sent < kTotal; sent += kChunk) writeAll(pair.client, chunk.data(), kChunk);
        reader.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_Throughput_PlainSockets)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RoundTrip_PlainSockets(benchmark::State& state) {
    PlainPair pair;
    std::thread echo([&] {
        Data buffer(kMessage);
        while (readExactly(pair.server, buffer.data(), kMessage)) writeAll(pair.server, buffer.data(), kMessage);
    });
    Data request(kMessage, 0x11), reply(kMessage);
    for (auto _ : state) {
        for (int i = 0; i < kRoundTrips; ++i) {
            writeAll(pair.client, request.data(), kMessage);
            readExactly(pair.client, reply.data(), kMessage);
        }
    }
    ::shutdown(pair.client, SHUT_WR);
    echo.join();
}
BENCHMARK(BM_RoundTrip_PlainSockets)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RoundTripLoaded_PlainSockets(benchmark::State& state) {
    PlainPair pair;
    std::thread echo([&] {
        Data buffer(kMessage);
        while (readExactly(pair.server, buffer.data(), kMessage)) writeAll(pair.server, buffer.data(), kMessage);
    });
    Data request(kMessage, 0x11), reply(kMessage);
    {
        Spinners load(kSpinners);
        for (auto _ : state) {
            for (int i = 0; i < kLoadedRoundTrips; ++i) {
                writeAll(pair.client, request.data(), kMessage);
                readExactly(pair.client, reply.data(), kMessage);
            }
        }
    }
    ::shutdown(pair.client, SHUT_WR);
    echo.join();
}
BENCHMARK(BM_RoundTripLoaded_PlainSockets)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            // Each repetition's own time, or (as by default) the median of the repetitions.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if ((r.run_type == Run::RT_Iteration || median) && r.iterations > 0 && !r.error_occurred) {
                std::string name = r.run_name.function_name;
                if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
                times_[name] = r.real_accumulated_time / static_cast<double>(r.iterations);
            }
        }
    }
    void printRatios() const {
        auto get = [&](const char* n) {
            auto it = times_.find(n);
            return it == times_.end() ? 0.0 : it->second;
        };
        const double tq = get("BM_Throughput_QueueSocket"), tp = get("BM_Throughput_PlainSockets");
        const double rp = get("BM_RoundTrip_PlainSockets");
        std::printf("\n");
        if (tq > 0 && tp > 0) {
            std::printf("throughput: QueueSocket %.0f MiB/s, plain %.0f MiB/s: %.0f%% of plain (target >= 80%%)\n",
                        1024.0 / tq, 1024.0 / tp, 100.0 * tp / tq);
            zr::bench::printFigure("sockets: 1 GiB throughput, MiB/s", 1024.0 / tq, 1024.0 / tp, tp / tq, ">= 0.80",
                                   tp / tq >= 0.8);
        }
        for (const char* bench : {"BM_RoundTrip_QueueSocket", "BM_RoundTrip_QueueSocketChained"}) {
            for (const char* variant : {"sameQueue:0", "sameQueue:1"}) {
                const double rq = get((std::string(bench) + "/" + variant).c_str());
                if (rq > 0 && rp > 0) {
                    // A blocking caller pays a thread wake-up and the reactor's calls that plain
                    // blocking sockets do not; a chained exchange pays neither.
                    const bool chained = std::string(bench).ends_with("Chained");
                    const double goal = chained ? 1.0 : 1.5;
                    std::printf("round trip (%s, %s): QueueSocket %.1f us, plain %.1f us: %.2fx plain "
                                "(target <= %.1fx)\n",
                                bench + 13, variant, 1e6 * rq / kRoundTrips, 1e6 * rp / kRoundTrips, rq / rp, goal);
                    zr::bench::printFigure(
                        std::string("sockets: 64-byte round trip, ") + (chained ? "chained" : "blocking caller") +
                            (variant[10] == '1' ? ", delegate on socket queue" : "") + ", us",
                        1e6 * rq / kRoundTrips, 1e6 * rp / kRoundTrips, rq / rp, chained ? "<= 1.0x" : "<= 1.5x",
                        rq / rp <= goal);
                }
            }
        }
        const double lq = get("BM_RoundTripLoaded_QueueSocket"), lp = get("BM_RoundTripLoaded_PlainSockets");
        if (lq > 0 && lp > 0) {
            std::printf("round trip with %d threads spinning: QueueSocket %.1f us, plain %.1f us: %.2fx plain "
                        "(target <= 2.0x)\n",
                        kSpinners, 1e6 * lq / kLoadedRoundTrips, 1e6 * lp / kLoadedRoundTrips, lq / lp);
            zr::bench::printFigure("sockets: 64-byte round trip, blocking caller, 8 threads spinning, us",
                                   1e6 * lq / kLoadedRoundTrips, 1e6 * lp / kLoadedRoundTrips, lq / lp, "<= 2.0x",
                                   lq / lp <= 2.0);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Five repetitions in random order and their medians by default: a round trip is a few
    // thread wake-ups, whose cost on a shared machine drifts by half within a minute, and a
    // ratio of two single runs taken at different moments measures that drift.
    zr::bench::MedianOfInterleavedRuns median;
    std::vector<char*> args =
        zr::bench::withDefaultFlags(argc, argv, {&median.repetitions, &median.aggregates, &median.interleave});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
