// Single-line text boxes: focus by press, cursor and drag selection, typing on key release,
// Backspace repeat, the blinking cursor and the selection frame. Editing itself is in textedit.cpp.
#include "toolkit/widgets/textbox.h"

#include <algorithm>

#include "platform/platform.h"
#include "textstyle/text.h"
#include "toolkit/pointer.h"
#include "toolkit/skin.h"
#include "toolkit/widgets/textedit.h"

namespace {

const TextWidthFn kFontWidth = [](const std::string& text) { return textWidth(text); };

EditState editOf(const TextBox& box) { return EditState{box.text, box.cursor, box.selectionStart, box.selectionEnd}; }

void store(TextBox& box, const EditState& edit) {
    box.text = edit.text;
    box.cursor = edit.cursor;
    box.selectionStart = edit.selectionStart;
    box.selectionEnd = edit.selectionEnd;
}

}  // namespace

int32_t addTextBox(GuiWindow& window, int x, int y, int width, int /*height*/, const std::string& text) {
    if (TextBox* added = window.textBoxes.add()) {
        TextBox& box = *added;
        toolkit.textBoxCounter += 1;
        box.id = toolkit.textBoxCounter;
        box.x = static_cast<int16_t>(x);
        box.y = static_cast<int16_t>(y);
        box.width = static_cast<int16_t>(width);
        // One text line high whatever the caller asked for.
        box.height = static_cast<int16_t>(textHeight(""));
        box.text = text;
    }
    return toolkit.textBoxCounter;
}

void drawTextBoxes(GuiWindow& window) {
    const bool windowActive = isActiveWindow(window);
    const int border = toolkit.textBoxBorder;
    for (TextBox& box : window.textBoxes) {
        if (!insideRect(0, 0, window.width, window.height, box.x + box.width + border, box.y + box.height + border, 0) ||
            !insideRect(0, 0, window.width, window.height, box.x - border, box.y - border, 0)) {
            continue;
        }
        const int left = window.x + box.x;
        const int top = window.y + box.y;
        int opacity = 150;
        if (!windowActive) {
            opacity = 50;
        } else if (box.state == PointerHeld) {
            opacity = 100;
        } else if (box.state == -1) {
            opacity = 250;
        }
        drawFrame(left, top, box.width, box.height, border, skinSprite(SlotTextBoxFill), skinSprite(SlotTextBoxCorner),
                  skinSprite(SlotTextBoxSide), opacity);

        if (box.active) {
            // The cursor keeps desktop time: one blink step per tick of the update, none when no tick passed.
            for (int tick = 0; tick < toolkit.updateTicks; ++tick) {
                box.blink = static_cast<int16_t>(box.blink + 3);
                if (box.blink > 255) box.blink = 0;
            }
            const int cursorSprite = skinSprite(SlotTextBoxCursor);
            const int cursorWidth = platform::spriteWidth(cursorSprite);
            platform::zoomQuad(cursorSprite, static_cast<float>(cursorWidth), static_cast<float>(textHeight("")));
            const int before = box.cursor > 0 ? textWidth(firstChars(box.text, box.cursor)) : 0;
            platform::drawQuad(cursorSprite, static_cast<float>(left + before - cursorWidth / 2), static_cast<float>(top),
                               box.blink);
            if (box.selectionStart != box.selectionEnd) {
                int a = textWidth(firstChars(box.text, box.selectionStart));
                int b = textWidth(firstChars(box.text, box.selectionEnd));
                if (a > b) std::swap(a, b);
                drawFrame(left + a, top, b - a, box.height, toolkit.selectionBorder, skinSprite(SlotSelectFill),
                          skinSprite(SlotSelectCorner), skinSprite(SlotSelectSide), 100);
            }
        }
        drawText(left, top, box.text);
    }
}

void updateTextBoxPointer(TextBox& box, int left, int top, int px, int py) {
    if (insideRect(left, top, left + box.width, top + box.height, px, py, toolkit.textBoxBorder)) {
        box.state = toolkit.PointerState != PointerUp ? toolkit.PointerState : static_cast<int16_t>(-1);
        EditState edit = editOf(box);
        if (box.state == PointerPressed) {
            box.active = true;
            pressAt(edit, px, left, kFontWidth);
        } else if (box.state == PointerHeld) {
            dragTo(edit, px, left, kFontWidth);
        }
        store(box, edit);
    } else {
        box.state = 0;
        if (toolkit.PointerState == PointerPressed) box.active = false;
    }
}

void updateTextBoxKeyboard(TextBox& box) {
    if (!box.active) {
        // A box that lost the focus while Backspace was held starts a fresh hold when it gets it back.
        box.backspaceRepeat = 0;
        return;
    }
    // The keyboard snapshot is the frame's, taken by the loop that runs the frame. Every press
    // types, in the order typed; the top-row 0 key types "0" whatever Shift makes of it, the
    // keypad's 0 nothing.
    std::string typed;
    EditCommand command = EditCommand::none;
    for (const platform::TypedKey& press : platform::typedKeys()) {
        if (press.key == platform::Key0) {
            typed += '0';
            command = EditCommand::zero;
        } else if (press.key != platform::KeyKeypad0) {
            typed += press.text;
        }
    }

    EditState edit = editOf(box);
    // Both steps are taken before the one clamp, so Left and Right released together cancel out
    // even at the start of the text.
    int step = 0;
    if (platform::keyReleased(platform::KeyLeft)) step -= 1;
    if (platform::keyReleased(platform::KeyRight)) step += 1;
    moveCursor(edit, step);
    if (platform::keyReleased(platform::KeyBackspace)) command = EditCommand::back;
    // The any-key query runs every frame even when a command is known: it takes the frame's
    // remaining releases, so nothing later in the frame sees them.
    const bool anyReleased = platform::anyKeyReleased();
    if (anyReleased || command != EditCommand::none || !typed.empty()) applyEdit(edit, typed, command);

    // The repeat counts ticks of the hold, not frames: the first repeat comes in the 30th tick
    // (500 ms), then one every 3 ticks (50 ms). An update of several ticks may pass two of them.
    if (platform::keyHeld(platform::KeyBackspace)) {
        box.backspaceRepeat = static_cast<int16_t>(box.backspaceRepeat + toolkit.updateTicks);
    } else {
        box.backspaceRepeat = 0;
    }
    while (box.backspaceRepeat >= 30) {
        box.backspaceRepeat = static_cast<int16_t>(box.backspaceRepeat - 3);
        backspaceRepeatDelete(edit);
    }
    store(box, edit);
}

void updateTextBoxes(GuiWindow& window) {
    const int px = platform::mouseX();
    const int py = platform::mouseY();
    for (TextBox& box : window.textBoxes) {
        updateTextBoxPointer(box, window.x + box.x, window.y + box.y, px, py);
        updateTextBoxKeyboard(box);
    }
}
