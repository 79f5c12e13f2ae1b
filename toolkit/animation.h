// Window animations: a snapshot of a window's place on screen played back moving, growing,
// turning or fading for a few ticks of the toolkit clock.
#pragma once

#include <cstdint>
#include <vector>

struct GuiWindow;

// The animations a window change can play, under the names the settings know them by; `none`
// plays nothing.
enum class AnimationKind : uint8_t {
    none,
    close_rotate,
    close_fade,
    maximize_a,
    maximize_rotate,
    minimize_shackle,
    create_fade,
};

struct WindowAnimation {
    int32_t sprite = 0;          // sprite and quad number of the snapshot
    float x = 0, y = 0;
    float velocityX = 0, accelerationX = 0;
    float width = 0, height = 0;
    float angle = 0;             // degrees, clockwise on screen
    AnimationKind name = AnimationKind::none;
    float opacity = 0;
    int16_t counter = 0;
    int32_t window = 0;          // id of the window it stands in for (the window is not drawn while
                                 // it runs, see animationFor); 0 none
    int32_t id = 0;              // identity of the running animation
};

// The animations' part of the toolkit state (the one instance is `toolkit`, window.h).
struct AnimationGlobals {
    std::vector<WindowAnimation> animationList;  // running, in start order; at most 10
    int32_t nextAnimationSprite = 0;             // snapshot sprite for the next animation
    int32_t animationCounter = 0;                // ids of started animations
};

// Starts an animation for the window (by id); returns the new animation's id, 0 when refused.
int32_t startAnimation(const GuiWindow& window, AnimationKind name);
void updateAnimations();
// The animation last started that stands in for this live window (any but a close), or nullptr:
// the window is drawn only when there is none.
const WindowAnimation* animationFor(int32_t window);
void drawAnimations();
