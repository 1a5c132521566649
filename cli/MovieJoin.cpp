// Chunk movies joined by copying packets: every chunk is read twice, first
// to check it against the others and count its frames, then to copy it,
// so that a misfit is refused before anything is written.

#include "cli/MovieJoin.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "cli/MovieChunk.h"
#include "cli/MovieLibrary.h"
#include "cli/Movies.h"
#include "cli/StreamFit.h"
#include "cli/Temporaries.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

struct ParametersFreer {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersFreer>;

// One chunk as the check found it.
struct Chunk {
    std::string path;
    MovieChunk frames;  // frames.frames: the whole sequence's
    std::int64_t count = 0;
    std::int64_t Last() const { return std::int64_t{frames.first} + count - 1; }
};

// The first chunk named: what every other chunk is held to, and what the
// joined movie's streams are made from.
struct Pattern {
    std::string path;
    Fraction rate;
    std::int32_t sequenceFrames = 0;
    std::vector<ParametersPtr> streams;
    int video = -1;
};

// A packet that carries a frame of its stream.
bool Shown(const AVPacket& packet) {
    return (packet.flags & AV_PKT_FLAG_DISCARD) == 0;
}

AVRational FrameTime(Fraction rate) {
    return {static_cast<int>(rate.den), rate.num};
}

// Every stream is copied, so every stream must be one join can copy: a
// subtitle or data stream would be lost. A picture of no known format is
// what a file cut short gives.
void CheckStreams(const AVFormatContext& format, const std::string& path) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVMediaType type = format.streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && format.streams[i]->codecpar->format < 0) {
            throw Failure(
                Format("cannot join {}: its video has no pixel format (is the file "
                       "cut short?)",
                       path));
        }
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) {
            const char* name = av_get_media_type_string(type);
            throw Failure(Format("cannot join {}: its stream {} is {}, which join does not copy",
                                 path, i, name ? name : "of an unknown kind"));
        }
    }
}

// The chunk's frames, from its video packets' times: each frame of
// 0..count-1 once, or the chunk is not one sequence wrote.
std::int64_t CountFrames(AVFormatContext& format, const std::string& path, int video,
                         Fraction rate) {
    const AVRational tick = format.streams[video]->time_base;
    std::vector<std::int64_t> frames;
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        throw std::bad_alloc();
    }
    int code = 0;
    while ((code = av_read_frame(&format, packet.get())) >= 0) {
        const bool corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
        const std::int64_t pts = packet->pts;
        const bool counted = packet->stream_index == video && Shown(*packet);
        av_packet_unref(packet.get());
        if (corrupt) {
            throw Failure(Format("cannot join {}: a packet of it is damaged", path));
        }
        if (!counted) {
            continue;
        }
        if (pts == AV_NOPTS_VALUE) {
            throw Failure(Format("cannot join {}: a frame of it has no time", path));
        }
        frames.push_back(av_rescale_q(pts, tick, FrameTime(rate)));
    }
    if (code != AVERROR_EOF) {
        throw Failure(Format("cannot read movie {}: {}", path, AvError(code)));
    }
    std::sort(frames.begin(), frames.end());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (frames[k] != static_cast<std::int64_t>(k)) {
            throw Failure(
                Format("cannot join {}: its frames are not numbered 0 to {} at {}/{} "
                       "frames a second from its start",
                       path, frames.size() - 1, rate.num, rate.den));
        }
    }
    if (frames.empty()) {
        throw Failure(Format("cannot join {}: it holds no frames", path));
    }
    return static_cast<std::int64_t>(frames.size());
}

