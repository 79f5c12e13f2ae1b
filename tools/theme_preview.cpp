// fraktal_theme_preview: renders a picture of the skin and the text style headless, through the
// program's own drawing code (drawFrame, drawText, textured quads), and saves it as a BMP.
// Run from the repository root: fraktal_theme_preview [out.bmp]. The layouts copy the toolkit's.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "textstyle/text.h"
#include "textstyle/textstyle.h"
#include "toolkit/skin.h"
#include "toolkit/window.h"

namespace {

// Draws one fixed scene of sample windows over a computed backdrop, then saves the finished screen
// to a file. main starts the platform, loads the skin and text style, paints the backdrop into a
// sprite, draws the scene, grabs the screen and saves it, in that order. The drawing helpers take
// positions relative to their window and look up skin sprites by slot, so the skin must be loaded
// before them.
constexpr int kScreenWidth = 800, kScreenHeight = 600;
constexpr int kBackdrop = 1, kGrab = 2;

int art(int slot) { return skinSprite(slot); }
int artWidth(int slot) { return platform::spriteWidth(art(slot)); }
int artHeight(int slot) { return platform::spriteHeight(art(slot)); }

// A Mandelbrot detail in smooth palette bands: the kind of busy picture the windows float over.
void paintBackdrop() {
    // Red, green, blue per stop. The last stop blends back into the first, so the bands repeat
    // without a seam.
    const double stops[][3] = {{12, 20, 64}, {24, 128, 150}, {240, 222, 150}, {232, 124, 44}, {124, 32, 56}, {64, 40, 124}};
    constexpr int kStops = 6;
    platform::createSprite(kBackdrop, kScreenWidth, kScreenHeight);
    platform::startDrawing(kBackdrop);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            // One pixel is 0.0000075 of the plane, so the 800 columns span 0.006, centred on
            // -0.7453.
            const double cr = -0.7453 + (x - kScreenWidth / 2) * 0.0000075;
            const double ci = 0.1127 + (y - kScreenHeight / 2) * 0.0000075;
            double zr = 0, zi = 0;
            int n = 0;
            // Escape is tested at a squared size of 256, well beyond the needed 4, which makes the
            // fractional count below smoother. Points that last all 600 rounds stay black.
            for (; n < 600 && zr * zr + zi * zi < 256.0; ++n) {
                const double t = zr * zr - zi * zi + cr;
                zi = 2 * zr * zi + ci;
                zr = t;
            }
            uint32_t colour = 0;
            if (n < 600) {
                // The double logarithm removes the steps between whole counts: a squared size of
                // 256 at n gives n - 1, and 65536 at n + 1 gives n - 1 too. The factor 0.06 moves
                // one stop on about every 17 iterations.
                const double smooth = (n + 1 - std::log2(std::log2(zr * zr + zi * zi) / 2)) * 0.06;
                // Wraps into the six stops: 7.25 becomes 1.25, so i is 1, j is 2 and f is 0.25,
                // and red goes from 24 a quarter of the way to 240, giving 78.
                const double wrapped = smooth - kStops * std::floor(smooth / kStops);
                const int i = static_cast<int>(wrapped) % kStops, j = (i + 1) % kStops;
                const double f = wrapped - std::floor(wrapped);
                uint32_t channels[3];
                for (int c = 0; c < 3; ++c)
                    channels[c] = static_cast<uint32_t>(std::lround(stops[i][c] + (stops[j][c] - stops[i][c]) * f));
                // The first channel takes the lowest byte. Blends of two stops stay within 0..255,
                // so no channel carries into the next.
                colour = channels[0] + 256 * channels[1] + 65536 * channels[2];
            }
            platform::plot(x, y, colour);
        }
    platform::stopDrawing();
}

struct Window {
    int x, y, width, height;
    std::string title;
    bool active;
    int closeState = 0, maximizeState = 0, minimizeState = 0;  // title-button states
    bool minimized = false;
};

// State 0 and any state not listed get 150.
int titleButtonOpacity(int state) {
    if (state == 1) return 200;
    if (state == 3) return 100;
    if (state == -1) return 50;
    return 150;
}

void drawWindowFrame(const Window& w) {
    const int wc = artWidth(SlotClose), wmin = artWidth(SlotMinimize), wmax = artWidth(SlotMaximize);
    drawFrame(w.x, w.y, w.width, w.height, toolkit.windowBorder, art(SlotFill), art(SlotCorner), art(SlotSide),
              w.active ? 200 : 100);
    platform::drawQuad(art(SlotClose), w.x + w.width - wc, w.y, titleButtonOpacity(w.closeState));
    platform::drawQuad(art(SlotMaximize), w.x + w.width - wc - wmin, w.y, titleButtonOpacity(w.maximizeState));
    platform::drawQuad(art(SlotMinimize), w.x + w.width - wc - wmin - wmax, w.y, titleButtonOpacity(w.minimizeState));
    // The title starts 5 pixels in and must end before the three buttons; otherwise "..." replaces
    // the whole title, not just its tail.
    if (textWidth(w.title) + 5 < w.width - wc - wmin - wmax) drawText(w.x + 5, w.y, w.title);
    else drawText(w.x + 5, w.y, "...");
    if (!w.minimized)
        platform::drawQuad(art(SlotResize), w.x + w.width - artWidth(SlotResize), w.y + w.height - artHeight(SlotResize),
                           150);
}

