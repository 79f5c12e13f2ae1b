// Vectorised mandelbrot steps with runtime dispatch (Highway), measured beside stepRender (whose pass,
// fractal/pointpass.cpp, is itself vectorised over the 48-byte records) on the same points: a
// structure-of-arrays kernel that compacts its columns with compressed stores (the speed a step could
// reach with another layout), run with escaped points reduced to their header and with escaped points
// painted and recorded whole as the renderer's step does; and two earlier kernels over the records
// that were not adopted: one gathering the fields of several points into vectors, one reading them
// with three-way interleaved loads. Every kernel does the step's work: escape test, escaped points
// set aside in order, z <- z^2 + c, count, |z|^2, survivors compacted in order, and is checked bit for
// bit against stepRender before it is timed. Like the renderer, built without fused multiply-adds.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/bench_step_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/aligned_allocator.h>
#include <hwy/highway.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fractal/formulas.h"
#include "fractal/render.h"

HWY_BEFORE_NAMESPACE();
namespace simdbench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Columns: pixel and count packed as x | y << 16 | count << 32 (one 64-bit lane per point).
// With a handler, each escaped point is handed over whole (as the renderer's step must: its record
// is kept for painting and carry-over); without one only its header is set aside.
size_t StepColumns(int64_t* header, double* cre, double* cim, double* zre, double* zim, double* mag, size_t n,
                   double limit, int64_t* escaped, size_t* escapedCount, EscapeHandler onEscape, void* context) {
    const hn::ScalableTag<double> d;
    const hn::RebindToSigned<decltype(d)> di;
    const size_t lanes = hn::Lanes(d);
    const auto vlimit = hn::Set(d, limit);
    const auto one = hn::Set(di, int64_t{1} << 32);
    size_t out = 0, i = 0, gone = *escapedCount;
    auto setAside = [&](size_t at) {
        if (onEscape == nullptr) {
            escaped[gone++] = header[at];
            return;
        }
        FractalPoint p;
        p.x = static_cast<int16_t>(header[at] & 0xFFFF);
        p.y = static_cast<int16_t>((header[at] >> 16) & 0xFFFF);
        p.iterations = static_cast<int32_t>(header[at] >> 32);
        p.c = Complex{cre[at], cim[at]};
        p.z = Complex{zre[at], zim[at]};
        p.squaredMagnitude = mag[at];
        onEscape(p, context);
        ++gone;
    };
    for (; i + lanes <= n; i += lanes) {
        const auto m = hn::LoadU(d, mag + i);
        const auto live = hn::Le(m, vlimit);  // false for NaN, like the scalar test
        const auto h = hn::LoadU(di, header + i);
        if (!hn::AllTrue(d, live)) {
            for (size_t j = 0; j < lanes; ++j)
                if (!(mag[i + j] <= limit)) setAside(i + j);
        }
        const auto zr = hn::LoadU(d, zre + i), zi = hn::LoadU(d, zim + i);
        const auto cr = hn::LoadU(d, cre + i), ci = hn::LoadU(d, cim + i);
        const auto re = hn::Add(hn::Sub(hn::Mul(zr, zr), hn::Mul(zi, zi)), cr);
        const auto im = hn::Add(hn::Add(hn::Mul(zr, zi), hn::Mul(zi, zr)), ci);
        const auto m2 = hn::Add(hn::Mul(re, re), hn::Mul(im, im));
        const auto livei = hn::RebindMask(di, live);
        hn::CompressStore(hn::Add(h, one), livei, di, header + out);
        hn::CompressStore(cr, live, d, cre + out);
        hn::CompressStore(ci, live, d, cim + out);
        hn::CompressStore(re, live, d, zre + out);
        hn::CompressStore(im, live, d, zim + out);
        out += hn::CompressStore(m2, live, d, mag + out);
    }
    for (; i < n; ++i) {
        if (!(mag[i] <= limit)) {
            setAside(i);
            continue;
        }
        const double zr = zre[i], zi = zim[i];
        const double re = zr * zr - zi * zi + cre[i];
        const double im = zr * zi + zi * zr + cim[i];
        header[out] = header[i] + (int64_t{1} << 32);
        cre[out] = cre[i];
        cim[out] = cim[i];
        zre[out] = re;
        zim[out] = im;
        mag[out] = re * re + im * im;
        ++out;
    }
    *escapedCount = gone;
    return out;
}

