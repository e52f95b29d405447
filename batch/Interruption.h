#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP, taken as a readable descriptor while
// a run renders (signalfd), so the run can end its children and say which
// drawings were not done instead of dying with them. Outside its scope the
// signals act as usual again.
#include <signal.h>

#include "platform/posix/UniqueFd.h"

namespace vz::batch {

class Interruption {
public:
    Interruption();   // throws std::system_error
    ~Interruption();  // takes back the signals; one still pending then acts as usual
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    int fd() const { return fd_.get(); }
    // The signal that arrived, 0 while none has; reads the descriptor.
    int check();
    int signal() const { return signal_; }

private:
    sigset_t old_{};
    platform::posix::UniqueFd fd_;
    int signal_ = 0;
};

} // namespace vz::batch
