// Window animations: how long each runs and what it shows, the limit of ten, the snapshot taken
// from the last composed screen and its sprite number, and windows closed while animations run.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "toolkit/animation.h"
#include "toolkit_fixture.h"

namespace {

using namespace toolkit_test;

// Fixture for tests that step animations by hand with updateAnimations, or through whole frames
// where the clock matters. Windows come from makeWindow without an animation of their own, so the
// list holds just what a test starts.
class Animations : public ToolkitTest {
protected:
    // A window at (100, 100), 200 x 150: its snapshot is (94, 94) to (312, 262).
    int32_t makeWindow() {
        // Switches animations off around createWindow and puts the old setting back afterwards. A
        // createAnimation chosen by the test therefore adds no entry here, which the exact list
        // sizes checked below rely on. The snapshot rectangle starts 6 pixels left of and above
        // the window and ends 12 beyond its far sides: 100 + 200 + 12 = 312 across, 100 + 150 + 12
        // = 262 down.
        const bool enabled = toolkit.animationsEnabled;
        toolkit.animationsEnabled = false;
        const int32_t id = createWindow(100, 100, 200, 150, "w");
        toolkit.animationsEnabled = enabled;
        return id;
    }
    // Returns a pointer into the list, or null once the animation has ended. An update can remove
    // entries and a start adds one, so look the animation up again after either instead of keeping
    // the pointer.
    const WindowAnimation* find(int32_t animation) {
        for (const auto& a : toolkit.animationList)
            if (a.id == animation) return &a;
        return nullptr;
    }
    // Paints straight onto the screen, which is what a snapshot copies. Call it before the
    // animation starts; painting later does not change a picture already taken.
    void paintScreen(int x, int y, int width, int height, uint32_t colour) {
        platform::startDrawing(platform::kScreenTarget);
        platform::box(x, y, width, height, colour);
        platform::stopDrawing();
    }
};

// Steps one animation of each listed kind to its end, comparing one field after each update and
// the number of updates at the end. The fades move by 15: closing starts at 200 and stands at 5
// after step 13, creating starts at 0 and stands at 195, and step 14 removes either.
TEST_F(Animations, EachNameRunsItsCourse) {
    struct Case {
        AnimationKind name;
        int endsInStep;
        // A pointer to member lets one loop read opacity, angle or x, whichever the kind changes.
        float WindowAnimation::*field;     // what changes step by step
        // May be shorter than the run: maximize_a lists 7 values for 15 steps, and the later steps
        // are then only counted.
        std::vector<float> firstValues;    // that field after steps 1, 2, 3 ...
    };
    const Case cases[] = {
        {AnimationKind::close_fade, 14, &WindowAnimation::opacity,
         {185, 170, 155, 140, 125, 110, 95, 80, 65, 50, 35, 20, 5}},
        {AnimationKind::close_rotate, 14, &WindowAnimation::opacity,
         {185, 170, 155, 140, 125, 110, 95, 80, 65, 50, 35, 20, 5}},
        {AnimationKind::create_fade, 14, &WindowAnimation::opacity,
         {15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165, 180, 195}},
        {AnimationKind::maximize_rotate, 18, &WindowAnimation::angle,
         {20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 260, 280, 300, 320, 340}},
        // Offsets from the start x (94): +1 +3 +6 +7 +7 +6 +4 +1 0 0, then again.
        {AnimationKind::minimize_shackle, 20, &WindowAnimation::x,
         {95, 97, 100, 101, 101, 100, 98, 95, 94, 94, 95, 97, 100, 101, 101, 100, 98, 95, 94}},
        // Grows 40 a frame (20 a side while the edge is right of 0) until 800 x 600: 218 + 15 * 40.
        {AnimationKind::maximize_a, 15, &WindowAnimation::x, {74, 54, 34, 14, -6, -6, -6}},
    };
    for (const auto& c : cases) {
        // Each case needs an empty list, since the loop below runs until the list is empty and
        // would otherwise count a leftover's steps too. The skin base is set again after the
        // reset.
        resetToolkitState();
        toolkit.skinBase = 10;
        const int32_t animation = startAnimation(window(makeWindow()), c.name);
        ASSERT_NE(animation, 0) << c.name;
        int step = 0;
        // The bound of 100 turns an animation that never ends into a failed count instead of a
        // hang.
        while (!toolkit.animationList.empty() && step < 100) {
            updateAnimations();
            ++step;
            // Null in the step that removes the animation, so that step is counted but has no
            // value to compare.
            const WindowAnimation* a = find(animation);
            if (a != nullptr && step <= static_cast<int>(c.firstValues.size())) {
                EXPECT_FLOAT_EQ(a->*c.field, c.firstValues[static_cast<size_t>(step - 1)])
                    << c.name << " step " << step;
            }
        }
        EXPECT_EQ(step, c.endsInStep) << c.name;
    }
}

TEST_F(Animations, CloseRotateShrinksAboutItsCentre) {
    // Snapshot (94, 94) 218 x 168: its centre (203, 178) stays put while it turns and shrinks
    // to four fifths a step, the offset taken from the size before the step.
    const WindowAnimation* a = find(startAnimation(window(makeWindow()), AnimationKind::close_rotate));
    ASSERT_NE(a, nullptr);
    // Each step moves the corner by a tenth of the old size and keeps four fifths of it. Step 1: x
    // = 94 + 21.8 = 115.8 and width = 218 * 0.8 = 174.4; step 2: x = 115.8 + 17.44 = 133.24.
    // Taking the tenth from the new size would let the centre drift.
    const float expected[][4] = {
        {115.8f, 110.8f, 174.4f, 134.4f},
        {133.24f, 124.24f, 139.52f, 107.52f},
        {147.192f, 134.992f, 111.616f, 86.016f},
    };
    for (int step = 1; step <= 13; ++step) {
        updateAnimations();
        ASSERT_EQ(toolkit.animationList.size(), 1u) << "step " << step;
        // Taken afresh after each update instead of reusing the earlier pointer. The size
        // assertion above makes index 0 valid.
        a = &toolkit.animationList[0];
        EXPECT_FLOAT_EQ(a->angle, 10.0f * static_cast<float>(step));
        // Compared within a tolerance because float rounding builds up over the repeated
        // multiplications.
        EXPECT_NEAR(a->x + a->width / 2, 203.0f, 1e-3) << "step " << step;
        EXPECT_NEAR(a->y + a->height / 2, 178.0f, 1e-3) << "step " << step;
        EXPECT_NEAR(a->width, 218.0 * std::pow(0.8, step), 1e-3) << "step " << step;
        if (step <= 3) {
            const float* e = expected[step - 1];
            EXPECT_NEAR(a->x, e[0], 1e-3) << "step " << step;
            EXPECT_NEAR(a->y, e[1], 1e-3) << "step " << step;
            EXPECT_NEAR(a->width, e[2], 1e-3) << "step " << step;
            EXPECT_NEAR(a->height, e[3], 1e-3) << "step " << step;
        }
    }
    updateAnimations();
    EXPECT_TRUE(toolkit.animationList.empty());
}

TEST_F(Animations, SnapshotIsTakenOfTheGeometryTheScreenLastShowed) {
    // Maximising and minimising snapshot the window before its geometry changes; restoring from
    // either snapshots it after, so the restored place is what the animation stands in for.
    toolkit.maximizeAnimation = AnimationKind::maximize_rotate;  // turns only: the rectangle stays as taken
    toolkit.minimizeAnimation = AnimationKind::maximize_rotate;
    const int32_t id = makeWindow();
    struct Case {
        const char* name;
        bool maximizeButton;
        float x, y, width, height;
    };
    // The order matters: each click acts on the window as the click before left it, so the second
    // maximise click restores and so does the second minimise click. All four expect the rectangle
    // of the window's normal place, never that of the maximised or minimised one.
    const Case cases[] = {
        {"maximise", true, 94, 94, 218, 168},
        {"restore from maximised", true, 94, 94, 218, 168},
        {"minimise", false, 94, 94, 218, 168},
        {"restore from minimised", false, 94, 94, 218, 168},
    };
    for (const auto& c : cases) {
        GuiWindow& w = window(id);
        // The button positions are worked out from the window's present geometry in each pass,
        // because maximising and minimising move the buttons.
        clickAt(c.maximizeButton ? maximizeX(w) : minimizeX(w), buttonY(w));
        const WindowAnimation* a = animationFor(w.id);
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_FLOAT_EQ(a->x, c.x) << c.name;
        EXPECT_FLOAT_EQ(a->y, c.y) << c.name;
        EXPECT_FLOAT_EQ(a->width, c.width) << c.name;
        EXPECT_FLOAT_EQ(a->height, c.height) << c.name;
    }
    // Two clicks on each button cancel out, so neither flag may be left set.
    EXPECT_FALSE(window(id).minimized);
    EXPECT_FALSE(window(id).maximized);
}

TEST_F(Animations, DrawnAtTheNearestPixelWithHalvesToEven) {
    // White over the whole snapshot rectangle, painted before the start, makes the edges of the
    // drawn picture visible to the pixel.
    paintScreen(94, 94, 218, 168, kWhite);
    startAnimation(window(makeWindow()), AnimationKind::close_fade);
    ASSERT_EQ(toolkit.animationList.size(), 1u);
    // At 255 the picture covers fully, so pixels can be compared for equality instead of nearness.
    // drawAll does not step animations, so this value and the positions set below hold for each
    // case.
    toolkit.animationList[0].opacity = 255;
    struct Case {
        float x;
        int firstColumn;
    };
    // Both halves go to an even column: 300.5 to 300 and 301.5 to 302. Rounding halves up would
    // put the first at 301, and cutting the fraction off would put 300.6 at 300.
    const Case cases[] = {{300.4f, 300}, {300.5f, 300}, {300.6f, 301}, {301.5f, 302}, {299.7f, 300}};
    for (const auto& c : cases) {
        toolkit.animationList[0].x = c.x;
        toolkit.animationList[0].y = 300.5f;  // rows from 300
        drawAll();
        // The picture is 218 wide, so it fills firstColumn to firstColumn + 217 and both
        // neighbours stay black. The window is still open, but its inner rectangle ends at row
        // 250, well above the rows probed here.
        EXPECT_EQ(platform::screenPixel(c.firstColumn - 1, 350), 0u) << c.x;
        EXPECT_EQ(platform::screenPixel(c.firstColumn, 350), kWhite) << c.x;
        EXPECT_EQ(platform::screenPixel(c.firstColumn + 217, 350), kWhite) << c.x;
        EXPECT_EQ(platform::screenPixel(c.firstColumn + 218, 350), 0u) << c.x;
        EXPECT_EQ(platform::screenPixel(c.firstColumn + 5, 299), 0u) << c.x;
        EXPECT_EQ(platform::screenPixel(c.firstColumn + 5, 300), kWhite) << c.x;
    }
}

TEST_F(Animations, StartValuesAndTheSnapshotRectangle) {
    const int32_t id = makeWindow();
    const WindowAnimation* a = find(startAnimation(window(id), AnimationKind::minimize_shackle));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->window, id);
    EXPECT_EQ(a->name, AnimationKind::minimize_shackle);
    EXPECT_FLOAT_EQ(a->x, 94);
    EXPECT_FLOAT_EQ(a->y, 94);
    EXPECT_FLOAT_EQ(a->width, 218);   // two borders beyond the right edge
    EXPECT_FLOAT_EQ(a->height, 168);
    EXPECT_FLOAT_EQ(a->opacity, 250);
    EXPECT_EQ(a->counter, 20);
    EXPECT_FLOAT_EQ(a->accelerationX, 1);

