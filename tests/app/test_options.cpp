// The command line: good and bad values of every option, what each bad one says, the help text,
// and the place options that every save prints reading back to the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <sstream>

#include "app/options.h"
#include "fractal/deepview.h"
#include "fractal/formulas.h"
#include "platform/picturefile.h"
#include "platform/safewrite.h"
#include "support/harness.h"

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
        // The largest pictures: PNG to 65535 on both sides, BMP to its 4294967295 bytes.
        {{"--render", "big.PNG", "--size", "65535x65535"},
         [](const Options& o) {
             EXPECT_EQ(o.renderFormat, platform::PictureFormat::Png);
             EXPECT_EQ(o.width, 65535);
             EXPECT_EQ(o.height, 65535);
         }},
        {{"--render", "big.Bmp", "--size", "65535x21845"},
         [](const Options& o) {
             EXPECT_EQ(o.renderFormat, platform::PictureFormat::Bmp);
             EXPECT_EQ(o.height, 21845);
         }},
        {{"--render", "part.bmp", "--size", "65535x65535", "--region", "65535x21845+0+43690", "--palette", "0,0,0"},
         [](const Options& o) { EXPECT_EQ(o.region.y, 43690); }},
        {{"--render", "r.png", "--region", "1x1+799+599", "--palette", "0,0,0"},
         [](const Options& o) {
             EXPECT_EQ(o.region.x, 799);
             EXPECT_EQ(o.region.y, 599);
             EXPECT_EQ(o.region.width, 1);
             EXPECT_EQ(o.region.height, 1);
         }},
        {{"--render", "r.png", "--region", "10X20+3+4", "--size", "13x24", "--palette", "0,0,0"},  // the size may come after
         [](const Options& o) {
             EXPECT_EQ(o.region.width, 10);
             EXPECT_EQ(o.region.height, 20);
         }},
        // Band I of N: rows floor((I-1)H/N) to floor(IH/N)-1.
        {{"--render", "t.png", "--size", "100x7", "--tile", "2/3", "--palette", "0,0,0"},
         [](const Options& o) {
             EXPECT_EQ(o.region.x, 0);
             EXPECT_EQ(o.region.width, 100);
             EXPECT_EQ(o.region.y, 2);
             EXPECT_EQ(o.region.height, 2);
         }},
        {{"--render", "t.png", "--size", "100x7", "--tile", "3/3", "--palette", "0,0,0"},
         [](const Options& o) {
             EXPECT_EQ(o.region.y, 4);
             EXPECT_EQ(o.region.height, 3);
         }},
        {{"--render", "t.png", "--size", "100x7", "--tile", "7/7", "--palette", "0,0,0"}, [](const Options& o) { EXPECT_EQ(o.region.y, 6); }},
        {{"--render", "t.png", "--region", "1x1+0+0", "--tile", "1/1", "--palette", "0,0,0"},  // the last of the two counts
         [](const Options& o) { EXPECT_EQ(o.region.height, 600); }},
        {{"--scale", "2", "--"}, [](const Options& o) { EXPECT_EQ(o.view.scale, 2.0f); }},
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
    const std::string size = " is not WxH with each side from 1 to 65535";
    const std::string region = " is not WxH+X+Y: a rectangle of sides 1 to 65535 at X,Y from 0";
    const std::string tile = " is not I/N: band I of N, 1 <= I <= N <= 65535";
    const std::string bmpLimit = " BMP file would pass the format's 4294967295 bytes; write a PNG or a smaller part";
    const std::string steps = " is not a whole number from 1 to 1000000";
    const std::string partPalette = ": a part needs the whole picture's palette, given with --palette or --from (a "
                                    "drawn one, seeded or not, may differ from part to part)";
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
        {{"--render="}, "--render: '' is not a file name ending in .png or .bmp"},
        {{"--render", "a.bmp", "--size", "0x10"}, "--size: '0x10'" + size},
        {{"--render", "a.png", "--size", "65536x1"}, "--size: '65536x1'" + size},
        {{"--render", "a.png", "--size", "1x65536"}, "--size: '1x65536'" + size},
        {{"--render", "a.bmp", "--size", "65535x21846"}, "a 65535x21846" + bmpLimit},
        {{"--render", "a.bmp", "--size", "65535x65535", "--tile", "1/2", "--palette", "0,0,0"}, "a 65535x32767" + bmpLimit},
        {{"--render", "a.jpg"}, "--render: 'a.jpg' is not a file name ending in .png or .bmp"},
        {{"--render", "png"}, "--render: 'png' is not a file name ending in .png or .bmp"},
        {{"--render", "a.png", "--region", "10x10"}, "--region: '10x10'" + region},
        {{"--render", "a.png", "--region", "10x10+1"}, "--region: '10x10+1'" + region},
        {{"--render", "a.png", "--region", "10x10+-1+0"}, "--region: '10x10+-1+0'" + region},
        {{"--render", "a.png", "--region", "0x10+0+0"}, "--region: '0x10+0+0'" + region},
        {{"--render", "a.png", "--region", "10x10+0+0+0"}, "--region: '10x10+0+0+0'" + region},
        {{"--render", "a.png", "--region", "10x10+791+0"},
         "--region: '10x10+791+0' does not lie inside the 800x600 picture"},
        {{"--render", "a.png", "--region", "800x601+0+0"},
         "--region: '800x601+0+0' does not lie inside the 800x600 picture"},
        {{"--render", "a.png", "--region", "5x5+0+0", "--size", "4x4"},
         "--region: '5x5+0+0' does not lie inside the 4x4 picture"},
        {{"--render", "a.png", "--tile", "0/3"}, "--tile: '0/3'" + tile},
        {{"--render", "a.png", "--tile", "4/3"}, "--tile: '4/3'" + tile},
        {{"--render", "a.png", "--tile", "1/0"}, "--tile: '1/0'" + tile},
        {{"--render", "a.png", "--tile", "3"}, "--tile: '3'" + tile},
        {{"--render", "a.png", "--tile", "1/65536"}, "--tile: '1/65536'" + tile},
        {{"--render", "a.png", "--size", "10x5", "--tile", "1/6"},
         "--tile: '1/6' asks for more bands than the picture's 5 rows"},
        {{"--region", "1x1+0+0"}, "--region is only for --render FILE"},
        {{"--tile", "1/2"}, "--tile is only for --render FILE"},
        {{"--", "--help"}, "unexpected argument '--help'"},
        {{"--from", "no-such.png"}, "--from: cannot take the place options of 'no-such.png': No such file or directory"},
        {{"--render", "a.bmp", "--size", "10"}, "--size: '10'" + size},
        {{"--render", "a.bmp", "--size", "10x"}, "--size: '10x'" + size},
        {{"--render", "a.bmp", "--size", "10x10x10"}, "--size: '10x10x10'" + size},
        {{"--render", "a.bmp", "--size", "-10x10"}, "--size: '-10x10'" + size},
        {{"--render", "a.bmp", "--iterations", "0"}, "--iterations: '0'" + steps},
        {{"--render", "a.bmp", "--iterations", "1000001"}, "--iterations: '1000001'" + steps},
        {{"--render", "a.bmp", "--iterations", "1e3"}, "--iterations: '1e3'" + steps},
        {{"--size", "10x10"}, "--size is only for --render FILE or --movie FILE"},
        {{"--iterations", "10"}, "--iterations is only for --render FILE or --movie FILE"},
        // A part without the whole picture's palette: each would draw its own.
        {{"--render", "a.png", "--tile", "1/2"}, "--tile" + partPalette},
        {{"--render", "a.png", "--tile", "1/2", "--seed", "11"}, "--tile" + partPalette},
        {{"--render", "a.png", "--region", "1x1+0+0", "--seed", "11"}, "--region" + partPalette},
        // A deep view is refused beyond its side before any work, not after the file exists.
        {{"--render", "a.png", "--scale", "1e-20", "--size", "32768x10"},
         "a deep view (scale below 9.094947017729282e-13) is rendered up to 32767 pixels a side; the picture is "
         "32768x10"},
        {{"--render", "a.png", "--threads", "0"}, "--threads: '0' is not a whole number from 1 to 4096"},
        {{"--render", "a.png", "--threads", "4097"}, "--threads: '4097' is not a whole number from 1 to 4096"},
        {{"--render", "a.png", "--dpi", "0"}, "--dpi: '0' is not a whole number from 1 to 100000"},
        {{"--render", "a.png", "--resume=yes"}, "option '--resume' takes no value"},
        {{"--render", "a.bmp", "--resume"}, "--resume needs a PNG file, which says what it holds"},
        {{"--threads", "2"}, "--threads is only for --render FILE or --movie FILE"},
        {{"--dpi", "300"}, "--dpi is only for --render FILE"},
        {{"--resume"}, "--resume is only for --render FILE"},
        {{"--join", "out.jpg", "a.png"}, "--join: 'out.jpg' is not a file name ending in .png or .bmp"},
        {{"--join", "out.png"}, "--join: name the parts to join after the output file"},
        {{"--join", "out.png", "a.png", "--scale", "2"}, "--join takes no place options: the parts carry them"},
        {{"--join", "out.png", "a.png", "--size", "2x2"}, "--size is only for --render FILE"},
        {{"a.png", "--join", "out.png"}, "unexpected argument 'a.png'"},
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
                               "--seed N", "--from FILE.png", "--render FILE", "--size WxH", "--iterations N",
                               "--region WxH+X+Y", "--tile I/N", "--help", "--version"})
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

