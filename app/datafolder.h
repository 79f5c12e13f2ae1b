// Where the program finds its artwork (bmps/GUI) and its text style (textstyles/): the first of a
// few candidate folders that holds both. Only looks; nothing here writes anywhere. Folders are in
// the program's own path form, like every path handed to the platform; a folder is a prefix.
#pragma once

#include <string>
#include <vector>

// The two things a data folder must hold, relative to it.
inline constexpr const char* kSkinFolder = "bmps\\GUI";
inline constexpr const char* kTextStyleFile = "textstyles\\Comic Color.txt";

struct DataFolderSearch {
    bool found = false;
    std::string folder;                  // "" for the working folder, else ends in "/"; "" when none
    std::vector<std::string> lookedIn;   // every candidate, in order, as a full path for messages
};

// The candidates in order: the working folder (""); the installed data folder, dataFromBinary taken
// relative to executableFolder; and sourceFolder, but only when the executable still sits in
// buildFolder. Empty executableFolder (unknown) leaves out the last two.
std::vector<std::string> dataFolderCandidates(const std::string& executableFolder, const std::string& dataFromBinary,
                                              const std::string& buildFolder, const std::string& sourceFolder);

// True when folder ("" = the working folder) holds both the skin folder and the text style file.
bool holdsData(const std::string& folder);

// The first candidate that holds the data, or none.
DataFolderSearch findDataFolder(const std::vector<std::string>& candidates);

// The one line said on standard error when no candidate holds the data.
std::string missingDataMessage(const DataFolderSearch& search);
