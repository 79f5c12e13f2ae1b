// The window record with its widget tables, the window list, and the one instance of the
// toolkit's state. Windows are referred to by id: a closed window can never be reached through a
// stale reference.
//
// Where the toolkit's state lives: `toolkit` (ToolkitState, below) is its only instance and
// resetToolkitState() its one reset. It is made of the parts each header declares: the pointer's
// (PointerGlobals, pointer.h), the running animations' (AnimationGlobals, animation.h), and, here,
// the windows, the toolkit clock, the settings, the skin base and the widget counters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/animation.h"
#include "toolkit/pointer.h"
#include "toolkit/widgets/widget_types.h"

struct GuiWindow {
    int16_t x = 0, y = 0;                 // inner rectangle's top-left
    int16_t restoreX = 0, restoreY = 0;   // geometry to return to after maximising
    int16_t width = 0, height = 0;        // inner size
    int16_t restoreWidth = 0, restoreHeight = 0;
    std::string title;
    int16_t minimizeButtonState = 0;      // title-button states: 0, pointer state + 1, or -1 disabled
    bool minimized = false;
    int16_t maximizeButtonState = 0;
    bool maximized = false;
    int16_t closeButtonState = 0;
    WidgetTable<Button> buttons;
    WidgetTable<ReservedWidget> images;
    WidgetTable<ReservedWidget> trackbars;
    WidgetTable<Label> labels;
    WidgetTable<ScrollArea> scrollAreas;
    WidgetTable<ReservedWidget> checkBoxes;
    WidgetTable<TextBox> textBoxes;
    int32_t id = 0;                       // from windowCounter, never reused
};

struct ToolkitState : PointerGlobals, AnimationGlobals {
    // Windows
    std::vector<std::unique_ptr<GuiWindow>> windowList;  // creation order; owns the records
    int32_t activeWindow = 0;                            // id of the focused window; 0 none
    int32_t windowCounter = 0;
    // Time: timers count ticks of 1/60 s of the platform clock, whatever the frame rate. Every
    // loop that calls updateToolkit shares these, so a modal loop neither loses nor repeats time.
    std::optional<double> lastUpdateTime;                 // platform ticks() at the previous update
    double tickRemainder = 0.0;                           // milliseconds short of a whole tick, carried
    int16_t updateTicks = 1;                              // whole ticks this update takes, 0 to 4
    // Settings
    int16_t minWindowWidth = 65, minWindowHeight = 19;
    int16_t windowBorder = 6, buttonBorder = 4, scrollAreaBorder = 4, textBoxBorder = 4, selectionBorder = 1;
    bool translucentWindows = true;
    bool animationsEnabled = true;
    AnimationKind closeAnimation = AnimationKind::close_fade;
    AnimationKind minimizeAnimation = AnimationKind::none;
    AnimationKind maximizeAnimation = AnimationKind::none;
    AnimationKind createAnimation = AnimationKind::none;
    // Skin and screen, as loadSkin was given them
    int32_t skinBase = 0;
    int16_t screenWidth = 800, screenHeight = 600;  // the screen windows maximise to and animations clip at
    std::string dataFolder;                         // where the skin and text style were read: "" or ending in "/"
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
