// Damage tracking: operation keys and equality, changed picture tiles, the comparison of two frames'
// operations (Myers' difference algorithm, after trimming the common ends), the damaged region of a
// frame, and the coarsening of a region for compositing and presenting.
#include "platform/damage.h"

#include <algorithm>
#include <cstring>

namespace platform::damage {

// ---- Boxes and regions -------------------------------------------------------------------------

Box intersect(const Box& a, const Box& b) {
    Box r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    return r.empty() ? Box{} : r;
}

void Region::add(const Box& b) {
    if (b.empty()) return;
    pixman_region32_union_rect(&region_, &region_, b.x0, b.y0, static_cast<unsigned>(b.x1 - b.x0),
                               static_cast<unsigned>(b.y1 - b.y0));
}

void Region::add(const Region& other) {
    pixman_region32_union(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
}

void Region::addBoxes(const std::vector<Box>& boxes) {
    if (boxes.empty()) return;
    std::vector<pixman_box32_t> rects;
    rects.reserve(boxes.size());
    for (const Box& b : boxes)
        if (!b.empty()) rects.push_back(pixman_box32_t{b.x0, b.y0, b.x1, b.y1});
    pixman_region32_t more;
    pixman_region32_init_rects(&more, rects.data(), static_cast<int>(rects.size()));
    pixman_region32_union(&region_, &region_, &more);
    pixman_region32_fini(&more);
}

void Region::set(const Box& b) {
    clear();
    add(b);
}

void Region::clipTo(const Box& b) {
    if (b.empty()) {
        clear();
        return;
    }
    pixman_region32_intersect_rect(&region_, &region_, b.x0, b.y0, static_cast<unsigned>(b.x1 - b.x0),
                                   static_cast<unsigned>(b.y1 - b.y0));
}

Box Region::extents() const {
    if (empty()) return Box{};
    const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(&region_));
    return Box{e->x1, e->y1, e->x2, e->y2};
}

long long Region::area() const {
    int n = 0;
    const pixman_box32_t* r = rects(n);
    long long total = 0;
    for (int i = 0; i < n; ++i) total += static_cast<long long>(r[i].x2 - r[i].x1) * (r[i].y2 - r[i].y1);
    return total;
}

bool Region::intersects(const Box& b) const {
    if (b.empty()) return false;
    pixman_box32_t box{b.x0, b.y0, b.x1, b.y1};
    return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(&region_), &box) != PIXMAN_REGION_OUT;
}

bool Region::contains(const Box& b) const {
    if (b.empty()) return true;
    pixman_box32_t box{b.x0, b.y0, b.x1, b.y1};
    return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(&region_), &box) == PIXMAN_REGION_IN;
}

bool Region::containsPixel(int x, int y) const {
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&region_), x, y, nullptr);
}

std::vector<Box> Region::boxes() const {
    int n = 0;
    const pixman_box32_t* r = rects(n);
    std::vector<Box> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(Box{r[i].x1, r[i].y1, r[i].x2, r[i].y2});
    return out;
}

// ---- Operations --------------------------------------------------------------------------------

namespace {

struct Hasher {
    uint64_t h = 1469598103934665603ull;  // FNV-1a, a word at a time
    void word(uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
        h ^= h >> 29;
    }
    void number(int v) { word(static_cast<uint64_t>(static_cast<uint32_t>(v))); }
    void real(float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        word(bits);
    }
};

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }  // bit for bit, as drawn

}  // namespace

uint64_t opKey(const Op& op, const std::string& text) {
    Hasher h;
    h.number(static_cast<int>(op.kind));
    switch (op.kind) {
    case OpKind::Fill:
        h.number(op.x), h.number(op.y), h.number(op.w), h.number(op.h), h.word(op.colour);
        break;
    case OpKind::Display:
    case OpKind::KeyedDisplay:
        h.number(op.sprite), h.word(op.generation), h.number(op.x), h.number(op.y);
        h.number(op.clip.x0), h.number(op.clip.y0), h.number(op.clip.x1), h.number(op.clip.y1);
        break;
    case OpKind::Quad:
        h.number(op.sprite), h.word(op.generation), h.real(op.qx), h.real(op.qy), h.number(op.opacity);
        h.number(op.cornersSet);
        if (op.cornersSet) {
            for (float c : op.corners) h.real(c);
        } else {
            h.real(op.width), h.real(op.height), h.real(op.angle);
        }
        break;
    case OpKind::Text:
        h.number(op.x), h.number(op.y), h.word(op.colour);
        for (uint32_t i = 0; i < op.textLength; ++i) h.number(static_cast<unsigned char>(text[op.textStart + i]));
        break;
    }
    return h.h;
}

