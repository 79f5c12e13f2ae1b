// The file dialog's memory, headless: the running program opens the dialog over a folder with more
// entries than a list holds, enters it, scrolls to its end, comes back and cancels, a hundred times. Reports the resident memory before and after the hundred (they should match:
// a closed dialog leaves nothing behind) and the peak resident memory of the process.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/platform.h"
#include "toolkit/manager.h"
#include "toolkit/window.h"
#include "toolkit/filedialog.h"

namespace {

namespace fs = std::filesystem;
using platform::InputEvent;

// A "VmRSS" or "VmHWM" line of /proc/self/status, in kB; 0 where there is no such file.
long statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

InputEvent event(InputEvent::Type type, int code = 0, int dx = 0, int dy = 0) {
    InputEvent e{};
    e.type = type;
    e.code = code;
    e.dx = dx;
    e.dy = dy;
    return e;
}

// The list's item j on screen: the dialog is centred, its list at (210, 200), rows 16 high.
int itemY(int item) { return 200 + 16 * (item - 1) + 8; }

// One session's frames. The listing starts "..\", "many\", "sub\", then the pictures.
std::vector<std::vector<InputEvent>> session() {
    std::vector<std::vector<InputEvent>> frames;
    auto moveTo = [&](int x, int y) {
        frames.push_back({event(InputEvent::Motion, 0, -10000, -10000), event(InputEvent::Motion, 0, x, y)});
    };
    auto doublePress = [&] {
        for (int i = 0; i < 2; ++i) {
            frames.push_back({event(InputEvent::ButtonDown, 1)});
            frames.push_back({event(InputEvent::ButtonUp, 1)});
        }
        for (int i = 0; i < 3; ++i) frames.push_back({});
    };
    frames.push_back({});
    moveTo(260, itemY(2));
    doublePress();                                            // into "many\": a full list
    frames.push_back({event(InputEvent::Wheel, -2000)});      // to its end
    frames.push_back({event(InputEvent::Wheel, 2000)});       // and back to its top
    moveTo(260, itemY(1));
    doublePress();                                            // "..\": back where it started
    frames.push_back({event(InputEvent::KeyDown, platform::KeyEscape)});
    frames.push_back({event(InputEvent::KeyUp, platform::KeyEscape)});
    return frames;
}

void runSession() {
    for (const auto& frame : session()) platform::queueFrame(frame);
    platform::queueFrame({event(InputEvent::Close)});  // a guard, should the dialog stay open
    fileDialog("", "*.bmp");
    platform::clearInput();
    app.quitRequested = false;
}

// Toolkit updates (no render steps) until the last closing dialog's animation has ended, so that
// both readings see the same sprites alive.
void settle() {
    const double until = platform::ticks() + 2000.0;
    while (!toolkit.animationList.empty() && platform::ticks() < until) {
        updateToolkit();
        platform::sleepMs(5);
    }
}

}  // namespace

static void BM_FileDialogMemory(benchmark::State& state) {
    std::filesystem::current_path(FRAKTAL_SOURCE_DIR);
    platform::init(true);
    resetAll();
    startApplication();
    for (int i = 0; i < 5; ++i) runFrame();

    std::string folder = (fs::temp_directory_path() / "fraktal-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    fs::create_directories(fs::path(folder) / "many");
    fs::create_directories(fs::path(folder) / "sub");
    for (int i = 0; i < 1200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/f%04d.bmp", i);
        std::ofstream(fs::path(folder) / name) << "x";
    }
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) std::ofstream(fs::path(folder) / name) << "x";
    fs::current_path(folder);

    // First-use allocations settle: the backdrop picture, and every one of the eleven snapshot
    // sprites that the closing dialogs' animations take in turn.
    for (int i = 0; i < 15; ++i) runSession();
    settle();
    const long before = statusKb("VmRSS");
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) runSession();
    }
    settle();
    const long after = statusKb("VmRSS");

    state.counters["rss_before_MB"] = static_cast<double>(before) / 1024.0;
    state.counters["rss_after_MB"] = static_cast<double>(after) / 1024.0;
    state.counters["rss_growth_kB"] = static_cast<double>(after - before);
    state.counters["peak_rss_MB"] = static_cast<double>(statusKb("VmHWM")) / 1024.0;

    std::filesystem::current_path(FRAKTAL_SOURCE_DIR);
    fs::remove_all(folder);
    resetAll();
}
BENCHMARK(BM_FileDialogMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
