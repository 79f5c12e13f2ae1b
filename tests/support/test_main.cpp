// Test entry: the platform starts headless (no window, no display) and the tests run from the
// repository root, where bmps/ and textstyles/ live.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"

#ifndef FRAKTAL_SOURCE_DIR
#error "FRAKTAL_SOURCE_DIR must name the repository root"
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::filesystem::current_path(FRAKTAL_SOURCE_DIR);
    platform::init(true);
    const int result = RUN_ALL_TESTS();
    platform::shutdown();
    return result;
}
