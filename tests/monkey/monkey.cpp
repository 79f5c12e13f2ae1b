// The monkey: seeded random input driving the real program headless, the main loop and the file
// dialog's own loop alike, in a scratch working folder holding a copy of the artwork. After every
// frame of either loop it checks what must always hold and stops at the first breach.
//
//   monkey [--seed N] [--frames N] [--seconds S] [--progress N] [--art DIR] [--keep] [--check-damage]
//
// --check-damage: the platform also draws every frame whole apart, and after every frame the screen
// the damage path left must equal it bit for bit. A run in which no frame was drawn in part checked
// nothing of the damage path and fails.
//
// The first start and every kDeepEvery-th after it open the program at a deep place (a view below
// the deep threshold, as the command line's place options give it), and such a life ends with
// Escape after kDeepLifeFrames frames at most: the zoom keys alone would never take the view that
// deep, and deep frames cost more than the others. A run in which no frame ran the deep passes
// checked nothing of them and fails.
//
// The same seed gives the same run (the clock is fake, chance is seeded), so a breach reported at
// frame F of seed S is replayed with --seed S --frames F. Prints frames, peak resident memory and
// frame-time percentiles (wall and processor time) at the end.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fractal/render.h"
#include "app/app.h"
#include "app/options.h"
#include "platform/platform.h"
#include "toolkit/skin.h"
#include "toolkit/window.h"
#include "support/harness.h"

#ifndef FRAKTAL_SOURCE_DIR
#error "FRAKTAL_SOURCE_DIR must name the repository root"
#endif

namespace fs = std::filesystem;
using platform::InputEvent;
using harness::inputEvent;

namespace {

// ---- Settings and state -----------------------------------------------------------------------

struct Settings {
    uint64_t seed = 1;
    long long maxFrames = 0;       // 0: no limit
    double maxSeconds = 0;         // 0: no limit
    long long progressEvery = 0;   // 0: no progress lines
    std::string art = FRAKTAL_SOURCE_DIR;
    bool keep = false;             // leave the scratch folder behind
    bool checkDamage = false;      // compare the damage path with the whole frame after every frame
};

constexpr int kNesting = 3;        // folders between the scratch root and the working folder
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr long long kCleanEvery = 300;  // frames between removals of saved pictures
constexpr long long kFullCheckEvery = 64;
constexpr long long kDeepEvery = 5;         // every fifth program start is deep, the first included
constexpr long long kDeepLifeFrames = 60;   // frames after which a deep start ends (Escape)

// Deep places as the command line gives them: a view of each formula, at depths from just below
// the threshold (two zoom-outs cross it) to far past what a double resolves; at some the points
// escape within a few dozen steps, at others they all go on for hundreds (the costly frames).
const std::vector<std::vector<std::string>> kDeepPlaces = {
    {"--formula", "mandelbrot", "--centre", "-0.7453,0.1127", "--scale", "5e-13"},
    {"--formula", "mandelbrot", "--centre", "0,1", "--scale", "1e-300"},
    {"--formula", "julia", "--centre", "0.1,0.2", "--scale", "1e-20"},
    {"--formula", "velorine", "--centre", "0.3,-0.2", "--scale", "1e-18"},
    {"--formula", "polynom", "--centre", "-0.2,0.1", "--scale", "1e-15", "--julia", "0.3,0.4"},
};

struct MonkeyState {
    Settings settings;
    std::mt19937_64 rng;
    fs::path root;                 // the scratch root; only the chain down to work may exist in it
    fs::path work;                 // the program's working folder
    std::vector<fs::path> chain;   // root, root/1, ..., each holding exactly the next
    std::set<fs::path> artFiles;   // relative paths of the artwork copy
    long long frames = 0;          // frames run, both loops
    long long dialogFrames = 0;
    long long restarts = 0;
    long long deepStarts = 0;      // starts at a deep place
    long long lifeFrames = 0;      // frames since the program last started
    bool deepLife = false;         // the program last started at a deep place
    long long deepFrames = 0;      // frames whose step ran the deep passes
    long long dialogsOpened = 0;
    bool inDialog = false;
    bool stopping = false;
    bool focused = true;
    bool leftHeld = false, rightHeld = false;
    std::vector<int> heldKeys;
    std::deque<std::vector<InputEvent>> plan;   // frames of a gesture under way
    double fakeNow = 1'000'000.0;
    std::chrono::steady_clock::time_point started, frameStart;
    bool timing = false;
    std::vector<float> frameMs;    // wall time of each frame, without the monkey's own work
    std::vector<float> frameCpuMs; // the same in processor time: what the frame cost on a busy machine
    double frameCpuStart = 0;
    std::vector<uint8_t> seen;     // scratch of the point check, one count per pixel
    int32_t lastIterationCount = -1;
    long long partFrames = 0;      // with --check-damage: frames the damage path drew in part
    long long partPixels = 0;      // and the pixels it drew again in them
};

MonkeyState monkey;

// ---- Breaches ---------------------------------------------------------------------------------

[[noreturn]] void breach(const std::string& what) {
    std::fprintf(stderr, "monkey: BREACH at frame %lld (seed %llu, %s loop): %s\n", monkey.frames,
                 static_cast<unsigned long long>(monkey.settings.seed), monkey.inDialog ? "dialog" : "main",
                 what.c_str());
    std::fprintf(stderr, "monkey: replay with --seed %llu --frames %lld; scratch folder kept: %s\n",
                 static_cast<unsigned long long>(monkey.settings.seed), monkey.frames, monkey.root.c_str());
    std::exit(1);
}

// ---- Chance -----------------------------------------------------------------------------------

int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(monkey.rng); }  // 0..n-1
int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(monkey.rng); }
bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(monkey.rng) < p; }

