// Frame composition and the status overlay.
#pragma once

#include <string>

std::string formatF(float value);  // "%f" of a single-precision value; infinities as +/-Infinity
std::string fpsLine();
std::string iterationLine();
std::string juliaLine();
std::string pointerReadout(int mx, int my);
void composeFrame();    // the three phases below, then flip
void composePicture();  // the picture at the pan offset, black around it
void composeWindows();  // the toolkit's windows: the quad phase
void composeOverlay();  // the status lines and the pointer read-out, unless hidden
