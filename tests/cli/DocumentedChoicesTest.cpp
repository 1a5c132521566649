// Every word and choice the help documents, run once through the real
// binary from the tables the help is built from: a choice the help offers
// but the tool refuses, or renders to the wrong size, fails here without
// anyone writing a case for it.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include "cli/Choices.h"
#include "cli/Effect.h"
#include "cli/Maps.h"
#include "cli/Movies.h"
#include "cli/Text.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;

// These sizes are tied to numbers further down. The clip made in SetUp lasts 0.125 s, which at 24
// fps is the same three frames, and the layer's colour ramps reach 16 * 15 = 240 and 32 * 7 = 224,
// so a larger picture would push them past 255.
constexpr int kWidth = 16, kHeight = 8, kFrames = 3;
// DNxHR's smallest picture; @large.png is this size.
constexpr int kLargeWidth = 256, kLargeHeight = 120;

// One run of the tool and what its output must look like. The builders below fill it with
// designated initialisers, which C++ accepts only in the order the members are declared, so a
// reordering here breaks them.
struct Case {
    std::string name;
    // Builders put the layer's file at index 2 and later helpers overwrite it by that index, so
    // the first words of a command have a fixed order.
    std::vector<std::string> args;         // "@name" is a file in the test's directory
    std::string out;                       // "@frames/" for a directory of frames
    int bits = 0;                          // 0: either depth
    std::optional<Colour> colour = {};     // of every pixel
    std::string codec = {};                // named in the summary
    int width = kWidth, height = kHeight;  // of the output
    std::string said = {};                 // on stderr
};

// A failure shows the command line, not the case's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    // gtest finds this printer by argument-dependent lookup, so it has to stay in the namespace
    // that holds Case.
    for (const std::string& arg : c.args) {
        *os << arg << ' ';
    }
}

// A test name of letters, digits and single underscores; a # is an N.
std::string Plain(const std::string& text) {
    // "Gradient_linear:angle=30" becomes "Gradient_linear_angle_30". Different texts can end up as
    // one name, and gtest refuses duplicates within a suite, so callers put a distinguishing
    // prefix in front.
    std::string name;
    for (char c : text) {
        // Without this a frame number form made only of # signs would vanish from its test's name.
        if (c == '#') {
            c = 'N';
        }
        // isalnum is undefined for a negative value other than EOF, which a plain char outside
        // ASCII can be.
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            // A run of other characters gives one underscore, and at the very start of the name it
            // gives none.
            name += '_';
        }
    }
    return name;
}

// A still render of the small layer. The output's name sits at index 4, where the background cases
// replace it.
Case Render(const std::string& name, std::vector<std::string> extra) {
    Case c{.name = Plain(name),
           .args = {"render", "--layer", "@layer.png", "--out", "@out.png"},
           .out = "@out.png"};
    // Extras go last, which leaves the indices of the fixed arguments as they are.
    c.args.insert(c.args.end(), extra.begin(), extra.end());
    return c;
}

// A run of kFrames frames with Completion keyed from 0 on the first to 100 on the last: with three
// frames the keys read "0:0,2:100". For a movie the expected output is the file itself; for a
// frame pattern it is the directory, so "@frames/f_%04d.png" gives "@frames/", whose closing slash
// later tells the test to look at every file inside.
Case Sequence(const std::string& name, const std::string& out, std::vector<std::string> extra) {
    Case c{.name = Plain(name),
           .args = {"sequence", "--layer", "@layer.png", "--frames", std::to_string(kFrames),
                    "--keys", Format("0:0,{}:100", kFrames - 1), "--out", out},
           .out = IsMovieName(out) ? out : out.substr(0, out.rfind('/') + 1)};
    c.args.insert(c.args.end(), extra.begin(), extra.end());
    return c;
}

