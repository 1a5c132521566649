#pragma once
// The ffmpeg and ffprobe programs, for clips made exactly as a camera or
// an editor would leave them and for what an output's stream says of
// itself, independently of the tool's own reading.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/Tool.h"

namespace mvs::cli::test {

// Runs ffmpeg quietly, overwriting; fails the test when it fails.
inline void Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-hide_banner", "-v", "error", "-y"});
    const ToolRun run = RunCommand("", "ffmpeg", args);
    ASSERT_EQ(run.status, 0) << run.err;
}

// The first video stream's entries (e.g. "pix_fmt,profile"), by name.
inline std::map<std::string, std::string> Probe(const std::string& movie,
                                                const std::string& entries) {
    const ToolRun run = RunCommand("", "ffprobe",
                                   {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                    entries, "-of", "default=noprint_wrappers=1", movie});
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    while (at < run.out.size()) {
        const std::size_t end = std::min(run.out.find('\n', at), run.out.size());
        const std::string line = run.out.substr(at, end - at);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        at = end + 1;
    }
    return values;
}

// Frame 0 of a movie decoded by ffmpeg, as raw planes of `pixelFormat`.
inline std::string RawFrame(const std::string& movie, const std::string& pixelFormat,
                            const std::string& into) {
    Ffmpeg({"-i", movie, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", pixelFormat, into});
    return Slurp(into);
}

}  // namespace mvs::cli::test
