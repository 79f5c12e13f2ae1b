// Buttons and labels: ids across windows, the full table, states from the pointer inside the
// framed box, drawing only what fits, the opacities, and the centred caption.
#include <gtest/gtest.h>

#include "toolkit/pointer.h"
#include "toolkit_fixture.h"
#include "toolkit/widgets/button.h"

namespace {

using namespace toolkit_test;

// Switches animations off, so a new window is drawn at once instead of being hidden behind a
// create animation, and a closed one leaves no fading picture for the next case to read.
class Buttons : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        toolkit.animationsEnabled = false;
    }
};

TEST_F(Buttons, IdsRunAcrossWindowsInCreationOrder) {
    const int32_t nav = createWindow(10, 10, 200, 100, "navigate");
    // The number returned is the button's id, counted over the windows together. Its place in the
    // window's own table is a separate count from 1, so the first button of the second window has
    // id 4 in slot 1, and "late" has id 5 in slot 4.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(addButton(window(nav), 10 + 50 * i, 30, 40, 20, "b", -1), i + 1);
    const int32_t fr = createWindow(300, 10, 200, 100, "fraktals");
    EXPECT_EQ(addButton(window(fr), 10, 30, 40, 20, "first", -1), 4);
    EXPECT_EQ(addLabel(window(fr), 10, 5, "label"), 1);  // labels count on their own
    EXPECT_EQ(addButton(window(nav), 10, 60, 40, 20, "late", 77), 5);

    const Button& b = window(fr).buttons[1];
    EXPECT_EQ(b.id, 4);
    EXPECT_EQ(b.text, "first");
    // A sprite of -1 is replaced by the blank skin sprite, while a given number such as 77 is
    // stored as it is.
    EXPECT_EQ(b.sprite, skinSprite(SlotBlank));
    EXPECT_EQ(b.state, 0);
    EXPECT_EQ(window(nav).buttons[4].sprite, 77);
    EXPECT_EQ(window(nav).buttons[0].id, 0);  // slot 0 is never used
    const Label& l = window(fr).labels[1];
    EXPECT_EQ(l.text, "label");
    EXPECT_EQ(l.red, 255);
    EXPECT_EQ(l.green, 255);
    EXPECT_EQ(l.blue, 255);
}

TEST_F(Buttons, AFullTableRefusesAndReturnsTheLastId) {
    const int32_t a = createWindow(10, 10, 200, 100, "a");
    const int32_t b = createWindow(300, 10, 200, 100, "b");
    // One button in the other window first, so that ids and slots differ: slots 1 to 100 of window
    // a then hold ids 2 to 101.
    addButton(window(b), 1, 1, 1, 1, "", -1);
    for (int i = 0; i < 100; ++i) addButton(window(a), i, 0, 10, 10, "x", -1);
    for (int i = 0; i < 100; ++i) addLabel(window(a), i, 0, "x");
    EXPECT_EQ(window(a).buttons[100].id, 101);
    // A refusal returns an id that already belongs to a button, so the result alone does not tell
    // a caller that nothing was added. The counter stays at 101, and the next button that fits
    // gets 102.
    EXPECT_EQ(addButton(window(a), 5, 5, 10, 10, "101st", -1), 101);
    EXPECT_EQ(addLabel(window(a), 5, 5, "101st"), 100);
    EXPECT_EQ(toolkit.buttonCounter, 101);
    EXPECT_EQ(toolkit.labelCounter, 100);
    EXPECT_EQ(window(a).buttons[0].id, 0);
    EXPECT_EQ(window(a).buttons[100].text, "x");
    EXPECT_EQ(addButton(window(b), 1, 1, 1, 1, "", -1), 102);

    // Every one of the 100 takes its state: the walk does not stop early.
    toolkit.activeWindow = a;
    // Slot 100 was added with x = 99, so its box spans 109 to 119 on the screen and the pointer is
    // at its middle, 114.
    frameAt(10 + 99 + 5, 10 + 5, false);
    EXPECT_EQ(window(a).buttons[100].state, -1);
}

