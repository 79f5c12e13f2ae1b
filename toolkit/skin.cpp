// The skin: loads the toolkit artwork from bmps\GUI into the block of sprite numbers that starts
// at toolkit.skinBase (each piece also made a textured quad), and paints nine-piece framed boxes.
#include "toolkit/skin.h"

#include "platform/platform.h"
#include "textstyle/textstyle.h"
#include "toolkit/window.h"

namespace {

// A row ties a piece of art to its offset in the sprite block, not to a final sprite number, so
// the tables can be constant while the base is chosen at run time. The path is joined straight
// onto toolkit.dataFolder, which must therefore be empty or end in a separator.
struct SkinFile {
    int slot;
    const char* path;
};

// Loaded in this order; slot 6, the font (39) and the free slots 23..34 are handled in loadSkin.
constexpr SkinFile kFrameArt[] = {
    {SlotFill, "bmps\\GUI\\fill.bmp"},       {SlotClose, "bmps\\GUI\\close.bmp"},
    {SlotMinimize, "bmps\\GUI\\minimize.bmp"}, {SlotCorner, "bmps\\GUI\\edge.bmp"},
    {SlotSide, "bmps\\GUI\\vertex.bmp"},   {SlotResize, "bmps\\GUI\\resize.bmp"},
};
// These rows cover slots 7 to 22. Each row names its slot, so the row order does not decide which
// sprite number a piece gets.
constexpr SkinFile kWidgetArt[] = {
    {SlotButtonFill, "bmps\\GUI\\button\\buttonfill.bmp"},
    {SlotButtonCorner, "bmps\\GUI\\button\\buttonedge.bmp"},
    {SlotButtonSide, "bmps\\GUI\\button\\buttonvertex.bmp"},
    {SlotMaximize, "bmps\\GUI\\maximize.bmp"},
    {SlotNoBmp, "bmps\\GUI\\nobmp.bmp"},
    {SlotTrackbarFill, "bmps\\GUI\\trackbar\\trackbarfill.bmp"},
    {SlotTrackbarCorner, "bmps\\GUI\\trackbar\\trackbaredge.bmp"},
    {SlotTrackbarSide, "bmps\\GUI\\trackbar\\trackbarvertex.bmp"},
    {SlotTrackbarLine, "bmps\\GUI\\trackbar\\trackbarline.bmp"},
    {SlotTrackbarBar, "bmps\\GUI\\trackbar\\trackbarbar.bmp"},
    {SlotScrollFill, "bmps\\GUI\\scrollarea\\scrollareafill.bmp"},
    {SlotScrollCorner, "bmps\\GUI\\scrollarea\\scrollareaedge.bmp"},
    {SlotScrollSide, "bmps\\GUI\\scrollarea\\scrollareavertex.bmp"},
    {SlotScrollLine, "bmps\\GUI\\scrollarea\\scrollarealine.bmp"},
    {SlotScrollBar, "bmps\\GUI\\scrollarea\\scrollareabar.bmp"},
    {SlotScrollSelected, "bmps\\GUI\\scrollarea\\scrollareaselected.bmp"},
};
constexpr SkinFile kCheckboxArt[] = {
    {SlotCheckboxFill, "bmps\\GUI\\checkbox\\checkboxfill.bmp"},
    {SlotCheckboxCorner, "bmps\\GUI\\checkbox\\checkboxedge.bmp"},
    {SlotCheckboxSide, "bmps\\GUI\\checkbox\\checkboxvertex.bmp"},
    {SlotCheckboxChecked, "bmps\\GUI\\checkbox\\checkboxchecked.bmp"},
};
constexpr SkinFile kTextBoxArt[] = {
    {SlotTextBoxFill, "bmps\\GUI\\textbox\\textboxfill.bmp"},
    {SlotTextBoxCorner, "bmps\\GUI\\textbox\\textboxedge.bmp"},
    {SlotTextBoxSide, "bmps\\GUI\\textbox\\textboxvertex.bmp"},
    {SlotTextBoxCursor, "bmps\\GUI\\textbox\\textboxcursor.bmp"},
    {SlotSelectFill, "bmps\\GUI\\textbox\\textboxselectfill.bmp"},
    {SlotSelectCorner, "bmps\\GUI\\textbox\\textboxselectedge.bmp"},
    {SlotSelectSide, "bmps\\GUI\\textbox\\textboxselectvertex.bmp"},
};

// The array length N is deduced from the table, so a row can be added without keeping a count in
// step.
template <size_t N>
void loadArt(const SkinFile (&files)[N]) {
    // One failed load does not end the loop: the remaining pieces are still tried, and loadSkin
    // gets no result back.
    for (const SkinFile& file : files) {
        const int sprite = skinSprite(file.slot);
        // A missing file leaves the slot empty: it draws nothing and measures 0.
        if (platform::loadSprite(sprite, toolkit.dataFolder + file.path)) platform::makeQuad(sprite);
    }
}

}  // namespace

