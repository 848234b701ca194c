// The embedded web server against nginx (Debian's, one worker) serving the same files on
// loopback in the same run: wrk with 16 keep-alive connections on a 1 KB file (the best of
// five alternating rounds per server), and curl transfer rates for a 100 MB GET and a
// 100 MB POST (our side: a connection whose body hook discards the bytes; nginx: a location
// that reads and discards the body).
// Needs nginx and wrk (scripts/packages/webserver.txt); prints the ratios at the end.
// Beside them, one figure of ours alone: the p99 of a small page's round trip while another
// client sends, one after another, requests naming a hundred thousand byte ranges, against
// the same p99 without that client (all connections share one queue, so what one request
// costs there every other client waits for).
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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>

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
        std::ofstream(dir / "www/index.html") << "<html><body>" << std::string(1000, 'p') << "</body></html>";
        std::ofstream(dir / "www/300k.bin") << std::string(300000, 'r');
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
        std::ofstream(dir / "nginx.conf")
            << "worker_processes 1;\ndaemon off;\npid " << (dir / "nginx.pid").string() << ";\nerror_log "
            << (dir / "error.log").string() << ";\nevents { worker_connections 1024; }\nhttp {\n access_log off;\n"
            << " sendfile on;\n client_max_body_size 0;\n client_body_temp_path " << (dir / "body").string()
            << ";\n server {\n  listen 127.0.0.1:" << nginxPort << ";\n  root " << (dir / "www").string()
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
    const auto out = commandOutput("wrk -t2 -c16 -d" + std::to_string(seconds) +
                                   "s http://127.0.0.1:" + std::to_string(portOf(nginx)) + "/1k.bin");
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
        const auto out = commandOutput(
            "curl -s -o /dev/null -w '%{speed_upload}' -H 'Expect:' -H "
            "'Content-Type: application/octet-stream' --data-binary @" +
            (peers->dir / "www/100m.bin").string() + " http://127.0.0.1:" + std::to_string(portOf(nginx)) + "/upload");
        const double t = 100.0 / std::max(std::atof(out.c_str()) / 1e6, 1e-9);
        seconds += t;
        state.SetIterationTime(t);
    }
    const double mbps = seconds > 0 ? 100.0 * static_cast<double>(state.iterations()) / seconds : 0;
    state.counters["MB_per_s"] = mbps;
    results[std::string("post_") + (nginx ? "nginx" : "ours")] = mbps;
    state.SetLabel(nginx ? "nginx" : "ours");
}

// A blocking keep-alive client of our server on loopback.
class Client {
public:
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() { ::close(fd_); }
    /// Sends `request` and reads one reply with a Content-Length; false when the server closed.
    bool exchange(const std::string& request) {
        for (std::size_t off = 0; off < request.size();) {
            const ssize_t n = ::send(fd_, request.data() + off, request.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += static_cast<std::size_t>(n);
        }
        std::string got;
        std::size_t want = std::string::npos;
        char buf[65536];
        while (want == std::string::npos || got.size() < want) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            got.append(buf, static_cast<std::size_t>(n));
            const auto end = got.find("\r\n\r\n");
            if (want == std::string::npos && end != std::string::npos) {
                const auto at = got.find("Content-Length: ");
                want = end + 4 + (at < end ? std::stoull(got.substr(at + 16)) : 0);
            }
        }
        return true;
    }

private:
    int fd_ = -1;
};

// A request naming `pieces` one-byte ranges two bytes apart, over as many "Range" lines as a
// head may carry.
std::string manyRangesRequest(std::size_t pieces) {
    std::string request = "GET /300k.bin HTTP/1.1\r\nHost: x\r\n", line = "bytes=";
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::string piece = std::to_string(i * 2);
        if (line.size() + piece.size() > 8000) {
            request += "Range: " + line + "\r\n";
            line.clear();
        }
        line += (line.empty() || line == "bytes=" ? "" : ",") + piece;
    }
    return request + "Range: " + line + "\r\n\r\n";
}

double p99Milliseconds(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)] * 1e3;
}

void BM_PageP99WhileManyRanges(benchmark::State& state) {
    constexpr int kRequests = 2000;
    const std::string page = "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n";
    auto roundTrips = [&] {
        std::vector<double> v;
        Client client(peers->ourPort);
        for (int i = 0; i < kRequests; ++i) {
            const auto started = std::chrono::steady_clock::now();
            if (!client.exchange(page)) break;
            v.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
        return v;
    };
    double alone = 0, loaded = 0;
    long abusive = 0;
    for (auto _ : state) {
        alone = p99Milliseconds(roundTrips());
        std::atomic<bool> stop{false};
        std::thread abuser([&] {
            const std::string ranges = manyRangesRequest(100000);
            while (!stop) {
                Client c(peers->ourPort);
                if (c.exchange(ranges)) ++abusive;
            }
        });
        loaded = p99Milliseconds(roundTrips());
        stop = true;
        abuser.join();
        state.SetIterationTime(1);
    }
    state.counters["p99_ms_alone"] = alone;
    state.counters["p99_ms_while_ranges"] = loaded;
    state.counters["range_requests"] = static_cast<double>(abusive);
    results["page_p99_alone"] = alone;
    results["page_p99_ranges"] = loaded;
}

BENCHMARK(BM_PageP99WhileManyRanges)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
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
    std::printf(
        "\nours / nginx: requests per second %.2f (target >= 0.80), GET MB/s %.2f (target >= 0.70), "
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
    // Ours against ours alone: the peer column is the page's p99 without the ranges.
    const double loaded = results["page_p99_ranges"], alone = results["page_p99_alone"];
    zr::bench::printFigure("webserver: page p99 ms while 100 000 ranges are asked (vs alone)", loaded, alone,
                           alone > 0 ? loaded / alone : 0, "<= 100 ms", loaded > 0 && loaded <= 100);
    benchmark::Shutdown();
    return 0;
}
