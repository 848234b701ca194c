// Messages per second through the logging facade to a file logger, beside
// spdlog writing the same lines ("yyyy/MM/dd HH:mm:ss:SSS  text") to a file
// with the same rolling (1 MiB files, 5 kept).
//
// One iteration: T producer threads log 20000 messages between them, then the
// writer is drained (the facade's flushLog; for spdlog the logger's flush, or
// the async logger's thread pool finishing), so every message counted is in
// the file. Each iteration writes into a folder of its own (set up outside the
// timing), whose lines are counted afterwards: a run that lost one fails. The
// ratio is printed after the runs.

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
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchArgs.h"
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

/// The lines in every file of `dir`.
long countLines(const std::filesystem::path& dir) {
    long lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        char buffer[1 << 16];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            for (std::streamsize i = 0; i < in.gcount(); ++i) lines += buffer[i] == '\n';
            if (!in) break;
        }
    }
    return lines;
}

/// Fails the run unless the iteration's folder holds every message, one per line.
bool checkLines(benchmark::State& state, const std::filesystem::path& dir) {
    const long lines = countLines(dir);
    if (lines == kMessagesPerIteration) return true;
    const std::string message = "lost lines: " + std::to_string(lines) + " of " + std::to_string(kMessagesPerIteration);
    state.SkipWithError(message.c_str());
    return false;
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
    for (auto _ : state) {
        auto dir = freshDir("facade");
        auto logger = std::make_shared<zr::FileLogger>(std::make_shared<zr::LogFileManagerDefault>(dir.string()));
        zr::Log::addLogger(logger);
        runIteration(
            state, threads,
            [](int t, int i) {
                zr::Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__,
                                                                   "message %d from producer %d", i, t);
            },
            [] { zr::Log::flushLog(); });
        zr::Log::removeLogger(logger);
        zr::Log::flushLog();
        logger.reset();
        if (!checkLines(state, dir)) break;
    }
    record(state);
}

std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> spdlogSink(const std::filesystem::path& dir) {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((dir / "log.txt").string(), 1048576, 5);
    sink->set_pattern("%Y/%m/%d %H:%M:%S:%e  %v");
    return sink;
}

void BM_Spdlog_Sync(benchmark::State& state) {
    int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto dir = freshDir("spdlog-sync");
        auto logger = std::make_shared<spdlog::logger>("sync", spdlogSink(dir));
        runIteration(
            state, threads, [&](int t, int i) { logger->info("message {} from producer {}", i, t); },
            [&] { logger->flush(); });
        logger.reset();
        if (!checkLines(state, dir)) break;
    }
    record(state);
}

void BM_Spdlog_Async(benchmark::State& state) {
    int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto dir = freshDir("spdlog-async");
        auto sink = spdlogSink(dir);
        // A pool per iteration: its destruction drains the queue into the file.
        auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        auto logger = std::make_shared<spdlog::async_logger>("async", sink, pool, spdlog::async_overflow_policy::block);
        runIteration(
            state, threads, [&](int t, int i) { logger->info("message {} from producer {}", i, t); },
            [&] {
                logger->flush();
                logger.reset();
                pool.reset();
            });
        sink.reset();
        if (!checkLines(state, dir)) break;
    }
    record(state);
}

BENCHMARK(BM_Facade_FileLogger)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spdlog_Sync)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spdlog_Async)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

/// Keeps the messages per second of each benchmark (the median when repeated), for the ratios at the end.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) {
                failed = true;
                continue;
            }
            auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) perSecond[run.run_name.str()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perSecond;
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Five repetitions in random order and their median by default: the ratios then hold on
    // a busy machine too. Flags given on the command line take precedence.
    zr::bench::MedianOfInterleavedRuns median;
    std::vector<char*> args =
        zr::bench::withDefaultFlags(argc, argv, {&median.repetitions, &median.aggregates, &median.interleave});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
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
            std::printf(
                "%s producer(s): facade %.0f msg/s, spdlog sync %.0f msg/s (ratio %.2f), "
                "spdlog async %.0f msg/s (ratio %.2f)\n",
                threads, facade, sync, facade / sync, async, facade / async);
        if (facade > 0 && sync > 0 && async > 0) {
            // One producer, every line on disk: at least as fast as either of spdlog's file loggers.
            const std::string what = std::string("logging: ") + threads + " producer(s), msg/s vs spdlog ";
            const bool one = std::string(threads) == "1";
            const std::string goal = one ? ">= 1.0x" : "";
            for (const auto& [peer, name] : {std::pair{sync, "sync"}, std::pair{async, "async"}}) {
                if (one)
                    zr::bench::printFigure(what + name, facade, peer, facade / peer, goal, facade >= peer);
                else
                    zr::bench::printFigure(what + name, facade, peer, facade / peer, "", zr::bench::Holds::kNoGoal);
            }
        }
    }
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                ("zr-bench-logging-" + std::to_string(::getpid())));
    benchmark::Shutdown();
    if (reporter.failed) {
        std::fprintf(stderr, "bench_logging: a run failed (lines lost?)\n");
        return 1;
    }
    return 0;
}
