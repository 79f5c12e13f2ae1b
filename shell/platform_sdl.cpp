// SDL-backed platform: the window, the 800 x 600 back buffer drawn by SDL's software renderer,
// numbered sprites and their quads, 2D drawing, the overlay font, events, keyboard and mouse
// snapshots, scripted input, time and chance. Owns every SDL object; the only file that includes SDL.
// Sections: state and helpers, lifecycle, screen, sprites (with BMP saving), quads, 2D drawing,
// input model, window events, keyboard, mouse, scripted input, time and chance.
#include "shell/platform.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <numbers>
#include <memory>
#include <optional>
#include <random>
#include <thread>

namespace platform {

namespace {

// ---- Owning handles --------------------------------------------------------------------------

struct SurfaceDeleter { void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); } };
struct TextureDeleter { void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); } };
struct RendererDeleter { void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); } };
struct WindowDeleter { void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); } };
struct FontDeleter { void operator()(TTF_Font* f) const { TTF_CloseFont(f); } };
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using FontPtr = std::unique_ptr<TTF_Font, FontDeleter>;

constexpr const char* kOverlayFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr int kOverlayFontPoints = 13;  // a 16-pixel line for all printable ASCII
// Sprites and the back buffer share one 32-bit layout (0x00RRGGBB), the X11 window surface's own,
// so displays are row copies and presenting is a plain copy.
constexpr Uint32 kPixelFormat = SDL_PIXELFORMAT_RGB888;

// ---- State -----------------------------------------------------------------------------------

struct ScreenState {
    bool started = false;          // init succeeded and shutdown has not run
    bool headless = false;         // no video subsystem, no window, input only from the script
    bool ttfStarted = false;
    FontPtr font;                  // the overlay font; empty when the file is missing
    WindowPtr window;
    SDL_Surface* windowSurface = nullptr;  // borrowed from the window; refetched after a resize
    SurfacePtr backBuffer;         // the screen every drawing call lands on
    RendererPtr renderer;          // software renderer into backBuffer, used for quads
};

struct Quad {
    bool made = false;             // makeQuad ran since the sprite was created
    float width = 0, height = 0;   // zoomed size
    float angle = 0;               // degrees, clockwise on screen, about the centre
    bool cornersSet = false;       // a four-corner transform replaces size and angle
    std::array<SDL_FPoint, 4> corners{};  // TL, TR, BR, BL offsets from the draw position
};

struct Sprite {
    SurfacePtr pixels;             // RGB888, the picture itself
    SDL_Rect clip{};               // part shown by displays (the whole picture until clipped)
    TexturePtr texture;            // quad texture with one transparent extra row and column
    bool textureDirty = true;      // pixels changed since the texture was made
    Quad quad;
};

struct SpriteState {
    std::map<int, Sprite> sprites;
};

constexpr int kNoTarget = -2;
struct DrawState {
    int target = kNoTarget;        // kScreenTarget, a sprite number, or none
    Uint32* pixels = nullptr;      // cached for plot: first pixel of the target
    int pitch = 0;                 // in pixels
    int width = 0, height = 0;
};

// One key's life. Events set `down` (and `pressed` when it goes down). examineKeyboard takes
// `snapshot` = down or pressed, so a key tapped between two snapshots is seen down once, and clears
// `pressed`. The release queries share `seenDown`: the first that sees the key down in a snapshot
// sets it, the first that then sees it up answers yes and clears it, so a release is reported once.
// The typed-text query keeps `typedDown`, the snapshot it last saw: a key down then and up now
// types `text`, what the layout gave for its last press.
struct KeyRecord {
    bool down = false;       // down now, from the events
    bool pressed = false;    // went down since the last snapshot
    bool snapshot = false;   // down in the snapshot the queries answer from
    bool seenDown = false;   // a release query saw it down in a snapshot
    bool typedDown = false;  // down at the previous typed-text query
    std::string text;        // what the layout gave for its last press
};