// Opens and checks one chunk against the pattern (which the first chunk
// sets), and counts its frames.
Chunk CheckChunk(const std::string& path, std::optional<Pattern>& pattern) {
    OpenedInput opened = OpenMovie(path, SizeLimit{});
    AVFormatContext& format = *opened.format;
    const std::optional<RecordedChunk> recorded = ReadChunk(format, path);
    if (!recorded) {
        throw Failure(
            Format("cannot join {}: it does not record which frames of a sequence it "
                   "holds (join takes movies written by 'sequence')",
                   path));
    }
    CheckStreams(format, path);
    if (!pattern) {
        Pattern& first = pattern.emplace();
        first.path = path;
        first.rate = recorded->rate;
        first.sequenceFrames = recorded->chunk.frames;
        first.video = opened.stream;
        for (unsigned i = 0; i < format.nb_streams; ++i) {
            ParametersPtr copy(avcodec_parameters_alloc());
            if (!copy || avcodec_parameters_copy(copy.get(), format.streams[i]->codecpar) < 0) {
                throw std::bad_alloc();
            }
            first.streams.push_back(std::move(copy));
        }
    }
    const Pattern& first = *pattern;
    auto misfit = [&](const std::string& why) {
        return Failure(Format("cannot join {} after {}: {}", path, first.path, why));
    };
    if (recorded->rate.num != first.rate.num || recorded->rate.den != first.rate.den) {
        throw misfit(Format("its rate is {}/{} where {}'s is {}/{}", recorded->rate.num,
                            recorded->rate.den, first.path, first.rate.num, first.rate.den));
    }
    if (recorded->chunk.frames != first.sequenceFrames) {
        throw misfit(Format("it is of a sequence of {} where {}'s is of {}",
                            Counted(recorded->chunk.frames, "frame"), first.path,
                            first.sequenceFrames));
    }
    if (format.nb_streams != first.streams.size() || opened.stream != first.video) {
        throw misfit(
            Format("it has {}, its video stream {}, where {} has {}, its video "
                   "stream {}",
                   Counted(format.nb_streams, "stream"), opened.stream, first.path,
                   first.streams.size(), first.video));
    }
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const std::string why =
            StreamMisfit(*first.streams[i], first.path, *format.streams[i]->codecpar);
        if (!why.empty()) {
            throw misfit(why);
        }
    }
    Chunk chunk{path, recorded->chunk, CountFrames(format, path, opened.stream, first.rate)};
    if (chunk.Last() >= chunk.frames.frames) {
        throw Failure(Format("cannot join {}: it holds frames {}-{}, beyond the sequence's {}",
                             path, chunk.frames.first, chunk.Last(), chunk.frames.frames));
    }
    return chunk;
}

// Every frame of the sequence in exactly one chunk, chunks in frame order.
void CheckCoverage(const std::vector<Chunk>& chunks) {
    std::int64_t next = 0;
    const Chunk* previous = nullptr;
    for (const Chunk& chunk : chunks) {
        if (chunk.frames.first > next) {
            throw Failure(
                Format("cannot join: frames {}-{} are in none of the chunks ({} starts "
                       "at frame {})",
                       next, chunk.frames.first - 1, chunk.path, chunk.frames.first));
        }
        if (previous != nullptr && chunk.frames.first < next) {
            throw Failure(Format("cannot join {} (frames {}-{}): it overlaps {} (frames {}-{})",
                                 chunk.path, chunk.frames.first, chunk.Last(), previous->path,
                                 previous->frames.first, previous->Last()));
        }
        next = chunk.Last() + 1;
        previous = &chunk;
    }
    const std::int32_t total = chunks.front().frames.frames;
    if (next < total) {
        throw Failure(
            Format("cannot join: frames {}-{} of the sequence's {} are in none of the "
                   "chunks ({} ends at frame {})",
                   next, total - 1, total, previous->path, next - 1));
    }
}

void RefuseChunkAsOutput(const std::vector<Chunk>& chunks, const std::string& out) {
    struct stat target {};
    if (stat(out.c_str(), &target) != 0) {
        return;
    }
    for (const Chunk& chunk : chunks) {
        struct stat input {};
        if (stat(chunk.path.c_str(), &input) == 0 && input.st_dev == target.st_dev &&
            input.st_ino == target.st_ino) {
            throw UsageFailure(Format("--out {} is the chunk {}", out, chunk.path));
        }
    }
}

