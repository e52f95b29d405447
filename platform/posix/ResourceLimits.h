#pragma once
// Bounds a process puts on itself before it runs work it cannot trust to end
// (the drawing engine parsing a hostile file): how much memory it may map,
// and how long it may run. Both outlast anything the work does, because the
// kernel keeps them, not the work's own code.
#include <chrono>
#include <cstdint>
#include <string>

namespace vz::platform::posix {

// Caps the address space (RLIMIT_AS) at `bytes`: an allocation beyond it
// fails (std::bad_alloc in C++ code) instead of exhausting the machine. A
// lower cap already in force stays. Returns the cap now in force.
std::uint64_t limitAddressSpace(std::uint64_t bytes);

// The address-space cap in force (UINT64_MAX when there is none).
std::uint64_t addressSpaceLimit();

// Ends the process once `limit` of wall-clock time has passed, wherever it is:
// writes `lastWords` to standard error and exits with `status` at once
// (_exit: no destructors run, so a file still unnamed vanishes with the
// process). The words are prepared now because the end comes from a signal
// handler (SIGALRM). One deadline per process: a later call replaces it, and
// a zero limit lifts it. A process started by fork() inherits none: a child
// sets its own. Throws std::system_error when the timer cannot be set.
void endProcessAfter(std::chrono::milliseconds limit, std::string lastWords, int status);

} // namespace vz::platform::posix
