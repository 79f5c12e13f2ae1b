// Posters: 24000 x 16000 of the start view with the start palette of seed 7, written as PNG into a
// sink that counts the bytes (no disk; the program's own runs with /usr/bin/time are in
// app/POSTERS.md).
// - BM_Poster/steps: the whole picture; counters: bytes written, the share of the wall time the
//   sink (writing the bands, which the workers deflated) took, the process's CPU time.
// - BM_PosterBands/steps/16: the same picture as 16 bands (--tile 1/16 ... 16/16), one after the
//   other, each its own render and PNG, summed: what the job array's tasks cost together.
// - BM_PngLibraries: the same rows (60 steps) fed to libpng (the program's encoder) and to libspng,
//   both at their default compression: wall and thread CPU time in each encoder, bytes each wrote.
// One iteration each: a run takes minutes. Wall time, so read it with the machine's load in mind.
#include <benchmark/benchmark.h>

#include <spng.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "app/app.h"
#include "fractal/batchrender.h"
#include "platform/picturefile.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kWidth = 24000;
constexpr int32_t kHeight = 16000;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// CPU time of the calling thread: what an encoder costs, whatever else the machine runs.
double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

class CountingSink final : public platform::ByteSink {
public:
    bool write(const void*, size_t size) override {
        bytes += size;
        return true;
    }
    bool writeAt(uint64_t offset, const void*, size_t size) override {
        bytes = std::max<uint64_t>(bytes, offset + size);
        return true;
    }
    uint64_t bytes = 0;
};

BatchRender posterJob(int32_t steps) {
    resetFractalState();
    platform::seedRandom(7);
    randomizePalette();
    BatchRender job;
    job.view = viewOf(fractal);
    job.width = kWidth;
    job.height = kHeight;
    job.steps = steps;
    resetFractalState();
    return job;
}

struct PartResult {
    uint64_t bytes = 0;
    double sinkSeconds = 0.0;
    bool ok = false;
};

PartResult renderPng(const BatchRender& job) {
    PartResult out;
    const PictureRegion part = renderedRegion(job);
    CountingSink sink;
    const auto encoder = platform::startPicture(platform::PictureFormat::Png, sink, part.width, part.height, std::string("bench"));
    if (!encoder) return out;
    // As --render does: the bands are deflated on the workers, the sink only writes them.
    const BatchStatus status = renderBatch(
        job,
        [&](const uint8_t* rgb, int32_t rows) {
            const double start = now();
            const bool ok = encoder->writeRows(rgb, rows);
            out.sinkSeconds += now() - start;
            return ok;
        },
        nullptr, {}, [&](int32_t first, const uint8_t* rgb, int32_t rows) { encoder->prepareRows(first, rgb, rows); });
    out.ok = status == BatchStatus::Done && encoder->finish();
    out.bytes = sink.bytes;
    return out;
}

void BM_Poster(benchmark::State& state) {
    const BatchRender job = posterJob(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        const double cpu = processCpuSeconds(), start = now();
        const PartResult r = renderPng(job);
        const double wall = now() - start;
        if (!r.ok) state.SkipWithError("render failed");
        state.counters["bytes"] = static_cast<double>(r.bytes);
        state.counters["sink_share"] = r.sinkSeconds / wall;
        state.counters["cpu_s"] = processCpuSeconds() - cpu;
    }
}

void BM_PosterBands(benchmark::State& state) {
    BatchRender job = posterJob(static_cast<int32_t>(state.range(0)));
    const auto bands = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        const double cpu = processCpuSeconds(), start = now();
        uint64_t bytes = 0;
        double sink = 0.0;
        for (int32_t i = 1; i <= bands; ++i) {
            const auto first = static_cast<int32_t>(int64_t{i - 1} * kHeight / bands);
            const auto end = static_cast<int32_t>(int64_t{i} * kHeight / bands);
            job.region = PictureRegion{0, first, kWidth, end - first};
            const PartResult r = renderPng(job);
            if (!r.ok) state.SkipWithError("render failed");
            bytes += r.bytes;
            sink += r.sinkSeconds;
        }
        state.counters["bytes"] = static_cast<double>(bytes);
        state.counters["sink_share"] = sink / (now() - start);
        state.counters["cpu_s"] = processCpuSeconds() - cpu;
    }
}

