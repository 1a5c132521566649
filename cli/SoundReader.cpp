// A movie's sound read: its first audio stream decoded in order and
// resampled on the way into a queue of float planes.

#include "cli/SoundReader.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "cli/Jobs.h"
#include "cli/SoundLibrary.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

// Gives the first audio stream in the container's order, or -1. SoundIn and SoundReader both
// choose through it, so the facts reported and the samples decoded belong to the same stream.
int FirstAudioStream(const AVFormatContext& format) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

InputPtr OpenInput(const std::string& path) {
    QuietLibraries();
    // A name is a file's, whatever it looks like to the libraries' URL syntax.
    const std::string url = "file:" + fs::absolute(path).string();
    AVFormatContext* raw = nullptr;
    int code = avformat_open_input(&raw, url.c_str(), nullptr, nullptr);
    if (code < 0) {
        throw Failure(Format("cannot read movie {}: {}", path, AvError(code)));
    }
    // Ownership passes only here because avformat_open_input frees the context itself when it
    // fails. From this point a throw releases it through the pointer.
    InputPtr input(raw);
    // Some containers leave rates or layouts out of their headers; this reads ahead into the
    // packets to fill them in.
    code = avformat_find_stream_info(raw, nullptr);
    if (code < 0) {
        throw Failure(Format("cannot read movie {}: {}", path, AvError(code)));
    }
    return input;
}

// Bits a sample of the stream carries: 16 for 16 or fewer, else 24.
int BitsOf(const AVCodecParameters& codec) {
    // Zero means the stream does not state its depth, so the size of its sample format stands in:
    // a 4-byte float gives 32 and hence 24, an 8-bit sample gives 16. With no format known either,
    // 16 is assumed.
    int bits = codec.bits_per_raw_sample;
    if (bits == 0) {
        const auto format = static_cast<AVSampleFormat>(codec.format);
        bits = format == AV_SAMPLE_FMT_NONE ? 16 : 8 * av_get_bytes_per_sample(format);
    }
    return bits <= 16 ? 16 : 24;
}

}  // namespace

SoundInfo InfoOf(const AVChannelLayout& layout, int rate, int bits) {
    SoundInfo info;
    info.rate = rate;
    info.channels = layout.nb_channels;
    // The mask shares a union with other members and holds a mask only in native order, so any
    // other order is reported as 0, unspecified.
    info.mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    char name[64] = {};
    av_channel_layout_describe(&layout, name, sizeof name);
    info.layout = name;
    info.bits = bits;
    return info;
}

// A movie without an audio stream is a normal case and gives nullopt; a stream that lacks a rate
// or channel count is a failure, since no output could be modelled on it.
std::optional<SoundInfo> SoundIn(const AVFormatContext& format, const std::string& path) {
    const int index = FirstAudioStream(format);
    if (index < 0) {
        return std::nullopt;
    }
    const AVCodecParameters& codec = *format.streams[index]->codecpar;
    if (codec.sample_rate <= 0 || codec.ch_layout.nb_channels <= 0) {
        throw Failure(
            Format("cannot read the sound of {}: its rate or channels are not given", path));
    }
    return InfoOf(codec.ch_layout, codec.sample_rate, BitsOf(codec));
}

// The queue and `position` move together: the queue's first sample lies at output sample
// *position, so whatever takes samples off the front must add the same number to it. Otherwise all
// later sound shifts against the picture.
struct SoundReader::State {
    std::string path;
    InputPtr input;
    int stream = -1;
    CodecPtr codec;
    ResamplerPtr resampler;
    SampleQueuePtr queue;
    SoundInfo out;
    std::int64_t videoStart = 0;  // the first video frame's time, in output samples
    // The output sample the queue's first sample lies at, once decoding began.
    std::optional<std::int64_t> position;
    bool drained = false;  // the decoder and the resampler gave all they hold
    PacketPtr packet{av_packet_alloc()};
    FramePtr frame{av_frame_alloc()};

    void Resample(const AVFrame* in);
    bool DecodeMore();
    [[noreturn]] void Fail(int code) const {
        throw Failure(Format("cannot read the sound of {}: {} (--audio none leaves it out)", path,
                             AvError(code)));
    }
};

