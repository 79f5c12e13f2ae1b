// The program as a whole, headless: start-up values, the frame order, the status overlay, hot keys,
// panning, numbered screenshots and the tool windows' buttons, driven by scripted input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "fractal/render.h"
#include "shell/app.h"
#include "shell/compose.h"
#include "shell/hotkeys.h"
#include "shell/platform.h"
#include "support/harness.h"
#include "toolkit/window.h"

namespace fs = std::filesystem;

namespace {

class Program : public ::testing::Test {
protected:
    void SetUp() override { harness::freshProgram(); }
    void TearDown() override { resetAll(); }
};

// Runs the body with the working folder switched to a scratch folder.
class InScratchFolder {
public:
    InScratchFolder() : previous_(fs::current_path()) { fs::current_path(dir_.path); }
    ~InScratchFolder() { fs::current_path(previous_); }
    const std::string& path() const { return dir_.path; }

private:
    harness::TempDir dir_;
    fs::path previous_;
};

void touch(const std::string& name) { std::ofstream(name) << "x"; }

GuiWindow& windowTitled(const std::string& title) {
    for (auto& window : toolkit.windowList)
        if (window->title == title) return *window;
    throw std::runtime_error("no window " + title);
}

// Centre of a button of a window, in screen coordinates.
std::pair<int, int> buttonCentre(const std::string& title, int slot) {
    const GuiWindow& window = windowTitled(title);
    const Button& button = window.buttons[slot];
    return {window.x + button.x + button.width / 2, window.y + button.y + button.height / 2};
}

void tapKey(int key) {
    harness::keyDown(key);
    harness::frame();
    harness::keyUp(key);
    harness::frame();
}

}  // namespace

TEST_F(Program, StartsWithItsSettingsAndTwoToolWindows) {
    ASSERT_EQ(fractal.palette.size(), 11u);
    EXPECT_EQ(fractal.palette[0].r, 0);
    EXPECT_EQ(fractal.palette[0].g, 0);
    EXPECT_EQ(fractal.palette[0].b, 0);
    EXPECT_EQ(fractal.activePoints.size(), 800u * 600u);
    EXPECT_EQ(platform::spriteWidth(fractal.fractalSprite), 800);
    EXPECT_EQ(platform::spriteHeight(fractal.fractalSprite), 600);
    ASSERT_EQ(toolkit.windowList.size(), 2u);
    const GuiWindow& navigate = *toolkit.windowList[0];
    const GuiWindow& fraktals = *toolkit.windowList[1];
    EXPECT_EQ(navigate.title, "navigate");
    EXPECT_EQ(std::make_tuple(navigate.x, navigate.y, navigate.width, navigate.height),
              std::make_tuple(650, 0, 150, 180));
    EXPECT_EQ(fraktals.title, "fraktals");
    EXPECT_EQ(std::make_tuple(fraktals.x, fraktals.y, fraktals.width, fraktals.height),
              std::make_tuple(640, 200, 160, 260));
    // Button ids run across windows in creation order.
    EXPECT_EQ(fraktals.buttons[1].id, 4);
    EXPECT_EQ(fraktals.buttons[6].text, "random colors");
    EXPECT_EQ(toolkit.activeWindow, 0);
}

TEST_F(Program, FirstFramesShowFpsZeroThenOneAndTheFirstIteration) {
    platform::setFakeTicks(5'000'000.0);
    EXPECT_EQ(fpsLine(), "fps : 0");  // what the first frame draws: the counter runs after it
    harness::frame();
    EXPECT_EQ(iterationLine(), "iteration : 1");
    EXPECT_EQ(app.framesPerSecond, 1);
    platform::setFakeTicks(5'000'500.0);
    harness::frame();
    EXPECT_EQ(app.framesPerSecond, 1);
    platform::setFakeTicks(5'001'001.0);
    harness::frame();
    EXPECT_EQ(app.framesPerSecond, 2);  // two frames in the window that just closed
    platform::clearFakeTicks();
}