// Each map by its bare name through the map command, and with each
// parameter at its default (written key=value and key:value) and each flag
// through --gradient.
void AddMaps(std::vector<Case>& cases) {
    for (const BuiltInMap& map : BuiltInMaps()) {
        cases.push_back({.name = Plain(Format("Map_{}", map.name)),
                         .args = {"map", map.name, "--size", Format("{}x{}", kWidth, kHeight),
                                  "--out", "@out.png"},
                         .out = "@out.png",
                         .bits = 16});
        // The bare name comes first, then one spelling for each default and each flag, so a
        // parameter is tried alone and a refusal points to it by the test's name.
        std::vector<std::string> spellings = {map.name};
        for (const auto& [key, value] : map.defaults) {
            spellings.push_back(Format("{}:{}={}", map.name, key, value));
        }
        for (const char* flag : map.flags) {
            spellings.push_back(Format("{}:{}", map.name, flag));
        }
        for (const std::string& spelling : spellings) {
            cases.push_back(Render("Gradient_" + spelling, {"--gradient", spelling}));
        }
        // The spelling without '=' that editors' keyframe parsers leave alone.
        for (const auto& [key, value] : map.defaults) {
            const std::string spelling = Format("{}:{}:{}", map.name, key, value);
            // The prefix differs from the one above because Plain turns both '=' and ':' into an
            // underscore; with the same prefix the two spellings would share one test name.
            cases.push_back(Render("GradientColon_" + spelling, {"--gradient", spelling}));
        }
    }
}

// Sound choices on a clip with sound as both layer and background.
Case WithSound(const std::string& name, const std::string& out, std::vector<std::string> extra,
               const std::string& said) {
    Case c = Sequence(name, out, std::move(extra));
    // The clip takes the layer's place at index 2 and also goes under it, so both inputs carry
    // sound. Naming it here is also what makes SetUp create the file.
    c.args[2] = "@clip.mkv";
    c.args.insert(c.args.end(), {"--over", "@clip.mkv"});
    // The expected video codec is the one the table gives for the output's extension, since these
    // cases don't pass --codec.
    for (const MovieContainer& container : kMovieContainers) {
        if (out.ends_with(container.extension)) {
            c.codec = container.codec;
        }
    }
    c.said = said;
    return c;
}

void AddSound(std::vector<Case>& cases) {
    for (const Named<AudioPick>& pick : kAudioPicks) {
        // The expected text quotes the option back, so a pick that is accepted but not acted on in
        // the summary is noticed. The pick that takes no sound has no such text to wait for.
        cases.push_back(WithSound(
            Format("Audio_{}", pick.name), "@out.mkv", {"--audio", pick.name},
            pick.value == AudioPick::None ? "" : Format("sound only (--audio {})", pick.name)));
    }
    for (const Named<AudioFade>& fade : kAudioFades) {
        cases.push_back(WithSound(Format("Audio_fade_{}", fade.name), "@out.mkv",
                                  {"--audio-fade", fade.name}, Format("({})", fade.name)));
    }
    for (const SoundContainer& container : kSoundContainers) {
        const std::string out = Format("@out{}", container.extension);
        std::vector<const char*> named = {container.codec};
        // The comparison is made on strings because both fields are C strings, where != alone
        // would compare pointers. A container whose alternative equals its codec must give one
        // case, or two tests would have the same name.
        if (std::string(container.alternative) != container.codec) {
            named.push_back(container.alternative);
        }
        for (const char* codec : named) {
            // Adding 1 to the extension steps over its first character, the dot, in the test's
            // name.
            cases.push_back(WithSound(Format("Audio_codec_{}_{}", container.extension + 1, codec),
                                      out, {"--audio-codec", codec}, Format(", {} ", codec)));
        }
        // The same container without --audio-codec has to report the table's codec, which ties the
        // tool's default to what the help says.
        cases.push_back(WithSound(Format("Audio_codec_{}_by_default", container.extension + 1), out,
                                  {}, Format(", {} ", container.codec)));
    }
}

// A movie from the large layer, which every encoder takes.
Case Large(Case c) {
    // Works on what Sequence returns, whose layer is at index 2. The expected size changes along
    // with the input, because the test compares the movie with the case's own width and height.
    c.args[2] = "@large.png";
    c.width = kLargeWidth;
    c.height = kLargeHeight;
    return c;
}

// Each profile with its encoder, each example pixel format through
// H.264, which takes them all, and --pad on a size 4:2:0 cannot hold.
void AddEncodings(std::vector<Case>& cases) {
    for (const EncoderProfile& profile : kEncoderProfiles) {
        const std::string codec = profile.codec;
        // The container follows the encoder: ProRes goes to .mov, DNxHR to .mxf, and the others to
        // .mp4.
        const char* extension = codec == "prores_ks" ? ".mov" : codec == "dnxhd" ? ".mxf" : ".mp4";
        Case c = Large(Sequence(Format("Profile_{}_{}", codec, profile.profile),
                                Format("@out{}", extension),
                                {"--codec", codec, "--profile", profile.profile}));
        c.codec = codec;
        cases.push_back(c);
    }
    for (const char* format : kPixelFormatExamples) {
        Case c = Sequence(Format("Pixel_format_{}", format), "@out.mp4",
                          {"--codec", "libx264", "--pix-fmt", format});
        c.codec = "libx264";
        cases.push_back(c);
    }
    // The odd layer is 15x7, and padding to even sides gives 16x8. That is the case's default
    // size, so no width or height is set here.
    Case padded = Sequence("Pad", "@out.mp4", {"--pad"});
    padded.args[2] = "@odd.png";
    padded.codec = "libx264";
    cases.push_back(padded);
}

