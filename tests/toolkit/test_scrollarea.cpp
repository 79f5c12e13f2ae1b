// Scroll-area lists: rows in view, the scroll arithmetic, selection by press and double press,
// the wheel, the thumb drag with its clamp, and the 1000-item capacity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "support/harness.h"
#include "toolkit_fixture.h"
#include "toolkit/window.h"
#include "toolkit/widgets/scrollarea.h"

namespace {

// The area's inner rectangle on screen, as in the file dialog: 380 x 170.
constexpr int L = 100, T = 50, W = 380, H = 170;
// One past the area's last column, which is 479; the tests name the bar's columns by their
// distance from here.
constexpr int R = L + W;

// Feeds one scroll area hand-made pointer input and reads back its fields, drawing nothing.
// Selection, wheel, drag and clamp tests go through update(); the arithmetic tests call
// scrollPixels and rowTop directly.
class ScrollAreaTest : public ::testing::Test {
protected:
    // Tests also call this midway to start over: it replaces the window with its list and restarts
    // the id counter, so the new area has id 1 again. The offsets place the area at (90 + 10, 10 +
    // 40), which is (L, T).
    void SetUp() override {
        resetToolkitState();
        window = std::make_unique<GuiWindow>();
        window->x = L - 10;
        window->y = T - 40;
        window->width = 400;
        window->height = 280;
        addScrollArea(*window, 10, 40, W, H);
    }

    ScrollArea& area() { return *window->scrollAreas.find(1); }

    // Appends to what the list already holds, while the label numbers restart at 1, so after a
    // second call a label no longer tells the item's position.
    void fill(int count) {
        for (int i = 1; i <= count; ++i) addListItem(area(), "item " + std::to_string(i));
    }

    // One update with the given pointer state, position and wheel.
    void update(int state, int px, int py, int wheel = 0) {
        // Sets the global pointer state directly, so a test can pick a state without the button
        // history that would lead to it. The drag target, selection and scroll carry over from one
        // call to the next.
        toolkit.PointerState = static_cast<int16_t>(state);
        toolkit.mouseWheel = static_cast<int16_t>(wheel);
        updateScrollArea(area(), L, T, px, py);
    }

    std::pair<int, int> itemsInView() {
        // Items count from 1, which leaves {0, 0} to mean that no row is in view. The scan goes
        // one index past the last item, so a row without an item would show up as a wrong last.
        int first = 0, last = 0;
        for (int j = 0; j <= area().itemCount() + 1; ++j) {
            if (!itemInView(area(), j)) continue;
            if (first == 0) first = j;
            last = j;
        }
        return {first, last};
    }

    // Replaced by each SetUp(), so a reference taken from area() must not be kept across that
    // call.
    std::unique_ptr<GuiWindow> window;
};

}  // namespace

TEST_F(ScrollAreaTest, AddStoresGeometryAndCountsProgramWide) {
    EXPECT_EQ(area().id, 1);
    EXPECT_EQ(area().x, 10);
    EXPECT_EQ(area().height, H);
    EXPECT_TRUE(area().showBar);
    // The result is 0 although an area was added, as scrollAreas[2] shows below; the id has to be
    // read from the table.
    EXPECT_EQ(addScrollArea(*window, 0, 0, 10, 10), 0);
    auto other = std::make_unique<GuiWindow>();
    addScrollArea(*other, 0, 0, 10, 10);
    EXPECT_EQ(window->scrollAreas[2].id, 2);
    // The index is per window but the id is not: this is the other window's first area and the
    // program's third.
    EXPECT_EQ(other->scrollAreas[1].id, 3);
    EXPECT_EQ(toolkit.scrollAreaCounter, 3);
}

