// SDL-backed drawing: numbered sprites (created, loaded from and saved as BMP, grabbed from the
// back buffer, displayed with clipping and the black key) and the 2D drawing of pixels, boxes and
// overlay text; textured quads are in sdl_quad.cpp. Owns the sprites and the drawing target.
// Drawing into a sprite happens at once and marks the sprite's changed tiles; drawing onto the
// screen becomes an operation of the frame (sdl_frame.cpp), drawn here by the *On functions on a
// canvas, whole or inside a clip. Sections: sprites and the draw target, sprite calls, displays,
// 2D drawing.
#include "platform/bmpfile.h"
#include "platform/platform.h"
#include "platform/safewrite.h"
#include "platform/sdl_backend.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace platform {

using damage::Box;

namespace sdl {

SpriteState spriteState;
DrawState draw;

Sprite* findSprite(int n) {
    auto it = spriteState.sprites.find(n);
    return it == spriteState.sprites.end() || !it->second.pixels ? nullptr : &it->second;
}

SurfacePtr newPicture(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, kPixelFormat));
    if (s) SDL_FillRect(s.get(), nullptr, 0);
    return s;
}

// Every way of giving a number a new picture goes through here, so quads and draw targets follow.
// A quad made under the number stays made, at the new picture's size and upright.
Sprite& installSprite(int n, SurfacePtr pixels) {
    beforeSpriteChange(n);
    Sprite& s = spriteState.sprites[n];
    const bool hadQuad = s.quad.made;
    s = Sprite{};
    s.clip = {0, 0, pixels->w, pixels->h};
    s.quad.made = hadQuad;
    s.quad.width = static_cast<float>(pixels->w);
    s.quad.height = static_cast<float>(pixels->h);
    s.generation = newGeneration();  // operations naming the old picture no longer match
    s.changes.resize(pixels->w, pixels->h);
    s.pixels = std::move(pixels);
    if (draw.target == n) refreshDrawTarget();
    return s;
}

void markChanged(int target) {
    if (target == kScreenTarget) return;
    if (Sprite* s = findSprite(target)) s->sourceDirty = true;
}

void markTarget(const damage::Box& area) {
    Sprite* s = findSprite(draw.target);
    if (!s) return;
    touchChanges(draw.target, *s);
    s->changes.markBox(area);
    s->sourceDirty = true;
}

// The surface that 2D drawing and sprite displays land on: the current target, else the screen.
SDL_Surface* targetSurface() {
    if (draw.target != kScreenTarget && draw.target != kNoTarget) {
        Sprite* s = findSprite(draw.target);
        return s ? s->pixels.get() : nullptr;
    }
    return screen.backBuffer.get();
}

SDL_Surface* drawSurface() {  // plot, box and text: only between startDrawing and stopDrawing
    return draw.target == kNoTarget ? nullptr : targetSurface();
}

// Plot writes a sprite target's pixels directly and marks its tiles. The screen gets no pixel
// pointer: plot's bounds test then fails for it and the plot becomes an operation.
void refreshDrawTarget() {
    draw.pixels = nullptr;
    draw.pitch = draw.width = draw.height = 0;
    draw.changedTiles = nullptr;
    draw.tileStride = 0;
    if (draw.target == kScreenTarget || draw.target == kNoTarget) return;
    Sprite* s = findSprite(draw.target);
    if (!s) return;
    draw.pixels = static_cast<Uint32*>(s->pixels->pixels);
    draw.pitch = s->pixels->pitch / 4;
    draw.width = s->pixels->w;
    draw.height = s->pixels->h;
    touchChanges(draw.target, *s);
    draw.changedTiles = s->changes.tiles.data();
    draw.tileStride = s->changes.tilesX;
}

void releaseSprites() {
    draw = DrawState{};
    spriteState.sprites.clear();
}

Canvas screenCanvas() { return Canvas{screen.backBuffer.get(), screen.screenImage.get()}; }

}  // namespace sdl

using namespace sdl;

