#pragma once
// The cores and memory this process may use: what the scheduler granted
// (CPU affinity, as Slurm sets it; a cgroup's CPU quota and memory limit, as
// Kubernetes sets them), else the machine's.
#include "batch/Options.h"

namespace vz::batch {

Machine thisMachine();

} // namespace vz::batch
