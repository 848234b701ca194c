// The embedded web server against nginx (Debian's, one worker) serving the same files on
// loopback in the same run: wrk with 16 keep-alive connections on a 1 KB file (the best of
// five alternating rounds per server), and curl transfer rates for a 100 MB GET and a
// 100 MB POST (our side: a connection whose body hook discards the bytes; nginx: a location
// that reads and discards the body).
// Needs nginx and wrk (scripts/packages/webserver.txt); prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "BenchFigure.h"
#include "common/Loopback.h"
#include "webserver/HTTPServer.h"

namespace {

namespace fs = std::filesystem;

using zr::testing::commandOutput;
using zr::testing::freeLoopbackPort;
using zr::testing::portListens;

class DiscardingConnection : public zr::HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;
    bool supportsMethodAtPath(const std::string& method, const std::string& path) override {
        return method == "POST" || HTTPConnection::supportsMethodAtPath(method, path);
    }
    void processBodyData(const zr::Data& data) override { received_ += data.size(); }
    std::shared_ptr<zr::HTTPResponse> httpResponseForMethodURI(const std::string& method,
                                                               const std::string& path) override {
        if (method == "POST") return std::make_shared<zr::HTTPDataResponse>(zr::Data{'o', 'k'});
        return HTTPConnection::httpResponseForMethodURI(method, path);
    }

private:
    std::uint64_t received_ = 0;
};

struct Peers {
    fs::path dir;
    std::shared_ptr<zr::HTTPServer> ours;
    pid_t nginx = -1;
    std::uint16_t ourPort = 0, nginxPort = 0;

    Peers() {
        char tmpl[] = "/tmp/zr-webbench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);  // nginx's workers read it
        fs::create_directories(dir / "www");
        std::ofstream(dir / "www/1k.bin") << std::string(1024, 'k');
        {
            std::ofstream big(dir / "www/100m.bin", std::ios::binary);
            std::string block(1 << 20, 'b');
            for (int i = 0; i < 100; ++i) big << block;
        }
        ours = zr::HTTPServer::create(zr::platform::ServicePublisher::inProcess());
        ours->setDocumentRoot((dir / "www").string());
        ours->setConnectionClass<DiscardingConnection>();
        ours->start();
        ourPort = ours->listeningPort();
        nginxPort = freeLoopbackPort();
        std::ofstream(dir / "nginx.conf") << "worker_processes 1;\ndaemon off;\npid " << (dir / "nginx.pid").string()
                                          << ";\nerror_log " << (dir / "error.log").string()
                                          << ";\nevents { worker_connections 1024; }\nhttp {\n access_log off;\n"
                                          << " sendfile on;\n client_max_body_size 0;\n client_body_temp_path "
                                          << (dir / "body").string() << ";\n server {\n  listen 127.0.0.1:"
                                          << nginxPort << ";\n  root " << (dir / "www").string()
                                          << ";\n  location /upload { return 200 ok; }\n }\n}\n";
        nginx = ::fork();
        if (nginx == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // no stray nginx when the benchmark is killed
            ::execlp("nginx", "nginx", "-c", (dir / "nginx.conf").c_str(), "-p", dir.c_str(), nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 300 && !portListens(nginxPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!portListens(nginxPort)) std::fprintf(stderr, "nginx did not start: see %s\n", (dir / "error.log").c_str());
    }
    ~Peers() {
        ours->stop();
        if (nginx > 0) {
            ::kill(nginx, SIGTERM);
            ::waitpid(nginx, nullptr, 0);
        }
        fs::remove_all(dir);
    }
};

Peers* peers = nullptr;
std::map<std::string, double> results;

std::uint16_t portOf(bool nginx) { return nginx ? peers->nginxPort : peers->ourPort; }

double requestsPerSecond(bool nginx, int seconds) {
    const auto out = commandOutput("wrk -t2 -c16 -d" + std::to_string(seconds) + "s http://127.0.0.1:" +
                                   std::to_string(portOf(nginx)) + "/1k.bin");
    std::smatch m;
    return std::regex_search(out, m, std::regex("Requests/sec:\\s*([0-9.]+)")) ? std::stod(m[1]) : 0;
}

// The two servers in turn, five rounds of two seconds each, and the best
// round of each side: where the scheduler puts the threads of the server and
// of wrk moves either server's rate by up to a third from one round to the
// next (both show it), and the best round is what the server can do. The
// medians are kept too. ZR_BENCH_ROUNDS=1 prints every round.
void BM_RequestsPerSecond1KB(benchmark::State& state) {
    constexpr int kRounds = 5, kSeconds = 2;
    std::vector<double> rounds[2];
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r)
            for (bool nginx : {false, true}) {
                rounds[nginx].push_back(requestsPerSecond(nginx, kSeconds));
                if (std::getenv("ZR_BENCH_ROUNDS"))
                    std::fprintf(stderr, "round %d %s %.0f\n", r, nginx ? "nginx" : "ours", rounds[nginx].back());
            }
        state.SetIterationTime(2 * kRounds * kSeconds);
    }
    for (bool nginx : {false, true}) {
        auto& v = rounds[nginx];
        std::sort(v.begin(), v.end());
        const std::string side = nginx ? "nginx" : "ours";
        state.counters[side + "_req_per_s"] = v.empty() ? 0 : v.back();
        results["rps_" + side] = v.empty() ? 0 : v.back();
        results["rps_median_" + side] = v.empty() ? 0 : v[v.size() / 2];
    }
}

