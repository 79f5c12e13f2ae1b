// The window manager driven by the pointer: window records and ids, focus, moving, resizing with
// the minimum size, maximise, minimise and close through the title buttons, their hit areas and
// states, and how windows are painted (opacities, title text, hidden windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "toolkit/animation.h"
#include "toolkit/pointer.h"
#include "toolkit_fixture.h"
#include "toolkit/widgets/button.h"

namespace {

using namespace toolkit_test;

class Manager : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        toolkit.animationsEnabled = false;  // geometry takes effect at once; animations are tested apart
    }
};

// ---- Records -------------------------------------------------------------------------------

TEST_F(Manager, CreateAppendsInOrderWithIdsNeverReused) {
    const int32_t a = createWindow(10, 20, 100, 80, "a");
    const int32_t b = createWindow(30, 40, 120, 90, "b");
    const int32_t c = createWindow(50, 60, 140, 95, "c");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    const GuiWindow& w = window(b);
    EXPECT_EQ(w.x, 30);
    EXPECT_EQ(w.y, 40);
    EXPECT_EQ(w.width, 120);
    EXPECT_EQ(w.height, 90);
    EXPECT_EQ(w.title, "b");
    EXPECT_EQ(w.buttons[1].id, 0);
    EXPECT_EQ(w.labels[1].id, 0);
    EXPECT_EQ(w.scrollAreas[1].id, 0);
    EXPECT_EQ(w.textBoxes[1].id, 0);
    EXPECT_EQ(toolkit.activeWindow, 0);  // creating does not focus

    closeWindow(c);
    const int32_t d = createWindow(0, 0, 100, 100, "d");
    EXPECT_EQ(d, 4);
    EXPECT_EQ(windowIds(), (std::vector<int32_t>{1, 2, 4}));
}

TEST_F(Manager, CloseClearsTheFocusOnlyForTheActiveWindow) {
    const int32_t a = createWindow(10, 20, 100, 80, "a");
    const int32_t b = createWindow(300, 300, 100, 80, "b");
    toolkit.activeWindow = b;
    closeWindow(a);
    EXPECT_EQ(toolkit.activeWindow, b);
    closeWindow(b);
    EXPECT_EQ(toolkit.activeWindow, 0);
    EXPECT_EQ(activeWindowRecord(), nullptr);
    EXPECT_TRUE(toolkit.windowList.empty());
    closeWindow(b);  // already gone: nothing happens
    closeWindow(0);
    EXPECT_TRUE(toolkit.windowList.empty());
}

// ---- Focus ---------------------------------------------------------------------------------

TEST_F(Manager, PressFocusesTheLastWindowUnderThePointer) {
    const int32_t a = createWindow(100, 100, 200, 150, "a");
    const int32_t b = createWindow(200, 150, 200, 150, "b");
    const int32_t c = createWindow(600, 400, 100, 100, "c");
    pressAt(250, 200);
    EXPECT_EQ(toolkit.activeWindow, b);  // in both a and b: the later one wins
    frame(false);

    // The frame belongs to the window: a press 5 pixels outside the inner rectangle still focuses.
    pressAt(120, 96);
    EXPECT_EQ(toolkit.activeWindow, a);
    frame(false);

    // Inside the active window's outer rectangle the focus stays, even where b lies on top.
    pressAt(250, 200);
    EXPECT_EQ(toolkit.activeWindow, a);
    frame(false);

    pressAt(650, 450);
    EXPECT_EQ(toolkit.activeWindow, c);
    frame(false);

    pressAt(50, 550);  // empty screen
    EXPECT_EQ(toolkit.activeWindow, 0);
}

