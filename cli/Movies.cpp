/*
 * Reads and writes movies through FFmpeg, each reader and writer with a thread of its own that
 * does the codec work in frame order. The reading thread decodes into a bounded map, from which
 * Take waits for its frame and converts it to RGBA on the caller's thread. Writing runs the other
 * way: Push converts on the caller's thread and queues the result, and the writing thread encodes
 * by index. On each side one mutex and one condition variable guard the map and its flags, and an
 * error on the thread is kept as text for the caller to throw. A written movie is committed by
 * Finish alone.
 */
#include "cli/Movies.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "cli/Pixels.h"
#include "cli/Syntax.h"
#include "cli/Temporaries.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

// Deleters for the smart pointers below. Several of the libraries' free functions take the address
// of a pointer and null it; here that is the deleter's own parameter, which ends with the call.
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
// Memory from av_malloc and its kin has to go back through av_free, not delete.
struct MemoryFreer {
    void operator()(std::uint8_t* memory) const { av_free(memory); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalePtr = std::unique_ptr<SwsContext, ScaleFreer>;
using MemoryPtr = std::unique_ptr<std::uint8_t, MemoryFreer>;

// The text is built in a local buffer and returned as a copy, so threads failing at the same time
// do not share one.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The libraries talk on stderr at their own level; only errors matter here.
void QuietLibraries() {
    // The log level belongs to the whole process, and movies are opened on several threads, so it
    // is set once.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

// The input and the index of its video stream. An AVStream reached through it belongs to the input
// and is valid only as long as that lives.
struct OpenedInput {
    InputPtr format;
    int stream = -1;
};

// VP9 keeps alpha beside the picture, which only libvpx's decoder reads.
bool StoresAlphaApart(const AVStream& stream) {
    const AVDictionaryEntry* mode = av_dict_get(stream.metadata, "alpha_mode", nullptr, 0);
    return stream.codecpar->codec_id == AV_CODEC_ID_VP9 && mode &&
           std::strcmp(mode->value, "1") == 0;
}

const AVCodec* DecoderFor(const AVStream& stream) {
    // An FFmpeg built without libvpx falls through to the default VP9 decoder, which still gives
    // the picture. The result is null when nothing decodes the codec, which the caller has to
    // check.
    if (StoresAlphaApart(stream))
        if (const AVCodec* withAlpha = avcodec_find_decoder_by_name("libvpx-vp9"))
            return withAlpha;
    return avcodec_find_decoder(stream.codecpar->codec_id);
}

// Opens a movie for one user: ProbeMovie and the reading thread each call this and get their own
// context, so neither moves the other's position. Reading still begins at the first packet, since
// the packets looked at for the stream information are kept and handed out again.
OpenedInput OpenMovie(const std::string& path) {
    QuietLibraries();
    std::error_code error;
    // Keeps directories out, and names the libraries would otherwise take for a URL. With the
    // error code passed, a path that cannot be looked up counts as no file instead of throwing.
    if (!fs::is_regular_file(path, error))
        throw Failure(Format("cannot read {}: no such file", path));
    AVFormatContext* raw = nullptr;
    int code = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (code < 0)
        throw Failure(Format("cannot read movie {}: {}", path, AvError(code)));
    // Owned only from here on: a failed open has already freed the context itself.
    OpenedInput opened{InputPtr(raw), -1};
    code = avformat_find_stream_info(raw, nullptr);
    if (code < 0)
        throw Failure(Format("cannot read movie {}: {}", path, AvError(code)));
    opened.stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (opened.stream < 0)
        throw Failure(Format("cannot read movie {}: it has no video", path));
    return opened;
}

// Decides between 16 and 8 bits a channel for the whole path: yuv420p10 has a depth of 10 and is
// read as 16 bits. An unknown format has no descriptor and counts as 8 bits.
bool IsDeep(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && d->comp[0].depth > 8;
}

bool HasAlpha(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// Planar G, B, R (and A) of 8 or 16 bits in the machine's order: copied
// value for value, so a lossless movie reads back exactly what was written.
bool IsPlainPlanarRgb(AVPixelFormat format) {
    // Other planar depths, such as 10-bit GBR, are deep to IsDeep but not listed here, so they go
    // through swscale, which widens them.
    return format == AV_PIX_FMT_GBRP || format == AV_PIX_FMT_GBRAP || format == AV_PIX_FMT_GBRP16 ||
           format == AV_PIX_FMT_GBRAP16;
}

// Picks the coefficients for turning YUV into RGB. A tag decides where there is one listed;
// otherwise the height does, so an untagged 1920x1080 movie gets BT.709 and a 720x576 one BT.601.
int SwsColourSpace(AVColorSpace space, int height) {
    switch (space) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            return SWS_CS_ITU601;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        default:
            // Untagged: what such material usually is.
            return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// Bit-exact, so a movie decodes to the same values on every machine; accurate
// rounding would cost thirty times the time for a difference of one.
constexpr int kScaleFlags = SWS_BILINEAR | SWS_BITEXACT | SWS_FULL_CHR_H_INT;

// Conversions run on the rendering threads, not on the one decoding or
// encoding thread, so they scale with the jobs; each thread keeps its own
// converter for a direction.
struct ThreadScaler {
    SwsContext* context = nullptr;
    // Runs when the thread ends, as the converters are thread-local.
    ~ThreadScaler() { sws_freeContext(context); }
};

// Gives this thread's converter, kept while sizes and formats stay the same and replaced when one
// changes. The pointer is therefore good only until the next call on this thread in the same
// direction. It is null if the libraries cannot convert between the formats.
SwsContext* Scaler(bool toRgba, int width, int height, AVPixelFormat from, AVPixelFormat to) {
    // Two slots, so a thread that reads one movie and writes another does not rebuild its
    // converter twice a frame.
    thread_local ThreadScaler reading, writing;
    ThreadScaler& scaler = toRgba ? reading : writing;
    scaler.context = sws_getCachedContext(scaler.context, width, height, from, width, height, to,
                                          kScaleFlags, nullptr, nullptr, nullptr);
    return scaler.context;
}

// Interleaves the planes, which the libraries order G, B, R, A. Strides are in bytes, so each
// row's address is worked out on bytes before the cast to T. Pass alpha only for a format with a
// fourth plane.
template <class T>
void PlanesToRgba(const AVFrame& frame, std::uint8_t* out, int outStride, bool alpha) {
    // Opaque, for a frame without alpha: the largest value of the type.
    const T max = static_cast<T>(sizeof(T) == 1 ? 255 : 65535);
    for (int y = 0; y < frame.height; ++y) {
        auto row = [&](int plane) {
            return reinterpret_cast<const T*>(frame.data[plane] + static_cast<std::ptrdiff_t>(y) *
                                                                      frame.linesize[plane]);
        };
        const T *g = row(0), *b = row(1), *r = row(2), *a = alpha ? row(3) : nullptr;
        T* o = reinterpret_cast<T*>(out + static_cast<std::ptrdiff_t>(y) * outStride);
        for (int x = 0; x < frame.width; ++x, o += 4) {
            o[0] = r[x];
            o[1] = g[x];
            o[2] = b[x];
            o[3] = a ? a[x] : max;
        }
    }
}

// The reverse of PlanesToRgba, for tightly packed input: row y starts at element y * width * 4, so
// row 2 of a 1920-wide picture starts at 15360. Without alpha the fourth channel is dropped.
template <class T>
void RgbaToPlanes(const T* in, AVFrame& frame, bool alpha) {
    for (int y = 0; y < frame.height; ++y) {
        auto row = [&](int plane) {
            return reinterpret_cast<T*>(frame.data[plane] +
                                        static_cast<std::ptrdiff_t>(y) * frame.linesize[plane]);
        };
        T *g = row(0), *b = row(1), *r = row(2), *a = alpha ? row(3) : nullptr;
        const T* i = in + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) * 4;
        for (int x = 0; x < frame.width; ++x, i += 4) {
            r[x] = i[0];
            g[x] = i[1];
            b[x] = i[2];
            if (a)
                a[x] = i[3];
        }
    }
}

// Packed B, G, R, A of 8 bits (FFV1's 8-bit format with alpha) and back:
// a swap of red and blue, exact both ways.
void SwapRedBlue(const std::uint8_t* in, int inStride, std::uint8_t* out, int outStride, int width,
                 int height) {
    for (int y = 0; y < height; ++y) {
        // Each side has its own stride in bytes, since a library frame's rows may be padded where
        // a render's are not.
        const std::uint8_t* i = in + static_cast<std::ptrdiff_t>(y) * inStride;
        std::uint8_t* o = out + static_cast<std::ptrdiff_t>(y) * outStride;
        for (int x = 0; x < width; ++x, i += 4, o += 4) {
            o[0] = i[2];
            o[1] = i[1];
            o[2] = i[0];
            o[3] = i[3];
        }
    }
}

// swscale's readers fetch whole blocks of pixels, past the end of a row
// and so past the end of the last one; a picture the renders allocated has
// nothing after it. Its last rows go through a copy followed by the
// libraries' padding, zeroed, and the rest straight from the picture: two
// slices that convert exactly as the whole would.
void ScaleUnpadded(SwsContext* scale, const std::uint8_t* pixels, int rowBytes, int height,
                   AVFrame& frame) {
    // Enough last rows to cover the padding, rounded up, so reading past the head still lands
    // inside the picture. With 64 bytes of padding, rows of 7680 bytes need (64 + 7679) / 7680 = 1
    // row, and rows of 16 bytes need (64 + 15) / 16 = 4.
    const int tailRows = std::min(height, (AV_INPUT_BUFFER_PADDING_SIZE + rowBytes - 1) / rowBytes);
    const int head = height - tailRows;
    const int strides[1] = {rowBytes};
    // A picture no taller than the tail has no head and goes through the copy whole. Otherwise the
    // head comes first, as swscale takes its slices in order from one end.
    if (head > 0) {
        const std::uint8_t* planes[1] = {pixels};
        sws_scale(scale, planes, strides, 0, head, frame.data, frame.linesize);
    }
    const std::size_t tailBytes =
        static_cast<std::size_t>(tailRows) * static_cast<std::size_t>(rowBytes);
    const MemoryPtr tail(
        static_cast<std::uint8_t*>(av_mallocz(tailBytes + AV_INPUT_BUFFER_PADDING_SIZE)));
    if (!tail) {
        throw std::bad_alloc();
    }
    std::memcpy(tail.get(),
                pixels + static_cast<std::size_t>(head) * static_cast<std::size_t>(rowBytes),
                tailBytes);
    const std::uint8_t* planes[1] = {tail.get()};
    // The source pointer is the first row of the slice, while the slice's place in the picture is
    // given by head; the destination is still the whole frame.
    sws_scale(scale, planes, strides, head, tailRows, frame.data, frame.linesize);
}

// Why an encoder may refuse a size: its format's colour planes are smaller
// than the picture by whole factors.
std::string SubsamplingNeed(AVPixelFormat format, int width, int height) {
    // Base-two logarithms of the factors: 4:2:0 gives 1 and 1, so 2 by 2, and a 1921x1080 picture
    // fails on 1921 % 2. 4:2:2 gives 1 and 0, so only the width matters.
    int across = 0, down = 0;
    if (av_pix_fmt_get_chroma_sub_sample(format, &across, &down) < 0) {
        return "";
    }
    const int x = 1 << across, y = 1 << down;
    if (width % x == 0 && height % y == 0) {
        // The size fits, so the refusal has another cause and the message says nothing of sizes.
        return "";
    }
    if (x == y) {
        return Format(" (it needs a width and height divisible by {})", x);
    }
    return Format(" (it needs a width divisible by {} and a height by {})", x, y);
}

// An encoder and the pixel format it is fed. ChooseCodec throws rather than return either one
// unset. The codec is the libraries' static data and is not freed.
struct CodecChoice {
    const AVCodec* codec = nullptr;
    AVPixelFormat format = AV_PIX_FMT_NONE;
};

// The list ends with AV_PIX_FMT_NONE. An encoder that lists no formats offers none here, which
// ChooseCodec then refuses.
bool Offers(const AVCodec* codec, AVPixelFormat format) {
    if (!codec->pix_fmts)
        return false;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format)
            return true;
    return false;
}

// Settles the encoder first, from --codec or else the extension, and then its format: the
// preferred one if the encoder offers it, otherwise the closest the libraries find to the RGBA
// being fed in.
CodecChoice ChooseCodec(const std::string& path, const EncodeOptions& options, bool deep) {
    QuietLibraries();
    const std::string extension = OIIO::Strutil::lower(fs::path(path).extension().string());
    std::string name = options.codec;
    std::vector<AVPixelFormat> preferred;
    if (name.empty()) {
        if (extension == ".mp4" || extension == ".m4v") {
            name = "libx264";
            preferred = {AV_PIX_FMT_YUV420P};
        } else if (extension == ".mov") {
            name = "prores_ks";
            preferred = {AV_PIX_FMT_YUVA444P10LE};
        } else if (extension == ".mkv") {
            name = "ffv1";
            preferred = {deep ? AV_PIX_FMT_GBRAP16 : AV_PIX_FMT_BGRA};
        } else if (extension == ".webm") {
            name = "libvpx-vp9";
            preferred = {AV_PIX_FMT_YUVA420P};
        } else {
            throw Failure(
                Format("cannot write {}: no default codec for '{}'; name one with --codec", path,
                       extension));
        }
    } else {
        // A named codec is first tried with planar RGB, which Prepare fills without a colour
        // conversion when the depths agree.
        preferred = {deep ? AV_PIX_FMT_GBRAP16 : AV_PIX_FMT_GBRAP};
    }
    CodecChoice choice;
    choice.codec = avcodec_find_encoder_by_name(name.c_str());
    if (!choice.codec) {
        // The name may be a codec's and not an encoder's: h264 names no encoder, but its
        // descriptor leads to the one FFmpeg has for that codec.
        const AVCodecDescriptor* described = avcodec_descriptor_get_by_name(name.c_str());
        if (described)
            choice.codec = avcodec_find_encoder(described->id);
    }
    // The lookups find audio encoders too, so aac would get this far.
    if (!choice.codec || choice.codec->type != AVMEDIA_TYPE_VIDEO)
        throw UsageFailure(Format("--codec {} is not a video encoder of this FFmpeg", name));
    for (AVPixelFormat format : preferred)
        if (Offers(choice.codec, format))
            choice.format = format;
    if (choice.format == AV_PIX_FMT_NONE && choice.codec->pix_fmts) {
        int loss = 0;
        // The 1 says that alpha is in use, so a format that drops it counts as a loss when the
        // candidates are compared.
        choice.format = avcodec_find_best_pix_fmt_of_list(
            choice.codec->pix_fmts, deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA, 1, &loss);
    }
    if (choice.format == AV_PIX_FMT_NONE)
        throw UsageFailure(Format("--codec {} offers no pixel format this tool can feed", name));
    return choice;
}

}  // namespace

// Goes by the extension alone, in any case, and does not open the file: clip.MOV is a movie, and a
// name without an extension is not.
bool IsMovieName(const std::string& path) {
    const std::string extension = OIIO::Strutil::lower(fs::path(path).extension().string());
    static const char* const kMovies[] = {".mp4", ".mov", ".mkv",  ".webm", ".avi",  ".m4v",
                                          ".mxf", ".mpg", ".mpeg", ".ts",   ".m2ts", ".flv",
                                          ".ogv", ".wmv", ".3gp",  ".y4m",  ".nut"};
    for (const char* movie : kMovies)
        if (extension == movie)
            return true;
    return false;
}

// Reads what the container says, without decoding a frame. The input opened here closes on return,
// so the reading thread opens the file anew.
MovieInfo ProbeMovie(const std::string& path) {
    OpenedInput opened = OpenMovie(path);
    const AVStream* stream = opened.format->streams[opened.stream];
    MovieInfo info;
    info.width = stream->codecpar->width;
    info.height = stream->codecpar->height;
    const auto format = static_cast<AVPixelFormat>(stream->codecpar->format);
    info.deep = IsDeep(format);
    info.alpha = HasAlpha(format) || StoresAlphaApart(*stream);
    info.codec = avcodec_get_name(stream->codecpar->codec_id);
    // The average rate has a numerator of 0 when unknown, and the stream's base rate stands in. If
    // neither is usable, info.rate keeps its default.
    AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        info.rate = {rate.num, static_cast<std::uint32_t>(rate.den)};
    info.frames = stream->nb_frames;
    // Some containers store no frame count. The video stream's packets are then counted, which
    // reads through the file and so takes longer for a long movie.
    if (info.frames <= 0) {
        PacketPtr packet(av_packet_alloc());
        while (av_read_frame(opened.format.get(), packet.get()) >= 0) {
            if (packet->stream_index == opened.stream)
                ++info.frames;
            // Packets of other streams are let go too: each read hands over a new reference, and
            // the next would overwrite it.
            av_packet_unref(packet.get());
        }
    }
    if (info.width <= 0 || info.height <= 0)
        throw Failure(Format("cannot read movie {}: its video has no size", path));
    return info;
}

// What the decoding thread and the callers of Take share. The path, first and ahead are set before
// the thread starts and stay as they are; ready, ended, stop and error change under the mutex.
// Only the thread touches decoded until ended is set, and Take reads it only after that.
struct MovieReader::State {
    std::string path;
    std::int64_t first = 0;
    std::size_t ahead = 1;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::int64_t, FramePtr> ready;  // decoded, converted by whoever takes them
    std::int64_t decoded = 0;
    bool ended = false, stop = false;
    std::string error;
    std::thread thread;

    void Run();
    // false when the reader is stopping.
    bool Deliver(const AVFrame& frame);
    std::shared_ptr<const LoadedImage> Convert(const AVFrame& frame) const;
};

bool MovieReader::State::Deliver(const AVFrame& frame) {
    // Skipped frames count too, so an index is the frame's number in the movie, from 0.
    const std::int64_t index = decoded++;
    // Decoding starts at the beginning, not at a seek: with first at 100, frames 0 to 99 are
    // decoded and dropped here.
    if (index < first)
        return true;
    // A new reference to the same pixels, not a copy of them, so the caller can let go of its own
    // frame at once.
    FramePtr copy(av_frame_clone(&frame));
    if (!copy)
        throw Failure(Format("cannot read {}: out of memory", path));
    std::unique_lock lock(mutex);
    // Holds the decoder back once ahead frames wait. Frames leave the map only through Take, so
    // one nobody takes keeps its room.
    changed.wait(lock, [this] { return ready.size() < ahead || stop; });
    if (stop)
        return false;
    ready.emplace(index, std::move(copy));
    // Wakes every waiter, since callers waiting for different frames share the one condition
    // variable.
    changed.notify_all();
    return true;
}

// Runs on the thread that took the frame, outside the lock, and changes nothing in the state, so
// several frames can be converted at once.
std::shared_ptr<const LoadedImage> MovieReader::State::Convert(const AVFrame& frame) const {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const bool deep = IsDeep(format);
    const AVPixelFormat target = deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA;
    // The picture is the libraries' own frame: swscale's fastest converters
    // write whole blocks of pixels, past the end of a row as far as its
    // stride allows, and leave a row's last pixels unwritten when the stride
    // has no room for the block, so rows sit at the libraries' alignment with
    // their padding after the last. Every pixel is written below: no zeroing.
    FramePtr rgba(av_frame_alloc());
    if (!rgba) {
        throw std::bad_alloc();
    }
    rgba->format = target;
    rgba->width = frame.width;
    rgba->height = frame.height;
    const int code = av_frame_get_buffer(rgba.get(), 0);
    if (code < 0) {
        throw Failure(Format("cannot read {}: {}", path, AvError(code)));
    }
    std::uint8_t* pixels = rgba->data[0];
    const int stride = rgba->linesize[0];
    auto image = std::make_shared<LoadedImage>();
    image->deepFile = deep;
    // The image wraps the frame's pixels without copying them, with the frame's own line size as
    // the stride between rows.
    image->rgba = OIIO::ImageBuf(
        RgbaSpec(frame.width, frame.height, deep ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8),
        pixels, OIIO::AutoStride, stride);
    // Hands the frame to the image, which keeps the pixels alive for as long as it refers to them.
    image->storage = std::shared_ptr<AVFrame>(rgba.release(), FrameFreer{});
    // BGRA and plain planar RGB are rearranged value for value; the other formats go through
    // swscale.
    if (format == AV_PIX_FMT_BGRA) {
        SwapRedBlue(frame.data[0], frame.linesize[0], pixels, stride, frame.width, frame.height);
    } else if (IsPlainPlanarRgb(format)) {
        if (deep) {
            PlanesToRgba<std::uint16_t>(frame, pixels, stride, HasAlpha(format));
        } else {
            PlanesToRgba<std::uint8_t>(frame, pixels, stride, HasAlpha(format));
        }
    } else {
        SwsContext* scale = Scaler(true, frame.width, frame.height, format, target);
        if (!scale)
            throw Failure(Format("cannot convert the frames of {}", path));
        const int* coefficients =
            sws_getCoefficients(SwsColourSpace(frame.colorspace, frame.height));
        // Set for each frame, since the thread's cached converter may last have served another
        // matrix or range. The source's range follows the frame's tag and the RGBA is full range;
        // brightness 0 and 1 << 16, which is 1.0 in 16.16 fixed point, leave the levels alone.
        sws_setColorspaceDetails(scale, coefficients, frame.color_range == AVCOL_RANGE_JPEG,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        std::uint8_t* planes[1] = {pixels};
        const int strides[1] = {stride};
        sws_scale(scale, frame.data, frame.linesize, 0, frame.height, planes, strides);
    }
    return image;
}

// The decoding thread: packets in, frames out through Deliver, until the movie ends, Deliver says
// stop or something throws. Each of these ends at the bottom, where ended is set, so that no Take
// is left waiting.
void MovieReader::State::Run() {
    try {
        OpenedInput opened = OpenMovie(path);
        const AVStream* stream = opened.format->streams[opened.stream];
        const AVCodec* decoder = DecoderFor(*stream);
        if (!decoder)
            throw Failure(Format("cannot read movie {}: no decoder for its video", path));
        CodecPtr codec(avcodec_alloc_context3(decoder));
        // Carries over the size and the codec's header data, which the decoder needs before it is
        // opened.
        avcodec_parameters_to_context(codec.get(), stream->codecpar);
        // A few threads decode faster than frames render; every frame thread
        // holds its own pictures, so more would only cost memory.
        codec->thread_count =
            static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        int code = avcodec_open2(codec.get(), decoder, nullptr);
        if (code < 0)
            throw Failure(Format("cannot decode {}: {}", path, AvError(code)));
        PacketPtr packet(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        bool running = true;
        // Takes all the frames the decoder has ready. A packet may yield none or several, because
        // frames are reordered and frame threads deliver late.
        auto drain = [&] {
            while (running && avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
                running = Deliver(*frame);
                av_frame_unref(frame.get());
            }
        };
        while (running && av_read_frame(opened.format.get(), packet.get()) >= 0) {
            if (packet->stream_index == opened.stream) {
                code = avcodec_send_packet(codec.get(), packet.get());
                if (code < 0 && code != AVERROR(EAGAIN))
                    throw Failure(Format("cannot decode {} after frame {}: {}", path, decoded,
                                         AvError(code)));
                drain();
            }
            av_packet_unref(packet.get());
        }
        if (running) {
            // An empty packet tells the decoder that the input is over, so it gives up the frames
            // it still holds; without this the movie's last ones would be missing.
            avcodec_send_packet(codec.get(), nullptr);
            drain();
        }
    } catch (const std::exception& e) {
        // The error is stored before ended is set, so a Take that wakes to the end also finds the
        // reason.
        std::lock_guard lock(mutex);
        error = e.what();
    }
    std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
}

MovieReader::MovieReader(const std::string& path, MovieInfo info, std::int64_t first, int ahead)
    : info_(std::move(info)), state_(std::make_unique<State>()) {
    state_->path = path;
    state_->first = first;
    // At least one, or Deliver would never find room.
    state_->ahead = static_cast<std::size_t>(std::max(1, ahead));
    // Started last, once the fields it reads are set. It uses a bare pointer to the state, which
    // the destructor keeps alive until the thread has been joined.
    state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

MovieReader::~MovieReader() {
    {
        // Wakes a Deliver that is waiting for room. The lock is let go before the join, because
        // the thread needs it to see stop and to set ended.
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
        state_->changed.notify_all();
    }
    state_->thread.join();
}

// Waits for one frame and removes it, so each can be taken once. Indices below the reader's first
// are never delivered, and asking for one does not get a frame.
std::shared_ptr<const LoadedImage> MovieReader::Take(std::int64_t index) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.ready.count(index) != 0 || s.ended; });
    const auto found = s.ready.find(index);
    // Only the end of decoding brings a caller here without its frame. A stored error explains it
    // better than the count, so it goes first.
    if (found == s.ready.end()) {
        if (!s.error.empty())
            throw Failure(s.error);
        throw Failure(Format("cannot read frame {} of {}: the movie has {} frames", index, s.path,
                             s.decoded));
    }
    const FramePtr frame = std::move(found->second);
    s.ready.erase(found);
    // The room just made lets Deliver put in the next frame.
    s.changed.notify_all();
    // Converting takes long, so the lock goes first and decoding and other Takes carry on
    // meanwhile.
    lock.unlock();
    return s.Convert(*frame);
}

// What the encoding thread and the callers share. Closing says that no more frames are accepted,
// because the caller is done or the encoder stopped; abandon says as well that those left are not
// to be encoded. Once the thread runs, the output is its own until the join, and Prepare reads
// only the codec's size.
struct MovieWriter::State {
    std::string path, temporary;
    // Listed where an interrupt sweeps the unfinished files away.
    std::optional<TemporaryFile> temporaryFile;
    AVFormatContext* output = nullptr;
    CodecPtr codec;
    AVStream* stream = nullptr;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool deep = false, opened = false, finished = false;
    std::size_t ahead = 1;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::int64_t, FramePtr> pending;  // converted by the threads that pushed them
    std::int64_t next = 0;
    bool closing = false, abandon = false;
    std::string error;
    std::thread thread;

    void Run();
    FramePtr Prepare(const OIIO::ImageBuf& image, std::int64_t index) const;
    void Encode(AVFrame* frame);
    void Close();
};

// Makes the encoder's frame on the pushing thread, before Push takes the lock. The image must have
// the writer's size, four channels of the depth that deep names, and rows with no gaps, because
// the converters below step by width * 4.
FramePtr MovieWriter::State::Prepare(const OIIO::ImageBuf& image, std::int64_t index) const {
    FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = codec->width;
    frame->height = codec->height;
    const int code = av_frame_get_buffer(frame.get(), 0);
    if (code < 0)
        throw Failure(Format("cannot write {}: {}", path, AvError(code)));
    const void* pixels = image.localpixels();
    // Deep pixels cannot be swapped byte by byte into this 8-bit format and go through swscale
    // instead.
    if (format == AV_PIX_FMT_BGRA && !deep) {
        SwapRedBlue(static_cast<const std::uint8_t*>(pixels), codec->width * 4, frame->data[0],
                    frame->linesize[0], codec->width, codec->height);
    } else if (IsPlainPlanarRgb(format)) {
        if (deep)
            RgbaToPlanes(static_cast<const std::uint16_t*>(pixels), *frame, HasAlpha(format));
        else
            RgbaToPlanes(static_cast<const std::uint8_t*>(pixels), *frame, HasAlpha(format));
    } else {
        SwsContext* scale = Scaler(false, codec->width, codec->height,
                                   deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA, format);
        if (!scale)
            throw Failure(Format("cannot convert frames for {}", path));
        const bool rgbOut = (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
        // RGB output needs no matrix. For YUV, full-range RGBA becomes limited-range BT.709, which
        // is what the constructor tags the stream as; the two have to change together.
        if (!rgbOut)
            sws_setColorspaceDetails(scale, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                     sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
        ScaleUnpadded(scale, static_cast<const std::uint8_t*>(pixels),
                      codec->width * 4 * (deep ? 2 : 1), codec->height, *frame);
    }
    // The codec's time base is one frame long, so the index is the time.
    frame->pts = index;
    return frame;
}

// Sends one frame, or null to flush, and writes the packets that come out. An encoder that looks
// ahead may give none for a while and several later.
void MovieWriter::State::Encode(AVFrame* frame) {
    int code = avcodec_send_frame(codec.get(), frame);
    if (code < 0)
        throw Failure(Format("cannot encode {}: {}", path, AvError(code)));
    PacketPtr packet(av_packet_alloc());
    while ((code = avcodec_receive_packet(codec.get(), packet.get())) >= 0) {
        // From frames to the container's clock, which may differ: at 25 fps with a stream time
        // base of 1/12800, frame 3 becomes 3 * 12800 / 25 = 1536.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves it blank for the next round, so
        // nothing is released here.
        code = av_interleaved_write_frame(output, packet.get());
        if (code < 0)
            throw Failure(Format("cannot write {}: {}", path, AvError(code)));
    }
    // EAGAIN means that the encoder wants another frame, and EOF that a flush is complete; both
    // are the normal ends of the loop.
    if (code != AVERROR(EAGAIN) && code != AVERROR_EOF)
        throw Failure(Format("cannot encode {}: {}", path, AvError(code)));
}

// The encoding thread. It takes frames strictly by index, however they were pushed, and after the
// last one flushes the encoder and writes the trailer.
void MovieWriter::State::Run() {
    try {
        for (;;) {
            FramePtr frame;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return pending.count(next) != 0 || closing; });
                const auto found = pending.find(next);
                // Closing alone does not stop the loop: frames in the map are encoded as long as
                // the next index is there. A gap ends it and leaves the later frames in the map,
                // where Finish finds them.
                if (found == pending.end() || abandon)
                    break;
                frame = std::move(found->second);
                pending.erase(found);
            }
            Encode(frame.get());
            // Raised only after encoding, so the frame being encoded still counts against the room
            // Push waits for.
            std::lock_guard lock(mutex);
            ++next;
            changed.notify_all();
        }
        if (!abandon) {
            // The flush comes before the trailer, as the held-back packets must be in the file
            // before its index is written.
            Encode(nullptr);
            const int code = av_write_trailer(output);
            if (code < 0)
                throw Failure(Format("cannot write {}: {}", path, AvError(code)));
        }
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex);
        error = e.what();
    }
    std::lock_guard lock(mutex);
    // Set after a failure too, so that a Push waiting for room wakes and throws.
    closing = true;
    changed.notify_all();
}

