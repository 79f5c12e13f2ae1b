// The windowless render: the picture is cut into runs of up to kRunLength pixels of one row, and
// every worker thread takes the next run, gives each pixel its point exactly as a render with reset
// does, and runs the formula's pass over the run once per step, as stepRender does over the whole
// list, until the step count is reached or no point is left. A run's points stay in the cache for
// all its steps; the picture itself is the only large block of memory.
#include "fractal/batchrender.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "fractal/formulas.h"

ViewSettings viewOf(const FractalState& state) {
    return ViewSettings{state.formulaName, state.viewCentre,   state.viewScale, state.juliaConstant,
                        state.palette,     state.viewScaleExponent, state.deepCentre};
}

namespace {

// Pixels of one row worked as one piece: 24 KB of points, which fit the first-level cache.
constexpr int32_t kRunLength = 512;

// Paints escaped points into the picture. As in the program's own painter, the points escaping in
// one step share their count, so the colour of the last count is kept.
struct Painter {
    platform::Bmp24* picture = nullptr;
    const std::vector<PaletteColour>* palette = nullptr;
    int32_t iterations = -1;
    uint32_t colour = 0;
};

void paintPixel(const FractalPoint& point, void* context) {
    Painter& painter = *static_cast<Painter*>(context);
    if (point.iterations != painter.iterations) {
        painter.iterations = point.iterations;
        const RGB16 c = paletteColour(*painter.palette, point.iterations, kColourPeriod);
        painter.colour = static_cast<uint32_t>(c.r) + 256u * static_cast<uint32_t>(c.g) +
                         65536u * static_cast<uint32_t>(c.b);
    }
    painter.picture->put(point.x, point.y, painter.colour);
}

struct Work {
    const BatchRender& job;
    const Formula& formula;
    platform::Bmp24& picture;
    const std::atomic<bool>* stop;
    int32_t steps = 0;
    int32_t runsPerRow = 0;
    int64_t runs = 0;
    std::atomic<int64_t> next{0};      // the next run to take
    std::atomic<int64_t> done{0};      // runs finished
    std::atomic<bool> stopped{false};  // a worker gave up on the stop flag
    const DeepReferences* deep = nullptr;  // a deep view: its orbits, computed for every step
};

bool stopRaised(const Work& work) { return work.stop && work.stop->load(std::memory_order_relaxed); }

// ---- Deep views: the deep pass over runs of deep points, as stepDeepRender runs it ----

struct DeepPainter {
    Painter* painter;
    const DeepReferences* references;
};

void paintDeepPixel(const DeepPoint& point, void* context) {
    const DeepPainter& deep = *static_cast<DeepPainter*>(context);
    FractalPoint p;
    p.x = point.x;
    p.y = point.y;
    p.iterations = point.iterations;
    paintPixel(p, deep.painter);
}

void renderDeepRuns(Work& work) {
    const BatchRender& job = work.job;
    // Orbits of tiles and pixels are this worker's own; the view's orbits are shared and complete.
    DeepReferences references = *work.deep;
    Painter painter{&work.picture, &job.view.palette};
    DeepPainter context{&painter, &references};
    std::vector<DeepPoint> points(static_cast<size_t>(std::min(kRunLength, job.width)));
    for (;;) {
        if (stopRaised(work)) {
            work.stopped.store(true);
            return;
        }
        const int64_t run = work.next.fetch_add(1, std::memory_order_relaxed);
        if (run >= work.runs) return;
        const auto y = static_cast<int32_t>(run / work.runsPerRow);
        const auto left = static_cast<int32_t>(run % work.runsPerRow) * kRunLength;
        const int32_t length = std::min(kRunLength, job.width - left);
        for (int32_t i = 0; i < length; ++i) points[static_cast<size_t>(i)] = deepPointAt(references.view, left + i, y);
        size_t count = static_cast<size_t>(length);
        for (int32_t step = 0; step < work.steps && count > 0; ++step) {
            if (stopRaised(work)) {
                work.stopped.store(true);
                return;
            }
            count = deepPass(points.data(), count, references, kEscapeLimit, paintDeepPixel, &context);
        }
        work.done.fetch_add(1, std::memory_order_relaxed);
    }
}

void renderRuns(Work& work, std::vector<FractalPoint>& points) {
    if (work.deep != nullptr) {
        renderDeepRuns(work);
        return;
    }
    const BatchRender& job = work.job;
    const double width = job.width, height = job.height, scale = static_cast<double>(job.view.scale);
    const Complex centre = job.view.centre, julia = job.view.julia;
    Painter painter{&work.picture, &job.view.palette};
    for (;;) {
        if (stopRaised(work)) {
            work.stopped.store(true);
            return;
        }
        const int64_t run = work.next.fetch_add(1, std::memory_order_relaxed);
        if (run >= work.runs) return;
        const auto y = static_cast<int32_t>(run / work.runsPerRow);
        const auto left = static_cast<int32_t>(run % work.runsPerRow) * kRunLength;
        const int32_t length = std::min(kRunLength, job.width - left);
        // The points a render with reset gives these pixels (startRender's fill).
        for (int32_t i = 0; i < length; ++i) {
            FractalPoint& p = points[static_cast<size_t>(i)];
            p = FractalPoint{};
            p.x = static_cast<int16_t>(left + i);
            p.y = static_cast<int16_t>(y);
            p.c = viewMapping(left + i, y, width, height, centre.re, centre.im, scale);
            p.z = p.c;
        }
        // stepRender's pass, step by step: paint what escaped at the last step, advance the rest.
        size_t count = static_cast<size_t>(length);
        for (int32_t step = 0; step < work.steps && count > 0; ++step) {
            if (stopRaised(work)) {
                work.stopped.store(true);
                return;
            }
            count = work.formula.pass(points.data(), count, julia, kEscapeLimit, PassMode::PaintAndIterate, paintPixel,
                                      &painter);
        }
        work.done.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

BatchResult renderBatch(const BatchRender& job, const std::atomic<bool>* stop,
                        const std::function<void(double)>& progress) {
    BatchResult result;
    const Formula* formula = findFormula(job.view.formula);
    if (job.width < 1 || job.width > kBatchMaxSide || job.height < 1 || job.height > kBatchMaxSide ||
        formula->step == nullptr || job.view.palette.empty() || job.steps < 0)
        return result;

    unsigned threads = job.threads != 0 ? job.threads : std::max(1u, std::thread::hardware_concurrency());
    const int32_t runsPerRow = (job.width + kRunLength - 1) / kRunLength;
    const int64_t runs = static_cast<int64_t>(runsPerRow) * job.height;
    threads = static_cast<unsigned>(std::min<int64_t>(threads, runs));
    std::vector<std::vector<FractalPoint>> buffers;
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads);
        result.picture = platform::newBmp24(job.width, job.height);
        buffers.assign(threads, std::vector<FractalPoint>(static_cast<size_t>(std::min(kRunLength, job.width))));
    } catch (const std::bad_alloc&) {
        result.picture = {};
        result.status = BatchStatus::NoMemory;
        return result;
    }

    // Beyond the cap the program's steps do nothing, so neither do these.
    Work work{job, *formula, result.picture, stop, std::min(job.steps, kMaxIterations), runsPerRow, runs};
    // A deep view's own orbits hold a value for every step before the workers start.
    DeepReferences deep;
    const WideScale scale{job.view.scale, job.view.scaleExponent};
    if (scaleIsDeep(scale)) {
        BigComplex centre = job.view.deepCentre;
        Complex rounded = job.view.centre;
        settleCentre(centre, rounded, precisionFor(scale));
        startReferences(deep, deepViewOf(job.view.formula, centre, scale, job.view.julia, job.width, job.height));
        for (const auto& orbit : deep.orbits) extendOrbit(*orbit, deep.view, static_cast<size_t>(work.steps) + 2);
        work.deep = &deep;
    }
    std::mutex mutex;
    std::condition_variable finishedOne;
    unsigned finished = 0;
    for (unsigned i = 0; i < threads; ++i) {
        try {
            pool.emplace_back([&, i] {
                renderRuns(work, buffers[i]);
                const std::lock_guard lock(mutex);
                ++finished;
                finishedOne.notify_all();
            });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running share the work
        }
    }
    if (pool.empty()) {
        renderRuns(work, buffers[0]);
    } else {
        std::unique_lock lock(mutex);
        while (finished < pool.size()) {
            finishedOne.wait_for(lock, std::chrono::milliseconds(200), [&] { return finished == pool.size(); });
            if (progress && finished < pool.size()) {
                lock.unlock();
                progress(static_cast<double>(work.done.load()) / static_cast<double>(runs));
                lock.lock();
            }
        }
        lock.unlock();
        for (std::thread& t : pool) t.join();
    }

    if (work.stopped.load()) {
        result.picture = {};
        result.status = BatchStatus::Stopped;
        return result;
    }
    result.status = BatchStatus::Done;
    if (progress) progress(1.0);
    return result;
}
