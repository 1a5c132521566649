// A movie's sound encoded: float planes from the track converted to the
// encoder's samples by libswresample, a frame of the encoder's size at a
// time, stamped by the samples before it.

#include "cli/SoundWriter.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "cli/Choices.h"
#include "cli/Muxing.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

// A frame's samples where the encoder leaves the size to us (PCM).
constexpr int kFreeFrameSize = 4096;

// An encoder named by the user comes first, then the usual one for the file's extension, then the
// container's own default. The depth matters only for the PCM entry from the table; a named
// encoder is used as it is.
const AVCodec* ChooseEncoder(const AVOutputFormat& container, const std::string& path,
                             const std::string& named, int bits) {
    std::string name = named;
    if (name.empty()) {
        const std::string extension = Lower(fs::path(path).extension().string());
        for (const SoundContainer& usual : kSoundContainers) {
            if (extension == usual.extension) {
                name = usual.codec;
            }
        }
        // PCM keeps what the source has: 24 bits where it has more than 16.
        if (name == "pcm_s16le" && bits > 16) {
            name = "pcm_s24le";
        }
    }
    const AVCodec* encoder = nullptr;
    if (!name.empty()) {
        encoder = avcodec_find_encoder_by_name(name.c_str());
    } else if (container.audio_codec != AV_CODEC_ID_NONE) {
        encoder = avcodec_find_encoder(container.audio_codec);
    }
    // A lookup by name can also find a video encoder, so the type is checked as well.
    if (!encoder || encoder->type != AVMEDIA_TYPE_AUDIO) {
        if (!named.empty()) {
            throw UsageFailure(
                Format("--audio-codec {} is not an audio encoder of these libraries", named));
        }
        throw Failure(
            Format("cannot write the sound of {}: no audio encoder for {}", path, container.name));
    }
    if (avformat_query_codec(&container, encoder->id, FF_COMPLIANCE_NORMAL) != 1) {
        throw UsageFailure(Format("--audio-codec {} cannot go in {} ({})", encoder->name,
                                  fs::path(path).extension().string(), container.name));
    }
    return encoder;
}

// The source's rate where the encoder takes it, else the highest it does.
int ChooseRate(const AVCodec& encoder, int rate) {
    // A missing list means that the encoder states no limit. Otherwise the list ends at 0, and a
    // 96000 Hz source meeting an encoder that stops at 48000 is written at 48000.
    if (!encoder.supported_samplerates) {
        return rate;
    }
    int best = 0;
    for (const int* r = encoder.supported_samplerates; *r != 0; ++r) {
        if (*r == rate) {
            return rate;
        }
        best = std::max(best, *r);
    }
    return best;
}

// The source's layout where the encoder takes it, else one of as many
// channels, else the encoder's first.
void ChooseLayout(const AVCodec& encoder, const AVChannelLayout& source, AVChannelLayout& out) {
    const AVChannelLayout* chosen = &source;
    if (encoder.ch_layouts) {
        const AVChannelLayout* same = nullptr;
        const AVChannelLayout* count = nullptr;
        for (const AVChannelLayout* l = encoder.ch_layouts; l->nb_channels != 0; ++l) {
            same = !same && av_channel_layout_compare(l, &source) == 0 ? l : same;
            count = !count && l->nb_channels == source.nb_channels ? l : count;
        }
        // Each search keeps its first hit, so among several layouts with the right channel count
        // the encoder's own order decides.
        chosen = same ? same : count ? count : encoder.ch_layouts;
    }
    av_channel_layout_copy(&out, chosen);
}

// Float where the encoder takes it, else integers as deep as the source.
AVSampleFormat ChooseSamples(const AVCodec& encoder, int bits) {
    if (!encoder.sample_fmts) {
        return AV_SAMPLE_FMT_FLTP;
    }
    const std::vector<AVSampleFormat> liked =
        bits > 16 ? std::vector{AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32,
                                AV_SAMPLE_FMT_S32P}
                  : std::vector{AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16,
                                AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P};
    // The outer loop runs over our preferences, so they outrank the encoder's order. An encoder
    // that offers only S16 is passed over for both float formats and then matched.
    for (const AVSampleFormat format : liked) {
        for (const AVSampleFormat* f = encoder.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
            if (*f == format) {
                return format;
            }
        }
    }
    return encoder.sample_fmts[0];
}

}  // namespace