// state: 0 idle, -1 hovered, 2 held.
void drawButton(const Window& w, int x, int y, int width, int height, const std::string& caption, int state) {
    // An inactive window overrides the button's state: its buttons are drawn at 50 even when
    // hovered or held.
    const int opacity = !w.active ? 50 : state == 2 ? 100 : state == -1 ? 250 : 150;
    drawFrame(w.x + x, w.y + y, width, height, toolkit.buttonBorder, art(SlotButtonFill), art(SlotButtonCorner),
              art(SlotButtonSide), opacity);
    drawText(w.x + x + width / 2 - textWidth(caption) / 2, w.y + y + height / 2 - textHeight(caption) / 2, caption);
}

void drawList(const Window& w, int x, int y, int width, int height, const std::vector<std::string>& items,
              int selected, float scroll) {
    const int l = w.x + x, t = w.y + y, r = l + width, b = t + height;
    const int opacity = w.active ? 200 : 100;
    drawFrame(l, t, width, height, toolkit.scrollAreaBorder, art(SlotScrollFill), art(SlotScrollCorner),
              art(SlotScrollSide), opacity);
    // The corners are given in screen coordinates, clockwise from the top left, so the quad is
    // then drawn at offset 0, 0.
    platform::transformQuad(art(SlotScrollLine), r - 8, t + 5, r - 3, t, r - 3, b, r - 8, b - 5);
    platform::drawQuad(art(SlotScrollLine), 0, 0, opacity);
    // Maps 0..100 percent to 6..height - 6, which keeps the bar's 5 pixels either side inside the
    // frame. Height 170 at 20 percent gives 37.6, rounded to 38.
    const int offset = static_cast<int>(std::lround(scroll * (height - 12) * 0.01 + 6));
    platform::transformQuad(art(SlotScrollBar), r - 10, t + offset - 5, r - 1, t + offset - 5, r - 1, t + offset + 5,
                            r - 10, t + offset + 5);
    platform::drawQuad(art(SlotScrollBar), 0, 0, opacity);
    const int count = static_cast<int>(items.size());
    // Pixels the rows move up; a list that fits gives 0. Thirteen items in 170 pixels overflow by
    // 41, and 20 percent of that is 8.
    const int shift = static_cast<int>(std::nearbyint(std::max(0, count * 16 - height + 3) * scroll / 100.0));
    // Rows count from 1 and are 16 pixels high. With a shift of 8, row 1 lands at -7 and row 2 at
    // 9.
    auto rowTop = [&](int j) { return (j - 1) * 16 - shift + 1; };
    // A row that would cross an edge is skipped whole, as nothing here clips it. In the example
    // above rows 2 to 11 are drawn.
    auto inView = [&](int j) { return 0 < rowTop(j) && rowTop(j) < height - 16; };
    // 0 means no selection; a selected row scrolled out of view gets no highlight.
    if (selected > 0 && inView(selected)) {
        const int top = t + rowTop(selected);
        platform::transformQuad(art(SlotScrollSelected), l, top, r, top, r, top + 16, l, top + 16);
        platform::drawQuad(art(SlotScrollSelected), 0, 0, 125);
    }
    for (int j = 1; j <= count; ++j)
        if (inView(j)) drawText(l, t + rowTop(j) - 3, items[static_cast<size_t>(j - 1)]);
}

// A negative count gives an empty string, and one past the end gives the whole text.
std::string firstChars(const std::string& text, int k) { return text.substr(0, static_cast<size_t>(std::max(0, k))); }

void drawTextBox(const Window& w, int x, int y, int width, const std::string& text, int cursor, int selectionStart,
                 int selectionEnd, int blink) {
    const int l = w.x + x, t = w.y + y, height = textHeight(text);
    drawFrame(l, t, width, height, toolkit.textBoxBorder, art(SlotTextBoxFill), art(SlotTextBoxCorner),
              art(SlotTextBoxSide), w.active ? 150 : 50);
    // Stretches the cursor sprite to the text's height and keeps its width, so it must come before
    // the cursor is drawn.
    platform::zoomQuad(art(SlotTextBoxCursor), static_cast<float>(artWidth(SlotTextBoxCursor)),
                       static_cast<float>(height));
    // The cursor is centred on the boundary after the first cursor characters, with blink as its
    // opacity.
    platform::drawQuad(art(SlotTextBoxCursor), l + textWidth(firstChars(text, cursor)) - artWidth(SlotTextBoxCursor) / 2,
                       t, blink);
    if (selectionStart != selectionEnd) {
        int a = textWidth(firstChars(text, selectionStart)), b = textWidth(firstChars(text, selectionEnd));
        // A selection may run backwards, from 13 to 6 say; swapping keeps the frame's width
        // positive.
        if (a > b) std::swap(a, b);
        drawFrame(l + a, t, b - a, height, toolkit.selectionBorder, art(SlotSelectFill), art(SlotSelectCorner),
                  art(SlotSelectSide), 100);
    }
    drawText(l, t, text);
}