// Closes the file before freeing the context that holds its handle. A second call finds output
// null and does nothing, so Finish and the destructor can both call it.
void MovieWriter::State::Close() {
    if (output) {
        if (opened)
            avio_closep(&output->pb);
        avformat_free_context(output);
        output = nullptr;
    }
}

MovieWriter::MovieWriter(const std::string& path, int width, int height, bool deep, Fraction fps,
                         const EncodeOptions& options, int ahead)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.path = path;
    s.deep = deep;
    // At least one: with none, Push would not let even the next frame in.
    s.ahead = static_cast<std::size_t>(std::max(1, ahead));
    const CodecChoice choice = ChooseCodec(path, options, deep);
    s.format = choice.format;
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!container)
        throw Failure(Format("cannot write {}: no movie container for its extension", path));
    if (avformat_alloc_output_context2(&s.output, container, nullptr, nullptr) < 0 || !s.output)
        throw Failure(Format("cannot write {}: the container could not be set up", path));

    s.codec.reset(avcodec_alloc_context3(choice.codec));
    AVCodecContext& c = *s.codec;
    c.width = width;
    c.height = height;
    c.pix_fmt = choice.format;
    // The time base is one frame, the rate turned over: 30000/1001 fps gives 1001/30000 s.
    c.time_base = {static_cast<int>(fps.den), fps.num};
    c.framerate = {fps.num, static_cast<int>(fps.den)};
    c.thread_count = 0;
    const bool rgb = IsPlainPlanarRgb(choice.format) || choice.format == AV_PIX_FMT_BGRA;
    c.colorspace = rgb ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_BT709;
    c.color_range = rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (s.output->oformat->flags & AVFMT_GLOBALHEADER)
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const std::string name = choice.codec->name;
    const std::string quality = options.quality ? Format("{}", *options.quality) : "";
    // Each encoder has its own scale of quality, so the number given is passed on as it is.
    // Private options go in before the encoder is opened.
    if (name == "libx264" || name == "libx265") {
        av_opt_set(c.priv_data, "crf", quality.empty() ? "18" : quality.c_str(), 0);
    } else if (name == "libvpx-vp9") {
        av_opt_set(c.priv_data, "crf", quality.empty() ? "30" : quality.c_str(), 0);
        av_opt_set(c.priv_data, "row-mt", "1", 0);
        av_opt_set(c.priv_data, "cpu-used", "4", 0);
        // With no target bit rate, VP9's crf sets a constant quality instead of capping one.
        c.bit_rate = 0;
    } else if (name == "prores_ks") {
        // Of these two profiles only 4444 carries alpha.
        av_opt_set(c.priv_data, "profile", HasAlpha(choice.format) ? "4444" : "hq", 0);
        if (options.quality) {
            c.flags |= AV_CODEC_FLAG_QSCALE;
            // The libraries want lambda units, 118 to a step, so a quality of 5 becomes 590.
            c.global_quality = static_cast<int>(*options.quality * FF_QP2LAMBDA);
        }
    } else if (name == "ffv1") {
        av_opt_set(c.priv_data, "level", "3", 0);
        av_opt_set(c.priv_data, "slices", "24", 0);
        av_opt_set(c.priv_data, "slicecrc", "1", 0);
        if (options.quality)
            std::cerr << "morvenshutter: ffv1 is lossless; --quality has no effect\n";
    } else if (options.quality) {
        c.flags |= AV_CODEC_FLAG_QSCALE;
        c.global_quality = static_cast<int>(*options.quality * FF_QP2LAMBDA);
    }
    int code = avcodec_open2(s.codec.get(), choice.codec, nullptr);
    if (code < 0) {
        throw Failure(Format("cannot write {}: the {} encoder refused {}x{} {}{}: {}", path, name,
                             width, height, av_get_pix_fmt_name(choice.format),
                             SubsamplingNeed(choice.format, width, height), AvError(code)));
    }
    s.stream = avformat_new_stream(s.output, nullptr);
    // Copied after opening, when the encoder has filled in its header data.
    avcodec_parameters_from_context(s.stream->codecpar, s.codec.get());
    // A wish only: writing the header may choose another time base, which is why Encode rescales
    // to the stream's.
    s.stream->time_base = c.time_base;
    s.stream->avg_frame_rate = c.framerate;

    s.temporaryFile.emplace(path);
    s.temporaryFile->Close();  // the muxer opens the file itself
    s.temporary = s.temporaryFile->Name();
    code = avio_open(&s.output->pb, s.temporary.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        s.Close();
        throw Failure(Format("cannot write {}: {}", path, AvError(code)));
    }
    s.opened = true;
    code = avformat_write_header(s.output, nullptr);
    if (code < 0) {
        // The destructor does not run for a constructor that throws, so the file is closed and
        // removed here, closed first.
        s.Close();
        std::error_code ignored;
        fs::remove(s.temporary, ignored);
        throw Failure(Format("cannot write {}: {}", path, AvError(code)));
    }
    // Started last, when the header is written and the output can be left to the thread.
    s.thread = std::thread([state = state_.get()] { state->Run(); });
}

