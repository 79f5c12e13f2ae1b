// Test harness of every floor: a headless screen, the clock, scripted pointer and keys, pixel
// reads and scratch folders, through the platform alone. program.h adds whole frames of the
// program. test_main.cpp starts the platform headless and runs every test from the repository root.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace harness {

// The platform at its start: no input, no open files, the clock started, a fixed chance, and an
// open 800 x 600 screen cleared to black.
void freshScreen();

// Time. Under the harness the clock keeps script time: each frame (every loop takes one mouse
// snapshot a frame) moves it on by the frame time, one toolkit tick unless set otherwise.
constexpr double kTickMs = 1000.0 / 60.0;
void startClock();                 // a fixed start, one tick a frame; freshState does this
void setFrameTime(double ms);      // from the next frame on, every frame takes ms
void stall(double ms);             // the clock jumps ms ahead at once, as when the program is held up

// One scripted input event, for platform::queueFrame or platform::injectEvent.
platform::InputEvent inputEvent(platform::InputEvent::Type type, int code = 0, int dx = 0, int dy = 0,
                                std::string text = {});

// Input, applied at once; the next frame's snapshots see it.
void movePointerTo(int x, int y);  // the program's clamped pointer lands exactly on (x, y)
void moveBy(int dx, int dy);
void leftDown();
void leftUp();
void rightDown();
void rightUp();
void wheel(int notches);
void keyDown(int key, const std::string& text = "");
void keyUp(int key);

// Pixels: colour value r + 256*g + 65536*b.
uint32_t rgb(int r, int g, int b);
uint32_t pixel(int x, int y);
void saveScreen(const std::string& path);  // for looking at a failing test

// A scratch folder under the system's temporary folder, removed by the destructor.
struct TempDir {
    std::string path;  // absolute, host separators, no trailing slash
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Fails the test, ending its process, when the scope has not ended by the deadline: work that
// should end (a render told to stop, or one that drops the points it need not compute) would
// otherwise run for hours, until the suite's timeout.
class Deadline {
public:
    Deadline(std::chrono::seconds limit, const char* what);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace harness
