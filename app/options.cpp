// Parsing the command line into Options, the texts printed for --help, --version and a bad command
// line, and the place options printed after a save. Numbers are read with from_chars and written
// with to_chars in their shortest exact form, so every printed value reads back to the same bits.
#include "app/options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "fractal/deepview.h"
#include "fractal/formulas.h"

#ifndef FRAKTAL_VERSION
#error "FRAKTAL_VERSION must hold the project's version"
#endif

namespace {

constexpr size_t kMaxPaletteColours = 64;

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
    bool size = false;
    bool iterations = false;
};

struct OptionSpec {
    const char* name;
    const char* expected;  // what a good value looks like, for the message about a bad one
    bool (*apply)(Options& options, Given& given, std::string_view value);
};

const OptionSpec kValueOptions[] = {
    {"--formula", "one of mandelbrot, julia, velorine and polynom",
     [](Options& o, Given&, std::string_view v) {
         if (findFormula(std::string(v))->step == nullptr) return false;
         o.view.formula = std::string(v);
         return true;
     }},
    {"--centre", "RE,IM: two finite numbers",
     [](Options& o, Given&, std::string_view v) {
         if (!readCentre(v, o.view.centre)) return false;
         o.centreText = std::string(v);
         return true;
     }},
    {"--scale", "a positive number from 1e-1400 to 3.40282347e+38",
     [](Options& o, Given&, std::string_view v) {
         float scale = 0.0f;
         WideScale wide;
         if (readReal(v, scale) && std::isnormal(scale) && scale > 0.0f) wide = WideScale{scale, 0};
         else if (!readScale(v, wide)) return false;  // deeper than a float goes
         o.view.scale = wide.mantissa;
         o.view.scaleExponent = wide.exponent;
         return true;
     }},
    {"--julia", "RE,IM: two finite numbers",
     [](Options& o, Given&, std::string_view v) { return readComplex(v, o.view.julia); }},
    {"--palette", "1 to 64 colours R,G,B/R,G,B/... with channels 0 to 255",
     [](Options& o, Given&, std::string_view v) { return readPalette(v, o.view.palette); }},
    {"--seed", "a whole number from 0 to 18446744073709551615",
     [](Options& o, Given&, std::string_view v) {
         uint64_t seed = 0;
         if (!readWhole(v, seed)) return false;
         o.seed = seed;
         return true;
     }},
    {"--render", "a file name",
     [](Options& o, Given&, std::string_view v) {
         if (v.empty()) return false;
         o.action = Options::Action::Render;
         o.renderPath = std::string(v);
         return true;
     }},
    {"--size", "WxH with each side from 1 to 8192",
     [](Options& o, Given& given, std::string_view v) {
         std::string_view w, h;
         int32_t width = 0, height = 0;
         const char separator = v.find('X') != std::string_view::npos ? 'X' : 'x';
         if (!split2(v, separator, w, h) || !readWhole(w, width) || !readWhole(h, height) || width < 1 ||
             width > kBatchMaxSide || height < 1 || height > kBatchMaxSide)
             return false;
         o.width = width;
         o.height = height;
         given.size = true;
         return true;
     }},
    {"--iterations", "a whole number from 1 to 1000000",
     [](Options& o, Given& given, std::string_view v) {
         int32_t steps = 0;
         if (!readWhole(v, steps) || steps < 1 || steps > kMaxIterations) return false;
         o.iterations = steps;
         given.iterations = true;
         return true;
     }},
};

const OptionSpec* findValueOption(std::string_view name) {
    for (const OptionSpec& spec : kValueOptions)
        if (name == spec.name) return &spec;
    return nullptr;
}

