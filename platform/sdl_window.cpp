// SDL-backed window: start-up and shutdown of the services, the window with its back buffer (kept
// in the window surface's own pixels where the formats allow), presenting a frame (the whole
// screen, or the boxes the frame's damage names), and the window system's events turned into the
// input model's. Owns the window, the back buffer and the fonts.
#include "platform/display_choice.h"
#include "platform/display_link.h"
#include "platform/input_model.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"

#include <cstring>
#include <vector>

namespace platform {

namespace sdl {

ScreenState screen;

}  // namespace sdl

using namespace sdl;

// ---- Lifecycle ---------------------------------------------------------------------------------

namespace {

// SDL's reason for the last failure, or a word that it gave none.
std::string sdlReason() {
    const char* error = SDL_GetError();
    return error && *error ? error : "no reason given";
}

// Starts the video on a driver that shows a window, or says why there is none.
bool startVideo() {
    const VideoChoice choice = chooseVideoDrivers(displayEnvironment(), isSocket);
    if (!choice.problem.empty()) {
        screen.problem = choice.problem;
        return false;
    }
    if (!choice.drivers.empty()) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, choice.drivers.c_str(), SDL_HINT_OVERRIDE);
    // Watched from before SDL connects, so that no moment of the start-up is left unwatched.
    const std::string tried = choice.drivers.empty() ? displayEnvironment().videoDriver : choice.drivers;
    if (tried.find("wayland") != std::string::npos) watchCompositor();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (compositorGone()) endProgram(kDisplayLost);
        unwatchCompositor();
        screen.problem = "no display could be opened (" + sdlReason() + ")";
        return false;
    }
    const char* current = SDL_GetCurrentVideoDriver();
    const std::string driver = current ? current : "";
    if (driver != "wayland") unwatchCompositor();
    // The window only shows a finished software frame. X11 has a framebuffer of its own, the
    // shared memory the back buffer lives in; without this hint SDL would present through an
    // OpenGL renderer, which on a machine without a GPU loads a software GL stack of about 90 MB
    // for a plain copy. Wayland has only that renderer: there the hint would leave the window
    // without a surface. SDL reads the hint when the window surface is first asked for.
    if (driver == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return true;
}

}  // namespace

void shutdown() {
    releaseFrame();
    releaseSprites();
    screen.screenImage.reset();    // before the pixels it points into
    screen.backBuffer.reset();
    screen.windowSurface = nullptr;
    screen.inWindow = false;
    if (screen.window) SDL_SetRelativeMouseMode(SDL_FALSE);
    screen.window.reset();
    screen.font.reset();
    if (screen.ttfStarted) TTF_Quit();
    unwatchDisplay();
    if (screen.started) SDL_Quit();
    screen = ScreenState{};
    input_model::resetAll();
}