// ---- The scratch folder -----------------------------------------------------------------------

void copyArt() {
    for (const char* folder : {"bmps", "textstyles"}) {
        const fs::path from = fs::path(monkey.settings.art) / folder;
        for (const auto& entry : fs::recursive_directory_iterator(from)) {
            const fs::path relative = fs::relative(entry.path(), monkey.settings.art);
            if (entry.is_directory()) {
                fs::create_directories(monkey.work / relative);
            } else if (entry.is_regular_file()) {
                fs::create_directories((monkey.work / relative).parent_path());
                fs::copy_file(entry.path(), monkey.work / relative, fs::copy_options::overwrite_existing);
                monkey.artFiles.insert(relative);
            }
        }
    }
}

void makeScratch() {
    std::string pattern = (fs::temp_directory_path() / "fraktal-monkey-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("monkey: mkdtemp");
        std::exit(2);
    }
    monkey.root = pattern;
    fs::path p = monkey.root;
    monkey.chain.push_back(p);
    for (int i = 1; i <= kNesting; ++i) {
        p /= std::to_string(i);
        fs::create_directory(p);
        monkey.chain.push_back(p);
    }
    monkey.work = p / "work";
    fs::create_directory(monkey.work);
    copyArt();
    fs::current_path(monkey.work);
}

