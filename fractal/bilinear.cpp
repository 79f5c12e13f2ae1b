// The bilinear table: single steps from the orbit's values, runs merged in pairs level by level,
// the lookup and the skip (see bilinear.h and DEEP.md).
#include "fractal/bilinear.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

using bilinear_detail::absMax;
using bilinear_detail::exponentOf;
using bilinear_detail::kExponentBound;
using bilinear_detail::shifted;

// Below this many new runs a level is merged on the calling thread.
constexpr size_t kParallelRuns = 1 << 15;

}  // namespace

double bilinear_detail::shiftedFar(double x, int64_t k) {
    if (k < -2200) return 0.0 * x;
    if (k > 2200) return x * HUGE_VAL;
    // Far below the smallest subnormal (|x 2^k| < 2^-1075): ldexp's 0, with x's sign.
    const int e = static_cast<int>((std::bit_cast<uint64_t>(x) >> 52) & 0x7ff);
    if (e != 0 && e != 0x7ff && e - 1023 + k < -1076) return 0.0 * x;
    return std::ldexp(x, static_cast<int>(k));
}

WideComplex wideMul(const WideComplex& a, const WideComplex& b) {
    const Complex m{a.m.re * b.m.re - a.m.im * b.m.im, a.m.re * b.m.im + a.m.im * b.m.re};
    return wideNormalised(m, int64_t{a.e} + b.e);
}

WideComplex wideAdd(const WideComplex& a, const WideComplex& b) {
    if (a.m.re == 0.0 && a.m.im == 0.0) return b;
    if (b.m.re == 0.0 && b.m.im == 0.0) return a;
    const int64_t f = std::max(a.e, b.e);
    const Complex m{shifted(a.m.re, a.e - f) + shifted(b.m.re, b.e - f), shifted(a.m.im, a.e - f) + shifted(b.m.im, b.e - f)};
    return wideNormalised(m, f);
}

WideReal wideMul(const WideReal& a, const WideReal& b) { return wideNormalised(a.m * b.m, int64_t{a.e} + b.e); }

WideReal wideSub(const WideReal& a, const WideReal& b) {
    if (b.m == 0.0) return a;
    if (a.m == 0.0) return WideReal{-b.m, b.e};
    const int64_t f = std::max(a.e, b.e);
    return wideNormalised(shifted(a.m, a.e - f) - shifted(b.m, b.e - f), f);
}

WideReal wideDiv(const WideReal& a, const WideReal& b) { return wideNormalised(a.m / b.m, int64_t{a.e} - b.e); }

WideReal wideMagnitude(const WideComplex& a) { return wideNormalised(std::sqrt(a.m.re * a.m.re + a.m.im * a.m.im), a.e); }

bool wideLess(const WideReal& a, const WideReal& b) { return wideSub(a, b).m < 0.0; }

double wideValue(const WideReal& a) { return shifted(a.m, a.e); }

// ---- The table ---------------------------------------------------------------------------------

void BilinearTable::reset(const BilinearSettings& settings) {
    settings_ = settings;
    length_ = 0;
    levels_.clear();
    wrappedLevels_.clear();
    wrappedRadii_.clear();
    wrappedShift_.clear();
    anchoredRuns_.clear();
    anchoredRadii_.clear();
    anchor_ = SIZE_MAX;
}

size_t BilinearTable::runCount() const {
    size_t n = 0;
    for (const auto& level : levels_) n += level.size();
    return n;
}

size_t BilinearTable::bytes() const {
    size_t n = levels_.capacity() * sizeof(levels_[0]);
    for (const auto& level : levels_) n += level.capacity() * sizeof(BilinearRun);
    for (const auto& level : wrappedLevels_) n += level.capacity() * sizeof(BilinearRun);
    n += wrappedRadii_.capacity() * sizeof(Radius) + wrappedShift_.capacity() * sizeof(size_t);
    n += anchoredRuns_.capacity() * sizeof(BilinearRun) + anchoredRadii_.capacity() * sizeof(Radius);
    return n;
}

