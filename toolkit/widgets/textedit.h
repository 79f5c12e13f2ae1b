// Text editing that knows nothing of fonts or drawing: text, cursor and selection, with the
// width of a text asked through a function that is passed in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using TextWidthFn = std::function<int(const std::string&)>;

struct EditState {
    std::string text;
    int16_t cursor = 0;
    int16_t selectionStart = 0;
    int16_t selectionEnd = 0;
};

// First k characters (all for k >= length, none for k <= 0) and characters from position p (1-based).
std::string firstChars(const std::string& text, int k);
std::string charsFrom(const std::string& text, int p);
// Cursor threshold for index k with the text's left edge at left.
int cursorThreshold(const std::string& text, int k, int left, const TextWidthFn& width);
// Index under the pointer: the first k whose threshold lies right of px, or -1 when none does.
int indexAt(const std::string& text, int px, int left, const TextWidthFn& width);
void pressAt(EditState& edit, int px, int left, const TextWidthFn& width);
void dragTo(EditState& edit, int px, int left, const TextWidthFn& width);
void moveCursor(EditState& edit, int step);
// What a key release asks of the edit besides typing: nothing, the top-row 0 key (zero, which
// types "0" whatever the modifiers), or Backspace (back).
enum class EditCommand : uint8_t { none, zero, back };

// One edit as a key release makes it: the typed text and the command.
void applyEdit(EditState& edit, const std::string& typed, EditCommand command);
void backspaceRepeatDelete(EditState& edit);  // removes the character before the cursor, keeps selection ends
