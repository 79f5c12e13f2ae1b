// Start-up, the main loop's frame, the frame-rate counter and the program-wide reset.
// AppState holds the shell's settings; each subsystem keeps its own state struct.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fractal/batchrender.h"

struct PanOffset {
    float x = 0.0f, y = 0.0f;
};

struct AppState {
    int16_t screenWidth = 800, screenHeight = 600;
    int32_t framesPerSecond = 0;   // frames counted in the last completed counting window
    int32_t frameCounter = 0;      // frames in the current window
    double lastSecondTick = 0.0;   // tick at which the current window began
    double elapsedTicks = 0.0;     // milliseconds since lastSecondTick
    bool overlayHidden = false;    // the status overlay is drawn only while false
    PanOffset panOffset;           // pixels the picture has been dragged in the current drag
    bool quitRequested = false;    // the main window was closed while a modal loop ran
    std::string dataFolder;        // where the skin and text style are read: "" (working folder) or a folder ending in "/"
    std::string notSavedName;      // name of the last save that failed; "" after a success
    double notSavedSince = 0.0;    // tick of that failure: the notice shows for a while after it
    std::vector<PaletteColour> startPalette;  // the first palette when given (--palette); empty: drawn
};

extern AppState app;

void resetAll();            // every subsystem back to its start values (tests call this)
// The view, formula, Julia constant and first palette to start with (the command line's place
// options); called before startApplication. An empty palette leaves the first one to be drawn.
void setStartPlace(const ViewSettings& place);
bool startApplication();    // window, screen, first render, skin, palette, tool windows; false: no window
void updateLogic();
void countFrames();
bool runFrame();            // one frame of the main loop; false when Escape ended the loop
int runMainLoop();          // drains events, runs frames until close or Escape; returns 0
void shutdownApplication(); // releases the platform's resources
