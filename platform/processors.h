// How many processors this process may really use: the CPUs its affinity mask allows (taskset,
// Slurm's task binding) and, under a cgroup with a CPU quota (Slurm, containers), no more than the
// quota's share of the period, rounded up. std::thread::hardware_concurrency counts every processor
// of the machine and ignores both. Plain Linux, no SDL.
#pragma once

#include <optional>
#include <string>

namespace platform {

// At least 1.
unsigned usableProcessors();

// The parts of the count, for the tests: the quota of a cgroup v2 "cpu.max" line ("max 100000" or
// "150000 100000"), or of v1's cfs_quota_us and cfs_period_us, as whole processors rounded up;
// nothing when unlimited or unreadable.
std::optional<unsigned> quotaProcessorsV2(const std::string& cpuMax);
std::optional<unsigned> quotaProcessorsV1(const std::string& quota, const std::string& period);

}  // namespace platform
