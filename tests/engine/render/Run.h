/*
 * Spawns a program found by path search, with its arguments passed straight through, and captures
 * its standard output and error through two close-on-exec pipes, then waits for it and records the
 * exit status. Both pipes are drained together with poll, so a child that fills one pipe does not
 * stall while the other is being read. If a pipe cannot be made or the spawn fails, status stays
 * -1 and both outputs stay empty.
 */
#pragma once
// Runs a program from an argument vector (no shell) and collects its output.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Passed to the child so that it inherits this process's environment.
extern char** environ;

namespace vz::testing {

struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out, err;
};

inline RunResult run(const std::vector<std::string>& args) {
    RunResult r;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    if (rc == 0) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // Each stream counts as open until its read returns end of file or an error; its fd is
        // then set to -1, which poll skips.
        int open = 2;
        while (open > 0 && ::poll(fds, 2, -1) > 0) {
            for (int k = 0; k < 2; ++k) {
                if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
                // Zero means every write end has closed, which happens only because the parent
                // closed its own copies above.
                if (n <= 0) {
                    fds[k].fd = -1;
                    --open;
                } else {
                    (k == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
                }
            }
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        // A child killed by a signal reports -1, the same as one that never started.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    ::close(out[0]);
    ::close(err[0]);
    return r;
}

} // namespace vz::testing