bool sameOp(const Op& a, const std::string& textA, const Op& b, const std::string& textB) {
    if (a.key != b.key || a.kind != b.kind) return false;
    switch (a.kind) {
    case OpKind::Fill:
        return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.colour == b.colour;
    case OpKind::Display:
    case OpKind::KeyedDisplay:
        return a.sprite == b.sprite && a.generation == b.generation && a.x == b.x && a.y == b.y && a.clip == b.clip;
    case OpKind::Quad:
        if (a.sprite != b.sprite || a.generation != b.generation || !sameFloat(a.qx, b.qx) || !sameFloat(a.qy, b.qy) ||
            a.opacity != b.opacity || a.cornersSet != b.cornersSet)
            return false;
        if (a.cornersSet) {
            for (int i = 0; i < 8; ++i)
                if (!sameFloat(a.corners[i], b.corners[i])) return false;
            return true;
        }
        return sameFloat(a.width, b.width) && sameFloat(a.height, b.height) && sameFloat(a.angle, b.angle);
    case OpKind::Text:
        return a.x == b.x && a.y == b.y && a.colour == b.colour && a.textLength == b.textLength &&
               textA.compare(a.textStart, a.textLength, textB, b.textStart, b.textLength) == 0;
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
    if (c.empty()) return;
    touched = true;
    const int tx0 = c.x0 >> kTileShift, tx1 = (c.x1 - 1) >> kTileShift;
    const int ty0 = c.y0 >> kTileShift, ty1 = (c.y1 - 1) >> kTileShift;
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
    if (p.empty() || (!whole && !touched)) return true;
    const size_t start = out.size();
    if (whole) {
        out.push_back(p);
        return true;
    }
    const int size = 1 << kTileShift;
    const int tx0 = p.x0 >> kTileShift, tx1 = (p.x1 - 1) >> kTileShift;
    const int ty0 = p.y0 >> kTileShift, ty1 = (p.y1 - 1) >> kTileShift;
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
    const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
    keptBefore.assign(a.size(), 0);
    keptAfter.assign(b.size(), 0);
    auto same = [&](int i, int j) { return sameOp(a[i], before.text, b[j], after.text); };

    // The common ends: most frames differ in a few operations somewhere in the middle.
    int lo = 0;
    while (lo < n && lo < m && same(lo, lo)) {
        keptBefore[lo] = keptAfter[lo] = 1;
        ++lo;
    }
    int endA = n, endB = m;
    while (endA > lo && endB > lo && same(endA - 1, endB - 1)) {
        --endA, --endB;
        keptBefore[endA] = keptAfter[endB] = 1;
    }
    const int na = endA - lo, nb = endB - lo;
    auto keepNothing = [&] {
        std::fill(keptBefore.begin(), keptBefore.end(), 0);
        std::fill(keptAfter.begin(), keptAfter.end(), 0);
        return false;
    };
    if (na + nb == 0) return true;
    if (na == 0 || nb == 0) return na + nb <= maxEdits || keepNothing();

    // Myers: v[k] is the furthest x on diagonal k = x - y reached with d edits; each round's v is
    // kept to walk the path back.
    const int limit = std::min(na + nb, maxEdits);
    std::vector<int> v(2 * static_cast<size_t>(limit) + 3, 0);
    const int offset = limit + 1;
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= limit && found < 0; ++d) {
        trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                    : v[offset + k - 1] + 1;
            int y = x - k;
            while (x < na && y < nb && same(lo + x, lo + y)) ++x, ++y;
            v[offset + k] = x;
            if (x >= na && y >= nb) {
                found = d;
                break;
            }
        }
    }
    if (found < 0) return keepNothing();
    // Back from the end: trace[d] holds v as it was before round d, over diagonals -d-1 .. d+1.
    int x = na, y = nb;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& prev = trace[static_cast<size_t>(d)];
        auto at = [&](int k) { return prev[static_cast<size_t>(k + d + 1)]; };
        const int k = x - y;
        const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        const int prevK = down ? k + 1 : k - 1;
        const int prevX = at(prevK), prevY = prevX - prevK;
        while (x > prevX + (down ? 0 : 1) && y > prevY + (down ? 1 : 0)) {
            --x, --y;
            keptBefore[lo + x] = keptAfter[lo + y] = 1;
        }
        x = prevX, y = prevY;
    }
    while (x > 0 && y > 0) {
        --x, --y;
        keptBefore[lo + x] = keptAfter[lo + y] = 1;
    }
    return true;
}