TEST_F(Manager, QuickPressOutsideTheActiveWindowIsASinglePressThatMovesTheFocus) {
    // Two presses whose first frames are 5 ticks apart: a double press only inside the window
    // that has the focus; anywhere else a single press that moves the focus.
    struct Case {
        const char* name;
        int firstX, firstY, secondX, secondY;
        int expectedState;
        const char* expectedActive;  // title of the active window after the second press; "" none
    };
    const Case cases[] = {
        {"same window", 150, 200, 160, 210, PointerDoublePressed, "a"},
        {"from one window to another", 150, 200, 600, 200, PointerPressed, "b"},
        {"from empty screen to a window", 50, 550, 600, 200, PointerPressed, "b"},
        {"from a window to empty screen", 150, 200, 50, 550, PointerPressed, ""},
        {"from empty screen to empty screen", 50, 550, 60, 560, PointerPressed, ""},
        // c lies on top of a but inside a's frame: that is still a's double press.
        {"onto a later window inside the active one's frame", 150, 200, 280, 240, PointerDoublePressed, "a"},
    };
    for (const Case& c : cases) {
        resetToolkitState();
        toolkit.skinBase = 10;
        toolkit.animationsEnabled = false;
        createWindow(100, 100, 200, 150, "a");
        createWindow(500, 100, 200, 150, "b");
        createWindow(270, 230, 100, 100, "c");
        frameAt(c.firstX, c.firstY, false);
        frame(true);
        for (int i = 0; i < 4; ++i) frame(false);
        frameAt(c.secondX, c.secondY, true);
        EXPECT_EQ(toolkit.PointerState, c.expectedState) << c.name;
        const GuiWindow* active = activeWindowRecord();
        EXPECT_EQ(active != nullptr ? active->title : std::string(), c.expectedActive) << c.name;
    }
}

TEST_F(Manager, CloseBoxClickedRightAfterAClickOnAnotherWindowCloses) {
    const int32_t a = createWindow(100, 100, 200, 150, "a");
    const int32_t b = createWindow(500, 100, 200, 150, "b");
    frameAt(150, 200, false);
    frame(true);
    frame(false);
    EXPECT_EQ(toolkit.activeWindow, a);
    // Over the close box, pressed 5 ticks after the first press, held and released.
    frameAt(closeX(window(b)), buttonY(window(b)), false);
    frame(false);
    frame(false);
    frame(true);
    EXPECT_EQ(toolkit.activeWindow, b);
    frame(true);
    frame(false);
    frame(false);
    EXPECT_EQ(findWindow(b), nullptr);
    EXPECT_NE(findWindow(a), nullptr);
}

// ---- Time ----------------------------------------------------------------------------------

TEST_F(Manager, UpdatesTakeTheWholeTicksPassedCarryingTheRestAndAtMostFour) {
    struct Case {
        double frameMs;
        int frames;
        int expectedTicks;  // in all those updates together
        int mostInOneUpdate;
    };
    const Case cases[] = {
        {harness::kTickMs, 600, 600, 1},  // the harness default: exactly one tick a frame
        {2.0, 300, 36, 1},                // 500 fps: 600 ms
        {33.0, 60, 118, 2},               // 30 fps: 1980 ms
        {100.0, 10, 40, 4},               // 10 fps: six ticks a frame, four taken
    };
    for (const Case& c : cases) {
        resetToolkitState();
        frame(false);  // the first update after a reset takes one tick: count from here
        harness::setFrameTime(c.frameMs);
        int total = 0, most = 0;
        for (int f = 0; f < c.frames; ++f) {
            frame(false);
            total += toolkit.updateTicks;
            most = std::max<int>(most, toolkit.updateTicks);
        }
        EXPECT_EQ(total, c.expectedTicks) << c.frameMs << " ms frames";
        EXPECT_EQ(most, c.mostInOneUpdate) << c.frameMs << " ms frames";
    }
}

TEST_F(Manager, StallOfASecondAdvancesFourTicks) {
    frame(false);
    frame(false);
    ASSERT_EQ(toolkit.updateTicks, 1);
    harness::stall(1000.0);
    frame(false);
    EXPECT_EQ(toolkit.updateTicks, 4);
    frame(false);
    EXPECT_EQ(toolkit.updateTicks, 1);
    // A clock that goes back gives no tick and no catching up later.
    harness::stall(-500.0);
    frame(false);
    EXPECT_EQ(toolkit.updateTicks, 0);
    frame(false);
    EXPECT_EQ(toolkit.updateTicks, 1);
}

