// Shared fixture of the toolkit tests: a fresh toolkit on an open headless screen, title and grip
// art of known (and deliberately unequal) sizes, an optional made-up font, and a pointer driven
// through the platform's scripted input one toolkit frame at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "support/harness.h"
#include "textstyle/textstyle.h"
#include "toolkit/manager.h"
#include "toolkit/skin.h"
#include "toolkit/window.h"

namespace toolkit_test {

// Art sizes of the fake skin. Unequal on purpose: the title-bar layout mixes them.
constexpr int kCloseW = 18, kCloseH = 16;
constexpr int kMinW = 14, kMinH = 12;
constexpr int kMaxW = 20, kMaxH = 10;
constexpr int kGripW = 12, kGripH = 12;

// Font picture colours: "W" is red and 10 wide, "." green and 3 wide, "o" blue and 5 wide.
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;
constexpr int kFontHeight = 8;

// The toolkit and text style at their start values on a fresh headless screen (harness.h).
inline void freshToolkitState() {
    resetToolkitState();
    resetTextStyle();
    harness::freshScreen();
}

// freshToolkitState with the real skin and text style loaded from the working folder.
inline void freshToolkit() {
    freshToolkitState();
    loadSkin(10, 800, 600, "");
}

// One frame of a loop that runs the toolkit, as the program's main loop: the keyboard snapshot, the
// update, then the mouse snapshot.
inline void toolkitFrames(int count = 1) {
    for (int i = 0; i < count; ++i) {
        platform::examineKeyboard();
        updateToolkit();
        platform::examineMouse();
    }
}

inline void makeSolidSprite(int n, int width, int height, uint32_t colour) {
    platform::createSprite(n, width, height);
    if (colour != 0) {
        platform::startDrawing(n);
        platform::box(0, 0, width, height, colour);
        platform::stopDrawing();
    }
    platform::makeQuad(n);
}

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshToolkitState();
        toolkit.skinBase = 10;
        toolkit.nextAnimationSprite = skinSprite(SlotFirstSnapshot);
        for (int slot = 0; slot <= SlotTextBoxFill + 6; ++slot) platform::freeSprite(skinSprite(slot));
        // Black art is transparent as a quad: the title bar measures right and paints nothing.
        makeSolidSprite(skinSprite(SlotClose), kCloseW, kCloseH, 0);
        makeSolidSprite(skinSprite(SlotMinimize), kMinW, kMinH, 0);
        makeSolidSprite(skinSprite(SlotMaximize), kMaxW, kMaxH, 0);
        makeSolidSprite(skinSprite(SlotResize), kGripW, kGripH, 0);
        buttonDown_ = false;
    }

    void TearDown() override {
        resetToolkitState();
        resetTextStyle();
        platform::clearInput();
    }

    // A font whose glyphs paint solid colours, so drawn text can be found on screen.
    void useFakeFont() {
        const int sprite = skinSprite(SlotFont);
        platform::createSprite(sprite, 18, kFontHeight);
        platform::startDrawing(sprite);
        platform::box(0, 0, 10, kFontHeight, kRed);
        platform::box(10, 0, 3, kFontHeight, kGreen);
        platform::box(13, 0, 5, kFontHeight, kBlue);
        platform::stopDrawing();
        textStyle.fontSprite = static_cast<int16_t>(sprite);
        textStyle.styleHeight = kFontHeight;
        textStyle.glyphMap["W"] = Glyph{"W", 0, 10};
        textStyle.glyphMap["."] = Glyph{".", 10, 3};
        textStyle.glyphMap["o"] = Glyph{"o", 13, 5};
    }

    // ---- Pointer: each call is one toolkit frame on a fresh mouse snapshot ----
    void moveTo(int x, int y) {
        inject(platform::InputEvent::Motion, 0, -100000, -100000);
        inject(platform::InputEvent::Motion, 0, x, y);
    }
    void moveBy(int dx, int dy) { inject(platform::InputEvent::Motion, 0, dx, dy); }
    void wheel(int notches) { inject(platform::InputEvent::Wheel, notches); }
    void setButton(bool down) {
        if (down == buttonDown_) return;
        inject(down ? platform::InputEvent::ButtonDown : platform::InputEvent::ButtonUp, 1);
        buttonDown_ = down;
    }
    void frame(bool down) {
        setButton(down);
        platform::examineMouse();
        updateToolkit();
    }
    void frameAt(int x, int y, bool down) {
        moveTo(x, y);
        frame(down);
    }
    // Frames with the button up until an earlier press no longer makes the next a double press.
    void idle(int count = 18) {
        for (int i = 0; i < count; ++i) frame(false);
    }
    // A fresh press (not a double press) after resting at the place.
    void pressAt(int x, int y) {
        moveTo(x, y);
        idle();
        frame(true);
    }
    // Rest, press, hold, release, and the frame in which the manager acts on the release.
    void clickAt(int x, int y) {
        pressAt(x, y);
        frame(true);
        frame(false);
        frame(false);
    }

    // ---- Drawing ----
    void drawAll() {
        platform::clearScreen(0);
        platform::beginQuads();
        drawWindows();
        platform::endQuads();
    }

    static GuiWindow& window(int32_t id) {
        GuiWindow* w = findWindow(id);
        if (w == nullptr) throw std::runtime_error("no window " + std::to_string(id));
        return *w;
    }

    // Screen positions of the title buttons' centres for a window.
    static int closeX(const GuiWindow& w) { return w.x + w.width - kCloseW / 2; }
    static int maximizeX(const GuiWindow& w) { return w.x + w.width - kCloseW - kMinW / 2; }
    static int minimizeX(const GuiWindow& w) { return w.x + w.width - kCloseW - kMaxW - kMinW / 2; }
    static int buttonY(const GuiWindow& w) { return w.y + 5; }