    // Clipped at the screen's edges.
    GuiWindow& w = window(id);
    // The left and top sides fall at -56 and -46 and are cut to 0. The far sides are -50 + 100 +
    // 12 = 62 and -40 + 80 + 12 = 52, which then equal the width and height.
    w.x = -50;
    w.y = -40;
    w.width = 100;
    w.height = 80;
    a = find(startAnimation(w, AnimationKind::close_fade));
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->x, 0);
    EXPECT_FLOAT_EQ(a->y, 0);
    EXPECT_FLOAT_EQ(a->width, 62);
    EXPECT_FLOAT_EQ(a->height, 52);
    // Now the far sides are cut: from 760 - 6 = 754 to the screen's 800 leaves 46, and from 570 -
    // 6 = 564 to 600 leaves 36.
    w.x = 760;
    w.y = 570;
    a = find(startAnimation(w, AnimationKind::close_fade));
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->x, 754);
    EXPECT_FLOAT_EQ(a->width, 46);
    EXPECT_FLOAT_EQ(a->height, 36);
}

TEST_F(Animations, ClosingShowsTheLastComposedScreenFading) {
    paintScreen(100, 100, 200, 150, kWhite);  // stands for the window as the last frame showed it
    // Opened after the painting and not drawn before it closes, so the snapshot shows the white
    // box and not the window's own frame.
    const int32_t id = makeWindow();
    closeWindow(id);
    EXPECT_EQ(findWindow(id), nullptr);
    ASSERT_EQ(toolkit.animationList.size(), 1u);
    const WindowAnimation& a = toolkit.animationList[0];
    EXPECT_EQ(a.name, AnimationKind::close_fade);
    EXPECT_EQ(platform::spriteWidth(a.sprite), 218);
    EXPECT_EQ(platform::spriteHeight(a.sprite), 168);
    // Sprite pixel (6, 6) is screen pixel (94 + 6, 94 + 6) = (100, 100), the first white one. One
    // column to the left is still the black margin, which shows that the copy is not shifted.
    EXPECT_EQ(platform::spritePixel(a.sprite, 6, 6), kWhite);
    EXPECT_EQ(platform::spritePixel(a.sprite, 5, 6), 0u);

    // Thirteen passes, 185 down to 5. White at opacity n over a black screen gives about grey n,
    // and column 93 lies just outside the picture.
    for (int expected = 185; expected >= 5; expected -= 15) {
        updateAnimations();
        drawAll();
        EXPECT_TRUE(nearColour(platform::screenPixel(200, 200), grey(expected))) << expected;
        EXPECT_TRUE(nearColour(platform::screenPixel(100, 100), grey(expected))) << expected;
        EXPECT_EQ(platform::screenPixel(93, 200), 0u);
    }
    updateAnimations();
    EXPECT_TRUE(toolkit.animationList.empty());
}