// ---- Move and resize -----------------------------------------------------------------------

TEST_F(Manager, TitleBarDragMovesTheWindow) {
    const int32_t id = createWindow(100, 100, 200, 150, "a");
    frameAt(150, 105, false);
    frame(true);
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::pos);
    moveBy(30, 20);
    frame(true);
    moveBy(-5, 1);
    frame(true);
    EXPECT_EQ(window(id).x, 125);
    EXPECT_EQ(window(id).y, 121);
    frame(false);
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::pos);  // still the drag's frame
    frame(false);
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::none);
    moveBy(40, 40);
    frame(false);
    EXPECT_EQ(window(id).x, 125);
    EXPECT_EQ(window(id).y, 121);
}

TEST_F(Manager, PressBelowTheTitleBarDoesNotMove) {
    const int32_t id = createWindow(100, 100, 200, 150, "a");
    frameAt(150, 100 + kCloseH, false);  // first row below the title bar
    frame(true);
    moveBy(30, 20);
    frame(true);
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::none);
    EXPECT_EQ(window(id).x, 100);
    EXPECT_EQ(window(id).y, 100);
}

TEST_F(Manager, ResizeGripResizesAndTheMinimumIsKeptInTheSameFrame) {
    const int32_t id = createWindow(100, 100, 200, 150, "a");
    frameAt(300 + 3, 250 + 3, false);  // on the frame, inside the grip's reach
    frame(true);
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::resize);
    moveBy(20, -10);
    frame(true);
    EXPECT_EQ(window(id).width, 220);
    EXPECT_EQ(window(id).height, 140);
    moveBy(-400, -400);
    frame(true);
    EXPECT_EQ(window(id).width, 65);
    EXPECT_EQ(window(id).height, 19);
    EXPECT_EQ(window(id).x, 100);
    EXPECT_EQ(window(id).y, 100);
}

TEST_F(Manager, MoveAndResizeStartWhereThePointerWasInThePreviousFrame) {
    // The press frame's own position does not decide: the pointer may already have left the spot.
    struct Case {
        const char* name;
        int restX, restY, pressX, pressY;
        DragKind target;
        int x, y, width, height;  // after the press frame
    };
    const Case cases[] = {
        {"rested on the title bar, pressed in the body", 150, 105, 150, 200, DragKind::pos, 100, 195, 200, 150},
        {"rested in the body, pressed on the title bar", 150, 200, 150, 105, DragKind::none, 100, 100, 200, 150},
        {"rested on the grip, pressed in the body", 303, 253, 250, 200, DragKind::resize, 100, 100, 147, 97},
        {"rested in the body, pressed on the grip", 250, 200, 303, 253, DragKind::none, 100, 100, 200, 150},
    };
    for (const auto& c : cases) {
        const int32_t id = createWindow(100, 100, 200, 150, "a");
        moveTo(c.restX, c.restY);
        idle();
        moveTo(c.pressX, c.pressY);
        frame(true);
        ASSERT_EQ(toolkit.activeWindow, id) << c.name;
        EXPECT_EQ(toolkit.dragTarget.kind, c.target) << c.name;
        const GuiWindow& w = window(id);
        EXPECT_EQ(w.x, c.x) << c.name;
        EXPECT_EQ(w.y, c.y) << c.name;
        EXPECT_EQ(w.width, c.width) << c.name;
        EXPECT_EQ(w.height, c.height) << c.name;
        frame(false);
        closeWindow(id);
        idle(2);
    }
}

// ---- Title buttons -------------------------------------------------------------------------

