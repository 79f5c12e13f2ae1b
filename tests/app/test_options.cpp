// The command line: good and bad values of every option, what each bad one says, the help and
// version texts, and the place options that every save prints reading back to the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include "app/options.h"
#include "fractal/deepview.h"
#include "fractal/formulas.h"

namespace {

using Action = Options::Action;

Options parse(std::vector<std::string> args) { return parseOptions(args); }

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

void expectSameView(const ViewSettings& a, const ViewSettings& b) {
    EXPECT_EQ(a.formula, b.formula);
    EXPECT_TRUE(sameBits(a.centre.re, b.centre.re)) << a.centre.re << " " << b.centre.re;
    EXPECT_TRUE(sameBits(a.centre.im, b.centre.im)) << a.centre.im << " " << b.centre.im;
    EXPECT_TRUE(sameBits(a.scale, b.scale)) << a.scale << " " << b.scale;
    EXPECT_TRUE(sameBits(a.julia.re, b.julia.re)) << a.julia.re << " " << b.julia.re;
    EXPECT_TRUE(sameBits(a.julia.im, b.julia.im)) << a.julia.im << " " << b.julia.im;
    ASSERT_EQ(a.palette.size(), b.palette.size());
    for (size_t i = 0; i < a.palette.size(); ++i) {
        EXPECT_EQ(a.palette[i].r, b.palette[i].r) << i;
        EXPECT_EQ(a.palette[i].g, b.palette[i].g) << i;
        EXPECT_EQ(a.palette[i].b, b.palette[i].b) << i;
    }
}

std::string colours(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i > 0) out += '/';
        out += std::to_string(i);
        out += ",255,";
        out += std::to_string(255 - i);
    }
    return out;
}

TEST(Options, NoneStartsTheProgramAtTheStartValues) {
    const Options o = parse({});
    EXPECT_EQ(o.action, Action::Run);
    EXPECT_EQ(o.view.formula, "mandelbrot");
    EXPECT_EQ(o.view.centre.re, 0.0);
    EXPECT_EQ(o.view.centre.im, 0.0);
    EXPECT_EQ(o.view.scale, 3.0f);
    EXPECT_EQ(o.view.julia.re, -0.76);
    EXPECT_EQ(o.view.julia.im, -0.3375);
    EXPECT_TRUE(o.view.palette.empty());  // drawn at start-up
    EXPECT_FALSE(o.seed.has_value());
}

