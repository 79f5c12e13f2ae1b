// Program entry: no command line, no configuration. Needs a display; without one it says why in
// one line and ends with status 1.
#include <cstdio>

#include "app/app.h"
#include "app/datafolder.h"
#include "platform/platform.h"

namespace {

int cannotStart() {
    std::fprintf(stderr, "fraktal: %s\n", platform::failureReason().c_str());
    platform::shutdown();
    return 1;
}

}  // namespace

int main() {
    if (!platform::init(false)) return cannotStart();
    // The working folder first (running from a checkout is unchanged), then the installed data next
    // to the binary, then the source tree of a binary still in its build folder.
    const DataFolderSearch data = findDataFolder(dataFolderCandidates(
        platform::executableFolder(), FRAKTAL_DATA_FROM_BINDIR, FRAKTAL_BUILD_FOLDER, FRAKTAL_SOURCE_FOLDER));
    if (!data.found) std::fprintf(stderr, "%s\n", missingDataMessage(data).c_str());
    app.dataFolder = data.folder;
    if (!startApplication()) return cannotStart();
    return runMainLoop();
}