TEST_F(Manager, TitleButtonHitAreasFollowTheArtSizes) {
    // Window right edge 300, top 100: close 282..300 x 100..116, maximise 268..282 x 100..112 (the
    // minimise art's size), minimise 248..262 x 100..112 (shifted by the maximise art's width).
    const int32_t id = createWindow(100, 100, 200, 150, "a");
    struct Case {
        int x, y, close, maximize, minimize;
    };
    const Case cases[] = {
        {283, 101, 1, 0, 0}, {299, 115, 1, 0, 0}, {282, 105, 0, 0, 0}, {300, 105, 0, 0, 0},
        {290, 100, 0, 0, 0}, {290, 116, 0, 0, 0}, {269, 101, 0, 1, 0}, {281, 111, 0, 1, 0},
        {281, 112, 0, 0, 0}, {268, 105, 0, 0, 0}, {249, 101, 0, 0, 1}, {261, 111, 0, 0, 1},
        {262, 105, 0, 0, 0}, {265, 105, 0, 0, 0}, {248, 105, 0, 0, 0},
    };
    for (const auto& c : cases) {
        frameAt(c.x, c.y, false);
        const GuiWindow& w = window(id);
        EXPECT_EQ(w.closeButtonState, c.close) << c.x << "," << c.y;
        EXPECT_EQ(w.maximizeButtonState, c.maximize) << c.x << "," << c.y;
        EXPECT_EQ(w.minimizeButtonState, c.minimize) << c.x << "," << c.y;
    }
}

TEST_F(Manager, TitleButtonStatesArePointerStatePlusOneAndDisabledStays) {
    const int32_t a = createWindow(100, 100, 200, 150, "a");
    const int32_t b = createWindow(100, 300, 200, 150, "b");
    window(b).minimizeButtonState = -1;

    // Every window's buttons take states, active or not; a disabled one keeps -1 under the pointer.
    toolkit.activeWindow = a;
    frameAt(minimizeX(window(b)), buttonY(window(b)), false);
    EXPECT_EQ(window(b).minimizeButtonState, -1);
    frameAt(closeX(window(b)), buttonY(window(b)), false);
    EXPECT_EQ(window(b).closeButtonState, 1);
    EXPECT_EQ(window(a).closeButtonState, 0);

    pressAt(closeX(window(a)), buttonY(window(a)));
    EXPECT_EQ(window(a).closeButtonState, 2);
    frame(true);
    EXPECT_EQ(window(a).closeButtonState, 3);
    frame(false);
    EXPECT_EQ(window(a).closeButtonState, 4);
    EXPECT_EQ(window(b).closeButtonState, 0);
}

TEST_F(Manager, CloseActsOnTheReleaseAfterAHold) {
    const int32_t id = createWindow(100, 100, 200, 150, "a");
    const int cx = closeX(window(id)), cy = buttonY(window(id));
    // One-frame press: never released, nothing happens.
    frameAt(cx, cy, false);
    frame(true);
    frame(false);
    frame(false);
    frame(false);
    ASSERT_NE(findWindow(id), nullptr);
    EXPECT_EQ(toolkit.activeWindow, id);

    // A press in the window's body, dragged onto the close button and released there: closes.
    pressAt(150, 200);
    frame(true);
    moveTo(cx, cy);
    frame(true);
    frame(false);
    ASSERT_NE(findWindow(id), nullptr);  // state 4 is seen in the next frame
    frame(false);
    EXPECT_EQ(findWindow(id), nullptr);
    EXPECT_EQ(toolkit.activeWindow, 0);
}

TEST_F(Manager, OnlyTheActiveWindowReactsToItsTitleButtons) {
    const int32_t a = createWindow(100, 100, 200, 150, "a");
    const int32_t b = createWindow(400, 300, 200, 150, "b");
    toolkit.activeWindow = a;
    // A press on b's close button focuses b first, so the release closes b.
    clickAt(closeX(window(b)), buttonY(window(b)));
    EXPECT_EQ(findWindow(b), nullptr);
    EXPECT_NE(findWindow(a), nullptr);
    // With no window active (closing b cleared the focus) a release over a's close button, after
    // a press on empty screen, does nothing.
    pressAt(50, 550);
    moveTo(closeX(window(a)), buttonY(window(a)));
    frame(true);
    frame(false);
    frame(false);
    EXPECT_EQ(toolkit.activeWindow, 0);
    EXPECT_NE(findWindow(a), nullptr);
}

