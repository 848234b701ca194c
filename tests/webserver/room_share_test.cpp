// The room as crowds that used to win it meet it, beside a person on another host: a crowd of
// uploads trickling just above the slow floor from one address, the same from two, eight
// addresses each holding eight uploads at 3 KB/s (shares rounded up let them keep every
// place), many addresses each holding a kept-alive connection idle, and 63 addresses each
// holding one byte of a request's head, arriving while a desktop's six uploads are under way,
// and one address trickling 32 uploads at 3 KB/s beside 31 addresses each sending request heads
// a line at a time on a kept-alive connection (a head of 95 lines every 9.5 s, each answered and
// followed by the next: never idle, never a transfer), or 31 addresses each renewing a head of
// 2.5 s on a new connection as soon as the last is answered (or keeping silent for 2.7 s, then
// sending a whole head), beside 33 uploads; 8 addresses of nine uploads each while the person's
// first head comes slowly; and one address streaming 16 heads beside a storm of connects of its
// own (a burst of 500, then 50 a second) and a desktop's uploads already under way, where the
// server's descriptors stay bounded; over IPv4 and over IPv6. Each crowd is a
// peer of our own (tests/peers/hostile_crowd_client.py) on loopback addresses of its own, the
// person another one on 127.0.0.2 and, where a desktop sends its uploads from a host of its own,
// a third on 127.0.0.3; all stop by themselves (bounded in connections and time). The verdict is
// what the person got: the page asked every half second served each time, a PUT of a few MB at a
// LAN's pace stored, a file through the upload page's form completed, a download read at 50 KB/s
// whole, and a desktop's six uploads at once all stored, none cut.
//
// Each case runs in a network namespace the test makes when it can: loopback only, IPv6
// addresses of its own (the host's loopback has one, ::1), and the TCP send buffers capped at
// 128 KiB as a phone's are. The test program runs itself again inside it for the case, so
// that every socket of that run, the server's and the peers', is the namespace's. Without a
// namespace the IPv4 cases run on the host's loopback with the buffers the system gives, and
// the IPv6 case is skipped, saying why.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "common/ProcessFootprint.h"
#include "common/PythonPeer.h"
#include "common/RunawayBound.h"
#include "json/JsonSerializer.h"
#include "logging/AbstractLogger.h"
#include "logging/Log.h"
#include "platform/Files.h"
#include "webserver/MyDAVConnection.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

using test::eventually;
using testing::FootprintWatch;
using testing::kRunawaySeconds;
using testing::PythonPeer;
using testing::processorSeconds;

// Set in the run of the test program that a case starts inside its namespace.
constexpr const char* kInsideVariable = "ZR_ROOM_SHARE_INSIDE";
// IPv6 addresses of the namespace's loopback: the person's, the desktop's, and the crowd's
// (crowd6).
constexpr const char* kPerson6 = "fd5a:7a52:6f6f:6d::2";
constexpr const char* kDesktop6 = "fd5a:7a52:6f6f:6d::3";
constexpr const char* kPerson4 = "127.0.0.2";
constexpr const char* kDesktop4 = "127.0.0.3";
constexpr int kCrowdAddresses6 = 64;
std::string crowd6(int i) {
    char address[64];
    std::snprintf(address, sizeof address, "fd5a:7a52:6f6f:6d::%x", 0x100 + i);
    return address;
}
// The crowd's IPv4 addresses begin here (127.0.0.10, .11, ...).
constexpr int kCrowdFirst4 = 10;
constexpr int kSendBufferCap = 128 << 10;

