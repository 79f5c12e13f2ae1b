// Damage tracking: operation keys (from the bytes of the members that make equality), changed
// picture tiles, the comparison of two frames' operations (their common ends), the damaged region
// of a frame, and the coarsening of a region for compositing and presenting.
#include "platform/damage.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace platform::damage {

// ---- Boxes and regions -------------------------------------------------------------------------

Box intersect(const Box& a, const Box& b) {
    const Box r{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
    return boxEmpty(r) ? Box{} : r;
}

void Region::add(const Box& b) {
    if (boxEmpty(b)) return;
    pixman_region32_union_rect(&region_, &region_, b.x1, b.y1, static_cast<unsigned>(b.x2 - b.x1),
                               static_cast<unsigned>(b.y2 - b.y1));
}

void Region::add(const Region& other) {
    pixman_region32_union(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
}

void Region::addBoxes(const std::vector<Box>& boxes) {
    if (boxes.empty()) return;
    std::vector<Box> rects;
    rects.reserve(boxes.size());
    for (const Box& b : boxes)
        if (!boxEmpty(b)) rects.push_back(b);
    pixman_region32_t more;
    pixman_region32_init_rects(&more, rects.data(), static_cast<int>(rects.size()));
    pixman_region32_union(&region_, &region_, &more);
    pixman_region32_fini(&more);
}

void Region::subtract(const Region& other) {
    pixman_region32_subtract(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
}

void Region::set(const Box& b) {
    clear();
    add(b);
}

void Region::clipTo(const Box& b) {
    if (boxEmpty(b)) {
        clear();
        return;
    }
    pixman_region32_intersect_rect(&region_, &region_, b.x1, b.y1, static_cast<unsigned>(b.x2 - b.x1),
                                   static_cast<unsigned>(b.y2 - b.y1));
}

bool Region::intersects(const Box& b) const {
    if (boxEmpty(b)) return false;
    return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(&region_), &b) != PIXMAN_REGION_OUT;
}

bool Region::contains(const Box& b) const {
    if (boxEmpty(b)) return true;
    return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(&region_), &b) == PIXMAN_REGION_IN;
}

std::vector<Box> Region::boxes() const {
    int n = 0;
    const Box* r = rects(n);
    return std::vector<Box>(r, r + n);
}

// ---- Operations --------------------------------------------------------------------------------

namespace {

// Equal bytes must mean equal members and the reverse, for the key to follow equality: no padding,
// and no member whose equal values have several byte patterns (floats are kept as Bits).
template <class... Kinds>
constexpr bool allUnique(const std::variant<Kinds...>*) {
    return (std::has_unique_object_representations_v<Kinds> && ...);
}
static_assert(allUnique(static_cast<const Shape*>(nullptr)), "an operation kind has padding or a float member");

uint64_t hashBytes(uint64_t h, const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; i += 8) {  // FNV-1a, a word at a time
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, std::min<size_t>(8, size - i));
        h ^= word;
        h *= 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

}  // namespace

uint64_t opKey(const Shape& what) {
    const uint64_t kind = what.index();
    const uint64_t h = hashBytes(1469598103934665603ull, reinterpret_cast<const unsigned char*>(&kind), sizeof kind);
    return std::visit([h](const auto& k) { return hashBytes(h, reinterpret_cast<const unsigned char*>(&k), sizeof k); },
                      what);
}

bool Op::showsPicture(int& sprite, uint64_t& generation) const {
    if (const Display* d = std::get_if<Display>(&what)) {
        sprite = d->sprite, generation = d->generation;
        return true;
    }
    if (const Quad* q = std::get_if<Quad>(&what)) {
        sprite = q->sprite, generation = q->generation;
        return true;
    }
    return false;
}

// ---- Changed pictures --------------------------------------------------------------------------

void PictureChanges::resize(int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    tilesX = (width + (1 << kTileShift) - 1) >> kTileShift;
    tilesY = (height + (1 << kTileShift) - 1) >> kTileShift;
    tiles.assign(static_cast<size_t>(tilesX) * tilesY, 0);
    whole = touched = false;
}

void PictureChanges::clear() {
    if (touched) std::fill(tiles.begin(), tiles.end(), uint8_t{0});
    whole = touched = false;
}

void PictureChanges::markBox(const Box& b) {
    const Box c = intersect(b, Box{0, 0, width, height});
    if (boxEmpty(c)) return;
    touched = true;
    const int tx0 = c.x1 >> kTileShift, tx1 = (c.x2 - 1) >> kTileShift;
    const int ty0 = c.y1 >> kTileShift, ty1 = (c.y2 - 1) >> kTileShift;
    for (int ty = ty0; ty <= ty1; ++ty)
        std::fill_n(tiles.begin() + static_cast<std::ptrdiff_t>(ty) * tilesX + tx0, tx1 - tx0 + 1, uint8_t{1});
}

bool PictureChanges::any() const {
    if (whole) return true;
    if (!touched) return false;
    return std::find(tiles.begin(), tiles.end(), uint8_t{1}) != tiles.end();
}

bool PictureChanges::changedBoxes(const Box& part, std::vector<Box>& out, size_t maxBoxes) const {
    const Box p = intersect(part, Box{0, 0, width, height});
    if (boxEmpty(p) || (!whole && !touched)) return true;
    const size_t start = out.size();
    if (whole) {
        out.push_back(p);
        return true;
    }
    const int size = 1 << kTileShift;
    const int tx0 = p.x1 >> kTileShift, tx1 = (p.x2 - 1) >> kTileShift;
    const int ty0 = p.y1 >> kTileShift, ty1 = (p.y2 - 1) >> kTileShift;
    for (int ty = ty0; ty <= ty1; ++ty) {
        const uint8_t* row = tiles.data() + static_cast<size_t>(ty) * tilesX;
        for (int tx = tx0; tx <= tx1;) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            const int first = tx;
            while (tx <= tx1 && row[tx]) ++tx;
            if (out.size() - start >= maxBoxes) {
                out.resize(start);
                return false;
            }
            out.push_back(intersect(Box{first * size, ty * size, tx * size, (ty + 1) * size}, p));
        }
    }
    return true;
}

