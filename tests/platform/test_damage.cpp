// Tests of damage tracking. The pieces on their own: frames' operations matched by their common
// ends, every field of an operation deciding its equality, changed
// picture tiles, the damaged region of a few frames, coarsening. Then the damage path against the
// whole-frame path through the platform, headless, bit for bit after every flip, for every kind of
// change a frame brings: windows moved, faded, closed, minimised, maximised and resized, texts changed
// and moved, pixels plotted into the picture, the pan, sprites replaced, clips, operations added and
// removed, and the mid-frame cases (reads, sprites changed after an operation named them).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/damage.h"
#include "platform/platform.h"
#include "support/harness.h"

// Boxes print as their corners when a comparison fails.
void PrintTo(const pixman_box32_t& b, std::ostream* os) {
    *os << "(" << b.x1 << ", " << b.y1 << ")-(" << b.x2 << ", " << b.y2 << ")";
}

namespace {

using platform::FrameMode;
using platform::damage::Box;
using platform::damage::ChangedPicture;
using platform::damage::DamageLimits;
using platform::damage::Frame;
using platform::damage::Op;
using platform::damage::PictureChanges;
using platform::damage::Region;

Op withKey(platform::damage::Shape what, Box extent = {}) {
    Op op;
    op.what = what;
    op.extent = extent;
    op.key = platform::damage::opKey(op.what);
    return op;
}

// ---- Operations matched ------------------------------------------------------------------------

Op fillOp(int x, int y, int w, int h, uint32_t pixel) {
    return withKey(platform::damage::Fill{x, y, w, h, pixel}, Box{x, y, x + w, y + h});
}

Frame sequence(const std::vector<int>& values) {
    Frame f;
    for (int v : values) f.ops.push_back(fillOp(v, 0, 1, 1, 0));
    return f;
}

// Operations are kept where the frames share their ends; everything between the first and the last
// difference counts as changed, within the edit limit (beyond it nothing is kept).
TEST(DamageMatch, KeepsTheCommonEndsWithinTheEditLimit) {
    struct Case {
        const char* name;
        std::vector<int> before, after;
        std::string keptBefore, keptAfter;  // '1' kept, '0' not
        int limit = 100;
        bool matched = true;
    };
    const Case cases[] = {
        {"the same", {1, 2, 3}, {1, 2, 3}, "111", "111"},
        {"one changed in the middle", {1, 2, 3}, {1, 9, 3}, "101", "101"},
        {"one added", {1, 2, 3}, {1, 2, 9, 3}, "111", "1101"},
        {"one removed", {1, 2, 3}, {1, 3}, "101", "11"},
        {"two changes: what lies between counts as changed", {1, 2, 3, 4, 5}, {1, 8, 3, 9, 5}, "10001", "10001"},
        {"one removed of two alike: the first kept", {1, 2, 2}, {1, 2}, "110", "11"},
        {"all new", {}, {1, 2}, "", "00"},
        {"all gone", {1, 2}, {}, "00", ""},
        {"both empty", {}, {}, "", ""},
        {"at the limit", {1, 2, 3, 4}, {1, 7, 8, 4}, "1001", "1001", 4},
        {"past the limit: nothing kept", {1, 2, 3, 4}, {1, 7, 8, 4}, "0000", "0000", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> keptA, keptB;
        EXPECT_EQ(platform::damage::matchOps(sequence(c.before), sequence(c.after), keptA, keptB, c.limit), c.matched);
        std::string a, b;
        for (uint8_t k : keptA) a += k ? '1' : '0';
        for (uint8_t k : keptB) b += k ? '1' : '0';
        EXPECT_EQ(a, c.keptBefore);
        EXPECT_EQ(b, c.keptAfter);
    }
}

// Each member that decides an operation's pixels makes two operations unequal on its own, and
// their keys too; operations made apart from the same values are equal, keys and all (what is
// not drawn, the extent, plays no part).
TEST(DamageMatch, EveryFieldThatDrawsDecidesEquality) {
    using platform::damage::Display;
    using platform::damage::Fill;
    using platform::damage::Quad;
    using platform::damage::Text;
    const Display display{3, 0, 9, 4, 5, Box{0, 0, 8, 8}};
    Quad quad;
    quad.sprite = 3, quad.generation = 9, quad.x = 1.5f, quad.y = 2, quad.opacity = 200;
    quad.width = 16, quad.height = 8, quad.angle = 90;
    Quad corners = quad;
    corners.width = corners.height = corners.angle = 0.0f;
    corners.cornersSet = 1;
    for (int i = 0; i < 8; ++i) corners.corners[i] = static_cast<float>(i * 3);
    const Text text{1, 2, 7};
    const Fill fill{1, 2, 3, 4, 5};
    struct Change {
        const char* what;
        platform::damage::Shape base;
        void (*change)(platform::damage::Shape&);
    };
    const Change changes[] = {
        {"fill colour", fill, [](platform::damage::Shape& s) { std::get<Fill>(s).pixel = 6; }},
        {"fill size", fill, [](platform::damage::Shape& s) { std::get<Fill>(s).width = 4; }},
        {"fill place", fill, [](platform::damage::Shape& s) { std::get<Fill>(s).y = 3; }},
        {"fill to display", fill, [](platform::damage::Shape& s) { s = Display{}; }},
        {"display place", display, [](platform::damage::Shape& s) { std::get<Display>(s).x = 5; }},
        {"display clip", display, [](platform::damage::Shape& s) { std::get<Display>(s).clip.x1 = 1; }},
        {"display picture", display, [](platform::damage::Shape& s) { std::get<Display>(s).generation = 10; }},
        {"display sprite", display, [](platform::damage::Shape& s) { std::get<Display>(s).sprite = 4; }},
        {"display keyed", display, [](platform::damage::Shape& s) { std::get<Display>(s).keyed = 1; }},
        {"quad opacity", quad, [](platform::damage::Shape& s) { std::get<Quad>(s).opacity = 199; }},
        {"quad place", quad, [](platform::damage::Shape& s) { std::get<Quad>(s).x = 1.75f; }},
        {"quad angle", quad, [](platform::damage::Shape& s) { std::get<Quad>(s).angle = 180; }},
        {"quad size", quad, [](platform::damage::Shape& s) { std::get<Quad>(s).height = 9; }},
        {"quad picture", quad, [](platform::damage::Shape& s) { std::get<Quad>(s).generation = 1; }},
        {"quad corners set", quad, [](platform::damage::Shape& s) { std::get<Quad>(s).cornersSet = 1; }},
        {"quad corner", corners, [](platform::damage::Shape& s) { std::get<Quad>(s).corners[7] = 0.5f; }},
        {"text place", text, [](platform::damage::Shape& s) { std::get<Text>(s).x = 2; }},
        {"text rendered", text, [](platform::damage::Shape& s) { std::get<Text>(s).rendered = 8; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        platform::damage::Shape changed = c.base;
        c.change(changed);
        const Op before = withKey(c.base, Box{0, 0, 1, 1}), again = withKey(c.base, Box{5, 5, 9, 9});
        const Op after = withKey(changed, Box{0, 0, 1, 1});
        EXPECT_TRUE(before == again);
        EXPECT_EQ(before.key, again.key);
        EXPECT_FALSE(before == after);
        EXPECT_NE(before.key, after.key);
    }
}

// ---- Changed pictures and regions --------------------------------------------------------------

std::vector<Box> boxesOf(const Region& r) { return r.boxes(); }

TEST(DamagePicture, ChangedTilesBecomeBoxesJoinedAlongRows) {
    PictureChanges changes;
    changes.resize(100, 40);  // 7 x 3 tiles, the last ones partial
    changes.touched = true;
    changes.markPixel(17, 3);   // tile (1, 0)
    changes.markPixel(40, 5);   // tile (2, 0): joins the one before
    changes.markPixel(99, 39);  // tile (6, 2): the partial corner tile
    std::vector<Box> boxes;
    ASSERT_TRUE(changes.changedBoxes({0, 0, 100, 40}, boxes, 10));
    EXPECT_EQ(boxes, (std::vector<Box>{{16, 0, 48, 16}, {96, 32, 100, 40}}));
    boxes.clear();
    ASSERT_TRUE(changes.changedBoxes({20, 0, 30, 40}, boxes, 10));  // only within the part shown
    EXPECT_EQ(boxes, (std::vector<Box>{{20, 0, 30, 16}}));
    boxes.clear();
    EXPECT_FALSE(changes.changedBoxes({0, 0, 100, 40}, boxes, 1));  // too many pieces: the caller takes all
    EXPECT_TRUE(boxes.empty());
    changes.clear();
    EXPECT_FALSE(changes.any());
    changes.markBox({-5, 30, 3, 50});  // clipped to the picture
    EXPECT_TRUE(changes.any());
    ASSERT_TRUE(changes.changedBoxes({0, 0, 100, 40}, boxes, 10));
    EXPECT_EQ(boxes, (std::vector<Box>{{0, 16, 16, 32}, {0, 32, 16, 40}}));  // a box per row of tiles
}

Frame frameOf(std::vector<Op> ops) {
    Frame f;
    f.ops = std::move(ops);
    return f;
}

Op displayOp(int sprite, int x, int y, Box clip, const Box& screen) {
    return withKey(platform::damage::Display{sprite, 0, 1, x, y, clip},
                   platform::damage::intersect({x, y, x + clip.x2 - clip.x1, y + clip.y2 - clip.y1}, screen));
}

Op quadOp(int sprite, float x, float y, int opacity, Box extent) {
    platform::damage::Quad q;
    q.sprite = sprite, q.generation = 1, q.x = x, q.y = y, q.opacity = opacity;
    q.width = static_cast<float>(extent.x2 - extent.x1), q.height = static_cast<float>(extent.y2 - extent.y1);
    return withKey(q, extent);
}

TEST(DamageRegion, WhatMovedIsDamagedWhereItWasAndWhereItIs) {
    const Box screen{0, 0, 200, 100};
    const Op ground = fillOp(0, 0, 200, 100, 0);
    const Frame before = frameOf({ground, quadOp(5, 10, 10, 255, {10, 10, 30, 30}), fillOp(150, 0, 10, 10, 7)});
    const Frame after = frameOf({ground, quadOp(5, 40, 12, 255, {40, 12, 60, 32}), fillOp(150, 0, 10, 10, 7)});
    Region damage;
    platform::damage::frameDamage(before, after, {}, screen, DamageLimits{}, damage);
    Region want;
    want.add(Box{10, 10, 30, 30});
    want.add(Box{40, 12, 60, 32});
    EXPECT_EQ(boxesOf(damage), boxesOf(want));

    platform::damage::frameDamage(after, after, {}, screen, DamageLimits{}, damage);
    EXPECT_TRUE(boxesOf(damage).empty());  // the same frame again: nothing
}

TEST(DamageRegion, AChangedPictureIsDamagedThroughTheDisplaysThatShowIt) {
    const Box screen{0, 0, 200, 100};
    // The picture's part from (32, 0) shown at (100, 50), and a quad of the same sprite elsewhere.
    const Frame frame = frameOf({displayOp(2, 100, 50, {32, 0, 96, 40}, screen), quadOp(2, 0, 0, 255, {0, 0, 20, 20})});
    PictureChanges changes;
    changes.resize(128, 64);
    changes.touched = true;
    changes.markPixel(40, 20);  // tile (2, 1): picture pixels 32..47 x 16..31
    const std::vector<ChangedPicture> pictures{{2, 1, &changes}};
    Region damage;
    platform::damage::frameDamage(frame, frame, pictures, screen, DamageLimits{}, damage);
    Region want;
    want.add(Box{100, 66, 116, 82});  // through the display: moved by (100 - 32, 50 - 0)
    want.add(Box{0, 0, 20, 20});      // a quad is damaged whole
    EXPECT_EQ(boxesOf(damage), boxesOf(want));

    const std::vector<ChangedPicture> another{{2, 2, &changes}};  // another picture under the number
    platform::damage::frameDamage(frame, frame, another, screen, DamageLimits{}, damage);
    EXPECT_TRUE(boxesOf(damage).empty());
}

TEST(DamageRegion, ATranslucentQuadIsDamagedWhereNothingCoveredTheScreenBeforeIt) {
    const Box screen{0, 0, 100, 100};
    const Op quad = quadOp(5, 10, 10, 128, {10, 10, 50, 50});
    Region damage;
    // Over a fill that covers part of it: the rest blends with last frame's pixels.
    const Frame partly = frameOf({fillOp(0, 0, 30, 100, 0), quad});
    platform::damage::frameDamage(partly, partly, {}, screen, DamageLimits{}, damage);
    EXPECT_EQ(boxesOf(damage), (std::vector<Box>{{30, 10, 50, 50}}));
    // The same quad fully opaque settles: drawn again it gives the same pixels.
    const Frame opaque = frameOf({fillOp(0, 0, 30, 100, 0), quadOp(5, 10, 10, 255, {10, 10, 50, 50})});
    platform::damage::frameDamage(opaque, opaque, {}, screen, DamageLimits{}, damage);
    EXPECT_TRUE(boxesOf(damage).empty());
    // Fill first over the whole screen: nothing.
    const Frame covered = frameOf({fillOp(0, 0, 100, 100, 0), quad});
    platform::damage::frameDamage(covered, covered, {}, screen, DamageLimits{}, damage);
    EXPECT_TRUE(boxesOf(damage).empty());
}

TEST(DamageRegion, TooManyEditsDamageTheWholeScreen) {
    const Box screen{0, 0, 100, 100};
    Frame before, after;
    for (int i = 0; i < 10; ++i) {
        before.ops.push_back(fillOp(i, 0, 1, 1, 1));
        after.ops.push_back(fillOp(i, 1, 1, 1, 1));
    }
    DamageLimits limits;
    limits.maxEdits = 19;
    Region damage;
    platform::damage::frameDamage(before, after, {}, screen, limits, damage);
    EXPECT_EQ(boxesOf(damage), (std::vector<Box>{screen}));
}

TEST(DamageSimplify, CoversTheRegionWithAtMostOneBoxPerCell) {
    const Box screen{0, 0, 800, 600};
    std::mt19937 rng(3);
    for (int trial = 0; trial < 50; ++trial) {
        Region region;
        const int n = 1 + static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            const int x = static_cast<int>(rng() % 790), y = static_cast<int>(rng() % 590);
            region.add(Box{x, y, x + 1 + static_cast<int>(rng() % 40), y + 1 + static_cast<int>(rng() % 12)});
        }
        region.clipTo(screen);
        const std::vector<Box> pixels = region.boxes();
        const int before = region.count();
        const std::vector<Box> boxes = platform::damage::simplify(region, screen, 8, 4);
        EXPECT_LE(boxes.size(), before <= 32 ? static_cast<size_t>(before) : 32u);
        for (const Box& b : pixels) EXPECT_TRUE(region.contains(b)) << "trial " << trial;
        long long area = 0, regionArea = 0;
        for (const Box& b : boxes) area += platform::damage::boxArea(b);
        for (const Box& b : region.boxes()) regionArea += platform::damage::boxArea(b);
        EXPECT_EQ(area, regionArea) << "boxes overlap, trial " << trial;
    }
}

// ---- The damage path against the whole frame ---------------------------------------------------

constexpr int kW = 320, kH = 240;
constexpr int kFrames = 7;
enum Art { kPicture = 1, kFill = 10, kCorner = 11, kSide = 12, kFont = 13, kSnapshot = 30, kGrab = 31, kScratch = 32 };

void randomArt(int n, int w, int h, int blackPercent, unsigned seed) {
    std::mt19937 rng(seed);
    platform::createSprite(n, w, h);
    platform::startDrawing(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            platform::plot(x, y, static_cast<int>(rng() % 100) < blackPercent ? 0u : (rng() & 0xFFFFFFu) | 0x10u);
    platform::stopDrawing();
}

void makeArtwork() {
    randomArt(kPicture, kW, kH, 10, 1);
    randomArt(kFill, 8, 8, 20, 2);
    randomArt(kCorner, 6, 6, 30, 3);
    randomArt(kSide, 6, 4, 10, 4);
    randomArt(kFont, 64, 12, 50, 5);  // eight glyphs of 8 x 12
    randomArt(kScratch, 10, 10, 0, 6);
    for (int n : {kFill, kCorner, kSide, kScratch}) platform::makeQuad(n);
}

struct Window {
    float x, y, w, h;
    int opacity;
    std::string title;
};

// A window as the toolkit paints one: a stretched fill, one corner piece turned four ways, the side
// piece placed by four-corner transforms, and a keyed title from clipped glyphs.
void drawWindow(const Window& w) {
    const float e = 6, r = w.x + w.w, b = w.y + w.h;
    platform::transformQuad(kFill, w.x, w.y, r, w.y, r, b, w.x, b);
    platform::drawQuad(kFill, 0, 0, w.opacity);
    platform::zoomQuad(kCorner, e, e);
    const float at[4][2] = {{w.x - e, w.y - e}, {r, w.y - e}, {r, b}, {w.x - e, b}};
    for (int i = 0; i < 4; ++i) {
        platform::rotateQuad(kCorner, static_cast<float>(90 * i));
        platform::drawQuad(kCorner, at[i][0], at[i][1], w.opacity);
    }
    platform::transformQuad(kSide, w.x, w.y - e, r, w.y - e, r, w.y, w.x, w.y);
    platform::drawQuad(kSide, 0, 0, w.opacity);
    platform::transformQuad(kSide, r + e, w.y, r + e, b, r, b, r, w.y);
    platform::drawQuad(kSide, 0, 0, w.opacity);
    platform::transformQuad(kSide, r, b + e, w.x, b + e, w.x, b, r, b);
    platform::drawQuad(kSide, 0, 0, w.opacity);
    platform::transformQuad(kSide, w.x - e, b, w.x - e, w.y, w.x, w.y, w.x, b);
    platform::drawQuad(kSide, 0, 0, w.opacity);
    for (size_t i = 0; i < w.title.size(); ++i) {
        platform::clipSprite(kFont, (w.title[i] % 8) * 8, 0, 8, 12);
        platform::displaySpriteKeyed(kFont, static_cast<int>(w.x) + 4 + 8 * static_cast<int>(i), static_cast<int>(w.y) + 2);
    }
    platform::clipSprite(kFont, 0, 0, 64, 12);
}

// One frame as the program composes it: black around the picture at the pan offset, the picture,
// the windows in the quad phase, then the overlay's lines and the pointer marker.
struct Scene {
    int panX = 0, panY = 0;
    std::vector<Window> windows{{40, 30, 120, 80, 200, "ab"}, {140, 90, 100, 70, 230, "cde"}};
    std::string line = "iteration : 7";
    int lineX = 0, lineY = 16;
    uint32_t lineColour = harness::rgb(255, 255, 255);
    bool marker = true;
    std::function<void()> amongWindows;  // drawn between the two windows
};

void drawScene(const Scene& s) {
    platform::startDrawing(platform::kScreenTarget);
    const int x0 = std::clamp(s.panX, 0, kW), x1 = std::clamp(s.panX + kW, 0, kW);
    const int y0 = std::clamp(s.panY, 0, kH), y1 = std::clamp(s.panY + kH, 0, kH);
    platform::box(0, 0, kW, y0, 0);
    platform::box(0, y1, kW, kH - y1, 0);
    platform::box(0, y0, x0, y1 - y0, 0);
    platform::box(x1, y0, kW - x1, y1 - y0, 0);
    platform::stopDrawing();
    platform::displaySprite(kPicture, s.panX, s.panY);
    platform::beginQuads();
    for (size_t i = 0; i < s.windows.size(); ++i) {
        drawWindow(s.windows[i]);
        if (i == 0 && s.amongWindows) s.amongWindows();
    }
    platform::endQuads();
    platform::startDrawing(platform::kScreenTarget);
    platform::drawDefaultText(s.lineX, s.lineY, s.line, s.lineColour);
    if (s.marker) platform::box(200, 150, 5, 5, harness::rgb(100, 0, 255));
    platform::stopDrawing();
}

struct Case {
    const char* name;
    std::function<void(int frame)> frame;  // draws frame 0 .. kFrames - 1; the change comes from frame 2
    bool drawnInPart = true;               // the damage path draws the changed frames in part
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Plots into the picture, as a render step does before the frame is composed.
void plotPicture(int frame) {
    platform::startDrawing(kPicture);
    for (int i = 0; i < 6; ++i) platform::plot((37 * frame + 53 * i) % kW, (11 * frame + 41 * i) % kH, 0xABCDEFu + i);
    platform::stopDrawing();
}

const Case kCases[] = {
    {"nothing_changes", [](int) { drawScene(Scene{}); }},
    {"window_moved", [](int f) {
         Scene s;
         if (f >= 2) s.windows[0].x += 7.0f * (f - 1), s.windows[0].y += 3.0f * (f - 1);
         drawScene(s);
     }},
    {"window_faded", [](int f) {
         Scene s;
         if (f >= 2) s.windows[1].opacity = 230 - 30 * (f - 1);
         drawScene(s);
     }},
    {"window_closed", [](int f) {
         Scene s;
         if (f >= 2) s.windows.erase(s.windows.begin());
         drawScene(s);
     }},
    {"window_minimised", [](int f) {
         // As the toolkit minimises: a snapshot of the window from the last frame shown, shrinking
         // towards the bottom while the window itself is no longer drawn.
         Scene s;
         if (f == 2) platform::grabSprite(kSnapshot, 34, 24, 132, 92), platform::makeQuad(kSnapshot);
         if (f >= 2) {
             s.windows.erase(s.windows.begin());
             s.amongWindows = nullptr;
         }
         drawScene(s);
         if (f >= 2) {
             platform::zoomQuad(kSnapshot, 132.0f - 20 * (f - 1), 92.0f - 14 * (f - 1));
             platform::drawQuad(kSnapshot, 34, 24.0f + 25 * (f - 1), 250 - 20 * f);
         }
     }},
    {"window_maximised", [](int f) {
         Scene s;
         if (f >= 2) s.windows[0] = {6, 6, kW - 12, kH - 12, 200, "ab"};
         drawScene(s);
     }, false},
    {"window_resized", [](int f) {
         Scene s;
         if (f >= 2) s.windows[0].w += 9.0f * (f - 1), s.windows[0].h -= 5.0f * (f - 1);
         drawScene(s);
     }},
    {"window_turning", [](int f) {  // the closing animation: a snapshot turned by any angle
         Scene s;
         if (f == 2) platform::grabSprite(kSnapshot, 34, 24, 132, 92), platform::makeQuad(kSnapshot);
         drawScene(s);
         if (f >= 2) {
             platform::rotateQuad(kSnapshot, 17.0f * (f - 1));
             platform::drawQuad(kSnapshot, 80, 60, 200);
         }
     }},
    {"text_changed", [](int f) {
         Scene s;
         if (f >= 2) s.line = "iteration : " + std::to_string(7 + 13 * f);
         drawScene(s);
     }},
    {"text_moved", [](int f) {
         Scene s;
         if (f >= 2) s.lineX = 9 * f, s.lineY = 16 + 11 * f;
         drawScene(s);
     }},
    {"text_recoloured", [](int f) {
         Scene s;
         if (f >= 2) s.lineColour = harness::rgb(255, 255 - 40 * f, 255);
         drawScene(s);
     }},
    {"pixels_plotted_into_a_clipped_display", [](int f) {
         // A part of the picture from (40, 30) shown at (180, 150): a plot at picture (50, 40) shows
         // at (190, 160), nowhere else.
         if (f >= 2) {
             platform::startDrawing(kPicture);
             platform::plot(44 + 3 * f, 34 + f, 0x00FFFFu);
             platform::stopDrawing();
         }
         drawScene(Scene{});
         platform::clipSprite(kPicture, 40, 30, 60, 40);
         platform::displaySprite(kPicture, 180, 150);
         platform::clipSprite(kPicture, 0, 0, kW, kH);
     }},
    {"skewed_quad_under_a_moving_window", [](int f) {
         // Four corners that are no parallelogram: two triangles, blended, partly under a window.
         Scene s;
         if (f >= 2) s.windows[1].x -= 6.0f * f;
         drawScene(s);
         platform::transformQuad(kFill, 0, 0, 90, 10, 70, 60, 5, 45);
         platform::drawQuad(kFill, 100, 60, 140);
     }},
    {"pixels_plotted_into_the_picture", [](int f) {
         if (f >= 2) plotPicture(f);
         drawScene(Scene{});
     }},
    {"pan_offset_changed", [](int f) {
         Scene s;
         if (f >= 2) s.panX = -5 * (f - 1), s.panY = 4 * (f - 1);
         drawScene(s);
     }, false},
    {"sprite_replaced_under_a_quad_number", [](int f) {
         if (f == 2) randomArt(kFill, 8, 8, 20, 99);  // the quad stays made
         if (f == 4) platform::grabSprite(kCorner, 100, 100, 6, 6);
         drawScene(Scene{});
     }},
    {"picture_created_again", [](int f) {
         // As a new render makes the picture again: all black, under the same number and size.
         if (f == 2) platform::createSprite(kPicture, kW, kH);
         if (f == 4) plotPicture(f);
         drawScene(Scene{});
     }, false},
    {"clip_changed", [](int f) {
         Scene s;
         if (f >= 2) s.windows[1].title = f % 2 ? "cfe" : "cdg";
         drawScene(s);
     }},
    {"operation_added", [](int f) {
         Scene s;
         if (f >= 2) s.amongWindows = [] {
             platform::startDrawing(platform::kScreenTarget);
             platform::box(150, 60, 30, 20, harness::rgb(0, 200, 0));
             platform::stopDrawing();
         };
         drawScene(s);
     }},
    {"operation_removed", [](int f) {
         Scene s;
         s.marker = f < 2;
         drawScene(s);
     }},
    {"windows_change_places", [](int f) {
         Scene s;
         if (f >= 2 && f % 2 == 0) std::swap(s.windows[0], s.windows[1]);
         drawScene(s);
     }},
    {"translucent_quad_over_nothing_covered", [](int f) {
         // No clear and no picture: the quad blends with what the last frame left, frame after frame.
         platform::zoomQuad(kFill, 40, 30);
         platform::drawQuad(kFill, 20, 20, 120);
         if (f >= 2) platform::drawQuad(kFill, 30.0f + f, 25, 90);
     }},
    {"picture_drawn_into_after_its_display", [](int f) {
         drawScene(Scene{});
         if (f == 3) plotPicture(f);  // this frame still shows the picture as it was; the next, as it is
     }, false},
    {"picture_replaced_after_its_display", [](int f) {
         drawScene(Scene{});
         if (f == 3) randomArt(kPicture, kW, kH, 10, 77);
     }, false},
    {"sprite_freed_after_its_quad", [](int f) {
         drawScene(Scene{});
         if (f == 3) platform::freeSprite(kCorner);
         if (f == 5) randomArt(kCorner, 6, 6, 30, 3), platform::makeQuad(kCorner);
     }, false},
    {"screen_read_mid_frame", [](int f) {
         Scene s;
         s.amongWindows = [f] {
             if (f >= 2) (void)platform::screenPixel(50, 40);
         };
         if (f >= 2) s.windows[1].x -= 4.0f * f;
         drawScene(s);
     }, false},
    {"grab_mid_frame_shown_as_a_quad", [](int f) {
         Scene s;
         if (f >= 2) s.amongWindows = [f] {
             platform::grabSprite(kGrab, 30 + f, 20, 60, 40);
             platform::makeQuad(kGrab);
             platform::drawQuad(kGrab, 200, 20, 150);
         };
         drawScene(s);
     }, false},
    {"quad_of_a_sprite_then_drawn_into", [](int f) {
         drawScene(Scene{});
         if (f >= 2) {
             platform::startDrawing(kScratch);
             platform::box(0, 0, 10, 10, 0x0000FFu * static_cast<uint32_t>(f));
             platform::drawQuad(kScratch, 260, 180, 255);  // shows the box as it is now
             platform::box(2, 2, 6, 6, 0x00FF00u);
             platform::stopDrawing();
         }
     }, false},
    {"quad_of_the_sprite_being_drawn_into", [](int f) {
         Scene s;
         if (f >= 2) s.amongWindows = [f] {
             platform::startDrawing(kSide);
             platform::zoomQuad(kSide, 24, 16);
             platform::drawQuad(kSide, 250, 200, 255);
             platform::plot(f % 6, 1, 0x00FF00u);
             platform::stopDrawing();
         };
         drawScene(s);
     }, false},
};

struct Frames {
    std::vector<std::vector<uint32_t>> screens;  // after every flip
    std::vector<platform::FrameStats> stats;
    long checkFailures = 0;
};

Frames run(const Case& c, FrameMode mode, bool check) {
    Frames r;
    EXPECT_TRUE(platform::init(true));
    EXPECT_TRUE(platform::openScreen(kW, kH));
    platform::setFrameMode(mode);
    platform::setDamageCheck(check);
    makeArtwork();
    for (int f = 0; f < kFrames; ++f) {
        c.frame(f);
        platform::flip();
        std::vector<uint32_t> screen(static_cast<size_t>(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) screen[static_cast<size_t>(y) * kW + x] = platform::screenPixel(x, y);
        r.screens.push_back(std::move(screen));
        r.stats.push_back(platform::lastFrameStats());
    }
    r.checkFailures = platform::damageCheckFailures();
    platform::setDamageCheck(false);
    platform::setFrameMode(FrameMode::Damage);
    return r;
}

std::string firstDifference(const std::vector<uint32_t>& want, const std::vector<uint32_t>& got) {
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i])
            return "pixel (" + std::to_string(i % kW) + ", " + std::to_string(i / kW) + "): whole frame " +
                   std::to_string(want[i]) + ", damage path " + std::to_string(got[i]);
    return {};
}

class DamagePath : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { platform::init(true); }
};

TEST_P(DamagePath, EqualsTheWholeFrameAfterEveryFlip) {
    const Case& c = GetParam();
    const Frames whole = run(c, FrameMode::Whole, false);
    const Frames damage = run(c, FrameMode::Damage, false);
    for (int f = 0; f < kFrames; ++f) EXPECT_EQ(firstDifference(whole.screens[f], damage.screens[f]), "") << "frame " << f;
    // The whole-frame mode draws every frame whole; the damage path only where needed.
    for (int f = 0; f < kFrames; ++f) EXPECT_TRUE(whole.stats[f].drawnWhole);
    EXPECT_TRUE(damage.stats[0].drawnWhole);  // nothing to compare the first frame with
    if (c.drawnInPart) {
        for (int f = 1; f < kFrames; ++f) EXPECT_FALSE(damage.stats[f].drawnWhole) << "frame " << f;
    }
    // The check mode finds the same: its own whole frame equals the damage path's.
    EXPECT_EQ(run(c, FrameMode::Damage, true).checkFailures, 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, DamagePath, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- What is drawn again -----------------------------------------------------------------------

class DamageArea : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::init(true));
        ASSERT_TRUE(platform::openScreen(kW, kH));
        makeArtwork();
    }
    void TearDown() override { platform::init(true); }
};

TEST_F(DamageArea, AFrameLikeTheOneBeforeDrawsAndPresentsNothing) {
    for (int f = 0; f < 3; ++f) {
        drawScene(Scene{});
        platform::flip();
    }
    const platform::FrameStats stats = platform::lastFrameStats();
    EXPECT_FALSE(stats.drawnWhole);
    EXPECT_EQ(stats.boxes, 0);
    EXPECT_EQ(stats.pixels, 0);
}

TEST_F(DamageArea, AChangedLineDrawsOnlyItsOldAndNewExtent) {
    Scene s;
    drawScene(s);
    platform::flip();
    s.line = "iteration : 8";
    drawScene(s);
    platform::flip();
    const platform::FrameStats stats = platform::lastFrameStats();
    EXPECT_GT(stats.pixels, 0);
    EXPECT_LE(stats.pixels, 2LL * 17 * 8 * 13);  // two lines of 13 characters of about 8 x 16 pixels
}

TEST_F(DamageArea, PlotsDrawOnlyTheirTilesThroughTheDisplay) {
    drawScene(Scene{});
    platform::flip();
    platform::startDrawing(kPicture);
    platform::plot(5, 200, 0x123456u);
    platform::stopDrawing();
    drawScene(Scene{});
    platform::flip();
    const platform::FrameStats stats = platform::lastFrameStats();
    EXPECT_EQ(stats.boxes, 1);
    EXPECT_EQ(stats.pixels, 16 * 16);
    EXPECT_EQ(platform::screenPixel(5, 200), 0x123456u);
}

// The check is the net under every frame: a pixel the damage path left wrong must be counted, and
// one that the frame draws again is no failure.
TEST_F(DamageArea, TheCheckCountsAPixelTheDamagePathLeftWrong) {
    platform::setDamageCheck(true);
    Scene s;
    for (int f = 0; f < 2; ++f) {
        drawScene(s);
        platform::flip();
    }
    ASSERT_EQ(platform::damageCheckFailures(), 0);
    const uint32_t right = platform::screenPixel(300, 230);
    platform::spoilScreenPixel(300, 230, right ^ 0x010101u);
    drawScene(s);  // the same frame: the damage path draws nothing, so the wrong pixel stays
    platform::flip();
    EXPECT_EQ(platform::lastFrameStats().boxes, 0);
    EXPECT_EQ(platform::damageCheckFailures(), 1);
    EXPECT_NE(platform::damageCheckReport().find("pixel (300, 230)"), std::string::npos) << platform::damageCheckReport();
    EXPECT_EQ(platform::screenPixel(300, 230), right);  // the back buffer took the whole frame

    // Under the line that changes: drawn again, so the screen is right after the flip.
    platform::spoilScreenPixel(2, 20, harness::rgb(9, 9, 9));
    s.line = "iteration : 8";
    drawScene(s);
    platform::flip();
    EXPECT_EQ(platform::damageCheckFailures(), 1);

    // The whole-frame mode draws every pixel again.
    platform::setFrameMode(FrameMode::Whole);
    platform::spoilScreenPixel(300, 230, right ^ 0x010101u);
    drawScene(s);
    platform::flip();
    EXPECT_EQ(platform::damageCheckFailures(), 1);
    platform::setDamageCheck(false);
    platform::setFrameMode(FrameMode::Damage);
}

TEST_F(DamageArea, TheFirstFrameOnANewScreenIsDrawnWhole) {
    drawScene(Scene{});
    platform::flip();
    drawScene(Scene{});
    platform::flip();
    EXPECT_FALSE(platform::lastFrameStats().drawnWhole);
    ASSERT_TRUE(platform::openScreen(kW, kH));
    drawScene(Scene{});
    platform::flip();
    EXPECT_TRUE(platform::lastFrameStats().drawnWhole);
}

TEST_F(DamageArea, AReadMidFrameSeesWhatWasDrawnSoFar) {
    drawScene(Scene{});
    platform::flip();
    platform::clearScreen(harness::rgb(1, 2, 3));
    EXPECT_EQ(platform::screenPixel(10, 10), harness::rgb(1, 2, 3));  // not yet flipped
    platform::startDrawing(platform::kScreenTarget);
    platform::box(10, 10, 2, 2, harness::rgb(4, 5, 6));
    platform::stopDrawing();
    EXPECT_EQ(platform::screenPixel(11, 11), harness::rgb(4, 5, 6));  // drawn at once from here on
    platform::flip();
    EXPECT_EQ(platform::screenPixel(11, 11), harness::rgb(4, 5, 6));
}

}  // namespace
