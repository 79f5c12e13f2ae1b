// Window animations: snapshots of a window's place on the last composed screen, stepped once per
// tick of the toolkit's clock and drawn as textured quads. Owns the entries of
// toolkit.animationList and the snapshot sprites (skin slots 24 to 34) while they run, and the link
// from an animation to the window it stands in for: windows are found hidden by looking it up.
#include "toolkit/animation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/platform.h"
#include "toolkit/skin.h"
#include "toolkit/window.h"

namespace {

constexpr size_t kMaxAnimations = 10;

bool knownName(AnimationKind name) {
    switch (name) {
        case AnimationKind::close_rotate:
        case AnimationKind::close_fade:
        case AnimationKind::maximize_a:
        case AnimationKind::maximize_rotate:
        case AnimationKind::minimize_shackle:
        case AnimationKind::create_fade: return true;
        case AnimationKind::none: break;
    }
    return false;
}

bool spriteInUse(int32_t sprite) {
    return std::any_of(toolkit.animationList.begin(), toolkit.animationList.end(),
                       [sprite](const WindowAnimation& a) { return a.sprite == sprite; });
}

// Overlapping animations can keep the list from ever emptying, so counting up alone would run
// into the checkbox art and the font. The eleven snapshot slots are taken round-robin instead,
// skipping any still shown; with at most ten running one is always free.
int32_t chooseSnapshotSprite() {
    const int32_t first = skinSprite(SlotFirstSnapshot);
    const int32_t count = SlotLastSnapshot - SlotFirstSnapshot + 1;
    int32_t start = toolkit.nextAnimationSprite - first;
    if (start < 0 || start >= count) start = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t candidate = first + (start + i) % count;
        if (!spriteInUse(candidate)) return candidate;
    }
    return first;  // not reached while the list holds at most ten
}

// Returns true when the animation has run its course.
bool stepAnimation(WindowAnimation& a) {
    const float sw = static_cast<float>(toolkit.screenWidth), sh = static_cast<float>(toolkit.screenHeight);
    bool ended = false;
    if (a.name == AnimationKind::close_rotate) {
        a.angle += 10.0f;
        a.x += (a.width - a.width * 4.0f / 5.0f) / 2.0f;
        a.y += (a.height - a.height * 4.0f / 5.0f) / 2.0f;
        a.width = a.width * 4.0f / 5.0f;
        a.height = a.height * 4.0f / 5.0f;
        a.opacity -= 15.0f;
        ended = a.width == 0.0f || a.height == 0.0f || a.opacity <= 0.0f;
    } else if (a.name == AnimationKind::close_fade) {
        a.opacity -= 15.0f;
        ended = a.opacity <= 0.0f;
    } else if (a.name == AnimationKind::maximize_a) {
        if (a.width < sw) {
            if (a.x > 0.0f) a.x -= 20.0f;
            a.width += 40.0f;
        }
        if (a.height < sh) {
            if (a.y > 0.0f) a.y -= 20.0f;
            a.height += 40.0f;
        }
        ended = a.width >= sw && a.height >= sh;
    } else if (a.name == AnimationKind::maximize_rotate) {
        a.angle += 20.0f;
        ended = a.angle >= 360.0f;
    } else if (a.name == AnimationKind::minimize_shackle) {
        if (a.velocityX > 2.0f) {
            a.velocityX = 2.0f;
            a.accelerationX = -a.accelerationX;
        }
        if (a.velocityX < -2.0f) {
            a.velocityX = -2.0f;
            a.accelerationX = -a.accelerationX;
        }
        a.velocityX += a.accelerationX;
        a.x += a.velocityX;
        a.counter -= 1;
        ended = a.counter <= 0;
    } else if (a.name == AnimationKind::create_fade) {
        a.opacity += 15.0f;
        ended = a.opacity > 200.0f;
    }
    if (a.opacity < 0.0f) a.opacity = 0.0f;
    return ended;
}

bool isClose(AnimationKind name) {
    return name == AnimationKind::close_rotate || name == AnimationKind::close_fade;
}

int nearest(float value) {
    return static_cast<int>(std::nearbyint(value));
}

}  // namespace

int32_t startAnimation(const GuiWindow& window, AnimationKind name) {
    // A value outside the known kinds would never end and would hide its window for good: it
    // plays nothing, as `none` does.
    if (!toolkit.animationsEnabled || !knownName(name) ||
        toolkit.animationList.size() >= kMaxAnimations) {
        return 0;
    }
    const int32_t sprite = chooseSnapshotSprite();

    const int b = toolkit.windowBorder;
    int left = std::max(window.x - b, 0);
    int top = std::max(window.y - b, 0);
    int right = std::min(window.x + window.width + 2 * b, static_cast<int>(toolkit.screenWidth));
    int bottom = std::min(window.y + window.height + 2 * b, static_cast<int>(toolkit.screenHeight));
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);

    // Freed first: a copy the platform refuses must leave an empty snapshot, not an old one.
    platform::freeSprite(sprite);
    platform::grabSprite(sprite, left, top, right - left, bottom - top);
    platform::makeQuad(sprite);

    WindowAnimation a;
    a.sprite = sprite;
    a.x = static_cast<float>(left);
    a.y = static_cast<float>(top);
    a.width = static_cast<float>(right - left);
    a.height = static_cast<float>(bottom - top);
    a.name = name;
    a.window = window.id;
    if (isClose(name)) {
        a.opacity = 200.0f;
    } else if (name == AnimationKind::maximize_a || name == AnimationKind::maximize_rotate) {
        a.opacity = 250.0f;
    } else if (name == AnimationKind::minimize_shackle) {
        a.opacity = 250.0f;
        a.counter = 20;
        a.accelerationX = 1.0f;
    }  // create_fade starts invisible
    toolkit.animationCounter += 1;
    a.id = toolkit.animationCounter;
    toolkit.animationList.push_back(std::move(a));
    toolkit.nextAnimationSprite = sprite + 1;
    return toolkit.animationCounter;
}

void updateAnimations() {
    auto& list = toolkit.animationList;
    if (list.empty()) toolkit.nextAnimationSprite = skinSprite(SlotFirstSnapshot);
    // One step per tick: none in an update in which no tick passed, several after a slow frame,
    // so an animation lasts the same time at any frame rate.
    for (int tick = 0; tick < toolkit.updateTicks; ++tick) {
        for (size_t i = 0; i < list.size();) {
            WindowAnimation& a = list[i];
            if (!stepAnimation(a)) {
                ++i;
                continue;
            }
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

const WindowAnimation* animationFor(int32_t window) {
    const auto& list = toolkit.animationList;
    // The close animations stand in for a window that no longer exists.
    for (auto a = list.rbegin(); a != list.rend(); ++a)
        if (a->window == window && !isClose(a->name)) return &*a;
    return nullptr;
}

void drawAnimations() {
    for (const WindowAnimation& a : toolkit.animationList) {
        platform::zoomQuad(a.sprite, static_cast<float>(nearest(a.width)),
                           static_cast<float>(nearest(a.height)));
        platform::rotateQuad(a.sprite, static_cast<float>(nearest(a.angle)));
        platform::drawQuad(a.sprite, static_cast<float>(nearest(a.x)), static_cast<float>(nearest(a.y)),
                           nearest(a.opacity));
    }
}
