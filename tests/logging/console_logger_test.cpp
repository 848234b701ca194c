/*
 * Checks what the console and system log loggers write, and where. The console logger decides once
 * per process whether standard error is a terminal, so the program starts itself again as a child,
 * with standard error on a pseudo-terminal or a pipe. An environment variable tells the child to
 * log a fixed series of messages and exit before any test, while the parent reads the other end.
 * The parent must close its own copy of the writing end first, or the end of the output would not
 * show. The system log test stays in one process and catches the entries through a sink.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "logging/ASLLogger.h"
#include "logging/Log.h"
#include "logging/TTYLogger.h"

extern char** environ;

namespace zr {
namespace {

// Returns the text as it is or with "F:" in front, depending on the flag, and nothing for "drop",
// which suppresses the message. The console logger keeps its time and process prefix when the text
// comes back unchanged, and writes a changed text bare.
class FixedFormatter : public LogFormatter {
public:
    explicit FixedFormatter(bool unchanged) : unchanged_(unchanged) {}
    std::optional<std::string> formatLogMessage(const LogMessage& m) override {
        if (m.logMsg == "drop") return std::nullopt;
        return unchanged_ ? m.logMsg : "F:" + m.logMsg;
    }

private:
    bool unchanged_;
};

void logInfo(const char* text) {
    Log::logLevelFlagContextFileFunctionLineFormat(true, 7, 4, 80, __FILE__, __func__, __LINE__, "%s", text);
}

// The work of a child process whose standard error the parent chose (a
// terminal or a pipe): the console logger decides once, when it is made.
int runAsConsoleChild() {
    auto logger = TTYLogger::sharedInstance();
    if (TTYLogger::sharedInstance() != logger) return 2;  // only ever one
    Log::addLogger(logger);
    logInfo("x");
    logInfo("ends with a break\n");
    // Both messages must be written before the formatter is set, since they are meant to show the
    // output without one.
    Log::flushLog();
    logger->setLogFormatter(std::make_shared<FixedFormatter>(true));
    logInfo("same text");
    // No flush stands before this swap, so the test also requires that "same text", logged just
    // before, is still formatted by the previous formatter.
    logger->setLogFormatter(std::make_shared<FixedFormatter>(false));
    logInfo("z");
    logInfo("drop");
    Log::flushLog();
    return 0;
}

// Started as that child, the test program does the child's work and ends
// before any test runs.
class ConsoleChildEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // _Exit runs no destructors or exit handlers, so the child's output depends on the flush
        // at the end of runAsConsoleChild.
        if (std::getenv("ZR_TTY_CHILD")) std::_Exit(runAsConsoleChild());
    }
};
// Initialized before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const kConsoleChild =
    ::testing::AddGlobalTestEnvironment(new ConsoleChildEnvironment);

/// Starts the child with standard error on `stderrFd`; returns its pid.
pid_t spawnChild(int stderrFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    // Keeps anything the child prints on standard output out of the test report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env{"ZR_TTY_CHILD=1"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // The pointers refer to the strings in env, so they are collected once env is complete; a
    // later growth of that vector could move them.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The real path, so that the child's process name is the test program's.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

/// Everything readable from `fd` until the writer is gone (bounded in time).
std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 5 seconds apply to each wait, not to the whole read; a child that stays silent for
        // longer ends the loop.
        if (::poll(&p, 1, 5000) <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;  // EOF on a pipe, EIO on a terminal whose other side closed
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Waits for the child and reaps it. A child killed by a signal gives -1, which cannot be mistaken
// for an exit code.
int exitCode(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TTYLogger, WritesOneLinePerMessageToATerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);  // no "\n" -> "\r\n" translation: read what was written
    ::tcsetattr(slave, TCSANOW, &raw);
    pid_t pid = spawnChild(slave);
    ASSERT_GT(pid, 0);
    ::close(slave);
    std::string out = drain(master);
    ::close(master);
    // The wait comes after the draining, because a child that fills the buffer would block in its
    // write and never exit.
    EXPECT_EQ(exitCode(pid), 0);

    std::vector<std::string> lines;
    std::stringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    EXPECT_EQ(out.back(), '\n');
    ASSERT_EQ(lines.size(), 4u) << out;
    // The process name is part of the pattern, so renaming the test program means changing it
    // here.
    const std::string prefix = R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} test_logging\[)" + std::to_string(pid) +
                               R"(:[0-9a-f]{1,8}\] )";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(prefix + "x$"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(prefix + "ends with a break$"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(prefix + "same text$"))) << lines[2];
    EXPECT_EQ(lines[3], "F:z");
}

TEST(TTYLogger, WritesNothingToAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = spawnChild(fds[1]);
    ASSERT_GT(pid, 0);
    ::close(fds[1]);
    std::string out = drain(fds[0]);
    ::close(fds[0]);
    EXPECT_EQ(exitCode(pid), 0);
    EXPECT_EQ(out, "");
}

TEST(ASLLogger, SeverityFollowsTheLevelNotTheMessageFlag) {
    struct Entry {
        int severity;
        std::string text;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    // The sink refers to the local mutex and vector, so it has to be reset before they go out of
    // scope.
    ASLLogger::setSinkForTesting([&](int severity, std::string_view text) {
        std::lock_guard lock(mutex);
        entries.push_back({severity, std::string(text)});
    });
    auto logger = ASLLogger::sharedInstance();
    EXPECT_EQ(ASLLogger::sharedInstance(), logger);
    logger->setLogFormatter(nullptr);  // the shared instance outlives a test
    Log::addLogger(logger);
    struct Row {
        // Levels 1, 2 and 3 map to critical, error and warning, and the other levels tried here to
        // notice. Level 3 appears with flags 1 and 2 and gives a warning both times, which shows
        // that the flag plays no part.
        int level, flag, severity;
    } rows[] = {{1, 1, LOG_CRIT},    {2, 1, LOG_ERR},    {3, 1, LOG_WARNING}, {3, 2, LOG_WARNING},
                {7, 1, LOG_NOTICE},  {7, 4, LOG_NOTICE}, {15, 8, LOG_NOTICE}, {0, 1, LOG_NOTICE}};
    for (const auto& row : rows)
        Log::logLevelFlagContextFileFunctionLineFormat(row.flag != 1, row.level, row.flag, 80, __FILE__, __func__,
                                                       __LINE__, "level %d flag %d", row.level, row.flag);
    logger->setLogFormatter(std::make_shared<FixedFormatter>(false));
    logInfo("drop");
    logInfo("formatted");
    Log::removeLogger(logger);
    // Once flushed, no message is still on its way, so the sink can be reset and entries read
    // without the lock.
    Log::flushLog();
    ASLLogger::setSinkForTesting(nullptr);
    // One entry per row plus "formatted"; "drop" must leave none.
    ASSERT_EQ(entries.size(), std::size(rows) + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(entries[i].severity, rows[i].severity) << entries[i].text;
        EXPECT_EQ(entries[i].text,
                  "level " + std::to_string(rows[i].level) + " flag " + std::to_string(rows[i].flag));
    }
    EXPECT_EQ(entries.back().text, "F:formatted");
}

}  // namespace
}  // namespace zr
