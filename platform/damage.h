// Damage tracking for the screen, kept apart from SDL: the frame's drawing operations as plain
// records, the changed area of a sprite's picture, the comparison of two frames' operations and the
// region that must be composed again and presented. Regions are pixman's. Owns no global state:
// the SDL side (sdl_frame.cpp) keeps the frames and calls in here at every flip.
#pragma once

#include <pixman.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

// pixman's box compared member by member, for the operations' defaulted equality and for tests.
inline bool operator==(const pixman_box32_t& a, const pixman_box32_t& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

namespace platform::damage {

// ---- Boxes and regions -------------------------------------------------------------------------

// pixman's box: x1 <= x < x2, y1 <= y < y2.
using Box = pixman_box32_t;

inline bool boxEmpty(const Box& b) { return b.x1 >= b.x2 || b.y1 >= b.y2; }
inline long long boxArea(const Box& b) {
    return boxEmpty(b) ? 0 : static_cast<long long>(b.x2 - b.x1) * (b.y2 - b.y1);
}
Box intersect(const Box& a, const Box& b);

// A pixman region with an owner: a set of pixels as y-x banded boxes.
class Region {
public:
    Region() { pixman_region32_init(&region_); }
    ~Region() { pixman_region32_fini(&region_); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    Region(Region&& other) noexcept : region_(other.region_) { pixman_region32_init(&other.region_); }
    Region& operator=(Region&& other) noexcept {
        if (this != &other) {
            pixman_region32_fini(&region_);
            region_ = other.region_;
            pixman_region32_init(&other.region_);
        }
        return *this;
    }

    void clear() { pixman_region32_clear(&region_); }
    void add(const Box& b);                       // union with a box (an empty box adds nothing)
    void add(const Region& other);
    void addBoxes(const std::vector<Box>& boxes); // union with many boxes at once
    void subtract(const Region& other);
    void set(const Box& b);                       // exactly that box
    void clipTo(const Box& b);                    // intersection with a box
    int count() const { return pixman_region32_n_rects(const_cast<pixman_region32_t*>(&region_)); }
    bool intersects(const Box& b) const;          // shares at least one pixel with b
    bool contains(const Box& b) const;            // holds every pixel of b
    std::vector<Box> boxes() const;
    const Box* rects(int& n) const { return pixman_region32_rectangles(const_cast<pixman_region32_t*>(&region_), &n); }
    pixman_region32_t* get() { return &region_; }

private:
    pixman_region32_t region_;
};

// ---- Operations --------------------------------------------------------------------------------
//
// Each kind of operation is one struct whose members are everything that decides its pixels, apart
// from a sprite's picture, which is known by its number and generation (a new generation for every
// picture a number gets: create, load, grab). Equality is the defaulted one over those members, and
// the key hashes the same members' bytes: a member added to a kind takes part in both. Every member
// is a whole number of bytes with no padding between them, so equal bytes are equal members
// (checked in damage.cpp); floats are kept as their bits, compared bit for bit as they are drawn.

// A float compared by its bits.
struct Bits {
    uint32_t bits = 0;
    Bits() = default;
    Bits(float v) : bits(std::bit_cast<uint32_t>(v)) {}  // implicit: it reads and writes as the float it holds
    operator float() const { return std::bit_cast<float>(bits); }
    bool operator==(const Bits&) const = default;
};

struct Fill {            // a solid box (clear, box, a plot on the screen)
    int32_t x = 0, y = 0, width = 0, height = 0;  // as asked; the extent is its part on the screen
    uint32_t pixel = 0;
    bool operator==(const Fill&) const = default;
};

struct Display {         // a sprite copied
    int32_t sprite = 0;
    uint32_t keyed = 0;  // 1: black pixels left out
    uint64_t generation = 0;
    int32_t x = 0, y = 0;  // top-left on the screen
    Box clip{};          // the part of the sprite shown, in sprite pixels
    bool operator==(const Display&) const = default;
};

struct Quad {            // a textured quad composited with an opacity
    int32_t sprite = 0;
    int32_t opacity = 0;  // 1..255
    uint64_t generation = 0;
    Bits x, y;           // the draw position
    Bits width, height, angle;  // size and turn, unless cornersSet (then 0)
    uint32_t cornersSet = 0;
    Bits corners[8];     // with cornersSet: TL, TR, BR, BL offsets (x, y); else 0
    bool operator==(const Quad&) const = default;
};

struct Text {            // the default font's text on its opaque black background
    int32_t x = 0, y = 0;  // top-left on the screen
    uint64_t rendered = 0;  // the rendered text (characters and colour): one number per text while
                            // consecutive frames use it, never given twice
    bool operator==(const Text&) const = default;
};

using Shape = std::variant<Fill, Display, Quad, Text>;

// One drawing operation on the screen.
struct Op {
    Shape what;                 // everything that decides its pixels
    Box extent{};               // screen pixels it may change, clipped to the screen (follows from what)
    float placed[8] = {};       // quads: where the corners land on the screen (follows from what)
    uint64_t key = 0;           // opKey(what): unequal keys, unequal operations

    bool operator==(const Op& o) const { return key == o.key && what == o.what; }

    // Whatever was under it, every pixel of the extent ends up the same.
    bool covers() const {
        const Display* d = std::get_if<Display>(&what);
        return std::holds_alternative<Fill>(what) || std::holds_alternative<Text>(what) || (d && !d->keyed);
    }
    // Drawn twice it gives another result than drawn once (a translucent blend).
    bool blends() const {
        const Quad* q = std::get_if<Quad>(&what);
        return q && q->opacity < 255;
    }
    // The sprite picture it shows (number and generation); false for fills and texts.
    bool showsPicture(int& sprite, uint64_t& generation) const;
};

uint64_t opKey(const Shape& what);

// The operations of one frame in drawing order.
struct Frame {
    std::vector<Op> ops;
    void clear() { ops.clear(); }
};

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

// Marks the operations that `before` and `after` share at their beginning and at their end: kept[i]
// is 1 for those, 0 for every operation between the first difference and the last (vanished,
// appeared, changed or merely between them). False when more than maxEdits operations lie between:
// nothing is kept then.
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