// A PNG of --render brings back its place options, in order with the others on the line; what it
// says of the render (size, steps, part) is not taken over. Files without them are refused.
TEST(Options, FromTakesThePlaceOptionsOfAPicture) {
    harness::TempDir dir;
    const auto png = [&](const std::string& name, const std::string& text) {
        platform::SafeFile file;
        EXPECT_TRUE(file.open(dir.path + "/" + name));
        const auto encoder = platform::startPicture(platform::PictureFormat::Png, file, 2, 1, text);
        const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_TRUE(encoder && encoder->writeRows(rgb, 1) && encoder->finish() && file.finish() && file.publish());
        return dir.path + "/" + name;
    };
    const std::string place = "--formula julia --centre -0.5,0.25 --scale 0.125 --julia 0.285,0.01 "
                              "--palette 0,0,0/9,8,7";
    const std::string full = png("full.png", place + " --size 300x200 --iterations 77 --region 10x10+5+5");

    const Options o = parse({"--render", "again.png", "--from", full, "--scale", "2"});
    ASSERT_EQ(o.action, Action::Render) << o.message;
    EXPECT_EQ(o.view.formula, "julia");
    EXPECT_EQ(o.view.centre.re, -0.5);
    EXPECT_EQ(o.view.centre.im, 0.25);
    EXPECT_EQ(o.view.scale, 2.0f);  // given after --from
    EXPECT_EQ(o.view.julia.re, 0.285);
    ASSERT_EQ(o.view.palette.size(), 2u);
    EXPECT_EQ(o.view.palette[1].r, 9);
    EXPECT_EQ(o.width, 800);       // not taken over
    EXPECT_EQ(o.iterations, 1000);
    EXPECT_EQ(o.region.width, 0);
    EXPECT_EQ(parse({"--scale", "2", "--from", full}).view.scale, 0.125f);  // given before: overridden
    EXPECT_EQ(parse({"--from=" + full}).action, Action::Run);  // for the program as well

    const std::string bare = png("bare.png", "");
    const std::string other = png("other.png", "--size 3x3");
    const std::string broken = png("broken.png", "--formula");
    const std::string unknown = png("unknown.png", "--scale 1 --bogus 2");
    const std::string notPng = dir.path + "/not.png";
    std::ofstream(notPng) << "BM";
    // A file names no other file, no seed and no action: only place options and what it says of
    // its render. Its text in a message is short and printable.
    const std::string names[] = {"--render x.png", "--from other.png", "--seed 3", "--help", "--threads 2",
                                 "--join x.png", "--resume"};
    std::vector<std::pair<std::string, std::string>> naming;
    for (const std::string& n : names) {
        const std::string file = png("naming.png", place + " " + n);
        naming.emplace_back(file, "--from: the place options in '" + file + "' are not readable: " +
                                      (place + " " + n).substr(0, 60) + "...");
        const Options bad = parse({"--from", file});
        EXPECT_EQ(bad.action, Action::Fail) << n;
        EXPECT_EQ(bad.message, naming.back().second);
    }
    const std::string escapes = png("escapes.png", "--formula \x1b]0;owned\x07\x1b[2J");
    EXPECT_EQ(parse({"--from", escapes}).message,
              "--from: the place options in '" + escapes + "' are not readable: --formula ?]0;owned??[2J");
    const std::pair<std::string, std::string> refused[] = {
        {bare, "--from: cannot take the place options of '" + bare + "': it holds no place options"},
        {other, "--from: '" + other + "' holds no place options"},
        {broken, "--from: the place options in '" + broken + "' are not readable: --formula"},
        {unknown, "--from: the place options in '" + unknown + "' are not readable: --scale 1 --bogus 2"},
        {notPng, "--from: cannot take the place options of '" + notPng + "': not a PNG file"},
        {dir.path, "--from: cannot take the place options of '" + dir.path + "': it is a folder"},
    };
    for (const auto& [file, message] : refused) {
        const Options bad = parse({"--from", file});
        EXPECT_EQ(bad.action, Action::Fail) << file;
        EXPECT_EQ(bad.message, message);
    }
}

// The manual page lists every option of the table, with the same value, in the same section, and
// no other: the help is made from the table, so the two cannot drift apart.
TEST(Options, TheManualPageListsTheOptionTable) {
    std::ifstream in("app/fraktal.6");
    ASSERT_TRUE(in) << "run from the source tree";
    // A term with its markup gone, lower case, without spaces: ".BI \-\-size " w" x h" -> "--sizewxh".
    const auto plain = [](std::string text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "\\-") == 0) {
                out += '-';
                ++i;
            } else if (text[i] != ' ' && text[i] != '"') {
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            }
        }
        return out;
    };
    std::set<std::string> manual;
    std::string section;
    bool term = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0 && line != ".SH OPTIONS") section.clear();
        if (line == ".SS Place options") section = "place";
        if (line == ".SS Rendering without a window") section = "render";
        if (line == ".SS Zoom movies without a window") section = "movie";
        if (line == ".SS Other options") section = "other";
        if (term && !section.empty()) manual.insert(section + " " + plain(line.substr(line.find(' ') + 1)));
        term = line == ".TP";
    }
    std::set<std::string> table;
    for (const OptionHelp& option : optionHelp()) table.insert(option.section + " " + plain(option.term));
    EXPECT_EQ(manual, table);
}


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
