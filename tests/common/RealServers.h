// Real VNC servers for the tests, on loopback only: a TigerVNC Xvnc desktop on a free display
// and port, optionally x11vnc attached to it, the XInput2 observer on that display, and
// xdotool for the pointer position. Every process is stopped when its owner goes away, also
// when a test fails.
#pragma once

#include <fstream>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Loopback.h"
#include "common/RunawayBound.h"

extern char** environ;

namespace zr::testing {

/// A child process started with posix_spawn; stopped (SIGTERM, then SIGKILL) on destruction.
class Process {
public:
    Process() = default;
    /// Standard output goes to `stdoutFd` when given, else to `logPath` with standard error;
    /// standard input comes from `stdinFd` when given, else from /dev/null.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
            int stdoutFd = -1, const std::string& logPath = "/dev/null", int stdinFd = -1) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            const std::string s(*e);
            bool replaced = false;
            for (const auto& x : extraEnv) replaced |= s.substr(0, s.find('=')) == x.substr(0, x.find('='));
            if (!replaced) envStrings.push_back(s);
        }
        for (const auto& x : extraEnv) envStrings.push_back(x);
        std::vector<char*> envp;
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
        else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
        else posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (::posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Process() { stop(); }
    Process(Process&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
    Process& operator=(Process&& o) noexcept {
        stop();
        pid_ = std::exchange(o.pid_, -1);
        return *this;
    }
    /// Whether the child still runs (an ended child is reaped and forgotten).
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }
    /// How the child ended, once running() has seen it end (-1 before, or when it was stopped).
    int exitCode() const { return exitCode_; }
    pid_t pid() const { return pid_; }
    void kill(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) != 0) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
};

/// Whether an X server accepts connections on display n (its local socket).
inline bool displayAccepts(int n) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", n);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

/// Whether an RFB server on the loopback port greets a new connection with its protocol
/// version ("RFB 003.008\n") within `seconds`. A listening port is not enough: Xvnc listens
/// and takes connections before it has finished starting, and the connections
/// queued meanwhile wait unanswered, on a busy machine past a client's own time-out.
inline bool rfbGreets(std::uint16_t port, double seconds = kRunawaySeconds) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    std::string greeting;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (greeting.size() < 12) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            char buf[12];
            const ssize_t n = ::read(fd, buf, 12 - greeting.size());
            if (n <= 0) break;
            greeting.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return greeting.size() == 12 && greeting.rfind("RFB ", 0) == 0;
}

/// A free X display number: no lock file of a running server and no socket. A lock file
/// whose server is gone (killed without cleaning up) does not count: a starting X server
/// removes it. Test processes running side by side start their search at different numbers.
inline int freeDisplay(int attempt = 0) {
    const auto taken = [](int n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (std::FILE* f = std::fopen(lock.c_str(), "r")) {
            long pid = 0;
            const bool read = std::fscanf(f, "%ld", &pid) == 1;
            std::fclose(f);
            return !read || pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
        }
        return std::filesystem::exists(lock) || displayAccepts(n);
    };
    const int start = 40 + static_cast<int>((::getpid() * 7 + attempt * 13) % 300);
    for (int i = 0; i < 360; ++i) {
        if (!taken(start + i)) return start + i;
    }
    return -1;
}

/// A temporary folder removed on destruction.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        char templ[] = "/tmp/zr-remote-XXXXXX";
        path = ::mkdtemp(templ);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

#ifdef ZR_XI2_OBSERVER  // targets that run the observer say where it is (zr_use_xi2_observer)
/// The lines the XInput2 observer prints, collected in a thread.
class Observer {
public:
    explicit Observer(int display) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        process_ = Process({ZR_XI2_OBSERVER}, {"DISPLAY=:" + std::to_string(display)}, fds[1]);
        ::close(fds[1]);
        readFd_ = fds[0];
        thread_ = std::thread([this] {
            std::string partial;
            char buf[512];
            for (;;) {
                const ssize_t n = ::read(readFd_, buf, sizeof buf);
                if (n <= 0) break;
                partial.append(buf, static_cast<std::size_t>(n));
                std::size_t nl;
                while ((nl = partial.find('\n')) != std::string::npos) {
                    std::lock_guard lock(m_);
                    lines_.push_back(partial.substr(0, nl));
                    partial.erase(0, nl + 1);
                    cv_.notify_all();
                }
            }
        });
    }
    ~Observer() {
        process_.stop();
        if (thread_.joinable()) thread_.join();
        if (readFd_ >= 0) ::close(readFd_);
    }
    bool waitReady() {
        return waitFor([](const std::vector<std::string>& l) { return !l.empty() && l[0] == "ready"; });
    }
    /// Waits until `pred(lines)` holds (real time, bounded).
    template <class P>
    bool waitFor(P pred, double seconds = kRunawaySeconds) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return pred(lines_); });
    }
    /// Forgets the lines so far (keeps watching).
    void clear() {
        std::lock_guard lock(m_);
        lines_.clear();
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_);
        return lines_;
    }

