// fraktal --render: one picture, or one part of it, computed without a window and written as a PNG
// or BMP file band by band, with a progress line on a terminal and Ctrl+C or a termination signal
// stopping it without leaving a file.
#pragma once

#include "app/options.h"

// Runs the render that options describes (action Render) and returns the exit status: 0 written,
// 1 not written (no memory, the file could not be written), 128 + the signal when stopped.
int runRenderCommand(const Options& options);