// Converts one decoded frame and appends the result to the queue; a null frame instead flushes the
// tail the resampler still holds. At 44100 Hz in and 48000 Hz out, 1024 samples become about 1115,
// and the exact number varies from call to call.
void SoundReader::State::Resample(const AVFrame* in) {
    // An upper bound that includes samples buffered from earlier calls. The planes are sized by
    // it, and only the `made` samples really produced are queued.
    const int room = swr_get_out_samples(resampler.get(), in ? in->nb_samples : 0);
    if (room <= 0) {
        return;
    }
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(out.channels),
                                           std::vector<float>(static_cast<std::size_t>(room)));
    std::vector<std::uint8_t*> pointers;
    for (std::vector<float>& plane : planes) {
        pointers.push_back(reinterpret_cast<std::uint8_t*>(plane.data()));
    }
    const int made = swr_convert(resampler.get(), pointers.data(), room,
                                 in ? const_cast<const std::uint8_t**>(in->extended_data) : nullptr,
                                 in ? in->nb_samples : 0);
    if (made < 0) {
        Fail(made);
    }
    // The queue grows by itself when full, so a short write means that memory ran out.
    if (made > 0 &&
        av_audio_fifo_write(queue.get(), reinterpret_cast<void**>(pointers.data()), made) < made) {
        Fail(AVERROR(ENOMEM));
    }
}

// Decodes until the queue grows or the sound ends; false at its end.
bool SoundReader::State::DecodeMore() {
    if (drained) {
        return false;
    }
    const int before = av_audio_fifo_size(queue.get());
    // A decoded frame may leave the queue unchanged while the resampler holds its samples back,
    // hence the loop on the queue's size and not on frames. Frames are taken from the decoder
    // first, and a new packet is fed only when it asks for one with EAGAIN.
    while (av_audio_fifo_size(queue.get()) == before) {
        int code = avcodec_receive_frame(codec.get(), frame.get());
        if (code == 0) {
            // Only the first frame's timestamp places the sound; everything after is counted on
            // from it. With sound starting at 0.5 s and video at 0.1 s, at 48000 Hz the position
            // is 24000 − 4800 = 19200. Without a timestamp the sound is taken to start with the
            // video, at 0.
            if (!position) {
                const std::int64_t pts = frame->best_effort_timestamp;
                const AVRational base = input->streams[stream]->time_base;
                position =
                    (pts == AV_NOPTS_VALUE ? videoStart : av_rescale_q(pts, base, {1, out.rate})) -
                    videoStart;
            }
            Resample(frame.get());
            av_frame_unref(frame.get());
            continue;
        }
        // The flushed tail may still add samples, so this call can return true although the
        // decoder has ended; the next one returns false through `drained`.
        if (code == AVERROR_EOF) {
            position = position.value_or(0);
            Resample(nullptr);
            drained = true;
            return av_audio_fifo_size(queue.get()) > before;
        }
        if (code != AVERROR(EAGAIN)) {
            Fail(code);
        }
        code = av_read_frame(input.get(), packet.get());
        if (code == AVERROR_EOF) {
            // The null packet tells the decoder that no more input follows. It then hands out the
            // frames it still holds and afterwards reports EOF, which ends the loop above.
            code = avcodec_send_packet(codec.get(), nullptr);
        } else if (code >= 0) {
            const bool ours = packet->stream_index == stream;
            // Packets of the video and other streams are read past and dropped, counting as
            // success.
            code = ours ? avcodec_send_packet(codec.get(), packet.get()) : 0;
            av_packet_unref(packet.get());
        }
        // A damaged packet is skipped, as players do; the rest still plays.
        if (code < 0 && code != AVERROR_INVALIDDATA && code != AVERROR_EOF) {
            Fail(code);
        }
    }
    return true;
}

