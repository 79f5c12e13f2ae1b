// Frame composition, headless: the picture at the pan offset over black, whatever the previous frame
// left on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fractal/render.h"
#include "app/app.h"
#include "app/compose.h"
#include "platform/platform.h"
#include "support/program.h"

namespace {

class Compose : public ::testing::Test {
protected:
    void SetUp() override { harness::freshState(); }
    void TearDown() override { resetAll(); }
};

// A picture with no black pixel, so "picture" and "cleared" can be told apart anywhere.
uint32_t pictureAt(int x, int y) { return harness::rgb(1 + x % 200, 1 + y % 200, 77); }

TEST_F(Compose, PictureLandsAtThePanOffsetAndEverythingElseIsBlack) {
    const int n = fractal.fractalSprite;
    platform::createSprite(n, 800, 600);
    platform::startDrawing(n);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) platform::plot(x, y, pictureAt(x, y));
    platform::stopDrawing();
    app.overlayHidden = true;
    struct Case { float x, y; };
    const Case cases[] = {{0, 0}, {37, -20.4f}, {-799, 599}, {-900, 0}, {0, 600}, {5000, -5000}, {-3, 2.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        platform::clearScreen(harness::rgb(9, 9, 9));  // what the previous frame left
        app.panOffset = {c.x, c.y};
        composeFrame();
        const int px = static_cast<int>(std::lround(c.x)), py = static_cast<int>(std::lround(c.y));
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                const bool inPicture = x >= px && x < px + 800 && y >= py && y < py + 600;
                wrong += harness::pixel(x, y) != (inPicture ? pictureAt(x - px, y - py) : 0u);
            }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