// Pictures the program saved go, so a long run does not fill the disk; the artwork is put back
// in case a save replaced a piece of it (it is read again at each restart).
void cleanWork(bool restoreArt) {
    std::error_code ec;
    std::vector<fs::path> saved;
    for (auto it = fs::recursive_directory_iterator(monkey.work, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        if (!monkey.artFiles.count(fs::relative(it->path(), monkey.work))) saved.push_back(it->path());
    }
    for (const fs::path& p : saved) fs::remove(p, ec);
    if (restoreArt) copyArt();
}

// ---- Invariants -------------------------------------------------------------------------------

// Every pixel of the view holds exactly one point, active (at depth: a deep point), escaped or
// retired (in an exact cycle). Reading all 480,000 records
// is most of the monkey's own cost, so the full check runs after each render start (where points
// are made and carried over) and every kFullCheckEvery frames; the other frames, where a step only
// moves points from one list to the other, check the counts.
void checkPoints() {
    const FractalState& f = fractal;
    const int w = app.screenWidth, h = app.screenHeight;
    if (f.pointMap.width != w || f.pointMap.height != h)
        breach("point map is " + std::to_string(f.pointMap.width) + "x" + std::to_string(f.pointMap.height));
    const size_t pixels = static_cast<size_t>(w) * h;
    const size_t active = f.activePoints.size() + f.deep.points.size();
    const size_t retiredCount = f.retiredPoints.size() + f.deep.retired.size();
    if (active + f.escapedPoints.size() + retiredCount != pixels)
        breach(std::to_string(active) + " active + " + std::to_string(f.escapedPoints.size()) +
               " escaped + " + std::to_string(retiredCount) + " retired points for " +
               std::to_string(pixels) + " pixels");
    const bool restarted = f.iterationCount < monkey.lastIterationCount ||
                           f.iterationCount > monkey.lastIterationCount + 1 || f.iterationCount <= 1;
    monkey.lastIterationCount = f.iterationCount;
    if (!restarted && monkey.frames % kFullCheckEvery != 0) return;
    monkey.seen.assign(pixels, 0);
    auto count = [&](const std::vector<FractalPoint>& list, const char* name) {
        for (const FractalPoint& p : list) {
            if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h)
                breach(std::string(name) + " point outside the view at " + std::to_string(p.x) + "," + std::to_string(p.y));
            uint8_t& n = monkey.seen[static_cast<size_t>(p.y) * w + p.x];
            if (++n > 1) breach("two points at pixel " + std::to_string(p.x) + "," + std::to_string(p.y));
        }
    };
    count(f.activePoints, "active");
    count(f.escapedPoints, "escaped");
    std::vector<FractalPoint> retired;
    for (const RetiredPoint& r : f.retiredPoints) retired.push_back(r.point);
    count(retired, "retired");
    std::vector<FractalPoint> deep;
    for (size_t i = 0; i < f.deep.points.size(); ++i) {
        FractalPoint p;
        p.x = f.deep.points.x[i];
        p.y = f.deep.points.y[i];
        deep.push_back(p);
    }
    for (const DeepPoint& d : f.deep.retired) {
        FractalPoint p;
        p.x = d.x;
        p.y = d.y;
        deep.push_back(p);
    }
    count(deep, "deep");
    for (uint8_t flag : f.pointMap.flags)
        if (flag != 1) breach("a pixel of the point map is not marked");
}

void checkWindows() {
    std::set<int32_t> ids;
    for (const auto& window : toolkit.windowList) {
        if (!window || window->id <= 0 || window->id > toolkit.windowCounter) breach("a window with a bad id");
        if (!ids.insert(window->id).second) breach("two windows share id " + std::to_string(window->id));
    }
    if (toolkit.activeWindow != 0 && !ids.count(toolkit.activeWindow))
        breach("active window " + std::to_string(toolkit.activeWindow) + " is not a live window");
    if (toolkit.animationList.size() > 10) breach("more than ten animations");
}

void checkView() {
    if (!std::isnormal(fractal.viewScale)) breach("view scale " + std::to_string(fractal.viewScale));
    if (!std::isfinite(fractal.viewCentre.re) || !std::isfinite(fractal.viewCentre.im)) breach("view centre not finite");
    const int x = platform::mouseX(), y = platform::mouseY();
    if (x < 0 || y < 0 || x >= app.screenWidth || y >= app.screenHeight) breach("pointer off the screen");
}

// Nothing may appear beside the working folder: each folder of the chain holds only the next.
void checkNothingWrittenOutside() {
    for (size_t i = 0; i < monkey.chain.size(); ++i) {
        const fs::path& only = i + 1 < monkey.chain.size() ? monkey.chain[i + 1] : monkey.work;
        for (const auto& entry : fs::directory_iterator(monkey.chain[i]))
            if (entry.path() != only) breach("written outside the working folder: " + entry.path().string());
    }
}

// The screen the damage path left is the whole frame, bit for bit.
void checkDamage() {
    if (!monkey.settings.checkDamage) return;
    if (platform::damageCheckFailures() > 0) breach("damage path: " + platform::damageCheckReport());
    const platform::FrameStats stats = platform::lastFrameStats();
    if (!stats.drawnWhole) {
        monkey.partFrames += 1;
        monkey.partPixels += stats.pixels;
    }
}

void checkInvariants() {
    checkPoints();
    checkWindows();
    checkView();
    checkNothingWrittenOutside();
    checkDamage();
}

// ---- Where to point ---------------------------------------------------------------------------

GuiWindow* windowTitled(const std::string& title) {
    for (const auto& window : toolkit.windowList)
        if (window->title == title) return window.get();
    return nullptr;
}

GuiWindow* dialogWindow() { return windowTitled("File Dialog"); }

struct Point {
    int x, y;
};

int somewhere(int from, int extent) { return from + (extent > 0 ? pick(extent) : 0); }

