// The modal file dialog and the folder listing that fills its list.
#pragma once

#include <string>
#include <vector>

#include "toolkit/widgets/widget_types.h"

// How a dialog session ended.
enum class DialogOutcome {
    Chosen,         // confirmed: path is the folder + the name typed or picked (may be "")
    Cancelled,      // Escape or the close button
    QuitRequested,  // the main window was closed: the caller ends the program at once
};

struct DialogResult {
    DialogOutcome outcome = DialogOutcome::Cancelled;
    std::string path;  // set only when Chosen
};

DialogResult fileDialog(const std::string& folder, const std::string& pattern);
// Refills the list with the folder's subfolders ("name\\") and matching files. Returns the numbers
// of the items whose names the file system gives only with "?" in them (platform::
// directoryEntryIsExact): the dialog neither enters nor picks those.
std::vector<int> listDirectory(ScrollArea& area, const std::string& folder, const std::string& pattern);