struct InputState {
    // keyboard
    std::array<KeyRecord, kKeyCount> keys{};
    int lastPressedKey = -1;                     // text input belongs to this key
    // mouse
    bool focused = true;
    int pointerX = 0, pointerY = 0;              // moved per event, clamped to the screen
    int pendingMoveX = 0, pendingMoveY = 0, pendingWheel = 0;
    std::array<bool, 3> buttonRaw{};             // index 1 left, 2 right
    std::array<bool, 3> buttonPressed{};
    std::array<bool, 3> buttonSnapshot{};
    int snapX = 0, snapY = 0, snapMoveX = 0, snapMoveY = 0, snapWheel = 0;
    // script
    std::deque<std::vector<InputEvent>> frames;
    size_t frameCursor = 0;                      // next event of frames.front()
};

struct ClockState {
    std::optional<double> fakeTicks;             // the faked clock's reading at fakeFrames 0
    double fakeFrameMs = 0.0;                    // the faked clock's step per mouse snapshot
    int64_t fakeFrames = 0;                      // mouse snapshots since fakeTicks was set
    std::mt19937_64 random{std::random_device{}()};
};

ScreenState screen;
SpriteState spriteState;
DrawState draw;
InputState input;
ClockState timeState;

// ---- Helpers ---------------------------------------------------------------------------------

Uint32 toPixel(uint32_t colour) {
    return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

uint32_t toColour(Uint32 pixel) {
    return ((pixel >> 16) & 0xFFu) | (pixel & 0xFF00u) | ((pixel & 0xFFu) << 16);
}

Uint32* rowOf(SDL_Surface* s, int y) {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch);
}

Sprite* findSprite(int n) {
    auto it = spriteState.sprites.find(n);
    return it == spriteState.sprites.end() || !it->second.pixels ? nullptr : &it->second;
}

// The renderer may queue work; direct pixel access must see everything drawn before it.
void syncScreen() {
    if (screen.renderer) SDL_RenderFlush(screen.renderer.get());
}

SurfacePtr newPicture(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, kPixelFormat));
    if (s) SDL_FillRect(s.get(), nullptr, 0);
    return s;
}

void refreshDrawTarget();

// Every way of giving a number a new picture goes through here, so quads and draw targets follow.
// A quad made under the number stays made, at the new picture's size and upright.
Sprite& installSprite(int n, SurfacePtr pixels) {
    Sprite& s = spriteState.sprites[n];
    const bool hadQuad = s.quad.made;
    s = Sprite{};
    s.clip = {0, 0, pixels->w, pixels->h};
    s.quad.made = hadQuad;
    s.quad.width = static_cast<float>(pixels->w);
    s.quad.height = static_cast<float>(pixels->h);
    s.pixels = std::move(pixels);
    if (draw.target == n) refreshDrawTarget();
    return s;
}

void markChanged(int target) {
    if (target == kScreenTarget) return;
    if (Sprite* s = findSprite(target)) s->textureDirty = true;
}

// The surface that 2D drawing and sprite displays land on: the current target, else the screen.
SDL_Surface* targetSurface() {
    if (draw.target != kScreenTarget && draw.target != kNoTarget) {
        Sprite* s = findSprite(draw.target);
        return s ? s->pixels.get() : nullptr;
    }
    syncScreen();
    return screen.backBuffer.get();
}

SDL_Surface* drawSurface() {  // plot, box and text: only between startDrawing and stopDrawing
    return draw.target == kNoTarget ? nullptr : targetSurface();
}

void refreshDrawTarget() {
    SDL_Surface* s = drawSurface();
    if (!s) {
        draw.pixels = nullptr;
        draw.pitch = draw.width = draw.height = 0;
        return;
    }
    draw.pixels = static_cast<Uint32*>(s->pixels);
    draw.pitch = s->pitch / 4;
    draw.width = s->w;
    draw.height = s->h;
}

std::string hostSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void dropTextures() {
    for (auto& [n, s] : spriteState.sprites) {
        s.texture.reset();
        s.textureDirty = true;
    }
}

}  // namespace

