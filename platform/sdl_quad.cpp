// SDL-backed textured quads: the quad calls (make, zoom, rotate, transform, draw) and compositing a
// quad with pixman onto a canvas, whole or inside a clip: where its corners land, and the four ways
// it is composited (a plain or stretched copy, one affine map for parallelograms, two triangles for
// any other corners). A drawn quad becomes an operation of the frame (sdl_frame.cpp). Owns the quad
// sources' premultiplied copies of the sprites' pictures.
#include "platform/platform.h"
#include "platform/sdl_backend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace platform {

using namespace sdl;

// ---- Textured quads ----------------------------------------------------------------------------

namespace {

// The quad source: the picture as premultiplied a8r8g8b8 with black texels fully transparent and
// every other texel opaque, so a quad is one OVER with the opacity as a solid mask.
pixman_image_t* quadSource(Sprite& s) {
    // Plots do not mark the picture changed (they must stay cheap), so the sprite being drawn into
    // always counts as changed.
    if (s.source && !s.sourceDirty && &s != findSprite(draw.target)) return s.source.get();
    const int w = s.pixels->w, h = s.pixels->h;
    if (w > 32767 || h > 32767) return nullptr;  // beyond pixman's fixed-point texel coordinates
    if (!s.source || pixman_image_get_width(s.source.get()) != w || pixman_image_get_height(s.source.get()) != h) {
        s.source.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, nullptr, w * 4));
        if (!s.source) return nullptr;
        pixman_image_set_filter(s.source.get(), PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    uint32_t* to = pixman_image_get_data(s.source.get());
    const int stride = pixman_image_get_stride(s.source.get()) / 4;
    for (int y = 0; y < h; ++y) {
        const Uint32* from = rowOf(s.pixels.get(), y);
        uint32_t* row = to + static_cast<size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            const uint32_t rgb = from[x] & 0xFFFFFFu;
            row[x] = rgb ? (rgb | 0xFF000000u) : 0;
        }
    }
    s.sourceDirty = false;
    return s.source.get();
}

// The solid mask for an opacity below 255 (at 255 no mask is needed).
pixman_image_t* opacityMask(int opacity) {
    ImagePtr& mask = screen.opacityMasks[static_cast<size_t>(opacity)];
    if (!mask) {
        const uint16_t a = static_cast<uint16_t>(opacity * 257);
        const pixman_color_t colour{a, a, a, a};
        mask.reset(pixman_image_create_solid_fill(&colour));
    }
    return mask.get();
}

// Corner positions become whole pixels; values a rounding error away from a whole number (the
// sine of 90 degrees in floating point) count as that number.
float wholePixel(float v) {
    const float nearest = std::round(v);
    return std::fabs(v - nearest) < 1e-3f ? nearest : std::floor(v);
}

// Beyond this a corner is not drawn: pixman's coordinates are 16.16 fixed point.
constexpr float kCornerLimit = 16384.0f;

using damage::Box;

// The screen pixels of the bounding box of points, clipped to the screen; empty when nothing shows.
Box screenBox(const SDL_FPoint* p, int count) {
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int i = 1; i < count; ++i) {
        x0 = std::min(x0, p[i].x);
        x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y);
        y1 = std::max(y1, p[i].y);
    }
    return Box{std::max(static_cast<int>(std::floor(x0)), 0), std::max(static_cast<int>(std::floor(y0)), 0),
               std::min(static_cast<int>(std::ceil(x1)), screenWidth()),
               std::min(static_cast<int>(std::ceil(y1)), screenHeight())};
}

