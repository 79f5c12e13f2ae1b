// The window manager: focus, move, resize, maximise, minimise, close, title buttons, and drawing.
#pragma once

#include "toolkit/window.h"

void updateToolkit();
void updateFocus();
void updateWindowManager();
void updateTitleButtons(GuiWindow& window);
void drawWindows();
void drawWindow(GuiWindow& window);
void drawWindowFrame(GuiWindow& window);