TEST_F(Manager, PressOnAHoveredTitleButtonStartsNoMove) {
    const int32_t id = createWindow(100, 100, 200, 150, "a");
    toolkit.activeWindow = id;
    frameAt(maximizeX(window(id)), buttonY(window(id)), false);  // rests over it: state 1
    frame(true);
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::none);
    moveBy(-100, 50);
    frame(true);
    EXPECT_EQ(window(id).x, 100);
    EXPECT_EQ(window(id).y, 100);
}

TEST_F(Manager, MaximiseAndRestoreReturnTheExactGeometry) {
    const int32_t id = createWindow(123, 77, 211, 133, "a");
    clickAt(maximizeX(window(id)), buttonY(window(id)));
    GuiWindow& w = window(id);
    EXPECT_TRUE(w.maximized);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);

    // Neither the title bar nor the grip does anything while maximised.
    pressAt(300, 5);
    moveBy(50, 50);
    frame(true);
    frame(false);
    pressAt(797, 597);
    moveBy(-100, -100);
    frame(true);
    frame(false);
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::none);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);

    clickAt(maximizeX(w), buttonY(w));
    EXPECT_FALSE(w.maximized);
    EXPECT_EQ(w.x, 123);
    EXPECT_EQ(w.y, 77);
    EXPECT_EQ(w.width, 211);
    EXPECT_EQ(w.height, 133);
}

TEST_F(Manager, MinimiseRestoresFromMaximisedAndBackToTheNormalHeight) {
    const int32_t id = createWindow(100, 100, 200, 150, "a");
    GuiWindow& w = window(id);
    clickAt(maximizeX(w), buttonY(w));
    ASSERT_TRUE(w.maximized);
    clickAt(minimizeX(w), buttonY(w));
    EXPECT_FALSE(w.maximized);
    EXPECT_TRUE(w.minimized);
    EXPECT_EQ(w.x, 100);
    EXPECT_EQ(w.y, 100);
    EXPECT_EQ(w.width, 200);
    EXPECT_EQ(w.height, 19);

    // A minimised window moves by its title bar but has no grip.
    pressAt(200, 105);
    moveBy(10, 10);
    frame(true);
    frame(false);
    EXPECT_EQ(w.x, 110);
    EXPECT_EQ(w.y, 110);
    pressAt(w.x + w.width - 2, w.y + w.height + 2);
    moveBy(30, 30);
    frame(true);
    frame(false);
    EXPECT_EQ(w.width, 200);
    EXPECT_EQ(w.height, 19);

    clickAt(minimizeX(w), buttonY(w));
    EXPECT_FALSE(w.minimized);
    EXPECT_EQ(w.height, 150);
}

TEST_F(Manager, MaximisingAMinimisedWindowRestoresItFirst) {
    const int32_t id = createWindow(100, 100, 200, 150, "a");
    GuiWindow& w = window(id);
    clickAt(minimizeX(w), buttonY(w));
    ASSERT_TRUE(w.minimized);
    clickAt(maximizeX(w), buttonY(w));
    EXPECT_FALSE(w.minimized);
    EXPECT_TRUE(w.maximized);
    clickAt(maximizeX(w), buttonY(w));
    EXPECT_FALSE(w.maximized);
    EXPECT_EQ(w.height, 150);
    EXPECT_EQ(w.width, 200);
}

TEST_F(Manager, WidgetsOfAMinimisedWindowAreFrozen) {
    const int32_t id = createWindow(100, 100, 200, 150, "a");
    addButton(window(id), 20, 80, 60, 20, "", -1);
    clickAt(minimizeX(window(id)), buttonY(window(id)));
    ASSERT_TRUE(window(id).minimized);
    window(id).buttons.find(1)->state = 0;
    frameAt(150, 190, false);  // hovering where the button lies in the full-height window
    EXPECT_EQ(window(id).buttons[1].state, 0);
}

