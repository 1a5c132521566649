#pragma once
// Frames of the FFmpeg libraries for the conversion tests: owned, and
// allocated with the libraries' own layout.

#include <memory>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace mvs::cli::test {

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// A frame of format and size with buffers of its own (contents unset).
inline Frame AllocatedFrame(AVPixelFormat format, int width, int height) {
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

}  // namespace mvs::cli::test
