// The bitmap font of the text style: rendered from an outline font with FreeType into one row of
// coloured glyphs, plus the hand-editable style file that lists every glyph's left edge.
#pragma once

#include <string>

namespace artgen {

// Writes "<root>/textstyles/Comic Color.bmp" and "<root>/textstyles/Comic Color.txt".
// Returns false (after saying why on stderr) when the font cannot be read or a file not written.
bool generateFont(const std::string& fontPath, const std::string& root);

}  // namespace artgen
