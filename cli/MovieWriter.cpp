// Movies written: frames encoded in frame order on a thread of their own
// while later frames render.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "cli/EncoderFrames.h"
#include "cli/FrameHeap.h"
#include "cli/MovieChunk.h"
#include "cli/MovieEncoders.h"
#include "cli/MovieLibrary.h"
#include "cli/MovieTags.h"
#include "cli/Movies.h"
#include "cli/Muxing.h"
#include "cli/OrderedQueue.h"
#include "cli/Pixels.h"
#include "cli/SoundWriter.h"
#include "cli/Syntax.h"
#include "cli/Temporaries.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

// Frames encoded between two returns of the heap's freed pages, by an
// encoder that holds frames back (see ReturnFreedPages): every eight kept
// a 1920x1080 H.264 job's peak 10 % lower than none, for half a
// processor-second of page faults in 68; every sixteen or thirty-two,
// 5-6 % lower. An encoder that holds none, such as ProRes, grows no
// pipeline of its own among the tool's frames, and a return would mostly
// fault in again the blocks the next frames take: 1.3 processor-seconds
// of a 1920x1080 job for 2 %.
constexpr std::int64_t kFramesPerReturn = 8;

// Why an encoder may refuse a size: its format's colour planes are smaller
// than the picture by whole factors.
std::string SubsamplingNeed(AVPixelFormat format, int width, int height) {
    int across = 0, down = 0;
    if (av_pix_fmt_get_chroma_sub_sample(format, &across, &down) < 0) {
        return "";
    }
    const int x = 1 << across, y = 1 << down;
    if (width % x == 0 && height % y == 0) {
        return "";
    }
    if (x == y) {
        return Format(" (it needs a width and height divisible by {})", x);
    }
    return Format(" (it needs a width divisible by {} and a height by {})", x, y);
}

// The size the format's colour planes hold whole: width and height rounded
// up to its subsampling.
std::pair<int, int> HeldSize(AVPixelFormat format, int width, int height) {
    int across = 0, down = 0;
    if (av_pix_fmt_get_chroma_sub_sample(format, &across, &down) < 0) {
        return {width, height};
    }
    const int x = (1 << across) - 1, y = (1 << down) - 1;
    return {(width + x) & ~x, (height + y) & ~y};
}

// What to do about a size the format's colour planes do not divide.
std::string SizeRemedy(AVPixelFormat format, int width, int height) {
    int across = 0, down = 0;
    av_pix_fmt_get_chroma_sub_sample(format, &across, &down);
    const std::pair<int, int> held = HeldSize(format, width, height);
    return Format("; use {}, or --pad to repeat the last column and row out to {}x{}",
                  across <= 1 && down <= 1 ? "an even size" : "such a size", held.first,
                  held.second);
}

}  // namespace

struct MovieWriter::State {
    std::string path;
    // Listed where an interrupt sweeps the unfinished files away.
    std::optional<TemporaryFile> temporaryFile;
    AVFormatContext* output = nullptr;
    CodecPtr codec;
    AVStream* stream = nullptr;
    std::optional<SoundWriter> sound;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0, height = 0;   // of the pictures pushed; the codec's may be padded
    int matrix = SWS_CS_ITU709;  // the converter's coefficients
    bool deep = false, opened = false;
    bool holdsFramesBack = false;  // the encoder's own pipeline grows among the tool's frames
    // Converted by the threads that pushed them; made in the constructor.
    std::optional<OrderedQueue<FramePtr>> queue;
    std::int64_t next = 0;  // the encoder's
    std::atomic<bool> abandon{false};
    std::string error;  // written before the queue closes
    std::thread thread;

    // Whatever way the writer ends, a constructor that throws included, the
    // container is closed here before the temporary file goes with its
    // guard.
    ~State() { Close(); }

    void Run();
    FramePtr Prepare(const FrameStrips& pushed, std::int64_t index) const;
    void Encode(AVFrame* frame);
    // Throws why frames are no longer taken.
    [[noreturn]] void Stopped() const;
    void Close();
};

