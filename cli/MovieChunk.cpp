// The tags a movie's container keeps of the frames it holds.

#include "cli/MovieChunk.h"

#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// Stores a movie's first frame number, its sequence's frame count and its rate as text metadata,
// and parses them back. SetUpMuxing writes the three entries through SetTag, and ReadChunk looks
// them up through Tag and WholeTag. Both sides share these keys, so a changed key leaves movies
// already written unrecognised or refused.
constexpr char kFirstTag[] = "morvenshutter_first_frame";
constexpr char kFramesTag[] = "morvenshutter_frames";
constexpr char kRateTag[] = "morvenshutter_rate";

void SetTag(AVFormatContext& output, const std::string& path, const char* key,
            const std::string& value) {
    const int code = av_dict_set(&output.metadata, key, value.c_str(), 0);
    if (code < 0) {
        throw Failure(Format("cannot write {}: {}", path, AvError(code)));
    }
}

// The pointer belongs to the input's metadata and lasts only as long as that entry; null means the
// tag is absent.
const char* Tag(const AVFormatContext& input, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(input.metadata, key, nullptr, 0);
    return entry ? entry->value : nullptr;
}

std::int32_t WholeTag(const AVFormatContext& input, const std::string& path, const char* key,
                      std::int32_t least) {
    const char* text = Tag(input, key);
    std::int32_t value = 0;
    // The null test must come first, as ParseWhole is handed the text itself.
    if (!text || !ParseWhole(text, value) || value < least) {
        throw Failure(Format("{}: its tag {} is '{}', not a frame count of the tool's", path, key,
                             text ? text : ""));
    }
    return value;
}

}  // namespace

void SetUpMuxing(AVFormatContext& output, const std::string& path, const MovieChunk& chunk,
                 Fraction rate) {
    // No random segment or track identifiers, no time of writing: the same
    // frames, however they were rendered and joined, make the same file.
    output.flags |= AVFMT_FLAG_BITEXACT;
    SetTag(output, path, kFirstTag, std::to_string(chunk.first));
    SetTag(output, path, kFramesTag, std::to_string(chunk.frames));
    SetTag(output, path, kRateTag, Format("{}/{}", rate.num, rate.den));
    // av_opt_set needs private data that starts with an AVClass, which a muxer without options of
    // its own lacks.
    if (output.oformat->priv_class && output.priv_data) {
        const int code = av_opt_set(output.priv_data, "movflags", "+use_metadata_tags", 0);
        // A muxer that has options but no movflags is no failure.
        if (code < 0 && code != AVERROR_OPTION_NOT_FOUND) {
            throw Failure(Format("cannot write {}: {}", path, AvError(code)));
        }
    }
}

std::optional<RecordedChunk> ReadChunk(const AVFormatContext& input, const std::string& path) {
    // The first-frame tag alone decides: without it the movie is no chunk, with it the other two
    // must be present and valid.
    if (!Tag(input, kFirstTag)) {
        return std::nullopt;
    }
    RecordedChunk recorded;
    recorded.chunk.first = WholeTag(input, path, kFirstTag, 0);
    recorded.chunk.frames = WholeTag(input, path, kFramesTag, 1);
    const std::string rate = Tag(input, kRateTag) ? Tag(input, kRateTag) : "";
    const std::size_t slash = rate.find('/');
    std::int32_t num = 0, den = 0;
    // "30000/1001" gives 30000 and 1001; "25", or a missing tag read as empty, has no slash and is
    // refused.
    if (slash == std::string::npos || !ParseWhole(rate.substr(0, slash), num) ||
        !ParseWhole(rate.substr(slash + 1), den) || num <= 0 || den <= 0) {
        throw Failure(
            Format("{}: its tag {} is '{}', not a rate of the tool's", path, kRateTag, rate));
    }
    recorded.rate = {num, static_cast<std::uint32_t>(den)};
    return recorded;
}

}  // namespace mvs::cli