Options failure(std::string message) {
    Options options;
    options.action = Options::Action::Fail;
    options.message = std::move(message);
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
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') return failure("unexpected argument '" + args[i] + "'");
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        if (name == "--help" || name == "-h" || name == "--version") {
            if (equals != std::string_view::npos) return failure("option '" + std::string(name) + "' takes no value");
            options.action = name == "--version" ? Options::Action::Version : Options::Action::Help;
            return options;  // as soon as it is seen, whatever follows
        }
        const OptionSpec* spec = findValueOption(name);
        if (spec == nullptr) return failure("unknown option '" + std::string(name) + "'");
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return failure("option '" + std::string(name) + "' needs a value");
        }
        if (!spec->apply(options, given, value))
            return failure(std::string(name) + ": '" + std::string(value) + "' is not " + spec->expected);
    }
    if (options.action != Options::Action::Render && (given.size || given.iterations))
        return failure(std::string(given.size ? "--size" : "--iterations") + " is only for --render FILE");
    // A deep view's centre, read again with as many bits as its depth needs.
    const WideScale scale{options.view.scale, options.view.scaleExponent};
    if (scaleIsDeep(scale)) {
        const long precision = precisionFor(scale);
        std::string_view re, im;
        BigComplex centre;
        if (!options.centreText.empty() && split2(options.centreText, ',', re, im) &&
            readDecimal(re, precision, centre.re) && readDecimal(im, precision, centre.im))
            options.view.deepCentre = centre;
        settleCentre(options.view.deepCentre, options.view.centre, precision);
    }
    return options;
}

std::string versionText() { return std::string("fraktal ") + FRAKTAL_VERSION + "\n"; }

std::string usageText() {
    return "usage: fraktal [--formula NAME] [--centre RE,IM] [--scale S] [--julia RE,IM]\n"
           "               [--palette R,G,B/...] [--seed N]\n"
           "       fraktal --render FILE.bmp [--size WxH] [--iterations N] [place options]\n"
           "       fraktal --help | --version\n";
}

std::string helpText() {
    const ViewSettings start = viewOf(FractalState{});
    std::string out = usageText();
    out += "\nAn explorer of escape-time fractals: the picture fills in progressively while\n"
           "you pan, zoom and change the formula. With --render it computes one picture\n"
           "without a window.\n";
    out += "\nPlace options (every save prints them for the picture it saved):\n";
    out += row("--formula NAME", formulaNames() + " (default " + start.formula + ")");
    out += row("--centre RE,IM", "the complex coordinate at the centre of the view (default " +
                                     complexText(start.centre) + ")");
    out += row("--scale S", "the extent of the view on both axes, a positive number down to 1e-1400, deep views "
                            "included (default " + exactText(start.scale) + ")");
    out += row("--julia RE,IM", "the Julia constant k of julia, velorine and polynom (default " +
                                    complexText(start.julia) + ")");
    out += row("--palette R,G,B/...", "the first palette: 1 to 64 colours, channels 0 to 255 (default: black "
                                      "and ten random colours)");
    out += row("--seed N", "seed the random palettes so that they repeat from run to run");
    out += "\nA picture without a window (no display needed):\n";
    out += row("--render FILE.bmp", "compute the picture, write it as a 24-bit BMP file and exit; Ctrl+C "
                                    "stops it and writes nothing");
    out += row("--size WxH", "picture size, each side 1 to 8192 (default 800x600)");
    out += row("--iterations N", "render steps, 1 to 1000000 (default 1000): the picture the program shows "
                                 "after N steps");
    out += "\n";
    out += row("-h, --help", "show this help and exit");
    out += row("--version", "show the version and exit");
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
           "command line, 130 or 143 when --render was stopped by Ctrl+C or SIGTERM.\n";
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

std::string placeOptions(const ViewSettings& view) {
    const WideScale scale{view.scale, view.scaleExponent};
    std::string out = "--formula " + view.formula + " --centre " + complexText(view.centre) + " --scale " +
                      exactText(view.scale) + " --julia " + complexText(view.julia);
    if (scaleIsDeep(scale)) {
        // Every digit the centre holds at this depth, so the line brings back the same view.
        BigComplex centre = view.deepCentre;
        Complex rounded = view.centre;
        settleCentre(centre, rounded, precisionFor(scale));
        out = "--formula " + view.formula + " --centre " + decimalText(centre.re) + "," + decimalText(centre.im) +
              " --scale " + (scale.exponent == 0 ? exactText(view.scale) : scaleText(scale)) + " --julia " +
              complexText(view.julia);
    }
    if (!view.palette.empty()) out += " --palette " + paletteText(view.palette);
    return out;
}
