// The windowless render: the region is cut into bands of rows, each band into runs of up to
// kRunLength pixels of one row, and every worker thread takes the next run, gives each pixel its
// point exactly as a render with reset does, and runs the formula's pass over the run once per
// step, as stepRender does over the whole list, until the step count is reached or no point is
// left. A run's points stay in the cache for all its steps (at depth, each point goes on alone to
// its end, as the passes would move it: deepRunPoints). The calling thread hands each band to
// the sink as soon as all its runs are done, in order; bands live in a ring of a few slots, and a
// worker that runs too far ahead of the sink waits, so memory is the ring's whatever the height.
#include "fractal/batchrender.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "fractal/formulas.h"
#include "platform/processors.h"

ViewSettings viewOf(const FractalState& state) {
    return ViewSettings{state.formulaName, state.viewCentre,   state.viewScale, state.juliaConstant,
                        state.palette,     state.viewScaleExponent, state.deepCentre};
}

PictureRegion renderedRegion(const BatchRender& job) {
    return job.region.width == 0 ? PictureRegion{0, 0, job.width, job.height} : job.region;
}

bool regionInside(const PictureRegion& region, int32_t width, int32_t height) {
    return region.width >= 1 && region.height >= 1 && region.x >= 0 && region.y >= 0 &&
           int64_t{region.x} + region.width <= width && int64_t{region.y} + region.height <= height;
}

int32_t batchMaxSide(const ViewSettings& view) {
    return scaleIsDeep(WideScale{view.scale, view.scaleExponent}, view.centre) ? INT16_MAX : kBatchMaxSide;
}

