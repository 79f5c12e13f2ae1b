// The input model: keys, buttons, pointer and wheel as the window system's events (or a script's)
// leave them, the per-frame snapshots the program queries, the clock and chance. No SDL here: the SDL
// window file and the headless script both feed it through input_model.h.
#include "platform/input_model.h"
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

// One key's life. Events set `down` (and `pressed` when it goes down). examineKeyboard takes
// `snapshot` = down or pressed, so a key tapped between two snapshots is seen down once, and clears
// `pressed`. The release queries share `seenDown`: the first that sees the key down in a snapshot
// sets it, the first that then sees it up answers yes and clears it, so a release is reported once.
struct KeyRecord {
    bool down = false;       // down now, from the events
    bool pressed = false;    // went down since the last snapshot
    bool snapshot = false;   // down in the snapshot the queries answer from
    bool seenDown = false;   // a release query saw it down in a snapshot
};

// One press of a key, from its down event to the snapshot that types it. Every press types, in the
// order the keys went down, however many come between two snapshots. A press types in the snapshot
// where its release shows: the next one, or the one after when the snapshot between sees the key
// down because it was pressed and released since the snapshot before.
struct Keystroke {
    int key = -1;
    std::string text;           // what the layout gave for the press
    bool released = false;
    int snapshotsToType = 0;    // after the release: snapshots until it types
};

struct InputState {
    // keyboard
    std::array<KeyRecord, kKeyCount> keys{};
    int lastPressedKey = -1;                     // text input belongs to this key
    std::vector<Keystroke> keystrokes;           // pressed and not typed yet, in the order pressed
    std::vector<TypedKey> typed;                 // what the snapshot typed, until a typed query takes it
    // mouse
    bool focused = true;
    int pointerX = 0, pointerY = 0;              // moved per event, clamped to the screen
    int pendingMoveX = 0, pendingMoveY = 0, pendingWheel = 0;
    std::array<bool, 3> buttonRaw{};             // index 1 left, 2 right
    std::array<bool, 3> buttonPressed{};
    std::array<bool, 3> buttonSnapshot{};
    int snapX = 0, snapY = 0, snapMoveX = 0, snapMoveY = 0, snapWheel = 0;
};

struct ClockState {
    std::optional<double> fakeTicks;             // the faked clock's reading at fakeFrames 0
    double fakeFrameMs = 0.0;                    // the faked clock's step per mouse snapshot
    int64_t fakeFrames = 0;                      // mouse snapshots since fakeTicks was set
    std::mt19937_64 random{std::random_device{}()};
};

InputState input;
ClockState timeState;


// The text a key types, from the layout's UTF-8 made 8-bit. Keypad keys give their character
// whatever the num-lock state; these keys give none at all.
std::string fixedKeyText(int key, const std::string& layoutUtf8) {
    switch (key) {
    case KeyKeypadDivide: return "/";
    case KeyKeypadMultiply: return "*";
    case KeyKeypadMinus: return "-";
    case KeyKeypadPlus: return "+";
    case KeyKeypadPeriod: return ".";
    case KeyReturn: case KeyEscape: case KeyBackspace: case KeyKeypadEnter: case KeyTab: return "";
    default: break;
    }
    if (key >= KeyKeypad1 && key < KeyKeypad0) return std::string(1, static_cast<char>('1' + key - KeyKeypad1));
    if (key == KeyKeypad0) return "0";
    const std::string layoutText = latin1::fromTyped(layoutUtf8);
    if (!layoutText.empty() && static_cast<unsigned char>(layoutText[0]) < 0x20) return "";
    return layoutText;
}

bool isKeypadKey(int key) { return key >= KeyKeypadDivide && key <= KeyKeypadPeriod; }

// Motion and wheel pile up between two examines; extreme event values stop at the int range.
int saturatingAdd(int total, long long amount) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(total) + amount, INT_MIN, INT_MAX));
}

}  // namespace

// ---- Input model ------------------------------------------------------------------------------

