#pragma once
// What a movie this tool writes records of itself in its container: which
// frames of which sequence it holds, so chunks rendered apart can be put
// back in order, and muxing without the random identifiers and times that
// would make the same frames two different files.

#include <optional>
#include <string>

#include "cli/MovieLibrary.h"
#include "cli/Movies.h"

namespace mvs::cli {

// A chunk as its container states it.
struct RecordedChunk {
    MovieChunk chunk;
    Fraction rate;  // exactly as rendered; a container's own clock may round it
};

// Before the header is written: bit-exact muxing and the chunk's tags (on
// every container; QuickTime's keep their tags only when asked). Throws
// Failure naming path when the muxer refuses.
void SetUpMuxing(AVFormatContext& output, const std::string& path, const MovieChunk& chunk,
                 Fraction rate);

// The chunk a movie records, or nothing for a movie without the tags.
// Throws Failure naming path for tags that are not the tool's numbers.
std::optional<RecordedChunk> ReadChunk(const AVFormatContext& input, const std::string& path);

}  // namespace mvs::cli
