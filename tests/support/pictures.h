// Pictures for comparing the windowless render with the progressive renderer: the renderer's
// picture after some steps of a render with reset, saved exactly as the program saves it, the
// escape counts behind its pixels, and comparisons that name the first pixel that differs.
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

// The escape count of each pixel, row after row: the count of the point painted there, 0 where
// none was. Counts a palette period apart share a colour, so equal pictures can hide a count off by
// one; these cannot.
struct Counts {
    int32_t width = 0;
    std::vector<int32_t> at;
};

// The counts of the renderer's painted points (fractal.escapedPoints) in its current view.
Counts steppedCounts();

// The windowless render's BMP file for a job, written by the program's BMP encoder into memory, and
// its counts (through the job's count hook); nothing unless the status is Done.
struct BatchPicture {
    BatchStatus status = BatchStatus::Invalid;
    std::vector<uint8_t> bytes;
    Counts counts;
};
BatchPicture batchPicture(const BatchRender& job, const std::atomic<bool>* stop = nullptr,
                          const std::function<void(const BatchProgress&)>& progress = {});

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);

// "" when the two BMP files are equal byte for byte, else where they first differ (a header byte,
// or the pixel's x, y and both colours).
std::string difference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual);

// "" when both hold the same counts, else the first pixel whose count differs.
std::string difference(const Counts& expected, const Counts& actual);

// A palette of n colours drawn from a fixed seed, black first.
std::vector<PaletteColour> testPalette(int n, uint32_t seed);

}  // namespace pictures