namespace {

// Pixels of one row worked as one piece: 24 KB of points, which fit the first-level cache. A point
// keeps its place in the run as its x (the pixel's column may pass what the point's x can hold).
constexpr int32_t kRunLength = 512;
// Orbits of tiles and pixels a worker keeps at depth before it drops them (see renderRun).
constexpr size_t kKeptTileOrbits = 64;
// Deep points run between two looks at the stop flag.
constexpr size_t kDeepStopEvery = 32;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// A band's cost is sampled at side x side points: 4 x 4, fewer when there are many bands, so the
// samples (run on one thread before the workers start) stay a few thousand points.
constexpr int32_t kSampleSide = 4;
constexpr int64_t kSampledPoints = 4096;

int32_t sampleSide(int64_t bands) {
    int32_t side = kSampleSide;
    while (side > 1 && bands * side * side > kSampledPoints) --side;
    return side;
}

// Paints escaped points into the run's pixels. As in the program's own painter, the points
// escaping in one step share their count, so the colour of the last count is kept.
struct Painter {
    uint8_t* run = nullptr;  // the run's first pixel in its band
    const std::vector<PaletteColour>* palette = nullptr;
    int32_t iterations = -1;
    uint8_t rgb[3] = {};
    int32_t* counts = nullptr;  // the run's first count, when the job takes counts
};

void paintPixel(const FractalPoint& point, void* context) {
    Painter& painter = *static_cast<Painter*>(context);
    if (point.iterations != painter.iterations) {
        painter.iterations = point.iterations;
        const RGB16 c = paletteColour(*painter.palette, point.iterations, kColourPeriod);
        painter.rgb[0] = static_cast<uint8_t>(c.r);
        painter.rgb[1] = static_cast<uint8_t>(c.g);
        painter.rgb[2] = static_cast<uint8_t>(c.b);
    }
    std::memcpy(painter.run + 3 * static_cast<size_t>(point.x), painter.rgb, 3);
    if (painter.counts != nullptr) painter.counts[point.x] = point.iterations;
}

// A point in an exact cycle stays black, as it would after any number of steps: nothing to do.
void dropPoint(const FractalPoint&, void*) {}

// What one worker renders a run with: its points and their saved orbit values (see CycleCheck),
// one of each per pixel of the run; at depth, its own reference orbits (those
// of tiles and pixels it moved points to; the view's orbits are shared and complete).
struct RunBuffers {
    std::vector<FractalPoint> points;
    std::vector<Complex> saved;
    DeepPoints deepPoints;
    std::unique_ptr<DeepReferences> references;
};

// A deep point in an exact cycle stays black too.
void dropDeepPoint(const DeepPoint&, void*) {}

// Paints an escaped deep point, at its place in the run (its x less the run's first column).
struct DeepPainter {
    Painter* painter;
    int32_t left;
};

void paintDeepPixel(const DeepPoint& point, void* context) {
    const DeepPainter& deep = *static_cast<DeepPainter*>(context);
    FractalPoint p;
    p.x = static_cast<int16_t>(point.x - deep.left);
    p.iterations = point.iterations;
    paintPixel(p, deep.painter);
}

struct Work {
    Work(const BatchRender& j, const Formula& f, const PictureRegion& r) : job(j), formula(f), region(r) {}
    const BatchRender& job;
    const Formula& formula;
    PictureRegion region;
    const std::atomic<bool>* stop = nullptr;
    int32_t steps = 0;
    int32_t runsPerRow = 0;
    int32_t bandRows = 0;
    int64_t bands = 0;
    int64_t runs = 0;
    std::vector<std::vector<uint8_t>> slots;              // band b in slots[b % size]
    std::vector<std::vector<int32_t>> countSlots;         // their counts, when the job takes them
    std::unique_ptr<std::atomic<int64_t>[]> remaining;    // runs of the slot's band not yet done
    std::atomic<int64_t> next{0};       // the next run to take
    std::atomic<int64_t> runsDone{0};
    const BandPrepare* prepare = nullptr;  // run by the worker that finished a band's last run
    int64_t extraCount = 0;                // 1 with prepare: a band is ready once it ran too
    std::vector<int64_t> runWeight;     // of each band's runs, from its sample; empty: all alike
    int64_t totalWeight = 0;
    std::atomic<int64_t> weightDone{0};
    std::atomic<int64_t> pixelsDone{0};
    std::atomic<int64_t> written{0};    // bands handed to the sink; their slots are free again
    std::atomic<bool> stopped{false};   // a worker gave up on the stop flag
    std::atomic<bool> abandoned{false}; // the sink failed: workers leave
    std::mutex mutex;
    std::condition_variable changed;    // a band completed, a slot came free, a worker left
    // A deep view: its own orbits as far as computed so far (values, tiny values, the velorine's
    // parts and whether each ended or turned out periodic), appended by the orbit thread under
    // orbitMutex; each worker copies what it needs into orbits of its own.
    DeepReferences* deep = nullptr;
    size_t deepOwn = 0;                // the view's own orbits (the first of deep->orbits)
    size_t deepLength = 0;             // values every orbit reaches: steps + 2
    bool deepComplete = false;         // every orbit holds deepLength values, ended or is periodic
    std::mutex orbitMutex;
    std::condition_variable orbitGrew;
};

bool stopRaised(const Work& work) { return work.stop && work.stop->load(std::memory_order_relaxed); }

int64_t bandOfRun(const Work& work, int64_t run) { return run / work.runsPerRow / work.bandRows; }

int64_t runsInBand(const Work& work, int64_t band) {
    const int64_t first = band * work.bandRows;
    const int64_t rows = std::min<int64_t>(work.bandRows, work.region.height - first);
    return rows * work.runsPerRow;
}

// Whether an orbit holds the values a step needs: `need` of them, or all it will ever have.
bool orbitHolds(const ReferenceOrbit& orbit, size_t need) {
    return orbit.values.size() >= need || orbit.ended || orbit.periodic();
}

bool orbitsHold(const DeepReferences& refs, size_t own, size_t need) {
    for (size_t i = 0; i < own; ++i)
        if (!orbitHolds(*refs.orbits[i], need)) return false;
    return true;
}

// Appends to `to` what `from` holds beyond it: values, tiny values, the velorine's parts, the
// offsets from the critical points, and whether it ended or is periodic (set together with the
// value they belong to); and c in double.
void appendOrbit(ReferenceOrbit& to, const ReferenceOrbit& from) {
    to.values.insert(to.values.end(), from.values.begin() + static_cast<std::ptrdiff_t>(to.values.size()),
                     from.values.end());
    to.tiny.insert(to.tiny.end(), from.tiny.begin() + static_cast<std::ptrdiff_t>(to.tiny.size()), from.tiny.end());
    to.parts.insert(to.parts.end(), from.parts.begin() + static_cast<std::ptrdiff_t>(to.parts.size()), from.parts.end());
    to.offsets.insert(to.offsets.end(), from.offsets.begin() + static_cast<std::ptrdiff_t>(to.offsets.size()),
                      from.offsets.end());
    to.cRounded = from.cRounded;
    to.ended = from.ended;
    to.periodFrom = from.periodFrom;
    to.wrapAt = from.wrapAt;
}

// The view's own orbits of a worker, holding at least `need` values each (or all there will be):
// waits for the orbit thread where it has not got that far. False when the render stops first.
bool feedOrbits(Work& work, DeepReferences& mine, size_t need) {
    std::unique_lock lock(work.orbitMutex);
    while (!work.deepComplete && !orbitsHold(*work.deep, work.deepOwn, need)) {
        if (stopRaised(work) || work.abandoned.load()) return false;
        work.orbitGrew.wait_for(lock, kProgressInterval);
    }
    for (size_t i = 0; i < work.deepOwn; ++i) appendOrbit(*mine.orbits[i], *work.deep->orbits[i]);
    return true;
}

// The orbit thread: extends the view's own orbits in chunks (small at first, so that the workers
// start at once) and appends each chunk to work.deep. `computing` holds the orbits in full
// precision.
void extendOrbits(Work& work, DeepReferences& computing) {
    size_t chunk = 32;
    for (;;) {
        bool complete = true;
        for (size_t i = 0; i < work.deepOwn; ++i) {
            ReferenceOrbit& orbit = *computing.orbits[i];
            extendOrbit(orbit, computing.view, std::min(work.deepLength, orbit.values.size() + chunk));
            complete = complete && orbitHolds(orbit, work.deepLength);
        }
        {
            const std::lock_guard lock(work.orbitMutex);
            for (size_t i = 0; i < work.deepOwn; ++i) appendOrbit(*work.deep->orbits[i], *computing.orbits[i]);
            work.deepComplete = complete;
        }
        work.orbitGrew.notify_all();
        if (complete || stopRaised(work) || work.abandoned.load()) return;
        chunk = std::min<size_t>(chunk * 2, 2048);
    }
}

// One run, all its steps; false when the stop flag cut it short.
bool renderRun(Work& work, RunBuffers& buffers, int64_t run) {
    std::vector<FractalPoint>& points = buffers.points;
    const BatchRender& job = work.job;
    const double width = job.width, height = job.height, scale = static_cast<double>(job.view.scale);
    const Complex centre = job.view.centre, julia = job.view.julia;
    const int64_t rowInRegion = run / work.runsPerRow;
    const auto y = static_cast<int32_t>(work.region.y + rowInRegion);
    const auto offset = static_cast<int32_t>(run % work.runsPerRow) * kRunLength;
    const auto left = work.region.x + offset;
    const int32_t length = std::min(kRunLength, work.region.width - offset);
    const int64_t band = rowInRegion / work.bandRows;
    std::vector<uint8_t>& slot = work.slots[static_cast<size_t>(band % static_cast<int64_t>(work.slots.size()))];
    Painter painter{slot.data() + 3 * (static_cast<size_t>(rowInRegion - band * work.bandRows) *
                                           static_cast<size_t>(work.region.width) +
                                       static_cast<size_t>(offset)),
                    &job.view.palette};
    std::memset(painter.run, 0, 3 * static_cast<size_t>(length));  // a point that never escapes stays black
    if (!work.countSlots.empty()) {
        painter.counts = work.countSlots[static_cast<size_t>(band % static_cast<int64_t>(work.slots.size()))].data() +
                         (painter.run - slot.data()) / 3;
        std::fill_n(painter.counts, length, 0);
    }
    if (work.deep != nullptr) {
        // The view's own orbits are this worker's copies, fed from the orbit thread; the orbits'
        // values are the same whenever they were computed, so the picture does not depend on how
        // far the orbit thread had got. A point goes on alone to its end: it needs the orbits
        // complete (to twice the steps where runs are looked up), and their tables, this worker's.
        if (!buffers.references) {
            const std::lock_guard lock(work.orbitMutex);
            buffers.references = std::make_unique<DeepReferences>();
            buffers.references->view = work.deep->view;
            for (size_t i = 0; i < work.deepOwn; ++i)
                buffers.references->orbits.push_back(std::make_shared<ReferenceOrbit>());
        }
        DeepReferences& references = *buffers.references;
        if (!orbitsHold(references, work.deepOwn, work.deepLength) && !feedOrbits(work, references, work.deepLength))
            return false;
        if (!references.orbits.empty() && !references.orbits[0]->skips) enableSkips(references);
        DeepPainter context{&painter, left};
        // Each point on its own, as stepRender's passes move it (a step or a run at each pass it is
        // due at), until it escapes, retires or passes the last step: the window's picture after
        // as many steps, without the passes.
        DeepPoints& points = buffers.deepPoints;
        points.clear();
        points.resize(static_cast<size_t>(length));  // a point's state as push leaves it, set at once
        for (int32_t i = 0; i < length; ++i)
            points.set(static_cast<size_t>(i), deepPointAt(references.view, left + i, y), references.view);
        for (size_t i = 0; i < points.size(); i += kDeepStopEvery) {
            if (stopRaised(work)) return false;
            deepRunPoints(points, i, std::min(points.size(), i + kDeepStopEvery), references, kEscapeLimit,
                          work.steps - 1, paintDeepPixel, job.retireCycles ? dropDeepPoint : nullptr, &context);
        }
        // Orbits of tiles and pixels (velorine, where a divisor vanished) are the same whoever
        // computes them: a worker keeps those of the last runs (the rows of a tile) and drops them
        // beyond a bound, so that a poster's memory does not grow with its rows.
        if (references.orbits.size() > work.deepOwn + kKeptTileOrbits) {
            references.orbits.resize(work.deepOwn);
            references.orbitOfKey.clear();
        }
        return true;
    }
    // The points a render with reset gives these pixels (startRender's fill).
    for (int32_t i = 0; i < length; ++i) {
        FractalPoint& p = points[static_cast<size_t>(i)];
        p = FractalPoint{};
        p.x = static_cast<int16_t>(i);
        p.y = 0;
        p.c = viewMapping(left + i, y, width, height, centre.re, centre.im, scale);
        p.z = p.c;
    }
    // The saved orbit values, by the points' x (their place in the run).
    std::fill(buffers.saved.begin(), buffers.saved.end(), Complex{kNoOrbitValue, kNoOrbitValue});
    const CycleCheck cycles{buffers.saved.data(), 0, 0, dropPoint};
    // stepRender's pass, step by step: paint what escaped at the last step, advance the rest.
    size_t count = static_cast<size_t>(length);
    for (int32_t step = 0; step < work.steps && count > 0; ++step) {
        if (stopRaised(work)) return false;
        count = work.formula.pass(points.data(), count, julia, kEscapeLimit, PassMode::PaintAndIterate, paintPixel,
                                  job.retireCycles ? &cycles : nullptr, &painter);
    }
    return true;
}

int32_t runPixels(const Work& work, int64_t run) {
    const auto offset = static_cast<int32_t>(run % work.runsPerRow) * kRunLength;
    return std::min(kRunLength, work.region.width - offset);
}

void finishRun(Work& work, int64_t run) {
    work.runsDone.fetch_add(1, std::memory_order_relaxed);
    work.pixelsDone.fetch_add(runPixels(work, run), std::memory_order_relaxed);
    if (!work.runWeight.empty())
        work.weightDone.fetch_add(work.runWeight[static_cast<size_t>(bandOfRun(work, run))], std::memory_order_relaxed);
    const int64_t band = bandOfRun(work, run);
    const auto slot = static_cast<size_t>(band % static_cast<int64_t>(work.slots.size()));
    if (work.prepare != nullptr && work.remaining[slot].fetch_sub(1) == 2) {
        // The band's last run: the band is complete, its preparation is this worker's.
        const auto first = static_cast<int32_t>(band * work.bandRows);
        (*work.prepare)(first, work.slots[slot].data(), static_cast<int32_t>(runsInBand(work, band) / work.runsPerRow));
    } else if (work.prepare != nullptr) {
        return;
    }
    if (work.remaining[slot].fetch_sub(1) == 1) {
        const std::lock_guard lock(work.mutex);
        work.changed.notify_all();
    }
}

void renderRuns(Work& work, RunBuffers& buffers) {
    const auto slots = static_cast<int64_t>(work.slots.size());
    for (;;) {
        if (stopRaised(work)) {
            work.stopped.store(true);
            return;
        }
        const int64_t run = work.next.fetch_add(1, std::memory_order_relaxed);
        if (run >= work.runs) return;
        // Its band's slot must have been handed to the sink first.
        const int64_t band = bandOfRun(work, run);
        if (band >= work.written.load() + slots) {
            std::unique_lock lock(work.mutex);
            while (band >= work.written.load() + slots) {
                if (work.abandoned.load()) return;
                if (stopRaised(work)) {
                    work.stopped.store(true);
                    return;
                }
                work.changed.wait_for(lock, kProgressInterval);
            }
        }
        if (work.abandoned.load()) return;
        if (!renderRun(work, buffers, run)) {
            work.stopped.store(true);
            return;
        }
        finishRun(work, run);
    }
}

BatchProgress progressOf(const Work& work) {
    const double share = work.runWeight.empty()
                             ? static_cast<double>(work.runsDone.load()) / static_cast<double>(work.runs)
                             : static_cast<double>(work.weightDone.load()) / static_cast<double>(work.totalWeight);
    return BatchProgress{work.written.load(), work.bands, std::min(1.0, share), work.pixelsDone.load()};
}

// The point-steps of a few points spread over the band, as its runs will step them: what a run of
// the band weighs against the others. False when the stop flag cut it short.
bool sampleBand(const Work& work, int64_t band, int32_t side, RunBuffers& buffers, int64_t& weight) {
    const BatchRender& job = work.job;
    const int64_t firstRow = band * work.bandRows;
    const int64_t rows = std::min<int64_t>(work.bandRows, work.region.height - firstRow);
    std::vector<FractalPoint>& points = buffers.points;
    size_t count = 0;
    for (int32_t sy = 0; sy < side; ++sy)
        for (int32_t sx = 0; sx < side && count < points.size(); ++sx) {
            const auto y = static_cast<int32_t>(work.region.y + firstRow + (2 * sy + 1) * rows / (2 * side));
            const int32_t x = static_cast<int32_t>(work.region.x + int64_t{2 * sx + 1} * work.region.width / (2 * side));
            FractalPoint& p = points[count];
            p = FractalPoint{};
            p.x = static_cast<int16_t>(count);
            p.c = viewMapping(x, y, job.width, job.height, job.view.centre.re, job.view.centre.im,
                              static_cast<double>(job.view.scale));
            p.z = p.c;
            ++count;
        }
    std::vector<uint8_t> pixels(3 * count);
    Painter painter{pixels.data(), &job.view.palette};
    std::fill(buffers.saved.begin(), buffers.saved.end(), Complex{kNoOrbitValue, kNoOrbitValue});
    const CycleCheck cycles{buffers.saved.data(), 0, 0, dropPoint};
    int64_t pointSteps = 0;
    for (int32_t step = 0; step < work.steps && count > 0; ++step) {
        if (stopRaised(work)) return false;
        pointSteps += static_cast<int64_t>(count);
        count = work.formula.pass(points.data(), count, job.view.julia, kEscapeLimit, PassMode::PaintAndIterate,
                                  paintPixel, job.retireCycles ? &cycles : nullptr, &painter);
    }
    weight = std::max<int64_t>(1, pointSteps);
    return true;
}

// Hands band b (complete) to the sink and gives its slot to band b + slots.
bool handOver(Work& work, int64_t band, const BandSink& sink) {
    const auto slots = static_cast<int64_t>(work.slots.size());
    const auto rows = static_cast<int32_t>(runsInBand(work, band) / work.runsPerRow);
    if (work.job.counts) work.job.counts(work.countSlots[static_cast<size_t>(band % slots)].data(), rows);
    if (!sink(work.slots[static_cast<size_t>(band % slots)].data(), rows)) return false;
    const std::lock_guard lock(work.mutex);
    if (band + slots < work.bands)
        work.remaining[static_cast<size_t>(band % slots)].store(runsInBand(work, band + slots) + work.extraCount);
    work.written.store(band + 1);
    work.changed.notify_all();
    return true;
}

}  // namespace

