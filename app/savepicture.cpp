// Saving the picture: the name check, the save through the platform, and the failure notice that
// the frame composition shows below the status lines.
#include "app/savepicture.h"

#include <cstdio>

#include "app/app.h"
#include "app/options.h"
#include "fractal/render.h"
#include "platform/platform.h"

bool savePathAllowed(const std::string& path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
    if (path.find('/') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('\\', start);
        if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

bool savePicture(int sprite, const std::string& path) {
    if (savePathAllowed(path) && platform::saveSprite(sprite, path)) {
        app.notSavedName.clear();
        std::printf("%s\n", placeLine(path).c_str());
        std::fflush(stdout);
        return true;
    }
    noteNotSaved(path);
    return false;
}

std::string placeLine(const std::string& path) {
    return platform::hostPath(path) + ": " + placeOptions(viewOf(fractal));
}

void noteNotSaved(const std::string& name) {
    app.notSavedName = name;
    app.notSavedSince = platform::ticks();
}

std::string notSavedLine() {
    if (app.notSavedName.empty()) return {};
    const double elapsed = platform::ticks() - app.notSavedSince;
    if (elapsed < 0.0 || elapsed >= kNotSavedMs) return {};
    return "not saved: " + app.notSavedName;
}