// One point of the record kernels done alone: set aside if escaped, else stepped into slot `out`.
HWY_INLINE void StepOne(const FractalPoint* src, FractalPoint*& out, FractalPoint* escaped, size_t& gone,
                        double limit) {
        if (!(src->squaredMagnitude <= limit)) {
            escaped[gone++] = *src;
            return;
        }
        const double zr = src->z.re, zi = src->z.im;
        const double r = zr * zr - zi * zi + src->c.re;
        const double s = zr * zi + zi * zr + src->c.im;
        const int32_t iterations = src->iterations + 1;
        if (out != src) {
            out->x = src->x;
            out->y = src->y;
            out->c = src->c;
        }
        out->iterations = iterations;
        out->z = Complex{r, s};
        out->squaredMagnitude = r * r + s * s;
        ++out;
}

// The renderer's records: the fields of `lanes` points gathered into vectors, the arithmetic done in
// vectors, the results written back record by record (no scatter on most targets).
size_t StepRecords(FractalPoint* points, size_t n, double limit, FractalPoint* escaped, size_t* escapedCount) {
    const hn::ScalableTag<double> d;
    const hn::RebindToSigned<decltype(d)> di;
    const size_t lanes = hn::Lanes(d);
    constexpr int64_t kStride = sizeof(FractalPoint) / sizeof(double);
    static_assert(sizeof(FractalPoint) % sizeof(double) == 0);
    const auto index = hn::Mul(hn::Iota(di, 0), hn::Set(di, kStride));
    const auto vlimit = hn::Set(d, limit);
    constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    HWY_ALIGN double re[kMaxLanes], im[kMaxLanes], m2[kMaxLanes];
    const double* base = reinterpret_cast<const double*>(points);
    constexpr size_t kC = offsetof(FractalPoint, c) / sizeof(double), kZ = offsetof(FractalPoint, z) / sizeof(double);
    constexpr size_t kM = offsetof(FractalPoint, squaredMagnitude) / sizeof(double);
    FractalPoint* out = points;
    size_t gone = *escapedCount, i = 0;
    for (; i + lanes <= n; i += lanes) {
        const double* at = base + i * kStride;
        const auto m = hn::GatherIndex(d, at + kM, index);
        const auto live = hn::Le(m, vlimit);
        const auto zr = hn::GatherIndex(d, at + kZ, index), zi = hn::GatherIndex(d, at + kZ + 1, index);
        const auto cr = hn::GatherIndex(d, at + kC, index), ci = hn::GatherIndex(d, at + kC + 1, index);
        const auto vre = hn::Add(hn::Sub(hn::Mul(zr, zr), hn::Mul(zi, zi)), cr);
        const auto vim = hn::Add(hn::Add(hn::Mul(zr, zi), hn::Mul(zi, zr)), ci);
        hn::Store(vre, d, re);
        hn::Store(vim, d, im);
        hn::Store(hn::Add(hn::Mul(vre, vre), hn::Mul(vim, vim)), d, m2);
        const bool all = hn::AllTrue(d, live);
        for (size_t j = 0; j < lanes; ++j) {
            const FractalPoint* src = points + i + j;
            if (!all && !(src->squaredMagnitude <= limit)) {
                escaped[gone++] = *src;
                continue;
            }
            const int32_t iterations = src->iterations + 1;
            if (out != src) {
                out->x = src->x;
                out->y = src->y;
                out->c = src->c;
            }
            out->iterations = iterations;
            out->z = Complex{re[j], im[j]};
            out->squaredMagnitude = m2[j];
            ++out;
        }
    }
    for (; i < n; ++i) StepOne(points + i, out, escaped, gone, limit);
    *escapedCount = gone;
    return static_cast<size_t>(out - points);
}

