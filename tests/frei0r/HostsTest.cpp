// What an editor sees of the plug-in besides its frames: the parameters
// melt lists, a GStreamer pipeline, and settings it cannot render.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/frei0r/Editors.h"

namespace mvs::frei0r::test {
namespace {

// Clips, pipelines and readers must share this size, because raw files carry none. One frame is 45
// * 27 * 4 = 4860 bytes, and the three-frame clips are 14580.
constexpr int kWidth = 45, kHeight = 27;

// The value of `key: value` lines in order, from the YAML melt prints.
std::vector<std::string> Values(const std::string& yaml, const std::string& key) {
    std::vector<std::string> values;
    // The newline and exactly four spaces tie the match to one level of the YAML: the same key at
    // the top level or nested deeper isn't taken.
    const std::string mark = Cat({"\n    ", key, ": "});
    for (std::size_t at = yaml.find(mark); at != std::string::npos; at = yaml.find(mark, at + 1)) {
        const std::size_t begin = at + mark.size();
        // If the value ends the text, find gives npos and the count becomes huge, which substr
        // cuts to what is left.
        values.push_back(yaml.substr(begin, yaml.find('\n', begin) - begin));
    }
    return values;
}

// Values keeps the order of the output, so the three lists line up by position: the third entry of
// each belongs to Completion Speed. A parameter moved, added or dropped breaks the comparison.
TEST(MeltQuery, ListsTheParametersInThePublishedOrderWithTypesAndDefaults) {
    const ToolRun run =
        Shell(Cat({PluginEnvironment(), " melt -query transition=frei0r.morvenshutter"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("identifier: frei0r.morvenshutter"), std::string::npos) << run.out;
    EXPECT_EQ(Values(run.out, "title"),
              (std::vector<std::string>{"Completion", "Border Softness", "Completion Speed",
                                        "Gradient", "Property", "Blur", "Invert"}));
    EXPECT_EQ(Values(run.out, "type"),
              (std::vector<std::string>{"float", "float", "float", "string", "string", "float",
                                        "boolean"}));
    // The module's defaults: 0, 0x1999 / 65536 (shown rounded), off, the
    // layer itself, luminance, no blur, not inverted.
    EXPECT_EQ(Values(run.out, "default"),
              (std::vector<std::string>{"0", "0.0999908", "0", "self", "luminance", "0", "0"}));
}

class Pipelines : public testing::Test {
protected:
    // WriteClip's fatal failures are recorded against the running test, and googletest then skips
    // the test body, so no renderer starts on a broken clip.
    void SetUp() override {
        WriteClip(outgoing_, dir_ / "a.mkv");
        WriteClip(incoming_, dir_ / "b.mkv");
    }
    TempDir dir_;
    // Different seeds keep the two clips apart, so a swap of layer and background shows in the
    // frames.
    Frames outgoing_ = Pattern(kWidth, kHeight, 3, 5);
    Frames incoming_ = Pattern(kWidth, kHeight, 3, 6);
};

// Gives one set of settings in two notations and expects equal bytes: the element takes fractions,
// the tool percentages, so 0.375 is 37.5, border-softness 0.2 is 20 and blur 0.02 is 2. sink_0
// gets the layer and sink_1 the clip under it.
TEST_F(Pipelines, GStreamerRendersTheToolsFrame) {
    // Raw frames in, so nothing but the element touches a value.
    const std::string source =
        Cat({" ! rawvideoparse width=", std::to_string(kWidth), " height=", std::to_string(kHeight),
             " format=rgba framerate=25/1 ! "});
    const std::string out = dir_ / "gst.rgba";
    // A registry file in the test's own folder makes GStreamer scan for plug-ins afresh, so no
    // cached list from another run decides which element is found.
    const ToolRun run = Shell(
        Cat({PluginEnvironment(), " GST_REGISTRY=", Quoted(dir_ / "registry.bin"),
             " gst-launch-1.0 -q frei0r-mixer-morvenshutter name=m completion=0.375",
             " gradient=clock:start:30 property=green border-softness=0.2 blur=0.02 invert=true",
             " ! video/x-raw,format=RGBA ! filesink location=", Quoted(out),
             " filesrc location=", Quoted(dir_ / "a.mkv.rgba"), source,
             "m.sink_0 filesrc location=", Quoted(dir_ / "b.mkv.rgba"), source, "m.sink_1"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // Two equal keys, at 0 and 2, hold completion still over the three frames, as the element's
    // constant does.
    const Frames tool = ToolFrames(dir_,
                                   {"--layer", dir_ / "a.mkv", "--over", dir_ / "b.mkv", "--keys",
                                    "0:37.5,2:37.5", "--gradient", "clock:start=30", "--property",
                                    "green", "--softness", "20", "--blur", "2", "--invert"},
                                   kWidth, kHeight);
    const Frames gst = ReadRaw(out, kWidth, kHeight);
    // Fatal, because At() on a frame that isn't there would read past the end of the bytes.
    ASSERT_EQ(gst.Count(), 3);
    for (int k = 0; k < 3; ++k) {
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the byte vectors.
        EXPECT_TRUE(gst.At(k) == tool.At(k)) << "frame " << k;
    }
}

struct BadSetting {
    const char* name;
    std::string setting;
    std::string message;  // what stderr says, once
};

class BadSettings : public Pipelines, public testing::WithParamInterface<BadSetting> {};

// A setting that can't be rendered must not fail the editor: melt exits with 0, the reason is
// printed once for the whole run rather than per frame, and the output equals a.mkv although
// Completion is 0.5.
TEST_P(BadSettings, LeaveMeltRunningAndTheLayerUntouched) {
    const std::string out = dir_ / "melt.rgba";
    // The negative real_time has melt render on two threads without dropping frames, so all three
    // arrive and the message must stay single across threads.
    const ToolRun run = Melt(
        Cat({"-silent ", Quoted(dir_ / "a.mkv"), " -track ", Quoted(dir_ / "b.mkv"),
             " -transition frei0r.morvenshutter in=0 out=2 a_track=0 b_track=1 Completion=0.5 ",
             Quoted(GetParam().setting), " ", RawConsumer(out, "real_time=-2")}),
        out, outgoing_.FrameBytes() * 3);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::size_t said = run.err.find(GetParam().message);
    EXPECT_NE(said, std::string::npos) << run.err;
    // If the message was never found, said is npos and said + 1 wraps to 0. This search then finds
    // nothing either, and only the check above fails.
    EXPECT_EQ(run.err.find(GetParam().message, said + 1), std::string::npos)
        << "said more than once: " << run.err;
    const Frames melt = ReadRaw(out, kWidth, kHeight);
    ASSERT_EQ(melt.Count(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(melt.At(k) == outgoing_.At(k)) << "frame " << k;
    }
}

// The map names show two outcomes: "radail" is close enough to a known map to get a suggestion,
// while "spiral" is reported as a missing file. The last argument names each test after its case,
// so the names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Settings, BadSettings,
    testing::Values(BadSetting{"UnknownMap", "Gradient=spiral:turns:3", "no such file"},
                    BadSetting{"SlipOfAMap", "Gradient=radail", "did you mean 'radial'"},
                    BadSetting{"BadMapParameter", "Gradient=linear:angel:3",
                               "not one of its parameters"},
                    BadSetting{"MissingFile", "Gradient=/nonexistent/map.png", "no such file"},
                    BadSetting{"UnknownProperty", "Property=bright", "is not one of red"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mvs::frei0r::test