TEST_F(Buttons, StateComesFromThePointerInsideTheFramedBox) {
    // Window at (100, 100); button at (20, 40), 60 x 20, border 4: hit box (116, 136)-(184, 164).
    const int32_t id = createWindow(100, 100, 300, 200, "w");
    addButton(window(id), 20, 40, 60, 20, "ok", -1);
    toolkit.activeWindow = id;
    struct Case {
        int x, y, state;
    };
    // The box is the button widened by the border: 100 + 20 - 4 = 116 to 100 + 20 + 60 + 4 = 184
    // across. The edges themselves do not count, so 116 and 184 give 0 while 117 and 183 give -1,
    // the state for a pointer resting on the button.
    const Case cases[] = {{117, 137, -1}, {183, 163, -1}, {116, 150, 0}, {184, 150, 0},
                          {150, 136, 0},  {150, 164, 0},  {150, 150, -1}};
    for (const auto& c : cases) {
        frameAt(c.x, c.y, false);
        EXPECT_EQ(window(id).buttons[1].state, c.state) << c.x << "," << c.y;
    }

    pressAt(150, 150);
    EXPECT_EQ(window(id).buttons[1].state, PointerPressed);
    frame(true);
    EXPECT_EQ(window(id).buttons[1].state, PointerHeld);
    frame(false);
    EXPECT_EQ(window(id).buttons[1].state, PointerReleased);
    frame(false);
    EXPECT_EQ(window(id).buttons[1].state, -1);
    // Pressed again two frames after the release, soon enough to count as a double press.
    frame(true);
    EXPECT_EQ(window(id).buttons[1].state, PointerDoublePressed);
    // Still inside the window but off the button: the state drops to 0 although the mouse button
    // is down.
    moveTo(300, 250);
    frame(true);
    EXPECT_EQ(window(id).buttons[1].state, 0);
}

TEST_F(Buttons, OnlyTheActiveWindowsButtonsChange) {
    const int32_t a = createWindow(100, 100, 300, 200, "a");
    const int32_t b = createWindow(450, 100, 300, 200, "b");
    addButton(window(a), 20, 40, 60, 20, "", -1);
    addButton(window(b), 20, 40, 60, 20, "", -1);
    clickAt(500, 150);  // focus b through its button
    EXPECT_EQ(toolkit.activeWindow, b);
    EXPECT_EQ(window(b).buttons[1].state, -1);
    frameAt(150, 150, false);  // over a's button, a not active
    EXPECT_EQ(window(a).buttons[1].state, 0);
    EXPECT_EQ(window(b).buttons[1].state, 0);
    // Plants a state that the pointer would not give here, to show whether the update touches it.
    // find takes the slot, not the id: this button has id 2 but sits in slot 1.
    window(b).buttons.find(1)->state = 3;
    toolkit.activeWindow = a;
    frameAt(150, 150, false);
    EXPECT_EQ(window(a).buttons[1].state, -1);
    EXPECT_EQ(window(b).buttons[1].state, 3);  // kept until b is active again
}

// Adds a white button fill, so a drawn button shows on the black screen as a grey that follows its
// opacity.
class ButtonDrawing : public Buttons {
protected:
    void SetUp() override {
        Buttons::SetUp();
        makeSolidSprite(skinSprite(SlotButtonFill), 1, 1, kWhite);
    }
};

TEST_F(ButtonDrawing, OnlyButtonsWhollyInsideTheWindowAreDrawn) {
    // Window 200 x 150 at (100, 100); border 4.
    struct Case {
        int x, y, width, height;
        bool drawn;
    };
    // Each side needs the button and its 4 pixel border strictly inside. On the left 4 - 4 = 0
    // touches and 5 passes; at the bottom 126 + 20 + 4 = 150 touches and 125 passes.
    const Case cases[] = {
        {4, 30, 50, 20, false},    {5, 30, 50, 20, true},      // left edge
        {20, 4, 50, 20, false},    {20, 5, 50, 20, true},      // top
        {146, 30, 50, 20, false},  {145, 30, 50, 20, true},    // right: x + width + 4 = 200 touches
        {20, 126, 50, 20, false},  {20, 125, 50, 20, true},    // bottom
    };
    for (const auto& c : cases) {
        const int32_t id = createWindow(100, 100, 200, 150, "");
        toolkit.activeWindow = id;
        addButton(window(id), c.x, c.y, c.width, c.height, "", -1);
        drawAll();
        const uint32_t centre = platform::screenPixel(100 + c.x + c.width / 2, 100 + c.y + c.height / 2);
        EXPECT_EQ(centre != 0, c.drawn) << c.x << "," << c.y;
        // Closed before the next case, so that an earlier button cannot colour the pixel being
        // probed.
        closeWindow(id);
    }
}

