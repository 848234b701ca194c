// Parse and serialize throughput of the JSON codec on the shared benchmark
// documents, side by side with RapidJSON (DOM), simdjson (its DOM parser; parsing only) and
// nlohmann::json in one run.
// Prints Google Benchmark's table, then MB/s per library and the ratios.
//
//   build-bench/bench/bench_json [--benchmark_min_time=...]
// Documents: ../shared/bench-data/json beside the repository, or ZR_BENCH_DATA_DIR.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <sstream>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "BenchFigure.h"
#include "json/JSONDecoder.h"
#include "json/JsonSerializer.h"

namespace {

const char* const kFiles[] = {"twitter.json", "citm_catalog.json", "canada.json"};

std::string load(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(ZR_SOURCE_DIR) / ".." / "shared" / "bench-data" / "json";
    if (const char* env = std::getenv("ZR_BENCH_DATA_DIR")) dir = env;
    std::ifstream in(dir / name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_json: cannot read %s\n", (dir / name).c_str());
        std::exit(1);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const std::string& document(const std::string& name) {
    static std::map<std::string, std::string> docs;
    auto it = docs.find(name);
    if (it == docs.end()) it = docs.emplace(name, load(name)).first;
    return it->second;
}

void ParseZr(benchmark::State& state, std::string name) {
    const std::string& text = document(name);
    zr::JSONDecoder decoder;
    for (auto _ : state) {
        zr::platform::Value v = decoder.objectWithUTF8StringLength(text.data(), text.size());
        if (v.isNull()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <unsigned Flags>
void ParseRapidJSON(benchmark::State& state, std::string name) {
    const std::string& text = document(name);
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse<Flags>(text.data(), text.size());
        if (d.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// simdjson as its documentation has it used: one parser kept across documents (its buffers
// reused), the text in a padded copy made once, outside the timing.
void ParseSimdjson(benchmark::State& state, std::string name) {
    const simdjson::padded_string text(document(name));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ParseNlohmann(benchmark::State& state, std::string name) {
    const std::string& text = document(name);
    for (auto _ : state) {
        auto j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Serializing is measured in bytes of the library's own compact output.
void SerializeZr(benchmark::State& state, std::string name) {
    const zr::platform::Value v = zr::objectFromJSONString(document(name));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = zr::JSONData(v);
        if (!out) state.SkipWithError("serialize failed");
        bytes = out->size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void SerializeRapidJSON(benchmark::State& state, std::string name) {
    rapidjson::Document d;
    d.Parse(document(name).c_str());
    std::size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void SerializeNlohmann(benchmark::State& state, std::string name) {
    const auto j = nlohmann::json::parse(document(name));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = j.dump();
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Keeps each benchmark's MB/s (the median when repeated) for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end() || r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Iteration || median) rates[r.run_name.str()] = it->second.value / 1e6;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    for (const char* file : kFiles) {
        const std::string f = file;
        benchmark::RegisterBenchmark(("Parse/zr/" + f).c_str(), ParseZr, f);
        benchmark::RegisterBenchmark(("Parse/rapidjson/" + f).c_str(), ParseRapidJSON<rapidjson::kParseDefaultFlags>,
                                     f);
        // The default mode rounds many long decimals wrongly; this one gives
        // strtod's double for every number, as ours does.
        benchmark::RegisterBenchmark(("Parse/rapidjson-full/" + f).c_str(),
                                     ParseRapidJSON<rapidjson::kParseFullPrecisionFlag>, f);
        benchmark::RegisterBenchmark(("Parse/simdjson/" + f).c_str(), ParseSimdjson, f);
        benchmark::RegisterBenchmark(("Parse/nlohmann/" + f).c_str(), ParseNlohmann, f);
        benchmark::RegisterBenchmark(("Serialize/zr/" + f).c_str(), SerializeZr, f);
        benchmark::RegisterBenchmark(("Serialize/rapidjson/" + f).c_str(), SerializeRapidJSON, f);
        benchmark::RegisterBenchmark(("Serialize/nlohmann/" + f).c_str(), SerializeNlohmann, f);
    }
    // Five repetitions in random order and their median by default: the ratios then hold on
    // a busy machine too. Flags given on the command line take precedence.
    zr::bench::MedianOfInterleavedRuns median;
    std::string minTime = "--benchmark_min_time=0.2";
    std::vector<char*> args = zr::bench::withDefaultFlags(
        argc, argv, {&median.repetitions, &median.aggregates, &median.interleave, &minTime});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // simdjson picks its kernel by the processor at run time: a table without the fast one says so.
    std::printf("\nsimdjson kernel: %s (%s)\n", simdjson::get_active_implementation()->name().c_str(),
                simdjson::get_active_implementation()->description().c_str());
    const std::string kernel = simdjson::get_active_implementation()->name();
    struct Figure {
        std::string what;
        double ours, peer;
        double goal = 0;  // the least ratio that holds; 0 for none
    };
    std::vector<Figure> figures;
    std::printf("%-10s %-18s %10s %10s %10s %10s %10s %9s %9s %9s %9s\n", "op", "file", "zr MB/s", "rapidjson",
                "rapid-full", "simdjson", "nlohmann", "zr/nloh", "zr/rapid", "zr/full", "zr/simd");
    for (const char* op : {"Parse", "Serialize"}) {
        for (const char* file : kFiles) {
            auto rate = [&](const char* lib) {
                auto it = reporter.rates.find(std::string(op) + "/" + lib + "/" + file);
                return it == reporter.rates.end() ? 0.0 : it->second;
            };
            const double zr = rate("zr"), rapid = rate("rapidjson"), full = rate("rapidjson-full"),
                         simd = rate("simdjson"), nloh = rate("nlohmann");
            if (zr == 0) continue;
            // Serializing has no full-precision mode and no simdjson: "-" there.
            auto figure = [](double v, char(&out)[16]) {
                if (v > 0) std::snprintf(out, sizeof out, "%.1f", v);
            };
            auto ratio = [zr](double v, char(&out)[16]) {
                if (v > 0) std::snprintf(out, sizeof out, "%.2f", zr / v);
            };
            char fullText[16] = "-", fullRatio[16] = "-", simdText[16] = "-", simdRatio[16] = "-";
            figure(full, fullText);
            ratio(full, fullRatio);
            figure(simd, simdText);
            ratio(simd, simdRatio);
            std::printf("%-10s %-18s %10.1f %10.1f %10s %10s %10.1f %9.2f %9.2f %9s %9s\n", op, file, zr, rapid,
                        fullText, simdText, nloh, nloh ? zr / nloh : 0.0, rapid ? zr / rapid : 0.0, fullRatio,
                        simdRatio);
            // Parsing is held to RapidJSON's full-precision mode, which gives every number
            // the double ours gives; its default mode rounds long decimals wrongly (and is
            // twice as fast on a document of numbers), so it is shown without a goal.
            const std::string what = std::string("json: ") + op + " " + file;
            const bool parse = std::string(op) == "Parse";
            if (full > 0) figures.push_back({what + " vs RapidJSON full precision, MB/s", zr, full, parse ? 1.2 : 0});
            figures.push_back({what + " vs RapidJSON" + (full > 0 ? " default mode" : "") + ", MB/s", zr, rapid});
            const bool textual = std::string(file) != "canada.json";  // canada is numbers
            if (simd > 0)
                figures.push_back({what + " vs simdjson DOM (" + kernel + "), MB/s", zr, simd, textual ? 0.5 : 0});
        }
    }
    // Throughput as a share of the peer's (above 1 is faster).
    for (const Figure& f : figures) {
        const double ratio = f.peer > 0 ? f.ours / f.peer : 0;
        if (f.goal == 0) {
            zr::bench::printFigure(f.what, f.ours, f.peer, ratio, "", zr::bench::Holds::kNoGoal);
            continue;
        }
        char goal[16];
        std::snprintf(goal, sizeof goal, ">= %.1fx", f.goal);
        zr::bench::printFigure(f.what, f.ours, f.peer, ratio, goal, f.peer > 0 && ratio >= f.goal);
    }
    benchmark::Shutdown();
    return 0;
}