TEST(Overlay, FormatsNumbersLikePrintfWithNamedInfinities) {
    const std::pair<float, const char*> cases[] = {
        {-0.76f, "-0.760000"}, {-0.3375f, "-0.337500"}, {0.0f, "0.000000"},
        {1.5f, "1.500000"},    {INFINITY, "+Infinity"},  {-INFINITY, "-Infinity"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(formatF(value), text) << value;
}

TEST_F(Program, OverlayLinesAndPointerReadout) {
    EXPECT_EQ(juliaLine(), "julia c : (-0.760000,-0.337500i)");
    EXPECT_EQ(pointerReadout(600, 150), "0.750000+-0.750000i");
    fractal.viewCentre = {5.0, -2.0};
    EXPECT_EQ(pointerReadout(400, 300), "0.000000+0.000000i");
    // Taken in float throughout: in double the first number would end in 8.
    fractal.viewScale = 11.5248f;
    EXPECT_EQ(pointerReadout(87, 300), "-4.509079+0.000000i");
}

TEST_F(Program, OverlayIsDrawnOverWindowsAndHiddenByH) {
    harness::movePointerTo(100, 500);
    harness::frames(2);
    // The marker is a 5 x 5 box centred on the pointer, over the read-out.
    EXPECT_EQ(harness::pixel(100, 500), harness::rgb(100, 0, 255));
    EXPECT_EQ(harness::pixel(98, 502), harness::rgb(100, 0, 255));
    // The fps line's background is opaque black, its text white somewhere on the first line.
    bool white = false;
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 16; ++y) white |= harness::pixel(x, y) == harness::rgb(255, 255, 255);
    EXPECT_TRUE(white);

    tapKey(platform::KeyH);
    EXPECT_EQ(app.overlayHidden, 1);
    harness::frame();
    EXPECT_NE(harness::pixel(100, 500), harness::rgb(100, 0, 255));
    tapKey(platform::KeyH);
    EXPECT_EQ(app.overlayHidden, 0);
}

TEST_F(Program, EscapeEndsTheLoopAtTheEndOfTheFrame) {
    EXPECT_TRUE(harness::frame());
    harness::keyDown(platform::KeyEscape);
    EXPECT_FALSE(harness::frame());
    harness::keyUp(platform::KeyEscape);
}

TEST_F(Program, PanningMovesTheCentreByTheDraggedDistance) {
    harness::frames(40);  // let some of the picture escape and be painted
    harness::movePointerTo(200, 400);
    harness::frame();
    harness::leftDown();
    harness::frames(2);  // snapshot down, then pressed
    harness::moveBy(100, 0);
    harness::frame();  // held, the movement is accumulated
    harness::moveBy(0, 60);
    harness::frame();
    EXPECT_FLOAT_EQ(app.panOffset.x, 100.0f);
    EXPECT_FLOAT_EQ(app.panOffset.y, 60.0f);
    const size_t painted = fractal.escapedPoints.size();
    ASSERT_GT(painted, 0u);
    harness::leftUp();
    harness::frames(2);  // held, then released: the view moves and carries its points over
    EXPECT_DOUBLE_EQ(fractal.viewCentre.re, -0.375);
    EXPECT_NEAR(fractal.viewCentre.im, -0.3, 1e-7);
    EXPECT_FLOAT_EQ(app.panOffset.x, 0.0f);
    EXPECT_GT(fractal.escapedPoints.size(), 0u);
    EXPECT_LT(fractal.escapedPoints.size(), painted + 1);
}

TEST_F(Program, DragThatStartsOnAWindowDoesNotPan) {
    const auto [x, y] = std::make_pair(700, 170);  // inside "navigate", away from its buttons
    harness::movePointerTo(x, y);
    harness::frame();
    harness::leftDown();
    harness::frames(2);
    harness::moveBy(-50, 0);
    harness::frame();
    harness::leftUp();
    harness::frames(2);
    EXPECT_EQ(fractal.viewCentre.re, 0.0);
    EXPECT_EQ(app.panOffset.x, 0.0f);
}

TEST_F(Program, KeypadZoomInThenOutGives252) {
    tapKey(platform::KeyKeypadPlus);
    EXPECT_FLOAT_EQ(fractal.viewScale, 1.8f);
    tapKey(platform::KeyKeypadMinus);
    EXPECT_EQ(fractal.viewScale, 3.0f * 0.6f * 1.4f);
    EXPECT_NEAR(fractal.viewScale, 2.52f, 1e-6f);
}

TEST_F(Program, RightButtonPicksTheJuliaConstantAndNRestarts) {
    fractal.formulaName = "julia";
    harness::movePointerTo(0, 0);
    harness::rightDown();
    harness::frame();
    EXPECT_DOUBLE_EQ(fractal.juliaConstant.re, -1.5);
    EXPECT_DOUBLE_EQ(fractal.juliaConstant.im, -1.5);
    harness::rightUp();
    harness::frames(5);
    tapKey(platform::KeyN);
    EXPECT_EQ(fractal.iterationCount, 0);  // the key acts after the frame's render step
    harness::frame();
    EXPECT_EQ(fractal.iterationCount, 1);
    EXPECT_EQ(fractal.activePoints.size(), 800u * 600u);
}

TEST(SaveNumbered, TakesTheFirstFreeName) {
    struct Case {
        std::vector<std::string> taken;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "fraktal.bmp"},
        {{"fraktal 2.bmp"}, "fraktal.bmp"},
        {{"fraktal.bmp"}, "fraktal 2.bmp"},
        {{"fraktal.bmp", "fraktal 2.bmp", "fraktal 4.bmp", "fraktal 5.bmp"}, "fraktal 3.bmp"},
    };
    harness::freshState();
    platform::createSprite(1, 3, 2);
    for (const Case& c : cases) {
        InScratchFolder scratch;
        for (const auto& name : c.taken) touch(name);
        EXPECT_EQ(saveNumbered(1, "fraktal"), c.expected);
        std::ifstream saved(c.expected, std::ios::binary);
        char magic[2] = {};
        saved.read(magic, 2);
        EXPECT_EQ(std::string(magic, 2), "BM") << c.expected;
    }
}

