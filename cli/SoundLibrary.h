#pragma once
// What the sound reader and writer share of the FFmpeg libraries: guards
// for the resampler and the sample queue, and a layout from its facts.

#include <memory>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "cli/MovieLibrary.h"
#include "cli/SoundReader.h"

namespace mvs::cli {

struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct SampleQueueFreer {
    void operator()(AVAudioFifo* queue) const { av_audio_fifo_free(queue); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;
using SampleQueuePtr = std::unique_ptr<AVAudioFifo, SampleQueueFreer>;

// The layout of info's channels: its mask, else the usual one for their number.
inline AVChannelLayout LayoutOf(const SoundInfo& info) {
    AVChannelLayout layout{};
    if (info.mask == 0 || av_channel_layout_from_mask(&layout, info.mask) < 0) {
        av_channel_layout_default(&layout, info.channels);
    }
    return layout;
}

// The facts of a layout at a rate, for the sound an output is made at.
SoundInfo InfoOf(const AVChannelLayout& layout, int rate, int bits);

// The first audio stream's facts of a container whose streams were found,
// or nothing for a movie without sound. Throws Failure, naming path, for a
// sound whose rate or channels are not given.
std::optional<SoundInfo> SoundIn(const AVFormatContext& format, const std::string& path);

}  // namespace mvs::cli
