// The command line: what the program is asked to do, parsed before anything starts, and the texts
// it prints (usage, help, version). The parser only returns a result; main acts on it. The same
// "place" options that start the program at a view are printed after every save, so a saved
// picture's line read back here brings its view and palette back exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fractal/batchrender.h"
#include "fractal/deepview.h"
#include "platform/moviefile.h"
#include "platform/picturefile.h"

struct Options {
    enum class Action {
        Run,      // the interactive program
        Render,   // a picture without a window (--render)
        Movie,    // a zoom movie without a window (--movie)
        Join,     // parts of one picture joined into one file (--join)
        Help,     // usage and controls on standard output, exit 0
        Version,  // "fraktal <version>" on standard output, exit 0
        Fail,     // error: the message and the usage on standard error, exit 2
    };
    Action action = Action::Run;
    std::string message;             // Fail: what was wrong, one line without the program's name
    ViewSettings view;               // the start values unless given; an empty palette: draw one
    std::optional<uint64_t> seed;    // seeds the random palettes
    std::string renderPath;          // Render: the file to write (a host path, as typed)
    platform::PictureFormat renderFormat = platform::PictureFormat::Bmp;  // Render: from the name's end
    int32_t width = 800;             // Render, Movie: the whole picture's (a frame's) size
    int32_t height = 600;
    PictureRegion region;            // Render: the part written (from --region or --tile); empty: all
    int32_t iterations = 1000;       // Render, Movie: steps of the render (of each frame)
    std::string centreText;          // --centre as typed: read again at the precision of a deep scale
    std::string moviePath;           // Movie: the file to write (a host path, as typed)
    platform::MovieFormat movieFormat = platform::MovieFormat::Mkv;  // Movie: from the name's end
    int32_t fps = 30;                // Movie: frames a second
    double seconds = 10.0;           // Movie: its length
    int64_t frames = 300;            // Movie: frames of the whole movie, fps x seconds rounded
    int64_t firstFrame = 1;          // Movie: the frames written, from 1 (--frames); all by default
    int64_t lastFrame = 300;
    int32_t quality = platform::kDefaultMovieQuality;  // Movie: .mp4 and .webm
    WideScale startScale;            // Movie: the first frame's scale (the start view's by default)
    bool keyframes = false;          // Movie: frames resampled from renders at zoom steps of 2
    unsigned threads = 0;            // Render: worker threads; 0: the processors the process may use
    int32_t dpi = 0;                 // Render, Join: the print resolution written in the file; 0: none
    bool resume = false;             // Render: keep a target that already holds this picture
    std::string joinPath;            // Join: the file to write
    std::vector<std::string> joinParts;  // Join: the parts, top to bottom
};

// What a picture file of --render says of itself: the place options, the whole picture's size,
// the steps and the part (empty: the whole picture).
struct PictureText {
    std::string place;
    int32_t width = 0, height = 0;
    int32_t iterations = 0;
    PictureRegion region;
};
// The text a --render file carries: the place line, then " --size WxH --iterations N", then
// " --region WxH+X+Y" for a part.
std::string pictureText(const std::string& place, int32_t width, int32_t height, int32_t iterations,
                        const PictureRegion& region);
// Reads such a text back; false (why, one line) when it is not one.
bool readPictureText(const std::string& text, PictureText& out, std::string& why);
// A short excerpt of a text from a file, fit to be shown in a message: printable ASCII only (any
// other byte a '?'), at most about 60 characters, "..." where it was cut.
std::string textExcerpt(const std::string& text);
// "fraktal 1.0.0": the program and version a PNG names under its Software keyword.
std::string softwareText();

// args: the words after the program's name.
Options parseOptions(const std::vector<std::string>& args);

constexpr int kExitUsage = 2;  // a bad command line
constexpr int32_t kMaxMovieFps = 240;
constexpr double kMaxMovieSeconds = 86400.0;

std::string versionText();  // "fraktal 1.0.0\n"
std::string usageText();    // the short synopsis shown after a bad command line
std::string helpText();     // synopsis, every option, the controls

// The option table as --help shows it, for the manual page's check: name ("--size"), term
// ("--size WxH"), section ("place", "render", "movie" or "other") and the description.
struct OptionHelp {
    std::string name, term, section, description;
};
std::vector<OptionHelp> optionHelp();

// The options that bring back a view and its palette, numbers in their shortest exact form:
// "--formula F --centre RE,IM --scale S --julia RE,IM --palette R,G,B/...".
std::string placeOptions(const ViewSettings& view);
// The view the same place options give at another scale (as with --scale replaced): a deep scale's
// centre read again from its text at the precision that scale needs, a shallow one's as a double.
ViewSettings viewAtScale(const Options& options, WideScale scale);
// Shortest text that reads back as the same number (the double, or the float).
std::string exactText(double value);
std::string exactText(float value);
