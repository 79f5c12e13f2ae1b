// Push buttons and static labels: adding, drawing (behaviour and painting apart) and updating.
#pragma once

#include <string>

#include "toolkit/window.h"

int32_t addButton(GuiWindow& window, int x, int y, int width, int height, const std::string& text,
                  int32_t sprite);
int32_t addLabel(GuiWindow& window, int x, int y, const std::string& text);
void drawButtons(GuiWindow& window);
void drawLabels(GuiWindow& window);
void updateButtons(GuiWindow& window);