// Needs a sound with a track, and an output whose header is not yet written, because a stream is
// added to it. The settings are all chosen from the source before the encoder is opened, and the
// track starts only once they are final.
SoundWriter::SoundWriter(AVFormatContext& output, const std::string& path, const MovieSound& sound)
    : output_(output), path_(path), track_(sound.track) {
    const SoundInfo& source = track_->Source();
    const AVCodec* encoder = ChooseEncoder(*output.oformat, path, sound.codec, source.bits);
    codec_.reset(avcodec_alloc_context3(encoder));
    AVCodecContext& c = *codec_;
    const AVChannelLayout sourceLayout = LayoutOf(source);
    ChooseLayout(*encoder, sourceLayout, c.ch_layout);
    c.sample_rate = ChooseRate(*encoder, source.rate);
    c.sample_fmt = ChooseSamples(*encoder, source.bits);
    const bool deep = c.sample_fmt == AV_SAMPLE_FMT_S32 || c.sample_fmt == AV_SAMPLE_FMT_S32P;
    // Samples of 24 bits travel in 32-bit integers, so the encoder is told how many of the bits
    // count.
    if (deep) {
        c.bits_per_raw_sample = 24;
    }
    c.time_base = {1, c.sample_rate};
    // Containers with this flag keep the codec's setup data in their own header; the encoder must
    // know before it is opened.
    if (output.oformat->flags & AVFMT_GLOBALHEADER) {
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    out_ = InfoOf(c.ch_layout, c.sample_rate, deep ? 24 : 16);
    int code = avcodec_open2(codec_.get(), encoder, nullptr);
    if (code < 0) {
        throw Failure(Format("cannot write the sound of {}: the {} encoder refused {} Hz {}: {}",
                             path, encoder->name, c.sample_rate, out_.layout, AvError(code)));
    }
    // The encoder fills in its frame size only when opened, so this cannot move up. An encoder
    // with a fixed size, such as 1024, gets exactly that; one that takes any size gets
    // kFreeFrameSize.
    const bool anySize = (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    frameSize_ = c.frame_size > 0 && !anySize ? c.frame_size : kFreeFrameSize;

    stream_ = avformat_new_stream(&output, nullptr);
    if (!stream_) {
        throw Failure(Format("cannot write the sound of {}: {}", path, AvError(AVERROR(ENOMEM))));
    }
    code = avcodec_parameters_from_context(stream_->codecpar, codec_.get());
    if (code < 0) {
        throw Failure(Format("cannot write the sound of {}: {}", path, AvError(code)));
    }
    // Only a request: the muxer may settle on another time base when it writes the header.
    stream_->time_base = c.time_base;

    // Rate and layout are the same on both sides, so only the sample format changes and each
    // sample in gives one out. Encode relies on this when it converts a whole frame in one call.
    SwrContext* convert = nullptr;
    code = swr_alloc_set_opts2(&convert, &c.ch_layout, c.sample_fmt, c.sample_rate, &c.ch_layout,
                               AV_SAMPLE_FMT_FLTP, c.sample_rate, 0, nullptr);
    convert_.reset(convert);
    if (code >= 0) {
        code = swr_init(convert);
    }
    if (code < 0) {
        throw Failure(Format("cannot write the sound of {}: {}", path, AvError(code)));
    }
    // Last, because the readers resample straight to the rate and layout the encoder accepted.
    // Samples() is also meaningless until this has run.
    track_->Begin(out_);
}

void SoundWriter::Send(const AVFrame* frame) {
    EncodeInto(output_, *codec_, *stream_, frame, "the sound of " + path_, path_);
}

// One frame of `count` samples; an encoder that takes only whole frames
// gets the last one padded with silence.
void SoundWriter::Encode(std::int64_t count) {
    const bool small = (codec_->codec->capabilities &
                        (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    // With 300 samples left and a frame size of 1024, an encoder that accepts a short last frame
    // gets 300; any other gets 1024, of which 724 are silence.
    const int samples = small ? static_cast<int>(count) : frameSize_;
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(out_.channels),
                                           std::vector<float>(static_cast<std::size_t>(samples)));
    std::vector<float*> at;
    for (std::vector<float>& plane : planes) {
        at.push_back(plane.data());
    }
    // Reads only the real samples; the padding is the zeros the planes were created with.
    track_->Read(static_cast<std::size_t>(count), at.data());

    FramePtr frame(av_frame_alloc());
    frame->format = codec_->sample_fmt;
    frame->nb_samples = samples;
    frame->sample_rate = codec_->sample_rate;
    int code = av_channel_layout_copy(&frame->ch_layout, &codec_->ch_layout);
    if (code >= 0) {
        // The buffer's size follows from the format, sample count and layout, so those must be set
        // before it.
        code = av_frame_get_buffer(frame.get(), 0);
    }
    if (code >= 0) {
        std::vector<const std::uint8_t*> in;
        for (float* plane : at) {
            in.push_back(reinterpret_cast<const std::uint8_t*>(plane));
        }
        code = swr_convert(convert_.get(), frame->extended_data, samples, in.data(), samples);
    }
    if (code < 0) {
        throw Failure(Format("cannot encode the sound of {}: {}", path_, AvError(code)));
    }
    // Timestamps count samples, matching the encoder's time base of 1 / rate.
    frame->pts = written_;
    Send(frame.get());
    // Advances by the real samples and not the padding, so that written_ ends exactly at the
    // track's length.
    written_ += count;
}

// Sends whole frames only and never passes `end`. With frames of 1024 and `end` at 2000, one frame
// goes out and the other 976 samples wait for a later call or for Finish.
void SoundWriter::EncodeUntil(std::int64_t end) {
    while (written_ + frameSize_ <= std::min(end, track_->Samples())) {
        Encode(frameSize_);
    }
}

// The short rest must follow all whole frames, and the null frame comes last: it makes the encoder
// give up what it still holds, after which it takes no more sound. Call this once, at the end.
void SoundWriter::Finish() {
    EncodeUntil(track_->Samples());
    if (written_ < track_->Samples()) {
        Encode(track_->Samples() - written_);
    }
    Send(nullptr);
}

// Names the rate and layout really written, which can differ from the source's.
std::string SoundWriter::Describe() const {
    return Format("{} {} Hz {}", codec_->codec->name, out_.rate, out_.layout);
}

}  // namespace mvs::cli
