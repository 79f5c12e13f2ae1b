// Test harness: headless program set-up, whole frames, scripted pointer and keys, pixel reads.
#include "support/harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/platform.h"

namespace harness {

namespace {

// Drives the platform from a test: a fake clock, injected input events and reads of the screen.
// The pointer, button, wheel and key helpers go through one path, which builds an event and
// injects it at once. A test resets the platform and opens the screen first, then sends input and
// reads pixels. Two scope objects tidy up on destruction, one removing a scratch folder, the other
// calling off a watchdog thread.
void send(platform::InputEvent::Type type, int code = 0, int dx = 0, int dy = 0, std::string text = {}) {
    platform::injectEvent(inputEvent(type, code, dx, dy, std::move(text)));
}

}  // namespace

platform::InputEvent inputEvent(platform::InputEvent::Type type, int code, int dx, int dy, std::string text) {
    platform::InputEvent event{};
    event.type = type;
    event.code = code;
    event.dx = dx;
    event.dy = dy;
    event.text = std::move(text);
    return event;
}

void freshScreen() {
    platform::closeAllFiles();
    platform::clearInput();
    platform::seedRandom(12345);
    startClock();
    platform::openScreen(800, 600);
    platform::clearScreen(0);
}

void startClock() {
    // Large, like a real monotonic clock: the frame counter's first window closes at once.
    platform::setFakeTicks(1'000'000.0);
    platform::setFakeFrameTime(kTickMs);
}

void setFrameTime(double ms) { platform::setFakeFrameTime(ms); }

void stall(double ms) { platform::setFakeTicks(platform::ticks() + ms); }

void movePointerTo(int x, int y) {
    // Motion is relative, so the pointer is first pushed far past the top left corner; clamped at
    // (0, 0), it then moves by exactly (x, y).
    send(platform::InputEvent::Motion, 0, -100000, -100000);
    send(platform::InputEvent::Motion, 0, x, y);
}

void moveBy(int dx, int dy) { send(platform::InputEvent::Motion, 0, dx, dy); }
void leftDown() { send(platform::InputEvent::ButtonDown, 1); }
void leftUp() { send(platform::InputEvent::ButtonUp, 1); }
void rightDown() { send(platform::InputEvent::ButtonDown, 2); }
void rightUp() { send(platform::InputEvent::ButtonUp, 2); }
void wheel(int notches) { send(platform::InputEvent::Wheel, notches); }
void keyDown(int key, const std::string& text) { send(platform::InputEvent::KeyDown, key, 0, 0, text); }
void keyUp(int key) { send(platform::InputEvent::KeyUp, key); }

uint32_t rgb(int r, int g, int b) {
    // Red sits in the low byte: rgb(1, 2, 3) is 1 + 512 + 196608 = 197121.
    return static_cast<uint32_t>(r) + 256u * static_cast<uint32_t>(g) + 65536u * static_cast<uint32_t>(b);
}

uint32_t pixel(int x, int y) { return platform::screenPixel(x, y); }

void saveScreen(const std::string& path) {
    constexpr int kScratch = 999;
    platform::grabSprite(kScratch, 0, 0, platform::screenWidth(), platform::screenHeight());
    platform::saveSprite(kScratch, path);
    platform::freeSprite(kScratch);
}

TempDir::TempDir() {
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("fraktal-test-" + std::to_string(device()));
        // False means the folder already exists, so another number is drawn; other failures throw.
        if (std::filesystem::create_directory(candidate)) {
            path = candidate.string();
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

Deadline::Deadline(std::chrono::seconds limit, const char* what)
    : watcher_([this, limit, what] {
          std::unique_lock lock(mutex_);
          // The predicate covers early wake-ups and a scope that ended before the wait began.
          if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
              std::fprintf(stderr, "%s within %lld s\n", what, static_cast<long long>(limit.count()));
              std::fflush(stderr);
              // Ends the process without running destructors, since the test's thread may still be
              // busy.
              std::_Exit(1);
          }
      }) {}

Deadline::~Deadline() {
    {
        // Setting the flag under the lock keeps the watcher from missing the notice between its
        // check and its sleep.
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    ended_.notify_all();
    watcher_.join();
}

}  // namespace harness
