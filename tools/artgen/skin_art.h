// The skin artwork: every file the toolkit loads from bmps/GUI, painted from one palette so the
// window frame, title buttons, widgets and the unused pieces belong to the same translucent theme.
#pragma once

#include <string>
#include <vector>

#include "image.h"

namespace artgen {

struct ArtFile {
    std::string path;  // relative to the repository root, "/" separated
    Image image;
};

std::vector<ArtFile> skinArt();

}  // namespace artgen
