// The plug-in inside melt, MLT's own renderer, run as an editor runs it:
// each case rendered by melt (on one thread and on four, an instance each)
// and by `morvenshutter sequence --depth 8 --over`, every frame compared
// byte for byte, and the frames outside the transition held to the clips.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/frei0r/Editors.h"

namespace mvs::frei0r::test {
namespace {

// -mix joins the clips end to start over the transition; -transition runs
// it between two tracks from `in` to `out`.
enum class Form { Mix, Tracks };

constexpr int kClipFrames = 8;
constexpr int kLength = 5;  // frames of the transition
constexpr int kIn = 2;      // its first frame in the tracks form

struct Case {
    const char* name;
    Form form;
    // Transition properties for melt, and the same settings for the tool;
    // {over} and {file} stand for the incoming clip and a gradient file.
    std::vector<std::string> melt;
    std::vector<std::string> tool;
    int width = 63, height = 35;  // odd rows unless said otherwise
    bool translucent = false;     // the outgoing clip partly transparent
};

const std::string kRamp = "Completion=0=0;-1=1";
const std::vector<std::string> kRampKeys = {"--keys", "0:0,4:100"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Case kCases[] = {
    {"MixSelfRamp", Form::Mix, {kRamp}, kRampKeys},
    {"TracksIncomingRed",
     Form::Tracks,
     {kRamp, "Gradient=incoming", "Property=red"},
     With(kRampKeys, {"--gradient", "{over}", "--property", "red"})},
    // The tool in its own map syntax, the plug-in in the one MLT leaves alone.
    {"LinearGreenSoft",
     Form::Mix,
     {kRamp, "Gradient=linear:angle:30", "Property=green", "Border Softness=0.25"},
     With(kRampKeys, {"--gradient", "linear:angle=30", "--property", "green", "--softness", "25"})},
    {"RadialBlueBlurred",
     Form::Tracks,
     {kRamp, "Gradient=radial:cx:0.3,cy:0.6", "Property=blue", "Blur=0.03"},
     With(kRampKeys, {"--gradient", "radial:cx:0.3,cy:0.6", "--property", "blue", "--blur", "3"})},
    {"ClockHueHalfway",
     Form::Mix,
     {"Completion=0.5", "Gradient=clock:start:90,ccw", "Property=hue"},
     {"--keys", "0:50", "--gradient", "clock:start=90,ccw", "--property", "hue"}},
    {"DiamondLightnessInverted",
     Form::Tracks,
     {kRamp, "Gradient=diamond", "Property=lightness", "Invert=1"},
     With(kRampKeys, {"--gradient", "diamond", "--property", "lightness", "--invert"})},
    {"BoxSaturationHard",
     Form::Mix,
     {kRamp, "Gradient=box", "Property=saturation", "Border Softness=0"},
     With(kRampKeys, {"--gradient", "box", "--property", "saturation", "--softness", "0"})},
    // The least step of Completion above 0: 1/65536.
    {"BlindsLeastStep",
     Form::Tracks,
     {"Completion=0.0000152587890625", "Gradient=blinds:count:3,angle:45"},
     {"--keys", "0:0.00152587890625", "--gradient", "blinds:count=3,angle=45"}},
    {"CheckerDone",
     Form::Mix,
     {"Completion=1", "Gradient=checker:size:8"},
     {"--keys", "0:100", "--gradient", "checker:size:8"}},
    {"NoiseNotStarted",
     Form::Tracks,
     {"Completion=0", "Gradient=noise:scale:9,seed:4", "Blur=0.015"},
     {"--keys", "0:0", "--gradient", "noise:scale=9,seed=4", "--blur", "1.5"}},
    {"WheelHue",
     Form::Mix,
     {kRamp, "Gradient=wheel", "Property=hue"},
     With(kRampKeys, {"--gradient", "wheel", "--property", "hue"})},
    {"FileTranslucent",
     Form::Tracks,
     {kRamp, "Gradient={file}"},
     With(kRampKeys, {"--gradient", "{file}"}),
     63,
     35,
     true},
    {"SelfAlphaTranslucent",
     Form::Mix,
     {kRamp, "Property=alpha"},
     With(kRampKeys, {"--property", "alpha"}),
     63,
     35,
     true},
    // Completion Speed = 1/(N - 1) is the tool's automatic softness on the
    // same linear keys.
    {"AutoSoftness",
     Form::Tracks,
     {kRamp, "Completion Speed=0.25", "Gradient=linear:angle:0"},
     With(kRampKeys, {"--auto-softness", "--gradient", "linear"})},
    {"Size350x202",
     Form::Mix,
     {kRamp, "Gradient=noise:scale:40", "Blur=0.05"},
     With(kRampKeys, {"--gradient", "noise:scale=40", "--blur", "5"}),
     350,
     202},
};

std::string Substituted(std::string text, const std::string& over, const std::string& file) {
    for (const auto& [mark, value] :
         {std::pair{std::string("{over}"), over}, std::pair{std::string("{file}"), file}}) {
        const std::size_t at = text.find(mark);
        if (at != std::string::npos) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

class MeltRenders : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        outgoing_ = Pattern(c.width, c.height, kClipFrames, 1, c.translucent);
        incoming_ = Pattern(c.width, c.height, kClipFrames, 2);
        WriteClip(outgoing_, dir_ / "a.mkv");
        WriteClip(incoming_, dir_ / "b.mkv");
        WritePng(Pattern(c.width, c.height, 1, 3), dir_ / "gradient.png");
        // The frames the transition covers, as the tool's clips.
        first_ = c.form == Form::Mix ? kClipFrames - kLength : kIn;
        const int incomingFirst = c.form == Form::Mix ? 0 : kIn;
        WriteClip(outgoing_.Slice(first_, kLength), dir_ / "layer.mkv");
        WriteClip(incoming_.Slice(incomingFirst, kLength), dir_ / "over.mkv");
    }

    Frames MeltFrames(const std::string& extra) {
        const Case& c = GetParam();
        std::string line = Cat({"-silent ", Quoted(dir_ / "a.mkv")});
        if (c.form == Form::Mix) {
            line.append(Cat({" ", Quoted(dir_ / "b.mkv"), " -mix ", std::to_string(kLength),
                             " -mixer frei0r.morvenshutter"}));
        } else {
            line.append(Cat({" -track ", Quoted(dir_ / "b.mkv"),
                             " -transition frei0r.morvenshutter in=", std::to_string(kIn),
                             " out=", std::to_string(kIn + kLength - 1), " a_track=0 b_track=1"}));
        }
        for (const std::string& setting : c.melt) {
            line.append(" ").append(
                Quoted(Substituted(setting, dir_ / "over.mkv", dir_ / "gradient.png")));
        }
        const std::string out = dir_ / "melt.rgba";
        const ToolRun run = Melt(Cat({line, " ", RawConsumer(out, extra)}), out,
                                 outgoing_.FrameBytes() * static_cast<std::size_t>(Total()));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("morvenshutter"), std::string::npos) << run.err;
        return ReadRaw(out, c.width, c.height);
    }

    Frames Tool() {
        const Case& c = GetParam();
        std::vector<std::string> args = {"--layer", dir_ / "layer.mkv", "--over",
                                         dir_ / "over.mkv"};
        for (const std::string& word : c.tool) {
            args.push_back(Substituted(word, dir_ / "over.mkv", dir_ / "gradient.png"));
        }
        return ToolFrames(dir_, args, c.width, c.height);
    }

    // Frames melt writes: both clips less the overlap, or the tracks' length.
    int Total() const {
        return GetParam().form == Form::Mix ? 2 * kClipFrames - kLength : kClipFrames;
    }

    // The melt output frame by frame: the tool's frames in the transition,
    // the clips' own outside it.
    void ExpectFrames(const Frames& melt, const Frames& tool) {
        const Case& c = GetParam();
        const int total = Total();
        ASSERT_EQ(melt.Count(), total);
        ASSERT_EQ(tool.Count(), kLength);
        for (int k = 0; k < total; ++k) {
            const int inside = k - first_;
            if (inside >= 0 && inside < kLength) {
                EXPECT_TRUE(melt.At(k) == tool.At(inside)) << "frame " << k << " of the transition";
            } else if (c.form == Form::Mix) {
                const Frames& source = k < first_ ? outgoing_ : incoming_;
                EXPECT_TRUE(melt.At(k) == source.At(k < first_ ? k : k - first_))
                    << "frame " << k << " outside the mix";
            } else {
                // Outside the transition the upper track shows.
                EXPECT_TRUE(melt.At(k) == incoming_.At(k)) << "frame " << k << " outside";
            }
        }
    }

    TempDir dir_;
    Frames outgoing_, incoming_;
    int first_ = 0;
};

TEST_P(MeltRenders, EveryFrameIsTheToolsOnOneThreadAndOnFour) {
    const Frames tool = Tool();
    ExpectFrames(MeltFrames("real_time=-1"), tool);
    // An instance per render thread, frames side by side.
    ExpectFrames(MeltFrames("real_time=-4"), tool);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeltRenders, testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mvs::frei0r::test
