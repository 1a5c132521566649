#pragma once
// What a command line asks for, as plain records the commands run. Of the
// host stand-in only its ease is named: a sequence keys Completion with it.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "hostsim/Keys.h"

namespace mvs::cli {

// A problem the user can fix: reported as one line, exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A wrong value of an option, also when found once the command runs (a
// control out of the module's range, a codec this FFmpeg lacks): exit
// status 2.
struct UsageFailure : Failure {
    using Failure::Failure;
};

// A positive ratio, as the host's Ratio carries it.
struct Fraction {
    std::int32_t num = 1;
    std::uint32_t den = 1;
};

// Parameter values as typed; the unset ones take the defaults the module
// declared.
struct EffectValues {
    std::optional<double> completionPercent;
    std::optional<double> softnessPercent;
    std::optional<double> blurPixels;
    std::optional<std::string> property;
    bool autoSoftness = false;
    bool invert = false;
};

// How an image of another size than the layer is brought to its size.
enum class FitMode { Stretch, Fit, Fill };

// The shape of Completion between keys.
using Ease = hostsim::Ease;

// One Completion key of a sequence.
struct FrameKey {
    std::int32_t frame;
    double percent;
    // Where a key written as a time falls, in frames before rounding.
    std::optional<double> place = std::nullopt;
};

// Frames first..last, both included.
struct FrameRange {
    std::int32_t first;
    std::int32_t last;
};

inline constexpr const char kGradientSelf[] = "self";
inline constexpr const char kGradientNone[] = "none";

// An opaque colour, 0..255 per channel.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
};

// How a movie output is encoded; empty and unset take the container's choice.
struct EncodeOptions {
    std::string codec;
    std::optional<double> quality;
    std::string pixelFormat;  // the libraries' name, e.g. yuv422p10le
    std::string profile;
    // A size the pixel format cannot hold is made up by repeating the
    // last column and row, not refused.
    bool pad = false;
    // Frames the movie will hold, when known (0 when not): the shortest
    // movies are encoded without B-frames.
    std::int32_t frames = 0;
};

// Options shared by `render` and `sequence`.
// The largest picture the tool reads: anything bigger is refused from its
// header, before pixel memory is asked for.
struct SizeLimit {
    std::int64_t side = 32768;        // pixels on either side
    std::int64_t pixels = 268435456;  // width × height: 16384² (2 GB as a 16-bit host image)
};

// zlib's level for PNG output: 1 costs a tenth in size over the library's
// 6 and writes several times faster (measured in bench/cli_vs_melt.sh).
inline constexpr int kDefaultPngCompression = 1;

struct FrameOptions {
    std::string layer;
    std::string gradient = kGradientSelf;  // a file, a built-in map, "self" or "none"
    std::string over;                      // background file, empty for none
    std::string out;
    std::string module;  // empty: the default module file
    EffectValues values;
    int depth = 0;  // 8, 16 or 0 for "from the layer file"
    Fraction downsampleX, downsampleY;
    std::optional<Fraction> pixelAspect;  // unset: the layer movie's, else square
    int threads = 0;                      // stand-in iteration threads, 0: its default
    FitMode fit = FitMode::Stretch;
    std::int32_t start = 0;  // number of the first input frame of patterns and movies
    // The first frame of one input, in place of `start` for it.
    std::optional<std::int32_t> layerStart, gradientStart, overStart;
    // The output frame at which the gradient's and the background's first
    // frames show: an edit's transition start, else 0.
    std::int32_t lateStart = 0;
    // Under wiped pixels when the output cannot hold alpha and nothing is --over.
    Colour background;
    bool keepAlphaColour = false;
    SizeLimit limit;
    int pngCompression = kDefaultPngCompression;
    bool noOverwrite = false;  // refuse to write over an existing output file
};

struct RenderJob {
    FrameOptions frame;
    std::int32_t frameNumber = 0;  // which frame of movie and pattern inputs
};

// The shape of a crossfade between two clips' sound.
enum class AudioFade { EqualPower, Linear };

// Whose sound the output gets: Auto crossfades when both clips have sound,
// takes the one that has it, or none; A and B are the first and second
// clip's (in `sequence` the layer's and the background's) alone.
enum class AudioPick { Auto, None, A, B };

struct SoundOptions {
    AudioPick pick = AudioPick::Auto;
    AudioFade fade = AudioFade::EqualPower;
    std::string codec;  // empty: the container's usual one
};

struct SequenceJob {
    FrameOptions frame;           // layer, gradient, over may be frame patterns or movies
    std::int32_t frames = 0;      // 0: as many as the layer movie has
    std::string durationText;     // --duration in place of frames, read once the rate is known
    std::string keysText;         // read again once the rate is known: keys may be in seconds
    std::optional<Fraction> fps;  // unset: the layer movie's rate, else 24
    std::string rangeText;
    Ease ease = Ease::Linear;
    int jobs = 0;  // frames rendered at once, 0: one per core (the sink may take fewer)
    std::string contactSheet;
    std::int32_t outStart = 0;  // number of the first output frame
    EncodeOptions encode;
    SoundOptions sound;
};

// One command's whole edit: clip A up to the transition, A wiped away over
// B while they overlap, then the rest of B. The sequence's options are
// its controls; its layer is A and its background B.
struct EditJob {
    SequenceJob sequence;
    std::string durationText;  // the transition's length
    std::string atText;        // where it starts in A; empty: A's end minus the duration
};

struct DemoJob {
    std::string outDir = "morvenshutter-demo";
    std::string module;
    int threads = 0;
};

struct AboutJob {
    std::string module;
};

struct MapJob {
    std::string name;  // a built-in map with its parameters
    int width = 0, height = 0;
    std::string out;
    bool noOverwrite = false;
};

struct MapsJob {
    std::string sheet;                  // empty: list the maps
    int tileWidth = 0, tileHeight = 0;  // of each map on the sheet
    bool noOverwrite = false;
};

// Chunk movies of one sequence joined into one.
struct JoinJob {
    std::vector<std::string> chunks;
    std::string out;
    bool noOverwrite = false;
};

using Job =
    std::variant<RenderJob, SequenceJob, EditJob, DemoJob, AboutJob, MapJob, MapsJob, JoinJob>;

}  // namespace mvs::cli
