// Paints the skin pieces. Frames are nine-piece: the "edge" art is the top-left corner and the
// "vertex" art the top side, outer edge on row 0; the toolkit rotates both for the other sides,
// so each frame is described by one colour profile running from the outer edge inward.
#include "skin_art.h"

#include <algorithm>
#include <cmath>

namespace artgen {

namespace {

using Profile = std::vector<Rgb>;  // one colour per border row, outer edge first

const Rgb kWhite{255, 255, 255};
const Rgb kShadow{18, 20, 40};

// ---- Frames -------------------------------------------------------------------------------------

Image sideArt(const Profile& profile, int length) {
    Image image(length, static_cast<int>(profile.size()));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < length; ++x) image.at(x, y) = profile[static_cast<size_t>(y)];
    return image;
}

// A quarter circle as wide as the border: each pixel takes the profile row at its distance from
// the arc, so the corner continues the sides seamlessly; beyond the arc the pixel stays black,
// which the quads leave transparent.
Image cornerArt(const Profile& profile) {
    const int e = static_cast<int>(profile.size());
    Image image(e, e);
    for (int y = 0; y < e; ++y)
        for (int x = 0; x < e; ++x) {
            const double depth = e - std::hypot(e - (x + 0.5), e - (y + 0.5));
            if (depth < 0.0) continue;
            const int row = std::clamp(static_cast<int>(depth), 0, e - 1);
            image.at(x, y) = profile[static_cast<size_t>(row)];
        }
    return image;
}

Image gradientArt(int width, int height, const std::vector<Rgb>& stops) {
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        const Rgb c = notBlack(ramp(stops, height > 1 ? y / static_cast<double>(height - 1) : 0.0));
        for (int x = 0; x < width; ++x) image.at(x, y) = c;
    }
    return image;
}

// A glassy vertical gradient whose upper part is lit, as if by a soft light from above.
Image glassFill(int width, int height, Rgb top, Rgb bottom, double shine) {
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        const double t = height > 1 ? y / static_cast<double>(height - 1) : 0.0;
        Rgb c = mix(top, bottom, t);
        if (t < 0.45) c = mix(c, kWhite, shine * (1.0 - t / 0.45));
        for (int x = 0; x < width; ++x) image.at(x, y) = notBlack(c);
    }
    return image;
}

// ---- Rounded pieces -----------------------------------------------------------------------------

struct Pill {
    double left, top, right, bottom, radius;
    Rgb top_colour, bottom_colour, rim;
    double shine;
};

// Paints a rounded glass body with a one-pixel rim. Edge pixels are either painted or left
// transparent: blending them toward black would show a dark halo over light backgrounds.
void paintPill(Image& image, const Pill& p) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double outer = roundedRectCoverage(x, y, p.left, p.top, p.right, p.bottom, p.radius);
            if (outer < 0.5) continue;
            const double inner = roundedRectCoverage(x, y, p.left + 1, p.top + 1, p.right - 1, p.bottom - 1,
                                                     std::max(p.radius - 1, 0.0));
            const double t = std::clamp((y + 0.5 - p.top) / (p.bottom - p.top), 0.0, 1.0);
            Rgb body = mix(p.top_colour, p.bottom_colour, t);
            if (t < 0.5) body = mix(body, kWhite, p.shine * (1.0 - t / 0.5));
            image.at(x, y) = notBlack(mix(p.rim, body, inner));
        }
}

// Draws a symbol stroke over art that is already opaque where the stroke falls.
void stroke(Image& image, double x1, double y1, double x2, double y2, double halfWidth, Rgb colour) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double a = segmentCoverage(x, y, x1, y1, x2, y2, halfWidth);
            if (a > 0.0 && !(image.get(x, y).r == 0 && image.get(x, y).g == 0 && image.get(x, y).b == 0))
                image.blend(x, y, colour, a);
        }
}

// ---- Palette ------------------------------------------------------------------------------------

