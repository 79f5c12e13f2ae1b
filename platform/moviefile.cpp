// Movie names and sizes, and the loader of the encoder: FFmpeg's libraries (and the ~95 libraries of
// their codecs) live in a module, fraktal_movie.so, opened only when a movie is written, so no other
// start of the program maps them. The module is looked for beside the program (the build folder)
// and then in <program's folder>/../lib/fraktal (installed).
#include "platform/moviefile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>

#include "platform/moviemodule.h"

namespace platform {

bool movieFormatOfName(std::string_view name, MovieFormat& format) {
    auto endsWith = [&](std::string_view end) {
        if (name.size() <= end.size()) return false;
        for (size_t i = 0; i < end.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[name.size() - end.size() + i])) != end[i]) return false;
        return true;
    };
    if (endsWith(".mkv")) format = MovieFormat::Mkv;
    else if (endsWith(".mp4")) format = MovieFormat::Mp4;
    else if (endsWith(".webm")) format = MovieFormat::Webm;
    else return false;
    return true;
}

std::string movieSizeProblem(MovieFormat format, int32_t width, int32_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
        return "a " + size + " movie: each side must be 1 to 65535";
    if (format == MovieFormat::Mkv) return {};
    const char* name = format == MovieFormat::Mp4 ? ".mp4" : ".webm";
    if (width % 2 != 0 || height % 2 != 0)
        return std::string("an ") + name + " movie needs even sides (its colour is at half size, 4:2:0), not " + size;
    if (format == MovieFormat::Mp4) {
        const int64_t macroblocks = int64_t{(width + 15) / 16} * ((height + 15) / 16);
        if (macroblocks > 139264 || width > 16880 || height > 16880)
            return "a " + size + " frame is larger than H.264 takes (139264 macroblocks, 16880 pixels a side)";
    } else if (width > 16384 || height > 16384) {
        return "a " + size + " frame is larger than VP9 takes (16384 pixels a side)";
    }
    return {};
}


namespace {

// The folder of the running program (no trailing slash); "" when /proc/self/exe cannot be read.
std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string exe(path, static_cast<size_t>(length));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// The module's entry, opened beside the program or from ../lib/fraktal; null and why (one line)
// when neither holds a module that loads. The module is never closed: encoders it made may live on.
FraktalMovieStart loadMovieModule(std::string& why) {
    const std::string folder = programFolder();
    if (folder.empty()) {
        why = std::string("no movie encoder: the program's folder is unknown, so ") + kMovieModuleName + " was not found";
        return nullptr;
    }
    const std::string places[] = {folder + "/" + kMovieModuleName, folder + "/../lib/fraktal/" + kMovieModuleName};
    for (const std::string& place : places) {
        if (access(place.c_str(), F_OK) != 0) continue;
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* error = dlerror();
            why = "the movie encoder " + place + " does not load: " + (error ? error : "unknown error");
            return nullptr;
        }
        auto start = reinterpret_cast<FraktalMovieStart>(dlsym(module, kMovieModuleEntry));
        if (!start) {
            why = "the movie encoder " + place + " has no " + kMovieModuleEntry;
            return nullptr;
        }
        return start;
    }
    why = std::string("no movie encoder: ") + kMovieModuleName + " is neither in " + folder + " nor in " + folder +
          "/../lib/fraktal";
    return nullptr;
}

}  // namespace

std::unique_ptr<MovieEncoder> startMovie(ByteSink& sink, const MovieSettings& settings, std::string& why) {
    const std::string problem = movieSizeProblem(settings.format, settings.width, settings.height);
    if (!problem.empty() || settings.fps < 1 || settings.quality < 0 || settings.quality > kMaxMovieQuality) {
        why = problem.empty() ? "bad movie settings" : problem;
        return nullptr;
    }
    const FraktalMovieStart start = loadMovieModule(why);
    if (!start) return nullptr;
    std::unique_ptr<MovieEncoder> movie(start(&sink, &settings, &why));
    return movie;
}

}  // namespace platform
