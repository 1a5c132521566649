#pragma once
// What the movie reader and writer share of the FFmpeg libraries: guards
// for their objects, their error text, facts of pixel formats, and the
// conversions of pictures between their formats and R, G, B, A.

#include <cstdint>
#include <memory>
#include <string>

#include "cli/Jobs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace mvs::cli {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct MemoryFreer {
    void operator()(std::uint8_t* memory) const { av_free(memory); }
};
struct ParametersFreer {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalePtr = std::unique_ptr<SwsContext, ScaleFreer>;
using MemoryPtr = std::unique_ptr<std::uint8_t, MemoryFreer>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersFreer>;

// The library's text for code, and after it the last error a library
// logged, which says why: "Generic error in an external library (libx264:
// width not divisible by 2 (63x63))".
std::string AvError(int code);

// A movie open for demuxing, its streams found, and its best video stream.
struct OpenedInput {
    InputPtr format;
    int stream = -1;
};

// What a probe found of a movie's video: its stream, among how many the
// container declared, and the parameters that decode it.
struct ProbedVideo {
    int stream = -1;
    unsigned streams = 0;
    ParametersPtr parameters;
};

// Opens path (checked readable, every declared video size held to limit).
// Throws Failure naming the file, for a movie without video too. Given
// what a probe of the same file found, a container that declares the same
// streams in its header is not searched for them again: its video stream
// takes back the parameters the probe found.
OpenedInput OpenMovie(const std::string& path, const SizeLimit& limit,
                      const ProbedVideo* known = nullptr);

// Sends the libraries' logs through the tool's (cli/LibraryMessages.h):
// off stderr, their errors kept for AvError, unless --verbose shows them.
// Called before the libraries are used.
void QuietLibraries();

bool IsDeep(AVPixelFormat format);
bool HasAlpha(AVPixelFormat format);
// Planar G, B, R (and A) of 8 or 16 bits in the machine's order: copied
// value for value, so a lossless movie reads back exactly what was written.
bool IsPlainPlanarRgb(AVPixelFormat format);
// The matrix a picture of that height is converted with: its own where
// the converter knows it; untagged or unknown, what such material usually
// is.
AVColorSpace ConvertedMatrix(AVColorSpace space, int height);
// The converter's coefficients of ConvertedMatrix(space, height).
int SwsColourSpace(AVColorSpace space, int height);

// Bit-exact, so a movie decodes to the same values on every machine, and
// rounded to nearest with chroma at full resolution both ways, so a flat
// colour decodes to the RGB it stands for and encodes back to its own Y,
// Cb, Cr. The fast paths round down: a darker picture each way, by one or
// two code values. Accuracy costs about 10 ms more a 1080p frame to R, G,
// B, A on one core (0.6 ms fast), and encoding from it 2 ms less.
inline constexpr int kScaleFlags =
    SWS_BILINEAR | SWS_BITEXACT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

// This thread's converter of one direction (to R, G, B, A or from it),
// kept between frames. Conversions run on the rendering threads, not on the
// one decoding or encoding thread, so they scale with the jobs.
SwsContext* Scaler(bool toRgba, int width, int height, AVPixelFormat from, AVPixelFormat to);

// Planar G, B, R (and A) into rows of R, G, B, A `outStride` bytes apart,
// of 16 bits when deep, else 8; opaque without alpha.
void PlanesToRgba(const AVFrame& frame, std::uint8_t* out, int outStride, bool deep, bool alpha);
// Contiguous rows of R, G, B, A into the frame's planes, the same way back:
// `rows` of them into the frame's rows from `top` on.
void RgbaToPlanes(const void* in, AVFrame& frame, int top, int rows, bool deep, bool alpha);

// Packed B, G, R, A of 8 bits (FFV1's 8-bit format with alpha) and back:
// a swap of red and blue, exact both ways.
void SwapRedBlue(const std::uint8_t* in, int inStride, std::uint8_t* out, int outStride, int width,
                 int height);

// Converts `height` rows `rowBytes` apart, the source's rows from `top` on,
// into frame through scale, reading nothing past the picture's last row:
// the frame's slices given in order from the top make the whole frame's
// bytes.
void ScaleUnpadded(SwsContext* scale, const std::uint8_t* pixels, int rowBytes, int top, int height,
                   AVFrame& frame);

}  // namespace mvs::cli
