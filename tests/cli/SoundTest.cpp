// Sound through the real binary: clips made by the ffmpeg program, the
// output decoded by it to floats. FLAC in .mkv is lossless, so the
// crossfade's samples are held to their formula within the 24-bit step.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include "cli/Text.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

constexpr int kFps = 20;
constexpr int kFrames = 18;  // 0.9 s
constexpr double kStep24 = 1.0 / (1 << 23);

struct Tone {
    const char* expression = "0.5";  // aevalsrc's, of t in seconds; "" for a clip without sound
    int rate = 48000;
    const char* layout = "stereo";
    const char* format = "s32";  // the FLAC samples: s32 holds 24 bits, s16 16
};

class Sound : public SucceedingRuns {
protected:
    // A 64×36 clip of kFrames at kFps: FFV1 and FLAC sound in .mkv, H.264
    // and AAC in .mp4.
    std::string Clip(const std::string& name, const Tone& tone) {
        const std::string seconds = Format("{}", static_cast<double>(kFrames) / kFps);
        std::vector<std::string> args = {"-v",
                                         "error",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         Format("color=gray:s=64x36:r={}:d={}", kFps, seconds)};
        const bool mp4 = name.ends_with(".mp4");
        if (*tone.expression != '\0') {
            args.insert(args.end(), {"-f", "lavfi", "-i",
                                     Format("aevalsrc={}:s={}:c={}:d={}", tone.expression,
                                            tone.rate, tone.layout, seconds)});
            const std::vector<std::string> codec =
                mp4 ? std::vector<std::string>{"-c:a", "aac"}
                    : std::vector<std::string>{"-c:a", "flac", "-sample_fmt", tone.format};
            args.insert(args.end(), codec.begin(), codec.end());
        }
        args.insert(args.end(), {"-c:v", mp4 ? "libx264" : "ffv1", dir / name});
        const ToolRun run = RunCommand("", "ffmpeg", args);
        EXPECT_EQ(run.status, 0) << "ffmpeg (scripts/setup.sh installs it): " << run.err;
        return dir / name;
    }

    // The first sound stream's "codec,rate,channels", or "" without one.
    std::string Stream(const std::string& path) {
        const ToolRun run =
            RunCommand("", "ffprobe",
                       {"-v", "error", "-select_streams", "a:0", "-show_entries",
                        "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", path});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out.substr(0, run.out.find('\n'));
    }

    // The first sound stream as interleaved floats, in `extra`'s rate and
    // layout when it names them.
    std::vector<float> Samples(const std::string& path, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-v", "error", "-y", "-i", path, "-map", "0:a:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"-f", "f32le", "-c:a", "pcm_f32le", dir / "decoded.raw"});
        const ToolRun run = RunCommand("", "ffmpeg", args);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string bytes = Slurp(dir / "decoded.raw");
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }

    ToolRun Sequence(const std::string& layer, const std::string& over, const std::string& out,
                     std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"sequence", "--layer", layer, "--completion",
                                         "0",        "--out",   out};
        if (!over.empty()) {
            args.insert(args.end(), {"--over", over});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return Tool(args);
    }
};

// A case's name from a choice: letters, digits and underscores.
std::string Plain(std::string text) {
    std::replace(text.begin(), text.end(), '-', '_');
    return text;
}

double Gain(const std::string& fade, double t, bool first) {
    if (fade == "linear") {
        return first ? 1 - t : t;
    }
    return first ? std::cos(t * std::numbers::pi / 2) : std::sin(t * std::numbers::pi / 2);
}

class Crossfade : public Sound, public testing::WithParamInterface<const char*> {};