// ---- Lifecycle ---------------------------------------------------------------------------------

void shutdown() {
    draw = DrawState{};
    spriteState.sprites.clear();   // textures go before their renderer
    screen.renderer.reset();
    screen.backBuffer.reset();
    screen.windowSurface = nullptr;
    if (screen.window) SDL_SetRelativeMouseMode(SDL_FALSE);
    screen.window.reset();
    screen.font.reset();
    if (screen.ttfStarted) TTF_Quit();
    if (screen.started) SDL_Quit();
    screen = ScreenState{};
    input = InputState{};
    timeState = ClockState{};
}

bool init(bool headless) {
    shutdown();
    // The window only shows a finished software frame: present it through the window system's
    // own shared-memory framebuffer. Otherwise SDL presents through an OpenGL renderer, which on a
    // machine without a GPU loads a software GL stack of about 90 MB for a plain copy.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(headless ? 0 : SDL_INIT_VIDEO) != 0) {
        SDL_Quit();
        return false;
    }
    screen.started = true;
    screen.headless = headless;
    if (TTF_Init() == 0) {
        screen.ttfStarted = true;
        screen.font.reset(TTF_OpenFont(kOverlayFontPath, kOverlayFontPoints));
    }
    return true;
}

bool isHeadless() { return screen.headless; }

std::string executableFolder() {
    char* base = SDL_GetBasePath();
    if (!base) return {};
    std::string folder(base);
    SDL_free(base);
    return folder;
}

// ---- Screen ------------------------------------------------------------------------------------

bool openWindow(int width, int height, const std::string& title) {
    if (!screen.started) return false;
    if (screen.headless) return true;
    screen.windowSurface = nullptr;
    screen.window.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         width, height, SDL_WINDOW_RESIZABLE));
    if (!screen.window) return false;
    SDL_SetRelativeMouseMode(SDL_TRUE);
    SDL_StartTextInput();
    return true;
}

bool openScreen(int width, int height) {
    if (!screen.started) return false;
    dropTextures();
    screen.renderer.reset();
    screen.backBuffer = newPicture(width, height);
    if (!screen.backBuffer) return false;
    screen.renderer.reset(SDL_CreateSoftwareRenderer(screen.backBuffer.get()));
    if (!screen.renderer) {
        screen.backBuffer.reset();
        return false;
    }
    if (draw.target == kScreenTarget) refreshDrawTarget();
    return true;
}

void clearScreen(uint32_t colour) {
    if (!screen.backBuffer) return;
    syncScreen();
    SDL_FillRect(screen.backBuffer.get(), nullptr, toPixel(colour));
}

void flip() {
    if (!screen.backBuffer) return;
    syncScreen();
    if (!screen.window) return;
    if (!screen.windowSurface) {
        screen.windowSurface = SDL_GetWindowSurface(screen.window.get());
        if (!screen.windowSurface) return;
        SDL_FillRect(screen.windowSurface, nullptr, 0);  // beyond the screen when the window grew
    }
    SDL_BlitSurface(screen.backBuffer.get(), nullptr, screen.windowSurface, nullptr);
    SDL_UpdateWindowSurface(screen.window.get());
}

int screenWidth() { return screen.backBuffer ? screen.backBuffer->w : 0; }
int screenHeight() { return screen.backBuffer ? screen.backBuffer->h : 0; }

uint32_t screenPixel(int x, int y) {
    SDL_Surface* s = screen.backBuffer.get();
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0;
    syncScreen();
    return toColour(rowOf(s, y)[x]);
}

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
    SurfacePtr loaded(SDL_LoadBMP(hostSeparators(path).c_str()));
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
    SDL_Surface* src = screen.backBuffer.get();
    if (!src || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > src->w || y + height > src->h)
        return;
    SurfacePtr s = newPicture(width, height);
    if (!s) return;
    syncScreen();
    for (int row = 0; row < height; ++row)
        std::memcpy(rowOf(s.get(), row), rowOf(src, y + row) + x, static_cast<size_t>(width) * 4);
    installSprite(n, std::move(s));
}