// A spot worth pressing: part of a window's frame, one of its widgets, or anywhere at all.
Point pointOfInterest() {
    const int sw = app.screenWidth, sh = app.screenHeight;
    if (toolkit.windowList.empty() || chance(0.12)) return {pick(sw), pick(sh)};
    GuiWindow* w = dialogWindow();
    if (w == nullptr || chance(0.1)) w = toolkit.windowList[static_cast<size_t>(pick(static_cast<int>(toolkit.windowList.size())))].get();
    const int b = toolkit.windowBorder;
    const int closeW = platform::spriteWidth(skinSprite(SlotClose)), closeH = platform::spriteHeight(skinSprite(SlotClose));
    const int minW = platform::spriteWidth(skinSprite(SlotMinimize));
    const int maxW = platform::spriteWidth(skinSprite(SlotMaximize));
    const int gripW = platform::spriteWidth(skinSprite(SlotResize)), gripH = platform::spriteHeight(skinSprite(SlotResize));
    const int right = w->x + w->width;
    switch (pick(9)) {
    case 0:  // title bar
        return {somewhere(w->x - b, w->width + 2 * b), somewhere(w->y - b, b + closeH)};
    case 1:  // title buttons
        return {somewhere(right - closeW - minW - maxW, closeW + minW + maxW), somewhere(w->y, closeH)};
    case 2:  // resize grip
        return {somewhere(right - gripW, gripW + b), somewhere(w->y + w->height - gripH, gripH + b)};
    case 3: case 4: {  // a button
        const int n = w->buttons.size();
        if (n == 0) break;
        const Button& bt = w->buttons[1 + pick(n)];
        return {somewhere(w->x + bt.x, bt.width), somewhere(w->y + bt.y, bt.height)};
    }
    case 5: case 6: {  // a list: its items or its bar at the right edge
        const ScrollArea& area = w->scrollAreas[1];
        if (area.id == 0) break;
        if (chance(0.4)) return {somewhere(w->x + area.x + area.width - 16, 20), somewhere(w->y + area.y, area.height)};
        return {somewhere(w->x + area.x, area.width), somewhere(w->y + area.y, area.height)};
    }
    case 7: {  // a text box
        const TextBox& box = w->textBoxes[1];
        if (box.id == 0) break;
        return {somewhere(w->x + box.x, box.width), somewhere(w->y + box.y, box.height)};
    }
    default: break;
    }
    return {somewhere(w->x - b, w->width + 2 * b), somewhere(w->y - b, w->height + 2 * b)};
}

// ---- Gestures ---------------------------------------------------------------------------------

std::vector<InputEvent> jumpTo(Point p) {
    return {inputEvent(InputEvent::Motion, 0, -100000, -100000), inputEvent(InputEvent::Motion, 0, p.x, p.y)};
}

void planClick(bool twice) {
    monkey.plan.push_back(jumpTo(pointOfInterest()));
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
        monkey.plan.push_back({inputEvent(InputEvent::ButtonDown, 1)});
        monkey.plan.push_back({});
        monkey.plan.push_back({inputEvent(InputEvent::ButtonUp, 1)});
        monkey.plan.push_back({});
    }
}

// The way into the file dialog: "save", the first button of the navigate window.
void planSaveClick() {
    const GuiWindow* w = windowTitled("navigate");
    if (w == nullptr || w->buttons[1].id == 0) return;
    const Button& save = w->buttons[1];
    monkey.plan.push_back(jumpTo({somewhere(w->x + save.x, save.width), somewhere(w->y + save.y, save.height)}));
    monkey.plan.push_back({inputEvent(InputEvent::ButtonDown, 1)});
    monkey.plan.push_back({});
    monkey.plan.push_back({inputEvent(InputEvent::ButtonUp, 1)});
    monkey.plan.push_back({});
}

void planDrag() {
    monkey.plan.push_back(jumpTo(pointOfInterest()));
    monkey.plan.push_back({inputEvent(InputEvent::ButtonDown, 1)});
    monkey.plan.push_back({});
    const int steps = between(1, 12);
    const bool far = chance(0.1);
    for (int i = 0; i < steps; ++i) {
        const int reach = far ? 5000 : 40;
        monkey.plan.push_back({inputEvent(InputEvent::Motion, 0, between(-reach, reach), between(-reach, reach))});
    }
    monkey.plan.push_back({inputEvent(InputEvent::ButtonUp, 1)});
    monkey.plan.push_back({});
}

