// Messages per second through the logging facade to a file logger, beside
// spdlog writing the same lines ("yyyy/MM/dd HH:mm:ss:SSS  text") to a file
// with the same rolling (1 MiB files, 5 kept).
//
// One iteration: T producer threads log 20000 messages between them, then the
// writer is drained (the facade's flushLog; for spdlog the logger's flush, or
// the async logger's thread pool finishing), so every message counted is in
// the file. The ratio is printed after the runs.

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchFigure.h"
#include "logging/FileLogger.h"
#include "logging/Log.h"
#include "logging/LogFileManagerDefault.h"

namespace {

constexpr int kMessagesPerIteration = 20000;

std::filesystem::path freshDir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / ("zr-bench-logging-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

template <class Produce, class Drain>
void runIteration(benchmark::State& state, int threads, Produce produce, Drain drain) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
        producers.emplace_back([&, t] {
            for (int i = t; i < kMessagesPerIteration; i += threads) produce(t, i);
        });
    for (auto& p : producers) p.join();
    drain();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void record(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kMessagesPerIteration); }

void BM_Facade_FileLogger(benchmark::State& state) {
    int threads = static_cast<int>(state.range(0));
    auto dir = freshDir("facade");
    auto logger = std::make_shared<zr::FileLogger>(std::make_shared<zr::LogFileManagerDefault>(dir.string()));
    zr::Log::addLogger(logger);
    for (auto _ : state) {
        runIteration(
            state, threads,
            [](int t, int i) {
                zr::Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__,
                                                                   "message %d from producer %d", i, t);
            },
            [] { zr::Log::flushLog(); });
    }
    zr::Log::removeLogger(logger);
    zr::Log::flushLog();
    record(state);
}

std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> spdlogSink(const char* name) {
    auto dir = freshDir(name);
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((dir / "log.txt").string(), 1048576, 5);
    sink->set_pattern("%Y/%m/%d %H:%M:%S:%e  %v");
    return sink;
}

void BM_Spdlog_Sync(benchmark::State& state) {
    int threads = static_cast<int>(state.range(0));
    auto logger = std::make_shared<spdlog::logger>("sync", spdlogSink("spdlog-sync"));
    for (auto _ : state) {
        runIteration(
            state, threads, [&](int t, int i) { logger->info("message {} from producer {}", i, t); },
            [&] { logger->flush(); });
    }
    record(state);
}

void BM_Spdlog_Async(benchmark::State& state) {
    int threads = static_cast<int>(state.range(0));
    auto sink = spdlogSink("spdlog-async");
    for (auto _ : state) {
        // A pool per iteration: its destruction drains the queue into the file.
        auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        auto logger =
            std::make_shared<spdlog::async_logger>("async", sink, pool, spdlog::async_overflow_policy::block);
        runIteration(
            state, threads, [&](int t, int i) { logger->info("message {} from producer {}", i, t); },
            [&] {
                logger->flush();
                logger.reset();
                pool.reset();
            });
    }
    record(state);
}

BENCHMARK(BM_Facade_FileLogger)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spdlog_Sync)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spdlog_Async)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

/// Keeps the messages per second of each run, for the ratio at the end.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.real_accumulated_time <= 0) continue;
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) perSecond[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perSecond;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto rate = [&](const std::string& name) {
        auto it = reporter.perSecond.find(name);
        return it == reporter.perSecond.end() ? 0.0 : it->second;
    };
    for (const char* threads : {"1", "8"}) {
        double facade = rate(std::string("BM_Facade_FileLogger/") + threads + "/manual_time");
        double sync = rate(std::string("BM_Spdlog_Sync/") + threads + "/manual_time");
        double async = rate(std::string("BM_Spdlog_Async/") + threads + "/manual_time");
        if (facade > 0 && sync > 0 && async > 0)
            std::printf("%s producer(s): facade %.0f msg/s, spdlog sync %.0f msg/s (ratio %.2f), "
                        "spdlog async %.0f msg/s (ratio %.2f)\n",
                        threads, facade, sync, facade / sync, async, facade / async);
        if (facade > 0 && sync > 0 && async > 0) {
            const std::string what = std::string("logging: ") + threads + " producer(s), msg/s vs spdlog ";
            zr::bench::printFigure(what + "sync", facade, sync, facade / sync, "", zr::bench::Holds::kNoGoal);
            zr::bench::printFigure(what + "async", facade, async, facade / async, "", zr::bench::Holds::kNoGoal);
        }
    }
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                ("zr-bench-logging-" + std::to_string(::getpid())));
    benchmark::Shutdown();
    return 0;
}
