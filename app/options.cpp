// Parsing the command line into Options, the texts printed for --help, --version and a bad command
// line, and the place options printed after a save. Numbers are read with from_chars and written
// with to_chars in their shortest exact form, so every printed value reads back to the same bits.
// Sections: reading values; the option table (kOptions: parser, --help and the manual page's test
// read it) with --from's reading of a picture's text and the checks of a render's part and file;
// text layout; parseOptions; usage and help; the place options.
#include "app/options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>

#include "fractal/deepview.h"
#include "fractal/formulas.h"
#include "platform/picturefile.h"

#ifndef FRAKTAL_VERSION
#error "FRAKTAL_VERSION must hold the project's version"
#endif

namespace {

constexpr size_t kMaxPaletteColours = 64;
constexpr unsigned kMaxThreads = 4096;
constexpr size_t kExcerptCharacters = 60;

// ---- Reading values ---------------------------------------------------------------------------

template <typename T>
bool readWhole(std::string_view text, T& out) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

template <typename Real>
bool readReal(std::string_view text, Real& out) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// "A<separator>B" with exactly one separator.
bool split2(std::string_view text, char separator, std::string_view& a, std::string_view& b) {
    const size_t at = text.find(separator);
    if (at == std::string_view::npos || text.find(separator, at + 1) != std::string_view::npos) return false;
    a = text.substr(0, at);
    b = text.substr(at + 1);
    return true;
}

bool readComplex(std::string_view text, Complex& out) {
    std::string_view re, im;
    Complex value;
    if (!split2(text, ',', re, im) || !readReal(re, value.re) || !readReal(im, value.im)) return false;
    out = value;
    return true;
}

// As readComplex; a part too small for a double (a deep view near 0) reads as its nearest double.
bool readCentre(std::string_view text, Complex& out) {
    std::string_view parts[2];
    double values[2] = {};
    if (!split2(text, ',', parts[0], parts[1])) return false;
    for (int i = 0; i < 2; ++i) {
        if (readReal(parts[i], values[i])) continue;
        BigReal tiny;
        if (!readDecimal(parts[i], 64, tiny) || mpfr_get_exp(tiny.get()) > -1000) return false;
        values[i] = tiny.toDouble();
    }
    out = Complex{values[0], values[1]};
    return true;
}

bool readChannel(std::string_view text, int16_t& out) {
    int value = 0;
    if (!readWhole(text, value) || value < 0 || value > 255) return false;
    out = static_cast<int16_t>(value);
    return true;
}

bool readPalette(std::string_view text, std::vector<PaletteColour>& out) {
    std::vector<PaletteColour> palette;
    for (;;) {
        const size_t slash = text.find('/');
        const std::string_view entry = text.substr(0, slash);
        std::string_view r, rest, g, b;
        PaletteColour colour;
        const size_t comma = entry.find(',');
        if (comma == std::string_view::npos) return false;
        r = entry.substr(0, comma);
        rest = entry.substr(comma + 1);
        if (!split2(rest, ',', g, b) || !readChannel(r, colour.r) || !readChannel(g, colour.g) ||
            !readChannel(b, colour.b))
            return false;
        palette.push_back(colour);
        if (palette.size() > kMaxPaletteColours) return false;
        if (slash == std::string_view::npos) break;
        text.remove_prefix(slash + 1);
    }
    out = std::move(palette);
    return true;
}

// ---- The options ------------------------------------------------------------------------------

struct Given {
    bool place = false;  // a place option other than --seed
    bool size = false;
    bool iterations = false;
    bool region = false;
    bool tile = false;
    int32_t tileIndex = 0, tileCount = 0;
    bool render = false;
    bool movie = false;
    // The movie's own options, which only --movie takes.
    bool fps = false, seconds = false, quality = false, startScale = false, keyframes = false;
    std::string_view secondsText;
    std::string framesText;      // --frames as typed: judged once the movie's length is known
};

enum class Section { Place, Render, Movie, Other };

// One row of the table: the parser, --help and the manual page's test all read it.
struct OptionSpec {
    const char* name;
    const char* value;     // what --help shows after the name; nullptr: takes none (a switch)
    Section section;
    const char* expected;  // what a good value looks like, for the message about a bad one
    std::string (*help)();
    // false: the value is bad; why, if set, says so instead of expected.
    bool (*apply)(Options& options, Given& given, std::string_view value, std::string& why);
};

bool applyPlaceText(Options& options, std::string_view file, std::string& why);

std::string complexText(const Complex& c);
std::string formulaNames();
ViewSettings startView() { return viewOf(FractalState{}); }
Options checkMovie(Options options, const Given& given);

// A scale as --scale takes it: a float, or deeper than a float goes.
bool readAnyScale(std::string_view text, WideScale& out) {
    float scale = 0.0f;
    if (readReal(text, scale) && std::isnormal(scale) && scale > 0.0f) {
        out = WideScale{scale, 0};
        return true;
    }
    return readScale(text, out);
}

bool endsWith(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
    return true;
}

// A picture file to write: its format from the name's end (.png or .bmp), the action it is for.
bool pictureTarget(Options& options, std::string_view name, Options::Action action, std::string& path) {
    if (endsWith(name, ".png")) options.renderFormat = platform::PictureFormat::Png;
    else if (endsWith(name, ".bmp")) options.renderFormat = platform::PictureFormat::Bmp;
    else return false;
    options.action = action;
    path = std::string(name);
    return true;
}

// "WxH" (or "WXH") with both sides from 1 to kMaxPictureSide; rest is what follows H.
bool readSize(std::string_view text, int32_t& width, int32_t& height, std::string_view* rest = nullptr) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return false;
    std::string_view h = text.substr(x + 1);
    if (rest) {
        const size_t plus = h.find('+');
        if (plus == std::string_view::npos) return false;
        *rest = h.substr(plus);
        h = h.substr(0, plus);
    }
    int32_t w = 0, hh = 0;
    if (!readWhole(text.substr(0, x), w) || !readWhole(h, hh) || w < 1 || w > platform::kMaxPictureSide || hh < 1 ||
        hh > platform::kMaxPictureSide)
        return false;
    width = w;
    height = hh;
    return true;
}