// Characters a layout may give: plain ASCII, path characters, and UTF-8 beyond Latin-1 and within it.
const char* const kTexts[] = {"a", "b", "x", "Z", "0", "7", " ", ".", "..", "-", "_", "\\", "/", "*", "?",
                              ":", "\xC3\xA4", "\xC3\xBC", "\xC3\x9F", "\xC3\xA9", "\xE2\x82\xAC",
                              "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\x7F"};

void pressKey(std::vector<InputEvent>& events, int key, const std::string& text = {}) {
    events.push_back(inputEvent(InputEvent::KeyDown, key, 0, 0, text));
    monkey.heldKeys.push_back(key);
}

void planTyping() {
    const int n = between(1, 8);
    for (int i = 0; i < n; ++i) {
        const int key = platform::KeyA + pick(platform::KeyZ - platform::KeyA + 1);
        monkey.plan.push_back({inputEvent(InputEvent::KeyDown, key, 0, 0, kTexts[pick(static_cast<int>(std::size(kTexts)))])});
        monkey.plan.push_back({inputEvent(InputEvent::KeyUp, key)});
    }
}

// ---- One frame of input -----------------------------------------------------------------------

constexpr int kHotKeys[] = {platform::KeyP, platform::KeyKeypadPlus, platform::KeyKeypadMinus, platform::KeyN,
                            platform::KeyH};
constexpr int kEditKeys[] = {platform::KeyReturn, platform::KeyBackspace, platform::KeyLeft, platform::KeyRight,
                             platform::KeyLeftShift, platform::KeyKeypadEnter, platform::KeyTab,
                             platform::KeyUp, platform::KeyDown, platform::KeySpace};

int extreme() {
    static constexpr int kValues[] = {INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, 1 << 30, -(1 << 30)};
    return kValues[pick(static_cast<int>(std::size(kValues)))];
}

std::vector<InputEvent> randomFrame() {
    std::vector<InputEvent> events;
    const bool dialog = dialogWindow() != nullptr;

    // Keys held since an earlier frame come up again, most within a frame or two.
    for (auto it = monkey.heldKeys.begin(); it != monkey.heldKeys.end();) {
        if (chance(0.6)) {
            events.push_back(inputEvent(InputEvent::KeyUp, *it));
            it = monkey.heldKeys.erase(it);
        } else {
            ++it;
        }
    }

    if (!monkey.plan.empty()) {
        std::vector<InputEvent> step = std::move(monkey.plan.front());
        monkey.plan.pop_front();
        for (InputEvent& e : step) {
            if (e.type == InputEvent::ButtonDown) monkey.leftHeld = true;
            if (e.type == InputEvent::ButtonUp) monkey.leftHeld = false;
            events.push_back(std::move(e));
        }
    } else if (chance(0.12)) {
        const int g = pick(11);
        if (g < 4) planClick(false);
        else if (g < 5) planClick(true);
        else if (g < 8) planDrag();
        else if (g < 10) planTyping();
        else if (!dialog) planSaveClick();
    }

    // Noise on top of any gesture.
    if (chance(0.3)) events.push_back(inputEvent(InputEvent::Motion, 0, between(-30, 30), between(-30, 30)));
    if (chance(0.01)) events.push_back(inputEvent(InputEvent::Motion, 0, between(-2000000, 2000000), between(-2000000, 2000000)));
    if (chance(0.002)) events.push_back(inputEvent(InputEvent::Motion, 0, extreme(), extreme()));
    if (chance(0.04)) {
        monkey.leftHeld = !monkey.leftHeld;
        events.push_back(inputEvent(monkey.leftHeld ? InputEvent::ButtonDown : InputEvent::ButtonUp, 1));
    }
    if (monkey.rightHeld ? chance(0.4) : chance(0.01)) {
        monkey.rightHeld = !monkey.rightHeld;
        events.push_back(inputEvent(monkey.rightHeld ? InputEvent::ButtonDown : InputEvent::ButtonUp, 2));
    }
    if (chance(0.05)) events.push_back(inputEvent(InputEvent::Wheel, between(-3, 3)));
    if (chance(0.001)) events.push_back(inputEvent(InputEvent::Wheel, extreme()));
    if (chance(0.01)) pressKey(events, kHotKeys[pick(static_cast<int>(std::size(kHotKeys)))]);
    if (chance(dialog ? 0.08 : 0.03)) pressKey(events, kEditKeys[pick(static_cast<int>(std::size(kEditKeys)))]);
    if (chance(0.02)) {
        const int key = platform::KeyA + pick(platform::KeyZ - platform::KeyA + 1);
        pressKey(events, key, kTexts[pick(static_cast<int>(std::size(kTexts)))]);
    }
    // Escape leaves the dialog; in the main loop it ends the program, which is then started again.
    // Once the tool windows are closed, a restart brings them back sooner.
    const bool toolsGone = windowTitled("navigate") == nullptr;
    const bool deepLifeOver = monkey.deepLife && monkey.lifeFrames >= kDeepLifeFrames;
    if (deepLifeOver || chance(dialog ? 0.015 : toolsGone ? 0.003 : 0.0003)) pressKey(events, platform::KeyEscape);
    if (monkey.focused ? chance(0.002) : chance(0.1)) {
        monkey.focused = !monkey.focused;
        events.push_back(inputEvent(monkey.focused ? InputEvent::FocusGained : InputEvent::FocusLost));
    }
    if (chance(0.00003)) events.push_back(inputEvent(InputEvent::Close));
    return events;
}

