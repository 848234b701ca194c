// A private Avahi daemon for tests of publishing and browsing: it runs inside a network
// namespace the test makes (loopback only, multicast on) with its own D-Bus system bus and
// configuration, so nothing is ever announced on or browsed from a real interface. The
// process's Avahi clients reach it through DBUS_SYSTEM_BUS_ADDRESS, which `start` sets and
// `stop` clears. Only one private daemon runs at a time on the machine (a lock file), as the
// daemon keeps a process-wide pid file. Every process started here is stopped by `stop` (and
// dies with the test process).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Loopback.h"
#include "common/RunawayBound.h"

namespace zr::testing {

/// Starts `argv` with its output in `log`; it gets SIGTERM when the test process dies.
inline pid_t spawnLogged(const std::vector<std::string>& argv, const std::string& log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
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

/// SIGTERM, then SIGKILL after two seconds; reaps the process.
inline void terminateProcess(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

class AvahiNamespace {
public:
    AvahiNamespace() {
        char tmpl[] = "/tmp/zr-avahi-XXXXXX";
        if (::mkdtemp(tmpl)) dir_ = tmpl;
    }
    ~AvahiNamespace() {
        stop();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    AvahiNamespace(const AvahiNamespace&) = delete;
    AvahiNamespace& operator=(const AvahiNamespace&) = delete;

    /// Makes the namespace and starts the bus and the daemon. nullopt when running; else why
    /// not (the test then skips with that reason).
    std::optional<std::string> start(const std::string& prefix) {
        lockFd_ = ::open("/tmp/zr-avahi-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lockFd_ >= 0) ::flock(lockFd_, LOCK_EX);
        netns_ = prefix + std::to_string(::getpid());
        if (run("ip netns add " + netns_) != 0) {
            netns_.clear();
            return "cannot create a network namespace (ip netns add needs CAP_SYS_ADMIN)";
        }
        run("ip -n " + netns_ + " link set lo up");
        run("ip -n " + netns_ + " link set lo multicast on");
        const std::string d = dir_.string();
        write("bus.conf", R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=)" +
                              d + R"(/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/>
<allow send_type="method_call"/><allow send_type="signal"/><allow send_type="method_return"/><allow send_type="error"/>
<allow receive_type="method_call"/><allow receive_type="signal"/><allow receive_type="method_return"/><allow receive_type="error"/>
</policy></busconfig>
)");
        write("avahi.conf",
              "[server]\nhost-name=zrtest\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
              "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-workstation=no\n");
        busAddress_ = "unix:path=" + d + "/bus";
        dbus_ = spawnLogged({"dbus-daemon", "--config-file=" + d + "/bus.conf", "--nofork"}, d + "/dbus.log");
        pollUntil([&] { return std::filesystem::exists(d + "/bus"); });
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.c_str(), 1);
        // A private /run/avahi-daemon as well: the daemon's pid file never meets another's.
        std::error_code ec;
        std::filesystem::create_directories("/run/avahi-daemon", ec);
        avahi_ = spawnLogged({"ip", "netns", "exec", netns_, "unshare", "-m", "sh", "-c",
                              "mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon -f " + d +
                                  "/avahi.conf --no-drop-root --no-chroot --no-rlimits"},
                             d + "/avahi.log");
        if (pollUntil([&] {
                return commandOutput("cat " + d + "/avahi.log").find("Server startup complete") != std::string::npos;
            }))
            return std::nullopt;
        return "avahi-daemon did not start in the namespace: " + commandOutput("cat " + d + "/avahi.log");
    }

    /// Stops everything it started (idempotent).
    void stop() {
        for (pid_t p : publishers_) terminateProcess(p);
        publishers_.clear();
        terminateProcess(avahi_);
        avahi_ = -1;
        terminateProcess(dbus_);
        dbus_ = -1;
        if (!netns_.empty()) run("ip netns del " + netns_);
        netns_.clear();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
    }

    /// Publishes a service with avahi-publish (a peer of its own); returns its process id,
    /// which `withdraw` ends.
    pid_t publish(const std::string& name, const std::string& type, int port) {
        const pid_t pid = spawnLogged({"avahi-publish", "-s", name, type, std::to_string(port)},
                                      (dir_ / ("publish-" + std::to_string(publishers_.size()) + ".log")).string());
        publishers_.push_back(pid);
        return pid;
    }
    void withdraw(pid_t pid) {
        terminateProcess(pid);
        std::erase(publishers_, pid);
    }

    /// The output of `avahi-browse -rpt TYPE` inside the namespace (resolved, parsable).
    std::string browse(const std::string& type) const {
        return commandOutput("DBUS_SYSTEM_BUS_ADDRESS=" + busAddress_ + " ip netns exec " + netns_ +
                             " timeout 10 avahi-browse -rpt " + type + " 2>/dev/null");
    }

    const std::filesystem::path& dir() const { return dir_; }
    void write(const std::string& relative, const std::string& content) const {
        const auto p = dir_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    const std::string& netns() const { return netns_; }
    const std::string& busAddress() const { return busAddress_; }

private:
    static int run(const std::string& command) {
        const int rc = std::system((command + " >/dev/null 2>&1").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    std::filesystem::path dir_;
    std::string netns_, busAddress_;
    pid_t dbus_ = -1, avahi_ = -1;
    std::vector<pid_t> publishers_;
    int lockFd_ = -1;
};

}  // namespace zr::testing