// Window: deep blue glass, a light rim outside and a dark line where the frame meets the fill.
const Profile kWindowFrame{{206, 222, 255}, {112, 130, 194}, {80, 96, 158}, {64, 78, 134}, {50, 60, 108}, {16, 20, 42}};
// Push buttons: lighter, cyan-blue glass.
const Profile kButtonFrame{{200, 232, 255}, {108, 168, 224}, {76, 136, 204}, {56, 110, 180}};
// Lists and text boxes are sunk into the window: a light lip, then dark walls.
const Profile kScrollFrame{{140, 160, 220}, {48, 58, 98}, {32, 38, 70}, {22, 26, 50}};
const Profile kTextBoxFrame{{156, 176, 228}, {54, 64, 106}, {34, 40, 74}, {22, 26, 50}};
const Profile kSelectionFrame{{176, 214, 255}};
const Profile kTrackbarFrame{{150, 170, 226}, {60, 72, 120}, {40, 48, 86}};
const Profile kCheckboxFrame{{190, 220, 255}, {70, 84, 140}, {36, 44, 80}};

Image titleButton(Rgb top, Rgb bottom, Rgb rim) {
    Image image(20, 18);
    paintPill(image, {1, 1, 19, 17, 4.5, top, bottom, rim, 0.30});
    return image;
}

Image closeArt() {
    Image image = titleButton({236, 104, 92}, {156, 34, 42}, {255, 196, 184});
    const Rgb mark{255, 246, 238};
    stroke(image, 6.5, 5.5, 13.5, 12.5, 1.05, mark);
    stroke(image, 13.5, 5.5, 6.5, 12.5, 1.05, mark);
    return image;
}

Image maximizeArt() {
    Image image = titleButton({112, 156, 222}, {44, 74, 144}, {206, 224, 255});
    const Rgb mark{244, 248, 255};
    stroke(image, 6, 5.5, 14, 5.5, 1.0, mark);    // the window's title bar, drawn heavier
    stroke(image, 6, 6.5, 14, 6.5, 0.6, mark);
    stroke(image, 6, 5.5, 6, 12.5, 0.6, mark);
    stroke(image, 14, 5.5, 14, 12.5, 0.6, mark);
    stroke(image, 6, 12.5, 14, 12.5, 0.6, mark);
    return image;
}

Image minimizeArt() {
    Image image = titleButton({112, 156, 222}, {44, 74, 144}, {206, 224, 255});
    stroke(image, 6.5, 12, 13.5, 12, 1.1, {244, 248, 255});
    return image;
}

// Three ridges across the corner, each with a dark shadow beneath so it reads on light art too.
Image resizeArt() {
    Image image(12, 12);
    const Rgb ridge{206, 218, 250};
    for (int k = 0; k < 3; ++k) {
        const int reach = 3 + 4 * k;
        for (int i = 0; i < reach; ++i) {
            const int x = 11 - i, y = 12 - reach + i;
            if (image.inside(x, y)) image.at(x, y) = ridge;
            if (image.inside(x, y + 1) && image.get(x, y + 1).r == 0) image.at(x, y + 1) = kShadow;
        }
    }
    return image;
}

Image thumbArt() {
    Image image(9, 10);
    paintPill(image, {0, 0, 9, 10, 3.5, {168, 216, 255}, {58, 124, 208}, {226, 242, 255}, 0.25});
    return image;
}

// The list's scroll track: a groove with lit lips, five columns as on screen.
Image trackArt() {
    Image image(5, 16);
    const Rgb columns[5] = {{86, 104, 164}, {30, 36, 66}, {22, 26, 50}, {30, 36, 66}, {86, 104, 164}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.at(x, y) = columns[x];
    return image;
}

Image checkMarkArt() {
    Image image(12, 12);
    paintPill(image, {0, 0, 12, 12, 2.5, {118, 176, 236}, {50, 98, 176}, {210, 232, 255}, 0.2});
    stroke(image, 3, 6.5, 5.2, 8.8, 1.0, {255, 250, 226});
    stroke(image, 5.2, 8.8, 9.2, 3.2, 1.0, {255, 250, 226});
    return image;
}

// Stands in for a picture that could not be shown: a grey tile crossed out in red.
Image noPictureArt() {
    Image image(16, 16);
    paintPill(image, {0, 0, 16, 16, 2.0, {150, 156, 172}, {96, 100, 116}, {210, 214, 226}, 0.1});
    stroke(image, 4, 4, 12, 12, 1.2, {220, 52, 52});
    stroke(image, 12, 4, 4, 12, 1.2, {220, 52, 52});
    return image;
}

Image knobArt() {
    Image image(10, 18);
    paintPill(image, {0, 0, 10, 18, 3.5, {168, 216, 255}, {58, 124, 208}, {226, 242, 255}, 0.25});
    stroke(image, 3, 8.5, 7, 8.5, 0.5, {30, 60, 120});
    return image;
}

}  // namespace