struct CrowdShape {
    const char* name;
    /// "trickle": bodies announced long and sent `piece` bytes every 0.1 s (110: 1.1 KB/s, just
    /// above the slow floor), each opened again when answered; "kept": one "GET /" each, then
    /// idle; "head": one byte of a request's head each, then nothing.
    const char* mode;
    std::int64_t connections;
    int addresses;
    bool ipv6 = false;
    const char* method = "PUT";
    std::int64_t length = 400ll << 20;
    std::int64_t piece = 110;
    /// Where the six uploads at once come from: the person's own address, or a desktop's of its
    /// own (beside the person, or under way before the crowd comes).
    bool desktop = false;
    bool desktopFirst = false;
    /// How long a trickle the server answered waits before it comes again (0: at once). The
    /// crowds of many addresses wait a little, so that one refused does not come back thousands of
    /// times a second: the case is about how the places are shared, and that churn only burns the
    /// processors every other test of the run shares.
    double reopenAfter = 0;
    /// A second crowd beside the first, from addresses of its own (after the first's): "stream",
    /// request heads sent a 120-byte line every 0.1 s, 95 lines to a head, each head answered
    /// (404) and followed by the next on the same connection. None when null.
    const char* besideMode = nullptr;
    std::int64_t besideConnections = 0;
    int besideAddresses = 0;
    /// Whether the person sends six uploads of its own at once (where no desktop sends them).
    /// Beside as many addresses as there are places, a person holding ten places is past its
    /// share, and refusing it some would be right.
    bool personUploads = true;
    /// How the second crowd sends its heads: `besideLines` lines (the request line included)
    /// `besideInterval` seconds apart, after `besideSilent` seconds of silence on each new
    /// connection (a whole head at once where the interval is 0); with `besideRenew` each
    /// connection is closed once its head is answered, and a new one opened at once.
    std::int64_t besideLines = 95;
    double besideInterval = 0.1;
    double besideSilent = 0;
    bool besideRenew = false;
    /// A storm of connects from the first crowd's own address beside it, each sending nothing:
    /// `stormBurst` at once, then `stormRate` a second (none where both are 0).
    std::int64_t stormBurst = 0;
    std::int64_t stormRate = 0;
    /// The person's first page is asked for with a head sent in six pieces 0.9 s apart.
    bool slowHead = false;
    /// The size of each of the desktop's six uploads (sent at 1 MB/s).
    std::int64_t desktopBytes = 8 << 20;
};

/// The server's places (HTTPLimits::maximumConnections as the cases leave it).
constexpr std::int64_t kPlaces = 64;

void PrintTo(const CrowdShape& crowd, std::ostream* out) { *out << crowd.name; }

