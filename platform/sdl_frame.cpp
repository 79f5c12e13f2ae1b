// The frame on the screen: every drawing call that lands on the screen becomes an operation of the
// frame; at flip the operations are compared with the last frame's and drawn again only inside the
// region that may differ (damage.h), or all at once in the whole-frame mode. Also the check that
// draws every frame whole apart and compares, and the cache of rendered overlay texts. Owns the
// frame state.
//
// The damage path gives exactly the whole frame's pixels (the argument is in platform/DAMAGE.md) as
// long as the operations drawn at flip show the pictures of their time: a sprite that an operation
// of this frame named may not change before the flip, and a read of the screen must see what was
// drawn so far. In both cases the frame so far is drawn at once and the rest of it follows at once
// (beforeSpriteChange, settleScreen).
#include "platform/platform.h"
#include "platform/sdl_backend.h"

#include <cstdio>
#include <cstring>

namespace platform {

namespace sdl {

FrameState frame;

namespace {

// A region is drawn and presented in at most kColumns x kRows boxes (see damage::simplify). Each
// rectangle presented costs as much as about kRectanglePixels pixels sent to the window system;
// when the boxes cost more than the whole screen, the whole screen is presented. Both measured
// under Xvfb (platform/DAMAGE.md).
constexpr int kColumns = 16;
constexpr int kRows = 8;
constexpr double kRectanglePixels = 4000.0;

const damage::DamageLimits kLimits{};

void drawOp(const damage::Op& op, const PendingDraw& with, const Canvas& canvas, const Clip* clip) {
    if (std::holds_alternative<damage::Fill>(op.what)) {
        fillOn(canvas, op, clip);
    } else if (std::holds_alternative<damage::Display>(op.what)) {
        displayOn(canvas, *with.sprite, op, clip);
    } else if (std::holds_alternative<damage::Quad>(op.what)) {
        quadOn(canvas, *with.sprite, op, clip);
    } else {
        textOn(canvas, with.text, op, clip);
    }
}

// The pending operations, whole or inside the clip.
void drawPending(const Canvas& canvas, const Clip* clip) {
    for (size_t i = 0; i < frame.pending.ops.size(); ++i) {
        const damage::Op& op = frame.pending.ops[i];
        if (!clip || frame.region.intersects(op.extent)) drawOp(op, frame.pendingDraws[i], canvas, clip);
    }
}

Canvas checkCanvas() { return Canvas{frame.checkBuffer.get(), frame.checkImage.get()}; }

// Draws the pending operations so far on the back buffer at once; the rest of the frame follows at once.
void drawPendingNow() {
    if (frame.immediate) return;
    frame.immediate = true;
    const Canvas canvas = screenCanvas();
    if (canvas.surface) drawPending(canvas, nullptr);
}

void makeCheckBuffer() {
    frame.checkImage.reset();
    frame.checkBuffer.reset();
    SDL_Surface* b = screen.backBuffer.get();
    if (!frame.check || !b) return;
    frame.checkBuffer = newPicture(b->w, b->h);
    if (!frame.checkBuffer) return;
    for (int y = 0; y < b->h; ++y) std::memcpy(rowOf(frame.checkBuffer.get(), y), rowOf(b, y), static_cast<size_t>(b->w) * 4);
    frame.checkImage.reset(pixman_image_create_bits(PIXMAN_x8r8g8b8, b->w, b->h,
                                                    static_cast<uint32_t*>(frame.checkBuffer->pixels),
                                                    frame.checkBuffer->pitch));
}

// After a flip: the back buffer against the whole frame drawn apart. A difference is counted and
// told, and the back buffer takes the whole frame, so later frames are checked on their own.
void compareWithCheck() {
    SDL_Surface* b = screen.backBuffer.get();
    SDL_Surface* c = frame.checkBuffer.get();
    if (!b || !c || b->w != c->w || b->h != c->h) return;
    const size_t rowBytes = static_cast<size_t>(b->w) * 4;
    for (int y = 0; y < b->h; ++y) {
        const Uint32* got = rowOf(b, y);
        const Uint32* want = rowOf(c, y);
        if (std::memcmp(got, want, rowBytes) == 0) continue;
        int x = 0;
        while (got[x] == want[x]) ++x;
        if (frame.checkFailures++ == 0) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "flip %llu: pixel (%d, %d) is %08X in the damage path and %08X in the whole frame",
                          static_cast<unsigned long long>(frame.stamp), x, y, static_cast<unsigned>(got[x]),
                          static_cast<unsigned>(want[x]));
            frame.checkReport = text;
        }
        for (int r = 0; r < b->h; ++r) std::memcpy(rowOf(b, r), rowOf(c, r), rowBytes);
        screen.windowStale = true;
        return;
    }
}

// The pictures changed since the last flip, for the damage of the operations that show them.
std::vector<damage::ChangedPicture> changedPictures() {
    std::vector<damage::ChangedPicture> pictures;
    for (const auto& [n, generation] : frame.changedSprites) {
        Sprite* s = findSprite(n);
        if (s && s->generation == generation) pictures.push_back({n, generation, &s->changes});
    }
    return pictures;
}

void forgetChanges() {
    for (const auto& [n, generation] : frame.changedSprites) {
        Sprite* s = findSprite(n);
        if (s && s->generation == generation) {
            s->changes.clear();
            s->changesListed = false;
        }
    }
    frame.changedSprites.clear();
    // A sprite still being drawn into goes on marking its tiles: it stays on the list.
    if (Sprite* s = findSprite(draw.target)) touchChanges(draw.target, *s);
}

// Texts no operation of the frame just flipped used are rendered again when they come back.
void forgetUnusedTexts() {
    for (auto it = frame.texts.begin(); it != frame.texts.end();) {
        if (it->second.usedInFrame != frame.stamp) {
            it = frame.texts.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

uint64_t newGeneration() { return ++frame.generations; }

void touchChanges(int n, Sprite& s) {
    s.changes.touched = true;
    if (s.changesListed) return;
    s.changesListed = true;
    frame.changedSprites.emplace_back(n, s.generation);
}

void submit(damage::Op& op, const PendingDraw& with) {
    op.key = damage::opKey(op.what);
    frame.pending.ops.push_back(op);
    frame.pendingDraws.push_back(with);
    if (frame.check && frame.checkBuffer) drawOp(op, with, checkCanvas(), nullptr);
    if (frame.immediate) {
        drawOp(op, with, screenCanvas(), nullptr);
        return;
    }
    if (!with.sprite) return;
    with.sprite->usedInFrame = frame.stamp;
    // Drawn into right now: the plots that follow must not show through this operation.
    int sprite = 0;
    uint64_t generation = 0;
    if (op.showsPicture(sprite, generation) && sprite == draw.target) drawPendingNow();
}

void beforeSpriteChange(int n) {
    if (frame.immediate) return;
    auto it = spriteState.sprites.find(n);
    if (it != spriteState.sprites.end() && it->second.usedInFrame == frame.stamp) drawPendingNow();
}

void settleScreen() {
    if (!frame.pending.ops.empty()) drawPendingNow();
}

SDL_Surface* renderedText(const std::string& text, uint32_t colour, uint64_t& id) {
    std::string key(4, '\0');
    std::memcpy(key.data(), &colour, 4);
    key += text;
    TextEntry& entry = frame.texts[key];
    if (!entry.rendered) {
        const SDL_Color fg{static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour >> 16),
                           255};
        const SDL_Color bg{0, 0, 0, 255};
        entry.rendered.reset(TTF_RenderText_Shaded(screen.font.get(), text.c_str(), fg, bg));
        entry.id = ++frame.textIds;
    }
    entry.usedInFrame = frame.stamp;
    id = entry.id;
    return entry.rendered.get();
}

PresentPlan finishFrame() {
    PresentPlan plan;
    frame.boxes.clear();
    SDL_Surface* back = screen.backBuffer.get();
    FrameStats stats;
    bool keepChanges = false;
    if (!back) {
        frame.shownValid = false;
    } else if (frame.mode == FrameMode::Whole) {
        // Drawn as the calls came: the reference.
        frame.shownValid = false;
        plan.whole = stats.drawnWhole = true;
    } else if (frame.immediate) {
        // Drawn as the calls came since a read or a change mid-frame: every operation shows the
        // picture of its time, so pictures changed later in the frame stay counted as changed.
        frame.shownValid = true;
        keepChanges = true;
        plan.whole = stats.drawnWhole = true;
    } else if (!frame.shownValid) {
        drawPending(screenCanvas(), nullptr);
        frame.shownValid = true;
        plan.whole = stats.drawnWhole = true;
    } else {
        const damage::Box whole{0, 0, back->w, back->h};
        damage::frameDamage(frame.shown, frame.pending, changedPictures(), whole, kLimits, frame.region);
        frame.boxes = damage::simplify(frame.region, whole, kColumns, kRows);
        const bool all = frame.boxes.size() == 1 && frame.boxes[0] == whole;
        Clip clip{&frame.boxes, frame.region.get()};
        const Canvas canvas = screenCanvas();
        if (all) {
            drawPending(canvas, nullptr);
        } else if (!frame.boxes.empty()) {
            pixman_image_set_clip_region32(canvas.image, clip.region);
            drawPending(canvas, &clip);
            pixman_image_set_clip_region32(canvas.image, nullptr);
        }
        stats.drawnWhole = all;
        stats.boxes = static_cast<int>(frame.boxes.size());
        for (const damage::Box& b : frame.boxes) stats.pixels += damage::boxArea(b);
        plan.whole = all || damage::cheaperWhole(frame.boxes, whole, kRectanglePixels, 1.0);
        plan.boxes = &frame.boxes;
    }
    if (back && stats.drawnWhole) {
        stats.boxes = 1;
        stats.pixels = static_cast<long long>(back->w) * back->h;
    }
    if (frame.check && back) compareWithCheck();
    stats.presentedWhole = plan.whole;
    frame.stats = stats;

    std::swap(frame.shown, frame.pending);
    frame.pending.clear();
    frame.pendingDraws.clear();
    if (!keepChanges) forgetChanges();
    forgetUnusedTexts();
    frame.stamp += 1;
    frame.immediate = frame.mode == FrameMode::Whole;
    return plan;
}

void screenOpened() {
    frame.shown.clear();
    frame.pending.clear();
    frame.pendingDraws.clear();
    frame.shownValid = false;
    frame.immediate = frame.mode == FrameMode::Whole;
    makeCheckBuffer();
}

void releaseFrame() { frame = FrameState{}; }

}  // namespace sdl

using namespace sdl;

void setFrameMode(FrameMode mode) {
    frame.mode = mode;
    if (mode == FrameMode::Whole) drawPendingNow();
}

FrameMode frameMode() { return frame.mode; }

void setDamageCheck(bool on) {
    frame.check = on;
    frame.checkFailures = 0;
    frame.checkReport.clear();
    // From the frame after this one: the check starts from the back buffer as it is, drawn so far.
    settleScreen();
    makeCheckBuffer();
}

long damageCheckFailures() { return frame.checkFailures; }
std::string damageCheckReport() { return frame.checkReport; }
FrameStats lastFrameStats() { return frame.stats; }

void spoilScreenPixel(int x, int y, uint32_t colour) {
    SDL_Surface* b = screen.backBuffer.get();
    if (b && x >= 0 && y >= 0 && x < b->w && y < b->h) rowOf(b, y)[x] = toPixel(colour);
}

}  // namespace platform