TEST(Options, GoodValues) {
    struct Good {
        std::vector<std::string> args;
        std::function<void(const Options&)> check;
    };
    const std::vector<Good> table = {
        {{"--formula", "julia"}, [](const Options& o) { EXPECT_EQ(o.view.formula, "julia"); }},
        {{"--formula=polynom"}, [](const Options& o) { EXPECT_EQ(o.view.formula, "polynom"); }},
        {{"--centre", "-0.7453,0.1127"},
         [](const Options& o) {
             EXPECT_EQ(o.view.centre.re, -0.7453);
             EXPECT_EQ(o.view.centre.im, 0.1127);
         }},
        {{"--centre=+1e-5,-2"},
         [](const Options& o) {
             EXPECT_EQ(o.view.centre.re, 1e-5);
             EXPECT_EQ(o.view.centre.im, -2.0);
         }},
        {{"--scale", "0.0005"}, [](const Options& o) { EXPECT_EQ(o.view.scale, 0.0005f); }},
        {{"--scale=1.17549435e-38"}, [](const Options& o) { EXPECT_EQ(o.view.scale, FLT_MIN); }},
        {{"--scale", "3.4028235e38"}, [](const Options& o) { EXPECT_EQ(o.view.scale, FLT_MAX); }},
        {{"--scale", "2", "--scale", "1"}, [](const Options& o) { EXPECT_EQ(o.view.scale, 1.0f); }},  // last wins
        // Below the float range the scale keeps a float's mantissa with an exponent of its own.
        {{"--scale", "1e-39"},
         [](const Options& o) {
             EXPECT_EQ(o.view.scaleExponent, -64);
             EXPECT_EQ(o.view.scale, static_cast<float>(1e-39 * 0x1p64));
         }},
        {{"--scale", "1e-1000"},
         [](const Options& o) {
             EXPECT_EQ(scaleText(WideScale{o.view.scale, o.view.scaleExponent}), "1e-1000");
         }},
        {{"--julia", "0.285,0.01"},
         [](const Options& o) {
             EXPECT_EQ(o.view.julia.re, 0.285);
             EXPECT_EQ(o.view.julia.im, 0.01);
         }},
        {{"--palette", "0,0,0"}, [](const Options& o) { EXPECT_EQ(o.view.palette.size(), 1u); }},
        {{"--palette=255,0,10/1,2,3"},
         [](const Options& o) {
             ASSERT_EQ(o.view.palette.size(), 2u);
             EXPECT_EQ(o.view.palette[0].r, 255);
             EXPECT_EQ(o.view.palette[0].b, 10);
             EXPECT_EQ(o.view.palette[1].g, 2);
         }},
        {{"--palette", colours(64)}, [](const Options& o) { EXPECT_EQ(o.view.palette.size(), 64u); }},
        {{"--seed", "0"}, [](const Options& o) { EXPECT_EQ(o.seed, 0u); }},
        {{"--seed=18446744073709551615"},
         [](const Options& o) { EXPECT_EQ(o.seed, std::numeric_limits<uint64_t>::max()); }},
        {{"--render", "out.bmp"},
         [](const Options& o) {
             EXPECT_EQ(o.action, Action::Render);
             EXPECT_EQ(o.renderPath, "out.bmp");
             EXPECT_EQ(o.width, 800);
             EXPECT_EQ(o.height, 600);
             EXPECT_EQ(o.iterations, 1000);
         }},
        {{"--size=1X1", "--iterations", "1000000", "--render=dir/a b.bmp"},
         [](const Options& o) {
             EXPECT_EQ(o.action, Action::Render);
             EXPECT_EQ(o.renderPath, "dir/a b.bmp");
             EXPECT_EQ(o.width, 1);
             EXPECT_EQ(o.height, 1);
             EXPECT_EQ(o.iterations, 1000000);
         }},
        {{"--render", "-odd.bmp", "--size", "8192x8192", "--iterations=1"},
         [](const Options& o) {
             EXPECT_EQ(o.renderPath, "-odd.bmp");  // a value may start with "-"
             EXPECT_EQ(o.width, 8192);
             EXPECT_EQ(o.height, 8192);
             EXPECT_EQ(o.iterations, 1);
         }},
        {{"--help"}, [](const Options& o) { EXPECT_EQ(o.action, Action::Help); }},
        {{"-h", "--scale", "0"}, [](const Options& o) { EXPECT_EQ(o.action, Action::Help); }},
        {{"--version", "--bogus"}, [](const Options& o) { EXPECT_EQ(o.action, Action::Version); }},
        {{"--formula", "julia", "--help"}, [](const Options& o) { EXPECT_EQ(o.action, Action::Help); }},
    };
    for (const Good& g : table) {
        std::string line;
        for (const std::string& a : g.args) line += a + " ";
        SCOPED_TRACE(line);
        const Options o = parse(g.args);
        ASSERT_NE(o.action, Action::Fail) << o.message;
        g.check(o);
    }
}

