#pragma once
// Serves one application instance (engine/server/Application.h) over the
// automation wire protocol (platform/posix/AutomationWire.h): its entry in
// the running-object table, its connections and their frames, and its end.
#include "engine/server/Application.h"
#include "platform/posix/UniqueFd.h"

namespace vz::engine {

struct ServerOptions {
    int connectionFd = -1;  // the creator's end, when started by a client
};

// SIGTERM, SIGINT and SIGHUP, taken through a signalfd instead of a handler.
// The constructor blocks them in the calling thread: make it before any other
// thread starts, so every thread inherits the block. Throws std::system_error.
class TerminationSignals {
public:
    TerminationSignals();
    int fd() const { return fd_.get(); }
    // The next pending signal's number, 0 when none is pending.
    int take();

private:
    platform::posix::UniqueFd fd_;
};

// Serves until Quit (or the last client of a created instance goes away, or a
// termination signal), then waits for the jobs handed over; returns the exit
// status. A termination signal that comes while a drawing is being parsed
// (which cannot be interrupted) withdraws the entry and ends the process at
// once, with status 128 + the signal's number.
int serve(const ServerOptions& options, Application& app, TerminationSignals& signals);

} // namespace vz::engine
