// Movies read: frames decoded in order on a thread of their own, a few
// ahead of the renders that take them.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "cli/Dispatch.h"
#include "cli/MovieLibrary.h"
#include "cli/MovieTags.h"
#include "cli/Movies.h"
#include "cli/OrderedQueue.h"
#include "cli/PictureMath.h"
#include "cli/Pixels.h"
#include "cli/RgbaFrames.h"
#include "cli/SoundLibrary.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

// Threads converting one frame to R, G, B, A: beyond about four the bands
// are too thin to pay for waking their threads.
const int kConversionBands =
    static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));

// VP9 keeps alpha beside the picture, which only libvpx's decoder reads.
bool StoresAlphaApart(const AVStream& stream) {
    const AVDictionaryEntry* mode = av_dict_get(stream.metadata, "alpha_mode", nullptr, 0);
    return stream.codecpar->codec_id == AV_CODEC_ID_VP9 && mode &&
           std::strcmp(mode->value, "1") == 0;
}

const AVCodec* DecoderFor(const AVStream& stream) {
    if (StoresAlphaApart(stream)) {
        if (const AVCodec* withAlpha = avcodec_find_decoder_by_name("libvpx-vp9")) {
            return withAlpha;
        }
    }
    return avcodec_find_decoder(stream.codecpar->codec_id);
}

// The sizes a container declares, before anything is decoded at them.
void CheckDeclaredSizes(const AVFormatContext& format, const std::string& path,
                        const SizeLimit& limit) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVCodecParameters& codec = *format.streams[i]->codecpar;
        if (codec.codec_type == AVMEDIA_TYPE_VIDEO) {
            CheckSize(path, codec.width, codec.height, limit);
        }
    }
}

}  // namespace

OpenedInput OpenMovie(const std::string& path, const SizeLimit& limit, const ProbedVideo* known) {
    QuietLibraries();
    CheckReadableFile(path, {}, "a movie file");
    // A name is a file's, whatever it looks like to the libraries' URL syntax.
    const std::string url = "file:" + fs::absolute(path).string();
    AVFormatContext* raw = nullptr;
    int code = avformat_open_input(&raw, url.c_str(), nullptr, nullptr);
    if (code < 0) {
        throw Failure(Format("cannot read movie {}: {}", path, AvError(code)));
    }
    OpenedInput opened{InputPtr(raw), -1};
    CheckDeclaredSizes(*raw, path, limit);
    // Finding the streams decodes frames on one thread: a fifth of a second
    // of a 3840x2160 H.264 clip, before its reader's first frame. The probe
    // paid it already; a container that declares its streams gives them
    // again as it did, and the video stream takes back what was found of it.
    if (known && (raw->ctx_flags & AVFMTCTX_NOHEADER) == 0 && raw->nb_streams == known->streams &&
        raw->streams[known->stream]->codecpar->codec_id == known->parameters->codec_id) {
        if (avcodec_parameters_copy(raw->streams[known->stream]->codecpar,
                                    known->parameters.get()) < 0) {
            throw std::bad_alloc();
        }
        opened.stream = known->stream;
        return opened;
    }
    code = avformat_find_stream_info(raw, nullptr);
    if (code < 0) {
        throw Failure(Format("cannot read movie {}: {}", path, AvError(code)));
    }
    opened.stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (opened.stream < 0) {
        throw Failure(Format("cannot read movie {}: it has no video", path));
    }
    CheckDeclaredSizes(*raw, path, limit);
    return opened;
}