// ---- Damage ------------------------------------------------------------------------------------

namespace {

const PictureChanges* changesOf(const std::vector<ChangedPicture>& pictures, const Op& op) {
    for (const ChangedPicture& p : pictures)
        if (p.sprite == op.sprite && p.generation == op.generation) return p.changes;
    return nullptr;
}

// The screen pixels a picture change reaches through an operation that is otherwise unchanged.
void addChangesThrough(const Op& op, const PictureChanges& changes, const DamageLimits& limits,
                       std::vector<Box>& boxes, Region& out) {
    if (op.kind == OpKind::Quad) {  // stretched, turned or skewed: its whole extent
        if (changes.any()) out.add(op.extent);
        return;
    }
    const size_t start = boxes.size();
    if (!changes.changedBoxes(op.clip, boxes, limits.maxPictureBoxes)) {
        out.add(op.extent);
        return;
    }
    const int dx = op.x - op.clip.x0, dy = op.y - op.clip.y0;
    for (size_t i = start; i < boxes.size(); ++i) {
        Box& b = boxes[i];
        b = intersect(Box{b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy}, op.extent);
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
            if (!background && op.extent.area() * 2 < screen.area()) continue;
            const bool found = std::any_of(other.ops.begin(), other.ops.end(),
                                           [&](const Op& o) { return sameOp(op, frame.text, o, other.text); });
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
            if (!keptAfter[j] || !op.usesSprite()) continue;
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
            pixman_region32_subtract(open.get(), open.get(), covered.get());
            out.add(open);
        }
    }
    out.clipTo(screen);
}

// ---- Composing and presenting ------------------------------------------------------------------

std::vector<Box> simplify(Region& region, const Box& screen, int columns, int rows) {
    if (region.count() <= columns * rows) return region.boxes();
    const int sw = screen.x1 - screen.x0, sh = screen.y1 - screen.y0;
    std::vector<Box> cells(static_cast<size_t>(columns) * rows);
    int n = 0;
    const pixman_box32_t* r = region.rects(n);
    for (int i = 0; i < n; ++i) {
        // Cells this box reaches; each cell's box grows to hold the part inside it.
        const int c0 = (r[i].x1 - screen.x0) * columns / sw, c1 = (r[i].x2 - 1 - screen.x0) * columns / sw;
        const int w0 = (r[i].y1 - screen.y0) * rows / sh, w1 = (r[i].y2 - 1 - screen.y0) * rows / sh;
        for (int row = std::max(w0, 0); row <= std::min(w1, rows - 1); ++row) {
            for (int col = std::max(c0, 0); col <= std::min(c1, columns - 1); ++col) {
                const Box cell{screen.x0 + col * sw / columns, screen.y0 + row * sh / rows,
                               screen.x0 + (col + 1) * sw / columns, screen.y0 + (row + 1) * sh / rows};
                const Box part = intersect(Box{r[i].x1, r[i].y1, r[i].x2, r[i].y2}, cell);
                if (part.empty()) continue;
                Box& c = cells[static_cast<size_t>(row) * columns + col];
                c = c.empty() ? part
                              : Box{std::min(c.x0, part.x0), std::min(c.y0, part.y0), std::max(c.x1, part.x1),
                                    std::max(c.y1, part.y1)};
            }
        }
    }
    region.clear();
    std::vector<Box> joined;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            const Box& c = cells[static_cast<size_t>(row) * columns + col];
            if (c.empty()) continue;
            // Side by side with the same rows: one box.
            if (!joined.empty() && joined.back().x1 == c.x0 && joined.back().y0 == c.y0 && joined.back().y1 == c.y1) {
                joined.back().x1 = c.x1;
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
    for (const Box& b : boxes) area += b.area();
    const double parts = rectangleCost * static_cast<double>(boxes.size()) + pixelCost * static_cast<double>(area);
    const double whole = rectangleCost + pixelCost * static_cast<double>(screen.area());
    return parts >= whole;
}

}  // namespace platform::damage