bool init(bool headless) {
    shutdown();
    if (headless ? SDL_Init(0) != 0 : !startVideo()) {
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

std::string failureReason() { return screen.problem; }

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
    const std::string hostTitle = latin1::toUtf8(title);  // the window system takes UTF-8
    screen.window.reset(SDL_CreateWindow(hostTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         width, height, SDL_WINDOW_RESIZABLE));
    // A compositor that dies while the window opens fails these calls with reasons of their own
    // (EGL not initialized, for one): that is still the display gone.
    if (!screen.window) {
        if (compositorGone()) endProgram(kDisplayLost);
        screen.problem = "the window could not be opened (" + sdlReason() + ")";
        return false;
    }
    // Asked now, so that a window with nothing to draw into is told at once. The surface may
    // bring a window-system window of another kind (for OpenGL): the link is watched after it.
    if (!SDL_GetWindowSurface(screen.window.get())) {
        if (compositorGone()) endProgram(kDisplayLost);
        screen.problem = "the window has no surface to draw into (" + sdlReason() + ")";
        screen.window.reset();
        return false;
    }
    watchDisplay(screen.window.get());
    SDL_SetRelativeMouseMode(SDL_TRUE);
    SDL_StartTextInput();
    return true;
}

namespace {

// Points the quad destination at the back buffer's current pixels.
void wrapScreenImage() {
    SDL_Surface* s = screen.backBuffer.get();
    screen.screenImage.reset(s ? pixman_image_create_bits(PIXMAN_x8r8g8b8, s->w, s->h,
                                                          static_cast<uint32_t*>(s->pixels), s->pitch)
                               : nullptr);
    if (draw.target == kScreenTarget) refreshDrawTarget();
}

// Gives the back buffer new pixels, keeping the frame it holds.
void moveBackBuffer(SurfacePtr to) {
    SDL_Surface* from = screen.backBuffer.get();
    for (int y = 0; y < from->h; ++y)
        std::memcpy(rowOf(to.get(), y), rowOf(from, y), static_cast<size_t>(from->w) * 4);
    screen.screenImage.reset();
    screen.backBuffer = std::move(to);
    wrapScreenImage();
}

// The window surface is about to be replaced (the window was resized): the back buffer takes
// pixels of its own again before the surface's memory goes.
void leaveWindowSurface() {
    if (screen.inWindow && screen.backBuffer) {
        SurfacePtr own = newPicture(screen.backBuffer->w, screen.backBuffer->h);
        if (own) {
            moveBackBuffer(std::move(own));
        } else {
            screen.screenImage.reset();
            screen.backBuffer.reset();
            refreshDrawTarget();
        }
    }
    screen.inWindow = false;
    screen.windowSurface = nullptr;
}

// Where the window surface has the back buffer's format and room for it, the back buffer lives in
// the surface's own top-left pixels, so presenting is the window update alone: no frame copy. Anywhere
// else (a window made smaller than the screen, another format) flip copies the back buffer.
bool enterWindowSurface() {
    screen.windowSurface = SDL_GetWindowSurface(screen.window.get());
    SDL_Surface* ws = screen.windowSurface;
    if (!ws) return false;
    SDL_FillRect(ws, nullptr, 0);  // beyond the screen when the window grew
    SDL_Surface* b = screen.backBuffer.get();
    if (ws->format->format == kPixelFormat && ws->w >= b->w && ws->h >= b->h && !SDL_MUSTLOCK(ws)) {
        SurfacePtr in(SDL_CreateRGBSurfaceWithFormatFrom(ws->pixels, b->w, b->h, 32, ws->pitch, kPixelFormat));
        if (in) {
            moveBackBuffer(std::move(in));
            screen.inWindow = true;
        }
    }
    screen.windowStale = true;
    return true;
}

// The frame's damage, or the whole screen where the window cannot be vouched for.
void present(const PresentPlan& plan) {
    SDL_Surface* back = screen.backBuffer.get();
    if (plan.whole || screen.windowStale) {
        if (!screen.inWindow) SDL_BlitSurface(back, nullptr, screen.windowSurface, nullptr);
        SDL_UpdateWindowSurface(screen.window.get());
        screen.windowStale = false;
        frame.stats.presentedWhole = true;
        return;
    }
    if (!plan.boxes || plan.boxes->empty()) return;  // nothing changed
    std::vector<SDL_Rect> rects;
    rects.reserve(plan.boxes->size());
    for (const damage::Box& b : *plan.boxes) {
        rects.push_back(SDL_Rect{b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1});
        if (!screen.inWindow) {
            SDL_Rect to = rects.back();
            SDL_BlitSurface(back, &rects.back(), screen.windowSurface, &to);
        }
    }
    SDL_UpdateWindowSurfaceRects(screen.window.get(), rects.data(), static_cast<int>(rects.size()));
}

}  // namespace

bool openScreen(int width, int height) {
    if (!screen.started) return false;
    screen.screenImage.reset();
    screen.inWindow = false;
    screen.windowSurface = nullptr;  // the next flip places the new back buffer
    screen.backBuffer = newPicture(width, height);
    wrapScreenImage();
    if (!screen.screenImage) {
        screen.backBuffer.reset();
        if (draw.target == kScreenTarget) refreshDrawTarget();
        screenOpened();
        return false;
    }
    screenOpened();
    return true;
}

void flip() {
    const PresentPlan plan = finishFrame();
    if (!screen.backBuffer || !screen.window) return;
    if (!screen.windowSurface) {
        if (!enterWindowSurface()) {
            if (compositorGone()) endProgram(kDisplayLost);
            endProgram("the window has no surface to draw into (" + sdlReason() + ")");
        }
        watchDisplay(screen.window.get());
    }
    present(plan);
}

int screenWidth() { return screen.backBuffer ? screen.backBuffer->w : 0; }
int screenHeight() { return screen.backBuffer ? screen.backBuffer->h : 0; }

uint32_t screenPixel(int x, int y) {
    settleScreen();  // mid-frame, what was drawn so far
    SDL_Surface* s = screen.backBuffer.get();
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0;
    return toColour(rowOf(s, y)[x]);
}

// ---- Window events ----------------------------------------------------------------------------

namespace {

// Without the focus a release over another window reaches neither SDL nor the program, and SDL's
// button state still says held: the program would pan with no button down, and SDL would drop the
// next real press as no change. The window system tells the real state; SDL is sent the releases it
// missed. Where the window system cannot be asked, SDL's state is all there is.
void focusBack() {
    input_model::setFocus(true);
    const Uint32 cached = SDL_GetMouseState(nullptr, nullptr);
    const int sdlHeld = ((cached & SDL_BUTTON_LMASK) ? 1 : 0) | ((cached & SDL_BUTTON_RMASK) ? 2 : 0);
    const int real = windowSystemButtons();
    if (real < 0) {
        input_model::takeButtons(sdlHeld);
        return;
    }
    input_model::takeButtons(real);
    if (const int missed = sdlHeld & ~real) sendButtonRelease(missed);
}

WindowEvent pollWindow() {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return WindowEvent::None;
    switch (e.type) {
    case SDL_QUIT:
        // Under Wayland the compositor's end comes as a quit event; the connection tells it apart.
        if (displayConnectionLost()) endProgram(kDisplayLost);
        return WindowEvent::Close;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: return WindowEvent::Close;
        case SDL_WINDOWEVENT_SIZE_CHANGED: leaveWindowSurface(); break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED: screen.windowStale = true; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: focusBack(); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: input_model::setFocus(false); break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
        if (!e.key.repeat) input_model::keyDown(e.key.keysym.scancode, "", true);
        break;
    case SDL_KEYUP: input_model::keyUp(e.key.keysym.scancode); break;
    case SDL_TEXTINPUT: input_model::layoutText(e.text.text); break;
    case SDL_MOUSEMOTION: input_model::moveBy(e.motion.xrel, e.motion.yrel); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int b = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : 0;
        input_model::button(b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    case SDL_MOUSEWHEEL:
        input_model::wheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -static_cast<long long>(e.wheel.y)
                                                                       : e.wheel.y);
        break;
    default: break;
    }
    return WindowEvent::Other;
}

}  // namespace


WindowEvent pollEvent() {
    if (screen.started && !screen.headless) return pollWindow();
    return input_model::pollScript();
}

}  // namespace platform