TEST_F(ScrollAreaTest, TableFullAddsNothing) {
    // Starts at 2 because SetUp has added the first area. Entries 1 to 100 are usable; a further
    // add must neither advance the counter nor land in entry 0.
    for (int i = 2; i <= 100; ++i) addScrollArea(*window, 0, 0, 10, 10);
    EXPECT_EQ(window->scrollAreas[100].id, 100);
    addScrollArea(*window, 0, 0, 10, 10);
    EXPECT_EQ(toolkit.scrollAreaCounter, 100);
    EXPECT_EQ(window->scrollAreas[0].id, 0);
}

TEST_F(ScrollAreaTest, ListHoldsAtMostAThousandItems) {
    for (int i = 1; i <= kMaxListItems; ++i) ASSERT_TRUE(addListItem(area(), std::to_string(i)));
    EXPECT_FALSE(addListItem(area(), "one too many"));
    EXPECT_EQ(area().itemCount(), 1000);
    EXPECT_EQ(itemText(area(), 1000), "1000");
    // Positions outside 1 to itemCount() give an empty text instead of failing.
    EXPECT_EQ(itemText(area(), 0), "");
    EXPECT_EQ(itemText(area(), 1001), "");
    EXPECT_EQ(area().items.back().red, 255);
}

TEST_F(ScrollAreaTest, TenRowsInViewAtTheTop) {
    fill(30);
    EXPECT_EQ(scrollPixels(area()), 0);
    EXPECT_EQ(rowTop(area(), 1), 1);
    // Rows are 16 pixels apart from offset 1. Row 10 fills 145 to 160; row 11 would run to 176,
    // past the height of 170, so it is not in view although its top would show.
    EXPECT_EQ(rowTop(area(), 10), 145);
    EXPECT_EQ(rowTop(area(), 11), 161);
    EXPECT_EQ(itemsInView(), std::make_pair(1, 10));
}

TEST_F(ScrollAreaTest, LastTenRowsInViewAtTheEnd) {
    for (const int n : {11, 12, 57, 1000}) {
        // Without a fresh list the counts would add up from one case to the next.
        SetUp();
        fill(n);
        area().scroll = 100.0f;
        // The overflow is 16n + 3 - 170. For n = 57 that is 745, which puts row 57 at 1 + 56 * 16
        // - 745 = 152 and row 48 at 8; row 47, at -8, is cut and does not count.
        EXPECT_EQ(scrollPixels(area()), 16 * n - 167) << n;
        EXPECT_EQ(itemsInView(), std::make_pair(n - 9, n)) << n;
        EXPECT_EQ(rowTop(area(), n), 152) << n;
    }
}

TEST_F(ScrollAreaTest, ShortListNeverShifts) {
    fill(10);  // 16 * 10 + 3 <= 170
    area().scroll = 100.0f;
    EXPECT_EQ(scrollPixels(area()), 0);
    EXPECT_EQ(itemsInView(), std::make_pair(1, 10));
    // The eleventh item turns an overflow of -7, treated as 0, into 9. The scroll value is still
    // 100, so the shift appears at once.
    fill(1);
    EXPECT_EQ(scrollPixels(area()), 9);
}

TEST_F(ScrollAreaTest, ScrollPixelsRoundHalvesToEven) {
    fill(12);  // 12 * 16 - 170 + 3 = 25 pixels of overflow
    // The exact shifts are 2.5, 7.5, 12.5, 17.5 and 25. Rounding halves up would give 3 and 13 in
    // the first and third cases.
    const std::pair<float, int> cases[] = {{10.0f, 2}, {30.0f, 8}, {50.0f, 12}, {70.0f, 18}, {100.0f, 25}};
    for (const auto& [scroll, pixels] : cases) {
        area().scroll = scroll;
        EXPECT_EQ(scrollPixels(area()), pixels) << scroll;
    }
}

