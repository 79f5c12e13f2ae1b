// The progress line: its text, and when it is shown.
#include "app/progressline.h"

std::string durationText(double seconds) {
    const auto s = static_cast<long>(seconds + 0.5);
    char text[64];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld h %02ld min", s / 3600, s / 60 % 60);
    else if (s >= 60) std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld s", s);
    return text;
}

std::string pixelRateText(double pixelsPerSecond) {
    char text[64];
    if (pixelsPerSecond >= 1e6) std::snprintf(text, sizeof text, "%.1f Mpixels/s", pixelsPerSecond / 1e6);
    else if (pixelsPerSecond >= 1e3) std::snprintf(text, sizeof text, "%.1f kpixels/s", pixelsPerSecond / 1e3);
    else std::snprintf(text, sizeof text, "%.0f pixels/s", pixelsPerSecond);
    return text;
}

void ProgressLine::print(double seconds, const std::string& position, double share, const std::string& rate) {
    std::string left;
    if (share >= 1.0) left = "done";
    else if (share > 0.0 && seconds >= 1.0) left = "about " + durationText(seconds * (1.0 - share) / share) + " left";
    std::string line = "fraktal: " + what_ + ": " + position + ", " + std::to_string(static_cast<int>(share * 100.0)) + "%";
    if (!left.empty()) line += ", " + left;
    if (!rate.empty()) line += " (" + rate + ")";
    if (terminal_) std::fprintf(out_, "\r\033[K%s", line.c_str());
    else std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    shown_ = true;
}

void ProgressLine::update(double seconds, const std::string& position, double share, const std::string& rate) {
    if (!terminal_) {
        if (seconds < lastPlain_ + interval_) return;
        lastPlain_ = seconds;
    }
    print(seconds, position, share, rate);
}

void ProgressLine::end(double seconds, const std::string& position, double share, const std::string& rate) {
    if (terminal_) {
        if (shown_) {
            std::fputs("\n", out_);
            std::fflush(out_);
        }
        return;
    }
    if (shown_ && share >= 1.0) print(seconds, position, share, rate);
}