std::vector<Case> DocumentedChoices() {
    std::vector<Case> cases;
    for (const GradientWord& word : kGradientWords) {
        cases.push_back(Render(Format("Gradient_{}", word.name), {"--gradient", word.name}));
    }
    AddMaps(cases);
    // The module's own names, as --help lists them.
    const std::optional<ControlFacts> facts = ReadControlFacts(MVS_MODULE_PATH);
    // The conditional yields a vector by value, a copy or an empty one, and the range-for keeps
    // that temporary alive until the loop ends.
    for (const std::string& property : facts ? facts->properties : std::vector<std::string>{}) {
        cases.push_back(Render("Property_" + property, {"--property", property}));
    }
    // With no property to read, the loop above adds nothing; this one case keeps the gap visible
    // among the test names.
    if (!facts || facts->properties.empty()) {
        cases.push_back(Render("Property_list_of_the_module", {"--property", "unreadable"}));
    }
    for (const Named<FitMode>& fit : kFitModes) {
        // The gradient is 8x8 against a 16x8 layer, so the fit modes have a difference in shape to
        // resolve.
        cases.push_back(
            Render(Format("Fit_{}", fit.name), {"--gradient", "@square.png", "--fit", fit.name}));
    }
    for (const Named<int>& depth : kDepths) {
        Case c = Render(Format("Depth_{}", depth.name), {"--depth", depth.name});
        c.bits = depth.value;
        cases.push_back(c);
    }
    for (const Named<Colour>& colour : kColourNames) {
        // At Completion 100 every pixel is expected to be the background. PPM stores plain RGB
        // without alpha, so the colour can be compared as it stands.
        Case c = Render(Format("Background_{}", colour.name),
                        {"--background", colour.name, "--completion", "100"});
        c.args[4] = c.out = "@out.ppm";
        c.colour = colour.value;
        cases.push_back(c);
    }
    for (const Named<Ease>& ease : kEases) {
        cases.push_back(
            Sequence(Format("Ease_{}", ease.name), "@frames/f_%04d.png", {"--ease", ease.name}));
    }
    for (const Named<Fraction>& rate : kNamedRates) {
        cases.push_back(
            Sequence(Format("Fps_{}", rate.name), "@frames/f_%04d.png", {"--fps", rate.name}));
    }
    for (const char* form : kFrameNumberForms) {
        cases.push_back(
            Sequence(Format("Frame_number_{}", form), Format("@frames/f_{}.png", form), {}));
    }
    for (const MovieContainer& container : kMovieContainers) {
        const std::string out = Format("@out{}", container.extension);
        Case byDefault = Sequence(Format("Movie_{}_by_default", container.extension + 1), out, {});
        Case named = Sequence(Format("Movie_{}_{}", container.extension + 1, container.codec), out,
                              {"--codec", container.codec});
        // Both cases need the larger picture, as the encoder is the same whether it is named or
        // chosen by default.
        if (std::string(container.codec) == "dnxhd") {
            byDefault = Large(byDefault);
            named = Large(named);
        }
        byDefault.codec = named.codec = container.codec;
        cases.push_back(byDefault);
        cases.push_back(named);
    }
    AddSound(cases);
    AddEncodings(cases);
    return cases;
}