TEST_F(ScrollAreaTest, PressNearTheTopEdgeSelects) {
    fill(20);
    // The item is floor((py - T + shift) / 16) + 1, with no shift here. The floor matters above T:
    // truncating -1 / 16 to 0 would select item 1. T + 170 gives 11, a row that can be hit without
    // being in view.
    const std::pair<int, int> cases[] = {{T - 3, 0}, {T - 2, 0}, {T - 1, 0}, {T, 1},
                                         {T + 15, 1}, {T + 16, 2}, {T + 170, 11}};
    for (const auto& [py, selected] : cases) {
        // A marker none of these presses can select, so a cleared selection differs from an
        // untouched one.
        area().selected = 7;
        update(PointerPressed, L + 20, py);
        EXPECT_EQ(area().selected, selected) << "py T" << py - T;
        EXPECT_EQ(area().state, PointerPressed);
    }
    area().selected = 7;
    update(PointerPressed, L + 20, T - 4);  // outside the border band
    EXPECT_EQ(area().state, 0);
    EXPECT_EQ(area().selected, 7);
}

TEST_F(ScrollAreaTest, PressFollowsTheScroll) {
    fill(40);
    area().scroll = 100.0f;  // rows shifted up by 16 * 40 - 167 = 473 pixels
    EXPECT_EQ(rowTop(area(), 31), 8);
    // (7 + 473) / 16 is exactly 30, hence item 31; one pixel higher, 479 / 16 rounds down to 29,
    // hence item 30.
    update(PointerPressed, L + 20, T + 7);  // one pixel above the row, as at the top
    EXPECT_EQ(area().selected, 31);
    update(PointerPressed, L + 20, T + 6);  // the half-hidden row above is still hit
    EXPECT_EQ(area().selected, 30);
    update(PointerPressed, L + 20, T + 152);  // top of the last row
    EXPECT_EQ(area().selected, 40);
}

TEST_F(ScrollAreaTest, PressBeyondTheItemsOrInTheBarStrip) {
    fill(3);
    area().selected = 2;
    update(PointerPressed, R - 10, T + 5);  // bar strip: selection untouched
    EXPECT_EQ(area().selected, 2);
    update(PointerPressed, R - 11, T + 5);
    EXPECT_EQ(area().selected, 1);
    // 100 / 16 + 1 would be item 7 of three, and the selection is cleared rather than kept or
    // moved to the last item.
    update(PointerPressed, L + 20, T + 100);  // below the last item
    EXPECT_EQ(area().selected, 0);

    SetUp();  // empty list
    update(PointerPressed, L + 20, T + 5);
    EXPECT_EQ(area().selected, 0);
}

TEST_F(ScrollAreaTest, DoublePressCountsOnlyOnTheSameItem) {
    fill(20);
    update(PointerPressed, L + 20, T + 20);
    EXPECT_EQ(area().selected, 2);
    update(PointerDoublePressed, L + 20, T + 25);
    EXPECT_EQ(area().state, PointerDoublePressed);
    EXPECT_EQ(area().selected, 2);
    // The pointer is now on item 3 while item 2 is selected, so the double press is downgraded to
    // a plain press that selects.
    update(PointerDoublePressed, L + 20, T + 40);
    EXPECT_EQ(area().state, PointerPressed);
    EXPECT_EQ(area().selected, 3);
}

TEST_F(ScrollAreaTest, HoverAndOutsideStates) {
    fill(5);
    update(PointerUp, L + 20, T + 20);
    // -1 marks hovering with the button up, kept apart from 0, which means the pointer is outside.
    EXPECT_EQ(area().state, -1);
    update(PointerHeld, L + 20, T + 20);
    EXPECT_EQ(area().state, PointerHeld);
    update(PointerHeld, R + 4, T + 20);  // the band is e = 4 wide, strict
    EXPECT_EQ(area().state, 0);
}

