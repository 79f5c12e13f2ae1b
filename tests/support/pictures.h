// Pictures for comparing the windowless render with the progressive renderer: the renderer's
// picture after some steps of a render with reset, saved exactly as the program saves it, and a
// comparison that names the first pixel that differs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fractal/batchrender.h"

namespace pictures {

// The BMP file the program saves (platform::saveSprite) after `steps` calls of stepRender on a
// render with reset of that view at width x height. Leaves the renderer's state at that point.
std::vector<uint8_t> steppedPicture(const ViewSettings& view, int width, int height, int steps);

// The windowless render's BMP file for a job, written by the program's BMP encoder into memory;
// no bytes unless the status is Done.
struct BatchPicture {
    BatchStatus status = BatchStatus::Invalid;
    std::vector<uint8_t> bytes;
};
BatchPicture batchPicture(const BatchRender& job, const std::atomic<bool>* stop = nullptr,
                          const std::function<void(const BatchProgress&)>& progress = {});

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);

// "" when the two BMP files are equal byte for byte, else where they first differ (a header byte,
// or the pixel's x, y and both colours).
std::string difference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual);

// A palette of n colours drawn from a fixed seed, black first.
std::vector<PaletteColour> testPalette(int n, uint32_t seed);

}  // namespace pictures