void BM_Get100MB(benchmark::State& state) {
    const bool nginx = state.range(0);
    double seconds = 0;  // over all transfers: one short transfer alone is mostly noise
    for (auto _ : state) {
        const auto out = commandOutput("curl -s -o /dev/null -w '%{speed_download}' http://127.0.0.1:" +
                                std::to_string(portOf(nginx)) + "/100m.bin");
        const double t = 100.0 / std::max(std::atof(out.c_str()) / 1e6, 1e-9);
        seconds += t;
        state.SetIterationTime(t);
    }
    const double mbps = seconds > 0 ? 100.0 * static_cast<double>(state.iterations()) / seconds : 0;
    state.counters["MB_per_s"] = mbps;
    results[std::string("get_") + (nginx ? "nginx" : "ours")] = mbps;
    state.SetLabel(nginx ? "nginx" : "ours");
}

void BM_Post100MB(benchmark::State& state) {
    const bool nginx = state.range(0);
    double seconds = 0;
    for (auto _ : state) {
        const auto out = commandOutput("curl -s -o /dev/null -w '%{speed_upload}' -H 'Expect:' -H "
                                "'Content-Type: application/octet-stream' --data-binary @" +
                                (peers->dir / "www/100m.bin").string() + " http://127.0.0.1:" +
                                std::to_string(portOf(nginx)) + "/upload");
        const double t = 100.0 / std::max(std::atof(out.c_str()) / 1e6, 1e-9);
        seconds += t;
        state.SetIterationTime(t);
    }
    const double mbps = seconds > 0 ? 100.0 * static_cast<double>(state.iterations()) / seconds : 0;
    state.counters["MB_per_s"] = mbps;
    results[std::string("post_") + (nginx ? "nginx" : "ours")] = mbps;
    state.SetLabel(nginx ? "nginx" : "ours");
}

BENCHMARK(BM_RequestsPerSecond1KB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Get100MB)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Post100MB)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Peers p;
    peers = &p;
    benchmark::RunSpecifiedBenchmarks();
    auto ratio = [](const char* a, const char* b) {
        const double d = results[b];
        return d > 0 ? results[a] / d : 0.0;
    };
    std::printf("\nours / nginx: requests per second %.2f (target >= 0.80), GET MB/s %.2f (target >= 0.70), "
                "POST MB/s %.2f (target >= 0.90); requests per second of the median rounds %.2f\n",
                ratio("rps_ours", "rps_nginx"), ratio("get_ours", "get_nginx"), ratio("post_ours", "post_nginx"),
                ratio("rps_median_ours", "rps_median_nginx"));
    for (auto [what, key, goal] :
         {std::tuple{"requests per second", "rps", 0.80}, std::tuple{"100 MB GET, MB/s", "get", 0.70},
          std::tuple{"100 MB POST, MB/s", "post", 0.90}}) {
        const std::string k = key;
        const double r = ratio((k + "_ours").c_str(), (k + "_nginx").c_str());
        char goalText[16];
        std::snprintf(goalText, sizeof goalText, ">= %.2f", goal);
        zr::bench::printFigure(std::string("webserver: ") + what + " vs nginx", results[k + "_ours"],
                               results[k + "_nginx"], r, goalText, r >= goal);
    }
    benchmark::Shutdown();
    return 0;
}
