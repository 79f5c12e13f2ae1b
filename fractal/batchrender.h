// A whole picture without a window: each pixel's point runs through the formula's pass until it
// escapes or the step count is reached, on every core, straight into a 24-bit BMP in memory. The
// result is the picture the progressive renderer holds after as many steps of a render with reset
// of the same view (see RENDERER.md), pixel for pixel and byte for byte once saved.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fractal/render.h"
#include "platform/bmpfile.h"

// What a picture shows: the formula, the view, the Julia constant and the palette.
struct ViewSettings {
    std::string formula;
    Complex centre;
    float scale = 0.0f;
    Complex julia;
    std::vector<PaletteColour> palette;
    int32_t scaleExponent = 0;  // the scale is scale x 2^scaleExponent (deepview.h)
    BigComplex deepCentre{};    // the centre at full precision when the scale is deep; else unused
};

// The view of a renderer state; viewOf(FractalState{}) gives the start values.
ViewSettings viewOf(const FractalState& state);

constexpr int32_t kBatchMaxSide = 8192;  // widest and tallest picture rendered without a window

struct BatchRender {
    ViewSettings view;
    int32_t width = 800;
    int32_t height = 600;
    int32_t steps = 1000;   // as many render steps as the program would have run (at most kMaxIterations)
    unsigned threads = 0;   // 0: one for each core
};

enum class BatchStatus {
    Done,      // picture holds the result
    Stopped,   // the stop flag was raised; nothing is kept
    Invalid,   // a side outside 1 to kBatchMaxSide, an unknown formula, an empty palette, negative steps
    NoMemory,  // the picture did not fit in memory
};

struct BatchResult {
    BatchStatus status = BatchStatus::Invalid;
    platform::Bmp24 picture;
};

// Renders the picture. Workers look at stop before every step and give up when it is raised.
// progress, if given, is called on the calling thread a few times a second with the share of the
// picture done (0 to 1), and with 1 at the end of a render that completed.
BatchResult renderBatch(const BatchRender& job, const std::atomic<bool>* stop = nullptr,
                        const std::function<void(double)>& progress = {});
