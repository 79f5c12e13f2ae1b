// Saving the picture from the program's own actions (the P key, the "save" button): which names
// may be written, and the notice shown for a while after a save that did not happen.
#pragma once

#include <string>

// A name for a picture stays in the working folder or below it: relative ("\" separators), with
// no ".." component, no "/" and a file name after its last "\".
bool savePathAllowed(const std::string& path);
// Saves the sprite under path if the name is allowed. On refusal or failure the notice names
// path; a save that succeeds clears it and prints placeLine(path) on standard output.
bool savePicture(int sprite, const std::string& path);
// The file's name as the host knows it, then the options that bring back the current view and
// palette: "fraktal 2.bmp: --formula mandelbrot --centre ... --palette 0,0,0/...".
std::string placeLine(const std::string& path);
// Starts the notice for a save that could not even be tried.
void noteNotSaved(const std::string& name);
// "not saved: <name>" for kNotSavedMs after a save that failed, otherwise "".
std::string notSavedLine();
constexpr double kNotSavedMs = 3000.0;
