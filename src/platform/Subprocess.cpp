#include "platform/Subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/RunLoop.h"

extern char** environ;

namespace zr::platform {

std::optional<Error> startProgram(const std::vector<std::string>& argv, std::function<void(int status)> onExit) {
    if (argv.empty() || argv[0].empty()) return posixError(EINVAL, "no program to start");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int err = ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return posixError(err, argv[0]);
    // A program that hands the work on ends at once; one that does the work itself may take as
    // long as a person keeps it open. Either way only a thread of its own waits for it.
    std::thread([pid, onExit = std::move(onExit)]() mutable {
        int status = 0;
        pid_t waited;
        while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
        // A program whose end could not be seen did not say it succeeded.
        const int code = waited < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (onExit) RunLoop::performOnMainThread([onExit = std::move(onExit), code] { onExit(code); }, false);
    }).detach();
    return std::nullopt;
}

}  // namespace zr::platform