// ---- Closing safely ------------------------------------------------------------------------

TEST_F(Manager, ClosingFromAWalkOverTheIdsIsSafe) {
    // The pattern of owners that open and close windows while walking the list.
    for (int i = 0; i < 5; ++i) createWindow(static_cast<int16_t>(10 * i), 10, 100, 100, "w");
    toolkit.activeWindow = 3;
    int visited = 0;
    for (int32_t id : windowIds()) {
        GuiWindow* w = findWindow(id);
        if (w == nullptr) continue;
        ++visited;
        if (id == 2) {
            closeWindow(3);
            closeWindow(2);
            createWindow(0, 0, 100, 100, "dialog");
        }
    }
    EXPECT_EQ(visited, 4);
    EXPECT_EQ(windowIds(), (std::vector<int32_t>{1, 4, 5, 6}));
    EXPECT_EQ(toolkit.activeWindow, 0);
    frameAt(50, 50, false);
    drawAll();
}

// ---- Drawing -------------------------------------------------------------------------------

class ManagerDrawing : public Manager {
protected:
    void SetUp() override {
        Manager::SetUp();
        makeSolidSprite(skinSprite(SlotFill), 1, 1, kWhite);
    }
};

TEST_F(ManagerDrawing, FrameOpacityFollowsFocusAndTranslucency) {
    const int32_t a = createWindow(100, 100, 200, 150, "");
    createWindow(400, 100, 200, 150, "");
    toolkit.activeWindow = a;
    drawAll();
    EXPECT_TRUE(nearColour(platform::screenPixel(200, 200), grey(200)));
    EXPECT_TRUE(nearColour(platform::screenPixel(500, 200), grey(100)));
    EXPECT_EQ(platform::screenPixel(350, 200), 0u);

    toolkit.translucentWindows = false;
    drawAll();
    EXPECT_EQ(platform::screenPixel(200, 200), kWhite);
    EXPECT_EQ(platform::screenPixel(500, 200), kWhite);
}

TEST_F(ManagerDrawing, WindowsStandingInForAnAnimationAreNotDrawn) {
    const int32_t a = createWindow(100, 100, 200, 150, "");
    const int32_t b = createWindow(400, 100, 200, 150, "");
    // An animation with no picture of its own standing in for the window: only the window shows.
    auto standIn = [](int32_t window) {
        WindowAnimation animation;
        animation.name = AnimationKind::maximize_rotate;
        animation.window = window;
        toolkit.animationList = {animation};
    };
    toolkit.activeWindow = a;  // first in the list, drawn after the others
    standIn(a);
    drawAll();
    EXPECT_EQ(platform::screenPixel(200, 200), 0u);
    EXPECT_TRUE(nearColour(platform::screenPixel(500, 200), grey(100)));
    standIn(b);
    drawAll();
    EXPECT_TRUE(nearColour(platform::screenPixel(200, 200), grey(200)));
    EXPECT_EQ(platform::screenPixel(500, 200), 0u);
}

TEST_F(Manager, TheActiveWindowIsDrawnOnTop) {
    useFakeFont();
    // Labels paint opaquely: whichever window is drawn last shows at their shared spot (160, 140).
    const int32_t a = createWindow(100, 100, 200, 150, "");
    const int32_t b = createWindow(150, 120, 200, 150, "");
    addLabel(window(a), 60, 40, "W");  // red
    addLabel(window(b), 10, 20, "o");  // blue
    struct Case {
        int32_t active;
        uint32_t colour;
    };
    const Case cases[] = {{0, kBlue}, {a, kRed}, {b, kBlue}};
    for (const auto& c : cases) {
        toolkit.activeWindow = c.active;
        drawAll();
        EXPECT_EQ(platform::screenPixel(161, 141), c.colour) << "active " << c.active;
    }
}