// Sets the source transform that takes a screen point to the texel under it, for the affine map
// sending `origin` to texel (0, 0), one texel step along u to `du` and one along v to `dv`.
bool setAffineSource(pixman_image_t* source, double originX, double originY, double dux, double duy, double dvx,
                     double dvy) {
    const double det = dux * dvy - dvx * duy;
    if (det == 0.0 || !std::isfinite(det)) return false;
    pixman_f_transform f{};
    f.m[0][0] = dvy / det;
    f.m[0][1] = -dvx / det;
    f.m[1][0] = -duy / det;
    f.m[1][1] = dux / det;
    f.m[0][2] = -(f.m[0][0] * originX + f.m[0][1] * originY);
    f.m[1][2] = -(f.m[1][0] * originX + f.m[1][1] * originY);
    f.m[2][2] = 1.0;
    pixman_transform t;
    return pixman_transform_from_pixman_f_transform(&t, &f) && pixman_image_set_transform(source, &t);
}

void composite(pixman_image_t* target, pixman_image_t* source, pixman_image_t* mask, const Box& b) {
    if (damage::boxEmpty(b)) return;
    // Source coordinates are screen coordinates: the transform does all the placing.
    pixman_image_composite32(PIXMAN_OP_OVER, source, mask, target, b.x1, b.y1, 0, 0, b.x1, b.y1, b.x2 - b.x1,
                             b.y2 - b.y1);
}

