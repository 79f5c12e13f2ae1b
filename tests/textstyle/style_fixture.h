// Shared set-up for the text style tests: a fresh program state, a scratch folder, and helpers
// that write small style files and font pictures into it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/platform.h"
#include "support/harness.h"
#include "textstyle/textstyle.h"

class StyleTest : public ::testing::Test {
protected:
    static constexpr int kFontSprite = 49;
    static constexpr int kFileNumber = 49;

    // Sprites outlive a test: clear the skin's block so no test sees another's pictures.
    void SetUp() override {
        resetTextStyle();
        harness::freshScreen();
        for (int n = 10; n <= 56; ++n) platform::freeSprite(n);
    }

    std::string path(const std::string& name) const { return dir.path + "/" + name; }

    // Written byte for byte: the tests choose their own line breaks.
    std::string writeFile(const std::string& name, const std::string& content) const {
        std::ofstream file(path(name), std::ios::binary | std::ios::trunc);
        file << content;
        return path(name);
    }

    int load(const std::string& name) { return loadTextStyle(kFontSprite, kFileNumber, path(name)); }

    harness::TempDir dir;
};
