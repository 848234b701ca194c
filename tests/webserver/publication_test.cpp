// Publication through the real Avahi daemon. The daemon runs inside a network namespace this
// test makes (loopback only, private daemon and bus configuration), so nothing is ever
// announced on a real interface; avahi-browse inside the namespace must see the server.
// Skipped, with the reason, where a namespace or the daemon cannot start.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>

#include "common/Loopback.h"
#include "webserver_test_util.h"

// The D-Bus library takes its own connection locks in both orders around the client's
// teardown; that is its business and not a lock of ours.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libdbus-1.so\n"; }

namespace zr {
namespace {

int run(const std::string& command) {
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // no daemon outlives a test process that died
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

void terminate(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

class AvahiNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        // One private daemon at a time on this machine (it keeps a process-wide pid file).
        lockFd_ = ::open("/tmp/zr-avahi-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lockFd_ >= 0) ::flock(lockFd_, LOCK_EX);
        netns_ = "zrweb" + std::to_string(::getpid());
        if (run("ip netns add " + netns_) != 0) {
            netns_.clear();
            GTEST_SKIP() << "cannot create a network namespace (ip netns add needs CAP_SYS_ADMIN)";
        }
        run("ip -n " + netns_ + " link set lo up");
        run("ip -n " + netns_ + " link set lo multicast on");
        const auto d = dir_.path().string();
        dir_.write("bus.conf", R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=)" + d + R"(/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/>
<allow send_type="method_call"/><allow send_type="signal"/><allow send_type="method_return"/><allow send_type="error"/>
<allow receive_type="method_call"/><allow receive_type="signal"/><allow receive_type="method_return"/><allow receive_type="error"/>
</policy></busconfig>
)");
        dir_.write("avahi.conf",
                   "[server]\nhost-name=zrtest\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                   "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-workstation=no\n");
        busAddress_ = "unix:path=" + d + "/bus";
        dbus_ = spawn({"dbus-daemon", "--config-file=" + d + "/bus.conf", "--nofork"}, d + "/dbus.log");
        for (int i = 0; i < 200 && !std::filesystem::exists(d + "/bus"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.c_str(), 1);
        // A private /run/avahi-daemon as well: the daemon's pid file never meets another's.
        std::filesystem::create_directories("/run/avahi-daemon");
        avahi_ = spawn({"ip", "netns", "exec", netns_, "unshare", "-m", "sh", "-c",
                        "mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon -f " + d +
                            "/avahi.conf --no-drop-root --no-chroot --no-rlimits"},
                       d + "/avahi.log");
        for (int i = 0; i < 500; ++i) {
            if (testing::commandOutput("cat " + d + "/avahi.log").find("Server startup complete") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        GTEST_SKIP() << "avahi-daemon did not start in the namespace: " << testing::commandOutput("cat " + d + "/avahi.log");
    }
    void TearDown() override {
        terminate(avahi_);
        terminate(dbus_);
        if (!netns_.empty()) run("ip netns del " + netns_);
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (lockFd_ >= 0) ::close(lockFd_);
    }
    std::string browse() {
        return testing::commandOutput("DBUS_SYSTEM_BUS_ADDRESS=" + busAddress_ + " ip netns exec " + netns_ +
                      " timeout 10 avahi-browse -rpt _http._tcp 2>/dev/null");
    }

    test::TempDir dir_;
    std::string netns_, busAddress_;
    pid_t dbus_ = -1, avahi_ = -1;
    int lockFd_ = -1;
};

TEST_F(AvahiNamespace, PublishedServiceSeenByBrowserAndWithdrawnOnStop) {
    dir_.write("www/hello.txt", "hello");
    auto server = HTTPServer::create(platform::ServicePublisher::avahi());
    server->setDocumentRoot((dir_.path() / "www").string());
    server->setType("_http._tcp.");
    server->setName("ZRUpload");
    ASSERT_TRUE(server->start());
    const auto port = std::to_string(server->listeningPort());
    std::string seen;
    for (int i = 0; i < 50; ++i) {
        seen = browse();
        if (seen.find(";ZRUpload;") != std::string::npos && seen.find(";" + port + ";") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(seen.find("=;lo;IPv4;ZRUpload;"), std::string::npos) << seen;
    EXPECT_NE(seen.find(";127.0.0.1;" + port + ";"), std::string::npos) << seen;
    EXPECT_EQ(server->publishedName(), "ZRUpload");
    server->stop();
    EXPECT_EQ(server->publishedName(), std::nullopt);
    for (int i = 0; i < 50 && browse().find(";ZRUpload;") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(browse().find(";ZRUpload;"), std::string::npos);
}

TEST(AvahiWithoutDaemon, ReportsNotPublishedAndServerRuns) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zr-no-bus", 1);
    test::TempDir dir;
    auto server = HTTPServer::create(platform::ServicePublisher::avahi());
    server->setDocumentRoot(dir.path().string());
    server->setType("_http._tcp.");
    EXPECT_TRUE(server->start());
    EXPECT_NE(server->listeningPort(), 0);
    EXPECT_EQ(server->publishedName(), std::nullopt);
    server->stop();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace zr