private:
    Process process_;
    int readFd_ = -1;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

/// The keysyms of the key presses among the observer's lines, without the modifiers a server
/// presses on its own for a character (shift, caps lock).
inline std::vector<unsigned> keyDowns(const std::vector<std::string>& lines) {
    std::vector<unsigned> out;
    for (const auto& l : lines) {
        unsigned sym = 0;
        if (std::sscanf(l.c_str(), "key down 0x%x", &sym) == 1 && sym != 0xFFE1 && sym != 0xFFE2 && sym != 0xFFE5) {
            out.push_back(sym);
        }
    }
    return out;
}

/// The observer's button lines ("button down 1", "button up 1"), in order.
inline std::vector<std::string> buttonLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind("button ", 0) == 0) out.push_back(l);
    return out;
}
#endif

/// A TigerVNC Xvnc desktop, 1440 x 900, on loopback.
class XvncServer {
public:
    /// `password` empty: security type None; otherwise VncAuth with that password.
    explicit XvncServer(const std::string& password = {}) {
        if (!password.empty()) passwordFile_ = writePasswordFile(password);
        // Another process may take the same display or port at the same moment: try again.
        for (int attempt = 0; attempt < 5 && !ready_; ++attempt) start(attempt);
    }
    bool ready() const { return ready_; }
private:
    void start(int attempt) {
        display_ = freeDisplay(attempt);
        port_ = freeLoopbackPort();
        std::vector<std::string> argv = {"Xvnc", ":" + std::to_string(display_), "-localhost", "-interface",
                                         "127.0.0.1", "-rfbport", std::to_string(port_), "-nolisten", "tcp",
                                         "-geometry", "1440x900", "-depth", "24", "-UseBlacklist=0"};
        if (passwordFile_.empty()) argv.insert(argv.end(), {"-SecurityTypes", "None"});
        else argv.insert(argv.end(), {"-SecurityTypes", "VncAuth", "-PasswordFile", passwordFile_});
        process_ = Process(argv, {}, -1, (folder_.path / "xvnc.log").string());
        const auto up = [&] { return process_.running() && displayAccepts(display_) && rfbGreets(port_); };
        // A server that ended (display or port taken meanwhile) is tried again at once.
        pollUntil([&] { return !process_.running() || up(); });
        ready_ = up();
        if (!ready_) process_.stop();
    }

public:
    int display() const { return display_; }
    std::string port() const { return std::to_string(port_); }
    std::string passwordFile() const { return passwordFile_; }
    Process& process() { return process_; }

    /// The pointer position from xdotool.
    std::optional<std::pair<int, int>> pointer() const {
        const std::string out = commandOutput("DISPLAY=:" + std::to_string(display_) + " xdotool getmouselocation 2>/dev/null");
        int x = 0, y = 0;
        if (std::sscanf(out.c_str(), "x:%d y:%d", &x, &y) != 2) return std::nullopt;
        return std::make_pair(x, y);
    }
    bool waitForPointer(int x, int y, double seconds = kRunawaySeconds) const {
        return pollUntil([&] { return pointer() == std::make_pair(x, y); }, seconds);
    }
    /// Caps Lock off (the server may have left it on after typing a capital).
    void resetCapsLock() const {
        commandOutput("DISPLAY=:" + std::to_string(display_) +
                      " sh -c 'xset q | grep -q \"Caps Lock:   on\" && xdotool key Caps_Lock' 2>/dev/null");
    }

private:
    std::string writePasswordFile(const std::string& password) {
        const std::string file = (folder_.path / "passwd").string();
        commandOutput("printf '%s\\n' '" + password + "' | vncpasswd -f > " + file);
        return file;
    }

