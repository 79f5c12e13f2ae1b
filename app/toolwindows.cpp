// The "navigate" and "fraktals" tool windows: built once at start-up, their buttons polled every
// frame. Windows are found by title and walked by id, so a dialog opened from an action (which
// creates and closes a window) cannot invalidate the walk.
#include "app/toolwindows.h"

#include <iterator>
#include <string>

#include "fractal/formulas.h"
#include "fractal/render.h"
#include "app/app.h"
#include "app/savepicture.h"
#include "toolkit/window.h"
#include "toolkit/filedialog.h"
#include "toolkit/widgets/button.h"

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

// "fraktals" opens with one button per formula (slots 1 to 4, 100 x 20, from y 50 every 30
// pixels), captioned with the formula's name. The names come from the formula table
// (fractal/formulas.cpp), the one list of them; the buttons' order is the window's own, given
// here as rows of that table: mandelbrot, velorine, julia, polynom.
constexpr int kFormulaButtonRows[] = {0, 2, 1, 3};
static_assert(std::size(kFormulaButtonRows) == kFormulaCount);

constexpr ButtonLayout kFraktalsButtons[] = {
    {"recalculate", 10, 190, 120, 20},
    {"random colors", 10, 220, 120, 20},
};

const char* formulaOfButton(int slot) { return formulaTable()[kFormulaButtonRows[slot - 1]].name; }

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

// What the dialog ended with; the caller stops at once on QuitRequested.
DialogOutcome saveThroughDialog() {
    const DialogResult result = fileDialog("", "*.bmp");
    // "OK" with an empty name in the start folder names no file: nothing is saved.
    if (result.outcome != DialogOutcome::Chosen || result.path.empty()) return result.outcome;
    std::string path = result.path;
    if (path.back() == '\\') {
        // An empty name confirmed inside a subfolder gives the folder alone: no file was named, and
        // nothing is saved. A typed folder that is not allowed ("..\\") is refused and told below.
        if (savePathAllowed(path.substr(0, path.size() - 1))) return result.outcome;
    } else if (path.size() < 4 || path.compare(path.size() - 4, 4, ".bmp") != 0) {
        path += ".bmp";
    }
    savePicture(fractal.fractalSprite, path);  // a refused name or a failure shows a notice
    return result.outcome;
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
    if (GuiWindow* window = findWindow(id)) {
        for (int slot = 1; slot <= kFormulaCount; ++slot)
            addButton(*window, 10, 50 + 30 * (slot - 1), 100, 20, formulaOfButton(slot), -1);
    }
    addButtons(id, kFraktalsButtons);
}

void navigateActions() {
    for (const int32_t id : windowIds()) {
        const GuiWindow* window = findWindow(id);
        if (!window || window->title != "navigate") continue;
        if (clicked(id, 1) && saveThroughDialog() == DialogOutcome::QuitRequested) {
            app.quitRequested = true;  // the main window was closed inside the dialog
            return;
        }
        if (clicked(id, 2)) zoomView(0.6f);
        if (clicked(id, 3)) zoomView(1.4f);
    }
}

void fraktalsActions() {
    for (const int32_t id : windowIds()) {
        const GuiWindow* window = findWindow(id);
        if (!window || window->title != "fraktals") continue;
        for (int slot = 1; slot <= kFormulaCount; ++slot) {
            if (clicked(id, slot)) {
                fractal.formulaName = formulaOfButton(slot);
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