// The renderer's records read as vectors of (header, z.re), (c.re, z.im), (c.im, |z|^2) pairs, half a
// vector of records at a time: the arithmetic runs in the pairs' odd lanes and the records are
// written back whole. A group in which any point escapes is done point by point.
size_t StepInterleaved(FractalPoint* points, size_t n, double limit, FractalPoint* escaped, size_t* escapedCount) {
    const hn::ScalableTag<double> d;
    const hn::RebindToSigned<decltype(d)> di;
    const size_t per = hn::Lanes(d) / 2;
    const auto vlimit = hn::Set(d, limit);
    const auto count = hn::Set(di, int64_t{1} << 32);  // the count is the upper half of the header
    FractalPoint* out = points;
    size_t gone = *escapedCount, i = 0;
#if HWY_TARGET != HWY_SCALAR  // one lane holds no pair
    for (; per > 0 && i + per <= n; i += per) {
        const double* at = reinterpret_cast<const double*>(points + i);
        hn::Vec<decltype(d)> v0, v1, v2;
        hn::LoadInterleaved3(d, at, v0, v1, v2);
        if (!hn::AllTrue(d, hn::Le(hn::DupOdd(v2), vlimit))) {
            for (size_t j = 0; j < per; ++j) StepOne(points + i + j, out, escaped, gone, limit);
            continue;
        }
        const auto zr = hn::DupOdd(v0), zi = hn::DupOdd(v1), cr = hn::DupEven(v1), ci = hn::DupEven(v2);
        const auto re = hn::Add(hn::Sub(hn::Mul(zr, zr), hn::Mul(zi, zi)), cr);
        const auto im = hn::Add(hn::Add(hn::Mul(zr, zi), hn::Mul(zi, zr)), ci);
        const auto m2 = hn::Add(hn::Mul(re, re), hn::Mul(im, im));
        const auto header = hn::BitCast(d, hn::Add(hn::BitCast(di, v0), count));
        hn::StoreInterleaved3(hn::OddEven(re, header), hn::OddEven(im, v1), hn::OddEven(m2, v2), d,
                              reinterpret_cast<double*>(out));
        out += per;
    }
#else
    (void)per, (void)vlimit, (void)count;
#endif
    for (; i < n; ++i) StepOne(points + i, out, escaped, gone, limit);
    *escapedCount = gone;
    return static_cast<size_t>(out - points);
}

}  // namespace HWY_NAMESPACE
}  // namespace simdbench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "platform/platform.h"