TEST_F(ButtonDrawing, AHiddenButtonStillReportsItsRelease) {
    const int32_t id = createWindow(100, 100, 200, 150, "");
    addButton(window(id), 4, 30, 50, 20, "", -1);
    // The first click gives the window the focus, without which its buttons take no state. The
    // press, hold and release that follow are the ones under test.
    clickAt(120, 140);
    EXPECT_EQ(window(id).buttons[1].state, -1);
    pressAt(120, 140);
    frame(true);
    frame(false);
    EXPECT_EQ(window(id).buttons[1].state, PointerReleased);
    drawAll();
    EXPECT_EQ(platform::screenPixel(120, 140), 0u);
}

TEST_F(ButtonDrawing, OpacityFollowsFocusAndState) {
    const int32_t id = createWindow(100, 100, 200, 150, "");
    addButton(window(id), 20, 30, 50, 20, "", -1);
    struct Case {
        bool active;
        int state, opacity;
    };
    // Without focus the opacity is 50 whatever the state. With focus, -1 gives 250, 2 gives 100
    // and the other states listed give 150.
    const Case cases[] = {{false, -1, 50}, {false, 2, 50}, {true, -1, 250}, {true, 2, 100},
                          {true, 0, 150},  {true, 1, 150}, {true, 3, 150},  {true, 4, 150}};
    for (const auto& c : cases) {
        toolkit.activeWindow = c.active ? id : 0;
        // Set by hand and drawn without a frame in between, since a frame would work the state out
        // again from the pointer.
        window(id).buttons.find(1)->state = static_cast<int16_t>(c.state);
        drawAll();
        EXPECT_TRUE(nearColour(platform::screenPixel(145, 140), grey(c.opacity))) << c.active << " " << c.state;
    }
}

TEST_F(Buttons, CaptionIsCentredWithEachHalfTruncated) {
    useFakeFont();
    const int32_t id = createWindow(100, 100, 200, 150, "");
    // 10 x 10 button at (120, 120): "o" (5 x 8) at 120 + 5 - 2 = 123, 120 + 5 - 4 = 121.
    addButton(window(id), 20, 20, 10, 10, "o", -1);
    // A caption wider than its button spills out on both sides: 150 + 5 - 15 = 140.
    addButton(window(id), 50, 20, 10, 10, "WWW", -1);
    drawAll();
    // The 5 pixel caption fills columns 123 to 127 and rows 121 to 128. Halving button and caption
    // separately matters: 5 - 2 = 3, whereas half of the difference, (10 - 5) / 2, would give 2
    // and start it at 122.
    EXPECT_EQ(platform::screenPixel(123, 121), kBlue);
    EXPECT_EQ(platform::screenPixel(127, 128), kBlue);
    EXPECT_EQ(platform::screenPixel(122, 121), 0u);
    EXPECT_EQ(platform::screenPixel(128, 121), 0u);
    EXPECT_EQ(platform::screenPixel(123, 120), 0u);
    EXPECT_EQ(platform::screenPixel(123, 129), 0u);
    EXPECT_EQ(platform::screenPixel(140, 121), kRed);
    EXPECT_EQ(platform::screenPixel(169, 121), kRed);
    EXPECT_EQ(platform::screenPixel(139, 121), 0u);
}

TEST_F(Buttons, LabelsAreDrawnOnlyWhollyInside) {
    useFakeFont();
    // "WW" is 20 x 8. Window 200 x 150 at (100, 100).
    struct Case {
        int x, y;
        bool drawn;
    };
    // Labels are tested without the border that buttons add. Position 0 touches the edge and 1
    // passes; on the right 180 + 20 = 200 touches and 179 passes, and at the bottom 142 + 8 = 150
    // touches and 141 passes.
    const Case cases[] = {{10, 10, true}, {0, 10, false},   {10, 0, false},  {1, 1, true},
                          {180, 10, false}, {179, 10, true}, {10, 142, false}, {10, 141, true}};
    for (const auto& c : cases) {
        const int32_t id = createWindow(100, 100, 200, 150, "");
        addLabel(window(id), c.x, c.y, "WW");
        drawAll();
        EXPECT_EQ(platform::screenPixel(100 + c.x, 100 + c.y), c.drawn ? kRed : 0u) << c.x << "," << c.y;
        closeWindow(id);
    }
}

}  // namespace
