// The movie encoder, built as a module of its own (fraktal_movie.so) that the program loads only
// when it writes a movie, so FFmpeg's libraries and their codecs stay out of every other start (see
// moviefile.cpp). libavcodec encodes each frame, libavformat muxes the packets into the
// container, and a custom I/O context hands the muxer's bytes to the ByteSink at the positions it
// asks for (Matroska and MP4 go back to their headers at the end). FFV1 takes RGB as four bytes
// a pixel (blue, green, red, unused), filled here byte for byte; H.264 and VP9 take 4:2:0 YUV (BT.709, limited range) made by libswscale.
#include "platform/moviemodule.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

std::string errorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// The muxer's bytes into the sink: it writes at its own position and seeks back and forth.
struct SinkIo {
    ByteSink* sink = nullptr;
    int64_t position = 0;
    int64_t end = 0;
    int error = 0;  // errno of the write that failed
};

int writeToSink(void* opaque, uint8_t* data, int size) {
    SinkIo& io = *static_cast<SinkIo*>(opaque);
    errno = 0;
    if (!io.sink->writeAt(static_cast<uint64_t>(io.position), data, static_cast<size_t>(size))) {
        io.error = errno != 0 ? errno : EIO;
        return AVERROR(io.error);
    }
    io.position += size;
    io.end = std::max(io.end, io.position);
    return size;
}

int64_t seekInSink(void* opaque, int64_t offset, int whence) {
    SinkIo& io = *static_cast<SinkIo*>(opaque);
    int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return io.end;
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = io.position + offset; break;
    case SEEK_END: to = io.end + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    io.position = to;
    return to;
}

constexpr int kIoBufferBytes = 1 << 16;

class FfmpegMovie final : public MovieEncoder {
public:
    ~FfmpegMovie() override {
        avcodec_free_context(&codec_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        sws_freeContext(scaler_);
        if (format_) {
            if (format_->pb) {
                av_freep(&format_->pb->buffer);
                avio_context_free(&format_->pb);
            }
            avformat_free_context(format_);
        }
    }

    bool start(ByteSink& sink, const MovieSettings& settings) {
        settings_ = settings;
        io_.sink = &sink;
        const char* muxer = settings.format == MovieFormat::Mkv ? "matroska"
                            : settings.format == MovieFormat::Mp4 ? "mp4" : "webm";
        const char* encoder = settings.format == MovieFormat::Mkv ? "ffv1"
                              : settings.format == MovieFormat::Mp4 ? "libx264" : "libvpx-vp9";
        const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
        if (!codec) return fail(std::string("this FFmpeg has no ") + encoder + " encoder");
        if (avformat_alloc_output_context2(&format_, nullptr, muxer, nullptr) < 0 || !format_)
            return fail(std::string("this FFmpeg has no ") + muxer + " muxer");
        // The same settings give the same bytes: no random identifiers, no library versions.
        format_->flags |= AVFMT_FLAG_BITEXACT;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        if (!buffer) return fail("not enough memory");
        format_->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, &io_, nullptr, writeToSink, seekInSink);
        if (!format_->pb) {
            av_free(buffer);
            return fail("not enough memory");
        }
        AVStream* stream = avformat_new_stream(format_, nullptr);
        codec_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!stream || !codec_ || !frame_ || !packet_) return fail("not enough memory");
        stream_ = stream;

        codec_->width = settings.width;
        codec_->height = settings.height;
        codec_->time_base = AVRational{1, settings.fps};
        codec_->framerate = AVRational{settings.fps, 1};
        codec_->flags |= AV_CODEC_FLAG_BITEXACT;
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        AVDictionary* options = nullptr;
        if (settings.format == MovieFormat::Mkv) {
            // Version 3 in slices (coded side by side), each checked by its CRC; every frame a key frame.
            codec_->pix_fmt = AV_PIX_FMT_BGR0;
            codec_->gop_size = 1;
            codec_->level = 3;
            codec_->thread_count = cores;
            av_dict_set(&options, "slices", "4", 0);
            av_dict_set(&options, "slicecrc", "1", 0);
        } else {
            codec_->pix_fmt = AV_PIX_FMT_YUV420P;
            codec_->color_range = AVCOL_RANGE_MPEG;
            codec_->colorspace = AVCOL_SPC_BT709;
            codec_->color_primaries = AVCOL_PRI_BT709;
            codec_->color_trc = AVCOL_TRC_BT709;
            codec_->gop_size = std::max(1, settings.fps * 5);
            codec_->thread_count = cores;
            const std::string crf = std::to_string(settings.quality);
            av_dict_set(&options, "crf", crf.c_str(), 0);
            if (settings.format == MovieFormat::Mp4) {
                av_dict_set(&options, "preset", "medium", 0);
                av_dict_set(&options, "profile", "high", 0);
            } else {
                codec_->bit_rate = 0;  // constant quality
                av_dict_set(&options, "deadline", "good", 0);
                av_dict_set(&options, "cpu-used", "4", 0);
                av_dict_set(&options, "row-mt", "1", 0);
            }
        }
        const int opened = avcodec_open2(codec_, codec, &options);
        av_dict_free(&options);
        if (opened < 0) return fail(std::string("the ") + encoder + " encoder refused the movie: " + errorText(opened));
        if (avcodec_parameters_from_context(stream->codecpar, codec_) < 0) return fail("not enough memory");
        stream->time_base = codec_->time_base;
        stream->avg_frame_rate = codec_->framerate;
        if (!settings.comment.empty()) av_dict_set(&format_->metadata, "comment", settings.comment.c_str(), 0);