Complex OrbitValues::operator[](size_t n) const {
    Complex z;
    std::memcpy(&z, static_cast<const char*>(first) + n * stride, sizeof z);
    return z;
}

void BilinearTable::singleStep(const OrbitValues& z, size_t n, WideComplex& a, WideComplex& b, WideReal& r) const {
    const Complex Z = z[n];
    const double eps = settings_.tolerance;
    WideReal core;
    switch (settings_.formula) {
    case BilinearFormula::Mandelbrot:
    case BilinearFormula::Julia:
        a = wideComplex(Complex{2.0 * Z.re, 2.0 * Z.im});
        b = settings_.formula == BilinearFormula::Mandelbrot ? wideComplex(Complex{1.0, 0.0}) : WideComplex{};
        core = wideMul(wideMagnitude(a), wideReal(eps));
        break;
    case BilinearFormula::Polynom:
        // (2iZ + C) delta + Z dc; dropped i delta^2 + dc delta, at most |delta| (|delta| + |dc|).
        a = wideComplex(Complex{settings_.c.re - 2.0 * Z.im, settings_.c.im + 2.0 * Z.re});
        b = wideComplex(Z);
        core = wideSub(wideMul(wideMagnitude(a), wideReal(eps)), settings_.cRadius);
        break;
    }
    // No run may pass a value where the point could escape, rebase or be judged to have lost its
    // digits: |delta| at most half the distance of Z to the escape circle and half of |Z|.
    const double zz = Z.re * Z.re + Z.im * Z.im;
    if (!(zz <= settings_.escapeLimit) || core.m <= 0.0) {
        r = WideReal{};
        return;
    }
    const double mag = std::sqrt(zz);
    const double guard = 0.5 * std::fmin(mag, std::sqrt(settings_.escapeLimit) - mag);
    const WideReal g = wideReal(guard);
    r = g.m <= 0.0 ? WideReal{} : (wideLess(core, g) ? core : g);
}

namespace {

// Run x then run y as one: A = A_y A_x, B = A_y B_x + B_y, R = min(R_x, (R_y - |B_x| cr) / |A_x|).
void merge(const WideComplex& ax, const WideComplex& bx, const WideReal& rx, const WideComplex& ay,
           const WideComplex& by, const WideReal& ry, const WideReal& cr, BilinearRun& run) {
    const WideComplex a = wideMul(ay, ax);
    const WideComplex b = wideAdd(wideMul(ay, bx), by);
    WideReal r;
    if (rx.m > 0.0 && ry.m > 0.0) {
        const WideReal reach = wideSub(ry, wideMul(wideMagnitude(bx), cr));
        if (reach.m > 0.0) {
            r = wideDiv(reach, wideMagnitude(ax));
            if (wideLess(rx, r)) r = rx;
        }
    }
    run = BilinearRun{a.m, b.m, r.m, a.e, b.e, r.e};
}

void merge(const BilinearRun& x, const BilinearRun& y, const WideReal& cr, BilinearRun& run) {
    merge(WideComplex{x.a, x.ea}, WideComplex{x.b, x.eb}, WideReal{x.r, x.er}, WideComplex{y.a, y.ea},
          WideComplex{y.b, y.eb}, WideReal{y.r, y.er}, cr, run);
}

// Where a point reading `delta` stands against the run's radius.
bool inside(const WideReal& size, const BilinearRun& run) { return bilinear_detail::inside(size, run.r, run.er); }

}  // namespace

