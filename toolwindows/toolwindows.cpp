// The "navigate" and "fraktals" tool windows: built once at start-up, their buttons polled every
// frame. Windows are found by title and walked by id, so a dialog opened from an action (which
// creates and closes a window) cannot invalidate the walk.
#include "toolwindows/toolwindows.h"

#include <string>

#include "fractal/render.h"
#include "shell/app.h"
#include "shell/savepicture.h"
#include "toolkit/window.h"
#include "toolwindows/filedialog.h"
#include "widgets/button.h"

namespace {

struct ButtonLayout {
    const char* caption;
    int x, y, width, height;
};

constexpr ButtonLayout kNavigateButtons[] = {
    {"save", 10, 50, 50, 20},
    {"zoom in", 10, 100, 100, 20},
    {"zoom out", 10, 130, 100, 20},
};

constexpr ButtonLayout kFraktalsButtons[] = {
    {"mandelbrot", 10, 50, 100, 20},
    {"velorine", 10, 80, 100, 20},
    {"julia", 10, 110, 100, 20},
    {"polynom", 10, 140, 100, 20},
    {"recalculate", 10, 190, 120, 20},
    {"random colors", 10, 220, 120, 20},
};

template <size_t N>
void addButtons(int32_t windowId, const ButtonLayout (&layouts)[N]) {
    GuiWindow* window = findWindow(windowId);
    if (!window) return;
    for (const ButtonLayout& b : layouts) addButton(*window, b.x, b.y, b.width, b.height, b.caption, -1);
}

bool clicked(int32_t windowId, int slot) {
    const GuiWindow* window = findWindow(windowId);
    return window && window->buttons[slot].state == PointerReleased;
}

constexpr const char* kFormulas[] = {"mandelbrot", "velorine", "julia", "polynom"};

void saveThroughDialog() {
    std::string path = fileDialog("", "*.bmp");
    if (app.quitRequested || path.empty()) return;
    if (path.back() == '\\') {
        // An empty name confirmed inside a subfolder gives the folder alone: no file was named, and
        // nothing is saved. A typed folder that is not allowed ("..\") is refused and told below.
        if (savePathAllowed(path.substr(0, path.size() - 1))) return;
    } else if (path.size() < 4 || path.compare(path.size() - 4, 4, ".bmp") != 0) {
        path += ".bmp";
    }
    savePicture(fractal.fractalSprite, path);  // a refused name or a failure shows a notice
}

}  // namespace

void createNavigateWindow() {
    const int32_t id = createWindow(static_cast<int16_t>(app.screenWidth - 150), 0, 150, 180, "navigate");
    addButtons(id, kNavigateButtons);
}

void createFraktalsWindow() {
    const int16_t y = toolkit.windowList.empty()
                          ? int16_t{20}
                          : static_cast<int16_t>(toolkit.windowList.back()->height + 20);
    const int32_t id = createWindow(static_cast<int16_t>(app.screenWidth - 160), y, 160, 260, "fraktals");
    addButtons(id, kFraktalsButtons);
}

void navigateActions() {
    for (const int32_t id : windowIds()) {
        const GuiWindow* window = findWindow(id);
        if (!window || window->title != "navigate") continue;
        if (clicked(id, 1)) {
            saveThroughDialog();
            if (app.quitRequested) return;
        }
        if (clicked(id, 2)) zoomView(0.6f);
        if (clicked(id, 3)) zoomView(1.4f);
    }
}

void fraktalsActions() {
    for (const int32_t id : windowIds()) {
        const GuiWindow* window = findWindow(id);
        if (!window || window->title != "fraktals") continue;
        for (int slot = 1; slot <= 4; ++slot) {
            if (clicked(id, slot)) {
                fractal.formulaName = kFormulas[slot - 1];
                startRenderOfView(true);
            }
        }
        if (clicked(id, 5)) startRenderOfView(true);
        if (clicked(id, 6)) {
            randomizePalette();
            startRenderOfView(true);
        }
    }
}