const OptionSpec kOptions[] = {
    {"--formula", "NAME", Section::Place, "one of mandelbrot, julia, velorine and polynom",
     [] { return formulaNames() + " (default " + startView().formula + ")"; },
     [](Options& o, Given&, std::string_view v, std::string&) {
         if (findFormula(std::string(v))->step == nullptr) return false;
         o.view.formula = std::string(v);
         return true;
     }},
    {"--centre", "RE,IM", Section::Place, "RE,IM: two finite numbers",
     [] { return "the complex coordinate at the centre of the view (default " + complexText(startView().centre) + ")"; },
     [](Options& o, Given&, std::string_view v, std::string&) {
         if (!readCentre(v, o.view.centre)) return false;
         o.centreText = std::string(v);
         return true;
     }},
    {"--scale", "S", Section::Place, "a positive number from 1e-1400 to 3.40282347e+38",
     [] {
         return "the extent of the view on both axes, a positive number down to 1e-1400, deep views included "
                "(default " + exactText(startView().scale) + ")";
     },
     [](Options& o, Given&, std::string_view v, std::string&) {
         WideScale wide;
         if (!readAnyScale(v, wide)) return false;
         o.view.scale = wide.mantissa;
         o.view.scaleExponent = wide.exponent;
         return true;
     }},
    {"--julia", "RE,IM", Section::Place, "RE,IM: two finite numbers",
     [] {
         return "the Julia constant k of julia, velorine and polynom (default " + complexText(startView().julia) + ")";
     },
     [](Options& o, Given&, std::string_view v, std::string&) { return readComplex(v, o.view.julia); }},
    {"--palette", "R,G,B/...", Section::Place, "1 to 64 colours R,G,B/R,G,B/... with channels 0 to 255",
     [] {
         return std::string("the first palette: 1 to 64 colours, channels 0 to 255 (default: black and ten random "
                            "colours)");
     },
     [](Options& o, Given&, std::string_view v, std::string&) { return readPalette(v, o.view.palette); }},
    {"--seed", "N", Section::Place, "a whole number from 0 to 18446744073709551615",
     [] { return std::string("seed the random palettes so that they repeat from run to run"); },
     [](Options& o, Given&, std::string_view v, std::string&) {
         uint64_t seed = 0;
         if (!readWhole(v, seed)) return false;
         o.seed = seed;
         return true;
     }},
    {"--from", "FILE.png", Section::Place, "a PNG file written by --render",
     [] {
         return std::string("the place options a PNG written by --render carries; options after it override "
                            "them");
     },
     [](Options& o, Given&, std::string_view v, std::string& why) { return applyPlaceText(o, v, why); }},
    {"--render", "FILE", Section::Render, "a file name ending in .png or .bmp",
     [] {
         return std::string("compute the picture, write it as PNG (FILE.png, with its place options inside) or "
                            "24-bit BMP (FILE.bmp) and exit; a file that cannot be written is refused before "
                            "the work starts");
     },
     [](Options& o, Given& given, std::string_view v, std::string&) {
         if (!pictureTarget(o, v, Options::Action::Render, o.renderPath)) return false;
         given.render = true;
         return true;
     }},
    {"--size", "WxH", Section::Render, "WxH with each side from 1 to 65535",
     [] {
         return std::string("the whole picture's (or a movie frame's) size, each side 1 to 65535; a BMP file at "
                            "most 4294967295 bytes (default 800x600)");
     },
     [](Options& o, Given& given, std::string_view v, std::string&) {
         if (!readSize(v, o.width, o.height)) return false;
         given.size = true;
         return true;
     }},
    {"--iterations", "N", Section::Render, "a whole number from 1 to 1000000",
     [] {
         return std::string("render steps, 1 to 1000000 (default 1000): the picture (each movie frame) the "
                            "program shows after N steps");
     },
     [](Options& o, Given& given, std::string_view v, std::string&) {
         int32_t steps = 0;
         if (!readWhole(v, steps) || steps < 1 || steps > kMaxIterations) return false;
         o.iterations = steps;
         given.iterations = true;
         return true;
     }},
    {"--region", "WxH+X+Y", Section::Render, "WxH+X+Y: a rectangle of sides 1 to 65535 at X,Y from 0",
     [] {
         return std::string("render only that rectangle of the --size picture into a WxH file; its pixels are "
                            "those of the whole picture");
     },
     [](Options& o, Given& given, std::string_view v, std::string&) {
         PictureRegion r;
         std::string_view at, x, y;
         if (!readSize(v, r.width, r.height, &at) || at.size() < 2) return false;
         if (!split2(at.substr(1), '+', x, y) || !readWhole(x, r.x) || !readWhole(y, r.y) || r.x < 0 || r.y < 0)
             return false;
         o.region = r;
         given.region = true;
         given.tile = false;
         return true;
     }},
    {"--tile", "I/N", Section::Render, "I/N: band I of N, 1 <= I <= N <= 65535",
     [] {
         return std::string("render only horizontal band I of N of the --size picture: its rows (I-1)*H/N to "
                            "I*H/N-1, rounded down");
     },
     [](Options&, Given& given, std::string_view v, std::string&) {
         std::string_view i, n;
         int32_t index = 0, count = 0;
         if (!split2(v, '/', i, n) || !readWhole(i, index) || !readWhole(n, count) || count < 1 ||
             count > platform::kMaxPictureSide || index < 1 || index > count)
             return false;
         given.tileIndex = index;
         given.tileCount = count;
         given.tile = true;
         given.region = false;
         return true;
     }},
    {"--movie", "FILE", Section::Movie, "a file name ending in .mkv, .mp4 or .webm",
     [] {
         return std::string("write a zoom movie from the start scale down to the place's scale, centred on the "
                            "place's centre, every frame the picture --render gives for its view: FILE.mkv "
                            "lossless (FFV1), FILE.mp4 (H.264) or FILE.webm (VP9); a file that cannot be written "
                            "is refused before the work starts");
     },
     [](Options& o, Given& given, std::string_view v, std::string&) {
         if (!platform::movieFormatOfName(v, o.movieFormat)) return false;
         given.movie = true;
         o.action = Options::Action::Movie;
         o.moviePath = std::string(v);
         return true;
     }},
    {"--fps", "F", Section::Movie, "a whole number from 1 to 240",
     [] { return std::string("frames a second, 1 to 240 (default 30)"); },
     [](Options& o, Given& given, std::string_view v, std::string&) {
         int32_t fps = 0;
         if (!readWhole(v, fps) || fps < 1 || fps > kMaxMovieFps) return false;
         o.fps = fps;
         given.fps = true;
         return true;
     }},
    {"--seconds", "T", Section::Movie, "a number above 0 and at most 86400",
     [] {
         return std::string("the movie's length, above 0 and at most 86400 (default 10); it has F x T frames, "
                            "rounded, at least 2");
     },
     [](Options& o, Given& given, std::string_view v, std::string&) {
         double seconds = 0.0;
         if (!readReal(v, seconds) || !(seconds > 0.0) || seconds > kMaxMovieSeconds) return false;
         o.seconds = seconds;
         given.seconds = true;
         given.secondsText = v;
         return true;
     }},
    {"--start-scale", "S", Section::Movie, "a positive number from 1e-1400 to 3.40282347e+38",
     [] {
         return "the first frame's scale (default " + exactText(startView().scale) +
                "); frame k of n is at S x (scale / S)^(k / (n - 1))";
     },
     [](Options& o, Given& given, std::string_view v, std::string&) {
         if (!readAnyScale(v, o.startScale)) return false;
         given.startScale = true;
         return true;
     }},
    {"--quality", "Q", Section::Movie, "a whole number from 0 to 51",
     [] {
         return std::string(".mp4 and .webm: the constant quality, 0 (best, largest) to 51 (default 20); an .mkv "
                            "is lossless");
     },
     [](Options& o, Given& given, std::string_view v, std::string&) {
         int32_t quality = 0;
         if (!readWhole(v, quality) || quality < 0 || quality > platform::kMaxMovieQuality) return false;
         o.quality = quality;
         given.quality = true;
         return true;
     }},
    {"--frames", "A-B|I/N", Section::Movie, "A-B (frames A to B, from 1) or I/N (part I of N)",
     [] {
         return std::string("write only frames A to B (from 1), or part I of N: frames (I-1)*n/N+1 to I*n/N of the "
                            "movie's n, rounded down; the same frames as the whole movie's, starting on a key "
                            "frame, to be joined without encoding again");
     },
     [](Options&, Given& given, std::string_view v, std::string&) {
         if (v.empty()) return false;
         given.framesText = std::string(v);
         return true;
     }},
    {"--keyframes", nullptr, Section::Movie, "",
     [] {
         return std::string("faster, not exact: render only frames at zoom steps of 2, at twice the size, and "
                            "resample the frames between from them");
     },
     [](Options& o, Given& given, std::string_view, std::string&) {
         o.keyframes = true;
         given.keyframes = true;
         return true;
     }},
    {"--threads", "N", Section::Render, "a whole number from 1 to 4096",
     [] {
         return std::string("worker threads (default: one for each processor the process may use, after its "
                            "affinity and its cgroup's CPU quota, as under Slurm or taskset)");
     },
     [](Options& o, Given&, std::string_view v, std::string&) {
         unsigned threads = 0;
         if (!readWhole(v, threads) || threads < 1 || threads > kMaxThreads) return false;
         o.threads = threads;
         return true;
     }},
    {"--dpi", "N", Section::Render, "a whole number from 1 to 100000",
     [] {
         return std::string("the print resolution written in the file: dots per inch (PNG pHYs, BMP pixels per "
                            "metre); the pixels stay the same");
     },
     [](Options& o, Given&, std::string_view v, std::string&) {
         int32_t dpi = 0;
         if (!readWhole(v, dpi) || dpi < 1 || dpi > platform::kMaxDpi) return false;
         o.dpi = dpi;
         return true;
     }},
    {"--resume", nullptr, Section::Render, "",
     [] {
         return std::string("keep FILE.png and do no work when it already holds this picture (the same place, "
                            "size, steps, part and program version): a job run again renders only what is "
                            "missing");
     },
     [](Options& o, Given&, std::string_view, std::string&) {
         o.resume = true;
         return true;
     }},
    {"--join", "OUT.png", Section::Render, "a file name ending in .png or .bmp",
     [] {
         return std::string("followed by the parts' PNG files, top to bottom: join the bands of one picture "
                            "(--tile or full-width --region, same place, size and steps, meeting exactly) into "
                            "OUT, streaming, with the whole picture's place options inside");
     },
     [](Options& o, Given&, std::string_view v, std::string&) {
         return pictureTarget(o, v, Options::Action::Join, o.joinPath);
     }},
    {"--help", nullptr, Section::Other, "", [] { return std::string("show this help and exit"); }, nullptr},
    {"--version", nullptr, Section::Other, "", [] { return std::string("show the version and exit"); }, nullptr},
    {"--", nullptr, Section::Other, "", [] { return std::string("the end of the options"); }, nullptr},
};