        frame_->format = codec_->pix_fmt;
        frame_->width = settings.width;
        frame_->height = settings.height;
        frame_->color_range = codec_->color_range;
        frame_->colorspace = codec_->colorspace;
        frame_->color_primaries = codec_->color_primaries;
        frame_->color_trc = codec_->color_trc;
        if (av_frame_get_buffer(frame_, 0) < 0) return fail("not enough memory");
        if (codec_->pix_fmt == AV_PIX_FMT_YUV420P) {
            scaler_ = sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGB24, settings.width, settings.height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr);
            if (!scaler_) return fail("no colour conversion from RGB to 4:2:0");
            // BT.709 coefficients from full-range RGB to limited-range YUV, as the stream says.
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(scaler_, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
        }
        AVDictionary* muxing = nullptr;
        const int written = avformat_write_header(format_, &muxing);
        av_dict_free(&muxing);
        if (written < 0) return failWrite(written);
        return true;
    }

    bool writeFrame(const uint8_t* rgb) override {
        if (failed_) return false;
        const int writable = av_frame_make_writable(frame_);
        if (writable < 0) return failWrite(writable);
        const int w = settings_.width, h = settings_.height;
        if (scaler_) {
            const uint8_t* source[1] = {rgb};
            const int stride[1] = {3 * w};
            sws_scale(scaler_, source, stride, 0, h, frame_->data, frame_->linesize);
        } else {
            for (int y = 0; y < h; ++y) {
                const uint8_t* in = rgb + static_cast<size_t>(y) * 3 * static_cast<size_t>(w);
                uint8_t* out = frame_->data[0] + static_cast<ptrdiff_t>(y) * frame_->linesize[0];
                for (int x = 0; x < w; ++x) {
                    out[4 * x] = in[3 * x + 2];
                    out[4 * x + 1] = in[3 * x + 1];
                    out[4 * x + 2] = in[3 * x];
                    out[4 * x + 3] = 0;
                }
            }
        }
        frame_->pts = next_++;
        // The first frame is a key frame whatever the encoder's schedule.
        frame_->pict_type = frame_->pts == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        return send(frame_);
    }

    bool finish() override {
        if (failed_) return false;
        if (!send(nullptr)) return false;
        const int trailer = av_write_trailer(format_);
        if (trailer < 0) return failWrite(trailer);
        avio_flush(format_->pb);
        if (format_->pb->error < 0) return failWrite(format_->pb->error);
        return true;
    }

    std::string why() const override { return why_; }

private:
    bool fail(std::string why) {
        failed_ = true;
        why_ = std::move(why);
        return false;
    }
    // A failed write keeps its errno for the caller; an encoder's failure says what FFmpeg said.
    bool failWrite(int error) {
        failed_ = true;
        if (io_.error != 0) {
            why_ = std::strerror(io_.error);
            errno = io_.error;
        } else {
            why_ = errorText(error);
        }
        return false;
    }

    // Hands the frame (null: the end) to the encoder and writes every packet it gives back.
    bool send(const AVFrame* frame) {
        int result = avcodec_send_frame(codec_, frame);
        if (result < 0) return failWrite(result);
        for (;;) {
            result = avcodec_receive_packet(codec_, packet_);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
            if (result < 0) return failWrite(result);
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            result = av_interleaved_write_frame(format_, packet_);
            if (result < 0) return failWrite(result);
        }
    }

    MovieSettings settings_;
    SinkIo io_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int64_t next_ = 0;
    bool failed_ = false;
    std::string why_;
};

}  // namespace

}  // namespace platform

// The settings were checked by the caller (startMovie).
extern "C" __attribute__((visibility("default"))) platform::MovieEncoder* fraktal_movie_start_v1(
    platform::ByteSink* sink, const platform::MovieSettings* settings, std::string* why) {
    // FFmpeg's own messages would go to standard error, over the progress line; its failures come
    // back here instead.
    av_log_set_level(AV_LOG_QUIET);
    auto movie = std::make_unique<platform::FfmpegMovie>();
    if (!movie->start(*sink, *settings)) {
        *why = movie->why();
        return nullptr;
    }
    return movie.release();
}
