// fraktal --render: one picture, or one part of it, computed without a window and written as a PNG
// or BMP file band by band, with its progress on standard error, and a stop signal ending it
// without leaving a file. Also what the commands that write a picture file share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/options.h"
#include "platform/picturefile.h"
#include "platform/safewrite.h"

// Runs the render that options describes (action Render) and returns the exit status: 0 written
// (or kept, with --resume), 1 not written (no memory, the file could not be written), 128 + the
// signal when stopped.
int runRenderCommand(const Options& options);

// "fraktal: could not write PATH: reason" on standard error; returns 1.
int couldNotWrite(const std::string& path, int error);
// "fraktal: stopped by SIGxxx; PATH was not written"; returns 128 + the signal.
int stoppedWithout(const std::string& path);
// Installs the stop signals, opens the target's temporary file (a BMP's whole size reserved) and
// starts the encoder, all before any work: 0, or the status to end with (the reason told).
int startPictureFile(platform::SafeFile& file, const std::string& path, platform::PictureFormat format,
                     int32_t width, int32_t height, const platform::PictureInfo& info,
                     std::unique_ptr<platform::PictureEncoder>& encoder);
// Renames a finished file over its target unless a stop came first: 0, or the status to end with.
int publishPicture(platform::SafeFile& file, const std::string& path);
