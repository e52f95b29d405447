/*
 * Works out the cores and memory the process may use. Cores come from the affinity mask, or the
 * online count if that call fails; memory is physical pages times page size. Then the cpu.max and
 * memory.max files of this process's cgroup v2 folder can only lower both values.
 */
#include "batch/Machine.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace vz::batch {

namespace {

// This process's cgroup (v2) folder, "" when there is none.
std::string cgroupFolder() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3);
    return {};
}

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

Machine thisMachine() {
    Machine m;
    cpu_set_t set;
    CPU_ZERO(&set);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    m.cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                            : static_cast<unsigned>(std::max(1L, online));
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) m.memoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);

    const std::string cgroup = cgroupFolder();
    if (!cgroup.empty()) {
        // "max 100000" or "QUOTA PERIOD".
        long long quota = 0, period = 0;
        // A quota of "max" fails the first %lld, so no limit applies. "150000 100000" gives
        // ceil(1.5) = 2 cores, and a small quota still gives at least 1.
        if (std::sscanf(firstLine(cgroup + "/cpu.max").c_str(), "%lld %lld", &quota, &period) == 2 && quota > 0 && period > 0)
            m.cores = std::min(m.cores, static_cast<unsigned>(std::max(1.0, std::ceil(double(quota) / double(period)))));
        unsigned long long limit = 0;
        // "max" does not parse, which keeps the machine's size. A limit replaces the memory only
        // when it is smaller, or outright when the machine's size stayed 0.
        if (std::sscanf(firstLine(cgroup + "/memory.max").c_str(), "%llu", &limit) == 1 && limit > 0)
            m.memoryBytes = m.memoryBytes ? std::min<std::uint64_t>(m.memoryBytes, limit) : limit;
    }
    // Whatever the sources said, at least one core.
    m.cores = std::max(1u, m.cores);
    return m;
}

} // namespace vz::batch
