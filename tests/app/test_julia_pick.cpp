// The Julia constant picked with the right button: the pointer's offset from the view centre.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/hotkeys.h"
#include "fractal/render.h"
#include "platform/platform.h"
#include "support/program.h"

namespace {

TEST(JuliaPick, TheConstantIsThePointerOffsetFromTheViewCentre) {
    struct Case { int x, y; float scale; double re, im; };
    const Case cases[] = {
        {0, 0, 3.0f, -1.5, -1.5},
        {400, 300, 3.0f, 0.0, 0.0},
        {799, 599, 3.0f, 1.49625, 1.495},
        {600, 150, 0.5f, 0.125, -0.125},
        {400, 300, 0.1f, 0.0, 0.0},
    };
    harness::freshState();  // the pointer is clamped to the open screen
    fractal.viewCentre = {5.0, -2.0};  // not added: the constant is relative to the centre
    for (const Case& c : cases) {
        fractal.viewScale = c.scale;
        harness::movePointerTo(c.x, c.y);
        platform::examineMouse();
        ASSERT_EQ(platform::mouseX(), c.x);
        ASSERT_EQ(platform::mouseY(), c.y);
        pickJuliaConstant();
        EXPECT_DOUBLE_EQ(fractal.juliaConstant.re, c.re) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(fractal.juliaConstant.im, c.im) << c.x << "," << c.y;
        const Complex offset = pointerOffset(c.x, c.y);
        EXPECT_EQ(offset.re, fractal.juliaConstant.re);
        EXPECT_EQ(offset.im, fractal.juliaConstant.im);
    }
    platform::clearInput();
}

}  // namespace