TEST_F(Animations, CloseFadeLastsThirteenTicksAtAnyFrameRate) {
    // One step per tick: updates without a tick leave it, slow updates take several steps.
    for (const double frameMs : {2.0, 33.0, harness::kTickMs}) {
        resetToolkitState();
        toolkit.skinBase = 10;
        const int32_t id = makeWindow();
        harness::setFrameTime(frameMs);
        frame(false);
        closeWindow(id);
        ASSERT_EQ(toolkit.animationList.size(), 1u);
        const double start = platform::ticks();
        int ticks = 0, ticksBefore = 0, frames = 0;
        // updateTicks says how many steps the last frame took, possibly none, so the opacity must
        // equal 200 - 15 * ticks after each frame. The limit of 1000 frames only guards against a
        // run that never ends.
        while (!toolkit.animationList.empty() && frames < 1000) {
            frame(false);
            ++frames;
            ticksBefore = ticks;
            ticks += toolkit.updateTicks;
            // The frame that removes the animation leaves no entry 0 to read. Its ticks are
            // already added, and ticksBefore keeps the count from before it.
            if (toolkit.animationList.empty()) break;
            EXPECT_FLOAT_EQ(toolkit.animationList[0].opacity, 200.0f - 15.0f * static_cast<float>(ticks))
                << frameMs << " ms frames, frame " << frames;
        }
        // Shown at 185 down to 5 for 13 ticks, gone in the update that holds the 14th: about
        // 233 ms whatever the rate.
        EXPECT_LT(ticksBefore, 14) << frameMs << " ms frames";
        EXPECT_GE(ticks, 14) << frameMs << " ms frames";
        const double lasted = platform::ticks() - start;
        // The run may overshoot 14 ticks by less than one frame. At 33 ms, seven frames make 231
        // ms, short of the 233, and the eighth ends it at 264 ms, below 233 + 33. The small
        // allowance covers rounding when frame times add up exactly to 14 ticks.
        EXPECT_GT(lasted, 14 * harness::kTickMs - 1e-6) << frameMs << " ms frames";
        EXPECT_LT(lasted, 14 * harness::kTickMs + frameMs) << frameMs << " ms frames";
    }
}