TEST(SaveNumbered, SavesNothingWhenEveryNumberIsTaken) {
    harness::freshState();
    platform::createSprite(1, 3, 2);
    InScratchFolder scratch;
    touch("f.bmp");
    for (int n = 2; n <= 32767; ++n) touch("f " + std::to_string(n) + ".bmp");
    EXPECT_EQ(saveNumbered(1, "f"), "");
    EXPECT_FALSE(fs::exists("f -32768.bmp"));
    EXPECT_FALSE(fs::exists("f 32768.bmp"));
}

TEST_F(Program, PKeySavesThePictureUnderNumberedNames) {
    harness::frames(30);
    InScratchFolder scratch;
    tapKey(platform::KeyP);
    tapKey(platform::KeyP);
    EXPECT_TRUE(fs::exists("fraktal.bmp"));
    EXPECT_TRUE(fs::exists("fraktal 2.bmp"));
    EXPECT_EQ(fs::file_size("fraktal.bmp"), 54u + 800u * 3u * 600u);
}

TEST_F(Program, ToolWindowButtonsDoTheirActions) {
    struct Case {
        std::string window;
        int slot;
        std::string formula;  // expected formula afterwards
        float scale;          // expected scale afterwards
    };
    const Case cases[] = {
        {"fraktals", 2, "velorine", 3.0f}, {"fraktals", 3, "julia", 3.0f},
        {"fraktals", 4, "polynom", 3.0f},  {"fraktals", 1, "mandelbrot", 3.0f},
        {"navigate", 2, "mandelbrot", 1.8f}, {"navigate", 3, "mandelbrot", 1.8f * 1.4f},
    };
    for (const Case& c : cases) {
        harness::frames(20);  // well apart, or the press would be a double press
        const auto [x, y] = buttonCentre(c.window, c.slot);
        if (c.window == "fraktals") {
            EXPECT_EQ(windowTitled(c.window).buttons[c.slot].text, c.formula);
        }
        harness::clickAt(x, y);
        EXPECT_EQ(fractal.formulaName, c.formula) << c.window << " " << c.slot;
        EXPECT_FLOAT_EQ(fractal.viewScale, c.scale) << c.window << " " << c.slot;
        EXPECT_LE(fractal.iterationCount, 1) << "a render started in the click's frame";
    }
}

TEST_F(Program, RecalculateAndRandomColoursRestartWithReset) {
    harness::frames(30);
    const auto before = fractal.palette;
    auto [x, y] = buttonCentre("fraktals", 6);
    harness::clickAt(x, y);
    ASSERT_EQ(fractal.palette.size(), 11u);
    EXPECT_EQ(fractal.palette[0].r + fractal.palette[0].g + fractal.palette[0].b, 0);
    bool changed = false;
    for (size_t i = 1; i < 11; ++i) changed |= before[i].r != fractal.palette[i].r;
    EXPECT_TRUE(changed);
    EXPECT_TRUE(fractal.escapedPoints.empty());

    harness::frames(30);
    std::tie(x, y) = buttonCentre("fraktals", 5);
    harness::clickAt(x, y);
    EXPECT_TRUE(fractal.escapedPoints.empty());
    EXPECT_EQ(fractal.activePoints.size(), 800u * 600u);
}

