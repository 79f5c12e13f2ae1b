// Text boxes: keys act on release through the platform's queries, Backspace repeat, focus by
// press, the box height, the blinking cursor and the selection frame.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "support/harness.h"
#include "toolkit_fixture.h"
#include "textstyle/text.h"
#include "toolkit/manager.h"
#include "toolkit/window.h"
#include "toolkit/widgets/textbox.h"

namespace {

using platform::InputEvent;

// Keys without a character, such as Shift or Backspace, leave the text empty. Tests that type pass
// the character here, because it travels with the press while the box acts on the release.
InputEvent down(int key, const std::string& text = "") { return harness::inputEvent(InputEvent::KeyDown, key, 0, 0, text); }

InputEvent up(int key) { return harness::inputEvent(InputEvent::KeyUp, key); }

// Keyboard behaviour of one box outside any window.
class TextBoxKeys : public ::testing::Test {
protected:
    void SetUp() override {
        // Input lives in the platform, not in the fixture, so a new fixture object does not clear
        // it. These calls run before the box is set up so that no key or text from an earlier test
        // reaches it.
        resetToolkitState();
        platform::clearInput();
        platform::examineKeyboard();
        platform::typedText();
        box = TextBox{};
        box.id = 1;
        // Without the focus the box ignores its keys, so tests of typing depend on this flag;
        // tests of the unfocused box clear it again.
        box.active = true;
    }
    void TearDown() override { platform::clearInput(); }

    // One frame: its events, the owner's keyboard snapshot, the box.
    void frame(const std::vector<InputEvent>& events = {}) {
        for (const InputEvent& e : events) platform::injectEvent(e);
        // The snapshot has to come after the injected events and before the box, which reads this
        // frame's keys from it.
        platform::examineKeyboard();
        updateTextBoxKeyboard(box);
    }

    // Nothing is clamped or sorted here: tests pass a cursor past the end and a start larger than
    // the end on purpose. The focus and the Backspace count stay as they were.
    void setText(const std::string& text, int cursor, int start, int end) {
        box.text = text;
        box.cursor = static_cast<int16_t>(cursor);
        box.selectionStart = static_cast<int16_t>(start);
        box.selectionEnd = static_cast<int16_t>(end);
    }

    TextBox box;
};

}  // namespace

// The character comes with the press, yet the text stays "ab" through the press and two held
// frames. The release inserts it at cursor 1, giving "axb" and cursor 2, and the frame after that
// must not insert it again.
TEST_F(TextBoxKeys, TypingActsOnceOnRelease) {
    setText("ab", 1, 1, 1);
    frame({down(platform::KeyA + 23, "x")});
    frame();
    frame();
    EXPECT_EQ(box.text, "ab");
    frame({up(platform::KeyA + 23)});
    EXPECT_EQ(box.text, "axb");
    EXPECT_EQ(box.cursor, 2);
    frame();
    EXPECT_EQ(box.text, "axb");
}

TEST_F(TextBoxKeys, LeftAndRightMoveWithoutEditing) {
    setText("abc", 2, 0, 3);
    frame({down(platform::KeyLeft)});
    frame({up(platform::KeyLeft)});
    EXPECT_EQ(box.cursor, 1);
    // From cursor 1 the four steps give 2, 3, 3, 3, so the last two test the stop at the end of
    // the text.
    for (int i = 0; i < 4; ++i) {
        frame({down(platform::KeyRight)});
        frame({up(platform::KeyRight)});
    }
    EXPECT_EQ(box.cursor, 3);
    EXPECT_EQ(box.text, "abc");
    EXPECT_EQ(box.selectionStart, 0);
    EXPECT_EQ(box.selectionEnd, 3);
}

