// The data folder lookup: which folders are candidates, and which one wins, with scratch folders
// standing in for a working folder, an installed prefix, a build folder and a source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/datafolder.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {

class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& path) : saved_(fs::current_path()) { fs::current_path(path); }
    ~WorkingDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

enum Holds { Nothing, SkinOnly, StyleOnly, Both };

void fill(const fs::path& root, Holds holds) {
    fs::create_directories(root);
    if (holds == SkinOnly || holds == Both) fs::create_directories(root / "bmps/GUI");
    if (holds == StyleOnly || holds == Both) {
        fs::create_directories(root / "textstyles");
        std::ofstream(root / "textstyles/Comic Color.txt") << "height(16)\n";
    }
}

std::string folderOf(const fs::path& path) { return path.string() + "/"; }

TEST(DataFolder, CandidatesInOrder) {
    harness::TempDir tmp;
    const fs::path build = fs::path(tmp.path) / "build";
    fs::create_directories(build);
    fs::create_directories(fs::path(tmp.path) / "elsewhere");

    // An installed binary: the working folder, then the data beside the binary, never the source tree.
    EXPECT_EQ(dataFolderCandidates("/opt/fk/bin/", "../share/fraktal", build.string(), "/src"),
              (std::vector<std::string>{"", "/opt/fk/share/fraktal/"}));
    // A binary in its build folder (spelt differently) also gets the source tree.
    EXPECT_EQ(dataFolderCandidates(build.string() + "/./", "../share/fraktal", build.string(), "/src/fk"),
              (std::vector<std::string>{"", folderOf(fs::path(tmp.path) / "share/fraktal"), "/src/fk/"}));
    // A copy of the binary in another folder does not.
    EXPECT_EQ(dataFolderCandidates(tmp.path + "/elsewhere/", "../share/fraktal", build.string(), "/src").size(), 2u);
    // Unknown executable folder: only the working folder.
    EXPECT_EQ(dataFolderCandidates("", "../share/fraktal", build.string(), "/src"), (std::vector<std::string>{""}));
}

struct LookupCase {
    const char* name;
    Holds working, installed, source;
    bool inBuildFolder;        // the executable sits in the build folder, not in prefix/bin
    const char* expected;      // "" working folder, "installed", "source", "none"
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class DataFolderLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(DataFolderLookup, FirstFolderHoldingBothWins) {
    const LookupCase& c = GetParam();
    harness::TempDir tmp;
    const fs::path root(tmp.path);
    const fs::path work = root / "work", prefixBin = root / "prefix/bin", build = root / "build", source = root / "src";
    fill(work, c.working);
    fill(prefixBin, Nothing);
    fill(build, Nothing);
    fill(root / "prefix/share/fraktal", c.installed);
    fill(root / "share/fraktal", c.installed);  // where a binary in the build folder would look
    fill(source, c.source);

    WorkingDirectory there(work);
    const fs::path exe = c.inBuildFolder ? build : prefixBin;
    const DataFolderSearch search =
        findDataFolder(dataFolderCandidates(exe.string(), "../share/fraktal", build.string(), source.string()));

    const std::string expected = c.expected;
    std::string folder;
    if (expected == "installed") folder = folderOf((c.inBuildFolder ? root : root / "prefix") / "share/fraktal");
    if (expected == "source") folder = folderOf(source);
    EXPECT_EQ(search.found, expected != "none");
    EXPECT_EQ(search.folder, folder);
    if (search.found) {
        EXPECT_TRUE(holdsData(search.folder));
    }
    EXPECT_EQ(search.lookedIn.front(), folderOf(work));
}

INSTANTIATE_TEST_SUITE_P(
    Places, DataFolderLookup,
    ::testing::Values(
        LookupCase{"WorkingFolderFirst", Both, Both, Both, true, ""},
        LookupCase{"InstalledData", Nothing, Both, Both, false, "installed"},
        LookupCase{"InstalledBeforeSource", Nothing, Both, Both, true, "installed"},
        LookupCase{"SourceTreeForABuildTreeBinary", Nothing, Nothing, Both, true, "source"},
        LookupCase{"NoSourceTreeForAnInstalledBinary", Nothing, Nothing, Both, false, "none"},
        LookupCase{"HalfAFolderDoesNotCount", SkinOnly, Both, Both, false, "installed"},
        LookupCase{"StyleWithoutSkinDoesNotCount", StyleOnly, SkinOnly, Both, true, "source"},
        LookupCase{"Nowhere", Nothing, StyleOnly, Nothing, true, "none"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(DataFolder, MissingDataIsOneLineNamingEveryFolder) {
    harness::TempDir tmp;
    const fs::path work = fs::path(tmp.path) / "work", build = fs::path(tmp.path) / "build";
    fill(work, Nothing);
    fill(build, Nothing);
    WorkingDirectory there(work);
    const DataFolderSearch search = findDataFolder(
        dataFolderCandidates(build.string(), "../share/fraktal", build.string(), tmp.path + "/src"));
    ASSERT_FALSE(search.found);
    ASSERT_EQ(search.lookedIn.size(), 3u);
    const std::string message = missingDataMessage(search);
    EXPECT_EQ(message.find('\n'), std::string::npos);
    for (const std::string& folder :
         {folderOf(work), folderOf(fs::path(tmp.path) / "share/fraktal"), folderOf(fs::path(tmp.path) / "src")})
        EXPECT_NE(message.find(folder), std::string::npos) << message;
    EXPECT_NE(message.find("textstyles/Comic Color.txt"), std::string::npos) << message;
}

}  // namespace

namespace {

// Folders reach the loaders in the program's 8-bit form: an installed prefix named in Latin-1
// letters is found and read, one whose name has no 8-bit form is left out, never garbled.
TEST(DataFolder, FolderNamesTakeTheProgramsEightBitForm) {
    harness::TempDir tmp;
    const fs::path latin = fs::path(tmp.path) / "m\xC3\xBC" "de";      // "müde" in UTF-8
    const fs::path beyond = fs::path(tmp.path) / "\xE2\x82\xAC";       // the euro sign
    fill(latin / "share/fraktal", Both);
    fill(beyond / "share/fraktal", Both);

    const auto latinCandidates = dataFolderCandidates((latin / "bin").string(), "../share/fraktal", "", "");
    ASSERT_EQ(latinCandidates.size(), 2u);
    EXPECT_EQ(latinCandidates[1], tmp.path + "/m\xFC" "de/share/fraktal/");
    EXPECT_TRUE(holdsData(latinCandidates[1]));

    EXPECT_EQ(dataFolderCandidates((beyond / "bin").string(), "../share/fraktal", "", ""),
              (std::vector<std::string>{""}));
}

}  // namespace
