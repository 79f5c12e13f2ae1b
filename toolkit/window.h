// The window record with its widget tables, the window list and the toolkit's global state
// (pointer, settings, skin base, animations, widget counters). Windows are referred to by id:
// a closed window can never be reached through a stale reference.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "widgets/widget_types.h"

struct GuiWindow {
    int16_t x = 0, y = 0;                 // inner rectangle's top-left
    int16_t restoreX = 0, restoreY = 0;   // geometry to return to after maximising
    int16_t width = 0, height = 0;        // inner size
    int16_t restoreWidth = 0, restoreHeight = 0;
    std::string title;
    int16_t minimizeButtonState = 0;      // title-button states: 0, pointer state + 1, or -1 disabled
    uint8_t minimized = 0;
    int16_t maximizeButtonState = 0;
    uint8_t maximized = 0;
    int16_t closeButtonState = 0;
    WidgetTable<Button> buttons;
    WidgetTable<ReservedWidget> images;
    WidgetTable<ReservedWidget> trackbars;
    WidgetTable<Label> labels;
    WidgetTable<ScrollArea> scrollAreas;
    WidgetTable<ReservedWidget> checkBoxes;
    WidgetTable<TextBox> textBoxes;
    int32_t id = 0;                       // from windowCounter, never reused
    int32_t animation = 0;                // id of the animation standing in for the window; 0 none
};

struct WindowAnimation {
    int32_t sprite = 0;          // sprite and quad number of the snapshot
    float x = 0, y = 0;
    float velocityX = 0, accelerationX = 0;
    float width = 0, height = 0;
    float angle = 0;             // degrees, clockwise on screen
    std::string name;
    float opacity = 0;
    int16_t counter = 0;
    int32_t window = 0;          // id of the window it stands in for; 0 none
    int32_t id = 0;              // identity of the running animation (windows refer to it)
};

enum PointerStateValue : int16_t {
    PointerUp = 0,
    PointerPressed = 1,
    PointerHeld = 2,
    PointerReleased = 3,
    PointerDoublePressed = 4,
};

struct ToolkitState {
    // Windows
    std::vector<std::unique_ptr<GuiWindow>> windowList;  // creation order; owns the records
    int32_t activeWindow = 0;                            // id of the focused window; 0 none
    int32_t windowCounter = 0;
    // Pointer
    int16_t PointerState = PointerUp;
    int16_t doubleClickTimer = 0;                         // ticks left in which a press is a double press
    int16_t lastMouseX = 0, lastMouseY = 0;
    int16_t mouseDeltaX = 0, mouseDeltaY = 0;
    int16_t mouseWheel = 0;
    std::string dragTarget;                               // "", "pos", "resize", "scrollarea_<id>"
    // Time: timers count ticks of 1/60 s of the platform clock, whatever the frame rate. Every
    // loop that calls updateToolkit shares these, so a modal loop neither loses nor repeats time.
    std::optional<double> lastUpdateTime;                 // platform ticks() at the previous update
    double tickRemainder = 0.0;                           // milliseconds short of a whole tick, carried
    int16_t updateTicks = 1;                              // whole ticks this update takes, 0 to 4
    // Settings
    int16_t minWindowWidth = 65, minWindowHeight = 19;
    int16_t windowBorder = 6, buttonBorder = 4, scrollAreaBorder = 4, textBoxBorder = 4, selectionBorder = 1;
    uint8_t translucentWindows = 1;
    uint8_t animationsEnabled = 1;
    std::string closeAnimation = "close_fade";
    std::string minimizeAnimation, maximizeAnimation, createAnimation;
    // Skin
    int32_t skinBase = 0;
    // Animations
    std::vector<WindowAnimation> animationList;          // running, in start order; at most 10
    int32_t nextAnimationSprite = 0;
    int32_t animationCounter = 0;
    // Widget counters, program-wide
    int32_t buttonCounter = 0, labelCounter = 0, scrollAreaCounter = 0, textBoxCounter = 0;
};

extern ToolkitState toolkit;

void resetToolkitState();

GuiWindow* findWindow(int32_t id);        // nullptr when no window has that id
GuiWindow* activeWindowRecord();          // the active window's record, or nullptr
bool isActiveWindow(const GuiWindow& window);
std::vector<int32_t> windowIds();         // ids in list order: a walk that survives closing windows

int32_t createWindow(int16_t x, int16_t y, int16_t width, int16_t height, const std::string& title);
void closeWindow(int32_t id);