TEST(Options, BadValuesSayWhatIsWrong) {
    struct Bad {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string formula = " is not one of mandelbrot, julia, velorine and polynom";
    const std::string complex = " is not RE,IM: two finite numbers";
    const std::string scale = " is not a positive number from 1e-1400 to 3.40282347e+38";
    const std::string palette = " is not 1 to 64 colours R,G,B/R,G,B/... with channels 0 to 255";
    const std::string seed = " is not a whole number from 0 to 18446744073709551615";
    const std::string size = " is not WxH with each side from 1 to 8192";
    const std::string steps = " is not a whole number from 1 to 1000000";
    const std::vector<Bad> table = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--bogus", "--help"}, "unknown option '--bogus'"},
        {{"picture.bmp"}, "unexpected argument 'picture.bmp'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--scale"}, "option '--scale' needs a value"},
        {{"--formula", "julia", "--render"}, "option '--render' needs a value"},
        {{"--help=yes"}, "option '--help' takes no value"},
        {{"--version="}, "option '--version' takes no value"},
        {{"--formula", "Mandelbrot"}, "--formula: 'Mandelbrot'" + formula},
        {{"--formula="}, "--formula: ''" + formula},
        {{"--centre", "1"}, "--centre: '1'" + complex},
        {{"--centre", "1,2,3"}, "--centre: '1,2,3'" + complex},
        {{"--centre", "1,"}, "--centre: '1,'" + complex},
        {{"--centre", " 1,2"}, "--centre: ' 1,2'" + complex},
        {{"--centre", "inf,0"}, "--centre: 'inf,0'" + complex},
        {{"--centre", "0,nan"}, "--centre: '0,nan'" + complex},
        {{"--centre", "1e999,0"}, "--centre: '1e999,0'" + complex},
        {{"--centre", "0x1p3,0"}, "--centre: '0x1p3,0'" + complex},
        {{"--centre", "++1,0"}, "--centre: '++1,0'" + complex},
        {{"--julia", "1;2"}, "--julia: '1;2'" + complex},
        {{"--scale", "0"}, "--scale: '0'" + scale},
        {{"--scale", "-3"}, "--scale: '-3'" + scale},
        {{"--scale", "1e-1500"}, "--scale: '1e-1500'" + scale},  // deeper than the deepest scale
        {{"--scale", "1e39"}, "--scale: '1e39'" + scale},
        {{"--scale", "inf"}, "--scale: 'inf'" + scale},
        {{"--scale", "nan"}, "--scale: 'nan'" + scale},
        {{"--scale", "3x"}, "--scale: '3x'" + scale},
        {{"--palette", ""}, "--palette: ''" + palette},
        {{"--palette", "0,0"}, "--palette: '0,0'" + palette},
        {{"--palette", "0,0,0/"}, "--palette: '0,0,0/'" + palette},
        {{"--palette", "0,0,0//1,1,1"}, "--palette: '0,0,0//1,1,1'" + palette},
        {{"--palette", "256,0,0"}, "--palette: '256,0,0'" + palette},
        {{"--palette", "-1,0,0"}, "--palette: '-1,0,0'" + palette},
        {{"--palette", "1,2,3,4"}, "--palette: '1,2,3,4'" + palette},
        {{"--palette", "a,b,c"}, "--palette: 'a,b,c'" + palette},
        {{"--palette", colours(65)}, "--palette: '" + colours(65) + "'" + palette},
        {{"--seed", "-1"}, "--seed: '-1'" + seed},
        {{"--seed", "18446744073709551616"}, "--seed: '18446744073709551616'" + seed},
        {{"--seed", "1.5"}, "--seed: '1.5'" + seed},
        {{"--render="}, "--render: '' is not a file name"},
        {{"--render", "a.bmp", "--size", "0x10"}, "--size: '0x10'" + size},
        {{"--render", "a.bmp", "--size", "8193x1"}, "--size: '8193x1'" + size},
        {{"--render", "a.bmp", "--size", "10"}, "--size: '10'" + size},
        {{"--render", "a.bmp", "--size", "10x"}, "--size: '10x'" + size},
        {{"--render", "a.bmp", "--size", "10x10x10"}, "--size: '10x10x10'" + size},
        {{"--render", "a.bmp", "--size", "-10x10"}, "--size: '-10x10'" + size},
        {{"--render", "a.bmp", "--iterations", "0"}, "--iterations: '0'" + steps},
        {{"--render", "a.bmp", "--iterations", "1000001"}, "--iterations: '1000001'" + steps},
        {{"--render", "a.bmp", "--iterations", "1e3"}, "--iterations: '1e3'" + steps},
        {{"--size", "10x10"}, "--size is only for --render FILE"},
        {{"--iterations", "10"}, "--iterations is only for --render FILE"},
    };
    for (const Bad& b : table) {
        std::string line;
        for (const std::string& a : b.args) line += "[" + a + "] ";
        SCOPED_TRACE(line);
        const Options o = parse(b.args);
        EXPECT_EQ(o.action, Action::Fail);
        EXPECT_EQ(o.message, b.message);
    }
}

