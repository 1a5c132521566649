/*
 * Makes test clips in memory, moves them to and from disk through ffmpeg, and runs melt and the
 * command-line tool on them. Pattern's frames go out through WriteClip or WritePng, a renderer
 * reads them, and ReadClip, ReadRaw or ToolFrames brings the result back as RGBA bytes for an
 * exact comparison. External programs other than the tool itself go through Shell, which takes a
 * finished command line, so callers quote their paths first. Frame sizes are not read from the
 * files: callers pass them and must keep them consistent.
 */
#include "tests/frei0r/Editors.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace mvs::frei0r::test {

// Nothing checks the range, so first + count must not exceed Count(). For 45 x 27 frames of 4860
// bytes, Slice(2, 1) copies bytes 9720 up to 14580.
Frames Frames::Slice(int first, int count) const {
    Frames slice{width, height, {}};
    const auto step = static_cast<std::ptrdiff_t>(FrameBytes());
    const auto begin = bytes.begin() + step * first;
    slice.bytes.assign(begin, begin + step * count);
    return slice;
}

Frames Pattern(int width, int height, int count, std::uint32_t seed, bool translucent) {
    Frames frames{width, height, {}};
    frames.bytes.reserve(frames.FrameBytes() * static_cast<std::size_t>(count));
    for (int f = 0; f < count; ++f) {
        for (int y = 0; y < height; ++y) {
            // The hash is unsigned arithmetic that wraps, so the same arguments give the same
            // bytes on each run.
            for (int x = 0; x < width; ++x) {
                // Smooth ramps for the maps to cut through, and a hash for
                // every property to vary pixel by pixel.
                std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^
                                  (static_cast<std::uint32_t>(y) * 19349663u) ^
                                  (static_cast<std::uint32_t>(f) * 83492791u) ^
                                  (seed * 2654435761u);
                h = (h ^ (h >> 13)) * 0x5bd1e995u;
                h ^= h >> 15;
                // Runs from 0 at the first position to 255 at the last: with a span of 45, v = 22
                // gives 127 and v = 44 gives 255. A span of 1 divides by 1 instead of 0.
                const auto ramp = [](int v, int span) {
                    return static_cast<std::uint32_t>((v * 255) / (span > 1 ? span - 1 : 1));
                };
                frames.bytes.push_back(static_cast<std::uint8_t>(
                    (ramp(x, width) + static_cast<std::uint32_t>(f) * 9 + (h & 31)) & 255));
                frames.bytes.push_back(static_cast<std::uint8_t>(
                    (ramp(y, height) + seed * 40 + ((h >> 8) & 63)) & 255));
                frames.bytes.push_back(static_cast<std::uint8_t>((h >> 16) & 255));
                // The middle third of the rows, in integers: for a height of 27, rows 9 to 17.
                // Inside it alpha climbs from 0 at the left edge to 255 at the right.
                const bool band = translucent && y * 3 >= height && y * 3 < 2 * height;
                frames.bytes.push_back(band ? static_cast<std::uint8_t>(ramp(x, width)) : 255);
            }
        }
    }
    return frames;
}

// The parentheses make the redirections cover the whole line, even if it holds several commands.
// Both files are read before capture goes out of scope.
ToolRun Shell(const std::string& line) {
    TempDir capture;
    const std::string command =
        Cat({"( ", line, " ) >", Quoted(capture / "out"), " 2>", Quoted(capture / "err")});
    const int raw = std::system(command.c_str());
    ToolRun run;
    // Exit codes are 0 to 255, so -1 marks a shell that didn't exit normally.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = cli::test::Slurp(capture / "out");
    run.err = cli::test::Slurp(capture / "err");
    return run;
}

namespace {

void WriteBytes(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty vector, not an error. Melt relies on this when a run
// left no output.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string Size(const Frames& frames) {
    return Cat({std::to_string(frames.width), "x", std::to_string(frames.height)});
}

}  // namespace