// The joined movie's container, closed before its temporary file goes.
struct Output {
    AVFormatContext* format = nullptr;
    ~Output() {
        if (format) {
            avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// The container --out names, checked to hold every stream.
const AVOutputFormat* OutputContainer(const Pattern& pattern, const std::string& out) {
    const AVOutputFormat* container = av_guess_format(nullptr, out.c_str(), nullptr);
    if (!container || !IsMovieName(out)) {
        throw UsageFailure(Format("--out {} is not a movie: join writes one", out));
    }
    for (const ParametersPtr& stream : pattern.streams) {
        if (avformat_query_codec(container, stream->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
            throw UsageFailure(Format("--out {}: {} cannot hold {}", out, container->name,
                                      avcodec_get_name(stream->codec_id)));
        }
    }
    return container;
}

void OpenOutput(Output& output, const AVOutputFormat* container, const Pattern& pattern,
                const std::string& out) {
    if (avformat_alloc_output_context2(&output.format, container, nullptr, nullptr) < 0 ||
        !output.format) {
        throw Failure(Format("cannot write {}: the container could not be set up", out));
    }
    for (const ParametersPtr& parameters : pattern.streams) {
        AVStream* stream = avformat_new_stream(output.format, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, parameters.get()) < 0) {
            throw std::bad_alloc();
        }
        // The chunks' tag where this container knows it (ProRes's tells its
        // profile), else the container's own for the codec.
        if (!container->codec_tag ||
            av_codec_get_id(container->codec_tag, parameters->codec_tag) != parameters->codec_id) {
            stream->codecpar->codec_tag = 0;
        }
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream->time_base = FrameTime(pattern.rate);
            stream->avg_frame_rate = {pattern.rate.num, static_cast<int>(pattern.rate.den)};
        } else if (parameters->sample_rate > 0) {
            stream->time_base = {1, parameters->sample_rate};
        }
    }
}

// The chunk's packets into the joined movie, each at its frame's place in
// the sequence: a video time is taken back to its frame number, which the
// container's clock rounded, and moved on by the chunk's first frame, so
// the joined times are those a whole run gives.
void CopyChunk(const Chunk& chunk, const Pattern& pattern, AVFormatContext& output,
               const std::string& out) {
    OpenedInput opened = OpenMovie(chunk.path, SizeLimit{});
    AVFormatContext& input = *opened.format;
    const AVRational frameTime = FrameTime(pattern.rate);
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        throw std::bad_alloc();
    }
    int code = 0;
    while ((code = av_read_frame(&input, packet.get())) >= 0) {
        const int index = packet->stream_index;
        if (!Shown(*packet)) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVRational from = input.streams[index]->time_base;
        const AVRational to = output.streams[index]->time_base;
        if (index == pattern.video) {
            av_packet_rescale_ts(packet.get(), from, frameTime);
            packet->pts += chunk.frames.first;
            packet->dts += packet->dts == AV_NOPTS_VALUE ? 0 : chunk.frames.first;
            av_packet_rescale_ts(packet.get(), frameTime, to);
        } else {
            av_packet_rescale_ts(packet.get(), from, to);
            const std::int64_t shift = av_rescale_q(chunk.frames.first, frameTime, to);
            packet->pts += packet->pts == AV_NOPTS_VALUE ? 0 : shift;
            packet->dts += packet->dts == AV_NOPTS_VALUE ? 0 : shift;
        }
        packet->pos = -1;
        code = av_interleaved_write_frame(&output, packet.get());
        if (code < 0) {
            throw Failure(Format("cannot write {} from {}: {}", out, chunk.path, AvError(code)));
        }
    }
    if (code != AVERROR_EOF) {
        throw Failure(Format("cannot read movie {}: {}", chunk.path, AvError(code)));
    }
}

}  // namespace

JoinedMovie JoinMovies(const std::vector<std::string>& paths, const std::string& out) {
    if (paths.empty()) {
        throw UsageFailure("join needs the chunk movies to join");
    }
    std::optional<Pattern> pattern;
    std::vector<Chunk> chunks;
    for (const std::string& path : paths) {
        chunks.push_back(CheckChunk(path, pattern));
    }
    std::stable_sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) {
        return a.frames.first < b.frames.first;
    });
    CheckCoverage(chunks);
    RefuseChunkAsOutput(chunks, out);

    const AVOutputFormat* container = OutputContainer(*pattern, out);
    // Declared before the container's guard, so the container is closed
    // before the temporary file goes, whatever way this ends.
    TemporaryFile temporary(out);
    temporary.Close();  // the muxer opens the file itself
    Output output;
    OpenOutput(output, container, *pattern, out);
    const std::string url = "file:" + fs::absolute(temporary.Name()).string();
    int code = avio_open(&output.format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        throw Failure(Format("cannot write {}: {}", out, AvError(code)));
    }
    SetUpMuxing(*output.format, out, MovieChunk{0, pattern->sequenceFrames}, pattern->rate);
    code = avformat_write_header(output.format, nullptr);
    if (code < 0) {
        throw Failure(Format("cannot write {}: {}", out, AvError(code)));
    }
    for (const Chunk& chunk : chunks) {
        CopyChunk(chunk, *pattern, *output.format, out);
    }
    code = av_write_trailer(output.format);
    if (code < 0) {
        throw Failure(Format("cannot write {}: {}", out, AvError(code)));
    }
    avio_closep(&output.format->pb);
    temporary.Commit();
    return {static_cast<int>(chunks.size()), pattern->sequenceFrames,
            avcodec_get_name(pattern->streams[static_cast<std::size_t>(pattern->video)]->codec_id)};
}

}  // namespace mvs::cli