// ---- Sprites -----------------------------------------------------------------------------------

void createSprite(int n, int width, int height) {
    SurfacePtr s = newPicture(width, height);
    if (!s) {
        freeSprite(n);
        return;
    }
    installSprite(n, std::move(s));
}

bool loadSprite(int n, const std::string& path) {
    SurfacePtr loaded(SDL_LoadBMP(hostPath(path).c_str()));
    SurfacePtr converted;
    if (loaded && loaded->w > 0 && loaded->h > 0)
        converted.reset(SDL_ConvertSurfaceFormat(loaded.get(), kPixelFormat, 0));
    if (!converted) {
        freeSprite(n);
        return false;
    }
    installSprite(n, std::move(converted));
    return true;
}

void grabSprite(int n, int x, int y, int width, int height) {
    settleScreen();  // the copy shows what was drawn so far
    SDL_Surface* src = screen.backBuffer.get();
    if (!src || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > src->w || y + height > src->h)
        return;
    SurfacePtr s = newPicture(width, height);
    if (!s) return;
    for (int row = 0; row < height; ++row)
        std::memcpy(rowOf(s.get(), row), rowOf(src, y + row) + x, static_cast<size_t>(width) * 4);
    installSprite(n, std::move(s));
}

bool saveSprite(int n, const std::string& path) {
    Sprite* sprite = findSprite(n);
    if (!sprite || path.empty()) return false;
    SDL_Surface* s = sprite->pixels.get();
    // A failed save never leaves half a file and never damages the previous one.
    SafeFile file;
    if (!file.open(hostPath(path))) return false;
    const std::unique_ptr<PictureEncoder> encoder = startBmp(file, s->w, s->h);
    if (!encoder) return false;
    std::vector<Uint8> row(static_cast<size_t>(s->w) * 3);
    for (int y = 0; y < s->h; ++y) {
        const Uint32* from = rowOf(s, y);
        for (int x = 0; x < s->w; ++x)
            SDL_GetRGB(from[x], s->format, &row[3 * static_cast<size_t>(x)], &row[3 * static_cast<size_t>(x) + 1],
                       &row[3 * static_cast<size_t>(x) + 2]);
        if (!encoder->writeRows(row.data(), 1)) return false;
    }
    return encoder->finish() && file.finish() && file.publish();
}

void freeSprite(int n) {
    auto it = spriteState.sprites.find(n);
    if (it == spriteState.sprites.end()) return;
    beforeSpriteChange(n);
    spriteState.sprites.erase(it);
    if (draw.target == n) refreshDrawTarget();
}

bool spriteExists(int n) { return findSprite(n) != nullptr; }

int spriteWidth(int n) {
    Sprite* s = findSprite(n);
    return s ? s->clip.w : 0;
}

int spriteHeight(int n) {
    Sprite* s = findSprite(n);
    return s ? s->clip.h : 0;
}