TEST_F(TextBoxKeys, LeftAndRightReleasedTogetherCancelOutBeforeTheClamp) {
    struct Case {
        int cursor;
        int expected;
    };
    // 5 lies past the end, as after an owner replaced the text; the one clamp brings it back.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{5, 3}}) {
        setText("abc", c.cursor, 0, 0);
        frame({down(platform::KeyLeft), down(platform::KeyRight)});
        frame({up(platform::KeyLeft), up(platform::KeyRight)});
        EXPECT_EQ(box.cursor, c.expected) << "from cursor " << c.cursor;
        EXPECT_EQ(box.text, "abc");
    }
}

TEST_F(TextBoxKeys, TopRowZeroAlwaysTypesZeroAndKeypadZeroNothing) {
    setText("", 0, 0, 0);
    // Shift turns the event's text into ")", but the box must go by the key and type "0". The
    // keypad key shows the reverse: its event carries "0" and still adds nothing.
    frame({down(platform::KeyLeftShift), down(platform::Key0, ")")});
    frame({up(platform::Key0), up(platform::KeyLeftShift)});
    EXPECT_EQ(box.text, "0");
    frame({down(platform::KeyKeypad0, "0")});
    frame({up(platform::KeyKeypad0)});
    EXPECT_EQ(box.text, "0");
    EXPECT_EQ(box.cursor, 1);
}

TEST_F(TextBoxKeys, KeyWithoutCharacterDeletesOnlyASelection) {
    setText("abcd", 2, 2, 2);
    frame({down(platform::KeyLeftShift)});
    frame({up(platform::KeyLeftShift)});
    EXPECT_EQ(box.text, "abcd");
    // The selection runs backwards from 3 to 1. Its smaller end decides the cut: "bc" goes, "ad"
    // remains and the cursor lands on 1.
    setText("abcd", 3, 3, 1);
    frame({down(platform::KeyLeftShift)});
    frame({up(platform::KeyLeftShift)});
    EXPECT_EQ(box.text, "ad");
    EXPECT_EQ(box.cursor, 1);
    EXPECT_EQ(box.selectionStart, box.selectionEnd);
}

TEST_F(TextBoxKeys, TypingReplacesTheSelection) {
    // Characters 1 and 2, "bc", are replaced by "z"; the cursor ends behind the new character, at
    // 1 + 1 = 2.
    setText("abcd", 1, 1, 3);
    frame({down(platform::KeyA + 25, "z")});
    frame({up(platform::KeyA + 25)});
    EXPECT_EQ(box.text, "azd");
    EXPECT_EQ(box.cursor, 2);
}

// The press frame counts as frame 1. Ten characters lose three during the hold, in frames 30, 33
// and 36, and the release takes one more, which leaves "abcdef". Stopping at frame 37 keeps the
// next repeat, due in frame 39, out of the list.
TEST_F(TextBoxKeys, BackspaceRepeatsFromTheThirtiethFrame) {
    setText("abcdefghij", 10, 10, 10);
    std::vector<int> deletions;  // frames in which a character went
    size_t length = box.text.size();
    for (int f = 1; f <= 37; ++f) {
        // Only the first frame carries an event; the key then counts as held until a release is
        // injected.
        frame(f == 1 ? std::vector<InputEvent>{down(platform::KeyBackspace)} : std::vector<InputEvent>{});
        if (box.text.size() != length) deletions.push_back(f);
        length = box.text.size();
    }
    EXPECT_EQ(deletions, (std::vector<int>{30, 33, 36}));
    frame({up(platform::KeyBackspace)});
    EXPECT_EQ(box.text, "abcdef");
    EXPECT_EQ(box.cursor, 6);
    EXPECT_EQ(box.backspaceRepeat, 0);
}

TEST_F(TextBoxKeys, BackspaceDeletesTheSelectionOnRelease) {
    // A selection makes Backspace remove just the selected "bc". Taking another character before
    // the cursor as well would leave "d" instead of "ad".
    setText("abcd", 3, 3, 1);
    frame({down(platform::KeyBackspace)});
    frame({up(platform::KeyBackspace)});
    EXPECT_EQ(box.text, "ad");
    EXPECT_EQ(box.cursor, 1);
}

