// The program's own main loop, timed: opens the window, starts the application at the start view
// and runs frames, printing
//   "fps <frames per second> peak_kb <VmHWM> self_pct <this process's share of a core>
//    xserver_pct <the X server's share of a core>"
// over the measured frames. Built by bench/compare_fps.sh against each tree it compares (only the
// program's public calls, so the same source builds against older trees).
//
//   fps_driver SECONDS [MODE] [X_SERVER_PID]
//
// MODE: "steady" (default): the pointer still, measured after the first second; "pointer": the pointer
// moves every frame over the picture (the read-out moves every frame), measured after the first
// second; "pan": the left button held on empty screen and the pointer moving every frame (every
// pixel of the picture moves), measured after the first second; "reset": over and over, N recalculates
// the view from scratch and the following kResetFrames frames are measured.
#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWarmUpSeconds = 1.0;
constexpr int kResetFrames = 30;

long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Processor time of a process in clock ticks (user + system), from /proc; -1 when unknown.
long long cpuTicks(long pid) {
    std::ifstream stat(pid > 0 ? "/proc/" + std::to_string(pid) + "/stat" : std::string("/proc/self/stat"));
    std::string text;
    if (!std::getline(stat, text)) return -1;
    const size_t close = text.rfind(')');  // the name may hold blanks
    if (close == std::string::npos) return -1;
    // After the name: field 3 (the state) onwards, separated by blanks; 14 and 15 are utime, stime.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::atoll(field.c_str());
        if (n == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

platform::InputEvent inputEvent(platform::InputEvent::Type type, int code = 0, int dx = 0, int dy = 0) {
    platform::InputEvent e{};
    e.type = type;
    e.code = code;
    e.dx = dx;
    e.dy = dy;
    return e;
}

// One frame as the main loop runs it; false when the program ends.
bool frame() {
    for (;;) {
        const platform::WindowEvent event = platform::pollEvent();
        if (event == platform::WindowEvent::Close) return false;
        if (event == platform::WindowEvent::None) break;
    }
    return runFrame();
}

// The pointer to a known spot: far up-left, then to (x, y).
void pointerTo(int x, int y) {
    platform::injectEvent(inputEvent(platform::InputEvent::Motion, 0, -100000, -100000));
    platform::injectEvent(inputEvent(platform::InputEvent::Motion, 0, x, y));
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const std::string mode = argc > 2 ? argv[2] : "steady";
    const long xPid = argc > 3 ? std::atol(argv[3]) : 0;
    if (mode != "steady" && mode != "pointer" && mode != "pan" && mode != "reset") {
        std::fprintf(stderr, "fps_driver: unknown mode %s\n", mode.c_str());
        return 2;
    }
    if (!platform::init(false)) return 1;
    resetAll();
    startApplication();

    // What moves every frame: the pointer along a back-and-forth path over the picture, away from
    // the tool windows; while panning, with the left button held (pressed on empty screen).
    int step = 0;
    auto move = [&] {
        const int phase = step++ % 200;
        const int dx = phase < 100 ? 3 : -3;
        platform::injectEvent(inputEvent(platform::InputEvent::Motion, 0, dx, (phase % 2) ? 1 : -1));
    };
    // The window system's first events (the focus, which brings the buttons' real state) come in
    // the first frames: the pointer and the button are set after them, at the end of the warm-up.
    auto startMoving = [&] {
        if (mode != "pointer" && mode != "pan") return true;
        pointerTo(150, 300);
        if (mode != "pan") return true;
        platform::injectEvent(inputEvent(platform::InputEvent::ButtonDown, 1));
        return frame() && frame();
    };
    float panned = 0;  // the largest pan seen: a pan that never moved measured nothing
    long frames = 0;
    double measured = 0;
    long long selfTicks = 0, serverTicks = 0;
    bool running = true;
    if (mode == "reset") {
        // Warm up, then cycles of: N pressed and released, kResetFrames frames timed.
        const Clock::time_point warm = Clock::now();
        while (running && std::chrono::duration<double>(Clock::now() - warm).count() < kWarmUpSeconds) running = frame();
        while (running && measured < seconds) {
            platform::injectEvent(inputEvent(platform::InputEvent::KeyDown, platform::KeyN));
            running = frame();
            platform::injectEvent(inputEvent(platform::InputEvent::KeyUp, platform::KeyN));
            // The release acts in this frame's hot keys: the frames from here on are after the reset.
            const long long s0 = cpuTicks(0), x0 = xPid > 0 ? cpuTicks(xPid) : 0;
            const Clock::time_point start = Clock::now();
            for (int i = 0; running && i < kResetFrames; ++i, ++frames) running = frame();
            measured += std::chrono::duration<double>(Clock::now() - start).count();
            selfTicks += cpuTicks(0) - s0;
            if (xPid > 0) serverTicks += cpuTicks(xPid) - x0;
        }
    } else {
        const Clock::time_point warm = Clock::now();
        while (running && std::chrono::duration<double>(Clock::now() - warm).count() < kWarmUpSeconds) running = frame();
        running = running && startMoving();
        const long long s0 = cpuTicks(0), x0 = xPid > 0 ? cpuTicks(xPid) : 0;
        const Clock::time_point start = Clock::now();
        while (running && measured < seconds) {
            if (mode != "steady") move();
            running = frame();
            panned = std::max(panned, std::fabs(app.panOffset.x));
            ++frames;
            measured = std::chrono::duration<double>(Clock::now() - start).count();
        }
        selfTicks = cpuTicks(0) - s0;
        if (xPid > 0) serverTicks = cpuTicks(xPid) - x0;
    }
    if (mode == "pan" && panned == 0) std::fprintf(stderr, "fps_driver: the picture did not pan\n");
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double share = measured > 0 ? 100.0 / (tick * measured) : 0.0;
    std::printf("fps %.1f peak_kb %ld self_pct %.1f xserver_pct %.1f\n", measured > 0 ? frames / measured : 0.0,
                peakResidentKb(), static_cast<double>(selfTicks) * share,
                xPid > 0 ? static_cast<double>(serverTicks) * share : -1.0);
    shutdownApplication();
    return 0;
}
