// fraktal --movie: a zoom from the start scale down to a place, computed without a window, every
// frame the picture --render gives for its view, encoded and written through FFmpeg's libraries,
// with progress on standard error and Ctrl+C, SIGTERM or SIGHUP stopping it without leaving a file.
#pragma once

#include <cstdint>
#include <vector>

#include "app/options.h"

// Runs the movie that options describes (action Movie) and returns the exit status: 0 written,
// 1 not written (no memory, the file could not be written, the encoder failed), 128 + the signal
// when stopped.
int runMovieCommand(const Options& options);

// The view of frame k (0 to options.frames - 1) of the whole movie: the place at the frame's scale
// (zoomFrameScale between the start scale and the place's), its centre read as --render reads it.
ViewSettings movieFrameView(const Options& options, int64_t frame);

// One frame of the movie resampled from a key frame of the same centre: the key frame is
// keyWidth x keyHeight pixels at ratio times the frame's scale (ratio from 1 to keyWidth / width
// and keyHeight / height, so every frame pixel covers at least one key pixel), and each frame
// pixel is the mean of the key pixels under it, weighted by how much of each it covers. Both
// pictures three bytes a pixel, rows top to bottom.
void resampleFrame(const uint8_t* key, int32_t keyWidth, int32_t keyHeight, double ratio, uint8_t* frame,
                   int32_t width, int32_t height);