TEST_F(Program, SingleFrameClickTriggersNothing) {
    const auto [x, y] = buttonCentre("fraktals", 2);
    harness::movePointerTo(x, y);
    harness::frame();
    harness::leftDown();
    harness::frame();
    harness::leftUp();
    harness::frames(3);
    EXPECT_EQ(fractal.formulaName, "mandelbrot");
}

namespace {

using harness::inputEvent;

// Frames for the file dialog's own loop: type a name into the focused name box, press "OK".
// A close event at the end stops the loop should the dialog fail to return.
void scriptSaveDialog(const std::string& name) {
    using E = platform::InputEvent;
    for (int i = 0; i < 20; ++i) platform::queueFrame({});  // no double press with the "save" click
    for (const char ch : name) {
        platform::queueFrame({inputEvent(E::KeyDown, platform::KeyA, 0, 0, std::string(1, ch))});
        platform::queueFrame({inputEvent(E::KeyUp, platform::KeyA)});
    }
    const int okX = 200 + 330 + 25, okY = 160 + 250 + 12;  // the dialog is centred: (200, 160)
    platform::queueFrame({inputEvent(E::Motion, 0, -100000, -100000), inputEvent(E::Motion, 0, okX, okY)});
    platform::queueFrame({inputEvent(E::ButtonDown, 1)});
    platform::queueFrame({});
    platform::queueFrame({inputEvent(E::ButtonUp, 1)});
    platform::queueFrame({});
    platform::queueFrame({inputEvent(E::Close)});
}

}  // namespace

TEST_F(Program, SaveButtonSavesUnderTheChosenName) {
    struct Case {
        std::string typed;
        std::string saved;  // "" when nothing may be saved
    };
    const Case cases[] = {
        {"pic", "pic.bmp"},
        {"pic.bmp", "pic.bmp"},
        {"pic.BMP", "pic.BMP.bmp"},  // the suffix test is case-sensitive
        {"", ""},                   // an empty name is a cancel
    };
    for (const Case& c : cases) {
        InScratchFolder scratch;
        harness::frames(20);
        const int32_t iterations = fractal.iterationCount;
        scriptSaveDialog(c.typed);
        const auto [x, y] = buttonCentre("navigate", 1);
        harness::clickAt(x, y);
        EXPECT_FALSE(app.quitRequested) << "the dialog did not return: " << c.typed;
        platform::clearInput();
        EXPECT_EQ(toolkit.windowList.size(), 2u) << "the dialog window is closed";
        EXPECT_EQ(fractal.iterationCount, iterations + 5) << "the render paused, then went on";
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(scratch.path())) files.push_back(entry.path().filename());
        if (c.saved.empty()) {
            EXPECT_TRUE(files.empty()) << c.typed;
        } else {
            ASSERT_EQ(files, std::vector<std::string>{c.saved}) << c.typed;
            EXPECT_EQ(fs::file_size(c.saved), 54u + 800u * 3u * 600u);
        }
    }
}

TEST_F(Program, ClosingTheMainWindowInsideTheDialogEndsTheProgram) {
    InScratchFolder scratch;
    platform::queueFrame({});
    platform::queueFrame({inputEvent(platform::InputEvent::Close)});
    const auto [x, y] = buttonCentre("navigate", 1);
    harness::clickAt(x, y);
    EXPECT_TRUE(app.quitRequested);
    EXPECT_TRUE(fs::is_empty(scratch.path()));
    EXPECT_FALSE(harness::frame()) << "the main loop ends without drawing another frame";
}

// The loop drains every pending event before a frame and ends on the close event without another.
TEST_F(Program, CloseEventEndsTheLoopAfterDrainingABurstOfEvents) {
    using E = platform::InputEvent;
    platform::queueFrame({inputEvent(E::Motion, 0, 5, 5), inputEvent(E::Motion, 0, 5, 5), inputEvent(E::Wheel, 1),
                          inputEvent(E::FocusGained)});
    platform::queueFrame({inputEvent(E::Close)});
    const int32_t before = fractal.iterationCount;
    EXPECT_EQ(runMainLoop(), 0);
    EXPECT_EQ(fractal.iterationCount, before + 1);  // one frame for the burst, none after the close
    platform::init(true);                           // the loop shut the platform down
}