const OptionSpec* findOption(std::string_view name) {
    if (name == "-h") name = "--help";
    for (const OptionSpec& spec : kOptions)
        if (name == spec.name) return &spec;
    return nullptr;
}

bool isPlaceOption(const OptionSpec& spec) {
    return spec.section == Section::Place && spec.apply != nullptr && std::string_view(spec.name) != "--from" &&
           std::string_view(spec.name) != "--seed";
}

// The text a PNG of --render carries: its place options, then what it says of the render
// (--size, --iterations and --region), which are not taken over.
bool applyPlaceText(Options& options, std::string_view file, std::string& why) {
    std::string reason;
    const std::optional<std::string> text = platform::readPictureText(std::string(file), reason);
    if (!text) {
        why = "cannot take the place options of '" + std::string(file) + "': " + reason;
        return false;
    }
    std::vector<std::string_view> words;
    for (size_t at = 0; at < text->size();) {
        const size_t space = text->find(' ', at);
        const size_t end = space == std::string::npos ? text->size() : space;
        if (end > at) words.push_back(std::string_view(*text).substr(at, end - at));
        at = end + 1;
    }
    Given ignored;
    int placed = 0;
    for (size_t i = 0; i < words.size(); i += 2) {
        const OptionSpec* spec = findOption(words[i]);
        std::string unused;
        // The place options, and what the file says of the render (not taken over); nothing else,
        // so a file cannot name another file, a seed or an action.
        const bool aboutRender = spec != nullptr && (std::string_view(spec->name) == "--size" ||
                                                     std::string_view(spec->name) == "--iterations" ||
                                                     std::string_view(spec->name) == "--region");
        if (spec == nullptr || i + 1 >= words.size() || (!isPlaceOption(*spec) && !aboutRender) ||
            (isPlaceOption(*spec) && !spec->apply(options, ignored, words[i + 1], unused))) {
            why = "the place options in '" + std::string(file) + "' are not readable: " + textExcerpt(*text);
            return false;
        }
        if (isPlaceOption(*spec)) ++placed;
    }
    if (placed == 0) {
        why = "'" + std::string(file) + "' holds no place options";
        return false;
    }
    return true;
}