TEST_F(TextBoxKeys, InactiveBoxTakesNoKeys) {
    setText("abc", 3, 3, 3);
    box.active = false;
    frame({down(platform::KeyBackspace)});
    // Forty more held frames go well past the 30 at which an active box starts deleting, so both
    // the repeat and the release are covered.
    for (int f = 0; f < 40; ++f) frame();
    frame({up(platform::KeyBackspace)});
    EXPECT_EQ(box.text, "abc");
    EXPECT_EQ(box.backspaceRepeat, 0);
}

TEST_F(TextBoxKeys, LosingTheFocusDuringAHoldRestartsTheRepeat) {
    setText("abcdefghij", 10, 10, 10);
    frame({down(platform::KeyBackspace)});
    for (int f = 2; f <= 20; ++f) frame();
    // One press frame and nineteen held ones give 20. An assertion that stops the test is used
    // because the rest proves nothing unless a partly counted hold exists.
    ASSERT_EQ(box.backspaceRepeat, 20);
    box.active = false;
    frame();
    EXPECT_EQ(box.backspaceRepeat, 0);
    box.active = true;
    int firstDeletion = 0;
    for (int f = 1; f <= 40 && firstDeletion == 0; ++f) {
        frame();
        if (box.text.size() != 10) firstDeletion = f;
    }
    // The key was never released, yet the count starts over: had the old 20 survived, the first
    // deletion would come in frame 10.
    EXPECT_EQ(firstDeletion, 30);
}

// The owner asks for Return and Escape after the box every frame, as the file dialog does: it sees
// them held, but their releases go to an active box. Without the focus the box takes nothing and
// the owner gets them.
TEST_F(TextBoxKeys, ActiveBoxTakesEveryReleaseOfTheFrame) {
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active box" : "box without the focus");
        setText("ab", 2, 2, 2);
        box.active = active;
        // The frames are press, hold, release and one without events. The last would reveal a
        // release that reaches the owner late or twice.
        const std::vector<std::vector<InputEvent>> frames = {
            {down(platform::KeyReturn), down(platform::KeyEscape)}, {}, {up(platform::KeyReturn), up(platform::KeyEscape)}, {}};
        int ownerSaw = 0;
        for (const auto& events : frames) {
            frame(events);
            // Asking after frame() matters, since the box has had its turn by then. Each release
            // seen adds 1, so an unfocused box leaves the owner a total of 2, one for each key.
            ownerSaw += platform::keyReleased(platform::KeyReturn);
            ownerSaw += platform::keyReleased(platform::KeyEscape);
        }
        EXPECT_EQ(ownerSaw, active ? 0 : 2);
        EXPECT_EQ(box.text, "ab");
    }
}

// Pointer focus, height, blinking and the selection frame, with the real font and skin.
class TextBoxInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        toolkit_test::freshToolkit();
        id = createWindow(100, 100, 400, 200, "box");
        toolkit.activeWindow = id;
        // The requested height of 15 is not the one the box gets. As the first box of a fresh
        // toolkit it has id 1, which box() relies on when it dereferences the lookup unchecked.
        addTextBox(*window(), 20, 50, 200, 15, "hello");
    }
    void TearDown() override { platform::clearInput(); }

    GuiWindow* window() { return findWindow(id); }
    TextBox& box() { return *window()->textBoxes.find(1); }

    // 120 and 150 are the box's screen position: the window's origin at 100, 100 plus the box's
    // offset of 20, 50. The pointer state goes through the shared toolkit, so it must be set
    // before the call.
    void pointer(int state, int px, int py) {
        toolkit.PointerState = static_cast<int16_t>(state);
        updateTextBoxPointer(box(), 120, 150, px, py);
    }

    int32_t id = 0;
};

