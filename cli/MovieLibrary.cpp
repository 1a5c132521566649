/*
 * Moves pictures between FFmpeg frames and packed R, G, B, A: plain loops copy the samples of
 * formats that need no arithmetic, and swscale converts the rest through contexts kept per thread.
 * The format queries tell a caller which route fits; the loops take the depth and alpha they are
 * given without checking them against the frame. The libraries' log lines pass through a callback
 * into the tool's log, from which AvError adds the last error to its text.
 */
#include "cli/MovieLibrary.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "cli/Dispatch.h"
#include "cli/LibraryLogs.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// As a thread_local it is destroyed when its thread ends, taking the context along;
// sws_freeContext accepts the null of a direction never used.
struct ThreadScaler {
    SwsContext* context = nullptr;
    ~ThreadScaler() { sws_freeContext(context); }
};

template <class T>
void PlanesToRgbaOf(const AVFrame& frame, std::uint8_t* out, int outStride, bool alpha) {
    const T max = static_cast<T>(sizeof(T) == 1 ? 255 : 65535);
    for (int y = 0; y < frame.height; ++y) {
        // Strides count bytes, so the offset is added before the cast to T; the signed type also
        // carries a negative linesize.
        auto row = [&](int plane) {
            return reinterpret_cast<const T*>(frame.data[plane] + static_cast<std::ptrdiff_t>(y) *
                                                                      frame.linesize[plane]);
        };
        // FFmpeg's planar RGB stores green first, then blue, then red.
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

template <class T>
void RgbaToPlanesOf(const T* in, AVFrame& frame, int top, int rows, bool alpha) {
    for (int y = top; y < top + rows; ++y) {
        auto row = [&](int plane) {
            return reinterpret_cast<T*>(frame.data[plane] +
                                        static_cast<std::ptrdiff_t>(y) * frame.linesize[plane]);
        };
        T *g = row(0), *b = row(1), *r = row(2), *a = alpha ? row(3) : nullptr;
        // The input starts at the band's first row and is counted in channels, not bytes: with top
        // 270 and width 1920, frame row 271 reads from channel 7680. Calls for separate bands
        // write separate rows.
        const T* i =
            in + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(frame.width) * 4;
        for (int x = 0; x < frame.width; ++x, i += 4) {
            r[x] = i[0];
            g[x] = i[1];
            b[x] = i[2];
            if (a) {
                a[x] = i[3];
            }
        }
    }
}

// Every line the libraries log, sent on as a piece of text under the name
// of what logs it: never to stderr with the object's address as their own
// handler does.
void LibraryLog(void* object, int level, const char* format, va_list arguments) {
    // Larger levels matter less. av_log hands a custom callback every line, so the filter has to
    // be here.
    if (level > av_log_get_level()) {
        return;
    }
    // A logging object starts with a pointer to its AVClass, hence the double pointer; either one
    // may be null.
    const AVClass* const* kind = static_cast<const AVClass* const*>(object);
    const char* speaker = kind != nullptr && *kind != nullptr ? (*kind)->item_name(object) : "";
    // A parser's context names itself "NULL".
    if (speaker == nullptr || std::strcmp(speaker, "NULL") == 0) {
        speaker = "ffmpeg";
    }
    // Measuring uses up a va_list, so it runs on a copy and leaves the original for the
    // formatting.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) {
        return;
    }
    // One byte more for the terminator vsnprintf writes, dropped again below.
    std::string piece(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(piece.data(), piece.size(), format, arguments);
    piece.pop_back();
    TakeLibraryLog(speaker, level <= AV_LOG_ERROR, piece);
}

}  // namespace

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    const std::string said = LastLibraryError();
    return said.empty() ? std::string(text) : Format("{} ({})", text, said);
}

void QuietLibraries() {
    static std::once_flag once;
    // The callback is installed once per process, while the level is set on each call. Errors pass
    // at either level, so AvError has them even when logs are not shown.
    std::call_once(once, [] { av_log_set_callback(LibraryLog); });
    av_log_set_level(LibraryLogsShown() ? AV_LOG_INFO : AV_LOG_ERROR);
}