namespace {

// The frames a movie really shows, from its packets: a container's count
// includes samples an edit list hides and those a truncated file lost.
// Demuxing reads the file but decodes nothing, a small part of a run's cost.
// The timestamps come along: when each frame shows and when the last ends.
std::int64_t CountFrames(const OpenedInput& opened, FrameTimes& times) {
    for (unsigned i = 0; i < opened.format->nb_streams; ++i) {
        if (static_cast<int>(i) != opened.stream) {
            opened.format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    std::int64_t frames = 0;
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        throw std::bad_alloc();
    }
    bool timed = true;
    times.end = std::numeric_limits<std::int64_t>::min();
    while (av_read_frame(opened.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == opened.stream &&
            (packet->flags & (AV_PKT_FLAG_DISCARD | AV_PKT_FLAG_CORRUPT)) == 0) {
            ++frames;
            const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            timed = timed && at != AV_NOPTS_VALUE;
            if (timed) {
                times.starts.push_back(at);
                times.end = std::max(times.end, at + packet->duration);
            }
        }
        av_packet_unref(packet.get());
    }
    const AVRational base = opened.format->streams[opened.stream]->time_base;
    if (!timed || times.starts.empty() || base.num <= 0 || base.den <= 0) {
        times = {};
        return frames;
    }
    // Packets come in decoding order; frames show in the order of their times.
    std::sort(times.starts.begin(), times.starts.end());
    times.tickNum = base.num;
    times.tickDen = base.den;
    const std::size_t n = times.starts.size();
    // A last packet of no duration lasts as long as the one before it.
    if (times.end <= times.starts.back()) {
        times.end = times.starts.back() +
                    (n > 1 ? times.starts[n - 1] - times.starts[n - 2] : std::int64_t{1});
    }
    return frames;
}

// The rate in lowest terms, and where the host's 32-bit times could not
// reach the last frame at it (a phone's variable-rate clip averages to
// something like 72000000/2400001), the nearest rate whose could: a
// difference far below a frame over the whole clip.
Fraction HostRate(AVRational rate, std::int64_t frames) {
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    int num = 0, den = 0;
    av_reduce(&num, &den, rate.num, rate.den, limit);
    if (frames > 0 && den > limit / frames) {
        av_reduce(&num, &den, rate.num, rate.den, limit / frames);
    }
    return {num, static_cast<std::uint32_t>(den)};
}

}  // namespace

MovieInfo ProbeMovie(const std::string& path, const SizeLimit& limit) {
    OpenedInput opened = OpenMovie(path, limit);
    const AVStream* stream = opened.format->streams[opened.stream];
    MovieInfo info;
    info.rotation = RotationOf(*stream);
    info.width = stream->codecpar->width;
    info.height = stream->codecpar->height;
    info.tags = TagsOf(*opened.format, *stream, info.rotation);
    if (info.rotation % 180 != 0) {
        std::swap(info.width, info.height);
    }
    const auto format = static_cast<AVPixelFormat>(stream->codecpar->format);
    info.deep = IsDeep(format);
    info.alpha = HasAlpha(format) || StoresAlphaApart(*stream);
    info.codec = avcodec_get_name(stream->codecpar->codec_id);
    // The sound's facts from the streams found here: opening the movie
    // again for them cost as much again.
    try {
        info.sound = SoundIn(*opened.format, path);
    } catch (const Failure& e) {
        info.soundFailure = e.what();
    }
    auto video = std::make_shared<ProbedVideo>();
    video->stream = opened.stream;
    video->streams = opened.format->nb_streams;
    video->parameters.reset(avcodec_parameters_alloc());
    if (!video->parameters ||
        avcodec_parameters_copy(video->parameters.get(), stream->codecpar) < 0) {
        throw std::bad_alloc();
    }
    info.video = std::move(video);
    AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    info.frames = CountFrames(opened, info.times);
    if (rate.num > 0 && rate.den > 0) {
        info.rate = HostRate(rate, info.frames);
    }
    if (info.width <= 0 || info.height <= 0) {
        throw Failure(Format("cannot read movie {}: its video has no size", path));
    }
    return info;
}

struct MovieReader::State {
    State(std::string file, const MovieInfo& info, std::int64_t firstFrame, int ahead,
          FrameMap frameMap)
        : path(std::move(file)),
          rotation(info.rotation),
          video(info.video),
          first(firstFrame),
          map(std::move(frameMap)),
          next(firstFrame),
          queue(firstFrame, static_cast<std::size_t>(std::max(1, ahead))) {}

    const std::string path;
    const int rotation;                              // MovieInfo's
    const std::shared_ptr<const ProbedVideo> video;  // MovieInfo's
    const std::int64_t first;
    const FrameMap map;
    std::int64_t next;  // the next place to fill, with a map
    // Decoded, converted by whoever takes them.
    OrderedQueue<FramePtr> queue;
    std::atomic<std::int64_t> decoded{0};
    std::string error;  // written before the queue closes
    std::thread thread;

