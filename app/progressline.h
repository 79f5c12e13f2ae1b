// The progress of a long job on standard error. On a terminal, one line rewritten in place a few
// times a second; anywhere else (a job log, a pipe) a plain line every kPlainProgressSeconds, and a
// last one when done, so a batch system's log shows how far a job got and how fast it goes. The
// time left is told from the share of the work done, which the job measures.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

constexpr double kPlainProgressSeconds = 10.0;

// A duration as people read it: "42 s", "3 min 05 s", "2 h 07 min".
std::string durationText(double seconds);
// A rate of pixels a second: "850 pixels/s", "12.4 kpixels/s", "3.1 Mpixels/s".
std::string pixelRateText(double pixelsPerSecond);

class ProgressLine {
public:
    // what: "rendering poster.png (24000x16000, 60 steps)".
    ProgressLine(std::FILE* out, bool terminal, std::string what, double plainInterval = kPlainProgressSeconds)
        : out_(out), terminal_(terminal), what_(std::move(what)), interval_(plainInterval) {}

    // At seconds since the start: where the job is ("band 3 of 12"), the share of its work done
    // (0 to 1) and the rate (empty: none). Off a terminal, shown only once the interval has passed.
    void update(double seconds, const std::string& position, double share, const std::string& rate);
    // The job ended (done or not): ends the terminal's line; off a terminal, a last line if any was
    // shown and the job completed.
    void end(double seconds, const std::string& position, double share, const std::string& rate);
    bool shown() const { return shown_; }

private:
    void print(double seconds, const std::string& position, double share, const std::string& rate);

    std::FILE* out_;
    bool terminal_;
    std::string what_;
    double interval_;
    double lastPlain_ = 0.0;
    bool shown_ = false;
};