    TempFolder folder_;
    int display_ = -1;
    std::uint16_t port_ = 0;
    std::string passwordFile_;
    Process process_;
    bool ready_ = false;
};

/// An xterm on an X display, focused, whose typed lines are written to a file: what a user
/// types on the computer, read back.
class XtermOnDisplay {
public:
    explicit XtermOnDisplay(int display) {
        const std::string env = "DISPLAY=:" + std::to_string(display);
        process_ = Process({"xterm", "-geometry", "80x10+0+0", "-e", "sh", "-c", "stty -echo; cat > " + file().string()},
                           {env, "LC_ALL=C.UTF-8"});
        ready_ = pollUntil([&] { return std::filesystem::exists(file()); });
        if (ready_) commandOutput(env + " timeout 10 xdotool search --sync --class xterm windowfocus --sync 2>/dev/null");
    }
    bool ready() const { return ready_; }
    std::filesystem::path file() const { return folder_.path / "typed.txt"; }
    std::string text() const {
        std::ifstream in(file());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    /// The text once it is `want`, or what it holds when `seconds` have passed.
    std::string waitForText(const std::string& want, double seconds = kRunawaySeconds) const {
        std::string got;
        pollUntil([&] { return (got = text()) == want; }, seconds);
        return got;
    }

private:
    TempFolder folder_;
    Process process_;
    bool ready_ = false;
};

#ifdef ZR_XI2_OBSERVER
/// Xvnc and the observer of its input, as the end-to-end tests set them up:
///   ObservedDesktop computer;
///   ASSERT_EQ(computer.problem(), "");
///   auto& [desktop, observer] = computer;
struct ObservedDesktop {
    XvncServer desktop;
    Observer observer{desktop.display()};

    /// What did not start ("" when both are ready).
    std::string problem() {
        if (!desktop.ready()) return "Xvnc did not start";
        if (!observer.waitReady()) return "the input observer did not start";
        return "";
    }
};

/// The computer a user types into, as the end-to-end tests set it up: Xvnc with a focused
/// xterm on it and the observer of its input. Tests take its parts by name:
///   XtermDesktop computer;
///   ASSERT_EQ(computer.problem(), "");
///   auto& [desktop, xterm, observer] = computer;
struct XtermDesktop {
    XvncServer desktop;
    XtermOnDisplay xterm{desktop.display()};
    Observer observer{desktop.display()};

    /// What did not start ("" when everything is ready).
    std::string problem() {
        if (!desktop.ready()) return "Xvnc did not start";
        if (!xterm.ready()) return "xterm did not start";
        if (!observer.waitReady()) return "the input observer did not start";
        return "";
    }
};
#endif

/// x11vnc attached to a display, speaking an older protocol version.
class X11vncServer {
public:
    X11vncServer(int display, const std::string& rfbVersion, const std::string& passwordFile = {}) {
        port_ = freeLoopbackPort();
        std::vector<std::string> argv = {"x11vnc", "-display", ":" + std::to_string(display), "-localhost",
                                         "-rfbport", std::to_string(port_), "-forever", "-shared",
                                         "-rfbversion", rfbVersion, "-quiet"};
        if (passwordFile.empty()) argv.push_back("-nopw");
        else argv.insert(argv.end(), {"-rfbauth", passwordFile});
        process_ = Process(argv, {}, -1, (folder_.path / "x11vnc.log").string());
        ready_ = pollUntil([&] { return rfbGreets(port_); });
    }
    bool ready() const { return ready_; }
    std::string port() const { return std::to_string(port_); }

private:
    TempFolder folder_;
    std::uint16_t port_ = 0;
    Process process_;
    bool ready_ = false;
};

/// The test fixture `Base` with one Xvnc desktop for its whole suite (starting Xvnc is the slow
/// part): started before the suite's first test, stopped after its last.
template <class Base>
class WithSuiteXvnc : public Base {
protected:
    static void SetUpTestSuite() { desktop = new XvncServer(); }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }
    inline static XvncServer* desktop = nullptr;
};

}  // namespace zr::testing
