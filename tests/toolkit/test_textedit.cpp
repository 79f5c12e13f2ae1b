// Text editing without a font: cursor thresholds, drag selection, cursor keys and edits, measured
// with made-up glyph widths ("a" 10, "b" 20, "c" 30, anything else 8).
#include <gtest/gtest.h>

#include "toolkit/widgets/textedit.h"

namespace {

// Each of the three letters has its own width, so a calculation that picks the wrong neighbour
// gives a different number.
int glyphWidth(char ch) {
    switch (ch) {
        case 'a': return 10;
        case 'b': return 20;
        case 'c': return 30;
        default: return 8;
    }
}

// A plain sum with no spacing between glyphs, so "abc" measures 60 and an empty text 0.
const TextWidthFn kWidths = [](const std::string& text) {
    int width = 0;
    for (const char ch : text) width += glyphWidth(ch);
    return width;
};

EditState edit(const std::string& text, int cursor, int start, int end) {
    // The casts are needed because brace initialisation rejects narrowing an int variable to
    // int16_t.
    return EditState{text, static_cast<int16_t>(cursor), static_cast<int16_t>(start), static_cast<int16_t>(end)};
}

}  // namespace

TEST(TextEdit, FirstCharsAndCharsFromHandleOutOfRangeIndices) {
    EXPECT_EQ(firstChars("abc", -1), "");
    EXPECT_EQ(firstChars("abc", 0), "");
    EXPECT_EQ(firstChars("abc", 2), "ab");
    EXPECT_EQ(firstChars("abc", 7), "abc");
    EXPECT_EQ(charsFrom("abc", 0), "abc");
    EXPECT_EQ(charsFrom("abc", 2), "bc");
    // Index 4 lies one past the length, where std::string::substr would throw; the helper has to
    // return an empty string instead.
    EXPECT_EQ(charsFrom("abc", 4), "");
    EXPECT_EQ(charsFrom("abc", 9), "");
}

TEST(TextEdit, ThresholdsUseTheHalfWidthOfTheCharacterBeforeTheBoundary) {
    // k = 0, 1, 2 take half of "a"; k = 3 takes half of "b", the character at position k - 1.
    const int expected[] = {5, 15, 35, 70};
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(cursorThreshold("abc", k, 0, kWidths), expected[k]) << "k " << k;
    EXPECT_EQ(cursorThreshold("abc", 2, 100, kWidths), 135);
    EXPECT_EQ(cursorThreshold("", 0, 40, kWidths), 40);
}

TEST(TextEdit, PressPlacesCursorAtFirstThresholdRightOfPointer) {
    struct Case {
        int px, cursor;
    };
    // The pointer must lie strictly left of a threshold to match it: 4 gives 0, but 5 already
    // gives 1. From 70 on no threshold is left, and the press falls back to the text length, 3.
    const Case cases[] = {{-20, 0}, {4, 0}, {5, 1}, {14, 1}, {15, 2}, {34, 2}, {35, 3}, {69, 3}, {70, 3}, {500, 3}};
    for (const int left : {0, 200}) {
        for (const Case& c : cases) {
            // Starts with a selection of 0 to 2, so the checks below show that a press collapses
            // it onto the new cursor.
            EditState e = edit("abc", 1, 0, 2);
            pressAt(e, left + c.px, left, kWidths);
            EXPECT_EQ(e.cursor, c.cursor) << "px " << c.px << " left " << left;
            EXPECT_EQ(e.selectionStart, c.cursor);
            EXPECT_EQ(e.selectionEnd, c.cursor);
        }
    }
}

TEST(TextEdit, PressInEmptyTextGivesZero) {
    EditState e = edit("", 0, 0, 0);
    pressAt(e, 90, 10, kWidths);
    EXPECT_EQ(e.cursor, 0);
    EXPECT_EQ(indexAt("", 5, 10, kWidths), 0);
    // The only threshold of an empty text is the left edge itself, 10. A pointer at 10 is not left
    // of it, so the search reports -1, which pressAt turns into cursor 0 above.
    EXPECT_EQ(indexAt("", 10, 10, kWidths), -1);
}