// A constant 0.5 into a constant −0.25 over the whole sequence: at the
// first, middle and last sample, and between, as the formula says, on
// both channels; the line on stderr says which sound it is.
TEST_P(Crossfade, SamplesFollowTheFormula) {
    const std::string fade = GetParam();
    const std::string a = Clip("a.mkv", {}), b = Clip("b.mkv", {.expression = "-0.25"});
    const ToolRun run = Sequence(a, b, dir / "out.mkv", {"--audio-fade", fade});
    EXPECT_NE(run.err.find("crossfaded into the background's"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("flac 48000 Hz stereo"), std::string::npos) << run.err;
    EXPECT_EQ(Stream(dir / "out.mkv"), "flac,48000,2");
    const std::vector<float> out = Samples(dir / "out.mkv");
    constexpr std::int64_t kLength = 48000 * kFrames / kFps;
    ASSERT_EQ(out.size(), 2u * kLength);
    for (const std::int64_t n :
         {std::int64_t{0}, std::int64_t{1}, kLength / 4, kLength / 2, kLength - 2, kLength - 1}) {
        const double t = static_cast<double>(n) / (kLength - 1);
        const double expected = 0.5 * Gain(fade, t, true) - 0.25 * Gain(fade, t, false);
        for (std::size_t c = 0; c < 2; ++c) {
            EXPECT_NEAR(out[2 * static_cast<std::size_t>(n) + c], expected, kStep24)
                << "sample " << n << ", channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fades, Crossfade, testing::Values("equal-power", "linear"),
                         [](const auto& test) { return Plain(test.param); });

// An edit of two 18-frame clips with a 6-frame transition: frames 12-17
// of 30, samples [28800, 43200) of 72000 at 48 kHz.
constexpr std::int64_t kCutBegin = 28800, kCutEnd = 43200, kEditLength = 72000;

class EditCrossfade : public Sound, public testing::WithParamInterface<const char*> {};

// A's sound alone up to the transition, crossfaded by the formula over it
// (at its first, middle and last sample), then B's alone.
TEST_P(EditCrossfade, SamplesFollowTheFormulaOverTheTransition) {
    const std::string fade = GetParam();
    const std::string a = Clip("a.mkv", {}), b = Clip("b.mkv", {.expression = "-0.25"});
    const ToolRun run = Tool(
        {"transition", a, b, "--duration", "6", "--audio-fade", fade, "--out", dir / "edit.mkv"});
    EXPECT_NE(run.err.find("A's (" + a + ") sound crossfaded into B's (" + b + ") (" + fade +
                           ") over the transition"),
              std::string::npos)
        << run.err;
    const std::vector<float> out = Samples(dir / "edit.mkv");
    ASSERT_EQ(out.size(), 2u * kEditLength);
    constexpr std::int64_t kLast = kCutEnd - 1 - kCutBegin;
    for (const std::int64_t n : {std::int64_t{0}, kCutBegin - 1, kCutBegin, kCutBegin + kLast / 2,
                                 kCutEnd - 1, kCutEnd, kEditLength - 1}) {
        const double t = std::clamp(static_cast<double>(n - kCutBegin) / kLast, 0.0, 1.0);
        const double expected = 0.5 * Gain(fade, t, true) - 0.25 * Gain(fade, t, false);
        EXPECT_NEAR(out[2 * static_cast<std::size_t>(n)], expected, kStep24) << "sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Fades, EditCrossfade, testing::Values("equal-power", "linear"),
                         [](const auto& test) { return Plain(test.param); });

struct EditSyncCase {
    const char* name;
    int bRate;
    const char* file;
    double within;  // samples
};

class EditInSync : public Sound, public testing::WithParamInterface<EditSyncCase> {};

// B's sound alone (--audio b) is silence until B's first frame, the
// transition's first, and B's first sample lands there within one sample
// period, resampled from 44.1 kHz or not (a lossy codec's ringing within
// the case's allowance). A's alone (--audio a) ends with A's last frame.
TEST_P(EditInSync, BsFirstSampleLandsWithItsFirstFrame) {
    const EditSyncCase& c = GetParam();
    const std::string a = Clip("a.mkv", {}), b = Clip("b.mkv", {.rate = c.bRate});
    Tool({"transition", a, b, "--duration", "6", "--audio", "b", "--out", dir / c.file});
    const std::vector<float> fromB = Samples(dir / c.file, {"-ac", "1"});
    std::size_t first = 0;
    while (first < fromB.size() && std::abs(fromB[first]) < 0.25f) {
        ++first;
    }
    EXPECT_NEAR(static_cast<double>(first), kCutBegin, c.within);

    Tool({"transition", a, b, "--duration", "6", "--audio", "a", "--out", dir / c.file});
    const std::vector<float> fromA = Samples(dir / c.file, {"-ac", "1"});
    std::size_t last = fromA.size();
    while (last > 0 && std::abs(fromA[last - 1]) < 0.25f) {
        --last;
    }
    EXPECT_NEAR(static_cast<double>(last), kCutEnd, c.within);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditInSync,
                         testing::Values(EditSyncCase{"Flac", 48000, "e.mkv", 1},
                                         EditSyncCase{"Flac_resampled", 44100, "e.mkv", 1},
                                         EditSyncCase{"Aac_in_mp4", 48000, "e.mp4", 4}),
                         [](const auto& test) { return std::string(test.param.name); });

struct ResampleCase {
    const char* name;
    Tone a, b;
    const char* stream;  // the output's, which is A's
};

class Resampled : public Sound, public testing::WithParamInterface<ResampleCase> {};

// Clips of other rates and layouts come at A's, as the libraries convert
// them: the middle sample is the mix of what ffmpeg makes of each clip at
// that rate and layout.
TEST_P(Resampled, ToTheFirstClipsRateAndLayout) {
    const ResampleCase& c = GetParam();
    const std::string a = Clip("a.mkv", c.a), b = Clip("b.mkv", c.b);
    Sequence(a, b, dir / "out.mkv", {"--audio-fade", "linear"});
    EXPECT_EQ(Stream(dir / "out.mkv"), c.stream);
    const int channels = std::strcmp(c.a.layout, "mono") == 0 ? 1 : 2;
    const std::vector<std::string> asA = {"-ar", std::to_string(c.a.rate), "-ac",
                                          std::to_string(channels)};
    const std::vector<float> out = Samples(dir / "out.mkv");
    const std::int64_t length = std::int64_t{c.a.rate} * kFrames / kFps;
    ASSERT_EQ(out.size(), static_cast<std::size_t>(channels * length));
    const std::size_t middle = static_cast<std::size_t>(length / 2);
    const float fromA = Samples(a, asA)[middle * static_cast<std::size_t>(channels)];
    const float fromB = Samples(b, asA)[middle * static_cast<std::size_t>(channels)];
    const double t = static_cast<double>(middle) / static_cast<double>(length - 1);
    for (int ch = 0; ch < channels; ++ch) {
        EXPECT_NEAR(out[middle * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)],
                    static_cast<double>(fromA) * (1 - t) + static_cast<double>(fromB) * t,
                    2 * kStep24)
            << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Resampled,
    testing::Values(ResampleCase{"Stereo_48k_then_mono_44k1",
                                 {},
                                 {.expression = "-0.25", .rate = 44100, .layout = "mono"},
                                 "flac,48000,2"},
                    ResampleCase{"Mono_44k1_then_stereo_48k",
                                 {.rate = 44100, .layout = "mono"},
                                 {.expression = "-0.25"},
                                 "flac,44100,1"}),
    [](const auto& test) { return std::string(test.param.name); });

struct SyncCase {
    const char* name;
    int aRate;  // of the layer's sound, which sets the output's; 0: it has none
    int bRate;
    const char* file;
    int output;     // the output's rate
    double within;  // samples
    const char* input = "b.mkv";
};

class InSync : public Sound, public testing::WithParamInterface<SyncCase> {};

// B's sound steps from 0 to 0.5 at 0.5 s; from its frame 4 (0.2 s) on, the
// step is at output time 0.3 s: the first sample past the half-way mark
// lands there within one sample period (a lossy codec's ringing within
// the case's allowance), resampled or not.
TEST_P(InSync, TheSoundStaysWithItsFrames) {
    const SyncCase& c = GetParam();
    const std::string a = Clip("a.mkv", {.expression = c.aRate == 0 ? "" : "0", .rate = c.aRate});
    const std::string b =
        Clip(c.input, {.expression = "if(gte(t\\,0.5)\\,0.5\\,0)", .rate = c.bRate});
    const ToolRun run =
        Sequence(a, b, dir / c.file, {"--start", "4", "--frames", "14", "--audio", "b"});
    EXPECT_NE(run.err.find("the background's (" + b + ") sound only (--audio b)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(Format(" {} Hz", c.output)), std::string::npos) << run.err;
    const std::vector<float> out = Samples(dir / c.file, {"-ac", "1"});
    std::size_t step = 0;
    while (step < out.size() && out[step] < 0.25f) {
        ++step;
    }
    EXPECT_NEAR(static_cast<double>(step), 0.3 * c.output, c.within);
    EXPECT_NEAR(static_cast<double>(out.size()), 0.7 * c.output, c.within + 2048);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InSync,
    testing::Values(SyncCase{"Flac_at_its_rate", 0, 48000, "o.mkv", 48000, 1},
                    SyncCase{"Flac_resampled_to_the_layers", 48000, 44100, "o.mkv", 48000, 1},
                    SyncCase{"Aac_in_mp4", 0, 48000, "o.mp4", 48000, 4},
                    SyncCase{"Read_from_aac_in_mp4", 0, 48000, "o.mkv", 48000, 4, "b.mp4"},
                    SyncCase{"Pcm_in_mov", 0, 44100, "o.mov", 44100, 1},
                    SyncCase{"Opus_in_webm_at_48k", 0, 44100, "o.webm", 48000, 8}),
    [](const auto& test) { return std::string(test.param.name); });

struct ContainerCase {
    const char* name;
    const char* file;
    Tone tone;
    std::vector<std::string> extra;
    const char* stream;
};

class SoundContainers : public Sound, public testing::WithParamInterface<ContainerCase> {};

TEST_P(SoundContainers, EncodeTheirUsualCodec) {
    const ContainerCase& c = GetParam();
    Sequence(Clip("a.mkv", c.tone), "", dir / c.file, c.extra);
    EXPECT_EQ(Stream(dir / c.file), c.stream);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundContainers,
    testing::Values(
        ContainerCase{"Mp4_aac", "o.mp4", {}, {}, "aac,48000,2"},
        ContainerCase{"Mov_pcm_16_bit", "o.mov", {.format = "s16"}, {}, "pcm_s16le,48000,2"},
        ContainerCase{"Mov_pcm_24_bit", "o.mov", {.rate = 44100}, {}, "pcm_s24le,44100,2"},
        ContainerCase{"Mov_aac_named", "o.mov", {}, {"--audio-codec", "aac"}, "aac,48000,2"},
        ContainerCase{"Mkv_flac", "o.mkv", {.layout = "mono"}, {}, "flac,48000,1"},
        ContainerCase{"Webm_opus_at_48k", "o.webm", {.rate = 44100}, {}, "opus,48000,2"}),
    [](const auto& test) { return std::string(test.param.name); });

// --audio a and b: that clip's sound alone, at gain 1 throughout; none:
// no sound stream, in a sequence and in an edit.
TEST_F(Sound, AudioPicksOneClipOrNone) {
    const std::string a = Clip("a.mkv", {}), b = Clip("b.mkv", {.expression = "-0.25"});
    for (const auto& [pick, value] : {std::pair{"a", 0.5f}, std::pair{"b", -0.25f}}) {
        const ToolRun run = Sequence(a, b, dir / "out.mkv", {"--audio", pick});
        EXPECT_NE(run.err.find(Format("sound only (--audio {})", pick)), std::string::npos)
            << run.err;
        const std::vector<float> out = Samples(dir / "out.mkv");
        ASSERT_FALSE(out.empty());
        EXPECT_NEAR(out.front(), value, kStep24) << pick;
        EXPECT_NEAR(out.back(), value, kStep24) << pick;
    }
    const ToolRun none = Sequence(a, b, dir / "out.mkv", {"--audio", "none"});
    EXPECT_EQ(none.err.find("sound"), std::string::npos) << none.err;
    EXPECT_EQ(Stream(dir / "out.mkv"), "");
    const ToolRun edit = Tool({"transition", a, b, "--duration", "6", "--audio", "none",
                               "--audio-codec", "pcm_s16le", "--out", dir / "edit.mov"});
    EXPECT_EQ(edit.err.find("sound"), std::string::npos) << edit.err;
    EXPECT_EQ(Stream(dir / "edit.mov"), "");
    Tool(
        {"transition", a, b, "--duration", "6", "--audio-codec", "aac", "--out", dir / "edit.mov"});
    EXPECT_EQ(Stream(dir / "edit.mov"), "aac,48000,2");
}

// Nothing is dropped unannounced: frames that cannot hold sound say so,
// a clip without it asked for is refused, and without any sound there is
// neither a stream nor a word about it.
TEST_F(Sound, NeverDroppedSilently) {
    const std::string a = Clip("a.mkv", {}), silent = Clip("silent.mkv", {.expression = ""});
    std::filesystem::create_directory(dir / "frames");
    const ToolRun frames = Sequence(a, "", dir / "frames/f_%04d.png");
    EXPECT_NE(frames.err.find("the layer's (" + a + ") sound is not written"), std::string::npos)
        << frames.err;

    const ToolRun refused = RunTool({"sequence", "--layer", silent, "--over", a, "--completion",
                                     "0", "--audio", "a", "--out", dir / "out.mkv"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--audio a: the layer " + silent + " has no sound"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mkv"));

    const ToolRun quiet = Sequence(silent, "", dir / "out.mkv");
    EXPECT_EQ(quiet.err.find("sound"), std::string::npos) << quiet.err;
    EXPECT_EQ(Stream(dir / "out.mkv"), "");
}

struct CodecRefusal {
    const char* name;
    const char* codec;
    const char* file;
    const char* message;
};

class AudioCodecRefused : public Sound, public testing::WithParamInterface<CodecRefusal> {};

// Refused before anything is written, in one line naming what is wrong.
TEST_P(AudioCodecRefused, BeforeAnythingIsWritten) {
    const CodecRefusal& c = GetParam();
    const std::string a = Clip("a.mkv", {});
    const ToolRun run = RunTool({"sequence", "--layer", a, "--completion", "0", "--audio-codec",
                                 c.codec, "--out", dir / c.file});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, Format("morvenshutter: error: {}\n", c.message));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.mkv"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioCodecRefused,
    testing::Values(CodecRefusal{"Not_a_sound_encoder", "libx264", "o.mkv",
                                 "--audio-codec libx264 is not an audio encoder of these "
                                 "libraries"},
                    CodecRefusal{"Unknown", "nosuchcodec", "o.mkv",
                                 "--audio-codec nosuchcodec is not an audio encoder of these "
                                 "libraries"},
                    CodecRefusal{"Not_held_by_the_container", "pcm_s16le", "o.webm",
                                 "--audio-codec pcm_s16le cannot go in .webm (webm)"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mvs::cli::test
