#pragma once
// vellumizer-export's exit statuses, as --help and the manual page list them.
namespace vz::batch::exitstatus {

inline constexpr int Ok = 0;           // every drawing written or skipped
inline constexpr int Failures = 1;     // some drawing failed or was not done
inline constexpr int Usage = 2;        // bad option, missing input, unreadable input list, output folder not writable, name clashes
inline constexpr int Interrupted = 130;  // Ctrl-C (SIGINT); SIGTERM and SIGHUP give 128 + their number

} // namespace vz::batch::exitstatus