TEST_F(ScrollAreaTest, WheelStepsByOneItemShare) {
    fill(99);
    area().scroll = 50.0f;
    // One notch moves the scroll by 100 / (items + 1), here 100 / 100 = 1, and a positive wheel
    // goes towards the top. The added 1 also keeps the empty list below from dividing by zero.
    update(PointerUp, L + 20, T + 20, 1);
    EXPECT_EQ(area().scroll, 49.0f);
    update(PointerUp, L + 20, T + 20, -3);
    EXPECT_EQ(area().scroll, 52.0f);
    update(PointerUp, L + 20, T + 300, -3);  // outside: nothing
    EXPECT_EQ(area().scroll, 52.0f);

    SetUp();  // empty list: one notch is the whole range
    update(PointerUp, L + 20, T + 20, -1);
    EXPECT_EQ(area().scroll, 100.0f);
    update(PointerUp, L + 20, T + 20, 5);
    EXPECT_EQ(area().scroll, 0.0f);
}

TEST_F(ScrollAreaTest, ThumbDragFollowsThePointerAndIsClamped) {
    fill(50);
    const DragTarget target{DragKind::scrollarea, area().id};
    update(PointerPressed, R - 5, T + 5);  // a press alone does not drag
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::none);
    update(PointerHeld, R - 5, T + 5);
    EXPECT_EQ(toolkit.dragTarget, target);
    EXPECT_EQ(area().scroll, 0.0f);
    // While dragging, the scroll is 100 * (py - T - 5) / (H - 12): here 158 / 158, at the start 0
    // / 158.
    update(PointerHeld, R - 5, T + H - 7);
    EXPECT_EQ(area().scroll, 100.0f);
    update(PointerHeld, R - 5, T + 5 + 79);  // half of the 158-pixel travel
    EXPECT_EQ(area().scroll, 50.0f);
    // The drag follows the pointer's height wherever it goes, clamped at both ends.
    update(PointerHeld, 10, T + 900);
    EXPECT_EQ(area().scroll, 100.0f);
    update(PointerHeld, 10, T - 900);
    EXPECT_EQ(area().scroll, 0.0f);
}

TEST_F(ScrollAreaTest, DragStartsOnlyWhenNothingElseIsDragged) {
    fill(50);
    // A drag that something else owns must be neither taken over nor allowed to move this list.
    toolkit.dragTarget = {DragKind::pos};
    update(PointerHeld, R - 5, T + 100);
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::pos);
    EXPECT_EQ(area().scroll, 0.0f);
    toolkit.dragTarget = {};
    update(PointerHeld, R - 13, T + 100);  // the strip begins inside the selection columns
    EXPECT_EQ(toolkit.dragTarget, (DragTarget{DragKind::scrollarea, 1}));
    toolkit.dragTarget = {};
    update(PointerHeld, R - 15, T + 100);  // left of the strip
    EXPECT_EQ(toolkit.dragTarget.kind, DragKind::none);
}

TEST_F(ScrollAreaTest, TwelvePixelAreaDividesByZeroAndClamps) {
    SetUp();
    window->scrollAreas.find(1)->height = 12;
    toolkit.dragTarget = {DragKind::scrollarea, 1};
    // The travel of height - 12 is 0 here, so the three heights give -1 / 0, 0 / 0 and 1 / 0:
    // minus infinity clamps to 0, NaN becomes 0 and infinity clamps to 100.
    const std::pair<int, float> cases[] = {{T + 4, 0.0f}, {T + 5, 0.0f}, {T + 6, 100.0f}};
    for (const auto& [py, scroll] : cases) {
        area().scroll = 50.0f;
        update(PointerHeld, 0, py);
        EXPECT_EQ(area().scroll, scroll) << py - T;
        EXPECT_FALSE(std::isnan(area().scroll));
    }
}