TEST_F(TextBoxInWindow, HeightIsOneTextLineAndIdComesFromTheCounter) {
    ASSERT_GT(textHeight(""), 0);
    // Guards the next check: if a text line were 15 high, the requested height and the computed
    // one could not be told apart.
    EXPECT_NE(textHeight(""), 15);
    EXPECT_EQ(box().height, textHeight(""));
    EXPECT_EQ(box().id, toolkit.textBoxCounter);
    EXPECT_EQ(addTextBox(*window(), 0, 0, 10, 99, ""), toolkit.textBoxCounter);
    EXPECT_EQ(window()->textBoxes[2].height, textHeight(""));
}

TEST_F(TextBoxInWindow, PressFocusesAndPlacesTheCursor) {
    // The end of the text depends on the real font, so it is measured. Positions given as plain
    // numbers are chosen to hold without knowing glyph widths: one pixel into the box, or the last
    // column at 120 + 199.
    const int right = 120 + textWidth("hello");
    pointer(PointerPressed, 121, 155);
    EXPECT_TRUE(box().active);
    EXPECT_EQ(box().cursor, 0);
    pointer(PointerHeld, right + 30, 155);  // beyond the end, still inside the box
    EXPECT_EQ(box().selectionEnd, 5);
    EXPECT_EQ(box().cursor, 0);
    pointer(PointerPressed, 120 + 199, 155);
    EXPECT_EQ(box().cursor, 5);
    EXPECT_EQ(box().selectionStart, box().selectionEnd);
    pointer(PointerUp, 120 + 199, 155);
    EXPECT_EQ(box().state, -1);
}

// A double press outside leaves the focus alone, and one inside records its state without moving
// the cursor from 2. Only the single press outside clears both focus and state.
TEST_F(TextBoxInWindow, PressElsewhereTakesTheFocusButDoublePressDoesNot) {
    box().active = true;
    box().cursor = 2;
    pointer(PointerDoublePressed, 300, 20);
    EXPECT_TRUE(box().active);
    pointer(PointerDoublePressed, 121, 155);
    EXPECT_EQ(box().cursor, 2);
    EXPECT_EQ(box().state, PointerDoublePressed);
    pointer(PointerPressed, 300, 20);
    EXPECT_FALSE(box().active);
    EXPECT_EQ(box().state, 0);
    // The border counts as inside: strict bounds widened by textBoxBorder.
    pointer(PointerPressed, 120 - 3, 155);
    EXPECT_TRUE(box().active);
    // 117 counts as inside and 116 does not, so the strict left bound lies at 116, four pixels out
    // from the box.
    pointer(PointerPressed, 120 - 4, 155);
    EXPECT_FALSE(box().active);
}

TEST_F(TextBoxInWindow, BackspaceRepeatKeepsDesktopTimeAtAnyFrameRate) {
    // Held Backspace: one character in the 30th tick of the hold (500 ms), then every 3 ticks,
    // and one on the release; "abcdef" loses one character to a short press, four to 600 ms.
    struct Case {
        double frameMs;
        int holdFrames;
        const char* expected;
    };
    const Case cases[] = {
        {2.0, 60, "abcde"},             // 500 fps, 120 ms
        {2.0, 300, "ab"},               // 500 fps, 600 ms: ticks 30, 33, 36 and the release
        {33.0, 4, "abcde"},             // 30 fps, 132 ms
        {33.0, 19, "ab"},               // 30 fps, 627 ms
        {harness::kTickMs, 7, "abcde"}, // 60 fps
        {harness::kTickMs, 36, "ab"},
    };
    for (const Case& c : cases) {
        TextBox& b = box();
        b.text = "abcdef";
        b.cursor = b.selectionStart = b.selectionEnd = 6;
        b.active = true;
        harness::setFrameTime(c.frameMs);
        // Runs the whole toolkit update instead of calling the box directly, so the conversion
        // from frame time to ticks is tested too. Input is examined first because the update works
        // from it.
        auto toolkitFrame = [] {
            platform::examineKeyboard();
            platform::examineMouse();
            updateToolkit();
        };
        toolkitFrame();
        harness::keyDown(platform::KeyBackspace);
        for (int f = 0; f < c.holdFrames; ++f) toolkitFrame();
        harness::keyUp(platform::KeyBackspace);
        // The first frame handles the release and its single deletion; the second shows that
        // nothing more is deleted and the count stays at zero.
        toolkitFrame();
        toolkitFrame();
        EXPECT_EQ(box().text, c.expected) << c.frameMs << " ms frames, held " << c.holdFrames;
        EXPECT_EQ(box().backspaceRepeat, 0);
    }
}