TEST_F(Animations, SnapshotOffTheScreenDrawsNothing) {
    paintScreen(0, 0, 800, 600, kWhite);
    const int32_t id = makeWindow();
    startAnimation(window(id), AnimationKind::close_fade);
    while (!toolkit.animationList.empty()) updateAnimations();
    // One more update with the list already empty; after it, the numbering is back at the first
    // slot, as the sprite check below expects.
    updateAnimations();

    // Reuses the first snapshot number; with nothing to copy it must not show the old picture.
    window(id).x = 900;
    const WindowAnimation* a = find(startAnimation(window(id), AnimationKind::close_fade));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sprite, skinSprite(SlotFirstSnapshot));
    // The left side is 900 - 6 = 894 and the right side is cut to 800, so left lies beyond right.
    // After the swap x is 800 and the width 894 - 800 = 94, while the sprite itself has width 0.
    EXPECT_FLOAT_EQ(a->x, 800);   // the rectangle's sides were swapped
    EXPECT_FLOAT_EQ(a->width, 94);
    EXPECT_EQ(platform::spriteWidth(a->sprite), 0);
    updateAnimations();
    drawAll();
    EXPECT_EQ(toolkit.animationList.size(), 1u);  // runs its course all the same
}

TEST_F(Animations, TenRunAtMostAndTheEleventhWindowJustGoes) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(makeWindow());
    for (int i = 0; i < 10; ++i) closeWindow(ids[static_cast<size_t>(i)]);
    EXPECT_EQ(toolkit.animationList.size(), 10u);
    // A full list makes startAnimation return 0, the same answer as for a refused kind.
    // closeWindow must remove the window regardless.
    EXPECT_EQ(startAnimation(window(ids[10]), AnimationKind::close_fade), 0);
    closeWindow(ids[10]);
    EXPECT_EQ(findWindow(ids[10]), nullptr);
    EXPECT_EQ(toolkit.animationList.size(), 10u);
    std::set<int32_t> sprites;
    for (const auto& a : toolkit.animationList) sprites.insert(a.sprite);
    EXPECT_EQ(sprites.size(), 10u);
}