namespace {

// The part of a w x h picture placed at (x, y) that lands on a target of tw x th, in target pixels,
// worked out wide: a position far off the target (a huge pan) cannot be negated or subtracted from
// in an int.
damage::Box landing(int x, int y, int w, int h, int tw, int th) {
    const long long x0 = std::max<long long>(x, 0), y0 = std::max<long long>(y, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(x) + w, tw);
    const long long y1 = std::min<long long>(static_cast<long long>(y) + h, th);
    if (x0 >= x1 || y0 >= y1) return {};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
}

// Copies the picture's clip part placed at (x, y) onto dst inside `area` (dst pixels).
void copyPart(SDL_Surface* src, const SDL_Rect& clip, SDL_Surface* dst, int x, int y, const damage::Box& area,
              bool keyed) {
    const int width = area.x2 - area.x1;
    std::vector<Uint32> copy;  // a sprite displayed onto itself reads from a copy of its rows
    for (int row = area.y1; row < area.y2; ++row) {
        const Uint32* from = rowOf(src, clip.y + (row - y)) + clip.x + (area.x1 - x);
        if (src == dst) {
            copy.assign(from, from + width);
            from = copy.data();
        }
        Uint32* to = rowOf(dst, row) + area.x1;
        if (!keyed) {
            std::memmove(to, from, static_cast<size_t>(width) * 4);
            continue;
        }
        for (int i = 0; i < width; ++i)
            if (from[i] & 0xFFFFFFu) to[i] = from[i];
    }
}

void displayPart(int n, int x, int y, bool keyed) {
    Sprite* sprite = findSprite(n);
    SDL_Surface* dst = targetSurface();
    if (!sprite || !dst) return;
    const damage::Box area = landing(x, y, sprite->clip.w, sprite->clip.h, dst->w, dst->h);
    if (damage::boxEmpty(area)) return;
    if (dst != screen.backBuffer.get()) {  // into a sprite: at once
        copyPart(sprite->pixels.get(), sprite->clip, dst, x, y, area, keyed);
        markTarget(area);
        return;
    }
    damage::Op op;
    op.what = damage::Display{n, keyed ? 1u : 0u, sprite->generation, x, y,
                              Box{sprite->clip.x, sprite->clip.y, sprite->clip.x + sprite->clip.w,
                                  sprite->clip.y + sprite->clip.h}};
    op.extent = area;
    submit(op, PendingDraw{sprite, nullptr});
}

}  // namespace

namespace sdl {

void displayOn(const Canvas& canvas, Sprite& sprite, const damage::Op& op, const Clip* clip) {
    const damage::Display& d = std::get<damage::Display>(op.what);
    const SDL_Rect part{d.clip.x1, d.clip.y1, d.clip.x2 - d.clip.x1, d.clip.y2 - d.clip.y1};
    const bool keyed = d.keyed != 0;
    if (!clip) {
        copyPart(sprite.pixels.get(), part, canvas.surface, d.x, d.y, op.extent, keyed);
        return;
    }
    for (const damage::Box& b : *clip->boxes) {
        const damage::Box area = damage::intersect(b, op.extent);
        if (!damage::boxEmpty(area)) copyPart(sprite.pixels.get(), part, canvas.surface, d.x, d.y, area, keyed);
    }
}

}  // namespace sdl

void displaySprite(int n, int x, int y) { displayPart(n, x, y, false); }
void displaySpriteKeyed(int n, int x, int y) { displayPart(n, x, y, true); }