FramePtr MovieWriter::State::Prepare(const FrameStrips& pushed, std::int64_t index) const {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        throw std::bad_alloc();
    }
    frame->format = format;
    frame->width = codec->width;
    frame->height = codec->height;
    const int code = av_frame_get_buffer(frame.get(), 0);
    if (code < 0) {
        throw Failure(Format("cannot write {}: {}", path, AvError(code)));
    }
    if (!ConvertForEncoder(pushed, *frame, matrix, codec->color_range == AVCOL_RANGE_JPEG)) {
        throw Failure(Format("cannot convert frames for {}", path));
    }
    // Some encoders (ProRes) write the frame's tags, not the context's.
    frame->colorspace = codec->colorspace;
    frame->color_range = codec->color_range;
    frame->color_primaries = codec->color_primaries;
    frame->color_trc = codec->color_trc;
    frame->sample_aspect_ratio = codec->sample_aspect_ratio;
    frame->pts = index;
    return frame;
}

void MovieWriter::State::Encode(AVFrame* frame) {
    EncodeInto(*output, *codec, *stream, frame, path, path);
}

void MovieWriter::State::Run() {
    try {
        while (!abandon) {
            std::optional<FramePtr> frame = queue->Take(next);
            if (!frame) {
                break;
            }
            Encode(frame->get());
            ++next;
            if (holdsFramesBack && next % kFramesPerReturn == 0) {
                ReturnFreedPages();
            }
            // The sound kept up with the frames, so the muxer interleaves
            // without holding much of either.
            if (sound) {
                sound->EncodeUntil(sound->Track().SamplesBefore(next));
            }
        }
        if (!abandon) {
            Encode(nullptr);
            if (sound) {
                sound->Finish();
            }
            const int code = av_write_trailer(output);
            if (code < 0) {
                throw Failure(Format("cannot write {}: {}", path, AvError(code)));
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Frames pushed after a failure would never be encoded.
    queue->Close(true);
}

void MovieWriter::State::Close() {
    if (output) {
        if (opened) {
            avio_closep(&output->pb);
        }
        avformat_free_context(output);
        output = nullptr;
    }
}

MovieWriter::MovieWriter(const std::string& path, int width, int height, bool deep, Fraction fps,
                         const PictureTags& tags, const EncodeOptions& options, int ahead,
                         const MovieChunk& chunk, const MovieSound& sound)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.path = path;
    s.deep = deep;
    s.width = width;
    s.height = height;
    s.queue.emplace(0, static_cast<std::size_t>(std::max(1, ahead)));
    const CodecChoice choice = ChooseCodec(path, options, deep);
    s.format = choice.format;
    s.holdsFramesBack = (choice.codec->capabilities & AV_CODEC_CAP_DELAY) != 0;
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!container) {
        throw Failure(Format("cannot write {}: no movie container for its extension", path));
    }
    if (avformat_query_codec(container, choice.codec->id, FF_COMPLIANCE_NORMAL) == 0) {
        throw UsageFailure(Format("--codec {} cannot go in {} ({}); it holds {}",
                                  choice.codec->name, fs::path(path).extension().string(),
                                  container->name, EncodersHeldBy(*container)));
    }
    if (avformat_alloc_output_context2(&s.output, container, nullptr, nullptr) < 0 || !s.output) {
        throw Failure(Format("cannot write {}: the container could not be set up", path));
    }

    s.codec.reset(avcodec_alloc_context3(choice.codec));
    AVCodecContext& c = *s.codec;
    const std::string name = choice.codec->name;
    // Some encoders take any size in any format; padded only when asked.
    const std::pair<int, int> held = HeldSize(choice.format, width, height);
    std::tie(c.width, c.height) = options.pad ? held : std::pair(width, height);
    c.pix_fmt = choice.format;
    c.time_base = {static_cast<int>(fps.den), fps.num};
    c.framerate = {fps.num, static_cast<int>(fps.den)};
    c.thread_count = 0;
    SetTags(c, tags);
    s.matrix = SwsColourSpace(c.colorspace, height);
    if (s.output->oformat->flags & AVFMT_GLOBALHEADER) {
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    SetEncoderOptions(c, choice, options);
    int code = avcodec_open2(s.codec.get(), choice.codec, nullptr);
    if (code < 0) {
        const std::string need = SubsamplingNeed(choice.format, c.width, c.height);
        const std::string remedy = need.empty() ? "" : SizeRemedy(choice.format, width, height);
        throw Failure(Format("cannot write {}: the {} encoder refused {}x{} {}{}{}: {}{}", path,
                             name, c.width, c.height, av_get_pix_fmt_name(choice.format),
                             choice.profile.empty() ? "" : " " + choice.profile, need,
                             AvError(code), remedy));
    }
    s.stream = avformat_new_stream(s.output, nullptr);
    avcodec_parameters_from_context(s.stream->codecpar, s.codec.get());
    s.stream->sample_aspect_ratio = c.sample_aspect_ratio;
    s.stream->time_base = c.time_base;
    s.stream->avg_frame_rate = c.framerate;
    if (sound.track) {
        s.sound.emplace(*s.output, path, sound);
    }

    s.temporaryFile.emplace(path);
    s.temporaryFile->Close();  // the muxer opens the file itself
    // The file's own name, not a URL the libraries would read a protocol in.
    const std::string url = "file:" + fs::absolute(s.temporaryFile->Name()).string();
    code = avio_open(&s.output->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        throw Failure(Format("cannot write {}: {}", path, AvError(code)));
    }
    s.opened = true;
    SetUpMuxing(*s.output, path, chunk, fps);
    code = avformat_write_header(s.output, nullptr);
    // A container whose clock is coarser than a frame would give frames
    // one time.
    const AVRational tick = s.stream->time_base;
    const bool coarse = code >= 0 && av_cmp_q(av_inv_q(c.framerate), tick) < 0;
    if (code < 0 || coarse) {
        if (coarse) {
            throw UsageFailure(Format(
                "--fps {}/{} is too fast for {}: its times are in steps of "
                "{}/{} s, at most {} a second",
                fps.num, fps.den, path, tick.num, tick.den, Counted(tick.den / tick.num, "frame")));
        }
        throw Failure(Format("cannot write {}: {}", path, AvError(code)));
    }
    s.thread = std::thread([state = state_.get()] { state->Run(); });
}

MovieWriter::~MovieWriter() {
    State& s = *state_;
    if (s.thread.joinable()) {
        s.abandon = true;
        s.queue->Close(true);
        s.thread.join();
    }
}

bool MovieWriter::HoldsAlpha() const {
    return HasAlpha(state_->format);
}

std::string MovieWriter::Describe() const {
    return Format("{} {}", state_->codec->codec->name, av_get_pix_fmt_name(state_->format));
}

std::string MovieWriter::DescribeSound() const {
    return state_->sound ? state_->sound->Describe() : "";
}

void MovieWriter::State::Stopped() const {
    if (!error.empty()) {
        throw Failure(error);
    }
    throw MovieAbandoned(Format("cannot write {}: the encoder stopped", path));
}

void MovieWriter::WaitForRoom(std::int64_t index) {
    if (!state_->queue->WaitForRoom(index)) {
        state_->Stopped();
    }
}

void MovieWriter::Push(std::int64_t index, const FrameStrips& frame) {
    State& s = *state_;
    if (!s.queue->Put(index, s.Prepare(frame, index))) {
        s.Stopped();
    }
}

void MovieWriter::Finish() {
    State& s = *state_;
    // Every frame has been pushed, and the renders' memory freed, while
    // the encoder has its own pipeline of frames still to encode, the
    // run's last growth: what the renders held goes back first.
    ReturnFreedPages();
    s.queue->Close(false);
    s.thread.join();
    if (!s.error.empty()) {
        throw Failure(s.error);
    }
    if (s.queue->Holding()) {
        throw Failure(Format("cannot write {}: frame {} never came", s.path, s.next));
    }
    s.Close();
    s.temporaryFile->Commit();
}

void MovieWriter::Abandon() {
    State& s = *state_;
    s.abandon = true;
    s.queue->Close(true);
}

}  // namespace mvs::cli
