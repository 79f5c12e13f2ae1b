// The program's own main loop, timed: opens the window, starts the application at the start view,
// runs frames for the given number of seconds and prints "fps <frames per second> peak_kb <VmHWM>".
// Built by bench/compare_fps.sh against each tree it compares (only the program's public calls).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/app.h"
#include "platform/platform.h"

namespace {

long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (!platform::init(false)) return 1;
    resetAll();
    startApplication();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    long frames = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        const platform::WindowEvent event = platform::pollEvent();
        if (event == platform::WindowEvent::Close) break;
        if (event == platform::WindowEvent::Other) continue;
        if (!runFrame()) break;
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::printf("fps %.1f peak_kb %ld\n", elapsed > 0 ? frames / elapsed : 0.0, peakResidentKb());
    shutdownApplication();
    return 0;
}