TEST(TextEdit, DragMovesOnlyTheSelectionEnd) {
    EditState e = edit("abc", 0, 0, 0);
    pressAt(e, 14, 0, kWidths);  // between "a" and "b"
    dragTo(e, 300, 0, kWidths);  // far beyond the end in one frame
    EXPECT_EQ(e.cursor, 1);
    EXPECT_EQ(e.selectionStart, 1);
    EXPECT_EQ(e.selectionEnd, 3);

    pressAt(e, 70, 0, kWidths);  // right to left
    dragTo(e, 2, 0, kWidths);
    EXPECT_EQ(e.cursor, 3);
    EXPECT_EQ(e.selectionStart, 3);
    // The ends stay unsorted, 3 then 0, so code that uses a selection must take the smaller one
    // itself.
    EXPECT_EQ(e.selectionEnd, 0);
}

TEST(TextEdit, CursorKeysStopAtTheEndsAndLeaveTextAndSelection) {
    EditState e = edit("abc", 1, 0, 2);
    moveCursor(e, -1);
    moveCursor(e, -1);
    EXPECT_EQ(e.cursor, 0);
    // Five steps from 0 pass the length of 3 by two, which tests the upper stop; the second step
    // left above tests the lower one.
    for (int i = 0; i < 5; ++i) moveCursor(e, 1);
    EXPECT_EQ(e.cursor, 3);
    EXPECT_EQ(e.text, "abc");
    EXPECT_EQ(e.selectionStart, 0);
    EXPECT_EQ(e.selectionEnd, 2);
}

TEST(TextEdit, Edits) {
    struct Case {
        const char* name;
        EditState before;
        const char* typed;
        EditCommand command;
        const char* text;
        int cursor, start, end;  // start and end -1: no selection left, wherever its ends lie
    };
    // In the right-to-left case the ends 4 and 1 cut "bca" from "abcab". "xy" goes in at 1, giving
    // "axyb" with the cursor at 1 + 2 = 3, while the selection collapses at 1, where the cut was,
    // and not at the cursor.
    const Case cases[] = {
        {"type at cursor", edit("abc", 1, 1, 1), "x", EditCommand::none, "axbc", 2, -1, -1},
        {"type at end", edit("abc", 3, 3, 3), "xy", EditCommand::none, "abcxy", 5, -1, -1},
        {"top-row zero", edit("abc", 0, 0, 0), "0", EditCommand::zero, "0abc", 1, -1, -1},
        {"key without character", edit("abc", 2, 2, 2), "", EditCommand::none, "abc", 2, -1, -1},
        {"backspace", edit("abc", 2, 2, 2), "", EditCommand::back, "ac", 1, -1, -1},
        {"backspace at start", edit("abc", 0, 0, 0), "", EditCommand::back, "abc", 0, -1, -1},
        {"typing replaces selection", edit("abcab", 1, 1, 4), "x", EditCommand::none, "axb", 2, 1, 1},
        {"right-to-left selection", edit("abcab", 4, 4, 1), "xy", EditCommand::none, "axyb", 3, 1, 1},
        {"key without character deletes selection", edit("abc", 0, 0, 2), "", EditCommand::none, "c", 0, 0, 0},
        {"backspace deletes selection only", edit("abc", 3, 3, 1), "", EditCommand::back, "a", 1, 1, 1},
    };
    for (const Case& c : cases) {
        // applyEdit changes its argument in place, so each const case is copied first.
        EditState e = c.before;
        applyEdit(e, c.typed, c.command);
        EXPECT_EQ(e.text, c.text) << c.name;
        EXPECT_EQ(e.cursor, c.cursor) << c.name;
        if (c.start < 0) {
            EXPECT_EQ(e.selectionStart, e.selectionEnd) << c.name;
        } else {
            EXPECT_EQ(e.selectionStart, c.start) << c.name;
            EXPECT_EQ(e.selectionEnd, c.end) << c.name;
        }
    }
}

TEST(TextEdit, RepeatDeleteIgnoresTheSelection) {
    // The cursor at 3 lies outside the selection of "ab", so the two can be told apart: "c" before
    // the cursor goes, and the selection keeps both its text and its ends.
    EditState e = edit("abcd", 3, 0, 2);
    backspaceRepeatDelete(e);
    EXPECT_EQ(e.text, "abd");
    EXPECT_EQ(e.cursor, 2);
    EXPECT_EQ(e.selectionStart, 0);
    EXPECT_EQ(e.selectionEnd, 2);
}