TEST(Options, HelpShowsUsageEveryOptionAndTheControls) {
    const std::string help = helpText();
    EXPECT_EQ(help.rfind(usageText(), 0), 0u);
    for (const char* option : {"--formula NAME", "--centre RE,IM", "--scale S", "--julia RE,IM", "--palette R,G,B/",
                               "--seed N", "--render FILE", "--size WxH", "--iterations N", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    for (const char* control : {"Controls:", "pan the view", "keypad + / keypad -", "fraktal 2.bmp", "\"navigate\" window",
                                "\"fraktals\" window", "file dialog"})
        EXPECT_NE(help.find(control), std::string::npos) << control;
    // The defaults shown are the start values.
    EXPECT_NE(help.find("(default 3)"), std::string::npos);
    EXPECT_NE(help.find("(default -0.76,-0.3375)"), std::string::npos);
    // Fits a terminal of 80 columns, in plain ASCII.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79u) << line;
        for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << line;
    }
}

TEST(Options, VersionIsTheProjectsVersion) { EXPECT_EQ(versionText(), std::string("fraktal ") + FRAKTAL_VERSION + "\n"); }

// Every number printed reads back to the same bits: awkward doubles and floats, then random views.
TEST(Options, PlaceOptionsReadBackExactly) {
    const double doubles[] = {0.1, -0.76, 1.0 / 3.0, 0.7453000000000001, -0.0, 1e-300, DBL_MIN, DBL_MAX,
                              -DBL_MAX, 123456789.123456789, 5e-324};
    for (double d : doubles) {
        SCOPED_TRACE(exactText(d));
        const Options o = parse({"--centre", exactText(d) + "," + exactText(-d)});
        ASSERT_EQ(o.action, Action::Run) << o.message;
        EXPECT_TRUE(sameBits(o.view.centre.re, d));
        EXPECT_TRUE(sameBits(o.view.centre.im, -d));
    }
    const float floats[] = {0.1f, 3.0f, 0.0005f, 1.0f / 3.0f, FLT_MIN, FLT_MAX, 2.5199999f, 1.8f * 1.4f};
    for (float f : floats) {
        SCOPED_TRACE(exactText(f));
        const Options o = parse({"--scale", exactText(f)});
        ASSERT_EQ(o.action, Action::Run) << o.message;
        EXPECT_TRUE(sameBits(o.view.scale, f));
    }

    std::mt19937_64 random(2024);
    auto anyDouble = [&] {
        for (;;) {
            const double d = std::bit_cast<double>(random());
            if (std::isfinite(d)) return d;
        }
    };
    auto anyScale = [&] {
        for (;;) {
            const float f = std::bit_cast<float>(static_cast<uint32_t>(random()) & 0x7FFFFFFFu);
            if (std::isnormal(f)) return f;
        }
    };
    for (int i = 0; i < 300; ++i) {
        ViewSettings view;
        view.formula = formulaTable()[random() % kFormulaCount].name;
        view.centre = Complex{anyDouble(), i % 2 ? anyDouble() : std::ldexp(anyDouble(), -1000)};
        view.scale = anyScale();
        view.julia = Complex{anyDouble(), anyDouble()};
        view.palette.resize(1 + random() % 64);
        for (PaletteColour& c : view.palette)
            c = PaletteColour{static_cast<int16_t>(random() % 256), static_cast<int16_t>(random() % 256),
                              static_cast<int16_t>(random() % 256)};
        const std::string line = placeOptions(view);
        SCOPED_TRACE(line);
        const Options o = parse(words(line));
        ASSERT_EQ(o.action, Action::Run) << o.message;
        expectSameView(o.view, view);
    }
}

TEST(Options, PlaceOptionsLookAsDocumented) {
    ViewSettings view{"mandelbrot", Complex{-0.7453, 0.1127}, 0.0005f, Complex{-0.76, -0.3375},
                      {PaletteColour{0, 0, 0}, PaletteColour{12, 200, 7}}};
    EXPECT_EQ(placeOptions(view), "--formula mandelbrot --centre -0.7453,0.1127 --scale 0.0005 --julia -0.76,-0.3375 "
                                  "--palette 0,0,0/12,200,7");
}

}  // namespace
