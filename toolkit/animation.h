// Window animations: a snapshot of a window's place on screen played back moving, growing,
// turning or fading for a few ticks of the toolkit clock.
#pragma once

#include <string>

#include "toolkit/window.h"

// Starts an animation for the window (by id); returns the new animation's id, 0 when refused.
int32_t startAnimation(const GuiWindow& window, const std::string& name);
void updateAnimations();
void drawAnimations();
