// Starting at a place and the line every save prints: the program opened with the place options
// shows the windowless render's picture of that place, and the line a save prints, read back as
// options, renders the very file that was saved.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "app/options.h"
#include "app/app.h"
#include "app/hotkeys.h"
#include "platform/platform.h"
#include "app/savepicture.h"
#include "support/harness.h"
#include "support/program.h"
#include "support/pictures.h"

namespace fs = std::filesystem;

namespace {

class InScratchFolder {
public:
    InScratchFolder() : previous_(fs::current_path()) { fs::current_path(dir_.path); }
    ~InScratchFolder() { fs::current_path(previous_); }

private:
    harness::TempDir dir_;
    fs::path previous_;
};

class Place : public ::testing::Test {
protected:
    void TearDown() override { resetAll(); }
};

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// The program's picture saved as P saves it.
std::vector<uint8_t> savedPicture() {
    harness::TempDir dir;
    const std::string path = dir.path + "/picture.bmp";
    EXPECT_TRUE(platform::saveSprite(fractal.fractalSprite, path));
    return pictures::readFile(path);
}

// The windowless render of the view after as many steps holds the picture the program saved and the
// counts of the points it painted.
void expectRendered(const ViewSettings& view, int steps, const std::vector<uint8_t>& saved) {
    const pictures::Counts counts = pictures::steppedCounts();
    BatchRender job;
    job.view = view;
    job.steps = steps;
    const pictures::BatchPicture result = pictures::batchPicture(job);
    ASSERT_EQ(result.status, BatchStatus::Done);
    EXPECT_EQ(pictures::difference(saved, result.bytes), "");
    EXPECT_EQ(pictures::difference(counts, result.counts), "");
}

// Presses on the picture at (200, 400), drags it by (37, -13) and lets go.
void dragPicture() {
    harness::movePointerTo(200, 400);
    harness::frame();
    harness::leftDown();
    harness::frames(2);
    harness::moveBy(37, -13);
    harness::frame();
    harness::leftUp();
    harness::frames(2);
}

void tapKey(int key) {
    harness::keyDown(key);
    harness::frame();
    harness::keyUp(key);
    harness::frame();
}

TEST_F(Place, TheProgramStartsAtTheGivenPlace) {
    const Options options = parseOptions({"--formula", "julia", "--centre=0.1,-0.2", "--scale", "2.5", "--julia",
                                          "0.285,0.01", "--palette", "0,0,0/250,10,10/10,250,10/10,10,250"});
    ASSERT_EQ(options.action, Options::Action::Run) << options.message;
    harness::freshState();
    setStartPlace(options.view);
    startApplication();
    EXPECT_EQ(fractal.formulaName, "julia");
    EXPECT_EQ(fractal.viewCentre.re, 0.1);
    EXPECT_EQ(fractal.viewCentre.im, -0.2);
    EXPECT_EQ(fractal.viewScale, 2.5f);
    EXPECT_EQ(fractal.juliaConstant.re, 0.285);
    ASSERT_EQ(fractal.palette.size(), 4u);  // the given palette, not a drawn one
    EXPECT_EQ(fractal.palette[1].r, 250);
    harness::frames(90);
    ASSERT_EQ(fractal.iterationCount, 90);
    expectRendered(options.view, 90, savedPicture());
}

TEST_F(Place, WithoutAPaletteOneIsDrawnAndTheSeedRepeatsIt) {
    auto startWithSeed = [](uint64_t seed) {
        harness::freshState();
        platform::seedRandom(seed);
        setStartPlace(parseOptions({"--formula", "polynom"}).view);
        startApplication();
        return fractal.palette;
    };
    const std::vector<PaletteColour> first = startWithSeed(42);
    ASSERT_EQ(first.size(), 11u);
    EXPECT_EQ(first[0].r + first[0].g + first[0].b, 0);  // black first
    const std::vector<PaletteColour> again = startWithSeed(42);
    const std::vector<PaletteColour> other = startWithSeed(43);
    bool same = true, differs = false;
    for (size_t i = 0; i < first.size(); ++i) {
        same = same && first[i].r == again[i].r && first[i].g == again[i].g && first[i].b == again[i].b;
        differs = differs || first[i].r != other[i].r || first[i].g != other[i].g || first[i].b != other[i].b;
    }
    EXPECT_TRUE(same);
    EXPECT_TRUE(differs);
}

// The user wanders (zoom, pan, a new Julia constant, another formula), starts the picture afresh
// with N and saves with P: the printed line, read back as options, renders the saved file exactly.
TEST_F(Place, TheLineASavePrintsBringsBackThePicture) {
    const InScratchFolder scratch;
    harness::freshProgram();
    fractal.formulaName = "julia";
    tapKey(platform::KeyKeypadPlus);
    tapKey(platform::KeyKeypadPlus);
    dragPicture();
    harness::movePointerTo(321, 123);
    harness::rightDown();
    harness::frame();
    harness::rightUp();
    tapKey(platform::KeyN);
    harness::frames(60);

    testing::internal::CaptureStdout();
    tapKey(platform::KeyP);
    const std::string out = testing::internal::GetCapturedStdout();
    const int steps = fractal.iterationCount;  // the step of the frame that saved was its last

    const std::string prefix = "fraktal.bmp: ";
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    ASSERT_EQ(out.back(), '\n');
    ASSERT_EQ(out.find('\n'), out.size() - 1) << "one line";
    const Options back = parseOptions(words(out.substr(prefix.size())));
    ASSERT_EQ(back.action, Options::Action::Run) << back.message;
    EXPECT_EQ(back.view.formula, "julia");
    EXPECT_NE(back.view.centre.re, 0.0);
    EXPECT_EQ(back.view.scale, fractal.viewScale);
    EXPECT_EQ(back.view.julia.re, fractal.juliaConstant.re);
    EXPECT_EQ(back.view.palette.size(), 11u);
    expectRendered(back.view, steps, pictures::readFile("fraktal.bmp"));
}

// The same far past what a double resolves: the program starts near c = i just above FLT_MIN, the
// zoom keys take it below, a pan moves the centre at full precision; the line a save prints holds
// every digit of the centre and renders the very file that was saved.
TEST_F(Place, AtDepthTheLineASavePrintsBringsBackThePicture) {
    const InScratchFolder scratch;
    const Options start = parseOptions({"--centre", "0.0000000000000000000000000000000000000000000013,1", "--scale",
                                        "2e-38", "--palette", "0,0,0/250,10,10/10,250,10/10,10,250"});
    ASSERT_EQ(start.action, Options::Action::Run) << start.message;
    harness::freshState();
    setStartPlace(start.view);
    startApplication();
    ASSERT_TRUE(fractal.deep.active);
    tapKey(platform::KeyKeypadPlus);
    tapKey(platform::KeyKeypadPlus);
    tapKey(platform::KeyKeypadPlus);
    EXPECT_LT(fractal.viewScaleExponent, 0);  // below 1.2e-38
    // rounded as floats round without a bottom to their range: none of the products is subnormal
    EXPECT_EQ(fractal.viewScale, std::ldexp(2e-38f * 0.6f, 64) * 0.6f * 0.6f);
    const double before = fractal.deepCentre.re.toDouble();
    dragPicture();
    // 37 pixels of 800 at a scale of 4.3e-39: far below a double's resolution near 1e-45 and 1
    EXPECT_LT(fractal.deepCentre.re.toDouble(), before);
    EXPECT_GT(fractal.deepCentre.re.precision(), 128);
    tapKey(platform::KeyN);
    harness::frames(150);
    ASSERT_GT(fractal.escapedPoints.size(), 1000u);

    testing::internal::CaptureStdout();
    tapKey(platform::KeyP);
    const std::string out = testing::internal::GetCapturedStdout();
    const int steps = fractal.iterationCount;
    const std::string prefix = "fraktal.bmp: ";
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    const Options back = parseOptions(words(out.substr(prefix.size(), out.size() - prefix.size() - 1)));
    ASSERT_EQ(back.action, Options::Action::Run) << back.message;
    EXPECT_TRUE(back.view.deepCentre == fractal.deepCentre) << out;
    EXPECT_EQ(back.view.scale, fractal.viewScale);
    EXPECT_EQ(back.view.scaleExponent, fractal.viewScaleExponent);
    expectRendered(back.view, steps, pictures::readFile("fraktal.bmp"));
    // and the line of that view prints the same again
    EXPECT_EQ(placeOptions(back.view), out.substr(prefix.size(), out.size() - prefix.size() - 1));
}

// A centre typed with more digits than its depth needs keeps them all: zooming on from 1e-20 to
// 1e-50 (where 178 bits would no longer do) still centres on the typed place, and the line of the
// deeper view prints every digit again, to the same bits.
TEST_F(Place, ACentreKeepsTheDigitsItWasGivenWithForDepthsFurtherIn) {
    std::string re = "-0.7436438870371587522", im = "0.1318259042053119";
    for (int i = 0; i < 100; ++i) {  // 100 digits more each, none of them zero at the end
        re += static_cast<char>('1' + (i * 7) % 9);
        im += static_cast<char>('1' + (i * 5) % 9);
    }
    const Options start = parseOptions({"--centre", re + "," + im, "--scale", "1e-20"});
    ASSERT_EQ(start.action, Options::Action::Run) << start.message;
    const long given = precisionOfDigits(significantDigits(re));
    BigReal typedRe(given), typedIm(given);
    ASSERT_TRUE(readDecimal(re, given, typedRe));
    ASSERT_TRUE(readDecimal(im, given, typedIm));
    ASSERT_GT(given, precisionFor(WideScale{1e-20f, 0}) + 100);
    harness::freshState();
    setStartPlace(start.view);
    fractal.viewWidth = 40;  // a small view: every zoom starts a render
    fractal.viewHeight = 30;
    startRenderOfView(true);
    for (int i = 0; i < 135; ++i) zoomView(0.6f);  // to about 1e-50
    ASSERT_TRUE(fractal.deep.active);
    ASSERT_LT(scaleValue(WideScale{fractal.viewScale, fractal.viewScaleExponent}), 1e-49);
    EXPECT_GE(fractal.deepCentre.re.precision(), given);
    EXPECT_TRUE(mpfr_equal_p(fractal.deepCentre.re.get(), typedRe.get()));
    EXPECT_TRUE(mpfr_equal_p(fractal.deepCentre.im.get(), typedIm.get()));
    // the line of that view reads back to the same centre, bit for bit and precision
    const std::string line = placeOptions(viewOf(fractal));
    const Options back = parseOptions(words(line));
    ASSERT_EQ(back.action, Options::Action::Run) << back.message;
    EXPECT_TRUE(back.view.deepCentre == fractal.deepCentre) << line;
    EXPECT_EQ(placeOptions(back.view), line);
}

TEST_F(Place, OnlyASaveThatSucceedsPrintsItsLine) {
    const InScratchFolder scratch;
    harness::freshProgram();
    harness::frames(5);
    fs::create_directory("sub");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(savePicture(fractal.fractalSprite, "sub\\b\xE4r.bmp"));  // the dialog's save, 8-bit name
    EXPECT_FALSE(savePicture(fractal.fractalSprite, "..\\up.bmp"));       // refused
    EXPECT_FALSE(savePicture(fractal.fractalSprite, "missing\\x.bmp"));   // no such folder
    const std::string out = testing::internal::GetCapturedStdout();
    // The host's name: "/" between folders, UTF-8.
    EXPECT_EQ(out, "sub/b\xC3\xA4r.bmp: " + placeOptions(viewOf(fractal)) + "\n");
}

}  // namespace
