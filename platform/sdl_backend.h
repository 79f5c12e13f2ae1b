// Internal to the SDL backend: the state that the window file (sdl_window.cpp), the drawing files
// (sdl_draw.cpp, sdl_quad.cpp) and the frame file (sdl_frame.cpp) share -- the screen with its back buffer, the
// numbered sprites with their quads, the 2D drawing target, the frame's operations -- and the
// helpers they use. Only the platform's SDL files include it.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>
#include <pixman.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/damage.h"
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
    bool windowStale = true;       // the window may show other than the back buffer: present it whole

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
    uint64_t generation = 0;       // this picture among all the number has had (operations name it)
    uint64_t usedInFrame = 0;      // the frame (FrameState::stamp) whose operations last named it
    damage::PictureChanges changes;  // pixels changed since the last flip
    bool changesListed = false;    // on FrameState::changedSprites
};

struct SpriteState {
    std::map<int, Sprite> sprites;
};

constexpr int kNoTarget = -2;
struct DrawState {
    int target = kNoTarget;        // kScreenTarget, a sprite number, or none
    Uint32* pixels = nullptr;      // cached for plot: first pixel of a sprite target (the screen: none,
    int pitch = 0;                 // in pixels                          so its plots become operations)
    int width = 0, height = 0;
    uint8_t* changedTiles = nullptr;  // the sprite target's PictureChanges tiles, marked by plot
    int tileStride = 0;
};

// Where operations land: the back buffer, or the check's own copy of the whole frame.
struct Canvas {
    SDL_Surface* surface = nullptr;
    pixman_image_t* image = nullptr;  // the same pixels as a pixman destination
};

// Drawing an operation again inside a region only: its boxes and, for pixman, the region itself.
struct Clip {
    const std::vector<damage::Box>* boxes = nullptr;
    pixman_region32_t* region = nullptr;
};

// The rendered overlay texts, kept while frames use them: most lines are the same as last frame's.
struct TextEntry {
    SurfacePtr rendered;
    uint64_t id = 0;               // the operations' name for it: never given to another entry
    uint64_t usedInFrame = 0;
};

// What drawing an operation of the pending frame needs besides the operation: its sprite (it stays
// as it was until the operation is drawn, see sdl_frame.cpp) or its rendered text.
struct PendingDraw {
    Sprite* sprite = nullptr;
    SDL_Surface* text = nullptr;
};

// The frame on the screen (sdl_frame.cpp). Callers draw the whole frame every frame; the operations
// that land on the screen are recorded and, in the damage mode, drawn at flip only inside the region
// that differs from the frame before. See sdl_frame.cpp for the rules that keep this exact.
struct FrameState {
    FrameMode mode = FrameMode::Damage;
    damage::Frame shown;           // the operations of the frame in the back buffer
    damage::Frame pending;         // the operations of the frame being drawn
    std::vector<PendingDraw> pendingDraws;   // what drawing pending's operations needs, op by op
    bool shownValid = false;       // the back buffer holds `shown` (else the next frame is drawn whole)
    bool immediate = false;        // this frame draws each operation as it comes (the whole-frame mode,
                                   // or a read of the screen or a change of a named sprite mid-frame)
    uint64_t stamp = 1;            // counts flips; sprites and texts remember the frame that used them
    uint64_t generations = 0;      // pictures given out so far
    std::vector<std::pair<int, uint64_t>> changedSprites;  // sprites (number, generation) with touched changes
    std::unordered_map<std::string, TextEntry> texts;      // by colour and characters
    uint64_t textIds = 0;          // rendered texts given out so far
    damage::Region region;         // scratch: the damaged region of the frame being flipped
    std::vector<damage::Box> boxes;  // the boxes the last flip drew again and presented
    FrameStats stats;
    // The check: every operation is also drawn at once on a whole frame of its own, compared at flip.
    bool check = false;
    SurfacePtr checkBuffer;
    ImagePtr checkImage;
    long checkFailures = 0;
    std::string checkReport;       // the first difference found
};

// What flip must present: the whole screen, or these boxes (none: nothing changed).
struct PresentPlan {
    bool whole = false;
    const std::vector<damage::Box>* boxes = nullptr;
};

extern ScreenState screen;
extern SpriteState spriteState;
extern DrawState draw;
extern FrameState frame;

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
Canvas screenCanvas();                         // the back buffer (empty before openScreen)

// Drawing one operation on a canvas, whole or inside a clip (sdl_draw.cpp; quads in sdl_quad.cpp).
void fillOn(const Canvas& canvas, const damage::Op& op, const Clip* clip);
void displayOn(const Canvas& canvas, Sprite& sprite, const damage::Op& op, const Clip* clip);
void textOn(const Canvas& canvas, SDL_Surface* rendered, const damage::Op& op, const Clip* clip);
void quadOn(const Canvas& canvas, Sprite& sprite, const damage::Op& op, const Clip* clip);
bool placeQuad(damage::Op& op);    // the corners on the screen and the extent; false: nothing is drawn

// The frame (sdl_frame.cpp).
void submit(damage::Op& op, const PendingDraw& with);  // a screen operation of this frame
void beforeSpriteChange(int n);    // sprite n's picture is about to change or go
void touchChanges(int n, Sprite& s);  // s.changes may be marked from now until the next flip
void markTarget(const damage::Box& area);  // drawn into the 2D target sprite there
void settleScreen();               // the back buffer must hold what was drawn so far (a read follows)
uint64_t newGeneration();
SDL_Surface* renderedText(const std::string& text, uint32_t colour, uint64_t& id);  // kept for this frame
PresentPlan finishFrame();         // draws the frame's damage; what to present
void screenOpened();               // a new back buffer: the next frame is drawn whole
void releaseFrame();               // shutdown

}  // namespace platform::sdl
