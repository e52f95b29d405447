#pragma once
// vellumizer-export's exit statuses, as --help and the manual page list them.
namespace vz::batch::exitstatus {

// A cluster's scheduler tells them apart (deploy/): 1 means every drawing
// was tried, so trying again would fail the same ones; 3 means some were
// not, so a second try may finish them.
inline constexpr int Ok = 0;           // every drawing written or skipped, or failed as accepted
inline constexpr int Failures = 1;     // every drawing tried; some failed (more than --max-failures, not --accepted)
inline constexpr int Usage = 2;        // bad option, missing input, unreadable input list, output folder not writable, name clashes
inline constexpr int NotAllTried = 3;  // some drawings were not done: their worker was killed from outside
inline constexpr int Interrupted = 130;  // Ctrl-C (SIGINT); SIGTERM and SIGHUP give 128 + their number

} // namespace vz::batch::exitstatus
