// Damage tracking for the screen, kept apart from SDL: the frame's drawing operations as plain
// records, the changed area of a sprite's picture, the comparison of two frames' operations and the
// region that must be composed again and presented. Regions are pixman's. Owns no global state:
// the SDL side (sdl_frame.cpp) keeps the frames and calls in here at every flip.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::damage {

// ---- Boxes and regions -------------------------------------------------------------------------

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open: x0 <= x < x1, y0 <= y < y1
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    bool operator==(const Box&) const = default;
};

Box intersect(const Box& a, const Box& b);

// A pixman region with an owner: a set of pixels as y-x banded boxes.
class Region {
public:
    Region() { pixman_region32_init(&region_); }
    ~Region() { pixman_region32_fini(&region_); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    Region(Region&& other) noexcept : Region() { pixman_region32_copy(&region_, &other.region_); }
    Region& operator=(Region&& other) noexcept {
        if (this != &other) pixman_region32_copy(&region_, &other.region_);
        return *this;
    }

    void clear() { pixman_region32_clear(&region_); }
    void add(const Box& b);                       // union with a box (an empty box adds nothing)
    void add(const Region& other);
    void addBoxes(const std::vector<Box>& boxes); // union with many boxes at once
    void set(const Box& b);                       // exactly that box
    void clipTo(const Box& b);                    // intersection with a box
    bool empty() const { return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&region_)); }
    Box extents() const;
    int count() const { return pixman_region32_n_rects(const_cast<pixman_region32_t*>(&region_)); }
    long long area() const;
    bool intersects(const Box& b) const;          // shares at least one pixel with b
    bool contains(const Box& b) const;            // holds every pixel of b
    bool containsPixel(int x, int y) const;
    std::vector<Box> boxes() const;
    const pixman_box32_t* rects(int& n) const {
        return pixman_region32_rectangles(const_cast<pixman_region32_t*>(&region_), &n);
    }
    pixman_region32_t* get() { return &region_; }

private:
    pixman_region32_t region_;
};

// ---- Operations --------------------------------------------------------------------------------

enum class OpKind : uint8_t {
    Fill,          // a solid box (clear, box, a plot on the screen)
    Display,       // a sprite copied opaquely
    KeyedDisplay,  // a sprite copied, black pixels left out
    Quad,          // a textured quad composited with an opacity
    Text,          // the default font's text on its opaque black background
};

// One drawing operation on the screen with everything that decides its pixels, except the sprite's
// picture, which is known by its number and generation (a new generation for every picture a number
// gets: create, load, grab).
struct Op {
    OpKind kind = OpKind::Fill;
    Box extent;                 // screen pixels it may change, clipped to the screen
    int sprite = 0;             // displays and quads
    uint64_t generation = 0;
    int x = 0, y = 0;           // fill, display, text: top-left on the screen
    int w = 0, h = 0;           // fill: size; text: the rendered size
    Box clip;                   // displays: the part of the sprite shown, in sprite pixels
    uint32_t colour = 0;        // fill (the pixel value), text (the colour value)
    float qx = 0, qy = 0;       // quads: the draw position
    int opacity = 0;            // quads: 1..255
    float width = 0, height = 0, angle = 0;  // quads: size and turn, unless cornersSet
    bool cornersSet = false;
    float corners[8] = {};      // quads with cornersSet: TL, TR, BR, BL offsets (x, y)
    uint32_t textStart = 0, textLength = 0;  // text: its characters in the frame's text store
    float placed[8] = {};       // quads: where the corners land on the screen (follows from the above)
    uint64_t key = 0;           // a hash of all of the above but the extent: unequal keys, unequal ops

    // Whatever was under it, every pixel of the extent ends up the same.
    bool covers() const { return kind == OpKind::Fill || kind == OpKind::Display || kind == OpKind::Text; }
    // Drawn twice it gives another result than drawn once (a translucent blend).
    bool blends() const { return kind == OpKind::Quad && opacity < 255; }
    bool usesSprite() const { return kind == OpKind::Display || kind == OpKind::KeyedDisplay || kind == OpKind::Quad; }
};

// The operations of one frame in drawing order, with the characters of its texts.
struct Frame {
    std::vector<Op> ops;
    std::string text;
    void clear() {
        ops.clear();
        text.clear();
    }
};

uint64_t opKey(const Op& op, const std::string& text);  // fills nothing; the caller stores it in op.key
bool sameOp(const Op& a, const std::string& textA, const Op& b, const std::string& textB);

// ---- Changed pictures --------------------------------------------------------------------------

// The changed area of one sprite's picture since the frame last shown, by tiles of 16 x 16 pixels.
struct PictureChanges {
    static constexpr int kTileShift = 4;
    int width = 0, height = 0;
    int tilesX = 0, tilesY = 0;
    bool whole = false;          // every pixel may have changed
    bool touched = false;        // some tile may be marked (tiles are only scanned when set)
    std::vector<uint8_t> tiles;  // 1 where a pixel of the tile changed

    void resize(int w, int h);   // a picture of that size, unchanged
    void clear();                // unchanged again
    void markPixel(int x, int y) { tiles[static_cast<size_t>(y >> kTileShift) * tilesX + (x >> kTileShift)] = 1; }
    void markBox(const Box& b);  // clipped to the picture
    void markWhole() { whole = touched = true; }
    bool any() const;            // some pixel changed
    // The changed pixels in picture coordinates, within `part`, as boxes of whole tiles (runs of
    // tiles along a row joined); false, with nothing added, when more than maxBoxes would be needed.
    bool changedBoxes(const Box& part, std::vector<Box>& out, size_t maxBoxes) const;
};

// A sprite picture that changed since the last frame, as frameDamage needs it.
struct ChangedPicture {
    int sprite = 0;
    uint64_t generation = 0;
    const PictureChanges* changes = nullptr;
};

// ---- Comparing frames --------------------------------------------------------------------------

// Marks the operations of `before` and `after` that form a longest common sequence (equal
// operations in the same order): kept[i] is 1 for those, 0 for operations that vanished, appeared
// or changed. False when more than maxEdits operations differ: nothing can be kept then.
bool matchOps(const Frame& before, const Frame& after, std::vector<uint8_t>& keptBefore,
              std::vector<uint8_t>& keptAfter, int maxEdits);

struct DamageLimits {
    int maxEdits = 400;          // beyond this many differing operations the whole screen is damaged
    size_t maxPictureBoxes = 256;  // a changed picture in more pieces counts as wholly changed
};

// The pixels of `after` that may differ from `before` on a screen that holds `before`: the old and
// new extents of every operation that vanished, appeared or changed; for every operation, the
// changed area of its sprite mapped through it; and every pixel where a translucent operation
// blends over what the frame has not covered yet (drawn again, it would not give the same pixel).
void frameDamage(const Frame& before, const Frame& after, const std::vector<ChangedPicture>& pictures,
                 const Box& screen, const DamageLimits& limits, Region& out);

// ---- Composing and presenting ------------------------------------------------------------------

// Coarsens a region for composing and presenting. One of more than columns x rows boxes becomes
// the extents of its part in each cell of a columns x rows grid over the screen, cells side by side
// with the same rows joined. Returns the disjoint boxes that make up the region (as it is now).
std::vector<Box> simplify(Region& region, const Box& screen, int columns, int rows);

// Whether presenting these boxes costs more than presenting the whole screen, by the measured
// costs of one rectangle and of one pixel sent to the window system.
bool cheaperWhole(const std::vector<Box>& boxes, const Box& screen, double rectangleCost, double pixelCost);

}  // namespace platform::damage