// ---- Frames -----------------------------------------------------------------------------------

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double secondsSinceStart() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - monkey.started).count();
}

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

float percentile(std::vector<float> sorted, double p) {
    if (sorted.empty()) return 0.0f;
    const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[i];
}

std::string percentiles(std::vector<float> sorted) {
    std::sort(sorted.begin(), sorted.end());
    char text[160];
    std::snprintf(text, sizeof text, "p50 %.3f p90 %.3f p99 %.3f p99.9 %.3f max %.3f", percentile(sorted, 50),
                  percentile(sorted, 90), percentile(sorted, 99), percentile(sorted, 99.9),
                  sorted.empty() ? 0.0f : sorted.back());
    return text;
}

void report(const char* label) {
    std::printf("monkey %s: seed %llu, %lld frames (%lld in the dialog, %lld dialogs, %lld restarts, %lld deep frames "
                "after %lld deep starts) in %.1f s; resident %ld kB, peak %ld kB; frame ms %s; frame processor ms %s\n",
                label, static_cast<unsigned long long>(monkey.settings.seed), monkey.frames, monkey.dialogFrames,
                monkey.dialogsOpened, monkey.restarts, monkey.deepFrames, monkey.deepStarts, secondsSinceStart(),
                residentKb(), peakResidentKb(),
                percentiles(monkey.frameMs).c_str(), percentiles(monkey.frameCpuMs).c_str());
    if (monkey.settings.checkDamage)
        std::printf("monkey %s: damage checked after every frame; %lld frames drawn in part (%.0f pixels each on "
                    "average), the rest whole\n",
                    label, monkey.partFrames,
                    monkey.partFrames > 0 ? static_cast<double>(monkey.partPixels) / static_cast<double>(monkey.partFrames) : 0.0);
    std::fflush(stdout);
}

// Called whenever the running loop finds no input left: the frame before has just ended.
void nextFrame() {
    if (monkey.timing) {
        const auto now = std::chrono::steady_clock::now();
        monkey.frameMs.push_back(std::chrono::duration<float, std::milli>(now - monkey.frameStart).count());
        monkey.frameCpuMs.push_back(static_cast<float>(cpuMs() - monkey.frameCpuStart));
        monkey.frames += 1;
        monkey.lifeFrames += 1;
        if (monkey.inDialog) monkey.dialogFrames += 1;
        if (fractal.deep.active) monkey.deepFrames += 1;
        checkInvariants();
    }
    const bool dialog = dialogWindow() != nullptr;
    if (dialog && !monkey.inDialog) monkey.dialogsOpened += 1;
    monkey.inDialog = dialog;

    const Settings& s = monkey.settings;
    if (s.progressEvery > 0 && monkey.frames > 0 && monkey.frames % s.progressEvery == 0) report("progress");
    if ((s.maxFrames > 0 && monkey.frames >= s.maxFrames) ||
        (s.maxSeconds > 0 && secondsSinceStart() >= s.maxSeconds)) {
        monkey.stopping = true;
        platform::queueFrame({inputEvent(InputEvent::Close)});
        monkey.timing = false;
        return;
    }
    if (monkey.frames % kCleanEvery == kCleanEvery - 1) cleanWork(false);

    monkey.fakeNow += kFrameMs;
    platform::setFakeTicks(monkey.fakeNow);
    platform::queueFrame(randomFrame());
    monkey.timing = true;
    monkey.frameStart = std::chrono::steady_clock::now();
    monkey.frameCpuStart = cpuMs();
}

