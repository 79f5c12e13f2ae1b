// Platform services: the window and its 800 x 600 screen, numbered sprites, textured quads,
// 2D drawing, keyboard and mouse snapshots, time and chance, numbered text files, folder listings.
// Screen, sprites, quads and 2D drawing live in the sdl_*.cpp files (the only ones that include SDL),
// input and time in input.cpp, files and folders in files.cpp. Everything works headless: no window,
// no display, input fed from a script, the screen read back pixel by pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/latin1.h"  // hostPath and the 8-bit <-> UTF-8 conversions at the program's edge

namespace platform {

// ---- Lifecycle ---------------------------------------------------------------------------------
bool init(bool headless);            // start the services; headless: no window, input from the script
void shutdown();                     // release every window, sprite and quad; safe twice
bool isHeadless();                   // true after init(true)
std::string failureReason();         // why init(false) or openWindow failed: one line to tell the user
std::string executableFolder();      // the running program's folder as a path, ending in "/"; "" when unknown

// ---- Screen ------------------------------------------------------------------------------------
bool openWindow(int width, int height, const std::string& title);  // centred, sizable, 8-bit title; no-op headless
bool openScreen(int width, int height);   // the back buffer, top-left of the client area, never scaled
void clearScreen(uint32_t colour);        // colour = r + 256*g + 65536*b
void flip();                              // show the back buffer; it keeps the frame just shown
int screenWidth();                        // 0 before openScreen
int screenHeight();
uint32_t screenPixel(int x, int y);       // colour value of a back-buffer pixel; 0 outside

// ---- What reaches the screen --------------------------------------------------------------------
// Callers draw the whole frame every frame. In the damage mode flip compares the frame's drawing
// with the frame before and draws and presents only what differs; the back buffer then holds the
// same pixels as drawing the whole frame would give. Reading the screen mid-frame (screenPixel,
// grabSprite) sees everything drawn so far. The whole-frame mode draws every call at once and
// presents the whole screen: the reference.
enum class FrameMode { Damage, Whole };
void setFrameMode(FrameMode mode);        // from the call on; the first damage frame is drawn whole
FrameMode frameMode();
void setDamageCheck(bool on);             // also draw every frame whole apart and compare at each flip
long damageCheckFailures();               // flips whose screen differed from the whole frame
std::string damageCheckReport();          // the first difference, "" when none
void spoilScreenPixel(int x, int y, uint32_t colour);  // a back-buffer pixel written behind every
                                          // frame's back, as a faulty damage path would (tests of the check)
struct FrameStats {
    bool drawnWhole = false;              // every operation drawn in full
    bool presentedWhole = false;          // the whole screen presented (with a window)
    int boxes = 0;                        // boxes drawn again (and presented, unless whole)
    long long pixels = 0;                 // pixels drawn again
};
FrameStats lastFrameStats();              // what the last flip drew and presented

// ---- Sprites (numbered; making one under a used number replaces it) -----------------------------
// Replacing a sprite (create, load or grab under a used number) keeps a quad made under that number:
// it stays made, at the new picture's size, upright and untransformed. Displays land on the current
// 2D target (startDrawing's sprite, the screen when none is started); a freed target takes nothing.
void createSprite(int n, int width, int height);     // all black, quad-capable
bool loadSprite(int n, const std::string& path);     // BMP; on any failure the number is left empty
void grabSprite(int n, int x, int y, int width, int height); // copy of the back buffer; only if wholly on screen
bool saveSprite(int n, const std::string& path);     // 24-bit BMP; on failure false, old file unchanged
void freeSprite(int n);
bool spriteExists(int n);
int spriteWidth(int n);                               // after a clip: the clipped width; 0 when empty
int spriteHeight(int n);
void displaySprite(int n, int x, int y);              // opaque, onto the 2D target; clipped at its edges
void displaySpriteKeyed(int n, int x, int y);         // the same; pixels of exactly black are not drawn
void clipSprite(int n, int x, int y, int width, int height); // later displays show that part, clamped
uint32_t spritePixel(int n, int x, int y);            // colour value; 0 outside or when empty

// ---- Textured quads (a quad takes the number of the sprite it is made from) ---------------------
// Which pixels: corners of upright, mirrored and quarter-turned quads are whole pixels (floored);
// a pixel is drawn when its centre lies on the placed picture, and shows the texel under its centre
// (turned by other angles, the exact rectangle is used). Stretched upright quads step through the
// picture in 16.16 fixed point: pixel i shows texel ((step >> 1) + i * step) >> 16, with
// step = (texels << 16) / pixels. Four corners that are not a parallelogram make two triangles,
// TL-TR-BR and TL-BR-BL; quads sharing an edge leave no gap and blend no pixel twice.
// Blend: black texels are not drawn; any other texel s over screen pixel d at opacity a gives, per
// channel, out = round(s * a / 255) + round(d * (255 - a) / 255), each term rounded to the nearest.
// Quads are drawn onto the screen only; corners beyond 16,384 pixels, or pictures wider or taller
// than 32,767, are not drawn.
void makeQuad(int n);                                 // size of the sprite, angle 0
void zoomQuad(int n, float width, float height);      // drops a four-corner transform
void rotateQuad(int n, float degrees);                // absolute, about the centre, clockwise on screen
void transformQuad(int n, float x1, float y1, float x2, float y2,
                   float x3, float y3, float x4, float y4);  // TL, TR, BR, BL offsets from the draw position
void drawQuad(int n, float x, float y, int opacity);  // top-left at x, y; black texels transparent
void beginQuads();                                    // a frame's quad phase; sprite displays may interleave
void endQuads();

// ---- 2D drawing -------------------------------------------------------------------------------
constexpr int kScreenTarget = -1;
void startDrawing(int target);                        // kScreenTarget or a sprite number
void stopDrawing();
void plot(int x, int y, uint32_t colour);             // writes pixel memory directly
void box(int x, int y, int width, int height, uint32_t colour);
void drawDefaultText(int x, int y, const std::string& text, uint32_t colour); // opaque black background

// ---- Window events ----------------------------------------------------------------------------
enum class WindowEvent { None, Close, Other };
WindowEvent pollEvent();                              // never waits

// ---- Keyboard (key codes are USB HID usage numbers) --------------------------------------------
enum Key : int {
    KeyA = 4, KeyH = 11, KeyN = 17, KeyP = 19, KeyZ = 29,
    Key1 = 30, Key0 = 39, KeyReturn = 40, KeyEscape = 41, KeyBackspace = 42, KeyTab = 43, KeySpace = 44,
    KeyRight = 79, KeyLeft = 80, KeyDown = 81, KeyUp = 82,
    KeyKeypadDivide = 84, KeyKeypadMultiply = 85, KeyKeypadMinus = 86, KeyKeypadPlus = 87,
    KeyKeypadEnter = 88, KeyKeypad1 = 89, KeyKeypad0 = 98, KeyKeypadPeriod = 99,
    KeyLeftShift = 225, KeyRightShift = 229,
};
constexpr int kKeyCount = 512;
void examineKeyboard();                // snapshot: a key tapped since the last snapshot counts as down once;
                                       // once a frame, by the loop that runs the frame (a second
                                       // snapshot in the same frame would show such a tap released)
bool keyHeld(int key);                 // down in the snapshot
bool keyReleased(int key);             // reported once, to the first query that sees the release
bool anyKeyReleased();                 // the release query for every key; true if any answered yes
struct TypedKey {
    int key;
    std::string text;                  // 8-bit: a layout character above U+00FF gives nothing
};
std::vector<TypedKey> typedKeys();     // every press whose release the snapshot shows, in the order the
                                       // keys went down, each once; taken by the first query
std::string typedText();               // typedKeys' text

// ---- Mouse ------------------------------------------------------------------------------------
void examineMouse();                   // snapshot: position, movement and wheel since the last examine
int mouseX();                          // the program's own pointer, clamped to the screen
int mouseY();
int mouseMoveX();                      // movement since the previous examine
int mouseMoveY();
int mouseWheel();                      // notches since the previous examine, positive away from the user
bool mouseButton(int button);          // 1 left, 2 right; a click shorter than a frame counts once

// ---- Scripted input (headless) ----------------------------------------------------------------
struct InputEvent {
    enum Type { KeyDown, KeyUp, Motion, ButtonDown, ButtonUp, Wheel, Close, FocusLost, FocusGained } type;
    int code = 0;          // key, mouse button, or wheel notches
    int dx = 0, dy = 0;    // motion
    std::string text;      // KeyDown: the character(s) the layout gives for it, in UTF-8 as from the layout
    int buttons = -1;      // FocusGained: the buttons held as the focus comes back (1 left, 2 right, 3 both);
                           // -1 not known: they keep their values
};
void queueFrame(std::vector<InputEvent> events); // one frame's events; pollEvent hands them out, then None
void injectEvent(const InputEvent& event);       // applied at once, outside the queue
size_t queuedFrames();                           // frames not yet consumed
void clearInput();                               // forget queued frames, held keys, buttons, pointer
using InputFeeder = void (*)();
void setInputFeeder(InputFeeder feeder);         // headless: called when no frame is queued (nullptr: none)

// ---- Time and chance --------------------------------------------------------------------------
double ticks();                        // milliseconds of a monotonic clock (large, not from zero)
void setFakeTicks(double ms);          // tests: ticks() reads ms (plus frame steps) until clearFakeTicks()
void setFakeFrameTime(double ms);      // tests: the faked clock moves on by ms at each examineMouse (a frame)
void clearFakeTicks();
void sleepMs(int ms);                   // with fake ticks set, moves them on by ms at once
int randomInt(int n);                  // uniform 0..n inclusive, seeded differently every run
void seedRandom(uint64_t seed);        // tests: a fixed sequence

// ---- Text files, by number ---------------------------------------------------------------------
// Paths here and in the sprite calls are the program's own ("\" separators, 8-bit characters); each
// call turns them into the host's with hostPath (shell/latin1.h), so callers never convert.
bool openFile(int n, const std::string& path);      // read and write; creates an empty file if missing
bool openFileForReading(int n, const std::string& path); // fails when there is no such file
void closeFile(int n);
void closeAllFiles();                  // every open file and folder listing (at shutdown)
std::string readLine(int n);           // up to CR, LF, CR LF, NUL or end of file; no length limit
bool endOfFile(int n);                 // no byte left (true for a number that holds nothing)
bool fileExists(const std::string& path); // the name is taken (even by a dangling link); never opened

// ---- Folder listings, by number ----------------------------------------------------------------
bool examineDirectory(int n, const std::string& folder, const std::string& pattern); // false if unreadable
bool nextDirectoryEntry(int n);        // advance; false when no entry is left
std::string directoryEntryName(int n); // name without folder, 8-bit; "?" where the host's name has no 8-bit form
bool directoryEntryIsDirectory(int n); // "." and ".." are directories
bool directoryEntryIsExact(int n);     // false when the name shows "?" for what it cannot hold (a character
                                       // above U+00FF, bytes that are not UTF-8, a "\"): such a name must be
                                       // neither entered nor picked, as it leads to another file or none
void finishDirectory(int n);
bool wildcardMatch(const std::string& pattern, const std::string& name); // "*" and "?", any case

}  // namespace platform
