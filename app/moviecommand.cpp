// The --movie command: the target's temporary file is opened and the encoder started before any
// work; then frame after frame is rendered on every core (renderBatch, as --render renders, its
// bands collected into the frame) and handed to the encoder, which runs on a thread of its own
// while the next frame renders. With --keyframes only the frames at zoom steps of 2 are rendered,
// at twice the size, and the frames between are resampled from them. The file is renamed over the
// target only once complete. SIGINT, SIGTERM and SIGHUP only raise a flag that the render watches
// (platform/stopsignals.h, as for --render); around the rename they are held back, so the temporary
// file is always renamed or removed.
#include "app/moviecommand.h"
#include "app/progressline.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "fractal/batchrender.h"
#include "fractal/zoomframes.h"
#include "platform/moviefile.h"
#include "platform/platform.h"
#include "platform/safewrite.h"
#include "platform/stopsignals.h"

namespace {

// ---- Stopping ---------------------------------------------------------------------------------

int stopped(const std::string& path) {
    std::fprintf(stderr, "fraktal: stopped by %s; %s was not written\n",
                 platform::stopSignalName(platform::stopSignal()), path.c_str());
    return platform::stoppedStatus();
}

int couldNotWrite(const std::string& path, const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "fraktal: could not write %s: %s\n", path.c_str(), why.c_str());
    else std::fprintf(stderr, "fraktal: could not write %s\n", path.c_str());
    return 1;
}

// ---- Progress ---------------------------------------------------------------------------------

// On a terminal one line rewritten a few times a second; elsewhere (a job's log) a plain line at
// every tenth of the work and at the end.
struct Progress {
    std::string path;
    int32_t width = 0, height = 0, steps = 0;
    int64_t frames = 0;
    bool terminal = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    int tenthsShown = 0;
    bool lineOpen = false;

    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    // done: frames complete; share: of the frame being made.
    void show(int64_t done, double share) {
        const double whole = std::min(1.0, (static_cast<double>(done) + share) / static_cast<double>(frames));
        const int tenths = static_cast<int>(whole * 10.0);
        if (!terminal && (tenths <= tenthsShown || tenths >= 10)) return;
        const double seconds = elapsed();
        std::string left;
        if (whole > 0.0 && seconds >= 1.0) left = ", about " + durationText(seconds * (1.0 - whole) / whole) + " left";
        std::fprintf(stderr, "%sfraktal: movie %s (%dx%d, %d steps): frame %lld of %lld, %d%%%s%s",
                     terminal ? "\r\033[K" : "", path.c_str(), width, height, steps,
                     static_cast<long long>(std::min(done + 1, frames)), static_cast<long long>(frames),
                     static_cast<int>(whole * 100.0), left.c_str(), terminal ? "" : "\n");
        std::fflush(stderr);
        lineOpen = terminal;
        tenthsShown = tenths;
    }

    void done(double encodingSeconds) {
        const double seconds = elapsed();
        std::fprintf(stderr, "%sfraktal: movie %s (%dx%d, %d steps): %lld frames in %s, %.2f s a frame; encoding %.1f s\n",
                     terminal ? "\r\033[K" : "", path.c_str(), width, height, steps, static_cast<long long>(frames),
                     durationText(seconds).c_str(), seconds / static_cast<double>(std::max<int64_t>(1, frames)),
                     encodingSeconds);
        std::fflush(stderr);
        lineOpen = false;
    }

    void close() {
        if (lineOpen) std::fputs("\n", stderr);
        lineOpen = false;
    }
};

// ---- Key frames -------------------------------------------------------------------------------

bool smaller(WideScale a, WideScale b) {
    return a.exponent != b.exponent ? a.exponent < b.exponent : a.mantissa < b.mantissa;
}

// a / b as a double (both scales, so the ratio is near 1).
double ratioOf(WideScale a, WideScale b) {
    return std::ldexp(static_cast<double>(a.mantissa) / static_cast<double>(b.mantissa), a.exponent - b.exponent);
}

// The key scale of a frame's scale: the smallest end x 2^j (j whole) at or above it, found from
// the last one (the frames' scales move one way).
WideScale keyScaleFor(WideScale frame, WideScale key) {
    while (smaller(key, frame)) {
        WideScale up = key;
        if (!zoomScale(up, 2.0f)) break;
        key = up;
    }
    for (;;) {
        WideScale down = key;
        if (!zoomScale(down, 0.5f) || smaller(down, frame)) break;
        key = down;
    }
    return key;
}

// ---- The frames -------------------------------------------------------------------------------

// The movie's frames in order, each into the frame buffer it is given.
class FrameSource {
public:
    FrameSource(const Options& options, const std::vector<PaletteColour>& palette) : options_(options), palette_(palette) {}