void startProgram() {
    resetAll();
    platform::seedRandom(monkey.rng());
    platform::setFakeTicks(monkey.fakeNow);
    monkey.deepLife = (monkey.restarts % kDeepEvery) == 0;
    monkey.lifeFrames = 0;
    if (monkey.deepLife) {
        // each in turn, from a place that depends on the seed
        const Options place = parseOptions(kDeepPlaces[(monkey.settings.seed + static_cast<uint64_t>(monkey.deepStarts)) %
                                                       kDeepPlaces.size()]);
        if (place.action != Options::Action::Run) breach("a deep place is refused: " + place.message);
        setStartPlace(place.view);
        monkey.deepStarts += 1;
    }
    startApplication();
    if (monkey.deepLife && !fractal.deep.active) breach("the program started at a deep place runs no deep render");
    monkey.focused = true;
    monkey.leftHeld = monkey.rightHeld = false;
    monkey.heldKeys.clear();
    monkey.plan.clear();
}

// The main loop as the program runs it, started again whenever Escape or a close ends it.
void run() {
    startProgram();
    for (;;) {
        const platform::WindowEvent e = platform::pollEvent();
        bool ended = e == platform::WindowEvent::Close;
        if (e == platform::WindowEvent::Other) continue;
        if (!ended) ended = !runFrame();
        if (!ended) continue;
        if (monkey.stopping) return;
        monkey.restarts += 1;
        monkey.timing = false;
        cleanWork(true);
        startProgram();
    }
}

bool parse(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--keep") s.keep = true;
        else if (a == "--check-damage") s.checkDamage = true;
        else if (a == "--seed" && hasValue) s.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--frames" && hasValue) s.maxFrames = std::atoll(argv[++i]);
        else if (a == "--seconds" && hasValue) s.maxSeconds = std::atof(argv[++i]);
        else if (a == "--progress" && hasValue) s.progressEvery = std::atoll(argv[++i]);
        else if (a == "--art" && hasValue) s.art = argv[++i];
        else return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!parse(argc, argv, monkey.settings)) {
        std::fprintf(stderr, "usage: monkey [--seed N] [--frames N] [--seconds S] [--progress N] [--art DIR] [--keep] "
                             "[--check-damage]\n");
        return 2;
    }
    monkey.rng.seed(monkey.settings.seed);
    monkey.settings.art = fs::absolute(monkey.settings.art).string();
    if (!fs::is_directory(fs::path(monkey.settings.art) / "bmps")) {
        std::fprintf(stderr, "monkey: no artwork in %s\n", monkey.settings.art.c_str());
        return 2;
    }
    makeScratch();
    if (!platform::init(true)) {
        std::fprintf(stderr, "monkey: the platform did not start\n");
        return 2;
    }
    platform::setDamageCheck(monkey.settings.checkDamage);
    const size_t expected = monkey.settings.maxFrames > 0 ? static_cast<size_t>(monkey.settings.maxFrames) : 1u << 20;
    monkey.frameMs.reserve(expected);
    monkey.frameCpuMs.reserve(expected);
    monkey.started = std::chrono::steady_clock::now();
    platform::setInputFeeder(nextFrame);
    run();
    platform::setInputFeeder(nullptr);
    shutdownApplication();
    report("done");
    fs::current_path(fs::temp_directory_path());
    if (!monkey.settings.keep) fs::remove_all(monkey.root);
    if (monkey.settings.checkDamage && monkey.partFrames == 0) {
        std::fprintf(stderr, "monkey: no frame was drawn in part, so the damage path went unchecked\n");
        return 1;
    }
    if (monkey.deepFrames == 0) {
        std::fprintf(stderr, "monkey: no frame ran the deep passes, so the deep render went unchecked\n");
        return 1;
    }
    return 0;
}