// Twice the signed area of (a, b, p), exact for whole-pixel corners and doubled pixel centres.
int64_t edge(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// One triangle of a quad that is not a parallelogram: the pixels whose centres lie inside it take
// the texel under the centre. A centre exactly on an edge belongs to the triangle on one side only
// (decided by the edge's direction), so triangles sharing an edge leave no gap and no overlap.
// The triangle's spans become the target's clip for the composite (within the caller's clip).
void drawTriangle(pixman_image_t* target, const Clip* clip, pixman_image_t* source, pixman_image_t* mask,
                  SDL_FPoint a, SDL_FPoint b, SDL_FPoint c) {
    const Box box = screenBox(std::array<SDL_FPoint, 3>{a, b, c}.data(), 3);
    if (damage::boxEmpty(box)) return;
    int64_t v[3][2] = {{2 * static_cast<int64_t>(a.x), 2 * static_cast<int64_t>(a.y)},
                       {2 * static_cast<int64_t>(b.x), 2 * static_cast<int64_t>(b.y)},
                       {2 * static_cast<int64_t>(c.x), 2 * static_cast<int64_t>(c.y)}};
    const int64_t area = edge(v[0][0], v[0][1], v[1][0], v[1][1], v[2][0], v[2][1]);
    if (area == 0) return;
    if (area < 0) std::swap(v[1], v[2]);
    std::vector<pixman_box32_t> spans;
    for (int y = box.y1; y < box.y2; ++y) {
        int first = -1, last = -1;
        for (int x = box.x1; x < box.x2; ++x) {
            bool inside = true;
            for (int e = 0; e < 3 && inside; ++e) {
                const int64_t* p = v[e];
                const int64_t* q = v[(e + 1) % 3];
                const int64_t d = edge(p[0], p[1], q[0], q[1], 2 * x + 1, 2 * y + 1);
                const int64_t dx = q[0] - p[0], dy = q[1] - p[1];
                inside = d > 0 || (d == 0 && (dy > 0 || (dy == 0 && dx > 0)));
            }
            if (inside) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first >= 0) spans.push_back(pixman_box32_t{first, y, last + 1, y + 1});
    }
    if (spans.empty()) return;
    pixman_region32_t region;
    pixman_region32_init_rects(&region, spans.data(), static_cast<int>(spans.size()));
    if (clip) pixman_region32_intersect(&region, &region, clip->region);
    pixman_image_set_clip_region32(target, &region);
    composite(target, source, mask, box);
    pixman_image_set_clip_region32(target, clip ? clip->region : nullptr);
    pixman_region32_fini(&region);
}

Quad* findQuad(int n) {
    Sprite* s = findSprite(n);
    return s && s->quad.made ? &s->quad : nullptr;
}

// Screen positions of a quad operation's TL, TR, BR, BL corners; false when one lies beyond the
// corner limit (or is not a number): then nothing is drawn.
bool quadCorners(const damage::Op& op, std::array<SDL_FPoint, 4>& c) {
    const damage::Quad& q = std::get<damage::Quad>(op.what);
    const float x = q.x, y = q.y;
    if (q.cornersSet) {
        for (int i = 0; i < 4; ++i) c[i] = {x + q.corners[2 * i], y + q.corners[2 * i + 1]};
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
    for (const auto& p : c)
        if (!(std::fabs(p.x) < kCornerLimit && std::fabs(p.y) < kCornerLimit)) return false;
    return true;
}

}  // namespace

namespace sdl {

// Every way below composites inside the bounding box of the corners (whole-pixel corners lie in it).
bool placeQuad(damage::Op& op) {
    std::array<SDL_FPoint, 4> c{};
    if (!quadCorners(op, c)) return false;
    for (int i = 0; i < 4; ++i) {
        op.placed[2 * i] = c[i].x;
        op.placed[2 * i + 1] = c[i].y;
    }
    op.extent = screenBox(c.data(), 4);
    return !damage::boxEmpty(op.extent);
}

void quadOn(const Canvas& canvas, Sprite& sprite, const damage::Op& op, const Clip* clip) {
    const damage::Quad& q = std::get<damage::Quad>(op.what);
    std::array<SDL_FPoint, 4> c{};
    for (int i = 0; i < 4; ++i) c[i] = {op.placed[2 * i], op.placed[2 * i + 1]};
    pixman_image_t* source = quadSource(sprite);
    if (!source) return;
    pixman_image_t* target = canvas.image;
    const int alpha = q.opacity;
    pixman_image_t* mask = alpha == 255 ? nullptr : opacityMask(alpha);
    const int w = sprite.pixels->w, h = sprite.pixels->h;
    pixman_image_set_repeat(source, PIXMAN_REPEAT_NONE);

    // Turned by an angle that is not a quarter turn: the exact rectangle, one affine map; each pixel
    // whose centre falls on the picture shows the texel under its centre.
    auto near = [](float a, float b) { return std::fabs(a - b) < 1e-3f; };
    const bool upright = near(c[0].y, c[1].y) && near(c[2].y, c[3].y) && near(c[0].x, c[3].x) && near(c[1].x, c[2].x);
    const bool quarter = near(c[0].x, c[1].x) && near(c[2].x, c[3].x) && near(c[0].y, c[3].y) && near(c[1].y, c[2].y);
    if (!q.cornersSet && !upright && !quarter) {
        const double radians = static_cast<double>(q.angle) * std::numbers::pi / 180.0;
        const double cosA = std::cos(radians), sinA = std::sin(radians);
        const double cx = static_cast<double>(q.x) + q.width / 2.0, cy = static_cast<double>(q.y) + q.height / 2.0;
        const double hw = q.width / 2.0, hh = q.height / 2.0;
        const double ox = cx - hw * cosA + hh * sinA, oy = cy - hw * sinA - hh * cosA;
        if (setAffineSource(source, ox, oy, cosA * q.width / w, sinA * q.width / w, -sinA * q.height / h,
                            cosA * q.height / h))
            composite(target, source, mask, screenBox(c.data(), 4));
        return;
    }

    // Otherwise corners are whole pixels, so edges fall between pixels.
    for (auto& p : c) p = {wholePixel(p.x), wholePixel(p.y)};

    // Upright and unmirrored: a copy stretched with a fixed-point step of (w << 16) / width per
    // pixel, the first sample half a step in, so every texel repeats evenly.
    if (c[0].y == c[1].y && c[2].y == c[3].y && c[0].x == c[3].x && c[1].x == c[2].x && c[0].x < c[1].x &&
        c[0].y < c[3].y) {
        const int x0 = static_cast<int>(c[0].x), y0 = static_cast<int>(c[0].y);
        const int dw = static_cast<int>(c[1].x) - x0, dh = static_cast<int>(c[3].y) - y0;
        const Box box = screenBox(c.data(), 4);
        if (damage::boxEmpty(box)) return;
        if (dw == w && dh == h) {
            pixman_image_set_transform(source, nullptr);
            pixman_image_composite32(PIXMAN_OP_OVER, source, mask, target, box.x1 - x0, box.y1 - y0, 0, 0, box.x1,
                                     box.y1, box.x2 - box.x1, box.y2 - box.y1);
            return;
        }
        // pixman samples pixel i of the box at its centre, m * (i + 1/2) + t with the product rounded,
        // then takes the texel below (sample - 1/65536): t makes that texel (step/2 + i * step) >> 16.
        auto axis = [](int texels, int pixels, int skipped, pixman_fixed_t& scale, pixman_fixed_t& offset) {
            const int64_t step = (static_cast<int64_t>(texels) << 16) / pixels;
            scale = static_cast<pixman_fixed_t>(step);
            offset = static_cast<pixman_fixed_t>((step >> 1) + skipped * step + 1 - ((step + 1) >> 1));
        };
        pixman_transform t{};
        axis(w, dw, box.x1 - x0, t.matrix[0][0], t.matrix[0][2]);
        axis(h, dh, box.y1 - y0, t.matrix[1][1], t.matrix[1][2]);
        t.matrix[2][2] = pixman_fixed_1;
        pixman_image_set_transform(source, &t);
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, target, 0, 0, 0, 0, box.x1, box.y1, box.x2 - box.x1,
                                 box.y2 - box.y1);
        return;
    }

    // A parallelogram (every turn and mirror of a rectangle): one affine map, and the pixels drawn
    // are those whose centre falls on a texel.
    const float ux = c[1].x - c[0].x, uy = c[1].y - c[0].y;
    if (c[0].x + c[2].x == c[1].x + c[3].x && c[0].y + c[2].y == c[1].y + c[3].y) {
        if (setAffineSource(source, c[0].x, c[0].y, ux / w, uy / w, (c[3].x - c[0].x) / h, (c[3].y - c[0].y) / h))
            composite(target, source, mask, screenBox(c.data(), 4));
        return;
    }

    // Any other four corners: two triangles, TL-TR-BR and TL-BR-BL, each with its own affine map.
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);  // the triangle, not the picture, bounds it
    if (setAffineSource(source, c[0].x, c[0].y, ux / w, uy / w, (c[2].x - c[1].x) / h, (c[2].y - c[1].y) / h))
        drawTriangle(target, clip, source, mask, c[0], c[1], c[2]);
    if (setAffineSource(source, c[0].x, c[0].y, (c[2].x - c[3].x) / w, (c[2].y - c[3].y) / w, (c[3].x - c[0].x) / h,
                        (c[3].y - c[0].y) / h))
        drawTriangle(target, clip, source, mask, c[0], c[2], c[3]);
}

}  // namespace sdl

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