namespace {

void putLittleEndian(std::vector<Uint8>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<Uint8>(value >> (8 * i)));
}

// An uncompressed 24-bit bitmap: 14-byte file header, 40-byte info header, rows bottom-up in
// blue-green-red order, each row padded with zeros to a multiple of four bytes.
std::vector<Uint8> encodeBmp(SDL_Surface* s) {
    const uint32_t rowBytes = static_cast<uint32_t>(s->w) * 3;
    const uint32_t stride = (rowBytes + 3) & ~3u;
    const uint32_t imageSize = stride * static_cast<uint32_t>(s->h);
    std::vector<Uint8> out;
    out.reserve(54 + imageSize);
    out.push_back('B');
    out.push_back('M');
    putLittleEndian(out, 54 + imageSize, 4);
    putLittleEndian(out, 0, 4);
    putLittleEndian(out, 54, 4);
    putLittleEndian(out, 40, 4);
    putLittleEndian(out, static_cast<uint32_t>(s->w), 4);
    putLittleEndian(out, static_cast<uint32_t>(s->h), 4);
    putLittleEndian(out, 1, 2);
    putLittleEndian(out, 24, 2);
    putLittleEndian(out, 0, 4);
    putLittleEndian(out, imageSize, 4);
    for (int i = 0; i < 4; ++i) putLittleEndian(out, 0, 4);  // resolution x/y, colours used/important
    for (int y = s->h - 1; y >= 0; --y) {
        const Uint32* row = rowOf(s, y);
        for (int x = 0; x < s->w; ++x) {
            out.push_back(static_cast<Uint8>(row[x]));
            out.push_back(static_cast<Uint8>(row[x] >> 8));
            out.push_back(static_cast<Uint8>(row[x] >> 16));
        }
        for (uint32_t pad = rowBytes; pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

}  // namespace

bool saveSprite(int n, const std::string& path) {
    Sprite* sprite = findSprite(n);
    if (!sprite || path.empty()) return false;
    const std::vector<Uint8> bytes = encodeBmp(sprite->pixels.get());
    // Written beside the target and renamed over it, so a failed save never leaves half a file
    // and never destroys the previous one.
    const std::string target = hostSeparators(path);
    const std::string temporary = target + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

void freeSprite(int n) {
    auto it = spriteState.sprites.find(n);
    if (it == spriteState.sprites.end()) return;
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

void displayPart(int n, int x, int y, bool keyed) {
    Sprite* sprite = findSprite(n);
    SDL_Surface* dst = targetSurface();
    if (!sprite || !dst) return;
    SDL_Surface* src = sprite->pixels.get();
    // The part of the clip rectangle that lands on the target.
    int left = std::max(0, -x), top = std::max(0, -y);
    int right = std::min(sprite->clip.w, dst->w - x), bottom = std::min(sprite->clip.h, dst->h - y);
    if (left >= right || top >= bottom) return;
    const int width = right - left;
    std::vector<Uint32> copy;  // a sprite displayed onto itself reads from a copy of its rows
    for (int row = top; row < bottom; ++row) {
        const Uint32* from = rowOf(src, sprite->clip.y + row) + sprite->clip.x + left;
        if (src == dst) {
            copy.assign(from, from + width);
            from = copy.data();
        }
        Uint32* to = rowOf(dst, y + row) + x + left;
        if (!keyed) {
            std::memmove(to, from, static_cast<size_t>(width) * 4);
            continue;
        }
        for (int i = 0; i < width; ++i)
            if (from[i] & 0xFFFFFFu) to[i] = from[i];
    }
    markChanged(draw.target == kNoTarget ? kScreenTarget : draw.target);
}

}  // namespace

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

// ---- Textured quads ----------------------------------------------------------------------------

namespace {

// The quad texture: the picture with black made transparent, plus one transparent column and row.
// SDL's triangle filler samples only up to the second-to-last texel of a texture; with the extra
// texels the picture's last row and column are drawn like every other.
SDL_Texture* quadTexture(Sprite& s) {
    // Plots do not mark the picture changed (they must stay cheap), so the sprite being drawn into
    // always counts as changed.
    if (s.texture && !s.textureDirty && &s != findSprite(draw.target)) return s.texture.get();
    s.texture.reset();
    const int w = s.pixels->w, h = s.pixels->h;
    SurfacePtr rgba(SDL_CreateRGBSurfaceWithFormat(0, w + 1, h + 1, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!rgba) return nullptr;
    SDL_FillRect(rgba.get(), nullptr, 0);
    for (int y = 0; y < h; ++y) {
        const Uint32* from = rowOf(s.pixels.get(), y);
        Uint32* to = rowOf(rgba.get(), y);
        for (int x = 0; x < w; ++x) {
            const Uint32 rgb = from[x] & 0xFFFFFFu;
            to[x] = rgb ? (rgb | 0xFF000000u) : 0;
        }
    }
    s.texture.reset(SDL_CreateTextureFromSurface(screen.renderer.get(), rgba.get()));
    if (!s.texture) return nullptr;
    SDL_SetTextureBlendMode(s.texture.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(s.texture.get(), SDL_ScaleModeNearest);
    s.textureDirty = false;
    return s.texture.get();
}

// Corner positions become whole pixels; values a rounding error away from a whole number (the
// sine of 90 degrees in floating point) count as that number.
float wholePixel(float v) {
    const float nearest = std::round(v);
    return std::fabs(v - nearest) < 1e-3f ? nearest : std::floor(v);
}

Quad* findQuad(int n) {
    Sprite* s = findSprite(n);
    return s && s->quad.made ? &s->quad : nullptr;
}

}  // namespace

void makeQuad(int n) {
    Sprite* s = findSprite(n);
    if (!s) return;
    s->quad = Quad{};
    s->quad.made = true;
    s->quad.width = static_cast<float>(s->pixels->w);
    s->quad.height = static_cast<float>(s->pixels->h);
}

void zoomQuad(int n, float width, float height) {
    if (Quad* q = findQuad(n)) {
        q->width = width;
        q->height = height;
        q->cornersSet = false;
    }
}

void rotateQuad(int n, float degrees) {
    if (Quad* q = findQuad(n)) {
        q->angle = degrees;
        q->cornersSet = false;
    }
}

void transformQuad(int n, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
    if (Quad* q = findQuad(n)) {
        q->corners = {SDL_FPoint{x1, y1}, SDL_FPoint{x2, y2}, SDL_FPoint{x3, y3}, SDL_FPoint{x4, y4}};
        q->cornersSet = true;
    }
}

void drawQuad(int n, float x, float y, int opacity) {
    Sprite* sprite = findSprite(n);
    if (!sprite || !sprite->quad.made || !screen.renderer || opacity <= 0) return;
    const Quad& q = sprite->quad;
    const Uint8 alpha = static_cast<Uint8>(std::min(opacity, 255));

    // Screen positions of the picture's TL, TR, BR, BL corners.
    std::array<SDL_FPoint, 4> c{};
    if (q.cornersSet) {
        for (int i = 0; i < 4; ++i) c[i] = {x + q.corners[i].x, y + q.corners[i].y};
    } else {
        const float cx = x + q.width / 2, cy = y + q.height / 2;
        const double radians = static_cast<double>(q.angle) * std::numbers::pi / 180.0;
        const float cosA = static_cast<float>(std::cos(radians)), sinA = static_cast<float>(std::sin(radians));
        const std::array<SDL_FPoint, 4> local = {SDL_FPoint{-q.width / 2, -q.height / 2},
                                                 SDL_FPoint{q.width / 2, -q.height / 2},
                                                 SDL_FPoint{q.width / 2, q.height / 2},
                                                 SDL_FPoint{-q.width / 2, q.height / 2}};
        for (int i = 0; i < 4; ++i)  // y points down, so this turns clockwise on screen
            c[i] = {cx + local[i].x * cosA - local[i].y * sinA, cy + local[i].x * sinA + local[i].y * cosA};
    }
    for (auto& p : c) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        p = {wholePixel(p.x), wholePixel(p.y)};
    }

    SDL_Texture* texture = quadTexture(*sprite);
    if (!texture) return;
    const int w = sprite->pixels->w, h = sprite->pixels->h;
    SDL_Renderer* r = screen.renderer.get();

    // Upright and unmirrored: a plain stretched copy, exact for every size.
    if (c[0].y == c[1].y && c[2].y == c[3].y && c[0].x == c[3].x && c[1].x == c[2].x && c[0].x < c[1].x &&
        c[0].y < c[3].y) {
        const SDL_Rect source{0, 0, w, h};
        const SDL_Rect dest{static_cast<int>(c[0].x), static_cast<int>(c[0].y), static_cast<int>(c[1].x - c[0].x),
                            static_cast<int>(c[3].y - c[0].y)};
        SDL_SetTextureAlphaMod(texture, alpha);
        SDL_RenderCopy(r, texture, &source, &dest);
        return;
    }

    // Anything else: two triangles, each in its own call (SDL would otherwise merge them).
    // The triangle filler spreads the texture's full width over texels 0 to width - 2, which with
    // the extra transparent texels is exactly the picture.
    SDL_SetTextureAlphaMod(texture, 255);
    const std::array<SDL_FPoint, 4> tex = {SDL_FPoint{0, 0}, SDL_FPoint{1, 0}, SDL_FPoint{1, 1}, SDL_FPoint{0, 1}};
    const SDL_Color tint{255, 255, 255, alpha};
    auto vertex = [&](int i) { return SDL_Vertex{c[i], tint, tex[i]}; };
    const SDL_Vertex first[3] = {vertex(0), vertex(1), vertex(2)};
    const SDL_Vertex second[3] = {vertex(0), vertex(2), vertex(3)};
    SDL_RenderGeometry(r, texture, first, 3, nullptr, 0);
    SDL_RenderGeometry(r, texture, second, 3, nullptr, 0);
}

void beginQuads() { syncScreen(); }
void endQuads() { syncScreen(); }

// ---- 2D drawing -------------------------------------------------------------------------------

void startDrawing(int target) {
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
        static_cast<unsigned>(y) >= static_cast<unsigned>(draw.height))
        return;
    draw.pixels[static_cast<size_t>(y) * draw.pitch + x] = toPixel(colour);
}

void box(int x, int y, int width, int height, uint32_t colour) {
    SDL_Surface* s = drawSurface();
    if (!s || width <= 0 || height <= 0) return;
    SDL_Rect r{x, y, width, height};
    SDL_FillRect(s, &r, toPixel(colour));
    markChanged(draw.target);
}

void drawDefaultText(int x, int y, const std::string& text, uint32_t colour) {
    SDL_Surface* s = drawSurface();
    if (!s || !screen.font || text.empty()) return;
    const SDL_Color fg{static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour >> 16), 255};
    const SDL_Color bg{0, 0, 0, 255};
    SurfacePtr rendered(TTF_RenderText_Shaded(screen.font.get(), text.c_str(), fg, bg));
    if (!rendered) return;
    SDL_Rect at{x, y, 0, 0};
    SDL_BlitSurface(rendered.get(), nullptr, s, &at);
    markChanged(draw.target);
}

// ---- Input model ------------------------------------------------------------------------------

namespace {

// Keypad keys give their character whatever the num-lock state; these keys give none at all.
std::string fixedKeyText(int key, const std::string& layoutText) {
    switch (key) {
    case KeyKeypadDivide: return "/";
    case KeyKeypadMultiply: return "*";
    case KeyKeypadMinus: return "-";
    case KeyKeypadPlus: return "+";
    case KeyKeypadPeriod: return ".";
    case KeyReturn: case KeyEscape: case KeyBackspace: case KeyKeypadEnter: case KeyTab: return "";
    default: break;
    }
    if (key >= KeyKeypad1 && key < KeyKeypad0) return std::string(1, static_cast<char>('1' + key - KeyKeypad1));
    if (key == KeyKeypad0) return "0";
    if (!layoutText.empty() && static_cast<unsigned char>(layoutText[0]) < 0x20) return "";
    return layoutText;
}

bool isKeypadKey(int key) { return key >= KeyKeypadDivide && key <= KeyKeypadPeriod; }

void keyDown(int key, const std::string& text, bool fromLayout) {
    if (key < 0 || key >= kKeyCount) return;
    KeyRecord& k = input.keys[key];
    if (!k.down) k.pressed = true;
    k.down = true;
    input.lastPressedKey = key;
    // With SDL the text comes later, in its own event; a script gives it with the key.
    k.text = fixedKeyText(key, fromLayout ? std::string() : text);
}

void keyUp(int key) {
    if (key < 0 || key >= kKeyCount) return;
    input.keys[key].down = false;
}

void layoutText(const std::string& text) {
    const int key = input.lastPressedKey;
    if (key < 0 || key >= kKeyCount || isKeypadKey(key)) return;
    input.keys[key].text = fixedKeyText(key, text);
}

void moveBy(int dx, int dy) {
    if (!input.focused) return;
    const int maxX = std::max(screenWidth() - 1, 0), maxY = std::max(screenHeight() - 1, 0);
    input.pointerX = static_cast<int>(std::clamp<long long>(static_cast<long long>(input.pointerX) + dx, 0, maxX));
    input.pointerY = static_cast<int>(std::clamp<long long>(static_cast<long long>(input.pointerY) + dy, 0, maxY));
    input.pendingMoveX += dx;
    input.pendingMoveY += dy;
}

void button(int b, bool down) {
    if (b < 1 || b > 2) return;
    if (down && !input.buttonRaw[b]) input.buttonPressed[b] = true;
    input.buttonRaw[b] = down;
}

void applyEvent(const InputEvent& e) {
    switch (e.type) {
    case InputEvent::KeyDown: keyDown(e.code, e.text, false); break;
    case InputEvent::KeyUp: keyUp(e.code); break;
    case InputEvent::Motion: moveBy(e.dx, e.dy); break;
    case InputEvent::ButtonDown: button(e.code, true); break;
    case InputEvent::ButtonUp: button(e.code, false); break;
    case InputEvent::Wheel: if (input.focused) input.pendingWheel += e.code; break;
    case InputEvent::Close: break;
    case InputEvent::FocusLost: input.focused = false; break;
    case InputEvent::FocusGained: input.focused = true; break;
    }
}

WindowEvent pollWindow() {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return WindowEvent::None;
    switch (e.type) {
    case SDL_QUIT: return WindowEvent::Close;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: return WindowEvent::Close;
        case SDL_WINDOWEVENT_SIZE_CHANGED: screen.windowSurface = nullptr; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: input.focused = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: input.focused = false; break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
        if (!e.key.repeat) keyDown(e.key.keysym.scancode, "", true);
        break;
    case SDL_KEYUP: keyUp(e.key.keysym.scancode); break;
    case SDL_TEXTINPUT: layoutText(e.text.text); break;
    case SDL_MOUSEMOTION: moveBy(e.motion.xrel, e.motion.yrel); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int b = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : 0;
        button(b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    case SDL_MOUSEWHEEL:
        if (input.focused)
            input.pendingWheel += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        break;
    default: break;
    }
    return WindowEvent::Other;
}

}  // namespace

// ---- Window events ----------------------------------------------------------------------------

WindowEvent pollEvent() {
    if (screen.started && !screen.headless) return pollWindow();
    if (input.frames.empty()) return WindowEvent::None;
    std::vector<InputEvent>& frame = input.frames.front();
    if (input.frameCursor >= frame.size()) {
        input.frames.pop_front();
        input.frameCursor = 0;
        return WindowEvent::None;
    }
    const InputEvent& e = frame[input.frameCursor++];
    applyEvent(e);
    return e.type == InputEvent::Close ? WindowEvent::Close : WindowEvent::Other;
}

// ---- Keyboard ---------------------------------------------------------------------------------

void examineKeyboard() {
    for (KeyRecord& k : input.keys) {
        k.snapshot = k.down || k.pressed;
        k.pressed = false;
    }
}

bool keyHeld(int key) { return key >= 0 && key < kKeyCount && input.keys[key].snapshot; }

bool keyReleased(int key) {
    if (key < 0 || key >= kKeyCount) return false;
    KeyRecord& k = input.keys[key];
    if (k.snapshot) {
        k.seenDown = true;
        return false;
    }
    if (k.seenDown) {
        k.seenDown = false;
        return true;
    }
    return false;
}

bool anyKeyReleased() {
    bool any = false;
    for (int k = 0; k < kKeyCount; ++k) any = keyReleased(k) || any;
    return any;
}

std::string typedText() {
    std::string text;
    for (KeyRecord& k : input.keys) {
        if (k.typedDown && !k.snapshot) text += k.text;
        k.typedDown = k.snapshot;
    }
    return text;
}

// ---- Mouse ------------------------------------------------------------------------------------

void examineMouse() {
    if (input.focused) {
        input.snapX = input.pointerX;
        input.snapY = input.pointerY;
        input.snapMoveX = input.pendingMoveX;
        input.snapMoveY = input.pendingMoveY;
        input.snapWheel = input.pendingWheel;
    } else {
        // Motion that arrived before the focus went is dropped with it; the pointer stays put.
        input.pointerX = input.snapX;
        input.pointerY = input.snapY;
        input.snapMoveX = input.snapMoveY = input.snapWheel = 0;
    }
    input.pendingMoveX = input.pendingMoveY = input.pendingWheel = 0;
    // Every loop takes one mouse snapshot a frame: a faked clock keeps script time by them.
    if (timeState.fakeTicks) timeState.fakeFrames += 1;
    for (int b = 1; b <= 2; ++b) {
        input.buttonSnapshot[b] = input.buttonRaw[b] || input.buttonPressed[b];
        input.buttonPressed[b] = false;
    }
}

int mouseX() { return input.snapX; }
int mouseY() { return input.snapY; }
int mouseMoveX() { return input.snapMoveX; }
int mouseMoveY() { return input.snapMoveY; }
int mouseWheel() { return input.snapWheel; }
bool mouseButton(int b) { return b >= 1 && b <= 2 && input.buttonSnapshot[b]; }

// ---- Scripted input ---------------------------------------------------------------------------

void queueFrame(std::vector<InputEvent> events) { input.frames.push_back(std::move(events)); }
void injectEvent(const InputEvent& event) { applyEvent(event); }
size_t queuedFrames() { return input.frames.size(); }
void clearInput() { input = InputState{}; }

// ---- Time and chance --------------------------------------------------------------------------

double ticks() {
    // Reading times steps rather than adding steps up: no rounding creeps in over long runs.
    if (timeState.fakeTicks)
        return *timeState.fakeTicks + static_cast<double>(timeState.fakeFrames) * timeState.fakeFrameMs;
    // steady_clock is CLOCK_MONOTONIC here: time since boot, never from zero at start-up.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void setFakeTicks(double ms) {
    timeState.fakeTicks = ms;
    timeState.fakeFrames = 0;
}

void setFakeFrameTime(double ms) {
    timeState.fakeTicks = ticks();
    timeState.fakeFrames = 0;
    timeState.fakeFrameMs = ms;
}

void clearFakeTicks() {
    timeState.fakeTicks.reset();
    timeState.fakeFrames = 0;
    timeState.fakeFrameMs = 0.0;
}

void sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int randomInt(int n) {
    if (n <= 0) return 0;
    return std::uniform_int_distribution<int>(0, n)(timeState.random);
}

void seedRandom(uint64_t seed) { timeState.random.seed(seed); }

}  // namespace platform
