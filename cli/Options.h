#pragma once
// What a command line asks for, as plain records, and the parsers of the
// small value syntaxes the options use (ratios, keys, frame ranges, frame
// patterns, percentages in 16.16).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hostsim/Host.h"

namespace mvs::cli {

// A problem the user can fix: reported as one line, exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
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

// One Completion key of a sequence.
struct FrameKey {
    std::int32_t frame;
    double percent;
};

// Frames first..last, both included.
struct FrameRange {
    std::int32_t first;
    std::int32_t last;
};

// The largest picture the tool reads: anything bigger is refused from its
// header, before pixel memory is asked for.
struct SizeLimit {
    std::int64_t side = 32768;        // pixels on either side
    std::int64_t pixels = 268435456;  // width × height: 16384² (2 GB as a 16-bit host image)
};

// zlib's level for PNG output: 1 costs a few percent in size over the
// library's 6 and writes several times faster (measured in bench/).
inline constexpr int kDefaultPngCompression = 1;

inline constexpr const char kGradientSelf[] = "self";
inline constexpr const char kGradientNone[] = "none";

// Options shared by `render` and `sequence`.
struct FrameOptions {
    std::string layer;
    std::string gradient = kGradientSelf;  // a file, "self" or "none"
    std::string over;                      // background file, empty for none
    std::string out;
    std::string module;  // empty: the default module file
    EffectValues values;
    int depth = 0;  // 8, 16 or 0 for "from the layer file"
    Fraction downsampleX, downsampleY, pixelAspect;
    int threads = 0;  // stand-in iteration threads, 0: its default
    FitMode fit = FitMode::Stretch;
    SizeLimit limit;
    int pngCompression = kDefaultPngCompression;
};

struct RenderJob {
    FrameOptions frame;
};

struct SequenceJob {
    FrameOptions frame;  // layer, gradient, over may be frame patterns, out must be
    std::int32_t frames = 0;
    std::vector<FrameKey> keys;
    Fraction fps{24, 1};
    std::optional<FrameRange> range;
    hostsim::Ease ease = hostsim::Ease::Linear;
    int jobs = 0;  // frames rendered at once, 0: one per core
    std::string contactSheet;
};

struct DemoJob {
    std::string outDir = "morvenshutter-demo";
    std::string module;
    int threads = 0;
};

struct AboutJob {
    std::string module;
};

using Job = std::variant<RenderJob, SequenceJob, DemoJob, AboutJob>;

// Exit status of a command line that cannot be parsed; failures while
// running exit with 1.
inline constexpr int kUsageStatus = 2;

// Either a job to run or the exit status of a line already answered
// (--help, --version) or refused (the message is printed).
using ParseOutcome = std::variant<Job, int>;

ParseOutcome ParseCommandLine(int argc, const char* const* argv);

// Where the tool looks for the module when --module is not given, in order.
std::vector<std::string> DefaultModuleCandidates();

// round(percent × 65536 / 100) and round(pixels × 65536), half away from
// zero. The caller has checked the value is finite and in range.
std::int32_t FixedFromPercent(double percent);
std::int32_t FixedFromPixels(double pixels);

// "N/D" or "N", both positive.
Fraction ParseFraction(std::string_view text, std::string_view option);
// "NX/DX,NY/DY", or one ratio for both directions.
std::pair<Fraction, Fraction> ParseDownsample(std::string_view text);
// "F:PCT,F:PCT,..." with frames strictly increasing.
std::vector<FrameKey> ParseKeys(std::string_view text);
// "A-B" or "A", inside 0..frames-1.
FrameRange ParseRange(std::string_view text, std::int32_t frames);

// A file name with one printf-style frame number: %d or %0Nd.
class FramePattern {
public:
    // Throws Failure when text has no placeholder, or more than one '%'.
    explicit FramePattern(std::string text);
    static bool Looks(std::string_view text) { return text.find('%') != std::string_view::npos; }

    std::string At(std::int32_t frame) const;
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    std::size_t start_ = 0, length_ = 0;  // of the placeholder
    int width_ = 0;                       // zero-padded width
};

}  // namespace mvs::cli