    BatchStatus render(int64_t frame, std::vector<uint8_t>& pixels, const std::function<void(double)>& share) {
        ViewSettings view = movieFrameView(options_, frame);
        view.palette = palette_;
        if (!options_.keyframes) return renderView(view, options_.width, options_.height, pixels, share);
        const WideScale scale{view.scale, view.scaleExponent};
        const WideScale end{options_.view.scale, options_.view.scaleExponent};
        const WideScale key = keyScaleFor(scale, haveKey_ ? keyScale_ : end);
        const double ratio = ratioOf(key, scale);
        if (ratio < 1.0 || ratio > 2.0) return renderView(view, options_.width, options_.height, pixels, share);
        if (!haveKey_ || !(key == keyScale_)) {
            ViewSettings keyView = viewAtScale(options_, key);
            keyView.palette = palette_;
            haveKey_ = false;
            const BatchStatus status = renderView(keyView, 2 * options_.width, 2 * options_.height, key_, share);
            if (status != BatchStatus::Done) return status;
            keyScale_ = key;
            haveKey_ = true;
        }
        try {
            pixels.resize(static_cast<size_t>(options_.width) * static_cast<size_t>(options_.height) * 3);
        } catch (const std::bad_alloc&) {
            return BatchStatus::NoMemory;
        }
        resampleFrame(key_.data(), 2 * options_.width, 2 * options_.height, ratio, pixels.data(), options_.width,
                      options_.height);
        return BatchStatus::Done;
    }

private:
    BatchStatus renderView(const ViewSettings& view, int32_t width, int32_t height, std::vector<uint8_t>& pixels,
                           const std::function<void(double)>& share) {
        BatchRender job;
        job.view = view;
        job.width = width;
        job.height = height;
        job.steps = options_.iterations;
        job.threads = options_.threads;  // 0: the processors the process may use
        try {
            pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        } catch (const std::bad_alloc&) {
            return BatchStatus::NoMemory;
        }
        size_t filled = 0;
        auto sink = [&](const uint8_t* rgb, int32_t rows) {
            const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(width) * 3;
            std::memcpy(pixels.data() + filled, rgb, bytes);
            filled += bytes;
            return true;
        };
        return renderBatch(job, sink, &platform::stopFlag(),
                           share ? [&](const BatchProgress& p) { share(p.share); }
                                 : std::function<void(const BatchProgress&)>());
    }

    const Options& options_;
    const std::vector<PaletteColour>& palette_;
    std::vector<uint8_t> key_;
    WideScale keyScale_;
    bool haveKey_ = false;
};

// What the file says of itself: the place line, then the movie's own options.
std::string movieComment(const Options& options, const ViewSettings& view) {
    std::string text = placeOptions(view) + " --size " + std::to_string(options.width) + "x" +
                       std::to_string(options.height) + " --iterations " + std::to_string(options.iterations) +
                       " --fps " + std::to_string(options.fps) + " --seconds " + exactText(options.seconds) +
                       " --start-scale " +
                       (options.startScale.exponent == 0 ? exactText(options.startScale.mantissa)
                                                         : scaleText(options.startScale));
    if (options.firstFrame != 1 || options.lastFrame != options.frames)
        text += " --frames " + std::to_string(options.firstFrame) + "-" + std::to_string(options.lastFrame);
    if (options.keyframes) text += " --keyframes";
    return text;
}

}  // namespace

ViewSettings movieFrameView(const Options& options, int64_t frame) {
    const WideScale end{options.view.scale, options.view.scaleExponent};
    return viewAtScale(options, zoomFrameScale(options.startScale, end, frame, options.frames));
}

void resampleFrame(const uint8_t* key, int32_t keyWidth, int32_t keyHeight, double ratio, uint8_t* frame,
                   int32_t width, int32_t height) {
    // The key pixels under each frame column (row), with the share of each that the frame pixel covers.
    struct Cover {
        int32_t first = 0, count = 0;
        double weights[4] = {};
    };
    auto covers = [ratio](int32_t size, int32_t keySize) {
        std::vector<Cover> out(static_cast<size_t>(size));
        for (int32_t i = 0; i < size; ++i) {
            // A pixel is the square from its sample point (its top left corner) to the next one.
            auto at = [&](int32_t edge) {
                return ((static_cast<double>(edge) / size - 0.5) / ratio + 0.5) * keySize;
            };
            const double from = std::clamp(at(i), 0.0, static_cast<double>(keySize));
            const double to = std::clamp(at(i + 1), from, static_cast<double>(keySize));
            Cover& c = out[static_cast<size_t>(i)];
            c.first = std::min(keySize - 1, static_cast<int32_t>(std::floor(from)));
            double total = 0.0;
            for (int32_t k = c.first; k < keySize && c.count < 4 && (k < to || c.count == 0); ++k) {
                const double w = std::max(0.0, std::min(to, k + 1.0) - std::max(from, static_cast<double>(k)));
                c.weights[c.count++] = w;
                total += w;
            }
            if (total <= 0.0) {
                c.count = 1;
                c.weights[0] = total = 1.0;
            }
            for (int32_t k = 0; k < c.count; ++k) c.weights[k] /= total;
        }
        return out;
    };
    const std::vector<Cover> columns = covers(width, keyWidth), rows = covers(height, keyHeight);
    for (int32_t y = 0; y < height; ++y) {
        const Cover& row = rows[static_cast<size_t>(y)];
        uint8_t* out = frame + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        for (int32_t x = 0; x < width; ++x) {
            const Cover& column = columns[static_cast<size_t>(x)];
            double sum[3] = {};
            for (int32_t j = 0; j < row.count; ++j) {
                const uint8_t* line = key + (static_cast<size_t>(row.first + j) * static_cast<size_t>(keyWidth) +
                                             static_cast<size_t>(column.first)) * 3;
                for (int32_t i = 0; i < column.count; ++i) {
                    const double w = row.weights[j] * column.weights[i];
                    for (int c = 0; c < 3; ++c) sum[c] += w * line[3 * i + c];
                }
            }
            for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<uint8_t>(std::lround(std::clamp(sum[c], 0.0, 255.0)));
        }
    }
}