class DocumentedChoice : public SucceedingRuns, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        // Each pixel gets its own colour: red grows by 16 a column, green by 32 a row, and blue
        // falls as red rises, from 255 to 15. Alpha is opaque throughout.
        Picture layer = Row(4, TypeDesc::UINT8, {});
        layer.width = kWidth;
        layer.height = kHeight;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                layer.values.insert(layer.values.end(),
                                    {16.0 * x, 32.0 * y, 255.0 - 16.0 * x, 255.0});
            }
        }
        Write(dir / "layer.png", layer);
        Picture square = layer;
        square.width = square.height = kHeight;
        // Values are stored row by row, so cutting the list to 8 * 8 * 4 = 256 keeps the layer's
        // first four rows, now read as eight rows of eight pixels.
        square.values.resize(static_cast<std::size_t>(kHeight * kHeight * 4));
        Write(dir / "square.png", square);
        Picture odd = layer;
        odd.width = kWidth - 1;
        odd.height = kHeight - 1;
        odd.values.resize(static_cast<std::size_t>(odd.width * odd.height * 4));
        Write(dir / "odd.png", odd);
        Picture large = layer;
        large.width = kLargeWidth;
        large.height = kLargeHeight;
        // Growing the list keeps the layer's 512 values at the front and fills the rest with 128,
        // alpha included. The content is irrelevant, as only the movie's size and frame count are
        // checked.
        large.values.resize(static_cast<std::size_t>(kLargeWidth * kLargeHeight * 4), 128.0);
        Write(dir / "large.png", large);
        std::filesystem::create_directory(dir / "frames");
        const std::vector<std::string>& args = GetParam().args;
        // ffmpeg is started only for the cases that name the clip; the many others skip the cost.
        if (std::find(args.begin(), args.end(), "@clip.mkv") != args.end()) {
            const ToolRun made =
                RunCommand("", "ffmpeg",
                           {"-v", "error", "-f", "lavfi", "-i",
                            Format("color=gray:s={}x{}:r=24:d=0.125", kWidth, kHeight), "-f",
                            "lavfi", "-i", "aevalsrc=0.5:s=48000:c=stereo:d=0.125", "-c:v", "ffv1",
                            "-c:a", "flac", "-sample_fmt", "s16", dir / "clip.mkv"});
            ASSERT_EQ(made.status, 0) << "ffmpeg (scripts/setup.sh installs it): " << made.err;
        }
    }

    std::string InDir(const std::string& arg) {
        // Searching backwards from position 0 can match only at the start, so an '@' later in an
        // argument is left alone.
        return arg.rfind('@', 0) == 0 ? dir / arg.substr(1) : arg;
    }
};

TEST_P(DocumentedChoice, RunsAndWritesTheLayersSize) {
    const Case& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(InDir(arg));
    }
    const ToolRun run = Tool(args);
    if (run.status != 0) {
        return;
    }
    const std::string out = InDir(c.out);
    if (IsMovieName(out)) {
        const MovieInfo movie = ProbeMovie(out);
        EXPECT_EQ(movie.width, c.width);
        EXPECT_EQ(movie.height, c.height);
        EXPECT_EQ(movie.frames, kFrames);
        // The opening bracket and the space after the codec make this match the whole name, not
        // the beginning of a longer one.
        EXPECT_NE(run.err.find(Format("({} ", c.codec)), std::string::npos) << run.err;
        // A case that leaves said unset passes here, because an empty text is found at position 0.
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        return;
    }
    std::vector<std::string> files = {out};
    if (out.back() == '/') {
        // The directory's own path is replaced by the files in it, and their number is checked, so
        // a missing or surplus frame shows up.
        files.clear();
        for (const std::string& name : EntriesOf(out)) {
            files.push_back(out + name);
        }
        EXPECT_EQ(files.size(), static_cast<std::size_t>(kFrames));
    }
    for (const std::string& file : files) {
        const Picture picture = Read(file);
        EXPECT_EQ(picture.width, kWidth) << file;
        EXPECT_EQ(picture.height, kHeight) << file;
        // Cases that don't ask for a depth leave bits at 0 and accept either type.
        if (c.bits != 0) {
            EXPECT_EQ(picture.type, c.bits == 16 ? TypeDesc::UINT16 : TypeDesc::UINT8) << file;
        }
        if (c.colour) {
            const std::uint8_t rgb[3] = {c.colour->r, c.colour->g, c.colour->b};
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    for (int channel = 0; channel < 3; ++channel) {
                        // Only red, green and blue are compared. ASSERT leaves the test at the
                        // first wrong pixel, which avoids up to 384 messages for one wrong colour.
                        ASSERT_EQ(picture.At(x, y, channel), rgb[channel])
                            << file << ", pixel " << x << "," << y;
                    }
                }
            }
        }
    }
}

// gtest builds the list while registering tests, before any SetUp has run. That is why cases carry
// "@name" and the test turns it into a path only once its directory exists.
INSTANTIATE_TEST_SUITE_P(Help, DocumentedChoice, testing::ValuesIn(DocumentedChoices()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace mvs::cli::test
