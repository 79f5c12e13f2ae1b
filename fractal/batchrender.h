// A picture without a window: each pixel's point runs through the formula's pass until it escapes
// or the step count is reached, on every core, and the picture leaves in bands of rows, top to
// bottom, as each band completes, so memory does not grow with the height. Any rectangle of a
// picture can be rendered alone, and its pixels are those of the whole picture, bit for bit. The
// result is the picture the progressive renderer holds after as many steps of a render with reset
// of the same view (see RENDERER.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fractal/render.h"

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

constexpr int32_t kBatchMaxSide = 65535;  // widest and tallest picture rendered without a window

// A rectangle of the picture, in its pixels; width 0 stands for the whole picture.
struct PictureRegion {
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
};

// Takes each band's escape counts just before the sink takes its pixels: one a pixel in the same
// order, the count of the point painted there, 0 where none was. Counts that differ can share a
// colour, so a check that two renders agree compares these too.
using BandCounts = std::function<void(const int32_t* counts, int32_t rows)>;

struct BatchRender {
    ViewSettings view;
    int32_t width = 800;    // the whole picture, which sets where every pixel lies
    int32_t height = 600;
    PictureRegion region;   // the part rendered; empty: all of it
    int32_t steps = 1000;   // as many render steps as the program would have run (at most kMaxIterations)
    unsigned threads = 0;   // 0: one for each processor the process may use (platform::usableProcessors)
    int32_t bandRows = 0;   // rows of a band; 0: as many as make about kBandBytes
    bool retireCycles = true;  // drop points in an exact cycle (the picture is the same either way)
    BandCounts counts;         // optional: the escape counts of each band
};

constexpr size_t kBandBytes = size_t{2} << 20;  // one band's pixels, when bandRows is 0

// The widest and tallest picture of that view: a deep point keeps its pixel in 16 bits, so a deep
// view is rendered up to 32767 pixels a side.
int32_t batchMaxSide(const ViewSettings& view);

// The rectangle a job renders (its region, or the whole picture), and whether it lies inside.
PictureRegion renderedRegion(const BatchRender& job);
bool regionInside(const PictureRegion& region, int32_t width, int32_t height);

// Takes each band in order: rows of the region, three bytes a pixel (red, green, blue), row after
// row. Returning false stops the render (a write failed).
using BandSink = std::function<bool(const uint8_t* rgb, int32_t rows)>;

// How far a render is. Rows differ in cost by orders of magnitude (an escape in two steps against a
// point that runs every step), so the share counts work, not pixels: before the workers start, a
// few sample points of every band are run (4 x 4, fewer past 256 bands: a few thousand in all;
// their point-steps weigh the band's runs) and the share is the weight of the runs done. A deep
// view's bands weigh the same.
// Work on a complete band that may be done on the workers, before the band goes to the sink: its
// first row (in the region), its rows, three bytes a pixel. Called once a band, on whichever worker
// finished the band's last run, for several bands at once; the sink still takes them in order.
using BandPrepare = std::function<void(int32_t firstRow, const uint8_t* rgb, int32_t rows)>;

struct BatchProgress {
    int64_t bandsDone = 0;    // handed to the sink
    int64_t bands = 0;
    double share = 0.0;       // of the whole render's estimated work, 0 to 1
    int64_t pixelsDone = 0;   // of the region, rendered
};

enum class BatchStatus {
    Done,        // every band went to the sink
    Stopped,     // the stop flag was raised
    SinkFailed,  // the sink refused a band
    Invalid,     // a side outside 1 to kBatchMaxSide, a region outside, an unknown formula, an empty
                 // palette, negative steps
    NoMemory,    // the bands did not fit in memory
};

// Renders the job's region. Workers look at stop before every step and give up when it is raised.
// progress, if given, is called on the calling thread (the one that calls the sink) a few times a
// second and after every band. prepare, if given, runs on the workers for each band before the sink
// takes it (the PNG encoder deflates there).
BatchStatus renderBatch(const BatchRender& job, const BandSink& sink, const std::atomic<bool>* stop = nullptr,
                        const std::function<void(const BatchProgress&)>& progress = {},
                        const BandPrepare& prepare = {});