bool IsDeep(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // More than 8 bits counts as deep, so 10-bit video is read into 16-bit channels. An unknown
    // format has no descriptor and is not deep.
    return d != nullptr && d->comp[0].depth > 8;
}

bool HasAlpha(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

bool IsPlainPlanarRgb(AVPixelFormat format) {
    // Planar RGB of 10 bits is left out: its white, 1023, copied unscaled into 16 bits would be
    // almost black.
    return format == AV_PIX_FMT_GBRP || format == AV_PIX_FMT_GBRAP || format == AV_PIX_FMT_GBRP16 ||
           format == AV_PIX_FMT_GBRAP16;
}

AVColorSpace ConvertedMatrix(AVColorSpace space, int height) {
    switch (space) {
        case AVCOL_SPC_BT709:
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_SMPTE240M:
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return space;
        default:
            // Untagged: what such material usually is.
            return height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    }
}

int SwsColourSpace(AVColorSpace space, int height) {
    switch (ConvertedMatrix(space, height)) {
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
        // Not reached: ConvertedMatrix returns only the matrices listed above.
        default:
            return SWS_CS_ITU709;
    }
}

SwsContext* Scaler(bool toRgba, int width, int height, AVPixelFormat from, AVPixelFormat to) {
    thread_local ThreadScaler reading, writing;
    ThreadScaler& scaler = toRgba ? reading : writing;
    // Returns the same context while the arguments match, else frees it and builds another, so a
    // caller must neither free the result nor keep it across a call with other arguments. Null
    // means failure.
    scaler.context = sws_getCachedContext(scaler.context, width, height, from, width, height, to,
                                          kScaleFlags, nullptr, nullptr, nullptr);
    return scaler.context;
}

void PlanesToRgba(const AVFrame& frame, std::uint8_t* out, int outStride, bool deep, bool alpha) {
    DispatchDepth(deep, [&]<class Pixel>(std::type_identity<Pixel>) {
        PlanesToRgbaOf<decltype(Pixel::alpha)>(frame, out, outStride, alpha);
    });
}

void RgbaToPlanes(const void* in, AVFrame& frame, int top, int rows, bool deep, bool alpha) {
    DispatchDepth(deep, [&]<class Pixel>(std::type_identity<Pixel>) {
        using Channel = decltype(Pixel::alpha);
        RgbaToPlanesOf(static_cast<const Channel*>(in), frame, top, rows, alpha);
    });
}

void SwapRedBlue(const std::uint8_t* in, int inStride, std::uint8_t* out, int outStride, int width,
                 int height) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* i = in + static_cast<std::ptrdiff_t>(y) * inStride;
        std::uint8_t* o = out + static_cast<std::ptrdiff_t>(y) * outStride;
        for (int x = 0; x < width; ++x, i += 4, o += 4) {
            // Red is overwritten before it is read for o[2], so in and out must be different
            // buffers.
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
void ScaleUnpadded(SwsContext* scale, const std::uint8_t* pixels, int rowBytes, int top, int height,
                   AVFrame& frame) {
    // Rounded up to the rows that cover the padding: with 64 bytes of it, rows of 40 bytes give 2,
    // rows of 7680 give 1. A shorter picture goes through the copy whole.
    const int tailRows = std::min(height, (AV_INPUT_BUFFER_PADDING_SIZE + rowBytes - 1) / rowBytes);
    const int head = height - tailRows;
    // swscale reads four planes' pointers and strides, whatever the format.
    const int strides[4] = {rowBytes};
    if (head > 0) {
        const std::uint8_t* planes[4] = {pixels};
        sws_scale(scale, planes, strides, top, head, frame.data, frame.linesize);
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
    const std::uint8_t* planes[4] = {tail.get()};
    // Must follow the head: swscale takes the slices of a picture in order and carries state
    // between them.
    sws_scale(scale, planes, strides, top + head, tailRows, frame.data, frame.linesize);
}

}  // namespace mvs::cli
