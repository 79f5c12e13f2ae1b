// The --render command: builds the palette when none was given, renders on every core, shows the
// progress on standard error when that is a terminal, and writes the file through the safe write
// only once the picture is complete. SIGINT and SIGTERM only raise a flag that the workers watch;
// while the file is written they are held back, so the temporary file beside the target is always
// either renamed or removed, never left behind.
#include "app/rendercommand.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "fractal/batchrender.h"
#include "platform/platform.h"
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

}  // namespace

int runRenderCommand(const Options& options) {
    BatchRender job;
    job.view = options.view;
    job.width = options.width;
    job.height = options.height;
    job.steps = options.iterations;
    if (job.view.palette.empty()) {
        // The palette the program would start with: black and ten random colours, repeatable by seed.
        if (options.seed) platform::seedRandom(*options.seed);
        randomizePalette();
        job.view.palette = fractal.palette;
    }

    installStopHandlers();
    const bool showProgress = isatty(STDERR_FILENO) == 1;
    const std::string& path = options.renderPath;
    int shownPercent = -1;
    auto progress = [&](double share) {
        const int percent = static_cast<int>(share * 100.0);
        if (percent == shownPercent) return;
        shownPercent = percent;
        std::fprintf(stderr, "\rfraktal: rendering %s (%dx%d, %d steps): %d%%", path.c_str(), job.width, job.height,
                     job.steps, percent);
        std::fflush(stderr);
    };
    auto clearProgress = [&] {
        if (shownPercent < 0) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    };

    BatchResult result = renderBatch(job, &stopRequested, showProgress ? std::function<void(double)>(progress)
                                                                       : std::function<void(double)>());
    clearProgress();
    switch (result.status) {
    case BatchStatus::Done:
        break;
    case BatchStatus::Stopped:
        std::fprintf(stderr, "fraktal: stopped by %s; %s was not written\n", signalName(stopSignal), path.c_str());
        return stoppedStatus();
    case BatchStatus::NoMemory:
        std::fprintf(stderr, "fraktal: not enough memory for a %dx%d picture\n", job.width, job.height);
        return 1;
    case BatchStatus::Invalid:
        std::fprintf(stderr, "fraktal: this picture cannot be rendered\n");
        return 1;
    }

    bool written = false;
    int writeError = 0;
    {
        const StopSignalsHeld held;
        if (stopRequested.load()) {
            std::fprintf(stderr, "fraktal: stopped by %s; %s was not written\n", signalName(stopSignal), path.c_str());
            return stoppedStatus();
        }
        errno = 0;
        written = platform::writeFileSafely(path, result.picture.bytes.data(), result.picture.bytes.size());
        writeError = errno;
    }
    if (!written) {
        if (writeError != 0)
            std::fprintf(stderr, "fraktal: could not write %s: %s\n", path.c_str(), std::strerror(writeError));
        else
            std::fprintf(stderr, "fraktal: could not write %s\n", path.c_str());
        return 1;
    }
    // The line every save prints: the file and the options that bring its picture back.
    std::fprintf(stdout, "%s: %s\n", path.c_str(), placeOptions(job.view).c_str());
    std::fflush(stdout);
    if (stopRequested.load()) {
        std::fprintf(stderr, "fraktal: stopped by %s after %s was written\n", signalName(stopSignal), path.c_str());
        return stoppedStatus();
    }
    return 0;
}
