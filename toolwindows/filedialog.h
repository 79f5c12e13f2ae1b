// The modal file dialog and the folder listing that fills its list.
#pragma once

#include <string>
#include <vector>

#include "widgets/widget_types.h"

// Returns folder + chosen name, or "" when cancelled. When the main window is closed while the
// dialog runs, app.quitRequested is set and "" is returned; the caller must return at once.
std::string fileDialog(const std::string& folder, const std::string& pattern);
// Refills the list with the folder's subfolders ("name\\") and matching files. Returns the numbers
// of the items whose names the file system gives only with "?" in them (platform::
// directoryEntryIsExact): the dialog neither enters nor picks those.
std::vector<int> listDirectory(ScrollArea& area, const std::string& folder, const std::string& pattern);