// With a base of 100, SlotClose (1) gives sprite 101. The result is meaningful only once loadSkin
// has stored the base.
int32_t skinSprite(int slot) { return toolkit.skinBase + slot; }

// The data folder and base must be stored before the first loadArt, which reads both.
void loadSkin(int32_t base, int32_t width, int32_t height, const std::string& dataFolder) {
    // The size is kept in 16 bits, so values above 32767 do not survive the cast. toggleMaximize
    // gives these dimensions to a maximised window.
    toolkit.screenWidth = static_cast<int16_t>(width);
    toolkit.screenHeight = static_cast<int16_t>(height);
    toolkit.dataFolder = dataFolder;
    toolkit.skinBase = base;
    loadArt(kFrameArt);
    // Made in memory, so it depends on no art file; addButton falls back on it when given sprite
    // -1.
    platform::createSprite(skinSprite(SlotBlank), 1, 1);
    platform::makeQuad(skinSprite(SlotBlank));
    loadArt(kWidgetArt);
    // Only the starting number is set here, 124 for a base of 100; no sprite is created for the
    // snapshot slots.
    toolkit.nextAnimationSprite = skinSprite(SlotFirstSnapshot);
    loadArt(kCheckboxArt);
    loadTextStyle(skinSprite(SlotFont), skinSprite(SlotFont), toolkit.dataFolder + "textstyles\\Comic Color.txt",
                  toolkit.dataFolder);
    loadArt(kTextBoxArt);
}

// The given box is the inner area and the border is added outside it. For x 10, y 20, width 100,
// height 50 and border 4, the paint spans 6 to 114 across and 16 to 74 down, the same outer
// rectangle inOuterRect tests for windows. The nine pieces meet edge to edge without overlapping,
// so a translucent frame is not blended twice at the joins.
void drawFrame(int32_t x, int32_t y, int32_t width, int32_t height, int32_t border, int32_t fillSprite,
               int32_t cornerSprite, int32_t sideSprite, int32_t opacity) {
    const float left = static_cast<float>(x), top = static_cast<float>(y);
    const float right = static_cast<float>(x + width), bottom = static_cast<float>(y + height);
    const float e = static_cast<float>(border);

    // The corners are already screen coordinates, hence the zero offset in the draw that follows.
    platform::transformQuad(fillSprite, left, top, right, top, right, bottom, left, bottom);
    platform::drawQuad(fillSprite, 0, 0, opacity);

    // The corner art is drawn for the top-left corner; turning it clockwise serves the others.
    platform::zoomQuad(cornerSprite, e, e);
    // The angle stays with the sprite, and the last corner below leaves it at 270, so the next box
    // has to set 0 again.
    platform::rotateQuad(cornerSprite, 0);
    platform::drawQuad(cornerSprite, left - e, top - e, opacity);
    platform::rotateQuad(cornerSprite, 90);
    platform::drawQuad(cornerSprite, right, top - e, opacity);
    platform::rotateQuad(cornerSprite, 180);
    platform::drawQuad(cornerSprite, right, bottom, opacity);
    platform::rotateQuad(cornerSprite, 270);
    platform::drawQuad(cornerSprite, left - e, bottom, opacity);

    // The side art's top row always lies along the outer edge of the box.
    platform::transformQuad(sideSprite, left, top - e, right, top - e, right, top, left, top);
    platform::drawQuad(sideSprite, 0, 0, opacity);
    // One side sprite is reshaped for all four sides, so each draw must come before the next
    // transform. In the example above the points are (114,20), (114,70), (110,70) and (110,20):
    // outer edge first, then back along the inner one.
    platform::transformQuad(sideSprite, right + e, top, right + e, bottom, right, bottom, right, top);
    platform::drawQuad(sideSprite, 0, 0, opacity);
    // The outer edge runs from right to left here, which turns the art half round instead of
    // mirroring it.
    platform::transformQuad(sideSprite, right, bottom + e, left, bottom + e, left, bottom, right, bottom);
    platform::drawQuad(sideSprite, 0, 0, opacity);
    platform::transformQuad(sideSprite, left - e, bottom, left - e, top, left, top, left, bottom);
    platform::drawQuad(sideSprite, 0, 0, opacity);
}