Options failure(std::string message) {
    Options options;
    options.action = Options::Action::Fail;
    options.message = std::move(message);
    return options;
}

std::string regionText(const PictureRegion& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
}

// What can only be judged once every option is read: the part against the whole, the file against
// its format.
Options checkRender(Options options, const Given& given) {
    if (given.tile) {
        if (given.tileCount > options.height)
            return failure("--tile: '" + std::to_string(given.tileIndex) + "/" + std::to_string(given.tileCount) +
                           "' asks for more bands than the picture's " + std::to_string(options.height) + " rows");
        const int64_t first = int64_t{given.tileIndex - 1} * options.height / given.tileCount;
        const int64_t end = int64_t{given.tileIndex} * options.height / given.tileCount;
        options.region = PictureRegion{0, static_cast<int32_t>(first), options.width, static_cast<int32_t>(end - first)};
    }
    if (given.region && !regionInside(options.region, options.width, options.height))
        return failure("--region: '" + regionText(options.region) + "' does not lie inside the " +
                       std::to_string(options.width) + "x" + std::to_string(options.height) + " picture");
    // Every part of one picture must carry the same palette, whatever machine renders it: a random
    // one differs from part to part, and a seeded one may differ between standard libraries.
    if ((given.tile || given.region) && options.view.palette.empty())
        return failure(std::string(given.tile ? "--tile" : "--region") +
                       ": a part needs the whole picture's palette, given with --palette or --from (a drawn one, "
                       "seeded or not, may differ from part to part)");
    const int32_t maxSide = batchMaxSide(options.view);
    if (options.width > maxSide || options.height > maxSide)
        return failure("a deep view (scale below " + exactText(kDeepScaleLimit) + ") is rendered up to " +
                       std::to_string(maxSide) + " pixels a side; the picture is " + std::to_string(options.width) +
                       "x" + std::to_string(options.height));
    if (options.resume && options.renderFormat != platform::PictureFormat::Png)
        return failure("--resume needs a PNG file, which says what it holds");
    const PictureRegion out = options.region.width == 0 ? PictureRegion{0, 0, options.width, options.height}
                                                        : options.region;
    if (!platform::pictureFits(options.renderFormat, out.width, out.height))
        return failure("a " + std::to_string(out.width) + "x" + std::to_string(out.height) +
                       " BMP file would pass the format's 4294967295 bytes; write a PNG or a smaller part");
    return options;
}