TEST_F(Manager, TitleButtonsAndGripAreDrawnInPlaceWithTheirStatesOpacities) {
    // Coloured art of the fixture's sizes: close red, maximise green, minimise blue, grip white.
    makeSolidSprite(skinSprite(SlotClose), kCloseW, kCloseH, kRed);
    makeSolidSprite(skinSprite(SlotMaximize), kMaxW, kMaxH, kGreen);
    makeSolidSprite(skinSprite(SlotMinimize), kMinW, kMinH, kBlue);
    makeSolidSprite(skinSprite(SlotResize), kGripW, kGripH, kWhite);
    // Right edge 300, top 100: close art at 282, maximise at 268 (300 - close - minimise width),
    // minimise at 248; nothing between 262 and 267.
    const int32_t id = createWindow(100, 100, 200, 150, "");
    GuiWindow& w = window(id);
    struct Case {
        int state, opacity;
    };
    const Case cases[] = {{1, 200}, {3, 100}, {-1, 50}, {0, 150}, {2, 150}, {4, 150}, {5, 150}};
    for (const auto& c : cases) {
        w.closeButtonState = w.maximizeButtonState = w.minimizeButtonState = static_cast<int16_t>(c.state);
        drawAll();
        const uint32_t level = static_cast<uint32_t>(c.opacity);
        EXPECT_TRUE(nearColour(platform::screenPixel(295, 113), level)) << "close, state " << c.state;
        EXPECT_TRUE(nearColour(platform::screenPixel(275, 105), level << 8)) << "maximise, state " << c.state;
        EXPECT_TRUE(nearColour(platform::screenPixel(255, 105), level << 16)) << "minimise, state " << c.state;
        EXPECT_EQ(platform::screenPixel(265, 105), 0u) << "gap, state " << c.state;
    }

    // The grip: at 150 in the bottom-right corner, also when maximised; never when minimised.
    struct Grip {
        const char* name;
        int16_t x, y, width, height;
        bool minimized, maximized;
        int px, py;
        bool drawn;
    };
    const Grip grips[] = {
        {"normal", 100, 100, 200, 150, false, false, 293, 245, true},
        {"normal, one row high", 100, 100, 200, 19, false, false, 293, 117, true},
        {"minimised", 100, 100, 200, 19, true, false, 293, 117, false},
        {"maximised", 0, 0, 800, 600, false, true, 793, 593, true},
    };
    for (const auto& g : grips) {
        w.x = g.x;
        w.y = g.y;
        w.width = g.width;
        w.height = g.height;
        w.minimized = g.minimized;
        w.maximized = g.maximized;
        drawAll();
        EXPECT_EQ(nearColour(platform::screenPixel(g.px, g.py), grey(150)), g.drawn) << g.name;
        EXPECT_EQ(platform::screenPixel(g.px + 7, g.py), 0u) << g.name;  // just right of the art
    }
}

TEST_F(Manager, ATitleThatDoesNotFitBecomesThreeDots) {
    useFakeFont();
    // Room for the title: width minus the close, minimise and maximise art (52); it must exceed
    // textWidth + 5. "WWW" is 30 wide: it fits from width 88 on.
    struct Case {
        int width;
        uint32_t firstColumn, tenthColumn;
    };
    // "..." is 9 wide: the title is never cut down to a part of itself.
    const Case cases[] = {{88, kRed, kRed}, {87, kGreen, 0u}, {65, kGreen, 0u}};
    for (const auto& c : cases) {
        const int32_t id = createWindow(100, 100, static_cast<int16_t>(c.width), 150, "WWW");
        drawAll();
        EXPECT_EQ(platform::screenPixel(105, 101), c.firstColumn) << c.width;
        EXPECT_EQ(platform::screenPixel(105 + 9, 101), c.tenthColumn) << c.width;
        closeWindow(id);
    }
}

}  // namespace
