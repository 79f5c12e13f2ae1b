// The --render command: builds the palette when none was given, keeps a target that already holds
// the picture (--resume), opens the target's temporary file before any work, renders on the
// processors the process may use and streams each band into the file as it completes, shows the
// progress on standard error, and renames the file over the target only once it is complete.
// SIGINT, SIGTERM and SIGHUP only raise a flag that the workers watch (platform/stopsignals.h);
// around the rename they are held back, so the temporary file is always either renamed or removed,
// never left behind, and a stopped render never leaves a file.
#include "app/rendercommand.h"

#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/progressline.h"
#include "fractal/batchrender.h"
#include "platform/platform.h"
#include "platform/picturefile.h"
#include "platform/safewrite.h"
#include "platform/stopsignals.h"

int couldNotWrite(const std::string& path, int error) {
    if (error != 0)
        std::fprintf(stderr, "fraktal: could not write %s: %s\n", path.c_str(), std::strerror(error));
    else
        std::fprintf(stderr, "fraktal: could not write %s\n", path.c_str());
    return 1;
}

int stoppedWithout(const std::string& path) {
    std::fprintf(stderr, "fraktal: stopped by %s; %s was not written\n",
                 platform::stopSignalName(platform::stopSignal()), path.c_str());
    return platform::stoppedStatus();
}

int startPictureFile(platform::SafeFile& file, const std::string& path, platform::PictureFormat format,
                     int32_t width, int32_t height, const platform::PictureInfo& info,
                     std::unique_ptr<platform::PictureEncoder>& encoder) {
    platform::installStopSignals();
    // The target is tried before the work: a missing or unwritable folder, a folder in the way, a
    // full disk or (for a BMP, whose size is known) an exhausted quota is told now, not after hours.
    errno = 0;
    if (!file.open(path)) return couldNotWrite(path, errno);
    if (format == platform::PictureFormat::Bmp && !file.reserve(platform::bmpFileBytes(width, height)))
        return couldNotWrite(path, errno);
    errno = 0;
    encoder = platform::startPicture(format, file, width, height, info);
    if (!encoder) return couldNotWrite(path, errno);
    return 0;
}

int publishPicture(platform::SafeFile& file, const std::string& path) {
    // The last moment a stop can still keep the file from appearing: a signal that comes after
    // the rename finds the picture complete, and the job ends as a success.
    const platform::StopSignalsHeld held;
    if (platform::stopFlag().load() || platform::stopPending()) {
        file.abandon();
        return stoppedWithout(path);
    }
    errno = 0;
    if (!file.publish()) return couldNotWrite(path, errno);
    return 0;
}

namespace {

// A target that already is this picture: a PNG of this program's version whose text is the one
// this render would write (the safe write makes any file there complete).
bool alreadyRendered(const std::string& path, const std::string& text, const PictureRegion& part) {
    platform::PictureHeader header;
    std::string reason;
    return access(path.c_str(), F_OK) == 0 && platform::readPictureHeader(path, header, reason) &&
           header.hasText && header.info.text == text && header.info.software == softwareText() &&
           header.width == part.width && header.height == part.height;
}

}  // namespace

int runRenderCommand(const Options& options) {
    BatchRender job;
    job.view = options.view;
    job.width = options.width;
    job.height = options.height;
    job.region = options.region;
    job.steps = options.iterations;
    job.threads = options.threads;
    if (job.view.palette.empty()) {
        // The palette the program would start with: black and ten random colours, repeatable by seed.
        if (options.seed) platform::seedRandom(*options.seed);
        randomizePalette();
        job.view.palette = fractal.palette;
    }
    const PictureRegion part = renderedRegion(job);
    const std::string& path = options.renderPath;
    platform::PictureInfo info(pictureText(placeOptions(job.view), job.width, job.height, job.steps, job.region));
    info.software = softwareText();
    info.dpi = options.dpi;

    if (options.resume && alreadyRendered(path, info.text, part)) {
        std::fprintf(stderr, "fraktal: %s already holds this picture; kept\n", path.c_str());
        std::fprintf(stdout, "%s: %s\n", path.c_str(), placeOptions(job.view).c_str());
        std::fflush(stdout);
        return 0;
    }

    platform::SafeFile file;
    std::unique_ptr<platform::PictureEncoder> encoder;
    if (const int refused = startPictureFile(file, path, options.renderFormat, part.width, part.height, info, encoder);
        refused != 0)
        return refused;

    const auto started = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    ProgressLine line(stderr, isatty(STDERR_FILENO) == 1,
                      "rendering " + path + " (" + std::to_string(part.width) + "x" + std::to_string(part.height) +
                          ", " + std::to_string(job.steps) + " steps)");
    BatchProgress last;
    const auto position = [](const BatchProgress& p) {
        return "band " + std::to_string(p.bandsDone) + " of " + std::to_string(p.bands);
    };
    const auto rate = [&](const BatchProgress& p) {
        const double s = seconds();
        return s > 0.0 ? pixelRateText(static_cast<double>(p.pixelsDone) / s) : std::string();
    };
    auto progress = [&](const BatchProgress& p) {
        last = p;
        line.update(seconds(), position(p), p.share, rate(p));
    };
    int writeError = 0;
    auto sink = [&](const uint8_t* rgb, int32_t rows) {
        errno = 0;
        if (encoder->writeRows(rgb, rows)) return true;
        writeError = errno;
        return false;
    };
    // The encoder's share of a band (a PNG's filtering and deflate) runs on the workers.
    auto prepare = [&](int32_t firstRow, const uint8_t* rgb, int32_t rows) { encoder->prepareRows(firstRow, rgb, rows); };
    const BatchStatus status = renderBatch(job, sink, &platform::stopFlag(), progress, prepare);
    line.end(seconds(), position(last), status == BatchStatus::Done ? 1.0 : last.share, rate(last));
    switch (status) {
    case BatchStatus::Done:
        break;
    case BatchStatus::Stopped:
        return stoppedWithout(path);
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
    if (const int published = publishPicture(file, path); published != 0) return published;
    // The line every save prints: the file and the options that bring its picture back.
    std::fprintf(stdout, "%s: %s\n", path.c_str(), placeOptions(job.view).c_str());
    std::fflush(stdout);
    return 0;
}
