// The data folder lookup: candidates from the executable's folder and the build's folders, and the
// first of them that holds both the skin and the text style. Reads the file system, writes nothing.
#include "app/datafolder.h"

#include <filesystem>
#include <system_error>

#include "platform/latin1.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// A candidate as the loaders use it: the folder in the program's own 8-bit form, a plain prefix
// that ends in "/". "" when the folder's name has no 8-bit form: no path of the program reaches it.
std::string asFolder(const fs::path& path) {
    const latin1::HostName name = latin1::fromHostName(path.lexically_normal().string());
    if (!name.exact) return {};
    std::string folder = name.text;
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

void addCandidate(std::vector<std::string>& candidates, const fs::path& path) {
    std::string folder = asFolder(path);
    if (!folder.empty()) candidates.push_back(std::move(folder));
}

std::string shownAs(const std::string& folder) {
    if (!folder.empty()) return platform::hostPath(folder);
    std::error_code error;
    const fs::path working = fs::current_path(error);
    if (error) return "the working folder";
    std::string shown = working.lexically_normal().string();
    if (shown.empty() || shown.back() != '/') shown.push_back('/');
    return shown;
}

}  // namespace

std::vector<std::string> dataFolderCandidates(const std::string& executableFolder, const std::string& dataFromBinary,
                                              const std::string& buildFolder, const std::string& sourceFolder) {
    std::vector<std::string> candidates{""};
    if (executableFolder.empty()) return candidates;
    if (!dataFromBinary.empty()) addCandidate(candidates, fs::path(executableFolder) / dataFromBinary);
    // An installed copy of the binary must never reach back into the tree it was built from.
    std::error_code error;
    if (!buildFolder.empty() && !sourceFolder.empty() && fs::equivalent(executableFolder, buildFolder, error))
        addCandidate(candidates, sourceFolder);
    return candidates;
}

bool holdsData(const std::string& folder) {
    std::error_code error;
    return fs::is_directory(platform::hostPath(folder + kSkinFolder), error) &&
           fs::is_regular_file(platform::hostPath(folder + kTextStyleFile), error);
}

DataFolderSearch findDataFolder(const std::vector<std::string>& candidates) {
    DataFolderSearch search;
    for (const std::string& candidate : candidates) {
        search.lookedIn.push_back(shownAs(candidate));
        if (holdsData(candidate)) {
            search.found = true;
            search.folder = candidate;
            return search;
        }
    }
    return search;
}

std::string missingDataMessage(const DataFolderSearch& search) {
    std::string message = "fraktal: no artwork found (" + platform::hostPath(kSkinFolder) + " and " +
                          platform::hostPath(kTextStyleFile) + "), looked in:";
    for (size_t i = 0; i < search.lookedIn.size(); ++i) message += (i ? ", " : " ") + search.lookedIn[i];
    return message;
}
