// Frame composition and the status overlay.
#pragma once

#include <string>

std::string formatF(float value);  // "%f" of a single-precision value; infinities as +/-Infinity
std::string fpsLine();
std::string iterationLine();
std::string juliaLine();
std::string pointerReadout(int mx, int my);
void composeFrame();
