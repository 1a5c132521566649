#pragma once
// The real editors' renderers (melt, gst-launch-1.0) and the tool run on
// clips made exactly: frames written as raw R, G, B, A bytes and encoded
// losslessly as 8-bit FFV1 bgra, so every byte a run reads is known.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/TempDir.h"
#include "tests/cli/Tool.h"

namespace mvs::frei0r::test {

using cli::test::Quoted;
using cli::test::TempDir;
using cli::test::ToolRun;

// The pieces one after another, appended: "literal" + string trips a false
// -Wrestrict in g++ 12.
inline std::string Cat(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

// Frames of R, G, B, A bytes, one after another.
struct Frames {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;

    std::size_t FrameBytes() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
    int Count() const {
        return FrameBytes() == 0 ? 0 : static_cast<int>(bytes.size() / FrameBytes());
    }
    // Frames [first, first + count).
    Frames Slice(int first, int count) const;
    // Frame k alone.
    std::vector<std::uint8_t> At(int k) const { return Slice(k, 1).bytes; }
};

// `count` frames of a pattern that differs in every channel, from pixel to
// pixel and from frame to frame (seed picks the pattern); alpha is 255
// unless translucent, when a band of the frame is partly transparent.
Frames Pattern(int width, int height, int count, std::uint32_t seed, bool translucent = false);

// Runs a shell command line, stdout and stderr captured.
ToolRun Shell(const std::string& line);

// The frames as an FFV1 bgra movie at 25 fps.
void WriteClip(const Frames& frames, const std::string& path);
// Every frame of a movie as R, G, B, A bytes.
Frames ReadClip(const std::string& path, int width, int height);
// Raw R, G, B, A frames as written.
Frames ReadRaw(const std::string& path, int width, int height);
// The first frame as an 8-bit RGB PNG.
void WritePng(const Frames& frames, const std::string& path);

// FREI0R_PATH=<the plug-in's folder>, for melt and GStreamer, and in a
// sanitizer build the sanitizers' runtimes preloaded.
std::string PluginEnvironment();

// Runs melt with `arguments` (what follows the program's name, the
// consumer's included), which write `bytes` bytes of frames to out. melt
// 7.12 now and then ends at once without a frame, or never ends, when the
// machine is busy (with its own luma transition as well): a run that left
// less is made again, up to three times in all, each at most a minute.
ToolRun Melt(const std::string& arguments, const std::string& out, std::size_t bytes);

// melt's consumer writing raw R, G, B, A frames to path, exact end to end;
// extra words (real_time=-4) follow.
std::string RawConsumer(const std::string& path, const std::string& extra = "");

// Runs `morvenshutter sequence --depth 8` with args; fails the test unless
// it succeeds, and returns its frames.
Frames ToolFrames(const TempDir& dir, const std::vector<std::string>& args, int width, int height);

}  // namespace mvs::frei0r::test
