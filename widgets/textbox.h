// Single-line text boxes: focus, cursor, drag selection, typing on release, Backspace repeat.
#pragma once

#include <string>

#include "toolkit/window.h"

int32_t addTextBox(GuiWindow& window, int x, int y, int width, int height, const std::string& text);
void drawTextBoxes(GuiWindow& window);
void updateTextBoxes(GuiWindow& window);
