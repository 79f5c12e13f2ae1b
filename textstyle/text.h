// Drawing and measuring text in the loaded bitmap font.
#pragma once

#include <string>

void drawText(int x, int y, const std::string& text);
int textWidth(const std::string& text);
int textHeight(const std::string& text);