// "A-B" or "I/N": the frames of a movie of that many written, from 1.
bool readFrames(std::string_view text, int64_t frames, int64_t& first, int64_t& last, std::string& why) {
    std::string_view a, b;
    int64_t x = 0, y = 0;
    if (split2(text, '-', a, b) && readWhole(a, x) && readWhole(b, y) && x >= 1 && x <= y) {
        if (y > frames) {
            why = "'" + std::string(text) + "' passes the movie's " + std::to_string(frames) + " frames";
            return false;
        }
        first = x;
        last = y;
        return true;
    }
    if (split2(text, '/', a, b) && readWhole(a, x) && readWhole(b, y) && x >= 1 && x <= y) {
        if (y > frames) {
            why = "'" + std::string(text) + "' asks for more parts than the movie's " + std::to_string(frames) + " frames";
            return false;
        }
        first = (x - 1) * frames / y + 1;
        last = x * frames / y;
        return true;
    }
    why = "'" + std::string(text) + "' is not A-B (frames A to B, from 1) or I/N (part I of N)";
    return false;
}

// What a movie's options can only be judged by together: its length, the part written, the
// quality against the format, the frame's size against the codec and the deep passes.
Options checkMovie(Options options, const Given& given) {
    const double frames = std::round(static_cast<double>(options.fps) * options.seconds);
    if (frames < 2.0)
        return failure("--seconds: '" + std::string(given.secondsText.empty() ? "10" : given.secondsText) + "' at " +
                       std::to_string(options.fps) + " frames a second gives fewer than 2 frames");
    options.frames = static_cast<int64_t>(frames);
    options.firstFrame = 1;
    options.lastFrame = options.frames;
    std::string why;
    if (!given.framesText.empty() &&
        !readFrames(given.framesText, options.frames, options.firstFrame, options.lastFrame, why))
        return failure("--frames: " + why);
    if (given.quality && options.movieFormat == platform::MovieFormat::Mkv)
        return failure("--quality is only for .mp4 and .webm movies (an .mkv movie is lossless)");
    const std::string problem = platform::movieSizeProblem(options.movieFormat, options.width, options.height);
    if (!problem.empty()) return failure(problem);
    // Key frames are rendered at twice the size; deep frames keep their pixels in 16 bits.
    const int32_t factor = options.keyframes ? 2 : 1;
    const WideScale end{options.view.scale, options.view.scaleExponent};
    const bool deep = scaleIsDeep(end, options.view.centre) || scaleIsDeep(options.startScale, options.view.centre);
    const int32_t widest = deep ? INT16_MAX : kBatchMaxSide;
    if (int64_t{options.width} * factor > widest || int64_t{options.height} * factor > widest)
        return failure(std::string(deep ? "a deep movie's" : "a movie's") + (options.keyframes ? " key frames" : " frames") +
                       " are at most " + std::to_string(widest) + " pixels a side" +
                       (options.keyframes ? " (twice the movie's size)" : ""));
    return options;
}