void BilinearTable::buildLevel(size_t level, const OrbitValues& z, size_t from, size_t to) {
    std::vector<BilinearRun>& out = levels_[level];
    const WideReal cr = settings_.cRadius;
    auto work = [&](size_t lo, size_t hi) {
        for (size_t j = lo; j < hi; ++j) {
            WideComplex ax, bx, ay, by;
            WideReal rx, ry;
            if (level == 0) {
                singleStep(z, 2 * j, ax, bx, rx);
                singleStep(z, 2 * j + 1, ay, by, ry);
            } else {
                const BilinearRun& x = levels_[level - 1][2 * j];
                const BilinearRun& y = levels_[level - 1][2 * j + 1];
                ax = WideComplex{x.a, x.ea};
                bx = WideComplex{x.b, x.eb};
                rx = WideReal{x.r, x.er};
                ay = WideComplex{y.a, y.ea};
                by = WideComplex{y.b, y.eb};
                ry = WideReal{y.r, y.er};
            }
            merge(ax, bx, rx, ay, by, ry, cr, out[j]);
        }
    };
    out.resize(to);
    const size_t count = to - from;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    if (count < kParallelRuns || threads == 1) {
        work(from, to);
        return;
    }
    std::vector<std::thread> pool;
    const size_t chunk = (count + threads - 1) / threads;
    for (unsigned t = 1; t < threads; ++t) {
        const size_t lo = from + t * chunk, hi = std::min(to, lo + chunk);
        if (lo < hi) pool.emplace_back(work, lo, hi);
    }
    work(from, std::min(to, from + chunk));
    for (std::thread& t : pool) t.join();
}

void BilinearTable::extend(const OrbitValues& z) {
    const size_t count = z.count;
    if (count <= length_) return;
    length_ = count;
    if (count < 3) return;
    // A run of L steps from m needs the values m .. m + L - 1 for its steps and m + L to go on from.
    for (size_t level = 0;; ++level) {
        const size_t steps = size_t{2} << level;
        const size_t target = (count - 1) / steps;
        if (target == 0) break;
        if (levels_.size() <= level) levels_.emplace_back();
        const size_t from = levels_[level].size();
        if (target > from) buildLevel(level, z, from, target);
    }
}

const BilinearRun* BilinearTable::findByBisection(size_t index, const ScaledDelta& delta, int64_t maxSteps, int64_t& steps) const {
    if (levels_.empty() || maxSteps < 2) return nullptr;
    const WideReal size = bilinear_detail::magnitudeOf(delta);
    // The highest level a run can start at this index from; R never grows from one level to the
    // next at the same start (the merged radius is at most the first half's), so the first valid
    // run on the way down is the longest. From 0 only runs of 2 steps: every run a point may
    // choose ends by twice its index plus 2, so its choice never depends on how far the orbit
    // had been computed at the time.
    size_t top = index == 0 ? 1 : static_cast<size_t>(std::countr_zero(index));
    if (top == 0) return nullptr;
    top = std::min(top - 1, levels_.size() - 1);
    // The levels known and short enough form a prefix, and so do the valid ones among them (R
    // never grows with the level): the longest valid run by bisection.
    int64_t known = static_cast<int64_t>(top);
    while (known >= 0 && ((int64_t{2} << known) > maxSteps || (index >> (known + 1)) >= levels_[static_cast<size_t>(known)].size()))
        --known;
    int64_t lo = -1, hi = known;
    while (lo < hi) {
        const int64_t mid = (lo + hi + 1) / 2;
        if (inside(size, levels_[static_cast<size_t>(mid)][index >> (mid + 1)])) lo = mid;
        else hi = mid - 1;
    }
    if (lo < 0) return nullptr;
    steps = int64_t{2} << lo;
    return &levels_[static_cast<size_t>(lo)][index >> (lo + 1)];
}

size_t BilinearTable::wrappedIndex(size_t n) const {
    return n < wrapAt_ ? n : periodFrom_ + (n - periodFrom_) % (wrapAt_ - periodFrom_);
}

