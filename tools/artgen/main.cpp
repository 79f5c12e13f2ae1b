// fraktal_artgen: writes the toolkit skin (bmps/GUI/**) and the text style (textstyles/*) under a
// root folder, by default the current one. Deterministic: the same inputs give the same bytes.
#include <cstdio>
#include <filesystem>
#include <string>

#include "font.h"
#include "skin_art.h"

int main(int argc, char** argv) {
    std::string root = ".";
    std::string font = "/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf";
    if (argc > 1) root = argv[1];
    if (argc > 2) font = argv[2];
    if (argc > 3) {
        std::fprintf(stderr, "usage: fraktal_artgen [root [font]]\n");
        return 2;
    }

    std::error_code error;
    for (const char* folder : {"bmps/GUI/button", "bmps/GUI/trackbar", "bmps/GUI/scrollarea", "bmps/GUI/checkbox",
                               "bmps/GUI/textbox", "textstyles"})
        std::filesystem::create_directories(root + "/" + folder, error);

    int written = 0;
    for (const artgen::ArtFile& file : artgen::skinArt()) {
        if (!artgen::writeBmp(root + "/" + file.path, file.image)) {
            std::fprintf(stderr, "artgen: cannot write %s/%s\n", root.c_str(), file.path.c_str());
            return 1;
        }
        ++written;
    }
    if (!artgen::generateFont(font, root)) return 1;
    std::printf("artgen: wrote %d skin pictures and the text style under %s\n", written, root.c_str());
    return 0;
}