namespace simdbench {
HWY_EXPORT(StepColumns);
HWY_EXPORT(StepRecords);
HWY_EXPORT(StepInterleaved);

namespace {

struct Snapshot {
    std::vector<FractalPoint> active;
    size_t escaped = 0;
    int32_t iterationCount = 0;
};

Snapshot prepare(int step) {
    if (!platform::isHeadless()) platform::init(true);
    resetFractalState();
    app = AppState{};
    platform::seedRandom(7);
    randomizePalette();
    platform::createSprite(fractal.fractalSprite, app.screenWidth, app.screenHeight);
    startRenderOfView(true);
    for (int i = 1; i < step; ++i) stepRender(fractal.fractalSprite);
    return Snapshot{fractal.activePoints, fractal.escapedPoints.size(), fractal.iterationCount};
}

// stepRender's own result from the snapshot: what every kernel must reproduce bit for bit.
std::vector<FractalPoint> reference(const Snapshot& snap) {
    fractal.activePoints = snap.active;
    fractal.escapedPoints.resize(snap.escaped);
    fractal.iterationCount = snap.iterationCount;
    stepRender(fractal.fractalSprite);
    return fractal.activePoints;
}

bool same(const FractalPoint& a, const FractalPoint& b) {
    return a.x == b.x && a.y == b.y && a.iterations == b.iterations && a.c.re == b.c.re && a.c.im == b.c.im &&
           a.z.re == b.z.re && a.z.im == b.z.im && a.squaredMagnitude == b.squaredMagnitude;
}

struct Columns {
    hwy::AlignedFreeUniquePtr<int64_t[]> header, escaped;
    hwy::AlignedFreeUniquePtr<double[]> cre, cim, zre, zim, mag;
};

Columns columnsOf(const std::vector<FractalPoint>& points) {
    const size_t n = points.size() + 1;
    Columns c{hwy::AllocateAligned<int64_t>(n), hwy::AllocateAligned<int64_t>(n), hwy::AllocateAligned<double>(n),
              hwy::AllocateAligned<double>(n), hwy::AllocateAligned<double>(n), hwy::AllocateAligned<double>(n),
              hwy::AllocateAligned<double>(n)};
    for (size_t i = 0; i < points.size(); ++i) {
        const FractalPoint& p = points[i];
        c.header[i] = static_cast<int64_t>(static_cast<uint16_t>(p.x)) |
                      (static_cast<int64_t>(static_cast<uint16_t>(p.y)) << 16) |
                      (static_cast<int64_t>(p.iterations) << 32);
        c.cre[i] = p.c.re;
        c.cim[i] = p.c.im;
        c.zre[i] = p.z.re;
        c.zim[i] = p.z.im;
        c.mag[i] = p.squaredMagnitude;
    }
    return c;
}

void copyColumns(const Columns& from, Columns& to, size_t n) {
    std::copy_n(from.header.get(), n, to.header.get());
    std::copy_n(from.cre.get(), n, to.cre.get());
    std::copy_n(from.cim.get(), n, to.cim.get());
    std::copy_n(from.zre.get(), n, to.zre.get());
    std::copy_n(from.zim.get(), n, to.zim.get());
    std::copy_n(from.mag.get(), n, to.mag.get());
}

// What the renderer's handler does with an escaped point: paint it (the colour kept while the count
// stays the same) and record it.
struct PaintAndRecord {
    std::vector<FractalPoint>* record;
    int32_t iterations = -1;
    uint32_t colour = 0;
    static void handle(const FractalPoint& p, void* context) {
        auto* self = static_cast<PaintAndRecord*>(context);
        if (p.iterations != self->iterations) {
            self->iterations = p.iterations;
            const RGB16 c = pointColour(p, fractal.colourPeriod);
            self->colour = static_cast<uint32_t>(c.r) + 256u * static_cast<uint32_t>(c.g) +
                           65536u * static_cast<uint32_t>(c.b);
        }
        platform::plot(p.x, p.y, self->colour);
        self->record->push_back(p);
    }
};

template <bool kPaint>
void columnsStep(benchmark::State& state) {
    const Snapshot snap = prepare(static_cast<int>(state.range(0)));
    const std::vector<FractalPoint> want = reference(snap);
    const size_t n = snap.active.size();
    const Columns start = columnsOf(snap.active);
    Columns col = columnsOf(snap.active);
    const double limit = fractal.escapeLimit;
    std::vector<FractalPoint> recorded;
    recorded.reserve(n);
    size_t left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copyColumns(start, col, n);
        recorded.clear();
        state.ResumeTiming();
        size_t escaped = 0;
        PaintAndRecord painter{&recorded};
        if (kPaint) platform::startDrawing(fractal.fractalSprite);
        left = HWY_DYNAMIC_DISPATCH(StepColumns)(col.header.get(), col.cre.get(), col.cim.get(), col.zre.get(),
                                                 col.zim.get(), col.mag.get(), n, limit, col.escaped.get(), &escaped,
                                                 kPaint ? PaintAndRecord::handle : nullptr, &painter);
        if (kPaint) platform::stopDrawing();
        benchmark::DoNotOptimize(col.zre.get());
    }
    bool ok = left == want.size();
    for (size_t i = 0; ok && i < left; ++i)
        ok = col.zre[i] == want[i].z.re && col.zim[i] == want[i].z.im && col.mag[i] == want[i].squaredMagnitude &&
             (col.header[i] >> 32) == want[i].iterations;
    if (kPaint) ok = ok && recorded.size() == n - want.size();
    if (!ok) state.SkipWithError("columns kernel differs from stepRender");
    state.counters["points"] = static_cast<double>(n);
    resetFractalState();
}

// Escaped points leave only their header behind.
void BM_SimdColumnsStep(benchmark::State& state) { columnsStep<false>(state); }
// Escaped points are painted and recorded whole, the work the renderer's step does for them.
void BM_SimdColumnsStepPainting(benchmark::State& state) { columnsStep<true>(state); }

template <int kKernel>
void recordsStep(benchmark::State& state) {
    const Snapshot snap = prepare(static_cast<int>(state.range(0)));
    const std::vector<FractalPoint> want = reference(snap);
    std::vector<FractalPoint> points = snap.active, escaped(snap.active.size());
    const double limit = fractal.escapeLimit;
    size_t left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        points.assign(snap.active.begin(), snap.active.end());
        state.ResumeTiming();
        size_t gone = 0;
        left = kKernel == 0
                   ? HWY_DYNAMIC_DISPATCH(StepRecords)(points.data(), points.size(), limit, escaped.data(), &gone)
                   : HWY_DYNAMIC_DISPATCH(StepInterleaved)(points.data(), points.size(), limit, escaped.data(), &gone);
        benchmark::DoNotOptimize(points.data());
    }
    bool ok = left == want.size();
    for (size_t i = 0; ok && i < left; ++i) ok = same(points[i], want[i]);
    if (!ok) state.SkipWithError("records kernel differs from stepRender");
    state.counters["points"] = static_cast<double>(snap.active.size());
    resetFractalState();
}

void BM_SimdRecordsStep(benchmark::State& state) { recordsStep<0>(state); }
void BM_SimdInterleavedStep(benchmark::State& state) { recordsStep<1>(state); }

// The same steps as BM_StepRender: 1 (nothing escapes), 2 (69k escape at once), 30 (steady set).
BENCHMARK(BM_SimdColumnsStep)->Arg(1)->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdColumnsStepPainting)->Arg(1)->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdRecordsStep)->Arg(1)->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdInterleavedStep)->Arg(1)->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace simdbench

#endif  // HWY_ONCE