void BilinearTable::wrap(const OrbitValues& z, size_t periodFrom, size_t wrapAt) {
    wrappedLevels_.clear();
    wrappedRadii_.clear();
    wrappedShift_.clear();
    anchoredRuns_.clear();
    anchoredRadii_.clear();
    anchor_ = SIZE_MAX;
    if (wrapAt > kMaxWrapped || periodFrom >= wrapAt || z.count <= wrapAt) return;
    periodFrom_ = periodFrom;
    wrapAt_ = wrapAt;
    const WideReal cr = settings_.cRadius;
    // Level by level until no run is valid for any difference (then none longer is either).
    for (size_t level = 0; level < 40; ++level) {
        std::vector<BilinearRun> out(wrapAt);
        bool any = false;
        const size_t half = size_t{1} << level;
        for (size_t n = 0; n < wrapAt; ++n) {
            if (level == 0) {
                WideComplex ax, bx, ay, by;
                WideReal rx, ry;
                singleStep(z, n, ax, bx, rx);
                singleStep(z, wrappedIndex(n + 1), ay, by, ry);
                merge(ax, bx, rx, ay, by, ry, cr, out[n]);
            } else {
                const std::vector<BilinearRun>& below = wrappedLevels_[level - 1];
                merge(below[n], below[wrappedIndex(n + half)], cr, out[n]);
            }
            any = any || out[n].r > 0.0;
        }
        if (!any) break;
        wrappedLevels_.push_back(std::move(out));
    }
    // From the anchor, runs of every length: each the one before followed by a single step.
    size_t smallest = periodFrom;
    double least = HUGE_VAL;
    for (size_t n = periodFrom; n < wrapAt; ++n) {
        const Complex v = z[n];
        const double m = v.re * v.re + v.im * v.im;
        if (m < least) {
            least = m;
            smallest = n;
        }
    }
    anchor_ = wrappedIndex(smallest + 1);
    {
        WideComplex ax, bx, ay, by;
        WideReal rx, ry;
        singleStep(z, anchor_, ax, bx, rx);
        for (size_t length = 2; length <= kMaxAnchored; ++length) {
            singleStep(z, wrappedIndex(anchor_ + length - 1), ay, by, ry);
            BilinearRun run;
            merge(ax, bx, rx, ay, by, ry, cr, run);
            if (!(run.r > 0.0)) break;
            anchoredRuns_.push_back(run);
            anchoredRadii_.push_back(Radius{run.r, run.er});
            ax = WideComplex{run.a, run.ea};
            bx = WideComplex{run.b, run.eb};
            rx = WideReal{run.r, run.er};
        }
    }
    const size_t levels = wrappedLevels_.size();
    wrappedRadii_.assign(wrapAt * levels, Radius{});
    wrappedShift_.assign(levels, 0);
    for (size_t k = 0; k < levels; ++k) {
        wrappedShift_[k] = (size_t{2} << k) % (wrapAt - periodFrom);
        for (size_t n = 0; n < wrapAt; ++n)
            wrappedRadii_[n * levels + k] = Radius{wrappedLevels_[k][n].r, wrappedLevels_[k][n].er};
    }
}

const BilinearRun* BilinearTable::findWrappedByBisection(size_t index, const ScaledDelta& delta, int64_t maxSteps, int64_t& steps,
                                              size_t& to) const {
    if (index >= wrapAt_ || maxSteps < 2) return nullptr;
    const WideReal size = bilinear_detail::magnitudeOf(delta);
    // the longest valid run by bisection, as in find
    int64_t lo = -1, hi = static_cast<int64_t>(wrappedLevels_.size()) - 1;
    while (hi >= 0 && (int64_t{2} << hi) > maxSteps) --hi;
    while (lo < hi) {
        const int64_t mid = (lo + hi + 1) / 2;
        if (inside(size, wrappedLevels_[static_cast<size_t>(mid)][index])) lo = mid;
        else hi = mid - 1;
    }
    if (lo < 0) return nullptr;
    steps = int64_t{2} << lo;
    to = wrappedIndex(index + static_cast<size_t>(steps));
    return &wrappedLevels_[static_cast<size_t>(lo)][index];
}
