// The processors a process may use: the cgroup quota lines read as whole processors, and the
// affinity mask obeyed (what taskset and Slurm's binding give).
#include <gtest/gtest.h>

#include <sched.h>

#include <optional>
#include <string>

#include "platform/processors.h"

namespace {

TEST(Processors, CgroupQuotas) {
    struct Case {
        const char* cpuMax;
        std::optional<unsigned> processors;
    };
    const Case v2[] = {
        {"max 100000", std::nullopt}, {"200000 100000", 2u}, {"150000 100000", 2u},  // 1.5 rounds up
        {"50000 100000", 1u},         {"", std::nullopt},    {"garbage", std::nullopt}, {"0 100000", std::nullopt},
    };
    for (const Case& c : v2) EXPECT_EQ(platform::quotaProcessorsV2(c.cpuMax), c.processors) << c.cpuMax;
    EXPECT_EQ(platform::quotaProcessorsV1("-1", "100000"), std::nullopt);
    EXPECT_EQ(platform::quotaProcessorsV1("400000", "100000"), 4u);
    EXPECT_EQ(platform::quotaProcessorsV1("", ""), std::nullopt);
}

TEST(Processors, TheAffinityMaskIsObeyed) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned before = platform::usableProcessors();
    EXPECT_GE(before, 1u);
    EXPECT_LE(before, static_cast<unsigned>(CPU_COUNT(&all)));
    // One processor of those allowed: the count follows.
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(platform::usableProcessors(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::usableProcessors(), before);
}

}  // namespace
