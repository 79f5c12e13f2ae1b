// The application's own per-frame input: hot keys, the Julia constant on the right button,
// panning by dragging on empty screen, and numbered screenshots.
#include "app/hotkeys.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "fractal/formulas.h"
#include "fractal/render.h"
#include "app/app.h"
#include "platform/platform.h"
#include "app/savepicture.h"
#include "toolkit/window.h"

void pickJuliaConstant() { fractal.juliaConstant = pointerOffset(platform::mouseX(), platform::mouseY()); }

std::string saveNumbered(int sprite, const std::string& name) {
    // Names are tested without reading the files: one that exists but cannot be read, or a link
    // that leads nowhere, is taken all the same and never overwritten.
    std::string path = name + ".bmp";
    if (platform::fileExists(path)) {
        // The counter is 16-bit: when every number up to its largest value is taken, save nothing
        // rather than wrap round to negative numbers.
        bool found = false;
        for (int32_t n = 2; n <= std::numeric_limits<int16_t>::max(); ++n) {
            path = name + " " + std::to_string(n) + ".bmp";
            if (!platform::fileExists(path)) {
                found = true;
                break;
            }
        }
        if (!found) {
            noteNotSaved(path);  // the last name tried
            return {};
        }
    }
    return savePicture(sprite, path) ? path : std::string();
}

void handleHotKeys() {
    platform::examineMouse();

    if (platform::keyReleased(platform::KeyP)) saveNumbered(fractal.fractalSprite, "fraktal");
    if (platform::keyReleased(platform::KeyKeypadPlus)) zoomView(0.6f);
    if (platform::keyReleased(platform::KeyKeypadMinus)) zoomView(1.4f);
    if (platform::keyReleased(platform::KeyN)) startRenderOfView(true);
    if (platform::keyReleased(platform::KeyH)) app.overlayHidden = !app.overlayHidden;

    if (platform::mouseButton(2)) pickJuliaConstant();

    if (toolkit.activeWindow == 0) {
        if (toolkit.PointerState == PointerHeld) {
            app.panOffset.x += static_cast<float>(platform::mouseMoveX());
            app.panOffset.y += static_cast<float>(platform::mouseMoveY());
        }
        if (toolkit.PointerState == PointerReleased && viewIsDeep()) {
            // The same float products as below, moved in full precision at the scale's exponent.
            const float dx = app.panOffset.x / static_cast<float>(app.screenWidth) * fractal.viewScale;
            const float dy = app.panOffset.y / static_cast<float>(app.screenHeight) * fractal.viewScale;
            panDeepView(-static_cast<double>(dx), -static_cast<double>(dy));
            startRenderOfView(false);
        } else if (toolkit.PointerState == PointerReleased) {
            const double re = fractal.viewCentre.re - app.panOffset.x / static_cast<float>(app.screenWidth) * fractal.viewScale;
            const double im = fractal.viewCentre.im - app.panOffset.y / static_cast<float>(app.screenHeight) * fractal.viewScale;
            // At a scale near the top of the float range a long drag reaches infinity, from where no
            // pan or zoom comes back: such a pan is dropped.
            if (std::isfinite(re) && std::isfinite(im)) {
                fractal.viewCentre = Complex{re, im};
                startRenderOfView(false);
            }
        }
    }
    if (toolkit.PointerState != PointerHeld) app.panOffset = PanOffset{};
}