// The backdrop goes down first, then everything else between beginQuads and endQuads. Later calls
// land on top, so each window's frame precedes its contents.
void drawScene() {
    platform::displaySprite(kBackdrop, 0, 0);
    platform::beginQuads();

    const Window navigate{650, 0, 150, 180, "navigate", false};
    drawWindowFrame(navigate);
    drawButton(navigate, 10, 50, 50, 20, "save", 0);
    drawButton(navigate, 10, 100, 100, 20, "zoom in", 0);
    drawButton(navigate, 10, 130, 100, 20, "zoom out", 0);

    const Window fraktals{640, 200, 160, 260, "fraktals", true, 0, 1, 0};
    drawWindowFrame(fraktals);
    drawButton(fraktals, 10, 50, 100, 20, "mandelbrot", 0);
    drawButton(fraktals, 10, 80, 100, 20, "velorine", -1);
    drawButton(fraktals, 10, 110, 100, 20, "julia", 2);
    drawButton(fraktals, 10, 140, 100, 20, "polynom", 0);
    drawButton(fraktals, 10, 190, 120, 20, "recalculate", 0);
    drawButton(fraktals, 10, 220, 120, 20, "random colors", 0);

    const Window dialog{40, 70, 400, 280, "File Dialog", true, 1, -1, -1};
    drawWindowFrame(dialog);
    drawList(dialog, 10, 40, 380, 170,
             {"bmps\\", "docs\\", "textstyles\\", "fraktal.bmp", "fraktal 2.bmp", "julia at dawn.bmp",
              "mandelbrot deep zoom.bmp", "polynom.bmp", "velorine (3).bmp", "spiral, detail.bmp", "seahorse.bmp",
              "tendrils.bmp", "zoom 1e-9.bmp"},
             5, 20.0f);
    drawText(dialog.x + 10, dialog.y + 210, "pictures\\2024\\");
    // The cursor stands after "julia", and characters 6 up to 13 select "at dusk".
    drawTextBox(dialog, 10, 250, 310, "julia at dusk.bmp", 5, 6, 13, 220);
    drawButton(dialog, 330, 250, 50, 25, "OK", -1);

    const Window minimized{470, 400, 150, 19, "options", false, 0, 0, 0, true};
    drawWindowFrame(minimized);

    const Window narrow{470, 460, 100, 60, "a long title", false};
    drawWindowFrame(narrow);

    drawText(40, 392, "The quick brown fox jumps over the lazy dog.");
    // This line and the next two cover the printable ASCII characters from 33 to 126.
    drawText(40, 414, "!\"#$%&'()*+,-./0123456789:;<=>?@");
    drawText(40, 436, "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`");
    drawText(40, 458, "abcdefghijklmnopqrstuvwxyz{|}~");
    drawText(40, 480, "Re -0.745000  Im 0.110000  x1.4  (zoom)");

    platform::endQuads();
}

}  // namespace

int main(int argc, char** argv) {
    // The platform takes the program's 8-bit paths: the host's name from the command line is
    // converted, and refused when it has no 8-bit form.
    const latin1::HostName out = latin1::fromHostName(argc > 1 ? argv[1] : "theme.bmp");
    if (!out.exact) {
        std::fprintf(stderr, "theme_preview: %s has no 8-bit form\n", argv[1]);
        return 1;
    }
    if (!platform::init(true) || !platform::openScreen(kScreenWidth, kScreenHeight)) {
        std::fprintf(stderr, "theme_preview: cannot start the platform\n");
        return 1;
    }
    resetToolkitState();
    resetTextStyle();
    loadSkin(10, kScreenWidth, kScreenHeight, "");
    // The result of loading is read from the style itself: a height still 0 after the reset and
    // loadSkin means no text style arrived.
    if (textStyle.styleHeight == 0) {
        std::fprintf(stderr, "theme_preview: no text style loaded; run from the repository root\n");
        return 1;
    }
    paintBackdrop();
    platform::clearScreen(0);
    drawScene();
    // The screen is copied only after drawScene has ended its quads, and saved before shutdown;
    // the result is kept so the platform closes on failure too.
    platform::grabSprite(kGrab, 0, 0, kScreenWidth, kScreenHeight);
    const bool saved = platform::saveSprite(kGrab, out.text);
    platform::shutdown();
    if (!saved) {
        std::fprintf(stderr, "theme_preview: cannot write %s\n", argc > 1 ? argv[1] : "theme.bmp");
        return 1;
    }
    return 0;
}