TEST_F(Animations, NothingStartsWhenDisabledOrUnnamed) {
    const int32_t id = makeWindow();
    // Animations are still enabled here, so these two refusals come from the kind alone.
    EXPECT_EQ(startAnimation(window(id), AnimationKind::none), 0);
    EXPECT_EQ(startAnimation(window(id), static_cast<AnimationKind>(99)), 0);  // unknown: it would never end
    toolkit.animationsEnabled = false;
    EXPECT_EQ(startAnimation(window(id), AnimationKind::close_fade), 0);
    closeWindow(id);
    EXPECT_TRUE(toolkit.animationList.empty());
    // A refused start must not leave a sprite behind in a snapshot slot.
    for (int slot = SlotFirstSnapshot; slot <= SlotLastSnapshot; ++slot)
        EXPECT_FALSE(platform::spriteExists(skinSprite(slot)));
}

TEST_F(Animations, OverlappingSnapshotsStayInTheirElevenSlots) {
    useFakeFont();
    // These sprites, with the font, act as sentinels outside the snapshot slots: a snapshot
    // written to one of their numbers would change the pixel compared at the end.
    makeSolidSprite(skinSprite(SlotCheckboxFill), 2, 2, kBlue);
    makeSolidSprite(skinSprite(SlotBackdrop), 2, 2, kGreen);
    const uint32_t font = platform::spritePixel(skinSprite(SlotFont), 0, 0);
    int started = 0;
    // A close every other frame keeps seven running; bursts of several fill all ten.
    for (int frame = 0; frame < 300; ++frame) {
        // A close_fade lasts 14 updates, so one close in two frames keeps about seven alive. Six
        // more at once go past the limit of ten, so full and partly full lists both occur.
        const int burst = frame % 50 == 0 ? 6 : (frame % 2 == 0 ? 1 : 0);
        for (int i = 0; i < burst; ++i) {
            const int32_t id = makeWindow();
            const size_t before = toolkit.animationList.size();
            closeWindow(id);
            // Without a new entry, back() would be an older animation, and checking it again would
            // prove nothing.
            if (toolkit.animationList.size() == before) continue;  // the limit was reached
            ++started;
            const int32_t sprite = toolkit.animationList.back().sprite;
            ASSERT_GE(sprite, skinSprite(SlotFirstSnapshot));
            ASSERT_LE(sprite, skinSprite(SlotLastSnapshot));
            for (size_t k = 0; k + 1 < toolkit.animationList.size(); ++k)
                ASSERT_NE(toolkit.animationList[k].sprite, sprite) << "frame " << frame;
        }
        // More than 100 snapshots pass through eleven slots without the list ever running empty,
        // so slots must be reused while other animations still show theirs.
        ASSERT_FALSE(toolkit.animationList.empty());  // never empty: no reset to slot 24 helps
        updateAnimations();
    }
    EXPECT_GT(started, 100);
    EXPECT_EQ(platform::spritePixel(skinSprite(SlotFont), 0, 0), font);
    EXPECT_EQ(platform::spritePixel(skinSprite(SlotCheckboxFill), 0, 0), kBlue);
    EXPECT_EQ(platform::spritePixel(skinSprite(SlotBackdrop), 0, 0), kGreen);
}