void clipSprite(int n, int x, int y, int width, int height) {
    Sprite* s = findSprite(n);
    if (!s) return;
    const int w = s->pixels->w, h = s->pixels->h;
    const long long x0 = std::clamp<long long>(x, 0, w), y0 = std::clamp<long long>(y, 0, h);
    const long long x1 = std::clamp<long long>(static_cast<long long>(x) + std::max(width, 0), x0, w);
    const long long y1 = std::clamp<long long>(static_cast<long long>(y) + std::max(height, 0), y0, h);
    s->clip = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

uint32_t spritePixel(int n, int x, int y) {
    Sprite* s = findSprite(n);
    if (!s || x < 0 || y < 0 || x >= s->pixels->w || y >= s->pixels->h) return 0;
    return toColour(rowOf(s->pixels.get(), y)[x]);
}

// ---- 2D drawing -------------------------------------------------------------------------------

namespace sdl {

void fillOn(const Canvas& canvas, const damage::Op& op, const Clip* clip) {
    auto fill = [&](const Box& b) {
        SDL_Rect r{b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1};
        SDL_FillRect(canvas.surface, &r, std::get<damage::Fill>(op.what).pixel);
    };
    if (!clip) {
        fill(op.extent);
        return;
    }
    for (const Box& b : *clip->boxes) {
        const Box part = damage::intersect(b, op.extent);
        if (!damage::boxEmpty(part)) fill(part);
    }
}

void textOn(const Canvas& canvas, SDL_Surface* rendered, const damage::Op& op, const Clip* clip) {
    const damage::Text& t = std::get<damage::Text>(op.what);
    SDL_Rect at{t.x, t.y, 0, 0};
    if (!clip) {
        SDL_BlitSurface(rendered, nullptr, canvas.surface, &at);
        return;
    }
    for (const Box& b : *clip->boxes) {
        const Box part = damage::intersect(b, op.extent);
        if (damage::boxEmpty(part)) continue;
        const SDL_Rect r{part.x1, part.y1, part.x2 - part.x1, part.y2 - part.y1};
        SDL_SetClipRect(canvas.surface, &r);
        at = SDL_Rect{t.x, t.y, 0, 0};  // the blit writes the clipped rectangle back into it
        SDL_BlitSurface(rendered, nullptr, canvas.surface, &at);
    }
    SDL_SetClipRect(canvas.surface, nullptr);
}

}  // namespace sdl

namespace {

// A solid box on the screen, as an operation.
void fillScreen(int x, int y, int width, int height, Uint32 pixel) {
    if (!screen.backBuffer) return;
    damage::Op op;
    op.what = damage::Fill{x, y, width, height, pixel};
    op.extent = landing(x, y, width, height, screen.backBuffer->w, screen.backBuffer->h);
    if (damage::boxEmpty(op.extent)) return;
    submit(op, PendingDraw{});
}

// A plot that failed plot's bounds test: on the screen it is a one-pixel operation.
[[gnu::noinline]] void plotOutside(int x, int y, uint32_t colour) {
    if (draw.target == kScreenTarget) fillScreen(x, y, 1, 1, toPixel(colour));
}

}  // namespace

void clearScreen(uint32_t colour) {
    if (!screen.backBuffer) return;
    fillScreen(0, 0, screen.backBuffer->w, screen.backBuffer->h, toPixel(colour));
}

void startDrawing(int target) {
    // Operations of this frame that named the sprite must show it as it was.
    if (target != kScreenTarget) beforeSpriteChange(target);
    draw.target = target;
    refreshDrawTarget();
    markChanged(target);
}

void stopDrawing() {
    markChanged(draw.target);
    draw = DrawState{};
}

void plot(int x, int y, uint32_t colour) {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(draw.width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(draw.height)) {
        plotOutside(x, y, colour);
        return;
    }
    draw.pixels[static_cast<size_t>(y) * draw.pitch + x] = toPixel(colour);
    draw.changedTiles[static_cast<size_t>(y >> damage::PictureChanges::kTileShift) * draw.tileStride +
                      (x >> damage::PictureChanges::kTileShift)] = 1;
}

void box(int x, int y, int width, int height, uint32_t colour) {
    if (draw.target == kNoTarget || width <= 0 || height <= 0) return;
    if (draw.target == kScreenTarget) {
        fillScreen(x, y, width, height, toPixel(colour));
        return;
    }
    Sprite* target = findSprite(draw.target);
    if (!target) return;
    SDL_Rect r{x, y, width, height};
    SDL_FillRect(target->pixels.get(), &r, toPixel(colour));
    markTarget(landing(x, y, width, height, target->pixels->w, target->pixels->h));
}

void drawDefaultText(int x, int y, const std::string& text, uint32_t colour) {
    SDL_Surface* s = drawSurface();
    if (!s || !screen.font || text.empty()) return;
    uint64_t textId = 0;
    SDL_Surface* rendered = renderedText(text, colour, textId);
    if (!rendered) return;
    const Box area = landing(x, y, rendered->w, rendered->h, s->w, s->h);
    if (damage::boxEmpty(area)) return;
    if (draw.target != kScreenTarget) {  // into a sprite: at once
        SDL_Rect at{x, y, 0, 0};
        SDL_BlitSurface(rendered, nullptr, s, &at);
        markTarget(area);
        return;
    }
    damage::Op op;
    op.what = damage::Text{x, y, textId};
    op.extent = area;
    submit(op, PendingDraw{nullptr, rendered});
}

}  // namespace platform
