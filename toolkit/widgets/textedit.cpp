// Font-free text editing for the text boxes: cursor placement by thresholds, drag selection,
// cursor keys, typing and Backspace. Widths come from a function the caller passes in.
#include "toolkit/widgets/textedit.h"

#include <algorithm>

std::string firstChars(const std::string& text, int k) {
    if (k <= 0) return std::string();
    if (static_cast<size_t>(k) >= text.size()) return text;
    return text.substr(0, static_cast<size_t>(k));
}

std::string charsFrom(const std::string& text, int p) {
    if (p < 1) p = 1;
    if (static_cast<size_t>(p) > text.size()) return std::string();
    return text.substr(static_cast<size_t>(p - 1));
}

int cursorThreshold(const std::string& text, int k, int left, const TextWidthFn& width) {
    // Half the width of the character at position max(1, k - 1) is added past boundary k: for
    // k >= 2 that is the character before the one ending at k, not the one after the boundary, so
    // with uneven glyphs the switch point is not the middle of a glyph. Placement has always
    // worked this way in these boxes, and the tests pin it down.
    const int pos = std::max(1, k - 1);
    const std::string one =
        static_cast<size_t>(pos) > text.size() ? std::string() : text.substr(static_cast<size_t>(pos - 1), 1);
    return left + width(firstChars(text, k)) + width(one) / 2;
}

int indexAt(const std::string& text, int px, int left, const TextWidthFn& width) {
    const int length = static_cast<int>(text.size());
    for (int k = 0; k <= length; ++k) {
        if (cursorThreshold(text, k, left, width) > px) return k;
    }
    return -1;
}

void pressAt(EditState& edit, int px, int left, const TextWidthFn& width) {
    int k = indexAt(edit.text, px, left, width);
    if (k < 0) k = static_cast<int>(edit.text.size());
    edit.cursor = static_cast<int16_t>(k);
    edit.selectionStart = static_cast<int16_t>(k);
    edit.selectionEnd = static_cast<int16_t>(k);
}

void dragTo(EditState& edit, int px, int left, const TextWidthFn& width) {
    int k = indexAt(edit.text, px, left, width);
    if (k < 0) k = static_cast<int>(edit.text.size());
    edit.selectionEnd = static_cast<int16_t>(k);
}

void moveCursor(EditState& edit, int step) {
    const int length = static_cast<int>(edit.text.size());
    edit.cursor = static_cast<int16_t>(std::clamp(edit.cursor + step, 0, length));
}

static void deleteBeforeCursor(EditState& edit) {
    edit.text = firstChars(edit.text, edit.cursor - 1) + charsFrom(edit.text, edit.cursor + 1);
    if (edit.cursor > 0) edit.cursor = static_cast<int16_t>(edit.cursor - 1);
}

void applyEdit(EditState& edit, const std::string& typed, EditCommand command) {
    const int typedLength = static_cast<int>(typed.size());
    if (edit.selectionStart != edit.selectionEnd) {
        const int lo = std::min(edit.selectionStart, edit.selectionEnd);
        const int hi = std::max(edit.selectionStart, edit.selectionEnd);
        edit.text = firstChars(edit.text, lo) + typed + charsFrom(edit.text, hi + 1);
        edit.cursor = static_cast<int16_t>(lo + typedLength);
        edit.selectionStart = static_cast<int16_t>(lo);
        edit.selectionEnd = static_cast<int16_t>(lo);
        return;
    }
    if (command == EditCommand::back) {
        deleteBeforeCursor(edit);
    } else {
        edit.text = firstChars(edit.text, edit.cursor) + typed + charsFrom(edit.text, edit.cursor + 1);
        edit.cursor = static_cast<int16_t>(edit.cursor + typedLength);
    }
    // The selection ends were equal already and stay where they were.
}

void backspaceRepeatDelete(EditState& edit) { deleteBeforeCursor(edit); }
