#pragma once
// The one-shot mode's work without its process: one drawing to one PDF, with
// the exit status and the line for standard error (contract::exitcode).
#include <string>

#include "platform/posix/AtomicFile.h"

namespace vz::engine {

struct OneShotOutcome {
    int status = 0;       // the exit status
    std::string message;  // "" on success
};

// write: where the PDF's bytes go (::write when empty); tests inject failures.
OneShotOutcome renderOneShot(const std::string& input, const std::string& output,
                             platform::posix::AtomicFile::WriteFunction write = {});

} // namespace vz::engine
