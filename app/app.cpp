// Start-up, the main loop's frame order, the frame-rate counter, shutdown, and the one reset path
// that puts every subsystem back to its start values.
#include "app/app.h"

#include "fractal/render.h"
#include "app/compose.h"
#include "app/hotkeys.h"
#include "platform/platform.h"
#include "textstyle/textstyle.h"
#include "toolkit/manager.h"
#include "toolkit/skin.h"
#include "toolkit/window.h"
#include "app/toolwindows.h"

AppState app;

void resetAll() {
    app = AppState{};
    resetFractalState();
    resetToolkitState();
    resetTextStyle();
    platform::closeAllFiles();
    platform::clearInput();
}

void setStartPlace(const ViewSettings& place) {
    fractal.formulaName = place.formula;
    fractal.viewCentre = place.centre;
    fractal.viewScale = place.scale;
    fractal.viewScaleExponent = place.scaleExponent;
    fractal.deepCentre = place.deepCentre;
    fractal.juliaConstant = place.julia;
    app.startPalette = place.palette;
}

bool startApplication() {
    // The sprite, quad, keyboard and mouse services come up with platform::init.
    if (!platform::openWindow(app.screenWidth, app.screenHeight, "test")) return false;  // told by main
    platform::openScreen(app.screenWidth, app.screenHeight);
    platform::createSprite(fractal.fractalSprite, app.screenWidth, app.screenHeight);
    fractal.viewWidth = app.screenWidth;
    fractal.viewHeight = app.screenHeight;
    startRenderOfView(true);  // a deep start view runs the deep passes from the first frame
    loadSkin(10, app.screenWidth, app.screenHeight, app.dataFolder);
    // The first palette: the one given to start with, else black and ten random colours.
    if (!app.startPalette.empty()) fractal.palette = app.startPalette;
    else randomizePalette();
    createNavigateWindow();
    createFraktalsWindow();
    return true;
}

void updateLogic() {
    updateToolkit();
    navigateActions();
    if (app.quitRequested) return;  // the main window was closed inside the file dialog
    fraktalsActions();
    stepRender(fractal.fractalSprite);
}

void countFrames() {
    app.elapsedTicks = platform::ticks() - app.lastSecondTick;
    app.frameCounter += 1;
    if (app.elapsedTicks > 1000.0) {
        app.lastSecondTick = platform::ticks();
        app.framesPerSecond = app.frameCounter;
        app.frameCounter = 0;
    }
}

bool runFrame() {
    // The frame's one keyboard snapshot, for the windows' text boxes and the hot keys alike.
    platform::examineKeyboard();
    updateLogic();
    if (app.quitRequested) return false;
    handleHotKeys();
    composeFrame();
    countFrames();
    return !platform::keyHeld(platform::KeyEscape);
}

int runMainLoop() {
    for (;;) {
        const platform::WindowEvent event = platform::pollEvent();
        if (event == platform::WindowEvent::Close) break;
        if (event == platform::WindowEvent::Other) continue;  // drain the queue before a frame
        if (!runFrame()) break;
    }
    shutdownApplication();
    return 0;
}

void shutdownApplication() {
    platform::closeAllFiles();
    platform::shutdown();
}