// ---- Comparing frames --------------------------------------------------------------------------

bool matchOps(const Frame& before, const Frame& after, std::vector<uint8_t>& keptBefore,
              std::vector<uint8_t>& keptAfter, int maxEdits) {
    const std::vector<Op>& a = before.ops;
    const std::vector<Op>& b = after.ops;
    const size_t n = a.size(), m = b.size();
    keptBefore.assign(n, 0);
    keptAfter.assign(m, 0);
    size_t lo = 0;
    while (lo < n && lo < m && a[lo] == b[lo]) {
        keptBefore[lo] = keptAfter[lo] = 1;
        ++lo;
    }
    size_t endA = n, endB = m;
    while (endA > lo && endB > lo && a[endA - 1] == b[endB - 1]) {
        --endA, --endB;
        keptBefore[endA] = keptAfter[endB] = 1;
    }
    if ((endA - lo) + (endB - lo) <= static_cast<size_t>(std::max(maxEdits, 0))) return true;
    std::fill(keptBefore.begin(), keptBefore.end(), 0);
    std::fill(keptAfter.begin(), keptAfter.end(), 0);
    return false;
}

// ---- Damage ------------------------------------------------------------------------------------

namespace {

const PictureChanges* changesOf(const std::vector<ChangedPicture>& pictures, const Op& op) {
    int sprite = 0;
    uint64_t generation = 0;
    if (!op.showsPicture(sprite, generation)) return nullptr;
    for (const ChangedPicture& p : pictures)
        if (p.sprite == sprite && p.generation == generation) return p.changes;
    return nullptr;
}

// The screen pixels a picture change reaches through an operation that is otherwise unchanged.
void addChangesThrough(const Op& op, const PictureChanges& changes, const DamageLimits& limits,
                       std::vector<Box>& boxes, Region& out) {
    const Display* display = std::get_if<Display>(&op.what);
    if (!display) {  // a quad, stretched, turned or skewed: its whole extent
        if (changes.any()) out.add(op.extent);
        return;
    }
    const size_t start = boxes.size();
    if (!changes.changedBoxes(display->clip, boxes, limits.maxPictureBoxes)) {
        out.add(op.extent);
        return;
    }
    const int dx = display->x - display->clip.x1, dy = display->y - display->clip.y1;
    for (size_t i = start; i < boxes.size(); ++i) {
        Box& b = boxes[i];
        b = intersect(Box{b.x1 + dx, b.y1 + dy, b.x2 + dx, b.y2 + dy}, op.extent);
    }
}

}  // namespace