SoundReader::SoundReader(const std::string& path, const SoundInfo& out)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.path = path;
    s.out = out;
    s.input = OpenInput(path);
    s.stream = FirstAudioStream(*s.input);
    if (s.stream < 0) {
        throw Failure(Format("cannot read the sound of {}: it has none", path));
    }
    // Sample 0 is tied to the first video frame, so the video's start time is kept in output
    // samples. It stays 0 for a file without video or without a stated start.
    const int video = av_find_best_stream(s.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0 && s.input->streams[video]->start_time != AV_NOPTS_VALUE) {
        s.videoStart = av_rescale_q(s.input->streams[video]->start_time,
                                    s.input->streams[video]->time_base, {1, out.rate});
    }
    const AVStream& stream = *s.input->streams[s.stream];
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!decoder) {
        throw Failure(
            Format("cannot read the sound of {}: no decoder for {} (--audio none "
                   "leaves it out)",
                   path, avcodec_get_name(stream.codecpar->codec_id)));
    }
    s.codec.reset(avcodec_alloc_context3(decoder));
    int code = avcodec_parameters_to_context(s.codec.get(), stream.codecpar);
    if (code >= 0) {
        // The decoder needs the unit of the packets' timestamps to correct them when it trims
        // samples, so it is set before opening.
        s.codec->pkt_timebase = stream.time_base;
        code = avcodec_open2(s.codec.get(), decoder, nullptr);
    }
    if (code < 0) {
        s.Fail(code);
    }
    AVChannelLayout inLayout{};
    // A stream may give only a channel count with no positions. The usual layout for that count is
    // assumed, such as stereo for two, so that the resampler knows what to map to the output's
    // channels.
    if (s.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, s.codec->ch_layout.nb_channels);
    } else {
        av_channel_layout_copy(&inLayout, &s.codec->ch_layout);
    }
    AVChannelLayout outLayout = LayoutOf(out);
    SwrContext* resampler = nullptr;
    code = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLTP, out.rate, &inLayout,
                               s.codec->sample_fmt, s.codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    s.resampler.reset(resampler);
    if (code >= 0) {
        code = swr_init(resampler);
    }
    if (code < 0) {
        s.Fail(code);
    }
    // 4096 is only the starting capacity in samples.
    s.queue.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, out.channels, 4096));
    if (!s.queue) {
        s.Fail(AVERROR(ENOMEM));
    }
}

SoundReader::~SoundReader() = default;

// Each pass of the loop does one thing: decode more, write silence, drop samples or copy them.
// With the sound at position 19200, a read of 1024 samples from 19000 gives 200 of silence and
// then 824 from the queue, in as many passes as decoding needs.
void SoundReader::Read(std::int64_t from, std::size_t count, float* const* planes) {
    State& s = *state_;
    const std::size_t channels = static_cast<std::size_t>(s.out.channels);
    auto silence = [&](std::size_t at, std::size_t samples) {
        for (std::size_t c = 0; c < channels; ++c) {
            std::fill_n(planes[c] + at, samples, 0.0f);
        }
    };
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t n = from + static_cast<std::int64_t>(done);
        const auto held = static_cast<std::int64_t>(av_audio_fifo_size(s.queue.get()));
        // Until something is decoded the position is unknown, so neither silence nor samples can
        // be placed yet. Once the sound has ended, the rest of the request is silence.
        if (!s.position || held == 0) {
            if (!s.DecodeMore()) {
                silence(done, count - done);
                return;
            }
            continue;
        }
        // Besides the time before the sound starts, this catches a request behind the queue:
        // samples already handed out come back as silence, since they are gone.
        if (n < *s.position) {
            const auto gap = static_cast<std::size_t>(
                std::min<std::int64_t>(*s.position - n, static_cast<std::int64_t>(count - done)));
            silence(done, gap);
            done += gap;
            continue;
        }
        // There is no seeking: a clip that starts late is decoded from its beginning and dropped
        // piece by piece, at most what the queue holds in each pass.
        if (n > *s.position) {
            const int skip = static_cast<int>(std::min(n - *s.position, held));
            av_audio_fifo_drain(s.queue.get(), skip);
            *s.position += skip;
            continue;
        }
        const int take = static_cast<int>(std::min(held, static_cast<std::int64_t>(count - done)));
        std::vector<void*> at;
        for (std::size_t c = 0; c < channels; ++c) {
            at.push_back(planes[c] + done);
        }
        if (av_audio_fifo_read(s.queue.get(), at.data(), take) < take) {
            s.Fail(AVERROR(EIO));
        }
        *s.position += take;
        done += static_cast<std::size_t>(take);
    }
}

}  // namespace mvs::cli