// libspng at its defaults, the rows as they come (progressive encoding), for the comparison only.
class SpngEncoder {
public:
    SpngEncoder(CountingSink& sink, int32_t width, int32_t height) : width_(width) {
        ctx_ = spng_ctx_new(SPNG_CTX_ENCODER);
        spng_set_png_stream(
            ctx_,
            [](spng_ctx*, void* user, void*, size_t length) {
                static_cast<CountingSink*>(user)->bytes += length;
                return 0;
            },
            &sink);
        spng_ihdr header{};
        header.width = static_cast<uint32_t>(width);
        header.height = static_cast<uint32_t>(height);
        header.bit_depth = 8;
        header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
        spng_set_ihdr(ctx_, &header);
        spng_text text{};
        std::snprintf(text.keyword, sizeof text.keyword, "fraktal");
        text.type = SPNG_TEXT;
        text.length = 5;
        text.text = text_;
        spng_set_text(ctx_, &text, 1);
        spng_encode_image(ctx_, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    }
    ~SpngEncoder() { spng_ctx_free(ctx_); }
    SpngEncoder(const SpngEncoder&) = delete;
    SpngEncoder& operator=(const SpngEncoder&) = delete;
    void writeRows(const uint8_t* rgb, int32_t rows) {
        const auto rowBytes = static_cast<size_t>(width_) * 3;
        for (int32_t i = 0; i < rows; ++i) spng_encode_row(ctx_, rgb + static_cast<size_t>(i) * rowBytes, rowBytes);
    }

private:
    int32_t width_ = 0;
    spng_ctx* ctx_ = nullptr;
    char text_[6] = "bench";
};

void BM_PngLibraries(benchmark::State& state) {
    const BatchRender job = posterJob(60);
    for (auto _ : state) {
        CountingSink spngBytes, libpngBytes;
        const auto libpng = platform::startPicture(platform::PictureFormat::Png, libpngBytes, kWidth, kHeight, std::string("bench"));
        SpngEncoder spng(spngBytes, kWidth, kHeight);
        double spngSeconds = 0.0, libpngSeconds = 0.0, spngCpu = 0.0, libpngCpu = 0.0;
        bool ok = libpng != nullptr;
        // Alternating which goes first, so neither always finds the rows warm in the cache.
        bool spngFirst = true;
        const BatchStatus status = renderBatch(job, [&](const uint8_t* rgb, int32_t rows) {
            for (int turn = 0; turn < 2; ++turn) {
                const double start = now(), cpu = threadCpu();
                if ((turn == 0) == spngFirst) {
                    spng.writeRows(rgb, rows);
                    spngSeconds += now() - start;
                    spngCpu += threadCpu() - cpu;
                } else {
                    ok = libpng->writeRows(rgb, rows) && ok;
                    libpngSeconds += now() - start;
                    libpngCpu += threadCpu() - cpu;
                }
            }
            spngFirst = !spngFirst;
            return true;
        });
        if (status != BatchStatus::Done || !ok || !libpng->finish()) state.SkipWithError("render failed");
        state.counters["spng_s"] = spngSeconds;
        state.counters["spng_cpu_s"] = spngCpu;
        state.counters["libpng_cpu_s"] = libpngCpu;
        state.counters["spng_bytes"] = static_cast<double>(spngBytes.bytes);
        state.counters["libpng_s"] = libpngSeconds;
        state.counters["libpng_bytes"] = static_cast<double>(libpngBytes.bytes);
    }
}

}  // namespace

BENCHMARK(BM_Poster)->Arg(60)->Arg(1000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PosterBands)->Args({60, 16})->Args({1000, 16})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PngLibraries)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