TEST_F(ScrollAreaTest, ClampRunsEveryFrameEvenOutside) {
    // NaN compares false with both limits, so a clamp that only tests for too small and too large
    // would let it through.
    area().scroll = std::numeric_limits<float>::quiet_NaN();
    update(PointerUp, 0, 0);
    EXPECT_EQ(area().scroll, 0.0f);
    area().scroll = 250.0f;
    update(PointerUp, 0, 0);
    EXPECT_EQ(area().scroll, 100.0f);
    area().scroll = -0.5f;
    update(PointerUp, 0, 0);
    EXPECT_EQ(area().scroll, 0.0f);
}

namespace {

// Drawing with the real skin and font: which screen pixels change when one thing changes.
class ScrollAreaDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        toolkit_test::freshToolkit();
        id = createWindow(L - 10, T - 40, 400, 280, "list");
        toolkit.activeWindow = id;
        addScrollArea(*findWindow(id), 10, 40, W, H);
        for (int i = 1; i <= 30; ++i) addListItem(area(), "item " + std::to_string(i));
    }

    ScrollArea& area() { return *findWindow(id)->scrollAreas.find(1); }

    std::vector<uint32_t> draw() {
        platform::clearScreen(0);
        platform::beginQuads();
        drawScrollAreas(*findWindow(id));
        platform::endQuads();
        // Row by row, so pixel (x, y) sits at y * 800 + x, the index that changed() and the thumb
        // test rely on.
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) pixels.push_back(platform::screenPixel(x, y));
        return pixels;
    }

    // Bounding box of the pixels that differ: {left, top, right, bottom} exclusive, or all -1.
    static std::vector<int> changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        std::vector<int> box{-1, -1, -1, -1};
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                if (a[static_cast<size_t>(y * 800 + x)] == b[static_cast<size_t>(y * 800 + x)]) continue;
                // The first difference replaces the -1 marks, which would otherwise win each
                // minimum below.
                if (box[0] < 0) box = {x, y, x + 1, y + 1};
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
            }
        return box;
    }

    int32_t id = 0;
};

}  // namespace

TEST_F(ScrollAreaDrawing, HighlightCoversTheSelectedRowWhileInView) {
    const auto plain = draw();
    area().selected = 2;
    const auto box = changed(plain, draw());
    ASSERT_NE(box[0], -1);
    EXPECT_GE(box[0], L);
    EXPECT_LE(box[2], R);
    EXPECT_GE(box[1], T + 17);  // row 2 spans T + 17 to T + 32
    EXPECT_LE(box[3], T + 33);

    // Selected but not fully visible: its top at 161 is inside the area, yet no part of the
    // highlight may be drawn.
    area().selected = 11;  // the row below the last one in view
    EXPECT_EQ(changed(plain, draw())[0], -1);
    area().scroll = 100.0f;  // rows 21 to 30 in view
    const auto scrolled = draw();
    // The picture before had item 11 selected, now scrolled out above; clearing the selection must
    // change nothing.
    area().selected = 0;
    EXPECT_EQ(changed(scrolled, draw())[0], -1);
}

TEST_F(ScrollAreaDrawing, ThumbTravelsFromTopToBottom) {
    // The thumb is 10 pixels high, centred at offset 6 at scroll 0 and at height - 6 at scroll
    // 100, in the strip R - 10 to R - 1. In that strip nothing but the thumb moves.
    const auto atTop = draw();
    area().scroll = 100.0f;
    const auto atEnd = draw();
    // The row texts move too when the list scrolls, so only the strip's columns are compared.
    int inTopBand = 0, inBottomBand = 0, elsewhere = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = R - 10; x < R; ++x) {
            const size_t i = static_cast<size_t>(y * 800 + x);
            if (atTop[i] == atEnd[i]) continue;
            if (y >= T + 1 && y < T + 11) {
                ++inTopBand;
            } else if (y >= T + H - 11 && y < T + H - 1) {
                ++inBottomBand;
            } else {
                ++elsewhere;
            }
        }
    EXPECT_GT(inTopBand, 0);
    EXPECT_GT(inBottomBand, 0);
    EXPECT_EQ(elsewhere, 0);
}
