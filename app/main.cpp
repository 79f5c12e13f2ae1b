// Program entry: the command line is read before anything starts; --help, --version and a bad
// command line end there, --render computes a picture and --movie a zoom movie without a window
// (no display needed), and otherwise the interactive program opens at the place the options give.
// It needs a display;
// without one it says why in one line and ends with status 1. No configuration.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/datafolder.h"
#include "app/moviecommand.h"
#include "app/joincommand.h"
#include "app/options.h"
#include "app/rendercommand.h"
#include "platform/platform.h"

namespace {

int cannotStart() {
    std::fprintf(stderr, "fraktal: %s\n", platform::failureReason().c_str());
    platform::shutdown();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.action) {
    case Options::Action::Help:
        std::fputs(helpText().c_str(), stdout);
        return 0;
    case Options::Action::Version:
        std::fputs(versionText().c_str(), stdout);
        return 0;
    case Options::Action::Fail:
        std::fprintf(stderr, "fraktal: %s\n%sTry 'fraktal --help' for more.\n", options.message.c_str(),
                     usageText().c_str());
        return kExitUsage;
    case Options::Action::Render:
        return runRenderCommand(options);
    case Options::Action::Movie:
        return runMovieCommand(options);
    case Options::Action::Join:
        return runJoinCommand(options);
    case Options::Action::Run:
        break;
    }

    if (!platform::init(false)) return cannotStart();
    // After init, which starts the generator afresh: the palettes drawn from here on repeat.
    if (options.seed) platform::seedRandom(*options.seed);
    setStartPlace(options.view);
    // The working folder first (running from a checkout is unchanged), then the installed data next
    // to the binary, then the source tree of a binary still in its build folder.
    const DataFolderSearch data = findDataFolder(dataFolderCandidates(
        platform::executableFolder(), FRAKTAL_DATA_FROM_BINDIR, FRAKTAL_BUILD_FOLDER, FRAKTAL_SOURCE_FOLDER));
    if (!data.found) std::fprintf(stderr, "%s\n", missingDataMessage(data).c_str());
    app.dataFolder = data.folder;
    if (!startApplication()) return cannotStart();
    return runMainLoop();
}
