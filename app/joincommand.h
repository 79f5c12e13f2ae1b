// fraktal --join OUT PART...: the bands of one picture, rendered apart (--tile, or --region the
// picture's width wide), streamed through the picture encoder in order into one file that carries
// the whole picture's text. Any band heights, so any band count fits any height.
#pragma once

#include "app/options.h"

// Runs the join that options describes (action Join) and returns the exit status: 0 written, 1 a
// part that does not belong or cannot be read, or the file could not be written, 128 + the signal
// when stopped.
int runJoinCommand(const Options& options);