namespace input_model {

namespace {

// The key's latest press: the one its text and its release belong to.
Keystroke* latestKeystroke(int key) {
    for (auto it = input.keystrokes.rbegin(); it != input.keystrokes.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

}  // namespace

void keyDown(int key, const std::string& text, bool fromLayout) {
    if (key < 0 || key >= kKeyCount) return;
    KeyRecord& k = input.keys[key];
    // With SDL the text comes later, in its own event; a script gives it with the key.
    std::string keyText = fixedKeyText(key, fromLayout ? std::string() : text);
    input.lastPressedKey = key;
    if (k.down) {  // a repeat of the held key: the same press
        if (Keystroke* held = latestKeystroke(key)) held->text = std::move(keyText);
        return;
    }
    k.pressed = true;
    k.down = true;
    input.keystrokes.push_back(Keystroke{key, std::move(keyText)});
}

void keyUp(int key) {
    if (key < 0 || key >= kKeyCount) return;
    KeyRecord& k = input.keys[key];
    if (!k.down) return;
    k.down = false;
    if (Keystroke* press = latestKeystroke(key); press && !press->released) {
        press->released = true;
        press->snapshotsToType = k.pressed ? 2 : 1;
    }
}

// Also after the key's release: the text of a press counts until the press types.
void layoutText(const std::string& text) {
    const int key = input.lastPressedKey;
    if (key < 0 || key >= kKeyCount || isKeypadKey(key)) return;
    if (Keystroke* press = latestKeystroke(key)) press->text = fixedKeyText(key, text);
}

void moveBy(int dx, int dy) {
    if (!input.focused) return;
    const int maxX = std::max(screenWidth() - 1, 0), maxY = std::max(screenHeight() - 1, 0);
    input.pointerX = static_cast<int>(std::clamp<long long>(static_cast<long long>(input.pointerX) + dx, 0, maxX));
    input.pointerY = static_cast<int>(std::clamp<long long>(static_cast<long long>(input.pointerY) + dy, 0, maxY));
    input.pendingMoveX = saturatingAdd(input.pendingMoveX, dx);
    input.pendingMoveY = saturatingAdd(input.pendingMoveY, dy);
}

// Without the focus the buttons keep their values: a press or release then belongs to another window.
void button(int b, bool down) {
    if (b < 1 || b > 2 || !input.focused) return;
    if (down && !input.buttonRaw[b]) input.buttonPressed[b] = true;
    input.buttonRaw[b] = down;
}

void wheel(long long notches) {
    if (input.focused) input.pendingWheel = saturatingAdd(input.pendingWheel, notches);
}

void setFocus(bool focused) { input.focused = focused; }

// Without the focus a press or release was not seen here; with the focus back the buttons are
// what they really are, so a drag released over another window ends here too.
void takeButtons(int held) {
    for (int b = 1; b <= 2; ++b) input.buttonRaw[b] = (held & (1 << (b - 1))) != 0;
}

void applyEvent(const InputEvent& e) {
    switch (e.type) {
    case InputEvent::KeyDown: keyDown(e.code, e.text, false); break;
    case InputEvent::KeyUp: keyUp(e.code); break;
    case InputEvent::Motion: moveBy(e.dx, e.dy); break;
    case InputEvent::ButtonDown: button(e.code, true); break;
    case InputEvent::ButtonUp: button(e.code, false); break;
    case InputEvent::Wheel: wheel(e.code); break;
    case InputEvent::Close: break;
    case InputEvent::FocusLost: setFocus(false); break;
    case InputEvent::FocusGained:
        setFocus(true);
        if (e.buttons >= 0) takeButtons(e.buttons);
        break;
    }
}

void resetAll() {
    input = InputState{};
    timeState = ClockState{};
    resetScript();
}

void resetInput() { input = InputState{}; }

}  // namespace input_model

using namespace input_model;

// ---- Keyboard ---------------------------------------------------------------------------------

void examineKeyboard() {
    for (KeyRecord& k : input.keys) {
        k.snapshot = k.down || k.pressed;
        k.pressed = false;
    }
    // What the previous snapshot typed and nobody took is gone: no box was listening.
    input.typed.clear();
    size_t kept = 0;
    for (size_t i = 0; i < input.keystrokes.size(); ++i) {
        Keystroke& press = input.keystrokes[i];
        if (press.released && --press.snapshotsToType == 0) {
            input.typed.push_back(TypedKey{press.key, std::move(press.text)});
            continue;
        }
        if (kept != i) input.keystrokes[kept] = std::move(press);
        ++kept;
    }
    input.keystrokes.resize(kept);
}

bool keyHeld(int key) { return key >= 0 && key < kKeyCount && input.keys[key].snapshot; }

bool keyReleased(int key) {
    if (key < 0 || key >= kKeyCount) return false;
    KeyRecord& k = input.keys[key];
    if (k.snapshot) {
        k.seenDown = true;
        return false;
    }
    if (k.seenDown) {
        k.seenDown = false;
        return true;
    }
    return false;
}

bool anyKeyReleased() {
    bool any = false;
    for (int k = 0; k < kKeyCount; ++k) any = keyReleased(k) || any;
    return any;
}

std::vector<TypedKey> typedKeys() { return std::exchange(input.typed, {}); }

std::string typedText() {
    std::string text;
    for (const TypedKey& press : typedKeys()) text += press.text;
    return text;
}

// ---- Mouse ------------------------------------------------------------------------------------

void examineMouse() {
    if (input.focused) {
        input.snapX = input.pointerX;
        input.snapY = input.pointerY;
        input.snapMoveX = input.pendingMoveX;
        input.snapMoveY = input.pendingMoveY;
        input.snapWheel = input.pendingWheel;
    } else {
        // Motion that arrived before the focus went is dropped with it; the pointer stays put.
        input.pointerX = input.snapX;
        input.pointerY = input.snapY;
        input.snapMoveX = input.snapMoveY = input.snapWheel = 0;
    }
    input.pendingMoveX = input.pendingMoveY = input.pendingWheel = 0;
    // Every loop takes one mouse snapshot a frame: a faked clock keeps script time by them.
    if (timeState.fakeTicks) timeState.fakeFrames += 1;
    for (int b = 1; b <= 2; ++b) {
        input.buttonSnapshot[b] = input.buttonRaw[b] || input.buttonPressed[b];
        input.buttonPressed[b] = false;
    }
}

int mouseX() { return input.snapX; }
int mouseY() { return input.snapY; }
int mouseMoveX() { return input.snapMoveX; }
int mouseMoveY() { return input.snapMoveY; }
int mouseWheel() { return input.snapWheel; }
bool mouseButton(int b) { return b >= 1 && b <= 2 && input.buttonSnapshot[b]; }

// ---- Time and chance --------------------------------------------------------------------------

double ticks() {
    // Reading times steps rather than adding steps up: no rounding creeps in over long runs.
    if (timeState.fakeTicks)
        return *timeState.fakeTicks + static_cast<double>(timeState.fakeFrames) * timeState.fakeFrameMs;
    // steady_clock is CLOCK_MONOTONIC here: time since boot, never from zero at start-up.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void setFakeTicks(double ms) {
    timeState.fakeTicks = ms;
    timeState.fakeFrames = 0;
}

void setFakeFrameTime(double ms) {
    timeState.fakeTicks = ticks();
    timeState.fakeFrames = 0;
    timeState.fakeFrameMs = ms;
}

void clearFakeTicks() {
    timeState.fakeTicks.reset();
    timeState.fakeFrames = 0;
    timeState.fakeFrameMs = 0.0;
}

void sleepMs(int ms) {
    if (ms <= 0) return;
    if (timeState.fakeTicks) {  // the fake clock moves instead: tests neither wait nor miss the sleep
        *timeState.fakeTicks += ms;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int randomInt(int n) {
    if (n <= 0) return 0;
    return std::uniform_int_distribution<int>(0, n)(timeState.random);
}

void seedRandom(uint64_t seed) { timeState.random.seed(seed); }

}  // namespace platform
