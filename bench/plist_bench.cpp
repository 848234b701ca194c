// Reading the largest documents the property-list bounds let through, in milliseconds, beside
// libplist reading the same bytes: a flat array of as many values as allowed (XML and binary),
// a flat XML array of strings as macro lists hold them, a flat dictionary whose keys come in
// reverse order, and binary lists whose shared objects expand to the value bound (arrays that
// each hold the next twice) and to the byte bound (one string referred to over and over).
// Goal: each under 100 ms. Then lists in an encoding other than UTF-8, which libplist takes
// byte for byte: 31 MiB whose bytes each become a character of four bytes (SCSU) or three
// (Windows-1252), refused at the strings' bound, beside a UTF-8 list of that length read whole
// (goal: no slower than it), and the largest list in ISO-8859-1 the bound lets through.
//
//   build-bench/bench/bench_plist [--benchmark_min_time=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "BenchArgs.h"
#include "BenchFigure.h"
#include "platform/PropertyList.h"

using namespace zr::platform;

namespace {

/// A binary list of the given objects (offsets and references four bytes wide), object 0 on top.
Data binaryList(const std::vector<Data>& objects) {
    Data b = dataFromString("bplist00");
    std::vector<std::uint32_t> offsets;
    auto put = [](Data& out, std::uint64_t v, int bytes) {
        for (int s = (bytes - 1) * 8; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
    };
    for (const Data& o : objects) {
        offsets.push_back(static_cast<std::uint32_t>(b.size()));
        b.insert(b.end(), o.begin(), o.end());
    }
    const std::uint64_t table = b.size();
    for (auto o : offsets) put(b, o, 4);
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 4, 4});
    put(b, objects.size(), 8);
    put(b, 0, 8);
    put(b, table, 8);
    return b;
}

/// A marker of `type` with `count`, the count following as a 4-byte integer.
Data marker(std::uint8_t type, std::uint32_t count) {
    return {static_cast<std::uint8_t>(type << 4 | 0xF), 0x12, static_cast<std::uint8_t>(count >> 24),
            static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count)};
}

void putRef(Data& out, std::uint32_t r) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(r >> s));
}

// The top collection is a value too.
const std::uint32_t kFlat = static_cast<std::uint32_t>(kPropertyListMaxValues - 1);

Data flatXml() {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    for (std::uint32_t i = 0; i < kFlat; ++i) s += "\t<integer>" + std::to_string(i) + "</integer>\n";
    return dataFromString(s + "</array>\n</plist>\n");
}

Data stringsXml() {
    // What macro lists hold: text with markup written as entities, carriage returns as
    // references, and raw control characters, as earlier versions wrote them.
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    for (std::uint32_t i = 0; i < kFlat; ++i)
        s += "\t<string>[CTRL+" + std::to_string(i) + "]&#13;&lt;step&gt;\x01 &amp; \xC3\xA9</string>\n";
    return dataFromString(s + "</array>\n</plist>\n");
}