// The raw bytes stay beside the movie as path.rgba, which the GStreamer test reads directly. A
// failed ASSERT leaves only this function, and the caller goes on.
void WriteClip(const Frames& frames, const std::string& path) {
    WriteBytes(frames.bytes, Cat({path, ".rgba"}));
    const ToolRun run =
        Shell(Cat({"ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s ", Size(frames), " -r 25 -i ",
                   Quoted(Cat({path, ".rgba"})), " -c:v ffv1 -pix_fmt bgra ", Quoted(path)}));
    ASSERT_EQ(run.status, 0) << run.err;
}

// EXPECT, because ASSERT can't be used in a function that returns a value. After a failure the
// frames may be empty, so callers check Count() before At().
Frames ReadClip(const std::string& path, int width, int height) {
    const ToolRun run =
        Shell(Cat({"ffmpeg -v error -y -i ", Quoted(path), " -f rawvideo -pix_fmt rgba ",
                   Quoted(Cat({path, ".read.rgba"}))}));
    EXPECT_EQ(run.status, 0) << run.err;
    return {width, height, ReadBytes(Cat({path, ".read.rgba"}))};
}

ToolRun Melt(const std::string& arguments, const std::string& out, std::size_t bytes) {
    ToolRun run;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Without this, frames left by an earlier attempt could make an empty one look complete.
        std::remove(out.c_str());
        // melt ends itself on the first signal, unless it is stuck inside
        // its consumer's stop, which once hung a run for good: then killed.
        run = Shell(Cat({PluginEnvironment(), " timeout -k 10 60 melt ", arguments}));
        // timeout's status for a run it ended, and for one it killed.
        const bool stuck = run.status == 124 || run.status == 137;
        // Only a stuck run, or one that reports success with too few bytes, is repeated; a plain
        // error status is returned at once. After the third attempt the last result is returned as
        // it is, so the caller still has to check the output.
        if (!stuck && (run.status != 0 || ReadBytes(out).size() >= bytes)) {
            break;
        }
    }
    return run;
}

Frames ReadRaw(const std::string& path, int width, int height) {
    return {width, height, ReadBytes(path)};
}

// Needs at least one frame. Each fourth byte, the alpha, is dropped to make rgb24.
void WritePng(const Frames& frames, const std::string& path) {
    std::vector<std::uint8_t> rgb;
    const std::vector<std::uint8_t> first = frames.At(0);
    for (std::size_t i = 0; i < first.size(); i += 4) {
        rgb.insert(rgb.end(), first.begin() + static_cast<std::ptrdiff_t>(i),
                   first.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    WriteBytes(rgb, Cat({path, ".rgb"}));
    const ToolRun run =
        Shell(Cat({"ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s ", Size(frames), " -i ",
                   Quoted(Cat({path, ".rgb"})), " ", Quoted(path)}));
    ASSERT_EQ(run.status, 0) << run.err;
}

// The result is a run of shell assignments to be put right before a command. In Melt that command
// is timeout, from which melt inherits them.
std::string PluginEnvironment() {
    const std::string preload = MVS_EDITOR_PRELOAD;
    if (preload.empty()) {
        return Cat({"FREI0R_PATH=", Quoted(MVS_FREI0R_DIR)});
    }
    // Leak detection is off because it covers the whole process: leaks in the editor itself would
    // turn a good run's exit status into a failure.
    return Cat({"FREI0R_PATH=", Quoted(MVS_FREI0R_DIR), " LD_PRELOAD=", Quoted(preload),
                " ASAN_OPTIONS=detect_leaks=0"});
}

// Only the avformat: word is quoted, since it holds the path; the rest must stay separate words
// for melt. terminate_on_pause makes melt exit at the end of the clip instead of waiting there.
std::string RawConsumer(const std::string& path, const std::string& extra) {
    return Cat({"-consumer ", Quoted(Cat({"avformat:", path})),
                " f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 terminate_on_pause=1 ", extra});
}

// args go between the fixed options and --out. Depth 8 matches the 8-bit clips, so the result can
// be compared byte for byte with an editor's.
Frames ToolFrames(const TempDir& dir, const std::vector<std::string>& args, int width, int height) {
    const std::string out = dir / "tool.mkv";
    std::vector<std::string> all = {"sequence", "--depth", "8"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--out", out});
    const ToolRun run = cli::test::RunTool(all);
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadClip(out, width, height);
}

}  // namespace mvs::frei0r::test
