// Frame composition: black background, the picture at the pan offset, the toolkit's windows in
// the quad phase, then the status overlay (three lines, the pointer read-out and its marker).
#include "shell/compose.h"

#include <cmath>
#include <cstdio>

#include "fractal/render.h"
#include "shell/app.h"
#include "shell/platform.h"
#include "toolkit/manager.h"

namespace {

// Builds one frame and the text laid over it. The drawing runs from back to front, so later layers
// cover earlier ones, and the flip comes last to show the result. The text lines are made afresh
// from the shared app and fractal state on each call.
constexpr uint32_t colourValue(int r, int g, int b) {
    return static_cast<uint32_t>(r) + 256u * static_cast<uint32_t>(g) + 65536u * static_cast<uint32_t>(b);
}

constexpr uint32_t kStatusColour = colourValue(255, 255, 255);
constexpr uint32_t kReadoutColour = colourValue(100, 100, 255);
// Red sits in the lowest byte, so this is 100 + 65536 * 255 = 16711780.
constexpr uint32_t kMarkerColour = colourValue(100, 0, 255);

}  // namespace

std::string formatF(float value) {
    // Caught first because printf would write an infinity as "inf".
    if (std::isinf(value)) return value > 0 ? "+Infinity" : "-Infinity";
    // The longest finite float takes a sign, 39 digits, a point and 6 decimals: 47 characters, so
    // 64 are enough.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    return buffer;
}

std::string fpsLine() { return "fps : " + std::to_string(app.framesPerSecond); }

std::string iterationLine() { return "iteration : " + std::to_string(fractal.iterationCount); }

std::string juliaLine() {
    return "julia c : (" + formatF(static_cast<float>(fractal.juliaConstant.re)) + "," +
           formatF(static_cast<float>(fractal.juliaConstant.im)) + "i)";
}

std::string pointerReadout(int mx, int my) {
    // The pointer's offset in float, as the read-out has always shown it (see offsetFromCentre).
    const float re = offsetFromCentre<float>(mx, app.screenWidth, fractal.viewScale);
    const float im = offsetFromCentre<float>(my, app.screenHeight, fractal.viewScale);
    return formatF(re) + "+" + formatF(im) + "i";
}

void composeFrame() {
    platform::clearScreen(0);
    platform::displaySprite(fractal.fractalSprite, static_cast<int>(std::lround(app.panOffset.x)),
                            static_cast<int>(std::lround(app.panOffset.y)));

    platform::beginQuads();
    drawWindows();
    platform::endQuads();

    // Text and boxes need an open drawing target; the sprite and the quads above do not.
    platform::startDrawing(platform::kScreenTarget);
    if (app.overlayHidden == 0) {
        platform::drawDefaultText(0, 0, fpsLine(), kStatusColour);
        platform::drawDefaultText(0, 16, iterationLine(), kStatusColour);
        platform::drawDefaultText(0, 32, juliaLine(), kStatusColour);
        const int mx = platform::mouseX(), my = platform::mouseY();
        platform::drawDefaultText(mx, my, pointerReadout(mx, my), kReadoutColour);
        // Starting 2 pixels left and above centres the marker: a pointer at 100 gets columns 98 to
        // 102. Drawn after the read-out, it stays visible over the text's corner.
        platform::box(mx - 2, my - 2, 5, 5, kMarkerColour);
    }
    platform::stopDrawing();
    platform::flip();
}