    void Run();
    // false when the reader is stopping.
    bool Deliver(const AVFrame& frame);
    std::shared_ptr<const LoadedImage> Convert(const AVFrame& frame) const;
};

bool MovieReader::State::Deliver(const AVFrame& frame) {
    const std::int64_t index = decoded++;
    auto put = [&](std::int64_t place) {
        FramePtr copy(av_frame_clone(&frame));
        if (!copy) {
            throw Failure(Format("cannot read {}: out of memory", path));
        }
        return queue.Put(place, std::move(copy));
    };
    if (!map) {
        return index < first || put(index);
    }
    // Every place that shows this frame; a clone shares the pixels.
    for (; map(next) <= index; ++next) {
        if (map(next) == index && !put(next)) {
            return false;
        }
    }
    return true;
}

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
    AVFrame* rgbaFrame = rgba.get();
    std::uint8_t* pixels = rgba->data[0];
    const int stride = rgba->linesize[0];
    auto image = std::make_shared<LoadedImage>();
    image->deepFile = deep;
    image->rgba = Picture(RgbaSpec(frame.width, frame.height, TypeOfDepth(deep)),
                          std::shared_ptr<AVFrame>(rgba.release(), FrameFreer{}),
                          reinterpret_cast<std::byte*>(pixels), stride);
    if (format == AV_PIX_FMT_BGRA) {
        SwapRedBlue(frame.data[0], frame.linesize[0], pixels, stride, frame.width, frame.height);
    } else if (IsPlainPlanarRgb(format)) {
        PlanesToRgba(frame, pixels, stride, deep, HasAlpha(format));
    } else {
        // Where the converter does it, banded on threads of its own, a
        // frame takes a few jobs' share of the cores for a moment rather
        // than one job's for longer: fewer frames need be in flight to keep
        // an encoder fed. 8-bit 4:2:0 takes the tool's own loops, here.
        if (!ScaleToRgba(frame, *rgbaFrame, kConversionBands)) {
            throw Failure(Format("cannot convert the frames of {}", path));
        }
    }
    if (rotation != 0) {
        image->rgba = Turned(image->rgba, rotation);
    }
    return image;
}

void MovieReader::State::Run() {
    try {
        OpenedInput opened = OpenMovie(path, SizeLimit{}, video.get());
        const AVStream* stream = opened.format->streams[opened.stream];
        const AVCodec* decoder = DecoderFor(*stream);
        if (!decoder) {
            throw Failure(Format("cannot read movie {}: no decoder for its video", path));
        }
        CodecPtr codec(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(codec.get(), stream->codecpar);
        // A few threads decode faster than frames render; every frame thread
        // holds its own pictures, so more would only cost memory.
        codec->thread_count =
            static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        int code = avcodec_open2(codec.get(), decoder, nullptr);
        if (code < 0) {
            throw Failure(Format("cannot decode {}: {}", path, AvError(code)));
        }
        PacketPtr packet(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        bool running = true;
        auto drain = [&] {
            while (running && avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
                running = Deliver(*frame);
                av_frame_unref(frame.get());
            }
        };
        while (running && av_read_frame(opened.format.get(), packet.get()) >= 0) {
            // A packet a truncated file cut short is not counted, and would
            // cost the decoder the frames it holds back.
            if (packet->stream_index == opened.stream &&
                (packet->flags & AV_PKT_FLAG_CORRUPT) == 0) {
                code = avcodec_send_packet(codec.get(), packet.get());
                if (code < 0 && code != AVERROR(EAGAIN)) {
                    throw Failure(Format("cannot decode {} after frame {}: {}", path, decoded,
                                         AvError(code)));
                }
                drain();
            }
            av_packet_unref(packet.get());
        }
        if (running) {
            avcodec_send_packet(codec.get(), nullptr);
            drain();
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    // The frames decoded are still taken; the rest are not coming.
    queue.Close(false);
}

MovieReader::MovieReader(const std::string& path, MovieInfo info, std::int64_t first, int ahead,
                         FrameMap map)
    : info_(std::move(info)),
      state_(std::make_unique<State>(path, info_, first, ahead, std::move(map))) {
    state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

MovieReader::~MovieReader() {
    state_->queue.Close(true);
    state_->thread.join();
}

std::shared_ptr<const LoadedImage> MovieReader::Take(std::int64_t index) {
    State& s = *state_;
    const std::optional<FramePtr> frame = s.queue.Take(index);
    if (!frame) {
        if (!s.error.empty()) {
            throw Failure(s.error);
        }
        throw Failure(Format("cannot read frame {} of {}: the movie has {}",
                             s.map ? s.map(index) : index, s.path,
                             Counted(s.decoded.load(), "frame")));
    }
    return s.Convert(**frame);
}

}  // namespace mvs::cli
