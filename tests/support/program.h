// Test harness of the whole program: every subsystem at its start values, the real start-up, and
// frames of the main loop driven by the scripted input of harness.h.
#pragma once

#include "support/harness.h"

namespace harness {

void freshState();                 // every subsystem at its start values, screen open, nothing started
void freshProgram();               // freshState, then the real start-up (skin, palette, tool windows)
bool frame();                      // one frame of the main loop (runFrame)
void frames(int count);
// A click the toolkit acts on: press, hold for a frame, release, and the frame that reports it.
void clickAt(int x, int y);

}  // namespace harness