TEST_F(Animations, NumberingStartsAgainOnceAllHaveEnded) {
    const int32_t id = makeWindow();
    startAnimation(window(id), AnimationKind::close_fade);
    startAnimation(window(id), AnimationKind::close_fade);
    // Two running at once take neighbouring slots, even for the same window. Starting a close
    // animation directly does not close the window, so the id stays usable.
    EXPECT_EQ(toolkit.animationList[1].sprite, skinSprite(SlotFirstSnapshot) + 1);
    while (!toolkit.animationList.empty()) updateAnimations();
    updateAnimations();
    startAnimation(window(id), AnimationKind::close_fade);
    EXPECT_EQ(toolkit.animationList[0].sprite, skinSprite(SlotFirstSnapshot));
}

TEST_F(Animations, WindowIsHiddenWhileItsAnimationRuns) {
    toolkit.maximizeAnimation = AnimationKind::maximize_rotate;
    const int32_t id = makeWindow();
    clickAt(maximizeX(window(id)), buttonY(window(id)));  // its first step ran in that frame
    ASSERT_TRUE(window(id).maximized);
    ASSERT_NE(animationFor(id), nullptr);
    // The click took step 1 and this loop takes steps 2 to 17. maximize_rotate ends in step 18,
    // the single frame after the loop.
    for (int step = 2; step < 18; ++step) frame(false);
    EXPECT_NE(animationFor(id), nullptr);
    frame(false);
    EXPECT_EQ(animationFor(id), nullptr);

    toolkit.createAnimation = AnimationKind::create_fade;
    const int32_t created = createWindow(10, 10, 100, 100, "new");
    EXPECT_NE(animationFor(created), nullptr);
    for (int step = 0; step < 14; ++step) updateAnimations();
    EXPECT_EQ(animationFor(created), nullptr);

    // A close animation stands in for no live window.
    startAnimation(window(created), AnimationKind::close_fade);
    // Null although the animation is running: animationFor passes over close animations, so a live
    // window is not hidden by one.
    EXPECT_EQ(animationFor(created), nullptr);
}

TEST_F(Animations, ClosingAWindowWhileItsAnimationRunsTouchesNothing) {
    toolkit.createAnimation = AnimationKind::create_fade;
    const int32_t id = createWindow(100, 100, 200, 150, "w");
    const int32_t other = makeWindow();
    const int32_t shaking = startAnimation(window(other), AnimationKind::minimize_shackle);  // outlasts the others
    // Lets the create animation take a step before its window goes. It stays in the list with the
    // id of a window that no longer exists.
    updateAnimations();
    closeWindow(id);
    ASSERT_EQ(toolkit.animationList.size(), 3u);
    // Drawing as well as updating takes both paths through the entries of the closed window. The
    // close animation needs 14 more updates, by which time the shaking one has taken 15 of its 20.
    while (toolkit.animationList.size() > 1) {
        updateAnimations();
        drawAll();
    }
    ASSERT_NE(animationFor(other), nullptr);
    EXPECT_EQ(animationFor(other)->id, shaking);
}

TEST_F(Animations, AWindowStaysHiddenUntilTheLastOfItsAnimationsEnds) {
    // A maximise animation overtaken by a minimise animation: the window comes back when the
    // second has ended, not under it when the first does.
    const int32_t id = makeWindow();
    startAnimation(window(id), AnimationKind::maximize_rotate);
    updateAnimations();
    const int32_t second = startAnimation(window(id), AnimationKind::minimize_shackle);
    // The first has had 1 + 17 = 18 steps and is gone, while the second has had 17 of its 20. The
    // window must stay hidden for the three that remain.
    for (int i = 0; i < 17; ++i) updateAnimations();
    ASSERT_EQ(toolkit.animationList.size(), 1u);  // the first has ended
    ASSERT_NE(animationFor(id), nullptr);
    EXPECT_EQ(animationFor(id)->id, second);
    while (!toolkit.animationList.empty()) updateAnimations();
    EXPECT_EQ(animationFor(id), nullptr);
}

}  // namespace