// --join: the output and at least one part; the parts carry the place, so no place or render
// option but the resolution.
Options checkJoin(Options options, const Given& given) {
    if (options.joinParts.empty()) return failure("--join: name the parts to join after the output file");
    if (given.place || options.seed)
        return failure("--join takes no place options: the parts carry them");
    for (const auto& [given, name] : {std::pair{given.size, "--size"}, std::pair{given.iterations, "--iterations"},
                                      std::pair{given.region, "--region"}, std::pair{given.tile, "--tile"},
                                      std::pair{options.threads != 0, "--threads"}, std::pair{options.resume, "--resume"}})
        if (given) return failure(std::string(name) + " is only for --render FILE");
    return options;
}

// ---- Text layout ------------------------------------------------------------------------------

constexpr size_t kTextWidth = 79;
constexpr size_t kTermColumn = 30;
constexpr char kUnbrokenSpace = '\x1f';  // a space that row() does not wrap at

std::string unbroken(std::string text) {
    for (char& c : text)
        if (c == ' ') c = kUnbrokenSpace;
    return text;
}

// "  term" then the description from kTermColumn on, wrapped at word boundaries to kTextWidth.
std::string row(const std::string& term, const std::string& description) {
    std::string out = "  " + term;
    if (out.size() + 2 > kTermColumn) out += "\n" + std::string(kTermColumn, ' ');
    else out.append(kTermColumn - out.size(), ' ');
    size_t column = kTermColumn;
    size_t start = 0;
    bool first = true;
    while (start < description.size()) {
        size_t end = description.find(' ', start);
        if (end == std::string::npos) end = description.size();
        const std::string word = description.substr(start, end - start);
        if (!first && column + 1 + word.size() > kTextWidth) {
            out += "\n" + std::string(kTermColumn, ' ');
            column = kTermColumn;
            first = true;
        }
        if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
        start = end + 1;
    }
    for (char& c : out)
        if (c == kUnbrokenSpace) c = ' ';
    return out + "\n";
}

std::string complexText(const Complex& c) { return exactText(c.re) + "," + exactText(c.im); }

std::string paletteText(const std::vector<PaletteColour>& palette) {
    std::string out;
    for (const PaletteColour& colour : palette) {
        if (!out.empty()) out += '/';
        out += std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b);
    }
    return out;
}

std::string formulaNames() {
    std::string out;
    for (int i = 0; i < kFormulaCount; ++i) {
        if (i > 0) out += i + 1 == kFormulaCount ? " or " : ", ";
        out += formulaTable()[i].name;
    }
    return out;
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    options.view = viewOf(FractalState{});
    options.view.palette.clear();  // none given: the program draws one
    Given given;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            // The parts of --join: every word that is no option, once --join was given.
            if (options.action != Options::Action::Join) return failure("unexpected argument '" + args[i] + "'");
            options.joinParts.push_back(args[i]);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const OptionSpec* spec = findOption(name);
        if (spec == nullptr) return failure("unknown option '" + std::string(name) + "'");
        if (spec->apply == nullptr) {
            if (equals != std::string_view::npos) return failure("option '" + std::string(name) + "' takes no value");
            options.action = name == "--version" ? Options::Action::Version : Options::Action::Help;
            return options;  // as soon as it is seen, whatever follows
        }
        if (spec->section == Section::Place && name != "--seed") given.place = true;
        std::string why;
        if (spec->value == nullptr) {  // a switch
            if (equals != std::string_view::npos) return failure("option '" + std::string(name) + "' takes no value");
            spec->apply(options, given, {}, why);
            continue;
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return failure("option '" + std::string(name) + "' needs a value");
        }
        if (!spec->apply(options, given, value, why))
            return failure(std::string(name) + ": " +
                           (why.empty() ? "'" + std::string(value) + "' is not " + spec->expected : why));
    }
    // The centre read again in full: with as many bits as the depth needs, or as its digits were
    // given with where that is more, so that zooming further in finds the place the digits name.
    // A shallow view keeps its double as read; a deep one takes its double from the full centre.
    const WideScale scale{options.view.scale, options.view.scaleExponent};
    std::string_view re, im;
    if (!options.centreText.empty() && split2(options.centreText, ',', re, im))
        readCentreText(re, im, scale, options.view.deepCentre);
    if (scaleIsDeep(scale, options.view.centre))
        settleCentre(options.view.deepCentre, options.view.centre, precisionFor(scale));
    if (given.render && given.movie) return failure("--render and --movie cannot be given together");
    if (options.action != Options::Action::Movie) {
        for (const auto& [given, name] :
             {std::pair{given.fps, "--fps"}, std::pair{given.seconds, "--seconds"}, std::pair{given.quality, "--quality"},
              std::pair{!given.framesText.empty(), "--frames"}, std::pair{given.startScale, "--start-scale"},
              std::pair{given.keyframes, "--keyframes"}})
            if (given) return failure(std::string(name) + " is only for --movie FILE");
    }
    if (options.action == Options::Action::Join) return checkJoin(std::move(options), given);
    if (options.action != Options::Action::Render) {
        for (const auto& [given, name] : {std::pair{given.region, "--region"}, std::pair{given.tile, "--tile"},
                                          std::pair{options.dpi != 0, "--dpi"}, std::pair{options.resume, "--resume"}})
            if (given) return failure(std::string(name) + " is only for --render FILE");
    }
    if (options.action == Options::Action::Movie) return checkMovie(std::move(options), given);
    if (options.action != Options::Action::Render) {
        for (const auto& [given, name] : {std::pair{given.size, "--size"}, std::pair{given.iterations, "--iterations"},
                                          std::pair{options.threads != 0, "--threads"}})
            if (given) return failure(std::string(name) + " is only for --render FILE or --movie FILE");
        return options;
    }
    return checkRender(std::move(options), given);
}

