// Single-line text boxes: focus, cursor, drag selection, typing on release, Backspace repeat.
#pragma once

#include <string>

#include "toolkit/window.h"

int32_t addTextBox(GuiWindow& window, int x, int y, int width, int height, const std::string& text);
void drawTextBoxes(GuiWindow& window);
void updateTextBoxes(GuiWindow& window);
// The two halves of one box's update: the pointer at px, py with the box's left, top on screen,
// then the keyboard (only while the box is active).
void updateTextBoxPointer(TextBox& box, int left, int top, int px, int py);
void updateTextBoxKeyboard(TextBox& box);
