// Internal to the SDL backend: the state that the window file (sdl_window.cpp) and the drawing
// file (sdl_draw.cpp) share -- the screen with its back buffer, the numbered sprites with their
// quads, the 2D drawing target -- and the helpers both use. Only the platform's SDL files include it.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>
#include <pixman.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/platform.h"

namespace platform::sdl {

// ---- Owning handles --------------------------------------------------------------------------

struct SurfaceDeleter { void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); } };
struct ImageDeleter { void operator()(pixman_image_t* i) const { pixman_image_unref(i); } };
struct WindowDeleter { void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); } };
struct FontDeleter { void operator()(TTF_Font* f) const { TTF_CloseFont(f); } };
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;
using ImagePtr = std::unique_ptr<pixman_image_t, ImageDeleter>;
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
    bool inWindow = false;         // backBuffer's pixels are the top-left of windowSurface's own
    std::string problem;           // why init or openWindow failed: one line for the user
    ImagePtr screenImage;          // backBuffer's pixels as the destination of quads
    std::array<ImagePtr, 256> opacityMasks;  // solid masks by opacity, made on first use

    ScreenState() = default;
    ScreenState(ScreenState&&) = default;
    ScreenState& operator=(ScreenState&&) = default;
    // Still started here means the process is ending without shutdown: the window system went away
    // and its library is ending the process from inside a call. Destroying the window would then
    // wait forever for the gone server, so it is left to the system.
    ~ScreenState() {
        if (started) static_cast<void>(window.release());
    }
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
    ImagePtr source;               // quad source: premultiplied, black texels fully transparent
    bool sourceDirty = true;       // pixels changed since the source was made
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

extern ScreenState screen;
extern SpriteState spriteState;
extern DrawState draw;

// ---- Helpers ---------------------------------------------------------------------------------

inline Uint32 toPixel(uint32_t colour) {
    return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

inline uint32_t toColour(Uint32 pixel) {
    return ((pixel >> 16) & 0xFFu) | (pixel & 0xFF00u) | ((pixel & 0xFFu) << 16);
}

inline Uint32* rowOf(SDL_Surface* s, int y) {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch);
}

Sprite* findSprite(int n);
SurfacePtr newPicture(int width, int height);  // all black; empty for a size below 1
// Every way of giving a number a new picture goes through here, so quads and draw targets follow.
Sprite& installSprite(int n, SurfacePtr pixels);
void markChanged(int target);                  // a sprite's pixels changed: its quad source is stale
SDL_Surface* targetSurface();                  // where displays land: the 2D target, else the screen
SDL_Surface* drawSurface();                    // plot, box and text: only between startDrawing and stopDrawing
void refreshDrawTarget();                      // the target's pixels moved or went
void releaseSprites();                         // every sprite and the draw target (shutdown)

}  // namespace platform::sdl
