#pragma once
// Runs a program from an argument vector (never through a shell) and collects
// what it wrote: for tests, benchmarks and the scripts' helpers.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vz::platform::posix {

struct RunOptions {
    // Killed (SIGKILL) once this has passed; nullopt waits without limit.
    std::optional<std::chrono::milliseconds> timeout{};
    // Variables set for the program over this process's environment.
    std::vector<std::pair<std::string, std::string>> environment{};
};

struct RunResult {
    int status = -1;        // exit status; -1 when it did not exit normally or did not start
    bool timedOut = false;
    std::string out, err;   // standard output and error; err tells why it did not start
    long peakKb = 0;        // peak resident memory
};

RunResult runProgram(const std::vector<std::string>& args, const RunOptions& options = {});

} // namespace vz::platform::posix
