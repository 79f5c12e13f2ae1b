// The pointer state machine (presses, holds, releases, double presses), movement and wheel,
// the lifetime of a drag, and the strict hit test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/pointer.h"
#include "toolkit_fixture.h"

namespace {

using toolkit_test::ToolkitTest;

class PointerTest : public ToolkitTest {
protected:
    // One pointer update on a fresh snapshot; 'D' button down, 'U' up. Returns the states seen.
    std::vector<int> run(const std::string& sequence) {
        std::vector<int> states;
        for (char c : sequence) {
            setButton(c == 'D');
            platform::examineMouse();
            updatePointer();
            states.push_back(toolkit.PointerState);
        }
        return states;
    }
};

std::string ups(int n) { return std::string(static_cast<size_t>(n), 'U'); }

struct Transitions {
    const char* name;
    std::string sequence;
    std::vector<int> expected;
};

TEST_F(PointerTest, StateMachineFollowsTheButton) {
    const Transitions cases[] = {
        {"press of one frame never releases", "DUU", {1, 0, 0}},
        {"hold then release", "DDDUU", {1, 2, 2, 3, 0}},
        {"press right after a release is a hold", "DDUDU", {1, 2, 3, 2, 3}},
        {"double press leads to a hold", "DU" + ups(5) + "DDU", {1, 0, 0, 0, 0, 0, 0, 4, 2, 3}},
        {"double press of one frame", "DU" + ups(5) + "DU", {1, 0, 0, 0, 0, 0, 0, 4, 0}},
    };
    for (const auto& c : cases) {
        resetToolkitState();
        EXPECT_EQ(run(c.sequence), c.expected) << c.name;
    }
}

TEST_F(PointerTest, DoublePressWindowIsSeventeenFrames) {
    // First frames 17 apart: double; 18 apart: a fresh press.
    EXPECT_EQ(run("D" + ups(16) + "D").back(), PointerDoublePressed);
    resetToolkitState();
    EXPECT_EQ(run("D" + ups(17) + "D").back(), PointerPressed);
}

TEST_F(PointerTest, DoublePressTimeIsTheSameAtAnyFrameRate) {
    // Presses of one frame each inside one window, their first frames `gapMs` apart.
    struct Case {
        double frameMs;
        int gapMs;
        int expected;
    };
    const Case cases[] = {
        {2.0, 150, PointerDoublePressed},  // 500 fps: an ordinary double click
        {2.0, 300, PointerPressed},        // two clicks
        {33.0, 165, PointerDoublePressed}, // 30 fps: several ticks in every update
        {33.0, 330, PointerPressed},
        {harness::kTickMs, 250, PointerDoublePressed},
    };
    for (const Case& c : cases) {
        resetToolkitState();
        toolkit.skinBase = 10;
        createWindow(100, 100, 400, 300, "w");
        moveTo(200, 200);
        harness::setFrameTime(c.frameMs);
        const int frames = static_cast<int>(c.gapMs / c.frameMs + 0.5);
        frame(true);
        EXPECT_EQ(toolkit.PointerState, PointerPressed);
        for (int f = 1; f < frames; ++f) frame(false);
        frame(true);
        // Per frame whatever the clock: the press shows for one frame only.
        EXPECT_EQ(toolkit.PointerState, c.expected) << c.frameMs << " ms frames, " << c.gapMs << " ms apart";
        frame(true);
        EXPECT_EQ(toolkit.PointerState, PointerHeld);
        frame(false);
        EXPECT_EQ(toolkit.PointerState, PointerReleased);
        frame(false);
        EXPECT_EQ(toolkit.PointerState, PointerUp);
    }
}

TEST_F(PointerTest, EveryPressRestartsTheTimerButAHoldAfterAReleaseDoesNot) {
    // Three quick presses: the third is a double press again.
    const auto states = run("DU" + ups(2) + "DU" + ups(2) + "D");
    EXPECT_EQ(states[4], PointerDoublePressed);
    EXPECT_EQ(states[8], PointerDoublePressed);

    // Press at frame 0, released at 2, down again at 3 (a hold, timer untouched): a press at
    // frame 18 is a fresh press, which it would not be had frame 3 restarted the timer.
    resetToolkitState();
    const auto held = run("DDUDUU" + ups(12) + "D");
    EXPECT_EQ(held[3], PointerHeld);
    EXPECT_EQ(held[18], PointerPressed);
}

TEST_F(PointerTest, MovementAndWheelAreThisFramesOnly) {
    moveTo(100, 50);
    run("U");
    EXPECT_EQ(toolkit.lastMouseX, 100);
    EXPECT_EQ(toolkit.lastMouseY, 50);
    moveBy(7, -3);
    wheel(2);
    run("U");
    EXPECT_EQ(toolkit.mouseDeltaX, 7);
    EXPECT_EQ(toolkit.mouseDeltaY, -3);
    EXPECT_EQ(toolkit.lastMouseX, 107);
    EXPECT_EQ(toolkit.lastMouseY, 47);
    EXPECT_EQ(toolkit.mouseWheel, 2);
    run("U");
    EXPECT_EQ(toolkit.mouseDeltaX, 0);
    EXPECT_EQ(toolkit.mouseDeltaY, 0);
    EXPECT_EQ(toolkit.mouseWheel, 0);
}

TEST_F(PointerTest, DragTargetLastsThroughTheReleaseFrame) {
    run("D");
    toolkit.dragTarget = {DragKind::pos};
    run("D");
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::pos);
    run("U");
    EXPECT_EQ(toolkit.PointerState, PointerReleased);
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::pos);
    run("U");
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::none);
}

TEST(InsideRect, EdgesAreOutsideAndTheMarginWidens) {
    struct Case {
        int left, top, right, bottom, px, py, margin, expected;
    };
    const Case cases[] = {
        {0, 0, 10, 10, 5, 5, 0, 1},    {0, 0, 10, 10, 0, 5, 0, 0},   {0, 0, 10, 10, 0, 5, 1, 1},
        {0, 0, 10, 10, 10, 5, 0, 0},   {0, 0, 10, 10, 5, 0, 0, 0},   {0, 0, 10, 10, 5, 10, 0, 0},
        {0, 0, 10, 10, 1, 9, 0, 1},    {0, 0, 10, 10, -1, 5, 1, 0},  {0, 0, 10, 10, 10, 10, 1, 1},
        {10, 10, 0, 0, 5, 5, 0, 0},    // corners given the wrong way round hold nothing
        {0, 0, 1, 1, 0, 0, 0, 0},      // a one-pixel box has no inside
        {0, 0, 10, 10, 8, 5, -3, 0},   // a negative margin shrinks
    };
    for (const auto& c : cases) {
        EXPECT_EQ(insideRect(c.left, c.top, c.right, c.bottom, c.px, c.py, c.margin), c.expected)
            << c.left << "," << c.top << "," << c.right << "," << c.bottom << " p " << c.px << ","
            << c.py << " m " << c.margin;
    }
}

}  // namespace