int runMovieCommand(const Options& options) {
    std::vector<PaletteColour> palette = options.view.palette;
    if (palette.empty()) {
        // The palette the program would start with: black and ten random colours, repeatable by seed.
        if (options.seed) platform::seedRandom(*options.seed);
        randomizePalette();
        palette = fractal.palette;
    }
    // The place of the last frame written: the movie's place, or the end of a part.
    ViewSettings last = movieFrameView(options, options.lastFrame - 1);
    last.palette = palette;
    const std::string& path = options.moviePath;

    platform::installStopSignals();
    // The target is tried before the work, and the encoder started: a folder that cannot be
    // written, or settings the encoder refuses, are told now, not after hours of rendering.
    platform::SafeFile file;
    errno = 0;
    if (!file.open(path)) return couldNotWrite(path, errno != 0 ? std::strerror(errno) : "");
    platform::MovieSettings settings;
    settings.format = options.movieFormat;
    settings.width = options.width;
    settings.height = options.height;
    settings.fps = options.fps;
    settings.quality = options.quality;
    ViewSettings place = options.view;
    place.palette = palette;
    settings.comment = movieComment(options, place);
    std::string why;
    errno = 0;
    const std::unique_ptr<platform::MovieEncoder> encoder = platform::startMovie(file, settings, why);
    if (!encoder) return couldNotWrite(path, why);

    Progress progress;
    progress.path = path;
    progress.width = options.width;
    progress.height = options.height;
    progress.steps = options.iterations;
    progress.frames = options.lastFrame - options.firstFrame + 1;
    progress.terminal = isatty(STDERR_FILENO) == 1;
    auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);

    // Two frames: the encoder's thread takes one while the next renders into the other.
    FrameSource source(options, palette);
    std::vector<uint8_t> buffers[2];
    std::thread encoding;
    std::atomic<bool> encodeFailed{false};
    double encodingSeconds = 0.0;
    auto encode = [&](const std::vector<uint8_t>* pixels) {
        const auto started = std::chrono::steady_clock::now();
        if (!encoder->writeFrame(pixels->data())) encodeFailed.store(true);
        encodingSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    auto waitForEncoder = [&] {
        if (encoding.joinable()) encoding.join();
    };
    BatchStatus status = BatchStatus::Done;
    for (int64_t frame = options.firstFrame - 1; frame < options.lastFrame; ++frame) {
        const int64_t done = frame - (options.firstFrame - 1);
        std::vector<uint8_t>& pixels = buffers[done % 2];
        auto share = [&](double s) {
            const auto now = std::chrono::steady_clock::now();
            if (progress.terminal && now - lastShown < std::chrono::milliseconds(200)) return;
            lastShown = now;
            progress.show(done, s);
        };
        status = source.render(frame, pixels, share);
        waitForEncoder();
        if (status != BatchStatus::Done || encodeFailed.load()) break;
        progress.show(done + 1, 0.0);
        try {
            encoding = std::thread(encode, &pixels);
        } catch (const std::system_error&) {
            encode(&pixels);  // no thread to be had: encoded here
        }
    }
    waitForEncoder();
    progress.close();
    switch (status) {
    case BatchStatus::Done:
        break;
    case BatchStatus::Stopped:
        return stopped(path);
    case BatchStatus::SinkFailed:
    case BatchStatus::NoMemory:
        std::fprintf(stderr, "fraktal: not enough memory for %dx%d frames\n", options.width, options.height);
        return 1;
    case BatchStatus::Invalid:
        std::fprintf(stderr, "fraktal: this movie's frames cannot be rendered\n");
        return 1;
    }
    if (encodeFailed.load()) return couldNotWrite(path, encoder->why());
    errno = 0;
    if (!encoder->finish()) return couldNotWrite(path, encoder->why());
    errno = 0;
    if (!file.finish()) return couldNotWrite(path, std::strerror(errno));
    {
        // The last moment a stop can still keep the file from appearing.
        const platform::StopSignalsHeld held;
        if (platform::stopFlag().load() || platform::stopPending()) {
            file.abandon();
            return stopped(path);
        }
        errno = 0;
        if (!file.publish()) return couldNotWrite(path, std::strerror(errno));
    }
    progress.done(encodingSeconds);
    // The line every save prints: the file and the options of its last frame's place (the movie's
    // place, unless only a part of the frames was written).
    std::fprintf(stdout, "%s: %s\n", path.c_str(), placeOptions(last).c_str());
    std::fflush(stdout);
    return 0;
}