Data flatBinary() {
    std::vector<Data> objects{marker(0xA, kFlat)};
    for (std::uint32_t i = 0; i < kFlat; ++i) {
        putRef(objects[0], i + 1);
        objects.push_back({0x12, static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                           static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
    }
    return binaryList(objects);
}

Data reverseKeysBinary() {
    // Keys "k0262142" down to "k0000000", all holding one shared true.
    std::vector<Data> objects{marker(0xD, kFlat)};
    for (std::uint32_t i = 0; i < kFlat; ++i) putRef(objects[0], i + 1);
    for (std::uint32_t i = 0; i < kFlat; ++i) putRef(objects[0], kFlat + 1);
    for (std::uint32_t i = 0; i < kFlat; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%07u", kFlat - 1 - i);
        Data o{0x58};
        o.insert(o.end(), key, key + 8);
        objects.push_back(o);
    }
    objects.push_back({0x09});
    return binaryList(objects);
}

Data sharedArraysBinary() {
    // 17 arrays each holding the next twice, the last empty: 2^18 - 1 values.
    std::vector<Data> objects;
    for (std::uint32_t i = 0; i < 17; ++i) {
        objects.push_back({0xA2});
        putRef(objects.back(), i + 1);
        putRef(objects.back(), i + 1);
    }
    objects.push_back({0xA0});
    return binaryList(objects);
}

Data sharedStringBinary() {
    // A string of 1 MiB referred to 31 times: 31 MiB of strings from a file of 1 MiB.
    constexpr std::uint32_t kString = 1u << 20, kTimes = 31;
    std::vector<Data> objects{marker(0xA, kTimes)};
    for (std::uint32_t i = 0; i < kTimes; ++i) putRef(objects[0], 1);
    Data s = marker(0x5, kString);
    s.resize(s.size() + kString, 'x');
    objects.push_back(std::move(s));
    return binaryList(objects);
}

/// A list of one string, `text`, in `encoding`.
Data encodedList(const char* encoding, const std::string& text) {
    return dataFromString("<?xml version=\"1.0\" encoding=\"" + std::string(encoding) +
                          "\"?>\n<plist version=\"1.0\"><dict><key>appname</key><string>" + text +
                          "</string></dict></plist>\n");
}

constexpr std::size_t kEncodedLength = 31u << 20;

Data utf8Twin() {
    std::string text;
    text.reserve(kEncodedLength);
    while (text.size() + 4 <= kEncodedLength) text += "\U0001F600";
    return encodedList("UTF-8", text);
}

struct Document {
    const char* name;
    const char* what;
    Data bytes;
    bool refused = false;        // our reader refuses it
    const char* twin = nullptr;  // the document whose time ours is to stay within
    bool within100ms = true;     // false: tens of MiB of text, whose time is shown, not judged
};

std::vector<Document>& documents() {
    static std::vector<Document> docs = [] {
        std::vector<Document> d;
        d.push_back({"flat-xml", "a flat XML array of 262 143 integers", flatXml()});
        d.push_back({"strings-xml", "a flat XML array of 262 143 strings with entities and control characters",
                     stringsXml()});
        d.push_back({"flat-binary", "a flat binary array of 262 143 integers", flatBinary()});
        d.push_back({"reverse-keys", "a binary dictionary of 262 143 keys in reverse order", reverseKeysBinary()});
        d.push_back({"shared-arrays", "binary arrays sharing each other, 262 143 values", sharedArraysBinary()});
        d.push_back({"shared-string", "a binary 1 MiB string referred to 31 times", sharedStringBinary()});
        d.push_back({"utf8-31mib", "an XML string of 31 MiB in UTF-8", utf8Twin(), false, nullptr, false});
        // SCSU: the window on U+1F600 onwards, then bytes from 0x80 in it.
        d.push_back({"scsu-31mib", "an XML string of 31 MiB in SCSU, a byte to a 4-byte character (refused)",
                     encodedList("SCSU", "\x0B\x01\xEC" + std::string(kEncodedLength, '\x80')), true,
                     "utf8-31mib"});
        d.push_back({"cp1252-31mib", "an XML string of 31 MiB of Windows-1252 euro signs (refused)",
                     encodedList("Windows-1252", std::string(kEncodedLength, '\x80')), true, "utf8-31mib"});
        d.push_back({"latin1-largest", "the largest XML string in ISO-8859-1, 16 MiB of accents",
                     encodedList("ISO-8859-1", std::string(kPropertyListMaxBytes / 2 - 4096, '\xE9')), false, nullptr,
                     false});
        return d;
    }();
    return docs;
}

void ReadOurs(benchmark::State& state, const Document* doc) {
    for (auto _ : state) {
        auto v = propertyListFromData(doc->bytes);
        if (!v && !doc->refused) state.SkipWithError(v.error().localizedDescription().c_str());
        if (v && doc->refused) state.SkipWithError("read what is to be refused");
        benchmark::DoNotOptimize(v);
    }
}

void ReadLibplist(benchmark::State& state, const Document* doc) {
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_memory(reinterpret_cast<const char*>(doc->bytes.data()), static_cast<std::uint32_t>(doc->bytes.size()),
                          &root);
        if (!root) state.SkipWithError("libplist refused it");
        plist_free(root);
    }
}

class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Iteration || median)
                ms[r.run_name.str()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
        }
    }
    std::map<std::string, double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Document& d : documents()) {
        benchmark::RegisterBenchmark((std::string("Read/zr/") + d.name).c_str(), ReadOurs, &d)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Read/libplist/") + d.name).c_str(), ReadLibplist, &d)
            ->Unit(benchmark::kMillisecond);
    }
    zr::bench::MedianOfInterleavedRuns median;
    std::string minTime = "--benchmark_min_time=0.5";
    std::vector<char*> args = zr::bench::withDefaultFlags(
        argc, argv, {&median.repetitions, &median.aggregates, &median.interleave, &minTime});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Milliseconds to read; the ratio is libplist's time over ours (above 1: ours is faster).
    for (const Document& d : documents()) {
        const double ours = reporter.ms[std::string("Read/zr/") + d.name];
        const double peer = reporter.ms[std::string("Read/libplist/") + d.name];
        const std::string what = std::string("plist: read ") + d.what + " (" +
                                 std::to_string(d.bytes.size() >> 10) + " KiB) vs libplist, ms";
        const double ratio = ours > 0 && peer > 0 ? peer / ours : 0;
        if (d.twin) {
            const double twin = reporter.ms[std::string("Read/zr/") + d.twin];
            zr::bench::printFigure(what, ours, peer, ratio, "<= UTF-8 of its length", ours > 0 && ours <= twin);
        } else if (!d.within100ms) {
            zr::bench::printFigure(what, ours, peer, ratio, "", zr::bench::Holds::kNoGoal);
        } else {
            zr::bench::printFigure(what, ours, peer, ratio, "< 100 ms", ours > 0 && ours < 100);
        }
    }
    benchmark::Shutdown();
    return 0;
}