std::string versionText() { return std::string("fraktal ") + FRAKTAL_VERSION + "\n"; }

std::string usageText() {
    return "usage: fraktal [--formula NAME] [--centre RE,IM] [--scale S] [--julia RE,IM]\n"
           "               [--palette R,G,B/...] [--seed N] [--from FILE.png]\n"
           "       fraktal --render FILE.png|FILE.bmp [--size WxH] [--iterations N]\n"
           "               [--region WxH+X+Y | --tile I/N] [--threads N] [--dpi N]\n"
           "               [--resume] [place options]\n"
           "       fraktal --movie FILE.mkv|FILE.mp4|FILE.webm [--size WxH] [--fps F]\n"
           "               [--seconds T] [--iterations N] [--start-scale S] [--quality Q]\n"
           "               [--frames A-B|I/N] [--keyframes] [place options]\n"
           "       fraktal --join OUT.png PART.png... [--dpi N]\n"
           "       fraktal --help | --version\n";
}

std::vector<OptionHelp> optionHelp() {
    std::vector<OptionHelp> out;
    for (const OptionSpec& spec : kOptions) {
        OptionHelp h;
        h.name = spec.name;
        h.term = spec.name;
        if (h.name == "--help") h.term = "-h, --help";
        if (spec.value) h.term += std::string(" ") + spec.value;
        h.section = spec.section == Section::Place    ? "place"
                    : spec.section == Section::Render ? "render"
                    : spec.section == Section::Movie  ? "movie"
                                                      : "other";
        h.description = spec.help();
        out.push_back(std::move(h));
    }
    return out;
}

std::string helpText() {
    std::string out = usageText();
    out += "\nAn explorer of escape-time fractals: the picture fills in progressively while\n"
           "you pan, zoom and change the formula. With --render it computes one picture\n"
           "without a window, of any size up to 65535x65535, or one part of it; with\n"
           "--movie a zoom movie from the whole set down to the place.\n";
    const std::pair<const char*, const char*> headings[] = {
        {"place", "\nPlace options (every save prints them for the picture it saved):\n"},
        {"render", "\nA picture without a window (no display needed):\n"},
        {"movie", "\nA zoom movie without a window (also with --size and --iterations):\n"},
        {"other", "\n"},
    };
    const std::vector<OptionHelp> options = optionHelp();
    for (const auto& [section, heading] : headings) {
        out += heading;
        for (const OptionHelp& option : options)
            if (option.section == section) out += row(option.term, option.description);
    }
    out += "\nCtrl+C, SIGTERM or SIGHUP stops --render, --movie and --join and writes\n"
           "nothing: the file appears only once complete, and a file it replaces stays as\n"
           "it was until then. Off a terminal, progress lines go to standard error from\n"
           "time to time.\n";
    out += "\nControls:\n";
    out += row("left drag on empty screen", "pan the view");
    out += row("right button (held)", "set the Julia constant to the pointer's position relative to the "
                                      "view centre");
    out += row("keypad + / keypad -", "zoom in (x 0.6) / zoom out (x 1.4)");
    out += row("N", "recalculate the current view from scratch");
    out += row("H", "hide / show the status overlay");
    out += row("P", "save the picture as \"fraktal.bmp\", then " + unbroken("\"fraktal 2.bmp\",") + " " +
                        unbroken("\"fraktal 3.bmp\" ...") + " (the first free name)");
    out += row("Escape, closing the window", "quit");
    out += row("\"navigate\" window", "\"save\" (file dialog), \"zoom in\", \"zoom out\"");
    out += row("\"fraktals\" window", "\"mandelbrot\", \"velorine\", \"julia\", \"polynom\", \"recalculate\", "
                                      "\"random colors\"");
    out += row("windows", "drag the title bar to move, the grip to resize; close, maximise and minimise "
                          "buttons");
    out += row("file dialog", "double press a folder to enter it (\"..\\\" goes up), press a file to pick its "
                              "name, type a name, \"OK\" or Return to save, Escape or close to cancel");
    out += "\nExit status: 0 on success, 1 when a picture could not be written, 2 for a bad\n"
           "command line, 129, 130 or 143 when stopped by SIGHUP, Ctrl+C or SIGTERM.\n";
    return out;
}

