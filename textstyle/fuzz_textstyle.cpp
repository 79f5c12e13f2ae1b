// libFuzzer target for the text style loader: every input is written out as a style file and
// loaded, then measured and drawn, so splitting, integer reading, scaling and glyph clipping all
// see arbitrary bytes. Built only with FRAKTAL_FUZZ=ON (clang).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/platform.h"
#include "textstyle/text.h"
#include "textstyle/textstyle.h"

namespace {

std::string stylePath;

void removeStyleFile() { std::remove(stylePath.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::init(true);
    platform::openScreen(800, 600);
    stylePath = "/tmp/fraktal-fuzz-style-" + std::to_string(getpid()) + ".txt";
    std::atexit(removeStyleFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(stylePath, std::ios::binary | std::ios::trunc);
        file << input;
    }
    resetTextStyle();
    platform::freeSprite(49);
    loadTextStyle(49, 49, stylePath);
    // Draw and measure the input itself: it holds the keys the file defined, whatever they were.
    const std::string sample = input.substr(0, 256);
    (void)textWidth(sample);
    (void)textHeight(sample);
    platform::beginQuads();
    drawText(static_cast<int>(size % 900) - 50, static_cast<int>(size % 700) - 50, sample);
    platform::endQuads();
    splitStyleLine(sample);
    return 0;
}