std::vector<ArtFile> skinArt() {
    std::vector<ArtFile> files;
    auto add = [&](const std::string& path, Image image) { files.push_back({"bmps/GUI/" + path, std::move(image)}); };

    add("fill.bmp", glassFill(8, 64, {46, 58, 100}, {18, 22, 48}, 0.06));
    add("edge.bmp", cornerArt(kWindowFrame));
    add("vertex.bmp", sideArt(kWindowFrame, 8));
    add("close.bmp", closeArt());
    add("maximize.bmp", maximizeArt());
    add("minimize.bmp", minimizeArt());
    add("resize.bmp", resizeArt());
    add("nobmp.bmp", noPictureArt());

    add("button/buttonfill.bmp", glassFill(8, 20, {104, 164, 222}, {40, 84, 152}, 0.22));
    add("button/buttonedge.bmp", cornerArt(kButtonFrame));
    add("button/buttonvertex.bmp", sideArt(kButtonFrame, 8));

    add("scrollarea/scrollareafill.bmp", gradientArt(8, 64, {{14, 18, 36}, {24, 30, 56}}));
    add("scrollarea/scrollareaedge.bmp", cornerArt(kScrollFrame));
    add("scrollarea/scrollareavertex.bmp", sideArt(kScrollFrame, 8));
    add("scrollarea/scrollarealine.bmp", trackArt());
    add("scrollarea/scrollareabar.bmp", thumbArt());
    add("scrollarea/scrollareaselected.bmp",
        gradientArt(8, 16, {{150, 210, 255}, {80, 150, 236}, {44, 100, 200}, {30, 70, 160}}));

    add("textbox/textboxfill.bmp", gradientArt(8, 16, {{10, 12, 26}, {24, 28, 54}}));
    add("textbox/textboxedge.bmp", cornerArt(kTextBoxFrame));
    add("textbox/textboxvertex.bmp", sideArt(kTextBoxFrame, 8));
    add("textbox/textboxcursor.bmp", gradientArt(2, 16, {{255, 246, 196}, {255, 206, 90}, {250, 150, 60}}));
    add("textbox/textboxselectfill.bmp", gradientArt(8, 16, {{110, 176, 250}, {48, 108, 214}}));
    add("textbox/textboxselectedge.bmp", cornerArt(kSelectionFrame));
    add("textbox/textboxselectvertex.bmp", sideArt(kSelectionFrame, 8));

    add("trackbar/trackbarfill.bmp", gradientArt(8, 16, {{30, 38, 70}, {20, 24, 48}}));
    add("trackbar/trackbaredge.bmp", cornerArt(kTrackbarFrame));
    add("trackbar/trackbarvertex.bmp", sideArt(kTrackbarFrame, 8));
    add("trackbar/trackbarline.bmp", gradientArt(32, 4, {{86, 104, 164}, {22, 26, 50}, {86, 104, 164}}));
    add("trackbar/trackbarbar.bmp", knobArt());

    add("checkbox/checkboxfill.bmp", gradientArt(8, 16, {{14, 18, 36}, {28, 34, 64}}));
    add("checkbox/checkboxedge.bmp", cornerArt(kCheckboxFrame));
    add("checkbox/checkboxvertex.bmp", sideArt(kCheckboxFrame, 8));
    add("checkbox/checkboxchecked.bmp", checkMarkArt());
    return files;
}

}  // namespace artgen