BatchStatus renderBatch(const BatchRender& job, const BandSink& sink, const std::atomic<bool>* stop,
                        const std::function<void(const BatchProgress&)>& progress, const BandPrepare& prepare) {
    const Formula* formula = findFormula(job.view.formula);
    const PictureRegion region = renderedRegion(job);
    if (job.width < 1 || job.width > kBatchMaxSide || job.height < 1 || job.height > kBatchMaxSide ||
        !regionInside(region, job.width, job.height) || formula->step == nullptr || job.view.palette.empty() ||
        job.steps < 0 || job.bandRows < 0 || !sink)
        return BatchStatus::Invalid;
    // A deep point keeps its pixel in 16 bits (its tile's reference is found by it).
    const WideScale scale{job.view.scale, job.view.scaleExponent};
    const bool deepView = scaleIsDeep(scale, job.view.centre);
    if (job.width > batchMaxSide(job.view) || job.height > batchMaxSide(job.view)) return BatchStatus::Invalid;

    unsigned threads = job.threads != 0 ? job.threads : platform::usableProcessors();
    const auto rowBytes = static_cast<size_t>(region.width) * 3;
    const int32_t bandRows =
        std::min(region.height, job.bandRows != 0 ? job.bandRows
                                                  : static_cast<int32_t>(std::max<size_t>(1, kBandBytes / rowBytes)));
    const int32_t runsPerRow = (region.width + kRunLength - 1) / kRunLength;
    // Beyond the cap the program's steps do nothing, so neither do these.
    Work work{job, *formula, region};
    work.stop = stop;
    work.steps = std::min(job.steps, kMaxIterations);
    work.runsPerRow = runsPerRow;
    work.bandRows = bandRows;
    work.bands = (region.height + bandRows - 1) / bandRows;
    work.runs = int64_t{runsPerRow} * region.height;
    threads = static_cast<unsigned>(std::min<int64_t>(threads, work.runs));
    // Enough slots that every worker has a band to work on while a slow one finishes the oldest.
    const auto slotCount = static_cast<size_t>(std::min<int64_t>(2 * int64_t{threads} + 2, work.bands));
    std::vector<RunBuffers> buffers;
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads);
        work.slots.assign(slotCount, std::vector<uint8_t>(rowBytes * static_cast<size_t>(bandRows)));
        if (job.counts) work.countSlots.assign(slotCount, std::vector<int32_t>(rowBytes / 3 * static_cast<size_t>(bandRows)));
        work.remaining = std::make_unique<std::atomic<int64_t>[]>(slotCount);
        const auto runLength = static_cast<size_t>(std::min(kRunLength, region.width));
        buffers.resize(threads);
        for (RunBuffers& b : buffers) {
            b.points.resize(runLength);
            b.saved.resize(runLength);
            if (deepView) b.deepPoints.reserve(runLength);
        }
    } catch (const std::bad_alloc&) {
        return BatchStatus::NoMemory;
    }
    if (prepare) {
        work.prepare = &prepare;
        work.extraCount = 1;
    }
    for (size_t i = 0; i < slotCount; ++i)
        work.remaining[i].store(runsInBand(work, static_cast<int64_t>(i)) + work.extraCount);
    // What each band's runs weigh, for a share of the work that the time left can be told from.
    if (progress && !deepView && static_cast<size_t>(kSampleSide * kSampleSide) <= buffers[0].points.size()) {
        try {
            work.runWeight.resize(static_cast<size_t>(work.bands));
        } catch (const std::bad_alloc&) {
            return BatchStatus::NoMemory;
        }
        const int32_t side = sampleSide(work.bands);
        for (int64_t band = 0; band < work.bands; ++band) {
            if (!sampleBand(work, band, side, buffers[0], work.runWeight[static_cast<size_t>(band)]))
                return BatchStatus::Stopped;
            work.totalWeight += work.runWeight[static_cast<size_t>(band)] * runsInBand(work, band);
        }
    }
    // A deep view's own orbits: computed on a thread of their own while the workers step, each
    // worker waiting only where its steps need values not computed yet.
    DeepReferences deep, computing;
    std::thread orbitThread;
    if (deepView) {
        BigComplex centre = job.view.deepCentre;
        Complex rounded = job.view.centre;
        settleCentre(centre, rounded, precisionFor(scale));
        startReferences(computing, deepViewOf(job.view.formula, centre, scale, job.view.julia, job.width, job.height));
        deep.view = computing.view;
        work.deepOwn = computing.orbits.size();
        // Twice the steps where points skip runs: every run a point may choose ends by twice its
        // index plus 2.
        work.deepLength = deep.view.formula == DeepFormula::Velorine ? static_cast<size_t>(work.steps) + 2
                                                                     : 2 * static_cast<size_t>(work.steps) + 6;
        for (size_t i = 0; i < work.deepOwn; ++i) {
            deep.orbits.push_back(std::make_shared<ReferenceOrbit>());
            appendOrbit(*deep.orbits[i], *computing.orbits[i]);
        }
        work.deep = &deep;
        try {
            orbitThread = std::thread([&work, &computing] { extendOrbits(work, computing); });
        } catch (const std::system_error&) {
            // no thread for the orbits: they are computed for every step before the workers start
            for (size_t i = 0; i < work.deepOwn; ++i) extendOrbit(*computing.orbits[i], computing.view, work.deepLength);
            for (size_t i = 0; i < work.deepOwn; ++i) appendOrbit(*deep.orbits[i], *computing.orbits[i]);
            work.deepComplete = true;
        }
    }
    // The orbit thread leaves once the orbits are complete or the render gave up.
    const auto joinOrbits = [&] {
        if (!orbitThread.joinable()) return;
        {
            const std::lock_guard lock(work.mutex);
            work.abandoned.store(true);
        }
        orbitThread.join();
    };

    for (unsigned i = 0; i < threads; ++i) {
        try {
            pool.emplace_back([&work, &buffers, i] {
                renderRuns(work, buffers[i]);
                const std::lock_guard lock(work.mutex);
                work.changed.notify_all();
            });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running share the work
        }
    }

    bool sinkFailed = false;
    if (pool.empty()) {
        // No thread to be had: this one renders each band, then hands it over.
        for (int64_t band = 0; band < work.bands && !sinkFailed && !work.stopped.load(); ++band) {
            const int64_t first = band * bandRows * int64_t{runsPerRow};
            for (int64_t run = first; run < first + runsInBand(work, band); ++run) {
                if (!renderRun(work, buffers[0], run)) {
                    work.stopped.store(true);
                    break;
                }
                finishRun(work, run);
            }
            if (work.stopped.load()) break;
            sinkFailed = !handOver(work, band, sink);
            if (progress && !sinkFailed) progress(progressOf(work));
        }
    } else {
        const auto slots = static_cast<int64_t>(slotCount);
        for (int64_t band = 0; band < work.bands; ++band) {
            std::atomic<int64_t>& remaining = work.remaining[static_cast<size_t>(band % slots)];
            {
                std::unique_lock lock(work.mutex);
                while (remaining.load() != 0 && !work.stopped.load()) {
                    work.changed.wait_for(lock, kProgressInterval);
                    if (progress && remaining.load() != 0) {
                        lock.unlock();
                        progress(progressOf(work));
                        lock.lock();
                    }
                }
            }
            if (work.stopped.load()) break;
            if (!handOver(work, band, sink)) {
                sinkFailed = true;
                break;
            }
            if (progress) progress(progressOf(work));
        }
        if (sinkFailed || work.stopped.load()) {
            const std::lock_guard lock(work.mutex);
            work.abandoned.store(true);
            work.changed.notify_all();
        }
        for (std::thread& t : pool) t.join();
    }

    joinOrbits();
    if (sinkFailed) return BatchStatus::SinkFailed;
    if (work.stopped.load()) return BatchStatus::Stopped;
    return BatchStatus::Done;
}