int runQuietly(const std::string& command) {
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

/// A network namespace of the test's own, deleted at the end.
class RoomNamespace {
public:
    /// nullopt once made; else why not.
    std::optional<std::string> make() {
        static std::atomic<int> made{0};
        name_ = "zrroom" + std::to_string(::getpid()) + "-" + std::to_string(++made);
        if (runQuietly("ip netns add " + name_) != 0) {
            name_.clear();
            return "cannot make a network namespace (ip netns add needs CAP_SYS_ADMIN)";
        }
        if (runQuietly("ip -n " + name_ + " link set lo up") != 0) return "cannot bring the namespace's loopback up";
        std::string add = std::string("ip -n ") + name_ + " addr add " + kPerson6 + "/128 dev lo nodad && ip -n " +
                          name_ + " addr add " + kDesktop6 + "/128 dev lo nodad";
        for (int i = 0; i < kCrowdAddresses6; ++i)
            add += " && ip -n " + name_ + " addr add " + crowd6(i) + "/128 dev lo nodad";
        if (runQuietly(add) != 0) return "cannot give the namespace's loopback IPv6 addresses (IPv6 off?)";
        if (runQuietly("ip netns exec " + name_ + " sysctl -q -w net.ipv4.tcp_wmem='4096 16384 " +
                       std::to_string(kSendBufferCap) + "'") != 0)
            return "cannot cap the namespace's TCP send buffers";
        return std::nullopt;
    }
    ~RoomNamespace() {
        if (!name_.empty()) runQuietly("ip netns del " + name_);
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

/// The server's choices of room that ended a connection of the given addresses, or refused a
/// newcomer of theirs, as its log gives them (rule, and what the connection had done: what its
/// socket had received and what waited to be read): when the person or the desktop was not served
/// whole, the case says why the server ended their connections.
class RoomChoicesOf : public AbstractLogger {
public:
    explicit RoomChoicesOf(std::vector<std::string> hosts) : AbstractLogger("test.room"), hosts_(std::move(hosts)) {}
    void logMessage(const std::shared_ptr<const LogMessage>& message) override {
        const auto text = textForMessage(*message);
        if (!text || text->find("Made room") == std::string::npos) return;
        for (const auto& host : hosts_)
            if (text->find("ended a connection from " + host + " (") != std::string::npos ||
                text->find("newcomer from " + host + ": refused") != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_ += "  " + *text + "\n";
            }
    }
    std::string lines() {
        Log::flushLog();
        std::lock_guard lock(mutex_);
        return lines_.empty() ? "  (none)\n" : lines_;
    }

private:
    const std::vector<std::string> hosts_;
    std::mutex mutex_;
    std::string lines_;
};

class RoomBesideAPerson : public ::testing::TestWithParam<CrowdShape> {
protected:
    void SetUp() override {
        previousHome_ = platform::AppHome::current();
        platform::AppHome home(dir_.path() / "home");
        ASSERT_TRUE(home.create().ok());
        platform::AppHome::setCurrent(home);
        apps_ = home.documents() / "Apps";
        std::filesystem::create_directories(apps_);
    }
    void TearDown() override {
        if (server_) server_->stop();
        platform::AppHome::setCurrent(previousHome_);
    }
    /// The case itself, in whatever network this process is in.
    void runCase(const CrowdShape& shape, bool capped);

    test::TempDir dir_;
    platform::AppHome previousHome_{"/nonexistent"};
    std::filesystem::path apps_;
    std::shared_ptr<HTTPServer> server_;
};

void RoomBesideAPerson::runCase(const CrowdShape& shape, bool capped) {
    const auto choices = std::make_shared<RoomChoicesOf>(shape.ipv6 ? std::vector<std::string>{kPerson6, kDesktop6}
                                                                    : std::vector<std::string>{kPerson4, kDesktop4});
    Log::addLogger(choices);
    struct Detach {
        std::shared_ptr<RoomChoicesOf> logger;
        ~Detach() { Log::removeLogger(logger); }
    } detach{choices};
    server_ = HTTPServer::create(platform::ServicePublisher::inProcess());
    server_->setConnectionClass<MyDAVConnection>();
    server_->setDocumentRoot(apps_.string());
    ASSERT_TRUE(server_->start());
    const std::string download = test::patternBytes(256 << 10);  // beyond what the sockets hold
    dir_.write("home/Documents/Apps/download.bin", download);
    PythonPeer crowd("hostile_crowd_client.py", {}), person("hostile_crowd_client.py", {}),
        desktop("hostile_crowd_client.py", {}), beside("hostile_crowd_client.py", {}),
        storm("hostile_crowd_client.py", {});
    for (auto* peer : {&crowd, &person, &desktop, &beside, &storm})
        ASSERT_TRUE(peer->hello()["ready"].boolValue()) << peer->logPath();
    const auto port = platform::Value(static_cast<std::int64_t>(server_->listeningPort()));
    const auto host = platform::Value(shape.ipv6 ? "::1" : "127.0.0.1");
    const auto op = [](const char* name) { return platform::Value::dictionary({{"op", platform::Value(name)}}); };

    const std::string putPath = std::string("/person-") + shape.mode + "-" + shape.method + "-" +
                                std::to_string(shape.addresses) + (shape.ipv6 ? "-v6" : "") + ".bin";
    const std::string uploadPath = putPath + (shape.desktop ? "-desktop" : "");
    const std::int64_t uploads = shape.desktop || shape.personUploads ? 6 : 0;
    const std::int64_t uploadBytes = shape.desktop ? shape.desktopBytes : 1 << 20;
    const auto startDesktop = [&] {
        return desktop
            .command(platform::Value::dictionary({{"op", platform::Value("uploads")},
                                                  {"port", port},
                                                  {"host", host},
                                                  {"source", platform::Value(shape.ipv6 ? kDesktop6 : kDesktop4)},
                                                  {"put", platform::Value(uploadPath)},
                                                  {"uploads", platform::Value(uploads)},
                                                  {"upload_bytes", platform::Value(uploadBytes)},
                                                  {"put_rate", platform::Value(std::int64_t{1 << 20})}}))["started"]
            .boolValue();
    };
    if (shape.desktopFirst) {
        ASSERT_TRUE(startDesktop());
        EXPECT_TRUE(
            eventually([&] { return server_->numberOfTransfersUnderWay() == std::size_t(uploads); }, kRunawaySeconds))
            << server_->numberOfTransfersUnderWay() << " of the desktop's uploads under way";
    }

    // A crowd's command: `count` of the crowd addresses from the `first` on.
    const auto crowdCommand = [&](const char* mode, std::int64_t connections, int first, int count) {
        auto sources = platform::Value::array({});
        for (int i = first; i < first + count; ++i)
            sources.asMutableArray()->addObject(
                platform::Value(shape.ipv6 ? crowd6(i) : "127.0.0." + std::to_string(kCrowdFirst4 + i)));
        return platform::Value::dictionary({{"op", platform::Value("crowd")},
                                            {"port", port},
                                            {"host", host},
                                            {"mode", platform::Value(mode)},
                                            {"sources", sources},
                                            {"count", platform::Value(connections)},
                                            {"most", platform::Value(std::int64_t{200000})},
                                            {"seconds", platform::Value(std::int64_t{150})}});
    };
    const bool trickle = std::string(shape.mode) == "trickle";
    const bool heads = std::string(shape.mode) == "head";
    const bool streams = std::string(shape.mode) == "stream";
    // What the server holds of the crowd once it has come: no more than its places.
    const std::int64_t crowdHeld = std::min(shape.connections, kPlaces);
    auto command = crowdCommand(shape.mode, shape.connections, 0, shape.addresses);
    auto items = command.asMutableDictionary();
    if (trickle) {
        items->setObjectForKey(platform::Value(shape.method), "method");
        items->setObjectForKey(platform::Value(shape.length), "length");
        items->setObjectForKey(platform::Value(shape.piece), "piece");
        items->setObjectForKey(platform::Value(0.1), "interval");
        items->setObjectForKey(platform::Value(shape.reopenAfter), "reopen_after");
    } else if (streams) {
        items->setObjectForKey(platform::Value(std::int64_t{120}), "line");
        items->setObjectForKey(platform::Value(std::int64_t{95}), "lines");
        items->setObjectForKey(platform::Value(0.1), "interval");
        items->setObjectForKey(platform::Value(0.1), "reopen_after");
    } else {
        items->setObjectForKey(platform::Value(1.0), "interval");
        items->setObjectForKey(platform::Value(0.1), "reopen_after");
    }
    ASSERT_TRUE(crowd.command(command)["started"].boolValue());
    if (shape.besideMode) {
        auto besideCommand =
            crowdCommand(shape.besideMode, shape.besideConnections, shape.addresses, shape.besideAddresses);
        auto besideItems = besideCommand.asMutableDictionary();
        besideItems->setObjectForKey(platform::Value(std::int64_t{120}), "line");
        besideItems->setObjectForKey(platform::Value(shape.besideLines), "lines");
        besideItems->setObjectForKey(platform::Value(shape.besideInterval), "interval");
        besideItems->setObjectForKey(platform::Value(shape.besideSilent), "silent");
        besideItems->setObjectForKey(platform::Value(shape.besideRenew), "renew");
        besideItems->setObjectForKey(platform::Value(0.1), "reopen_after");
        ASSERT_TRUE(beside.command(besideCommand)["started"].boolValue());
    }
    // Every place the crowd asked for is held (and, kept alive, answered) before the person comes;
    // beside the desktop's uploads, heads have come on all of the crowd's connections, and they
    // have begun to give their places up to newer ones (once they proved idle; before that a
    // newcomer is refused for a moment).
    ASSERT_TRUE(eventually(
        [&] {
            const auto s = crowd.command(op("state"));
            if (heads) return s["gave_way"].intValue() > 0 && s["connections"].intValue() >= 2 * shape.connections;
            if (streams) return s["held"].intValue() == shape.connections;
            return s["held"].intValue() >= crowdHeld &&
                   (trickle || s["statuses"]["200"].intValue() >= shape.connections);
        },
        kRunawaySeconds))
        << *JSONString(crowd.command(op("state")));
    // The crowd beside it holds its places and has streamed heads whole and had them answered,
    // on average twice each (on new connections, where it renews them).
    if (shape.besideMode) {
        ASSERT_TRUE(eventually(
            [&] {
                const auto s = beside.command(op("state"));
                if (shape.besideRenew) return s["renewed"].intValue() >= 2 * shape.besideConnections;
                return s["held"].intValue() == shape.besideConnections &&
                       s["heads"].intValue() >= 2 * shape.besideConnections;
            },
            kRunawaySeconds))
            << *JSONString(beside.command(op("state")));
    }
    // A trickling crowd comes into its own once the server counts every one of its bodies as a
    // transfer under way (past the first moments, in which any connection is too new to tell).
    if (trickle) {
        EXPECT_TRUE(eventually([&] { return server_->numberOfTransfersUnderWay() == std::size_t(crowdHeld); },
                               kRunawaySeconds))
            << server_->numberOfTransfersUnderWay() << " of the crowd's bodies under way";
    }
    // The storm from the crowd's own address: its burst has come whole before the person does.
    // What the server holds meanwhile is watched from here on.
    FootprintWatch footprint;
    const double cpuBefore = processorSeconds();
    if (shape.stormBurst > 0 || shape.stormRate > 0) {
        auto stormCommand = platform::Value::dictionary(
            {{"op", platform::Value("storm")},
             {"port", port},
             {"host", host},
             {"source", platform::Value(shape.ipv6 ? crowd6(0) : "127.0.0." + std::to_string(kCrowdFirst4))},
             {"burst", platform::Value(shape.stormBurst)},
             {"rate", platform::Value(std::max<std::int64_t>(shape.stormRate, 1))},
             {"count", platform::Value(shape.stormBurst + 250 * shape.stormRate)},
             {"release", platform::Value(true)},
             {"seconds", platform::Value(std::int64_t{300})}});
        ASSERT_TRUE(storm.command(stormCommand)["started"].boolValue());
        ASSERT_TRUE(eventually(
            [&] {
                footprint.sample();
                return storm.command(op("state"))["connections"].intValue() >= shape.stormBurst;
            },
            kRunawaySeconds))
            << *JSONString(storm.command(op("state")));
    }

    const std::string formName = putPath.substr(1) + "-form.zip";
    auto personCommand = platform::Value::dictionary({{"op", platform::Value("person")},
                                                      {"port", port},
                                                      {"host", host},
                                                      {"source", platform::Value(shape.ipv6 ? kPerson6 : kPerson4)},
                                                      {"put", platform::Value(putPath)},
                                                      {"put_bytes", platform::Value(std::int64_t{3 << 20})},
                                                      {"put_rate", platform::Value(std::int64_t{2 << 20})},
                                                      {"form_put", platform::Value("/" + formName)},
                                                      {"download", platform::Value("/download.bin")},
                                                      {"download_rate", platform::Value(std::int64_t{50 << 10})},
                                                      {"page_every", platform::Value(0.5)},
                                                      {"seconds", platform::Value(std::int64_t{200})}});
    if (shape.desktop && !shape.desktopFirst) ASSERT_TRUE(startDesktop());
    if (!shape.desktop && uploads > 0) {
        personCommand.asMutableDictionary()->setObjectForKey(platform::Value(uploads), "uploads");
        personCommand.asMutableDictionary()->setObjectForKey(platform::Value(uploadBytes), "upload_bytes");
    }
    if (shape.slowHead)
        personCommand.asMutableDictionary()->setObjectForKey(
            platform::Value::array({platform::Value(std::int64_t{6}), platform::Value(0.9)}), "slow_head");
    ASSERT_TRUE(person.command(personCommand)["started"].boolValue());
    // Bounded only against a server that never answers: the person gives up on its own after
    // that long.
    ASSERT_TRUE(eventually(
        [&] {
            footprint.sample();
            return !person.command(op("state"))["running"].boolValue();
        },
        210))
        << *JSONString(person.command(op("state")));
    const auto got = person.command(op("stop"));
    const auto during = crowd.command(op("state"));
    const auto besideDuring = beside.command(op("state"));
    const bool storming = shape.stormBurst > 0 || shape.stormRate > 0;
    const auto stormDuring = storm.command(op("state"));
    // The desktop's uploads end by themselves (each bounded by the person's patience).
    if (shape.desktop)
        EXPECT_TRUE(eventually([&] { return !desktop.command(op("state"))["running"].boolValue(); }, 210));
    const auto sent = shape.desktop ? desktop.command(op("stop")) : got;
    footprint.sample();
    const double cpuDuring = processorSeconds() - cpuBefore;
    const auto stormDone = storm.command(op("stop"), 70);
    const auto crowdDone = crowd.command(op("stop"), 70);
    const auto besideDone = beside.command(op("stop"), 70);
    // Once the crowds have gone, the server serves again: how long the first page took after
    // their end is said, not judged (a busy machine takes longer).
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually(
        [&] {
            test::RawClient c(server_->listeningPort());
            c.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            return test::statusOf(c.readReply()) == 200;
        },
        kRunawaySeconds))
        << "the page was not served after the crowds had gone";
    const double servedAgain = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();

    EXPECT_FALSE(got["error"].isString()) << "the person's peer failed: " << got["error"].stringValue();
    EXPECT_FALSE(sent["error"].isString()) << "the desktop's peer failed: " << sent["error"].stringValue();
    EXPECT_FALSE(crowdDone["error"].isString()) << "the crowd's peer failed: " << crowdDone["error"].stringValue();
    EXPECT_FALSE(besideDone["error"].isString())
        << "the second crowd's peer failed: " << besideDone["error"].stringValue();
    std::int64_t uploadsStored = 0;
    const auto& uploadStatuses = sent["upload_statuses"];
    for (std::int64_t i = 1; i <= uploads; ++i) {
        const std::string path = uploadPath + "-" + std::to_string(i);
        const auto stored = apps_ / path.substr(1);
        const bool whole = uploadStatuses[path].intValue() == 201 && std::filesystem::exists(stored) &&
                           std::filesystem::file_size(stored) == static_cast<std::uintmax_t>(uploadBytes);
        uploadsStored += whole;
        EXPECT_TRUE(whole) << path << ": " << uploadStatuses[path].intValue() << " "
                           << sent["upload_error"].stringValue();
    }
    std::cout << shape.name
              << (capped ? " (send buffers capped at 128 KiB)" : " (send buffers as the system sizes them)")
              << ": crowd of " << crowdDone["connections"].intValue() << " connections, "
              << crowdDone["statuses"]["503"].intValue() << " told 503, " << crowdDone["cut"].intValue() << " closed; ";
    if (shape.besideMode)
        std::cout << "beside it " << besideDone["connections"].intValue() << " connections, "
                  << besideDone["heads"].intValue() << " heads answered (" << besideDone["statuses"]["404"].intValue()
                  << " told 404), " << besideDone["statuses"]["503"].intValue() << " told 503, "
                  << besideDone["cut"].intValue() << " closed; ";
    std::cout << "person: page " << got["pages_served"].intValue() << " of " << got["pages"].intValue() << " (slowest "
              << got["page_slowest"].doubleValue() << " s), 3 MB PUT " << got["put_status"].intValue() << " in "
              << got["put_seconds"].doubleValue() << " s, form " << got["form_status"].intValue()
              << (got["form_completed"].boolValue() ? " completed" : " not completed") << ", download "
              << got["download_bytes"].intValue() << " of " << download.size() << " bytes in "
              << got["download_seconds"].doubleValue() << " s";
    if (uploads > 0)
        std::cout << ", " << uploadsStored << " of " << uploads << (shape.desktop ? " desktop" : "")
                  << " uploads at once stored (last done after " << sent["uploads_seconds"].doubleValue() << " s)";
    std::cout << "\n";
    if (crowdDone["why"].isString()) std::cout << "  the crowd was told: " << crowdDone["why"].stringValue();
    if (besideDone["why"].isString())
        std::cout << "  the crowd beside it was told: " << besideDone["why"].stringValue();
    if (storming)
        std::cout << "  storm beside it: " << stormDone["connections"].intValue() << " connects, "
                  << stormDone["statuses"]["503"].intValue() << " told 503, " << stormDone["silent"].intValue()
                  << " closed unanswered\n";
    std::cout << "  the server: descriptors peak " << footprint.descriptorsPeak << " from "
              << footprint.descriptorsAtStart << ", resident memory peak " << footprint.residentPeak << " MiB from "
              << footprint.residentAtStart << " MiB, " << cpuDuring
              << " s of processor time while the person was served; the page served again "
              << servedAgain << " s after the crowds had gone\n";
    if (got["why"].isString()) std::cout << "  the person was told: " << got["why"].stringValue();
    if (shape.desktop && sent["why"].isString()) std::cout << "  the desktop was told: " << sent["why"].stringValue();

    EXPECT_TRUE(during["running"].boolValue()) << "the crowd stopped before the person was done";
    if (storming) EXPECT_TRUE(stormDuring["running"].boolValue()) << "the storm stopped before the person was done";
    // What the server holds stays bounded however long a storm goes on: its places, as many
    // again ending, the newcomers it has not yet placed (bounded per address), and the person's
    // and the desktop's own; not the thousands of connections the storm makes.
    EXPECT_LT(footprint.descriptorsPeak, footprint.descriptorsAtStart + 4 * kPlaces + 32);
    if (shape.besideMode)
        EXPECT_TRUE(besideDuring["running"].boolValue()) << "the crowd beside it stopped before the person was done";
    EXPECT_EQ(got["put_status"].intValue(), 201) << got["put_error"].stringValue();
    const auto put = apps_ / putPath.substr(1);
    EXPECT_EQ(std::filesystem::exists(put) ? std::filesystem::file_size(put) : 0, std::uintmax_t{3 << 20});
    EXPECT_EQ(got["form_status"].intValue(), 200) << got["form_error"].stringValue();
    EXPECT_TRUE(got["form_completed"].boolValue()) << "the upload page did not say the upload completed";
    EXPECT_TRUE(std::filesystem::exists(MyDAVConnection::uploadsFolder() / formName)) << formName;
    EXPECT_EQ(got["download_status"].intValue(), 200);
    EXPECT_TRUE(got["download_whole"].boolValue())
        << got["download_bytes"].intValue() << " bytes; " << got["download_error"].stringValue();
    EXPECT_GE(got["pages"].intValue(), 2);
    EXPECT_EQ(got["pages_served"].intValue(), got["pages"].intValue()) << *JSONString(got["page_statuses"]);
    // Beside a second crowd, which of the two makes room for the person is the server's choice:
    // the verdict there is what the person got.
    if (trickle && !shape.besideMode) {
        // The crowd's addresses held more than their share: their newcomers were refused, or their
        // uploads gave way, saying so.
        EXPECT_GT(crowdDone["statuses"]["503"].intValue(), 0);
        EXPECT_NE(crowdDone["why"].stringValue().find("more than its share"), std::string::npos)
            << crowdDone["why"].stringValue();
    } else if (heads) {
        EXPECT_GT(crowdDone["statuses"]["503"].intValue(), 0) << "no stalled head made room";
    } else if (!shape.besideMode && !streams) {
        EXPECT_GT(crowdDone["cut"].intValue(), 0) << "no idle kept-alive connection made room";
    }
    if (HasFailure())
        std::cout << "the server's choices that ended the person's or the desktop's connections:\n" << choices->lines();
    EXPECT_TRUE(eventually([&] { return server_->numberOfHTTPConnections() == 0; }, kRunawaySeconds))
        << server_->numberOfHTTPConnections();
}

TEST_P(RoomBesideAPerson, ThePersonIsServedWhole) {
    const CrowdShape& shape = GetParam();
    if (std::getenv(kInsideVariable)) {
        runCase(shape, true);
        return;
    }
    RoomNamespace ns;
    if (const auto why = ns.make()) {
        if (shape.ipv6) GTEST_SKIP() << *why;
        std::cout << "no namespace of its own (" << *why << "): on the host's loopback\n";
        runCase(shape, false);
        return;
    }
    // This very case, run again by the test program inside the namespace.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string command = "ip netns exec " + ns.name() + " env -u GTEST_OUTPUT " + kInsideVariable + "=1 '" +
                                self + "' --gtest_filter='" + filter + "' 2>&1";
    std::string output;
    int status = -1;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        status = ::pclose(pipe);
    }
    std::cout << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case failed inside the namespace";
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << "the case did not run inside the namespace";
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, RoomBesideAPerson,
    ::testing::Values(CrowdShape{"64 uploads trickling from one address", "trickle", 64, 1},
                      CrowdShape{"64 uploads trickling from two addresses", "trickle", 64, 2},
                      CrowdShape{"64 PROPFINDs trickling a 1 MiB body from one address", "trickle", 64, 1, false,
                                 "PROPFIND", 1 << 20},
                      CrowdShape{"63 addresses each keeping one connection idle", "kept", 63, 63},
                      CrowdShape{"21 addresses each keeping three connections idle", "kept", 63, 21},
                      CrowdShape{"64 uploads trickling over IPv6 from one address", "trickle", 64, 1, true},
                      CrowdShape{"8 addresses each trickling eight uploads at 3 KB/s", "trickle", 64, 8, false, "PUT",
                                 400ll << 20, 300, true, false, 0.05},
                      CrowdShape{"8 addresses each trickling eight uploads at 3 KB/s over IPv6", "trickle", 64, 8, true,
                                 "PUT", 400ll << 20, 300, true, false, 0.05},
                      CrowdShape{"63 addresses each holding one byte of a head beside a desktop's uploads", "head", 63,
                                 63, false, "PUT", 0, 0, true, true},
                      CrowdShape{"63 addresses each holding one byte of a head over IPv6 beside a desktop's uploads",
                                 "head", 63, 63, true, "PUT", 0, 0, true, true},
                      CrowdShape{.name = "32 uploads trickling at 3 KB/s from one address beside 31 addresses "
                                         "streaming request heads",
                                 .mode = "trickle",
                                 .connections = 32,
                                 .addresses = 1,
                                 .piece = 300,
                                 .reopenAfter = 0.05,
                                 .besideMode = "stream",
                                 .besideConnections = 31,
                                 .besideAddresses = 31,
                                 .personUploads = false},
                      CrowdShape{.name = "32 uploads trickling at 3 KB/s from one address beside 31 addresses "
                                         "streaming request heads over IPv6",
                                 .mode = "trickle",
                                 .connections = 32,
                                 .addresses = 1,
                                 .ipv6 = true,
                                 .piece = 300,
                                 .reopenAfter = 0.05,
                                 .besideMode = "stream",
                                 .besideConnections = 31,
                                 .besideAddresses = 31,
                                 .personUploads = false},
                      CrowdShape{.name = "33 uploads trickling at 3 KB/s from one address beside 31 addresses "
                                         "renewing request heads of 2.5 s on new connections",
                                 .mode = "trickle",
                                 .connections = 33,
                                 .addresses = 1,
                                 .piece = 300,
                                 .reopenAfter = 0.05,
                                 .besideMode = "stream",
                                 .besideConnections = 31,
                                 .besideAddresses = 31,
                                 .personUploads = false,
                                 .besideLines = 25,
                                 .besideRenew = true},
                      CrowdShape{.name = "33 uploads trickling at 3 KB/s from one address beside 31 addresses "
                                         "renewing request heads of 2.5 s on new connections over IPv6",
                                 .mode = "trickle",
                                 .connections = 33,
                                 .addresses = 1,
                                 .ipv6 = true,
                                 .piece = 300,
                                 .reopenAfter = 0.05,
                                 .besideMode = "stream",
                                 .besideConnections = 31,
                                 .besideAddresses = 31,
                                 .personUploads = false,
                                 .besideLines = 25,
                                 .besideRenew = true},
                      CrowdShape{.name = "33 uploads trickling at 3 KB/s from one address beside 31 addresses "
                                         "each silent for 2.7 s then sending a whole head, on new connections",
                                 .mode = "trickle",
                                 .connections = 33,
                                 .addresses = 1,
                                 .piece = 300,
                                 .reopenAfter = 0.05,
                                 .besideMode = "stream",
                                 .besideConnections = 31,
                                 .besideAddresses = 31,
                                 .personUploads = false,
                                 .besideLines = 2,
                                 .besideInterval = 0,
                                 .besideSilent = 2.7,
                                 .besideRenew = true},
                      CrowdShape{.name = "8 addresses each trickling nine uploads at 3 KB/s, the person's first "
                                         "head sent slowly",
                                 .mode = "trickle",
                                 .connections = 72,
                                 .addresses = 8,
                                 .piece = 300,
                                 .reopenAfter = 0.05,
                                 .personUploads = false,
                                 .slowHead = true},
                      CrowdShape{.name = "16 request heads streamed from one address beside a storm of connects "
                                         "from it, and a desktop's uploads",
                                 .mode = "stream",
                                 .connections = 16,
                                 .addresses = 1,
                                 .desktop = true,
                                 .desktopFirst = true,
                                 .stormBurst = 500,
                                 .stormRate = 50,
                                 .desktopBytes = 40 << 20},
                      CrowdShape{.name = "16 request heads streamed from one address beside a storm of connects "
                                         "from it over IPv6, and a desktop's uploads",
                                 .mode = "stream",
                                 .connections = 16,
                                 .addresses = 1,
                                 .ipv6 = true,
                                 .desktop = true,
                                 .desktopFirst = true,
                                 .stormBurst = 500,
                                 .stormRate = 50,
                                 .desktopBytes = 40 << 20}),
    [](const ::testing::TestParamInfo<CrowdShape>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace zr
