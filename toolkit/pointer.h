// The left-button state machine, pointer movement, wheel and the strict hit test.
#pragma once

#include <cstdint>

void updatePointer();
int insideRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t px, int32_t py,
               int32_t margin);