namespace {

// The shortest digits that read back exactly, in plain decimals ("0.0005") unless the exponent
// form is much shorter ("1e-300", "3.4028235e+38"). Both forms read back to the same bits.
template <typename Real>
std::string shortestText(Real value) {
    char fixed[400], scientific[64];
    const auto f = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed);
    const auto e = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const size_t fixedLength = f.ec == std::errc() ? static_cast<size_t>(f.ptr - fixed) : sizeof fixed;
    const size_t scientificLength = static_cast<size_t>(e.ptr - scientific);
    if (fixedLength <= scientificLength + 5) return std::string(fixed, fixedLength);
    return std::string(scientific, scientificLength);
}

}  // namespace

std::string exactText(double value) { return shortestText(value); }

std::string exactText(float value) { return shortestText(value); }

ViewSettings viewAtScale(const Options& options, WideScale scale) {
    ViewSettings view = options.view;
    view.scale = scale.mantissa;
    view.scaleExponent = scale.exponent;
    // The centre as --centre reads its text: the nearest double, and in full with the bits that
    // scale needs or its digits hold, whichever is more.
    if (!options.centreText.empty()) readCentre(options.centreText, view.centre);
    view.deepCentre = startView().deepCentre;
    std::string_view re, im;
    if (!options.centreText.empty() && split2(options.centreText, ',', re, im))
        readCentreText(re, im, scale, view.deepCentre);
    if (scaleIsDeep(scale, view.centre)) settleCentre(view.deepCentre, view.centre, precisionFor(scale));
    return view;
}

std::string placeOptions(const ViewSettings& view) {
    const WideScale scale{view.scale, view.scaleExponent};
    std::string out = "--formula " + view.formula + " --centre " + complexText(view.centre) + " --scale " +
                      exactText(view.scale) + " --julia " + complexText(view.julia);
    if (scaleIsDeep(scale, view.centre)) {
        // Every digit the centre holds, so the line brings back the same view. A centre that holds
        // more bits than the depth needs prints all its digits: their count says its precision.
        BigComplex centre = view.deepCentre;
        Complex rounded = view.centre;
        settleCentre(centre, rounded, precisionFor(scale));
        const bool more = centre.re.precision() > canonicalPrecision(precisionFor(scale));
        out = "--formula " + view.formula + " --centre " + decimalText(centre.re, more) + "," +
              decimalText(centre.im, more) +
              " --scale " + (scale.exponent == 0 ? exactText(view.scale) : scaleText(scale)) + " --julia " +
              complexText(view.julia);
    }
    if (!view.palette.empty()) out += " --palette " + paletteText(view.palette);
    return out;
}

std::string pictureText(const std::string& place, int32_t width, int32_t height, int32_t iterations,
                        const PictureRegion& region) {
    std::string text = place + " --size " + std::to_string(width) + "x" + std::to_string(height) + " --iterations " +
                       std::to_string(iterations);
    if (region.width != 0) text += " --region " + regionText(region);
    return text;
}

bool readPictureText(const std::string& text, PictureText& out, std::string& why) {
    const size_t size = text.find(" --size ");
    if (size == std::string::npos) {
        why = "it does not say the picture's size";
        return false;
    }
    PictureText read;
    read.place = text.substr(0, size);
    std::vector<std::string_view> words;
    const std::string_view rest = std::string_view(text).substr(size + 1);
    for (size_t at = 0; at < rest.size();) {
        const size_t space = rest.find(' ', at);
        const size_t end = space == std::string_view::npos ? rest.size() : space;
        words.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    bool haveSize = false, haveSteps = false;
    for (size_t i = 0; i < words.size(); i += 2) {
        if (i + 1 >= words.size()) {
            why = "its text is not readable: " + textExcerpt(text);
            return false;
        }
        Options scratch;
        Given given;
        std::string unused;
        const OptionSpec* spec = findOption(words[i]);
        const std::string_view name = spec ? spec->name : "";
        if ((name != "--size" && name != "--iterations" && name != "--region") ||
            !spec->apply(scratch, given, words[i + 1], unused)) {
            why = "its text is not readable: " + textExcerpt(text);
            return false;
        }
        if (name == "--size") {
            read.width = scratch.width;
            read.height = scratch.height;
            haveSize = true;
        } else if (name == "--iterations") {
            read.iterations = scratch.iterations;
            haveSteps = true;
        } else {
            read.region = scratch.region;
        }
    }
    if (!haveSize || !haveSteps) {
        why = "it does not say the picture's size and steps";
        return false;
    }
    out = std::move(read);
    return true;
}

std::string textExcerpt(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < kExcerptCharacters; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    }
    if (text.size() > kExcerptCharacters) out += "...";
    return out;
}

std::string softwareText() { return std::string("fraktal ") + FRAKTAL_VERSION; }
