// The one entry of the movie encoder's module (fraktal_movie.so, platform/movieencoder.cpp), which
// the program opens with dlopen when it writes a movie (platform/moviefile.cpp). Both sides are
// built together from this header; the version in the name changes with the entry's signature.
#pragma once

#include <string>

#include "platform/moviefile.h"

// Starts an encoder writing to the sink with settings already checked (movieSizeProblem); null and
// why when it cannot. The caller owns the encoder (delete through MovieEncoder), and the module
// stays loaded for the rest of the process.
extern "C" {
using FraktalMovieStart = platform::MovieEncoder* (*)(platform::ByteSink* sink,
                                                      const platform::MovieSettings* settings, std::string* why);
}

namespace platform {
inline constexpr const char* kMovieModuleName = "fraktal_movie.so";
inline constexpr const char* kMovieModuleEntry = "fraktal_movie_start_v1";
}  // namespace platform
