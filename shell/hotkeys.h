// Hot keys, panning by dragging on empty screen, and numbered screenshots.
#pragma once

#include <string>

void handleHotKeys();
// Saves the sprite as name.bmp, or "name N.bmp" with the first free N >= 2. Returns the name used,
// or "" when every name up to the largest 16-bit counter is taken (nothing is saved then).
std::string saveNumbered(int sprite, const std::string& name);
