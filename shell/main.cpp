// Program entry: no command line, no environment, no configuration. Needs a display.
#include <cstdio>

#include "shell/app.h"
#include "shell/platform.h"

int main() {
    if (!platform::init(false)) {
        std::fprintf(stderr, "fraktal needs a graphical display: no X display could be opened (is DISPLAY set?).\n");
        return 1;
    }
    startApplication();
    return runMainLoop();
}
