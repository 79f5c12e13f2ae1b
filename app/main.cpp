// Program entry: no command line, no environment, no configuration. Needs a display.
#include <cstdio>

#include "app/app.h"
#include "app/datafolder.h"
#include "platform/platform.h"

int main() {
    if (!platform::init(false)) {
        std::fprintf(stderr, "fraktal needs a graphical display: no X display could be opened (is DISPLAY set?).\n");
        return 1;
    }
    // The working folder first (running from a checkout is unchanged), then the installed data next
    // to the binary, then the source tree of a binary still in its build folder.
    const DataFolderSearch data = findDataFolder(dataFolderCandidates(
        platform::executableFolder(), FRAKTAL_DATA_FROM_BINDIR, FRAKTAL_BUILD_FOLDER, FRAKTAL_SOURCE_FOLDER));
    if (!data.found) std::fprintf(stderr, "%s\n", missingDataMessage(data).c_str());
    app.dataFolder = data.folder;
    startApplication();
    return runMainLoop();
}
