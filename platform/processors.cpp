// The processors a process may use: its affinity mask, then the CPU quota of its cgroup (v2's
// cpu.max of the process's own group, or v1's cpu controller), whichever is smaller.
#include "platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

namespace platform {

namespace {

bool readNumber(const std::string& text, long long& out) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && at == end && out > 0;
}

std::optional<unsigned> wholeProcessors(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    return static_cast<unsigned>(std::max<long long>(1, (quota + period - 1) / period));
}

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The process's own cgroup: "0::/path" (v2) and "N:cpu,cpuacct:/path" (v1) lines.
std::optional<unsigned> cgroupQuota() {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            // v2: the limit may sit on the group or any group above it; the smallest holds.
            std::optional<unsigned> smallest;
            for (std::string group = path;;) {
                if (const auto q = quotaProcessorsV2(firstLine("/sys/fs/cgroup" + group + "/cpu.max")))
                    smallest = smallest ? std::min(*smallest, *q) : *q;
                if (group.empty() || group == "/") break;
                group = group.substr(0, group.rfind('/'));
            }
            if (smallest) return smallest;
        } else {
            std::istringstream names(controllers);
            for (std::string name; std::getline(names, name, ',');)
                if (name == "cpu")
                    for (const char* root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
                        const auto q = quotaProcessorsV1(firstLine(std::string(root) + path + "/cpu.cfs_quota_us"),
                                                         firstLine(std::string(root) + path + "/cpu.cfs_period_us"));
                        if (q) return q;
                    }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<unsigned> quotaProcessorsV2(const std::string& cpuMax) {
    const size_t space = cpuMax.find(' ');
    if (space == std::string::npos) return std::nullopt;
    long long quota = 0, period = 0;
    if (!readNumber(cpuMax.substr(0, space), quota) || !readNumber(cpuMax.substr(space + 1), period))
        return std::nullopt;  // "max": no limit
    return wholeProcessors(quota, period);
}

std::optional<unsigned> quotaProcessorsV1(const std::string& quota, const std::string& period) {
    long long q = 0, p = 0;
    if (!readNumber(quota, q) || !readNumber(period, p)) return std::nullopt;  // -1: no limit
    return wholeProcessors(q, p);
}

unsigned usableProcessors() {
    unsigned count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
    if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
    if (const auto quota = cgroupQuota()) count = std::min(count, *quota);
    return std::max(1u, count);
}

}  // namespace platform
