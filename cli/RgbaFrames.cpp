/*
 * Converts a decoded frame to packed RGBA by one of three routes. ScaleToRgba() takes the direct
 * 4:2:0 loops when source and target allow it, and otherwise goes through ConverterToRgba(), which
 * uses a threaded context for more than one band and the shared single-call scaler for the rest.
 * The threaded context is kept per thread, so callers on different threads do not share one.
 */
#include "cli/RgbaFrames.h"

#include "cli/MovieLibrary.h"
#include "cli/Yuv420Rgba.h"

namespace mvs::cli {
namespace {

// This thread's converter that converts a whole frame in bands: the
// converter's own threads each make a band of rows from the whole source,
// with the coefficients of the one-call converter. Kept between frames.
SwsContext* BandedScaler(int width, int height, AVPixelFormat from, AVPixelFormat to, int bands) {
    struct Held {
        ScalePtr context;
        int width = 0, height = 0, bands = 0;
        AVPixelFormat from = AV_PIX_FMT_NONE, to = AV_PIX_FMT_NONE;
    };
    thread_local Held held;
    // Reused only when size, both formats and band count all match, since these are fixed when the
    // context is initialised.
    if (held.context && held.width == width && held.height == height && held.from == from &&
        held.to == to && held.bands == bands) {
        return held.context.get();
    }
    // Emptied before the new context is built: if a step below fails, nothing stale is left to
    // match and the next call tries again.
    held = Held{};
    ScalePtr context(sws_alloc_context());
    SwsContext* c = context.get();
    if (c == nullptr || av_opt_set_int(c, "srcw", width, 0) < 0 ||
        av_opt_set_int(c, "srch", height, 0) < 0 || av_opt_set_int(c, "dstw", width, 0) < 0 ||
        av_opt_set_int(c, "dsth", height, 0) < 0 ||
        av_opt_set_pixel_fmt(c, "src_format", from, 0) < 0 ||
        av_opt_set_pixel_fmt(c, "dst_format", to, 0) < 0 ||
        av_opt_set_int(c, "sws_flags", kScaleFlags, 0) < 0 ||
        av_opt_set_int(c, "threads", bands, 0) < 0 || sws_init_context(c, nullptr, nullptr) < 0) {
        return nullptr;
    }
    held = Held{std::move(context), width, height, bands, from, to};
    return held.context.get();
}

}  // namespace

bool ScaleToRgba(const AVFrame& frame, AVFrame& rgba, int bands) {
    if (rgba.format == AV_PIX_FMT_RGBA && ConvertsAsYuv420(frame)) {
        Yuv420ToRgba(frame, rgba.data[0], rgba.linesize[0]);
        return true;
    }
    return ConverterToRgba(frame, rgba, bands);
}

bool ConverterToRgba(const AVFrame& frame, AVFrame& rgba, int bands) {
    const auto from = static_cast<AVPixelFormat>(frame.format);
    const auto to = static_cast<AVPixelFormat>(rgba.format);
    SwsContext* scale = bands > 1 ? BandedScaler(frame.width, frame.height, from, to, bands)
                                  : Scaler(true, frame.width, frame.height, from, to);
    if (scale == nullptr) {
        return false;
    }
    const int* coefficients = sws_getCoefficients(SwsColourSpace(frame.colorspace, frame.height));
    // Set for every frame, because a kept context is matched by size and format, not by matrix or
    // range. The output is full range; 0 and 1 << 16 leave brightness, contrast and saturation
    // unchanged.
    sws_setColorspaceDetails(scale, coefficients, frame.color_range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    if (bands > 1) {
        return sws_scale_frame(scale, &rgba, &frame) >= 0;
    }
    sws_scale(scale, frame.data, frame.linesize, 0, frame.height, rgba.data, rgba.linesize);
    return true;
}

}  // namespace mvs::cli
