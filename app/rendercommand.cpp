// The --render command: builds the palette when none was given, opens the target's temporary file
// before any work, renders on every core and streams each band into the file as it completes,
// shows the progress on standard error when that is a terminal, and renames the file over the
// target only once it is complete. SIGINT and SIGTERM only raise a flag that the workers watch;
// around the rename they are held back, so the temporary file is always either renamed or removed,
// never left behind, and a stopped render never leaves a file.
#include "app/rendercommand.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fractal/batchrender.h"
#include "platform/platform.h"
#include "platform/picturefile.h"
#include "platform/safewrite.h"

namespace {

std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");

extern "C" void onStopSignal(int signal) {
    stopSignal = signal;
    stopRequested.store(true);
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Holds SIGINT and SIGTERM back while it lives; one that came meanwhile is handled when it ends.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigemptyset(&held_);
        sigaddset(&held_, SIGINT);
        sigaddset(&held_, SIGTERM);
        sigprocmask(SIG_BLOCK, &held_, &previous_);
    }
    ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t held_{};
    sigset_t previous_{};
};

const char* signalName(int signal) { return signal == SIGTERM ? "SIGTERM" : "SIGINT"; }

int stoppedStatus() { return 128 + (stopSignal != 0 ? static_cast<int>(stopSignal) : SIGINT); }

// A stop that arrived while the signals were held: it has not reached the handler yet.
bool stopPending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

int couldNotWrite(const std::string& path, int error) {
    if (error != 0)
        std::fprintf(stderr, "fraktal: could not write %s: %s\n", path.c_str(), std::strerror(error));
    else
        std::fprintf(stderr, "fraktal: could not write %s\n", path.c_str());
    return 1;
}

int stopped(const std::string& path) {
    std::fprintf(stderr, "fraktal: stopped by %s; %s was not written\n", signalName(stopSignal), path.c_str());
    return stoppedStatus();
}

std::string durationText(double seconds) {
    const auto s = static_cast<long>(seconds + 0.5);
    char text[64];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld h %02ld min", s / 3600, s / 60 % 60);
    else if (s >= 60) std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld s", s);
    return text;
}

// What the file says of itself: the place line, then the size, the steps and the part.
std::string pictureText(const BatchRender& job) {
    std::string text = placeOptions(job.view) + " --size " + std::to_string(job.width) + "x" +
                       std::to_string(job.height) + " --iterations " + std::to_string(job.steps);
    if (job.region.width != 0)
        text += " --region " + std::to_string(job.region.width) + "x" + std::to_string(job.region.height) + "+" +
                std::to_string(job.region.x) + "+" + std::to_string(job.region.y);
    return text;
}

}  // namespace

int runRenderCommand(const Options& options) {
    BatchRender job;
    job.view = options.view;
    job.width = options.width;
    job.height = options.height;
    job.region = options.region;
    job.steps = options.iterations;
    if (job.view.palette.empty()) {
        // The palette the program would start with: black and ten random colours, repeatable by seed.
        if (options.seed) platform::seedRandom(*options.seed);
        randomizePalette();
        job.view.palette = fractal.palette;
    }
    const PictureRegion part = renderedRegion(job);
    const std::string& path = options.renderPath;

    installStopHandlers();
    // The target is tried before the work: a missing or unwritable folder, a folder in the way or a
    // full disk is told now, not after hours of rendering.
    platform::SafeFile file;
    errno = 0;
    if (!file.open(path)) return couldNotWrite(path, errno);
    if (options.renderFormat == platform::PictureFormat::Bmp &&
        !file.reserve(platform::bmpFileBytes(part.width, part.height)))
        return couldNotWrite(path, errno);
    errno = 0;
    const std::unique_ptr<platform::PictureEncoder> encoder =
        platform::startPicture(options.renderFormat, file, part.width, part.height, pictureText(job));
    if (!encoder) return couldNotWrite(path, errno);

    const bool showProgress = isatty(STDERR_FILENO) == 1;
    const auto started = std::chrono::steady_clock::now();
    bool shown = false;
    auto progress = [&](const BatchProgress& p) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::string left;
        if (p.share >= 1.0) left = "done";
        else if (p.share > 0.0 && elapsed >= 1.0) left = "about " + durationText(elapsed * (1.0 - p.share) / p.share) + " left";
        std::fprintf(stderr, "\r\033[Kfraktal: rendering %s (%dx%d, %d steps): band %lld of %lld, %d%%%s%s", path.c_str(),
                     part.width, part.height, job.steps, static_cast<long long>(p.bandsDone),
                     static_cast<long long>(p.bands), static_cast<int>(p.share * 100.0), left.empty() ? "" : ", ",
                     left.c_str());
        std::fflush(stderr);
        shown = true;
    };
    int writeError = 0;
    auto sink = [&](const uint8_t* rgb, int32_t rows) {
        errno = 0;
        if (encoder->writeRows(rgb, rows)) return true;
        writeError = errno;
        return false;
    };
    const BatchStatus status = renderBatch(job, sink, &stopRequested,
                                           showProgress ? std::function<void(const BatchProgress&)>(progress)
                                                        : std::function<void(const BatchProgress&)>());
    if (shown) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
    }
    switch (status) {
    case BatchStatus::Done:
        break;
    case BatchStatus::Stopped:
        return stopped(path);
    case BatchStatus::SinkFailed:
        return couldNotWrite(path, writeError);
    case BatchStatus::NoMemory:
        std::fprintf(stderr, "fraktal: not enough memory for a %dx%d picture\n", part.width, part.height);
        return 1;
    case BatchStatus::Invalid:
        std::fprintf(stderr, "fraktal: this picture cannot be rendered\n");
        return 1;
    }
    errno = 0;
    if (!encoder->finish() || !file.finish()) return couldNotWrite(path, errno);
    {
        // The last moment a stop can still keep the file from appearing: a signal that comes after
        // the rename finds the picture complete, and the render ends as a success.
        const StopSignalsHeld held;
        if (stopRequested.load() || stopPending()) {
            file.abandon();
            return stopped(path);
        }
        errno = 0;
        if (!file.publish()) return couldNotWrite(path, errno);
    }
    // The line every save prints: the file and the options that bring its picture back.
    std::fprintf(stdout, "%s: %s\n", path.c_str(), placeOptions(job.view).c_str());
    std::fflush(stdout);
    return 0;
}
