// Movie files written a frame at a time through FFmpeg's libraries (no outside program): lossless
// FFV1 in Matroska (.mkv, RGB: every frame decodes to exactly the bytes it was given), H.264
// in MP4 (.mp4, libx264, 4:2:0) and VP9 in WebM (.webm, libvpx, 4:2:0). The muxer writes to a
// ByteSink, so a movie goes through the same safe write as a picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/picturefile.h"

namespace platform {

enum class MovieFormat { Mkv, Mp4, Webm };

// The format a file name's ending (any case) asks for; false for any other ending.
bool movieFormatOfName(std::string_view name, MovieFormat& format);

constexpr int32_t kMaxMovieQuality = 51;      // the H.264 quantiser's range; 0 the best
constexpr int32_t kDefaultMovieQuality = 20;  // what --quality is when not given

// Why a movie of that size cannot be written in that format (one line, no full stop), or "" when
// it can: 4:2:0 needs even sides; H.264 at most its largest level's frame, 139264 macroblocks
// (8192x4352) and 16880 pixels a side; VP9 16384 a side.
std::string movieSizeProblem(MovieFormat format, int32_t width, int32_t height);

struct MovieSettings {
    MovieFormat format = MovieFormat::Mkv;
    int32_t width = 0, height = 0;
    int32_t fps = 30;
    int32_t quality = kDefaultMovieQuality;  // .mp4 and .webm: the constant-quality level
    std::string comment;                     // a tag of the file ("comment")
};

// Takes frames in order: width x height pixels, three bytes each (red, green, blue), row after row.
// Every call returns false once a write or the encoder failed (why() says so); finish() after the
// last frame writes what the encoder held back and the file's index.
class MovieEncoder {
public:
    virtual ~MovieEncoder() = default;
    virtual bool writeFrame(const uint8_t* rgb) = 0;
    virtual bool finish() = 0;
    virtual std::string why() const = 0;  // the last failure, one line
};

// Starts a movie and writes its headers at once; null (and why) when the encoder cannot be opened
// with these settings or the first write failed. The sink must outlive the encoder. The first
// frame is always a key frame, so a movie started at any frame can be joined to the one before it
// by stream copy.
std::unique_ptr<MovieEncoder> startMovie(ByteSink& sink, const MovieSettings& settings, std::string& why);

}  // namespace platform