// The quad as it stands now becomes an operation: its shape is copied, so later zooms, turns and
// transforms of the same number (the frame painter turns one corner piece four ways) change nothing.
void drawQuad(int n, float x, float y, int opacity) {
    Sprite* sprite = findSprite(n);
    if (!sprite || !sprite->quad.made || !screen.screenImage || opacity <= 0) return;
    if (sprite->pixels->w > 32767 || sprite->pixels->h > 32767) return;  // beyond pixman's texel coordinates
    const Quad& q = sprite->quad;
    damage::Quad shape;
    shape.sprite = n;
    shape.opacity = std::min(opacity, 255);
    shape.generation = sprite->generation;
    shape.x = x;
    shape.y = y;
    shape.cornersSet = q.cornersSet ? 1 : 0;
    if (q.cornersSet) {
        for (int i = 0; i < 4; ++i) {
            shape.corners[2 * i] = q.corners[i].x;
            shape.corners[2 * i + 1] = q.corners[i].y;
        }
    } else {
        shape.width = q.width;
        shape.height = q.height;
        shape.angle = q.angle;
    }
    damage::Op op;
    op.what = shape;
    if (!placeQuad(op)) return;
    submit(op, PendingDraw{sprite, nullptr});
}

void beginQuads() {}
void endQuads() {}

}  // namespace platform