TEST_F(TextBoxInWindow, CursorBlinksWithAPeriodOf86Frames) {
    box().active = true;
    // Each draw adds 3, so 85 draws reach 255. The 86th wraps to 0 and the 87th gives 3.
    for (int f = 1; f <= 85; ++f) drawTextBoxes(*window());
    EXPECT_EQ(box().blink, 255);
    drawTextBoxes(*window());
    EXPECT_EQ(box().blink, 0);
    drawTextBoxes(*window());
    EXPECT_EQ(box().blink, 3);
    window()->height = 50 + box().height + 4;  // the frame's bottom edge no longer fits: not drawn
    drawTextBoxes(*window());
    // The blink advances only when the box is drawn, so the unchanged 3 shows that the draw was
    // skipped.
    EXPECT_EQ(box().blink, 3);
}

TEST_F(TextBoxInWindow, CursorBlinkKeepsDesktopTimeAtAnyFrameRate) {
    // A blink period is 86 ticks (about 1.4 s) however fast frames are drawn.
    struct Case { double frameMs; int frames; int expected; } cases[] = {
        {2.0, 26, 9},            // 500 fps: 52 ms is 3 ticks
        {2.0, 500, 180},         // 1 s is 60 ticks
        {1000.0 / 30, 30, 180},  // 30 fps: 2 ticks per frame
    };
    harness::setFrameTime(2.0);
    platform::examineMouse();
    updateToolkit();  // the clock's first update; the cases count from here
    for (const Case& c : cases) {
        box().active = true;
        box().blink = 0;
        harness::setFrameTime(c.frameMs);
        // At 2 ms no single frame fills a tick, so fractions must add up across frames: 26 frames
        // are 52 ms, 3 whole ticks, and 3 × 3 = 9. The update precedes the draw because the blink
        // step depends on the time it measured.
        for (int f = 0; f < c.frames; ++f) {
            platform::examineMouse();
            updateToolkit();
            drawTextBoxes(*window());
        }
        EXPECT_EQ(box().blink, c.expected) << c.frameMs << " ms frames x " << c.frames;
    }
}

TEST_F(TextBoxInWindow, SelectionIsDrawnFromTheSmallerIndex) {
    box().active = true;
    auto draw = [&](int start, int end) {
        box().selectionStart = static_cast<int16_t>(start);
        box().selectionEnd = static_cast<int16_t>(end);
        // Drawing advances the blink, so it is reset each time; otherwise the cursor could differ
        // between two pictures and spoil the comparison.
        box().blink = 0;
        platform::clearScreen(0);
        platform::beginQuads();
        drawTextBoxes(*window());
        platform::endQuads();
        std::vector<uint32_t> pixels;
        // The sampled area spans the 200-pixel box with a margin of 10 at the left, right and top,
        // so the frame around the text is included.
        for (int y = 140; y < 180; ++y)
            for (int x = 110; x < 330; ++x) pixels.push_back(platform::screenPixel(x, y));
        return pixels;
    };
    const auto leftToRight = draw(1, 4);
    EXPECT_EQ(draw(4, 1), leftToRight);
    // An empty selection must look different; without this check the equality above would also
    // pass if no selection were drawn at all.
    EXPECT_NE(draw(1, 1), leftToRight);
}