MovieWriter::~MovieWriter() {
    State& s = *state_;
    // Joinable here means that Finish has not joined it: the remaining frames are dropped, and the
    // thread is waited for before its output is closed.
    if (s.thread.joinable()) {
        {
            std::lock_guard lock(s.mutex);
            s.closing = s.abandon = true;
            s.changed.notify_all();
        }
        s.thread.join();
    }
    s.Close();
    // Leaves no partial file behind unless Finish has committed it.
    if (!s.finished && !s.temporary.empty()) {
        std::error_code ignored;
        fs::remove(s.temporary, ignored);
    }
}

bool MovieWriter::HoldsAlpha() const {
    return HasAlpha(state_->format);
}

std::string MovieWriter::Describe() const {
    return Format("{} {}", state_->codec->codec->name, av_get_pix_fmt_name(state_->format));
}

// Queues one frame, in whatever order the callers come. It blocks while the frame is too far
// ahead, and throws if the encoder failed or was told to stop.
void MovieWriter::Push(std::int64_t index, OIIO::ImageBuf image) {
    State& s = *state_;
    FramePtr frame = s.Prepare(image, index);
    std::unique_lock lock(s.mutex);
    // With next at 10 and ahead at 4, frames 10 to 13 go in and 14 waits until 10 is encoded. The
    // frame the encoder needs next is within the limit, so callers waiting with later ones cannot
    // block it.
    s.changed.wait(
        lock, [&] { return index < s.next + static_cast<std::int64_t>(s.ahead) || s.closing; });
    // A failure sets closing as well, so the error is looked at first; otherwise its text would be
    // lost behind MovieAbandoned.
    if (!s.error.empty())
        throw Failure(s.error);
    if (s.closing)
        throw MovieAbandoned(Format("cannot write {}: the encoder stopped", s.path));
    s.pending.emplace(index, std::move(frame));
    s.changed.notify_all();
}

// Call once, after the last Push has returned. It lets the thread encode what is queued, waits for
// it and only then commits the file.
void MovieWriter::Finish() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.closing = true;
        s.changed.notify_all();
    }
    s.thread.join();
    if (!s.error.empty())
        throw Failure(s.error);
    // Frames left over mean a gap: after 0, 1 and 3 the thread stops with next at 2, and 3 is
    // still here.
    if (!s.pending.empty())
        throw Failure(Format("cannot write {}: frame {} never came", s.path, s.next));
    // Closing writes out what is still buffered, so it has to come before the commit.
    s.Close();
    s.temporaryFile->Commit();
    s.finished = true;
}

// Only gives the signal: waiting Pushes throw MovieAbandoned, and the thread stops before its next
// frame. The destructor does the waiting and the removal.
void MovieWriter::Abandon() {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    s.closing = s.abandon = true;
    s.changed.notify_all();
}

}  // namespace mvs::cli