void frameDamage(const Frame& before, const Frame& after, const std::vector<ChangedPicture>& pictures,
                 const Box& screen, const DamageLimits& limits, Region& out) {
    out.clear();
    // An operation that the other frame has nowhere cannot be matched: its extent is damaged whatever
    // the rest. Looked for here among the large operations and the covering ones the frame begins
    // with (its background: the picture and the black around it): when their extents cover the
    // screen (the picture panned or made again), nothing else needs comparing.
    auto addLargeUnmatched = [&](const Frame& frame, const Frame& other) {
        bool background = true;
        for (const Op& op : frame.ops) {
            background = background && op.covers();
            if (!background && boxArea(op.extent) * 2 < boxArea(screen)) continue;
            const bool found = std::any_of(other.ops.begin(), other.ops.end(),
                                           [&](const Op& o) { return o == op; });
            if (!found) out.add(op.extent);
        }
    };
    addLargeUnmatched(after, before);
    addLargeUnmatched(before, after);
    if (out.contains(screen)) {
        out.set(screen);
        return;
    }
    std::vector<uint8_t> keptBefore, keptAfter;
    if (!matchOps(before, after, keptBefore, keptAfter, limits.maxEdits)) {
        out.set(screen);
        return;
    }
    std::vector<Box> boxes;
    for (size_t i = 0; i < before.ops.size(); ++i)
        if (!keptBefore[i]) boxes.push_back(before.ops[i].extent);
    for (size_t j = 0; j < after.ops.size(); ++j)
        if (!keptAfter[j]) boxes.push_back(after.ops[j].extent);
    out.addBoxes(boxes);
    boxes.clear();

    // Changed pictures under operations that stayed: only what changed, mapped through them.
    if (!pictures.empty()) {
        for (size_t j = 0; j < after.ops.size(); ++j) {
            const Op& op = after.ops[j];
            if (!keptAfter[j]) continue;
            if (const PictureChanges* changes = changesOf(pictures, op)) addChangesThrough(op, *changes, limits, boxes, out);
        }
        out.addBoxes(boxes);
    }

    // A translucent quad over pixels nothing in the frame covered before it blends with last frame's
    // pixel: drawn again over its own result it would darken or lighten, so it is composed again.
    Region covered;
    bool coveredAll = false;
    for (const Op& op : after.ops) {
        if (coveredAll) break;
        if (op.covers()) {
            covered.add(op.extent);
            coveredAll = covered.contains(screen);
        } else if (op.blends() && !covered.contains(op.extent)) {
            Region open;
            open.set(op.extent);
            open.subtract(covered);
            out.add(open);
        }
    }
    out.clipTo(screen);
}

// ---- Composing and presenting ------------------------------------------------------------------

std::vector<Box> simplify(Region& region, const Box& screen, int columns, int rows) {
    if (region.count() <= columns * rows) return region.boxes();
    const int sw = screen.x2 - screen.x1, sh = screen.y2 - screen.y1;
    std::vector<Box> cells(static_cast<size_t>(columns) * rows);
    int n = 0;
    const Box* r = region.rects(n);
    for (int i = 0; i < n; ++i) {
        // Cells this box reaches; each cell's box grows to hold the part inside it.
        const int c0 = (r[i].x1 - screen.x1) * columns / sw, c1 = (r[i].x2 - 1 - screen.x1) * columns / sw;
        const int w0 = (r[i].y1 - screen.y1) * rows / sh, w1 = (r[i].y2 - 1 - screen.y1) * rows / sh;
        for (int row = std::max(w0, 0); row <= std::min(w1, rows - 1); ++row) {
            for (int col = std::max(c0, 0); col <= std::min(c1, columns - 1); ++col) {
                const Box cell{screen.x1 + col * sw / columns, screen.y1 + row * sh / rows,
                               screen.x1 + (col + 1) * sw / columns, screen.y1 + (row + 1) * sh / rows};
                const Box part = intersect(r[i], cell);
                if (boxEmpty(part)) continue;
                Box& c = cells[static_cast<size_t>(row) * columns + col];
                c = boxEmpty(c) ? part
                                : Box{std::min(c.x1, part.x1), std::min(c.y1, part.y1), std::max(c.x2, part.x2),
                                      std::max(c.y2, part.y2)};
            }
        }
    }
    region.clear();
    std::vector<Box> joined;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            const Box& c = cells[static_cast<size_t>(row) * columns + col];
            if (boxEmpty(c)) continue;
            // Side by side with the same rows: one box.
            if (!joined.empty() && joined.back().x2 == c.x1 && joined.back().y1 == c.y1 && joined.back().y2 == c.y2) {
                joined.back().x2 = c.x2;
            } else {
                joined.push_back(c);
            }
        }
    }
    region.addBoxes(joined);
    return joined;
}

bool cheaperWhole(const std::vector<Box>& boxes, const Box& screen, double rectangleCost, double pixelCost) {
    long long area = 0;
    for (const Box& b : boxes) area += boxArea(b);
    const double parts = rectangleCost * static_cast<double>(boxes.size()) + pixelCost * static_cast<double>(area);
    const double whole = rectangleCost + pixelCost * static_cast<double>(boxArea(screen));
    return parts >= whole;
}

}  // namespace platform::damage
