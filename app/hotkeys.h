// Hot keys, panning by dragging on empty screen, and numbered screenshots.
#pragma once

#include <string>

void handleHotKeys();
void pickJuliaConstant();  // the Julia constant becomes the pointer's offset from the view centre
// Saves the sprite as name.bmp, or "name N.bmp" with the first free N >= 2; a name is free when
// nothing at all exists under it. Returns the name saved under, or "" when nothing was saved
// (every name up to the largest 16-bit counter taken, or the save failed: the notice tells it).
std::string saveNumbered(int sprite, const std::string& name);