private:
    void inject(platform::InputEvent::Type type, int code, int dx = 0, int dy = 0) {
        platform::InputEvent event{};
        event.type = type;
        event.code = code;
        event.dx = dx;
        event.dy = dy;
        platform::injectEvent(event);
    }
    bool buttonDown_ = false;
};

// Colour channels can differ by one after blending: compare each with that tolerance.
inline bool nearColour(uint32_t actual, uint32_t expected, int tolerance = 1) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (a - e > tolerance || e - a > tolerance) return false;
    }
    return true;
}

inline uint32_t grey(int level) {
    const uint32_t v = static_cast<uint32_t>(level);
    return v + (v << 8) + (v << 16);
}

}  // namespace toolkit_test

// Failures name animation kinds and drag targets the way the settings and the pointer spell them.
namespace toolkit_test {

inline constexpr const char* kAnimationNames[] = {"none", "close_rotate", "close_fade", "maximize_a",
                                                  "maximize_rotate", "minimize_shackle", "create_fade"};
static_assert(std::size(kAnimationNames) == static_cast<size_t>(AnimationKind::create_fade) + 1);
inline constexpr const char* kDragNames[] = {"none", "pos", "resize", "scrollarea_"};
static_assert(std::size(kDragNames) == static_cast<size_t>(DragKind::scrollarea) + 1);

template <typename Kind, size_t N>
std::ostream& printKind(std::ostream& out, Kind kind, const char* const (&names)[N]) {
    const auto index = static_cast<size_t>(kind);
    return index < N ? out << names[index] : out << "kind " << index;
}

}  // namespace toolkit_test

inline std::ostream& operator<<(std::ostream& out, AnimationKind kind) {
    return toolkit_test::printKind(out, kind, toolkit_test::kAnimationNames);
}

inline std::ostream& operator<<(std::ostream& out, DragKind kind) {
    return toolkit_test::printKind(out, kind, toolkit_test::kDragNames);
}

inline std::ostream& operator<<(std::ostream& out, const DragTarget& target) {
    out << target.kind;
    return target.kind == DragKind::scrollarea ? out << target.scrollArea : out;
}
